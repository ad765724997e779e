#!/usr/bin/env python3
"""The winget manifest of a release: three YAML files of schema 1.6 that
agree on the package and version, the installer's type and scope, and the
SHA-256 of the release's own .msi.

    winget_test.py DIST VERSION MSI_SHA256
"""
import os
import sys
import unittest

import yaml

DIST, VERSION, MSI_SHA256 = sys.argv[1:4]
FILES = {"version": "CorvaneSystems.PelvarLL.yaml", "installer": "CorvaneSystems.PelvarLL.installer.yaml",
         "defaultLocale": "CorvaneSystems.PelvarLL.locale.en-US.yaml"}


class Winget(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.manifests = {}
        for kind, name in FILES.items():
            with open(os.path.join(DIST, "winget", name), encoding="utf-8") as f:
                cls.manifests[kind] = yaml.safe_load(f)

    def test_three_files_of_one_package_and_version(self):
        for kind, manifest in self.manifests.items():
            with self.subTest(kind=kind):
                self.assertEqual(manifest["ManifestType"], kind)
                self.assertEqual(manifest["ManifestVersion"], "1.6.0")
                self.assertEqual(manifest["PackageIdentifier"], "CorvaneSystems.PelvarLL")
                self.assertEqual(manifest["PackageVersion"], VERSION)
        self.assertEqual(self.manifests["version"]["DefaultLocale"], "en-US")

    def test_installer_is_the_msi_for_the_machine(self):
        installer = self.manifests["installer"]
        self.assertEqual(installer["InstallerType"], "msi")
        self.assertEqual(installer["Scope"], "machine")
        [entry] = installer["Installers"]
        self.assertEqual(entry["InstallerSha256"], MSI_SHA256.upper())
        self.assertTrue(entry["InstallerUrl"].endswith(f"/pelvar-ll-{VERSION}.msi"))
        self.assertRegex(entry["ProductCode"], r"^\{[0-9A-F-]{36}\}$")

    def test_default_locale(self):
        locale = self.manifests["defaultLocale"]
        self.assertEqual(locale["PackageLocale"], "en-US")
        self.assertEqual(locale["Publisher"], "Corvane Systems")
        for key in ("License", "ShortDescription", "PackageName"):
            self.assertTrue(locale.get(key), key)


if __name__ == "__main__":
    sys.argv[1:] = []
    unittest.main(verbosity=1)
