"""ADRESSEN.DBF: the people as a dBase III plus table (version byte 0x03, no memo file)."""

import datetime
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from people import oem  # noqa: E402

# name, type, width, decimals
COLUMNS = [
    ("NUMMER", "N", 6, 0),
    ("NAME", "C", 20, 0),
    ("VORNAME", "C", 15, 0),
    ("STRASSE", "C", 30, 0),
    ("PLZ", "C", 5, 0),
    ("ORT", "C", 25, 0),
    ("GEBURT", "D", 8, 0),
    ("GUTHABEN", "N", 10, 2),
]


def _value(person, name):
    return {
        "NUMMER": person.nummer, "NAME": person.name, "VORNAME": person.vorname,
        "STRASSE": person.strasse, "PLZ": person.plz, "ORT": person.ort,
        "GEBURT": person.geburt, "GUTHABEN": person.guthaben,
    }[name]


def _cell(value, kind, width, decimals):
    if kind == "D":
        return value.strftime("%Y%m%d").encode("ascii")
    if kind == "N":  # right-aligned in blanks
        text = ("%.*f" % (decimals, value)) if decimals else str(int(value))
        return text.rjust(width).encode("ascii")
    return oem(value)[:width].ljust(width, b" ")


def table(people, today=datetime.date(2024, 1, 1)):
    """The bytes of the table."""
    record_length = 1 + sum(c[2] for c in COLUMNS)
    header_length = 32 + 32 * len(COLUMNS) + 1
    # Byte 29, the code page mark (0x01: DOS 437), tells other tools how to read the text.
    out = bytearray(struct.pack("<BBBBIHH17xB2x", 0x03, today.year - 1900, today.month,
                                today.day, len(people), header_length, record_length, 0x01))
    for name, kind, width, decimals in COLUMNS:
        out += struct.pack("<11sc4xBB14x", name.encode("ascii"), kind.encode("ascii"), width,
                           decimals)
    out += b"\x0d"
    for p in people:
        out += b" " + b"".join(_cell(_value(p, c[0]), *c[1:]) for c in COLUMNS)
    out += b"\x1a"
    return bytes(out)


def write(outdir, people):
    with open(os.path.join(outdir, "ADRESSEN.DBF"), "wb") as f:
        f.write(table(people))
