#!/usr/bin/env python3
"""The release's SBOM: SPDX 2.3 JSON that names our own code with its
licence, what the Windows programs link statically, every system DLL they
import, and the Debian package's run-time dependencies (OpenSSL and libcurl
among them) with the versions dpkg has here; and every file of the release
with its SHA-256.

    sbom_test.py DIST VERSION
"""
import hashlib
import json
import os
import re
import subprocess
import sys
import unittest

DIST, VERSION = sys.argv[1:3]


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


class Sbom(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(DIST, f"pelvar-ll-{VERSION}.spdx.json"), encoding="utf-8") as f:
            cls.doc = json.load(f)
        cls.packages = {p["name"]: p for p in cls.doc["packages"]}
        cls.ids = {p["SPDXID"]: p for p in cls.doc["packages"]}
        cls.files = {f["fileName"]: f for f in cls.doc["files"]}

    def related(self, file_name, kind):
        ident = self.files[f"./{file_name}"]["SPDXID"]
        out = {self.ids[r["relatedSpdxElement"]]["name"] for r in self.doc["relationships"]
               if r["spdxElementId"] == ident and r["relationshipType"] == kind}
        return out

    def test_document(self):
        self.assertEqual(self.doc["spdxVersion"], "SPDX-2.3")
        self.assertEqual(self.doc["dataLicense"], "CC0-1.0")
        self.assertEqual(self.doc["SPDXID"], "SPDXRef-DOCUMENT")
        self.assertTrue(self.doc["documentNamespace"].startswith("https://"))
        self.assertRegex(self.doc["creationInfo"]["created"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")

    def test_own_code_with_its_licence(self):
        own = self.packages["Pelvar LL"]
        self.assertEqual(own["versionInfo"], VERSION)
        self.assertEqual(own["licenseDeclared"], "LicenseRef-Corvane-Proprietary")
        self.assertIn(own["licenseDeclared"], [x["licenseId"] for x in self.doc["hasExtractedLicensingInfos"]])
        self.assertIn(own["SPDXID"], self.doc["documentDescribes"])

    def test_windows_programs_link_the_runtime_and_name_the_system_dlls(self):
        gcc = run("dpkg-query", "-W", "-f=${Version}", "g++-mingw-w64-i686-posix")
        for exe in ("pelvar.exe", "pelvar-check.exe"):
            with self.subTest(exe=exe):
                static = self.related(exe, "STATIC_LINK")
                self.assertEqual(static, {"mingw-w64 runtime (CRT, winpthreads)", "libstdc++ (GCC)", "libgcc (GCC)"})
                imports = set(re.findall(r"DLL Name: (\S+)", run("objdump", "-p", os.path.join(DIST, exe))))
                self.assertEqual({n.lower() for n in self.related(exe, "DYNAMIC_LINK")}, {n.lower() for n in imports})
                self.assertIn("kernel32.dll", {n.lower() for n in imports})
        self.assertEqual(self.packages["libstdc++ (GCC)"]["versionInfo"], gcc)
        self.assertEqual(self.packages["libstdc++ (GCC)"]["licenseDeclared"], "GPL-3.0-or-later WITH GCC-exception-3.1")
        self.assertEqual(self.packages["mingw-w64 runtime (CRT, winpthreads)"]["versionInfo"],
                         run("dpkg-query", "-W", "-f=${Version}", "mingw-w64-i686-dev"))

    def test_debian_package_run_time_dependencies(self):
        deb = next(n for n in os.listdir(DIST) if n.endswith(".deb"))
        ident = self.files[f"./{deb}"]["SPDXID"]
        deps = {self.ids[r["spdxElementId"]]["name"]: self.ids[r["spdxElementId"]] for r in self.doc["relationships"]
                if r["relatedSpdxElement"] == ident and r["relationshipType"] == "RUNTIME_DEPENDENCY_OF"}
        arch = run("dpkg", "--print-architecture").strip()
        for name, licence in (("libssl3", "Apache-2.0"), ("libcurl4", "curl")):
            with self.subTest(name=name):
                self.assertIn(name, deps)
                self.assertEqual(deps[name]["versionInfo"], run("dpkg-query", "-W", "-f=${Version}", f"{name}:{arch}"))
                self.assertEqual(deps[name]["licenseDeclared"], licence)

    def test_every_file_with_its_checksum(self):
        names = sorted(n for n in os.listdir(DIST) if os.path.isfile(os.path.join(DIST, n))
                       and n not in ("SHA256SUMS", f"pelvar-ll-{VERSION}.spdx.json"))
        self.assertEqual(sorted(f[2:] for f in self.files), names)
        for name in names:
            with open(os.path.join(DIST, name), "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            self.assertEqual(self.files[f"./{name}"]["checksums"], [{"algorithm": "SHA256", "checksumValue": digest}])


if __name__ == "__main__":
    sys.argv[1:] = []
    unittest.main(verbosity=1)
