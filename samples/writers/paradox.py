"""ADRESSEN.DB: the people as a Paradox table of file version 7 (header byte 0x39 = 12):
2 KB blocks (header byte 0x05), the 32-byte extension at 0x58, field information at 0x78, the
stored addresses at 0x30 and 0x34 offset by one base, and a chain of full data blocks."""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from people import oem  # noqa: E402

ALPHA, DATE, LONG, CURRENCY = 0x01, 0x02, 0x04, 0x05
# name, type, width
COLUMNS = [
    ("NUMMER", LONG, 4),
    ("NAME", ALPHA, 20),
    ("VORNAME", ALPHA, 15),
    ("STRASSE", ALPHA, 30),
    ("PLZ", ALPHA, 5),
    ("ORT", ALPHA, 25),
    ("GEBURT", DATE, 4),
    ("GUTHABEN", CURRENCY, 8),
]
BLOCK_KB = 2
HEADER_LENGTH = 0x800
FIELD_INFO = 0x78
TABLE_NAME_SLOT = 261
BASE = 0x8C70           # stored address = 0x93B80000 | (file offset + BASE)


def _stored(offset):
    return 0x93B80000 | ((offset + BASE) & 0xFFFF)


def _integer(v):        # big-endian, sign bit inverted
    b = bytearray(struct.pack(">i", v))
    b[0] ^= 0x80
    return bytes(b)


def _double(v):         # big-endian; positive: sign bit set; negative: every bit inverted
    b = bytearray(struct.pack(">d", v))
    if v >= 0:
        b[0] |= 0x80
    else:
        b = bytearray(x ^ 0xFF for x in b)
    return bytes(b)


def _cell(p, name, kind, width):
    value = {"NUMMER": p.nummer, "NAME": p.name, "VORNAME": p.vorname, "STRASSE": p.strasse,
             "PLZ": p.plz, "ORT": p.ort, "GEBURT": p.geburt, "GUTHABEN": p.guthaben}[name]
    if kind == LONG:
        return _integer(value)
    if kind == DATE:    # day 1 is 1 January of year 1
        return _integer(value.toordinal())
    if kind == CURRENCY:
        return _double(value)
    return oem(value)[:width].ljust(width, b"\0")


def table(people, name="ADRESSEN.DB"):
    record_length = sum(c[2] for c in COLUMNS)
    block = BLOCK_KB * 1024
    per_block = (block - 6) // record_length
    blocks = max(1, -(-len(people) // per_block))

    h = bytearray(HEADER_LENGTH)
    struct.pack_into("<HHBBIHHHH", h, 0, record_length, HEADER_LENGTH, 2, BLOCK_KB, len(people),
                     blocks, blocks, 1, blocks)
    struct.pack_into("<H", h, 0x21, len(COLUMNS))
    h[0x39] = 12
    struct.pack_into("<H", h, 0x6A, 437)   # DOS code page of the texts
    at = FIELD_INFO
    for _, kind, width in COLUMNS:
        h[at:at + 2] = bytes((kind, width))
        at += 2
    names_list = at
    at += 4 + 4 * len(COLUMNS)
    struct.pack_into("<I", h, names_list, _stored(at))
    h[at:at + len(name)] = name.encode("ascii")
    at += TABLE_NAME_SLOT
    for i, (field, _, _) in enumerate(COLUMNS):
        struct.pack_into("<I", h, names_list + 4 * (i + 1), _stored(at))
        h[at:at + len(field)] = field.encode("ascii")
        at += len(field) + 1
    struct.pack_into("<II", h, 0x30, _stored(names_list), _stored(FIELD_INFO))

    out = bytes(h)
    for k in range(blocks):
        rows = people[k * per_block:(k + 1) * per_block]
        data = b"".join(b"".join(_cell(p, *c) for c in COLUMNS) for p in rows)
        last = (len(rows) - 1) * record_length & 0xFFFF
        head = struct.pack("<HHH", k + 2 if k + 1 < blocks else 0, k, last)
        out += (head + data).ljust(block, b"\0")
    return out


def write(outdir, people):
    with open(os.path.join(outdir, "ADRESSEN.DB"), "wb") as f:
        f.write(table(people))
