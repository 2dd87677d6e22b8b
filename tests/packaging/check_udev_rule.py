#!/usr/bin/env python3
"""The udev rule, read the way udev reads it: every probe's USB device and
its serial and HID children get mode 0660, the plugdev group and the uaccess
tag; other devices get nothing; the file sorts before the rules that apply
the uaccess tag (73-seat-late.rules).

    check_udev_rule.py RULES_FILE
"""
import fnmatch
import os
import re
import sys

PROBES = [("2047", "0010"), ("2047", "0013"), ("2047", "0014"), ("2047", "0203"),
          ("2047", "0204"), ("0451", "f432")]
TOKEN = re.compile(r'\s*([A-Z_]+(?:\{[^}]*\})?)\s*(==|!=|\+=|-=|:=|=)\s*"([^"]*)"\s*(?:,|$)')
MATCH_KEYS = ("ACTION", "SUBSYSTEM", "SUBSYSTEMS", "ATTR", "ATTRS", "ENV", "KERNEL", "DRIVERS")


def parse(path):
    rules = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            tokens, pos = [], 0
            while pos < len(line):
                m = TOKEN.match(line, pos)
                if not m:
                    sys.exit(f"{path}:{number}: cannot read the rule from column {pos + 1}: {line}")
                tokens.append(m.groups())
                pos = m.end()
            rules.append((number, tokens))
    return rules


def matches(pattern, value):
    return value is not None and any(fnmatch.fnmatchcase(value, p) for p in pattern.split("|"))


def apply(rules, device):
    """What the rules assign to a device: {"MODE": ..., "GROUP": ..., "TAG": set}."""
    result = {"MODE": None, "GROUP": None, "TAG": set()}
    skip_to = None
    for _, tokens in rules:
        keys = dict((k, v) for k, _, v in tokens)
        if skip_to is not None:
            if keys.get("LABEL") == skip_to:
                skip_to = None
            continue
        ok = True
        for key, op, value in tokens:
            if key.split("{")[0] in MATCH_KEYS and op in ("==", "!="):
                if matches(value, device.get(key)) != (op == "=="):
                    ok = False
        if not ok:
            continue
        for key, op, value in tokens:
            if key == "GOTO":
                skip_to = value
            elif key == "TAG" and op == "+=":
                result["TAG"].add(value)
            elif key in ("MODE", "GROUP") and op in ("=", ":="):
                result[key] = value
    return result


def devices(vendor, product, action="add"):
    usb = {"ACTION": action, "SUBSYSTEM": "usb", "ENV{DEVTYPE}": "usb_device",
           "ATTR{idVendor}": vendor, "ATTR{idProduct}": product,
           "ATTRS{idVendor}": vendor, "ATTRS{idProduct}": product}
    child = lambda subsystem: {"ACTION": action, "SUBSYSTEM": subsystem,
                               "ATTRS{idVendor}": vendor, "ATTRS{idProduct}": product}
    interface = {"ACTION": action, "SUBSYSTEM": "usb", "ENV{DEVTYPE}": "usb_interface",
                 "ATTRS{idVendor}": vendor, "ATTRS{idProduct}": product}
    return {"USB device": usb, "serial port": child("tty"), "HID node": child("hidraw"),
            "USB interface": interface}


def main():
    path = sys.argv[1]
    rules = parse(path)
    failures = []
    number = re.match(r"(\d+)-", os.path.basename(path))
    if not number or int(number.group(1)) >= 73:
        failures.append(f"{os.path.basename(path)} must sort before 73-seat-late.rules")
    for vendor, product in PROBES:
        for kind, device in devices(vendor, product).items():
            got = apply(rules, device)
            if kind == "USB interface":
                if got["MODE"] or got["GROUP"] or got["TAG"]:
                    failures.append(f"{vendor}:{product} {kind} needs no access but gets {got}")
                continue
            if got["MODE"] != "0660" or got["GROUP"] != "plugdev" or "uaccess" not in got["TAG"]:
                failures.append(f"{vendor}:{product} {kind}: {got}")
    for vendor, product in [("2047", "0300"), ("0451", "f430"), ("1a86", "0010")]:
        for kind, device in devices(vendor, product).items():
            got = apply(rules, device)
            if got["MODE"] or got["GROUP"] or got["TAG"]:
                failures.append(f"{vendor}:{product} {kind} is no probe but gets {got}")
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print(f"{len(PROBES)} probes: device, serial ports and HID nodes for the user and plugdev")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
