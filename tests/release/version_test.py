#!/usr/bin/env python3
"""One version everywhere: what each program, package and manifest says is
the CMake project's version. Given what a build has, it checks

  windows: VERSIONINFO of pelvar.exe, pelvar-check.exe and the NSIS
           installer, the About box's text (read back with windres), the
           installers' names, the .msi's ProductVersion and ProductName, and
           the winget manifest filled in from that .msi;
  native:  pelvar-check --version and the Debian package made from it (its
           name, its Version, its manual page).

    version_test.py VERSION MSI_VERSION windows WINDRES PELVAR_EXE CHECK_EXE INSTALLER MSI MSIINFO
    version_test.py VERSION MSI_VERSION native PELVAR_CHECK
"""
import glob
import gzip
import os
import re
import subprocess
import sys
import tempfile
import unittest

import yaml

HERE = os.path.dirname(os.path.abspath(__file__))
TREE = os.path.dirname(os.path.dirname(HERE))
VERSION, MSI_VERSION, SIDE = sys.argv[1:4]
ARGS = sys.argv[4:]


def run(*command, **kw):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kw).stdout


def resources(windres, exe):
    return run(windres, "-i", exe, "-O", "rc")


def version_info(rc_text):
    """FILEVERSION numbers and the string values of the first version block."""
    fixed = re.search(r"^\s*FILEVERSION\s+([\d, ]+)$", rc_text, re.M)
    product = re.search(r"^\s*PRODUCTVERSION\s+([\d, ]+)$", rc_text, re.M)
    values = dict(re.findall(r'VALUE "(\w+)", "([^"]*)"', rc_text))
    return (fixed.group(1).replace(" ", "") if fixed else None,
            product.group(1).replace(" ", "") if product else None, values)


def four(version):
    parts = version.split(".") + ["0"] * 4
    return ",".join(parts[:4])


class WindowsSide(unittest.TestCase):
    windres, pelvar, check, installer, msi, msiinfo = ARGS[:6] if SIDE == "windows" else [None] * 6

    def expect_version_block(self, exe, file_version):
        fixed, product, values = version_info(resources(self.windres, exe))
        self.assertEqual(fixed, four(file_version), exe)
        self.assertEqual(product, four(file_version), exe)
        self.assertEqual(values.get("FileVersion"), VERSION, exe)
        self.assertEqual(values.get("ProductVersion"), VERSION, exe)

    def test_programs_version_blocks(self):
        for exe in (self.pelvar, self.check):
            with self.subTest(exe=os.path.basename(exe)):
                self.expect_version_block(exe, MSI_VERSION)

    def test_about_box_shows_it(self):
        about = resources(self.windres, self.pelvar)
        shown = re.findall(r'LTEXT "Version ([^"]*)"', about)
        self.assertEqual(shown, [VERSION])

    def test_installer_name_and_version_block(self):
        self.assertEqual(os.path.basename(self.installer), f"pelvar-ll-{VERSION}-installer.exe")
        self.expect_version_block(self.installer, MSI_VERSION)

    def test_msi_name_and_properties(self):
        self.assertEqual(os.path.basename(self.msi), f"pelvar-ll-{VERSION}.msi")
        rows = run(self.msiinfo, "export", self.msi, "Property").replace("\r", "").split("\n")[3:]
        properties = dict(row.split("\t", 1) for row in rows if row)
        self.assertEqual(properties["ProductVersion"], MSI_VERSION)
        self.assertEqual(properties["ProductName"], f"Pelvar Lite for LANs {VERSION}")

    def test_winget_manifest(self):
        with tempfile.TemporaryDirectory() as out:
            run(os.path.join(TREE, "installer/winget/fill"), out, VERSION, self.msi, "https://127.0.0.1/p.msi")
            manifests = sorted(glob.glob(os.path.join(out, "*.yaml")))
            self.assertEqual(len(manifests), 3)
            for path in manifests:
                with open(path, encoding="utf-8") as f:
                    self.assertEqual(yaml.safe_load(f)["PackageVersion"], VERSION, path)


class NativeSide(unittest.TestCase):
    check = ARGS[0] if SIDE == "native" else None

    def test_pelvar_check_version(self):
        self.assertEqual(run(self.check, "--version"), f"pelvar-check {VERSION}\n")

    def test_debian_package(self):
        with tempfile.TemporaryDirectory() as out:
            env = dict(os.environ, SOURCE_DATE_EPOCH="1700000000")
            deb = run(os.path.join(TREE, "installer/debian/build-deb"), out, VERSION, self.check, env=env).strip()
            self.assertEqual(os.path.basename(deb), f"pelvar-check_{VERSION}_{run('dpkg', '--print-architecture').strip()}.deb")
            self.assertEqual(run("dpkg-deb", "-f", deb, "Version").strip(), VERSION)
            run("dpkg-deb", "-x", deb, os.path.join(out, "root"))
            with gzip.open(os.path.join(out, "root/usr/share/man/man1/pelvar-check.1.gz"), "rt") as f:
                th = next(line for line in f if line.startswith(".TH"))
            self.assertIn(f'"Pelvar LL {VERSION}"', th)


if __name__ == "__main__":
    case = WindowsSide if SIDE == "windows" else NativeSide
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(case)
    sys.exit(0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1)
