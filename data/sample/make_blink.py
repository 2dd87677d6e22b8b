#!/usr/bin/env python3
"""Writes blink.hex and blink.txt from the hand-assembled listing below.

The files hold only the code and the reset vector, laid out exactly as
CHexFile's writers lay out two windows (code first, then the vector), so
saving the same bytes from either program gives the same files; the test
suite checks that.
"""

import os

# (address, bytes, source) -- MSP430G2553, P1.0 drives the LED.
LISTING = [
    (0xC000, [0x31, 0x40, 0x00, 0x04], "start:  mov.w   #0x0400, SP         ; stack at the top of RAM"),
    (0xC004, [0xB2, 0x40, 0x80, 0x5A, 0x20, 0x01], "        mov.w   #0x5A80, &WDTCTL    ; WDTPW | WDTHOLD: watchdog off"),
    (0xC00A, [0xD2, 0xD3, 0x22, 0x00], "        bis.b   #0x01, &P1DIR       ; P1.0 is an output"),
    (0xC00E, [0xD2, 0xE3, 0x21, 0x00], "loop:   xor.b   #0x01, &P1OUT       ; toggle the LED"),
    (0xC012, [0x3F, 0x40, 0x50, 0xC3], "        mov.w   #50000, R15         ; about 0.14 s at the 1.1 MHz reset clock"),
    (0xC016, [0x1F, 0x83], "delay:  dec.w   R15"),
    (0xC018, [0xFE, 0x23], "        jnz     delay"),
    (0xC01A, [0xF9, 0x3F], "        jmp     loop"),
    (0xFFFE, [0x00, 0xC0], "        .word   start               ; reset vector"),
]


def sections():
    """Contiguous runs of the listing: the code, then the vector."""
    runs = []
    for address, data, _ in LISTING:
        if runs and runs[-1][0] + len(runs[-1][1]) == address:
            runs[-1][1].extend(data)
        else:
            runs.append((address, list(data)))
    return runs


def record(kind, address, data):
    body = [len(data), address >> 8 & 0xFF, address & 0xFF, kind] + data
    return ":" + "".join("%02X" % b for b in body) + "%02X" % (-sum(body) & 0xFF)


def intel_hex():
    lines = []
    for start, data in sections():
        due = True
        for pos in range(0, len(data), 16):
            a = start + pos
            chunk = data[pos:pos + 16]
            if due:
                lines.append(record(4, 0, [a >> 24 & 0xFF, a >> 16 & 0xFF]))
                due = False
            if a >> 16 != (a + len(chunk)) >> 16:
                due = True
            lines.append(record(0, a & 0xFFFF, chunk))
    lines.append(":00000001FF")
    return "".join(line + "\r\n" for line in lines)


def ti_txt():
    lines = []
    for start, data in sections():
        lines.append("@%X" % start)
        for pos in range(0, len(data), 16):
            text = "".join("%02X " % b for b in data[pos:pos + 16])
            lines.append(text if pos + 16 >= len(data) else text.rstrip(" "))
    lines.append("q")
    return "".join(line + "\r\n" for line in lines)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "blink.hex"), "w", newline="") as f:
        f.write(intel_hex())
    with open(os.path.join(here, "blink.txt"), "w", newline="") as f:
        f.write(ti_txt())


if __name__ == "__main__":
    main()
