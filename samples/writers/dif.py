"""ADRDIF.DIF: the people as a DIF table, the field names in LABEL sections."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from people import FIELDS, oem  # noqa: E402


def _section(topic, vector, value, text=b""):
    return [topic, b"%d,%d" % (vector, value), b'"' + text + b'"']


def table(people):
    out = _section(b"TABLE", 0, 1, b"ADRESSEN")
    out += _section(b"VECTORS", 0, len(FIELDS))
    out += _section(b"TUPLES", 0, len(people))
    for i, name in enumerate(FIELDS):
        out += _section(b"LABEL", i + 1, 0, name.encode("ascii"))
    out += _section(b"DATA", 0, 0)
    for p in people:
        out += [b"-1,0", b"BOT"]
        out += [b"0,%d" % p.nummer, b"V"]
        for text in (p.name, p.vorname, p.strasse, p.plz, p.ort, p.geburt.strftime("%d.%m.%Y")):
            out += [b"1,0", b'"' + oem(text) + b'"']
        out += [b"0,%.2f" % p.guthaben, b"V"]
    out += [b"-1,0", b"EOD"]
    return b"\r\n".join(out) + b"\r\n"


def write(outdir, people):
    with open(os.path.join(outdir, "ADRDIF.DIF"), "wb") as f:
        f.write(table(people))
