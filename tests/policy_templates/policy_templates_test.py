#!/usr/bin/env python3
"""The administrative templates (installer/policy): the shape of Windows'
ADMX and ADML files, every string and presentation they name resolved, each
element shown by a control of its kind, and every policy writing values named
and typed as the program's settings (read from settings/settings_table.h) under
the policy key, with one policy for each lock and each setting an
administrator forces.

    policy_templates_test.py SOURCE_DIR
"""
import os
import re
import sys
import unittest
import xml.etree.ElementTree as ET

SOURCE = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
ADMX = os.path.join(SOURCE, "installer", "policy", "pelvar-ll.admx")
ADML = os.path.join(SOURCE, "installer", "policy", "en-US", "pelvar-ll.adml")
TABLE = os.path.join(SOURCE, "settings", "settings_table.h")

NS = "http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions"
KEY = "Software\\Policies\\Corvane Systems\\Pelvar LL\\1.2"
# What an administrator forces: the account and its sign-in (no password, no
# client secret), the check, the client, the log; and every lock.
FORCED = {"Server", "Port", "Username", "UseAPOP", "AuthMethod", "Security", "TrustedCertificate",
          "OAuthAuthorizeUrl", "OAuthTokenUrl", "OAuthClientId", "OAuthScope", "CheckFreq", "NotifyDisDialog",
          "NotifyAlarm", "NotifyVoice", "ClientName", "ClientFile", "AltClientFile", "LogFile"}
# A secret has no place in a policy: it would sit in the clear in the policy
# files and the registry.
NEVER = {"Password", "OAuthClientSecret"}
# Element kinds and the presentation controls that show them.
CONTROLS = {"text": "textBox", "decimal": "decimalTextBox", "boolean": "checkBox", "enum": "dropdownList"}


def q(tag):
    return "{%s}%s" % (NS, tag)


def local(tag):
    return tag.split("}", 1)[1] if tag.startswith("{") else tag


def settings_table():
    """key -> kind (Number, Text, Password), from the rows of the table."""
    with open(TABLE, encoding="utf-8") as f:
        text = f.read()
    rows = re.findall(r"X\((\w+),\s*(Number|Text|Password),", text)
    assert rows, "no rows found in " + TABLE
    return dict(rows)


class Values:
    """What one policy writes: value name -> the kinds of data it can take."""

    def __init__(self, policy):
        self.names = {}
        name = policy.get("valueName")
        if name:
            for holder in ("enabledValue", "disabledValue"):
                for v in policy.findall(q(holder) + "/*"):
                    self.names.setdefault(name, set()).add(local(v.tag))
            if name not in self.names:
                self.names[name] = {"decimal"}  # 1 enabled, deleted when disabled
        elements = policy.find(q("elements"))
        for e in (elements if elements is not None else []):
            kind = local(e.tag)
            stored = {"text": "string", "decimal": "decimal", "boolean": "decimal", "enum": "decimal"}[kind]
            if kind == "decimal" and e.get("storeAsText") == "true":
                stored = "string"
            if kind == "boolean":
                stored = {local(v.tag) for v in e.findall("*/*")} or {"decimal"}
            if kind == "enum":
                stored = {local(v.tag) for v in e.findall(q("item") + "/" + q("value") + "/*")}
            self.names.setdefault(e.get("valueName"), set()).update(
                stored if isinstance(stored, set) else {stored})


class TemplateShape(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.admx = ET.parse(ADMX).getroot()
        cls.adml = ET.parse(ADML).getroot()
        cls.policies = cls.admx.findall(q("policies") + "/" + q("policy"))
        cls.strings = {s.get("id"): s.text or "" for s in cls.adml.iter(q("string"))}
        cls.presentations = {p.get("id"): p for p in cls.adml.iter(q("presentation"))}

    def test_admx_has_the_sections_of_a_policy_definitions_file_in_order(self):
        self.assertEqual(self.admx.tag, q("policyDefinitions"))
        self.assertEqual(self.admx.get("schemaVersion"), "1.0")
        self.assertTrue(self.admx.get("revision"))
        sections = [local(c.tag) for c in self.admx]
        self.assertEqual(sections, ["policyNamespaces", "resources", "supportedOn", "categories", "policies"])
        targets = self.admx.findall(q("policyNamespaces") + "/" + q("target"))
        self.assertEqual(len(targets), 1)
        self.assertTrue(targets[0].get("prefix"))
        self.assertTrue(targets[0].get("namespace"))
        self.assertTrue(self.admx.find(q("resources")).get("minRequiredRevision"))

    def test_adml_has_the_sections_of_a_resources_file(self):
        self.assertEqual(self.adml.tag, q("policyDefinitionResources"))
        self.assertEqual(self.adml.get("schemaVersion"), "1.0")
        self.assertEqual([local(c.tag) for c in self.adml], ["displayName", "description", "resources"])
        self.assertEqual([local(c.tag) for c in self.adml.find(q("resources"))], ["stringTable", "presentationTable"])
        ids = [s.get("id") for s in self.adml.iter(q("string"))]
        self.assertEqual(len(ids), len(set(ids)), "a string id twice")
        # The editors refuse an ADML older than the ADMX asks for.
        def revision(text):
            return tuple(int(part) for part in text.split("."))

        self.assertLessEqual(revision(self.admx.find(q("resources")).get("minRequiredRevision")),
                             revision(self.adml.get("revision")))

    def test_every_reference_resolves(self):
        for element in self.admx.iter():
            for attribute, value in element.attrib.items():
                for kind, name in re.findall(r"\$\((string|presentation)\.([^)]*)\)", value):
                    table = self.strings if kind == "string" else self.presentations
                    self.assertIn(name, table, "%s of <%s %s>" % (value, local(element.tag), attribute))
                    if kind == "string":
                        self.assertTrue(table[name].strip(), name + " is empty")
        categories = {c.get("name") for c in self.admx.iter(q("category"))}
        supported = {d.get("name") for d in self.admx.iter(q("definition"))}
        for ref in self.admx.iter(q("parentCategory")):
            self.assertIn(ref.get("ref"), categories)
        for ref in self.admx.iter(q("supportedOn")):
            if ref.get("ref") is not None:
                self.assertIn(ref.get("ref"), supported)

    def test_everything_sits_under_the_pelvar_ll_category(self):
        categories = {c.get("name"): c for c in self.admx.iter(q("category"))}
        roots = [n for n, c in categories.items() if c.find(q("parentCategory")) is None]
        self.assertEqual(len(roots), 1)
        self.assertEqual(self.strings[categories[roots[0]].get("displayName")[9:-1]], "Pelvar LL")

        def root_of(name):
            while categories[name].find(q("parentCategory")) is not None:
                name = categories[name].find(q("parentCategory")).get("ref")
            return name

        for policy in self.policies:
            self.assertEqual(root_of(policy.find(q("parentCategory")).get("ref")), roots[0], policy.get("name"))

    def test_every_policy_is_complete(self):
        names = [p.get("name") for p in self.policies]
        self.assertEqual(len(names), len(set(names)), "a policy name twice")
        for policy in self.policies:
            name = policy.get("name")
            self.assertIn(policy.get("class"), {"Machine", "User", "Both"}, name)
            self.assertEqual(policy.get("key"), KEY, name)
            self.assertTrue(policy.get("displayName"), name)
            self.assertTrue(policy.get("explainText"), name)
            self.assertIsNotNone(policy.find(q("supportedOn")), name)
            self.assertTrue(Values(policy).names, name + " writes nothing")

    def test_each_element_has_its_control_and_each_control_its_element(self):
        for policy in self.policies:
            name = policy.get("name")
            elements = policy.find(q("elements"))
            elements = {e.get("id"): local(e.tag) for e in (elements if elements is not None else [])}
            reference = policy.get("presentation")
            if not elements:
                self.assertIsNone(reference, name)
                continue
            self.assertIsNotNone(reference, name + " has elements but no presentation")
            controls = {c.get("refId"): local(c.tag) for c in self.presentations[reference[15:-1]] if c.get("refId")}
            self.assertEqual(set(controls), set(elements), name)
            for element, kind in elements.items():
                self.assertEqual(controls[element], CONTROLS[kind], "%s: %s" % (name, element))

    def test_values_are_the_programs_settings_with_their_kinds(self):
        table = settings_table()
        written = {}
        for policy in self.policies:
            for value, kinds in Values(policy).names.items():
                self.assertIn(value, table, "%s writes %s, which is no setting" % (policy.get("name"), value))
                self.assertNotIn(value, written, "%s is written by two policies" % value)
                written[value] = kinds
                expected = {"Number": {"decimal"}, "Text": {"string"}}[table[value]]
                self.assertEqual(kinds, expected, "%s: %s" % (policy.get("name"), value))
        locks = {k for k in table if k.startswith("Allow")}
        self.assertEqual(set(written), FORCED | locks)
        self.assertFalse(set(written) & NEVER)

    def test_ranges_are_those_the_program_accepts(self):
        decimals = {e.get("valueName"): e for e in self.admx.iter(q("decimal")) if e.get("valueName")}
        self.assertEqual((decimals["Port"].get("minValue"), decimals["Port"].get("maxValue")), ("1", "65535"))
        self.assertEqual((decimals["CheckFreq"].get("minValue"), decimals["CheckFreq"].get("maxValue")),
                         ("60000", "1800000"))
        enums = {e.get("valueName"): e for e in self.admx.iter(q("enum"))}
        for name in ("Security", "AuthMethod"):  # none, STLS, TLS; password, APOP, OAuth 2.0
            values = [v.get("value") for v in enums[name].iter(q("decimal"))]
            self.assertEqual(values, ["0", "1", "2"], name)
        for text in self.admx.iter(q("text")):
            self.assertLessEqual(int(text.get("maxLength")), 259, text.get("valueName"))
        for boolean in self.admx.iter(q("boolean")):
            self.assertEqual([v.get("value") for v in boolean.iter(q("decimal"))], ["1", "0"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
