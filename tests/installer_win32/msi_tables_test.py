#!/usr/bin/env python3
"""The package's own tables, read with msiinfo (msitools): what Wine does not
show when it installs it. Per machine (ALLUSERS 1), the Start-menu shortcut in
the all-users Programs folder, both shortcuts starting the program in each
user's own folder (a property, left unexpanded for the shell), the sign-in
feature off by default, and an upgrade row that replaces any build up to this
one, the same version too, carrying its feature choices over.

    msi_tables_test.py MSIINFO PACKAGE.msi VERSION
"""
import subprocess
import sys
import unittest

MSIINFO, PACKAGE, VERSION = sys.argv[1:4]
UPGRADE_CODE = "{6F3B2A8E-1C4D-4E7A-9B05-3D8C2F61A7E4}"


def table(name):
    """Rows of one table as dicts, from msiinfo's .idt text."""
    text = subprocess.run([MSIINFO, "export", PACKAGE, name], check=True,
                          capture_output=True, text=True).stdout
    lines = text.replace("\r", "").split("\n")
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]


def keyed(name, key):
    return {row[key]: row for row in table(name)}


class PackageTables(unittest.TestCase):
    def test_installs_per_machine(self):
        properties = keyed("Property", "Property")
        self.assertEqual(properties["ALLUSERS"]["Value"], "1")
        self.assertEqual(properties["ProductVersion"]["Value"], VERSION)
        self.assertEqual(properties["UpgradeCode"]["Value"].upper(), UPGRADE_CODE)
        directories = keyed("Directory", "Directory")
        self.assertEqual(directories["INSTALLDIR"]["Directory_Parent"], "ProgramFilesFolder")

    def test_shortcuts_start_in_each_users_folder(self):
        properties = keyed("Property", "Property")
        directories = keyed("Directory", "Directory")
        shortcuts = keyed("Shortcut", "Shortcut")
        menu = shortcuts["MenuLink"]
        self.assertEqual(directories[menu["Directory_"]]["Directory_Parent"], "ProgramMenuFolder")
        self.assertEqual(shortcuts["SignInLink"]["Directory_"], "StartupFolder")
        for link in shortcuts.values():
            self.assertEqual(link["Target"], "[INSTALLDIR]pelvar.exe")
            # A property that is no directory of the package: not resolved
            # at install time for the installing user.
            self.assertNotIn(link["WkDir"], directories)
            self.assertEqual(properties[link["WkDir"]]["Value"], "%APPDATA%\\Pelvar LL")

    def test_every_user_gets_the_folder_at_sign_in(self):
        rows = [r for r in table("Registry") if "Active Setup" in r["Key"]]
        values = {r["Name"]: r["Value"] for r in rows}
        self.assertEqual({r["Root"] for r in rows}, {"2"})  # HKLM
        self.assertIn('md "%APPDATA%\\Pelvar LL"', values["StubPath"])
        self.assertEqual(values["IsInstalled"], "#1")

    def test_sign_in_feature_is_optional(self):
        features = keyed("Feature", "Feature")
        self.assertEqual(features["Program"]["Level"], "1")
        self.assertGreater(int(features["StartAtSignIn"]["Level"]), 1)  # above INSTALLLEVEL 1
        components = {r["Component_"]: r["Feature_"] for r in table("FeatureComponents")}
        self.assertEqual(components["SignInShortcut"], "StartAtSignIn")
        self.assertEqual(components["ProgramFile"], "Program")

    def test_upgrade_replaces_older_and_same_builds(self):
        rows = keyed("Upgrade", "ActionProperty")
        older = rows["PELVAR_OLDER_FOUND"]
        self.assertEqual(older["UpgradeCode"], UPGRADE_CODE)
        self.assertEqual(older["VersionMax"], VERSION)
        attributes = int(older["Attributes"])
        self.assertEqual(attributes & 1, 1, "feature choices are not carried over")
        self.assertEqual(attributes & 256, 256, "minimum not inclusive")
        self.assertEqual(attributes & 512, 512, "a rebuild of the same version would install beside it")
        self.assertEqual(attributes & 2, 0)
        newer = rows["PELVAR_NEWER_FOUND"]
        self.assertEqual(int(newer["Attributes"]) & 2, 2, "a newer build must only be detected")
        conditions = [r["Condition"] for r in table("LaunchCondition")]
        self.assertIn("NOT PELVAR_NEWER_FOUND", conditions)
        sequence = {r["Action"]: int(r["Sequence"]) for r in table("InstallExecuteSequence")}
        self.assertLess(sequence["InstallValidate"], sequence["RemoveExistingProducts"])
        self.assertLess(sequence["RemoveExistingProducts"], sequence["InstallInitialize"])
        secure = keyed("Property", "Property")["SecureCustomProperties"]["Value"].split(";")
        self.assertIn("PELVAR_OLDER_FOUND", secure)
        self.assertIn("PELVAR_NEWER_FOUND", secure)

    def test_installs_the_program_and_its_sounds(self):
        files = {r["FileName"] for r in table("File")}
        self.assertEqual(files, {"pelvar.exe", "newmail.wav", "alarm.wav"})


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
