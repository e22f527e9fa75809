"""ADRSDF.SDF: the people as fixed-width text (SDF), CR LF line ends. The first line is the
header line: a "." marks the column where each field begins, followed by the field's name."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from people import FIELDS, oem  # noqa: E402


def _row(p):
    return [str(p.nummer), p.name, p.vorname, p.strasse, p.plz, p.ort,
            p.geburt.strftime("%d.%m.%Y"), "%.2f" % p.guthaben]


def table(people):
    rows = [_row(p) for p in people]
    # Each column is one wider than its longest value, two wider than its name (dot and blank).
    widths = [max([len(name) + 2] + [len(r[i]) + 1 for r in rows]) for i, name in enumerate(FIELDS)]
    header = b"".join(("." + name).ljust(w).encode("ascii") for name, w in zip(FIELDS, widths))
    lines = [header.rstrip()]
    for r in rows:
        lines.append(b"".join(oem(v).ljust(w) for v, w in zip(r, widths)).rstrip())
    return b"".join(line + b"\r\n" for line in lines)


def write(outdir, people):
    with open(os.path.join(outdir, "ADRSDF.SDF"), "wb") as f:
        f.write(table(people))
