"""ADRWRK.WRK: the people as a Lotus worksheet (record format version 0x0406): the field
names in row 0, one person a row, numbers as number cells."""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from people import FIELDS, oem  # noqa: E402


def _record(opcode, body):
    return struct.pack("<HH", opcode, len(body)) + body


def _label(col, row, text):
    return _record(15, struct.pack("<BHH", 0xFF, col, row) + b"'" + oem(text)[:239] + b"\0")


def _number(col, row, value):
    if float(value).is_integer() and -32768 <= value <= 32767:
        return _record(13, struct.pack("<BHHh", 0xFF, col, row, int(value)))
    return _record(14, struct.pack("<BHHd", 0xFF, col, row, float(value)))


def table(people):
    out = _record(0, struct.pack("<H", 0x0406))
    out += _record(6, struct.pack("<HHHH", 0, 0, len(FIELDS) - 1, len(people)))
    for col, name in enumerate(FIELDS):
        out += _label(col, 0, name)
    for row, p in enumerate(people, 1):
        out += _number(0, row, p.nummer)
        for col, text in enumerate((p.name, p.vorname, p.strasse, p.plz, p.ort,
                                    p.geburt.strftime("%d.%m.%Y")), 1):
            out += _label(col, row, text)
        out += _number(7, row, p.guthaben)
    out += _record(1, b"")
    return out


def write(outdir, people):
    with open(os.path.join(outdir, "ADRWRK.WRK"), "wb") as f:
        f.write(table(people))
