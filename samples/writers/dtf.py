"""ADRDTF.DTF: the people as an F&A database.

The word at 0xA6 puts the block table at 2 x 512; its 4-byte entries give each block's offset
in 64-byte units. Block 1 holds the record count (32 bits at 11) and the field count (16 bits
at 23); block 2 lists the blocks that hold the name items (its length word at 6 counts 6 bytes
a list entry, the entries 4 bytes apart from 11). Records stand in record pages (byte 10 = 1)
of the chain of data pages from 0xE00, each page's length at offset 4; a record page's field
offset table at 12 gives where each value begins, counted from offset 11.
"""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from people import FIELDS, oem  # noqa: E402

NAMES_PER_BLOCK = 4


def _values(p):
    return [str(p.nummer), p.name, p.vorname, p.strasse, p.plz, p.ort,
            p.geburt.strftime("%d.%m.%Y"), "%.2f" % p.guthaben]


def _put(buf, at, data):
    if len(buf) < at + len(data):
        buf += bytes(at + len(data) - len(buf))
    buf[at:at + len(data)] = data


def _block(n):
    return 1536 + 256 * (n - 1)


def table(people):
    out = bytearray(0xE00)
    _put(out, 0xA6, struct.pack("<H", 2))
    groups = [FIELDS[i:i + NAMES_PER_BLOCK] for i in range(0, len(FIELDS), NAMES_PER_BLOCK)]
    for n in range(1, 3 + len(groups)):
        _put(out, 1024 + 4 * n, struct.pack("<I", _block(n) // 64))
    _put(out, _block(1) + 11, struct.pack("<I", len(people)))
    _put(out, _block(1) + 23, struct.pack("<H", len(FIELDS)))
    _put(out, _block(2) + 6, struct.pack("<H", 11 + 6 * len(groups)))
    for k, group in enumerate(groups):
        _put(out, _block(2) + 11 + 4 * k, struct.pack("<I", 3 + k))
        item = _block(3 + k) + 37
        for name in group:
            data = bytes([1, 0, 0xFA, 0, 0, 0, 0, 0, 0, len(name)]) + name.encode("ascii")
            _put(out, item, data)
            item += len(data)
        _put(out, item, b"\0")
    page = 0xE00
    for p in people:
        values = [oem(v) for v in _values(p)]
        entry = 1 + 2 * (len(values) + 1)
        offsets = []
        for v in values:
            offsets.append(entry)
            entry += len(v)
        offsets.append(entry)
        body = struct.pack("<%dH" % len(offsets), *offsets) + b"".join(values)
        rec = bytearray(12) + body
        rec += bytes(max(0, 64 - len(rec)))
        rec[10] = 1
        struct.pack_into("<H", rec, 4, len(rec))
        _put(out, page, rec)
        page += len(rec)
    return bytes(out)


def write(outdir, people):
    with open(os.path.join(outdir, "ADRDTF.DTF"), "wb") as f:
        f.write(table(people))
