"""The device database generator against the table of parts: every flash and
FRAM part is there with the window the table gives, and a few parts checked
by hand against their data sheets.

    python3 tests/data/test_gen_tardev.py [CHIPS_TSV]
"""

import csv
import os
import subprocess
import sys
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
GENERATOR = os.path.join(ROOT, "data", "gen_tardev.py")
TABLE = os.path.join(ROOT, "..", "shared", "chips.tsv")
SKIP = 77


def generated(table):
    out = subprocess.run([sys.executable, GENERATOR, table], check=True, capture_output=True).stdout
    return out.decode("ascii")


def devices(text):
    found = {}
    for line in text.split("\r\n"):
        if line.startswith(":"):
            name, *numbers = line[1:].split()
            found[name] = tuple(int(n, 16) for n in numbers)
    return found


class Generator(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.text = generated(TABLE)
        cls.devices = devices(cls.text)
        with open(TABLE, newline="") as f:
            cls.rows = list(csv.DictReader(f, delimiter="\t"))

    def test_format_both_readers_share(self):
        self.assertTrue(self.text.endswith("\r\n"))
        for line in self.text.split("\r\n")[:-1]:
            self.assertNotIn("\n", line)
            self.assertTrue(line.startswith("#") or line.startswith(":"), line)
            if line.startswith(":"):
                name, *numbers = line[1:].split(" ")
                self.assertEqual([len(n) for n in numbers], [8] * 4, line)
        self.assertNotIn("\r\n\r\n", self.text)

    def test_every_programmable_part_and_only_those(self):
        wanted = {r["name"] for r in self.rows if r["memory"] in ("flash", "fram")}
        others = {r["name"] for r in self.rows} - wanted
        self.assertEqual(len(wanted), 590)
        self.assertTrue(wanted <= set(self.devices))
        self.assertFalse(others & set(self.devices))
        # The part our documentation uses beyond the table.
        self.assertEqual(set(self.devices) - wanted, {"MSP430F1211"})

    def test_windows_follow_the_table(self):
        for r in self.rows:
            if r["name"] not in self.devices:
                continue
            code = [tuple(int(a, 16) for a in p.split("-")) for p in r["code"].split(",")]
            last = code[-1][1]
            if r["vectors"] != "-":
                last = max(last, int(r["vectors"].split("-")[1], 16))
            cs, ce, is_, ie = self.devices[r["name"]]
            self.assertEqual((cs, ce), (code[0][0], last), r["name"])
            if r["info"] == "-":
                self.assertEqual(ie, is_ - 1, r["name"])
            else:
                self.assertEqual((is_, ie), tuple(int(a, 16) for a in r["info"].split("-")), r["name"])

    def test_parts_checked_by_hand(self):
        cases = {
            "MSP430G2553": (0xC000, 0xFFFF, 0x1000, 0x10FF),
            "MSP430F149": (0x1100, 0xFFFF, 0x1000, 0x10FF),
            "MSP430F1211": (0xF000, 0xFFFF, 0x1000, 0x10FF),
            "MSP430F5529": (0x4400, 0x243FF, 0x1800, 0x19FF),
            "MSP430F5438A": (0x5C00, 0x45BFF, 0x1800, 0x19FF),
            "MSP430FR2311": (0xF100, 0xFFFF, 0x1800, 0x17FF),
            "MSP430FR5969": (0x4400, 0x13FFF, 0x1800, 0x19FF),
            "MSP430FR5994": (0x4000, 0x43FFF, 0x1800, 0x19FF),
        }
        for name, layout in cases.items():
            with self.subTest(name):
                self.assertEqual(self.devices[name], layout)
        for name in ("MSP430FR2000", "MSP430FR2100", "MSP430FR2110", "MSP430FR2111", "MSP430FR2310"):
            with self.subTest(name):
                self.assertEqual(self.devices[name][3], self.devices[name][2] - 1)


if __name__ == "__main__":
    if len(sys.argv) > 1:
        TABLE = sys.argv.pop(1)
    if not os.path.isfile(TABLE):
        if os.environ.get("CI") == "true":
            print("FAIL: CI=true, but the table of parts is missing: " + TABLE)
            sys.exit(1)
        print("SKIPPED: the table of parts is not present: " + TABLE)
        sys.exit(SKIP)
    unittest.main()
