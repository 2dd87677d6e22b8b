"""Reading ../shared/chips.tsv, the table of MSP430, CC430 and RF430 parts
that data/gen_tardev.py and data/gen_chipcatalog.py build from.

A chip's code window (what both programmers read, write and erase as code
memory) runs from its first code address to the end of its interrupt
vectors or of its last code range, whichever is higher: the vectors and the
signatures are programmed with the code.
"""

import csv
import os

# The project root is the parent of this folder; the table lies beside it.
DEFAULT_TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "chips.tsv")

PROGRAMMABLE = ("flash", "fram")

# Chips our documentation and tests use that the table does not list, each
# with the facts of the part whose memory it shares (from the data sheet).
EXTRA = {
    # 4 KB flash part of the F12x family.
    "MSP430F1211": "MSP430F1121",
}


def ranges(text):
    """'4400-FF7F,10000-243FF' -> [(0x4400, 0xFF7F), (0x10000, 0x243FF)]; '-' -> []."""
    if text == "-":
        return []
    out = []
    for piece in text.split(","):
        first, last = piece.split("-")
        out.append((int(first, 16), int(last, 16)))
    return out


def segments(text):
    """'4x64' -> (4, 64); '-' -> (0, 0)."""
    if text == "-":
        return (0, 0)
    count, size = text.split("x")
    return (int(count), int(size))


class Chip:
    def __init__(self, row):
        self.name = row["name"]
        self.memory = row["memory"]
        self.code = ranges(row["code"])
        info = ranges(row["info"])
        self.info = info[0] if info else None
        self.info_segments = segments(row["info_segments"])
        locked = ranges(row["locked_segment"])
        self.locked = locked[0] if locked else None
        self.main_segment = 0 if row["main_segment"] == "-" else int(row["main_segment"])
        # The i20xx parts erase their main flash in 1024-byte segments, as
        # the debug library's family entry for them has it.
        if self.name.upper().startswith("MSP430I20") and self.main_segment:
            self.main_segment = 1024
        self.ram = ranges(row["ram"])
        bsl = ranges(row["bsl"])
        self.bsl = bsl[0] if bsl else None
        self.signatures = ranges(row["signatures"])
        self.vectors = ranges(row["vectors"])
        self.device_id = None if row["device_id"] == "-" else int(row["device_id"], 16)

    def programmable(self):
        return self.memory in PROGRAMMABLE

    def window(self):
        """(first, last) of the code window."""
        last = self.code[-1][1]
        if self.vectors:
            last = max(last, self.vectors[-1][1])
        return (self.code[0][0], last)


def read(path=DEFAULT_TABLE):
    """Every chip of the table and of EXTRA, by name."""
    with open(path, newline="", encoding="ascii") as f:
        chips = {row["name"]: Chip(row) for row in csv.DictReader(f, delimiter="\t")}
    for name, model in EXTRA.items():
        if name not in chips:
            chip = Chip.__new__(Chip)
            chip.__dict__.update(chips[model].__dict__)
            chip.name = name
            chip.device_id = None
            chips[name] = chip
    return chips
