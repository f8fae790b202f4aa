#!/usr/bin/env python3
"""Writes the demo collection: a few tiny C64 files and the name list that
gives each its CBM name and type. Run it again to remake examples/demo/."""
import os

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo")

# BASIC V2 keyword tokens used below.
TOK = {"PRINT": 0x99, "GOTO": 0x89, "FOR": 0x81, "TO": 0xA4, "STEP": 0xA9, "NEXT": 0x82,
       "REM": 0x8F, "POKE": 0x97, "=": 0xB2, "-": 0xAB, "+": 0xAA}


def basic(lines, start=0x0801):
    """A tokenised BASIC program in PRG form: load address, linked lines, end marker."""
    out = bytearray(start.to_bytes(2, "little"))
    addr = start
    for number, parts in lines:
        body = bytearray()
        for p in parts:
            body += bytes([TOK[p]]) if isinstance(p, str) and p in TOK else p.encode("ascii") if isinstance(p, str) else p
        addr += 2 + 2 + len(body) + 1
        out += addr.to_bytes(2, "little") + number.to_bytes(2, "little") + body + b"\0"
    return bytes(out + b"\0\0")


FILES = [
    ("HELLO", "1", basic([(10, ["PRINT", '"HELLO, WORLD"']), (20, ["GOTO", "10"])])),
    ("Countdown", "2", basic([(10, ["FOR", "I", "=", "10", "TO", "1", "STEP", "-", "1"]),
                               (20, ["PRINT", "I"]), (30, ["NEXT"])])),
    ("BORDER FLASH", "3", basic([(10, ["FOR", "I", "=", "0", "TO", "15"]),
                                  (20, ["POKE", "53280", ",", "I"]), (30, ["NEXT"]),
                                  (40, ["GOTO", "10"])])),
    ("read me,s", "4", "THIS DISK WAS WRITTEN FROM A PC.\rEVERY FILE KEPT ITS NAME.\r".encode("ascii")),
    ("----------------,d", "5", b""),
    ("A NAME OF TWENTY CHARS", "6", basic([(10, ["REM", " ONLY THE FIRST 16 REACH THE DISK"])])),
    ("tiles,u", "7", bytes(range(64))),
]


def main():
    os.makedirs(HERE, exist_ok=True)
    lines = []
    for cbm, dos, data in FILES:
        with open(os.path.join(HERE, dos), "wb") as f:
            f.write(data)
        lines.append('"%s","%s"\r\n' % (cbm, dos))
    with open(os.path.join(HERE, "DEMO.LST"), "wb") as f:
        f.write("".join(lines).encode("ascii"))


if __name__ == "__main__":
    main()
