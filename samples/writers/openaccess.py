"""ADRESS3.DF and ADRESS2.DF: the people as Open Access III and Open Access II databases.

Both hold a header, 24-byte field descriptors, a count block at 512 (record count as high
word, low word) and fixed-length slots in 4096-byte pages; Open Access III values begin with a
presence word (0x0001), and its data area starts where header byte 12 says (2 x 512 here),
Open Access II data at 1026.
"""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from people import FIELDS, oem  # noqa: E402


def _values(p):
    return [str(p.nummer), p.name, p.vorname, p.strasse, p.plz, p.ort,
            p.geburt.strftime("%d.%m.%Y"), "%.2f" % p.guthaben]


def table(people, v3):
    rows = [[oem(v) for v in _values(p)] for p in people]
    head = 3 if v3 else 1
    sizes = [head + max([len(r[k]) for r in rows] + [len(FIELDS[k])]) for k in range(len(FIELDS))]
    length = sum(sizes)
    header = bytearray(36 if v3 else 24)
    header[0:2] = b"DT" if v3 else b"BT"
    struct.pack_into("<HH", header, 2, length, len(FIELDS))
    struct.pack_into("<H", header, 10, 1)  # count block at 512
    if v3:
        header[12] = 0x82  # data at 2 x 512; the high bit is not part of the number
    out = bytearray(header)
    for name, size in zip(FIELDS, sizes):
        d = bytearray(24)
        struct.pack_into("<H", d, 0, size)
        d[12] = len(name)
        d[13:13 + len(name)] = name.encode("ascii")
        out += d
    out += bytes(512 - len(out))
    out += struct.pack("<HH", len(people) >> 16, len(people) & 0xFFFF) + bytes(12)
    start = 1024 if v3 else 1026
    out += bytes(start - len(out))
    per_page = 4096 // length
    for i, row in enumerate(rows):
        at = start + (i // per_page) * 4096 + (i % per_page) * length
        out += bytes(at - len(out))
        for value, size in zip(row, sizes):
            v = (struct.pack("<H", 1) if v3 else b"") + bytes([len(value)]) + value
            out += v + bytes(size - len(v))
    return bytes(out)


def write(outdir, people):
    with open(os.path.join(outdir, "ADRESS3.DF"), "wb") as f:
        f.write(table(people, True))
    with open(os.path.join(outdir, "ADRESS2.DF"), "wb") as f:
        f.write(table(people, False))
