"""ADRESSEN.ZEB: the people as a native record file. A 12-byte header (signature 07 0D, record
count, record size, field 1 offset, data area offset), then the key area and the data area, one
96-byte slot per record in each. Data area: "Name, Vorname" and "Strasse, PLZ Ort"; key area:
the upper-case name and the zip code."""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from people import oem  # noqa: E402

RECORD_SIZE = 96
FIELD1 = 40


def _slot(first, second):
    a, b = oem(first)[:FIELD1 - 1], oem(second)[:RECORD_SIZE - FIELD1 - 1]
    return a.ljust(FIELD1, b"\0") + b.ljust(RECORD_SIZE - FIELD1, b"\0")


def table(people):
    keys = b"".join(_slot(p.name.upper(), p.plz) for p in people)
    data = b"".join(_slot("%s, %s" % (p.name, p.vorname), "%s, %s %s" % (p.strasse, p.plz, p.ort))
                    for p in people)
    header = struct.pack("<HIHHH", 0x0D07, len(people), RECORD_SIZE, FIELD1, len(keys))
    return header + keys + data


def write(outdir, people):
    with open(os.path.join(outdir, "ADRESSEN.ZEB"), "wb") as f:
        f.write(table(people))
