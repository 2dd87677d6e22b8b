#!/usr/bin/env python3
"""Every zelkon-cli session shown in the documentation keeps the chip's
calibration data (/li or /cal=), each document says why, and the README's
first session is a full erase, write and verify. Sessions on FRAM parts
(from the compiled chip catalog) have no locked segment and need neither.

    check_examples.py SOURCE_DIR
"""
import pathlib
import re
import sys

# Document, the least number of sessions it shows (so that a changed
# command form cannot make the check pass on nothing), and whether it must
# carry the calibration warning.
DOCUMENTS = [
    ("README.md", 4, True),
    ("docs/help.html", 1, True),
    ("docs/man/zelkon-cli.1.in", 4, True),
    ("docs/man/msp430sim.1.in", 1, True),
    ("docs/man/Tarvon.1.in", 0, True),
    ("scripts/demo.sh", 2, True),
]

FRAM_PART = re.compile(r'^\s*\{"([^"]+)", ChipMemory::Fram,', re.MULTILINE)
DEVICE = re.compile(r"(?<![^\s'\"])/d=(\S+)")

SESSION = re.compile(r"zelkon(?:\\)?-cli\"?\s+(\S.*)")
SWITCH = re.compile(r"(?<![^\s'\"])(/[a-z?]+(?:=\S*)?)")


def sessions(text):
    """(line number, switches, device) of every zelkon-cli command line that opens a session."""
    found = []
    for number, line in enumerate(text.splitlines(), 1):
        for match in SESSION.finditer(line.replace("\\-", "-")):
            switches = SWITCH.findall(match.group(1))
            names = [s.split("=")[0] for s in switches]
            device = DEVICE.search(match.group(1))
            if "/p" in names:
                found.append((number, names, device.group(1).upper() if device else ""))
    return found


def main():
    source = pathlib.Path(sys.argv[1])
    catalog = (source / "common" / "chipcatalog_data.inc").read_text(encoding="utf-8")
    fram = set(FRAM_PART.findall(catalog))
    failures = []
    for name, least, warns in DOCUMENTS:
        text = (source / name).read_text(encoding="utf-8")
        shown = sessions(text)
        if len(shown) < least:
            failures.append(f"{name}: {len(shown)} sessions found, at least {least} expected")
        for number, names, device in shown:
            if "/li" not in names and "/cal" not in names and device not in fram:
                failures.append(f"{name}:{number}: a session without /li or /cal=: {' '.join(names)}")
        if warns and not re.search(r"calibration (data|values)", text, re.IGNORECASE):
            failures.append(f"{name}: no word on keeping the calibration data")
        if name == "README.md" and shown:
            first = shown[0][1]
            if not {"/eall", "/w", "/v"} <= set(first) and not {"/ec", "/w", "/v"} <= set(first):
                failures.append(f"README.md:{shown[0][0]}: the first session is no erase, write and verify")
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("every session of the documentation keeps the calibration data")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
