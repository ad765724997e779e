#!/usr/bin/env python3
"""Writes the registry values that the administrative template's policies
name, as C++ rows for the tests that set them and read them back through the
settings store:

    {"Server", "Both", true, 0, "admx-Server", "Software\\Policies\\..."},

value name, class (Machine, User, Both), whether it is a text, a value the
policy can write (one that differs from the setting's built-in default where
the table gives a number), and the key it is written under.

    policy_cases.py ADMX SETTINGS_TABLE OUT
"""
import re
import sys
import xml.etree.ElementTree as ET

NS = "{http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions}"


def built_in_numbers(table_path):
    with open(table_path, encoding="utf-8") as f:
        rows = re.findall(r"X\((\w+),\s*Number,\s*(-?\d+),", f.read())
    return {key: int(value) for key, value in rows}


def decimals_of(element):
    return [int(v.get("value")) for v in element.iter(NS + "decimal") if v.get("value") is not None]


def pick(choices, default):
    """The first choice that is not the built-in default; the last one where
    the default is computed."""
    if default is None:
        return choices[-1]
    for choice in choices:
        if choice != default:
            return choice
    return choices[0]


def cases(admx_path, table_path):
    defaults = built_in_numbers(table_path)
    admx = ET.parse(admx_path).getroot()
    for policy in admx.iter(NS + "policy"):
        klass, key = policy.get("class"), policy.get("key")
        name = policy.get("valueName")
        if name:
            yield name, klass, key, None, pick(decimals_of(policy), defaults.get(name))
        elements = policy.find(NS + "elements")
        for e in (elements if elements is not None else []):
            kind = e.tag[len(NS):]
            name = e.get("valueName")
            if kind == "text":
                yield name, klass, key, "admx-" + name, None
            elif kind == "decimal":
                low, high = int(e.get("minValue", "0")), int(e.get("maxValue", "4294967295"))
                yield name, klass, key, None, pick([high, low], defaults.get(name))
            else:  # boolean, enum
                yield name, klass, key, None, pick(decimals_of(e), defaults.get(name))


def main():
    admx, table, out = sys.argv[1:4]
    lines = ["// Made from the administrative template at build time; do not edit."]
    for name, klass, key, text, number in cases(admx, table):
        quoted = key.replace("\\", "\\\\")
        if text is None:
            lines.append('{"%s", "%s", false, %du, "", "%s"},' % (name, klass, number, quoted))
        else:
            lines.append('{"%s", "%s", true, 0u, "%s", "%s"},' % (name, klass, text, quoted))
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
