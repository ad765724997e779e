#!/usr/bin/env python3
"""Writes the release's SBOM, SPDX 2.3 JSON: what each file of build/dist
contains or links, each part with its version as this machine's build saw it.

    sbom.py OUT.spdx.json VERSION DIST_DIR WIN_CXX PELVAR_EXE CHECK_EXE

The Windows programs: our own code, the mingw-w64 runtime, libstdc++ and
libgcc (linked in statically, versions from dpkg) and the system DLLs they
import (by name, from the import table). The Debian package: its run-time
dependencies (OpenSSL and libcurl among them, which the program opens when
it first needs them), each with the version dpkg has. The installers contain
pelvar.exe. Creation time is SOURCE_DATE_EPOCH's.
"""
import datetime
import hashlib
import json
import os
import re
import subprocess
import sys

OUT, VERSION, DIST, WIN_CXX, PELVAR_EXE, CHECK_EXE = sys.argv[1:7]
OWN_LICENSE = "LicenseRef-Corvane-Proprietary"
GCC_LICENSE = "GPL-3.0-or-later WITH GCC-exception-3.1"
# Licences of the Debian packages a native program may load, as Debian states them.
NATIVE_LICENSES = {
    "libssl3": "Apache-2.0", "libcurl4": "curl", "libc6": "LGPL-2.1-or-later",
    "libstdc++6": GCC_LICENSE, "libgcc-s1": GCC_LICENSE,
}


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def dpkg_owner(path):
    """The Debian package that holds a file ("name:arch" or "name"), and its version."""
    for candidate in (path, os.path.realpath(path)):
        try:
            owner = run("dpkg-query", "-S", candidate).split("\n")[0].rsplit(": ", 1)[0].split(",")[0].strip()
            return owner.split(":")[0], run("dpkg-query", "-W", "-f=${Version}", owner)
        except subprocess.CalledProcessError:
            continue
    return None, None


def spdx_id(text):
    return re.sub(r"[^A-Za-z0-9.-]", "-", text)


packages, files, relationships = [], [], []


def package(ident, name, version, license_, supplier, comment, purl=None):
    entry = {
        "SPDXID": f"SPDXRef-Package-{spdx_id(ident)}", "name": name, "versionInfo": version or "NOASSERTION",
        "supplier": supplier, "downloadLocation": "NOASSERTION", "filesAnalyzed": False,
        "licenseConcluded": license_, "licenseDeclared": license_, "copyrightText": "NOASSERTION",
        "comment": comment,
    }
    if purl:
        entry["externalRefs"] = [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                                  "referenceLocator": purl}]
    packages.append(entry)
    return entry["SPDXID"]


def relate(a, kind, b):
    relationships.append({"spdxElementId": a, "relationshipType": kind, "relatedSpdxElement": b})


def dist_file(name):
    path = os.path.join(DIST, name)
    ident = f"SPDXRef-File-{spdx_id(name)}"
    files.append({"SPDXID": ident, "fileName": f"./{name}",
                  "checksums": [{"algorithm": "SHA256", "checksumValue": sha256(path)}],
                  "licenseConcluded": "NOASSERTION", "copyrightText": "NOASSERTION"})
    return ident


def debian_purl(name, version):
    return f"pkg:deb/debian/{name}@{version}?arch=" + run("dpkg", "--print-architecture").strip()


own = package("pelvar-ll", "Pelvar LL", VERSION, OWN_LICENSE, "Organization: Corvane Systems",
              "The program's own code: the tray program, pelvar-check, the installers and templates.")

# Linked into the Windows programs (static: -static-libgcc -static-libstdc++).
windows_parts = []
for ident, name, library, license_ in (
        ("mingw-w64-runtime", "mingw-w64 runtime (CRT, winpthreads)", "crt2.o",
         "ZPL-2.1 AND MIT AND LicenseRef-mingw-w64-public-domain"),
        ("libstdc++-mingw", "libstdc++ (GCC)", "libstdc++.a", GCC_LICENSE),
        ("libgcc-mingw", "libgcc (GCC)", "libgcc.a", GCC_LICENSE)):
    where = run(WIN_CXX, f"-print-file-name={library}").strip()
    owner, version = dpkg_owner(where)
    if owner is None:
        sys.exit(f"sbom: no Debian package holds {where}")
    windows_parts.append(package(ident, name, version, license_, "Organization: Debian",
                                 f"Linked statically into the Windows programs; from the Debian package {owner}.",
                                 debian_purl(owner, version)))

system_dlls = {}
for exe in (PELVAR_EXE, CHECK_EXE):
    for dll in re.findall(r"DLL Name: (\S+)", run("objdump", "-p", exe)):
        system_dlls.setdefault(dll.lower(), dll)
dll_ids = {key: package(f"windows-{key}", name, None, "NOASSERTION", "Organization: Microsoft",
                        "A Windows system library, imported by name; not shipped.")
           for key, name in sorted(system_dlls.items())}

# The native package's run-time dependencies, as its Depends field names them
# (dpkg-shlibdeps', OpenSSL and libcurl included), each with the version dpkg
# has installed here.
native_ids = {}
deb = next(os.path.join(DIST, n) for n in sorted(os.listdir(DIST)) if n.endswith(".deb"))
arch = run("dpkg", "--print-architecture").strip()
for alternatives in run("dpkg-deb", "-f", deb, "Depends").split(","):
    owner = alternatives.split("|")[0].split("(")[0].strip()
    try:
        version = run("dpkg-query", "-W", "-f=${Version}", f"{owner}:{arch}")
    except subprocess.CalledProcessError:
        version = run("dpkg-query", "-W", "-f=${Version}", owner)
    native_ids[owner] = package(f"debian-{owner}", owner, version, NATIVE_LICENSES.get(owner, "NOASSERTION"),
                                "Organization: Debian", f"A run-time dependency of the Debian package ({alternatives.strip()}).",
                                debian_purl(owner, version))

names = sorted(os.listdir(DIST))
for name in names:
    if not os.path.isfile(os.path.join(DIST, name)):
        continue
    ident = dist_file(name)
    relate(ident, "GENERATED_FROM", own)
    if name in ("pelvar.exe", "pelvar-check.exe"):
        exe = PELVAR_EXE if name == "pelvar.exe" else CHECK_EXE
        for part in windows_parts:
            relate(ident, "STATIC_LINK", part)
        for dll in re.findall(r"DLL Name: (\S+)", run("objdump", "-p", exe)):
            relate(ident, "DYNAMIC_LINK", dll_ids[dll.lower()])
    elif name.endswith(".msi") or name.endswith("-installer.exe"):
        relate(ident, "CONTAINS", "SPDXRef-File-pelvar.exe")
    elif name.endswith(".deb"):
        for part in native_ids.values():
            relate(part, "RUNTIME_DEPENDENCY_OF", ident)

epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))
created = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
digest = hashlib.sha256("".join(f["checksums"][0]["checksumValue"] for f in files).encode()).hexdigest()
document = {
    "spdxVersion": "SPDX-2.3", "dataLicense": "CC0-1.0", "SPDXID": "SPDXRef-DOCUMENT",
    "name": f"pelvar-ll-{VERSION}",
    "documentNamespace": f"https://www.pelvar.example/spdx/pelvar-ll-{VERSION}-{digest}",
    "creationInfo": {"created": created, "creators": ["Organization: Corvane Systems", "Tool: scripts/release"]},
    "documentDescribes": [own],
    "hasExtractedLicensingInfos": [
        {"licenseId": OWN_LICENSE, "name": "Corvane Systems proprietary licence",
         "extractedText": "All rights reserved. Pelvar Lite for LANs may be used and redistributed unmodified "
                          "by those Corvane Systems licenses it to."},
        {"licenseId": "LicenseRef-mingw-w64-public-domain", "name": "mingw-w64 public domain parts",
         "extractedText": "Parts of the mingw-w64 runtime are in the public domain (see its DISCLAIMER.PD)."}],
    "packages": packages, "files": files, "relationships": relationships,
}
relationships.insert(0, {"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
                         "relatedSpdxElement": own})
with open(OUT, "w", encoding="utf-8") as f:
    json.dump(document, f, indent=2, sort_keys=False)
    f.write("\n")
