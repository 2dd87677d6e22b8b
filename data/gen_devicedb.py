#!/usr/bin/env python3
"""Regenerates common/devicedb_data.inc: the vendor debug library's device
database as this project's own table, and for every flash and FRAM part of
the table of parts the entries the library identifies it as and the id bytes
a genuine chip of it carries.

    python3 data/gen_devicedb.py [RELEASE_TGZ [CHIPS_TSV]] > common/devicedb_data.inc

RELEASE_TGZ is the vendor's source release (default: the one in
../shared/vendor beside the project folder). The generated file is committed
and compiled in (common/devicedb.cpp), so no build needs the release; a test
checks that the committed file is what this script writes.

Where the database and the table of parts disagree, each side keeps its job:
the device record (the library's, and the simulator's with it) and the
programs' chip check follow the database; tardev.ini, the chip catalogue and
the memories the simulator holds keep what a user programs. The classes:
- boot loader area of the 1xx/2xx/4xx parts: the database lists the ROM
  loader's 0x0C00-0x0FFF (the record says so); the table lists none;
- RAM: the database lists a family entry's largest RAM (MSP430G2xx3:
  0x0200-0x03FF, also for the 256-byte G2203), the F2xx/G2x55 low RAM
  mirror 0x0200-0x09FF beside 0x1100, and USB RAM apart; the record takes
  the database's, the simulated chip the table's RAM;
- CC430 RAM ends: the database ends RAM at the last byte (0x23FF), the table
  two bytes short of it (0x23FD);
- F47126/F47127 code start, F5418/19/35-38 code end, and the family entries
  whose main area is one part's (MSP430F41x: 8 KB for the F417's 32 KB):
  the record gives the database's main area; the programs stop when it does
  not hold the chosen part's code window, and a fresh simulated chip
  carries an id word whose entry holds it where the part has one;
- F1101 information memory and the i20xx locked segment: the table's values
  are what the boot loader and the programs use.
"""

import glob
import os
import re
import sys

sys.dont_write_bytecode = True  # keeps the source tree clean
import chips_table  # noqa: E402
import vendor_devicedb as vdb  # noqa: E402

DEFAULT_RELEASE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "vendor")

PREFIXES = ("MSP430", "CC430", "RF430")
MAX_PART_ENTRIES = 4
NONE = "{0, -1}"

# Catalogue parts the database has no entry of their own for, with the part
# whose die they are and whose entry the library finds on them: the
# one-suffixed FRAM parts (MSP430FR59691: MSP430FR5969), the F14x1/F43x1/F44x1 without a peripheral, the
# F461x (the FG461x without the analog front end), the BT5190 (an F5438A)
# and the F1211 (a part of the F12x family). The F110 and F112 stay without
# an entry: the library cannot identify them.
ALIASES = {
    "MSP430BT5190": "MSP430F5438A",
    "MSP430F1211": "MSP430F123",
    "MSP430F1471": "MSP430F147",
    "MSP430F1481": "MSP430F148",
    "MSP430F1491": "MSP430F149",
    "MSP430F4351": "MSP430F435",
    "MSP430F4361": "MSP430F436",
    "MSP430F4371": "MSP430F437",
    "MSP430F4481": "MSP430F448",
    "MSP430F4491": "MSP430F449",
    "MSP430F4616": "MSP430FG4616",
    "MSP430F4617": "MSP430FG4617",
    "MSP430F4618": "MSP430FG4618",
    "MSP430F4619": "MSP430FG4619",
    "MSP430F46161": "MSP430FG4616",
    "MSP430F46171": "MSP430FG4617",
    "MSP430F46181": "MSP430FG4618",
    "MSP430F46191": "MSP430FG4619",
}


def default_release():
    found = sorted(glob.glob(os.path.join(DEFAULT_RELEASE_DIR, "msp-debug-stack-*.tar.gz")))
    return found[-1] if found else None


def alternatives(description):
    """'MSP430FW42x/F41x' -> ['MSP430FW42x', 'MSP430F41x']; 'F20x1_G2x0x' -> [...]."""
    out = []
    for piece in re.split(r"[/_]", description):
        out.append(piece if piece.upper().startswith(PREFIXES) else "MSP430" + piece)
    return out


def pattern_rank(pattern, name):
    """None when the pattern (x: any digit) does not name the part; else a
    rank: fewer wildcards first, then literal digits towards the end."""
    if len(pattern) != len(name):
        return None
    for p, n in zip(pattern, name):
        if not (p == "x" and n.isdigit() or p.upper() == n.upper()):
            return None
    return tuple(p != "x" for p in reversed(pattern))


def part_entries(devices, name):
    """The indices of the entries that are the part's own or its family's."""
    exact = [i for i, d in enumerate(devices) if d["description"].upper() == name.upper()]
    if exact:
        return exact
    ranked = {}
    for i, d in enumerate(devices):
        if d["description"] == "Legacy":
            continue
        ranks = [r for r in (pattern_rank(a, name) for a in alternatives(d["description"])) if r is not None]
        if ranks:
            ranked[i] = max(ranks)
    if not ranked:
        return []
    best = max(ranked.values())
    return [i for i, r in sorted(ranked.items()) if r == best]


def is_xv2(device):
    return device["architecture"] == "CpuXv2"


def chip_id(device):
    """The id code a genuine chip of the entry shows the library: the
    entry's own fields where it compares them; elsewhere what an unwritten
    boot ROM holds (0xFF; the library keeps 7 bits of the config byte), and
    on the 5xx/6xx/FRAM parts the descriptor's usual revisions (0x10). Their
    identification sets fab, self and fuses to 0x55 itself."""
    chip = dict(device["idCode"])
    mask = device["idMask"]
    chip["maxRevision"] = 0
    if is_xv2(device):
        free = {"revision": 0x10, "config": 0x10}
        chip.update(fab=0x55, self=0x5555, fuses=0x55)
    else:
        free = {"revision": 0xFF, "fab": 0xFF, "self": 0xFFFF, "config": 0x7F}
    for field, value in free.items():
        if mask[field] == 0 and (field != "revision" or mask["maxRevision"] == 0):
            chip[field] = value
    return chip


def area(device, kind, which=0):
    """(start, end) of the entry's which-th memory of that kind in the
    layout's name order; the last one for Main and Bsl, as the record takes."""
    found = [m for _, m in sorted(device["memoryLayout"].items()) if m["name"] == kind and m["size"]]
    if kind in ("Main", "Bsl"):
        found = found[-1:]
    if which >= len(found):
        return None
    m = found[which]
    return (m["start"], m["start"] + m["size"] - 1, m["segmentSize"])


def span(a):
    return "{0x%X, 0x%X}" % (a[0], a[1]) if a else NONE


def id_text(code):
    return "{0x%04X, 0x%04X, 0x%02X, 0x%02X, 0x%02X, 0x%04X, 0x%02X, 0x%02X, 0x%08X}" % tuple(
        code[f] for f, _ in vdb.ID_FIELDS)


def entry_text(device):
    main = area(device, "Main")
    ram = area(device, "Ram")
    ram2 = area(device, "Ram", 1)
    usb = area(device, "UsbRam")
    v = device["voltageInfo"]
    description = device["description"]
    if len(description) >= 32:
        raise SystemExit("description too long: " + description)
    return (f'    {{"{description}", {id_text(device["idCode"])}, {id_text(device["idMask"])}, '
            f'{vdb.EMEX.index(device["eem"])}, {vdb.CLOCK_CONTROL.index(device["clockInfo"]["clockControl"])}, '
            f'{v["vccMin"]}, {v["vccMax"]}, {v["vccFlashMin"]}, {int(v["testVpp"])}, '
            f'{int(device["features"]["hasFram"])}, {int(description == "Legacy")}, '
            f'DeviceDbCpu::{device["architecture"]}, {device["bits"]}, {main[2] if main else 0}, '
            f'{span(main)}, {span(area(device, "Info"))}, {span(area(device, "Bsl"))}, {span(ram)}, '
            f'{span(ram2)}, {span(usb)}, {span(area(device, "Lcd"))}}},')


def die_of(devices, name):
    """The part whose entry the library finds on a chip of this part."""
    if name in ALIASES:
        return ALIASES[name]
    if re.fullmatch(r"MSP430FR\d{4}1", name) and not part_entries(devices, name):
        return name[:-1]
    return name


def holds(device, window):
    main = area(device, "Main")
    return main is not None and main[0] <= window[0] and window[1] <= main[1]


def part_text(devices, name, window):
    entries = part_entries(devices, die_of(devices, name))
    if len(entries) > MAX_PART_ENTRIES:
        raise SystemExit(f"{name}: more than {MAX_PART_ENTRIES} entries")
    ids = []
    # A fresh chip carries an id whose entry's main memory holds the part's
    # code window where one does (the F41x entry lists 8 KB, the F417 has 32).
    for i in sorted(entries, key=lambda i: not holds(devices[i], window)):
        chip = chip_id(devices[i])
        if any(chip["version"] == c["version"] for c, _ in ids):
            continue
        found = vdb.find_device(devices, chip)
        if found != i:
            raise SystemExit(f"{name}: the id of entry {i} finds entry {found}")
        ids.append((chip, i))
    padded = entries + [-1] * (MAX_PART_ENTRIES - len(entries))
    zero = dict((f, 0) for f, _ in vdb.ID_FIELDS)
    ids_padded = ids + [(zero, -1)] * (MAX_PART_ENTRIES - len(ids))
    return (f'    {{"{name}", {len(entries)}, {{{", ".join(map(str, padded))}}}, {len(ids)}, '
            f'{{{", ".join(id_text(c) for c, _ in ids_padded)}}}, '
            f'{{{", ".join(str(i) for _, i in ids_padded)}}}}},')


def main():
    release = sys.argv[1] if len(sys.argv) > 1 else default_release()
    if not release or not os.path.isfile(release):
        raise SystemExit("the vendor's release is not present: " + str(release))
    table = sys.argv[2] if len(sys.argv) > 2 else chips_table.DEFAULT_TABLE
    devices = vdb.load_release(release)
    chips = chips_table.read(table)
    out = [
        f"// Generated by data/gen_devicedb.py from {os.path.basename(release)} and the table of parts",
        "// chips.tsv; do not edit by hand. Fields: see devicedb.h.",
        "#ifdef DEVICEDB_ENTRIES",
        "// The database's entries in the library's order (the position is the record's id).",
    ]
    out += [entry_text(d) for d in devices]
    out += ["#endif", "#ifdef DEVICEDB_PARTS", "// Every flash and FRAM part, sorted by name."]
    out += [part_text(devices, name, chips[name].window()) for name in sorted(chips, key=str.upper) if chips[name].programmable()]
    out += ["#endif"]
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
