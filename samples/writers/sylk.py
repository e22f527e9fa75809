"""ADRSYLK.SLK: the people as a SYLK worksheet, the first row holding the field names."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from people import FIELDS, oem  # noqa: E402


def _row(p):
    return [str(p.nummer), p.name, p.vorname, p.strasse, p.plz, p.ort,
            p.geburt.strftime("%d.%m.%Y"), "%.2f" % p.guthaben]


def _text(value):
    # Inside a SYLK text a ";" is doubled.
    return b'"' + oem(value).replace(b";", b";;") + b'"'


def table(people):
    rows = [list(FIELDS)] + [_row(p) for p in people]
    out = [b"ID;PDATAPOP;N;E", b"P;PGeneral", b"B;Y%d;X%d;D0 0 %d %d" % (
        len(rows), len(FIELDS), len(rows) - 1, len(FIELDS) - 1)]
    for y, row in enumerate(rows, 1):
        for x, value in enumerate(row, 1):
            number = y > 1 and FIELDS[x - 1] in ("NUMMER", "GUTHABEN")
            k = value.encode("ascii") if number else _text(value)
            out.append(b"C;Y%d;X%d;K" % (y, x) + k)
    out.append(b"E")
    return b"\r\n".join(out) + b"\r\n"


def write(outdir, people):
    with open(os.path.join(outdir, "ADRSYLK.SLK"), "wb") as f:
        f.write(table(people))
