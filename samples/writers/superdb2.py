"""ADRESSEN.SBD and its catalog ADRESSEN.SBC: the people as a Super DB2 database. The catalog
is CR LF text: 69 lines passed over, the field count on line 70, then seven lines a field (name,
width, type, position and three more). The data file holds slots of record length + 8 bytes,
slot 0 unused, every field blank-padded."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from people import FIELDS, oem  # noqa: E402

WIDTHS = {"NUMMER": 6, "NAME": 20, "VORNAME": 15, "STRASSE": 30, "PLZ": 5, "ORT": 25,
          "GEBURT": 10, "GUTHABEN": 10}
NUMERIC = ("NUMMER", "GUTHABEN")


def _value(p, name):
    text = {"NUMMER": str(p.nummer), "NAME": p.name, "VORNAME": p.vorname, "STRASSE": p.strasse,
            "PLZ": p.plz, "ORT": p.ort, "GEBURT": p.geburt.strftime("%d.%m.%Y"),
            "GUTHABEN": "%.2f" % p.guthaben}[name]
    width = WIDTHS[name]
    raw = oem(text)[:width]
    return raw.ljust(width)


def catalog():
    lines = ["ADRESSEN"] + ["" for _ in range(68)] + [str(len(FIELDS))]
    position = 0
    for name in FIELDS:
        lines += [name, str(WIDTHS[name]), "N" if name in NUMERIC else "C", str(position),
                  "0", "0", "0"]
        position += WIDTHS[name]
    return "".join(line + "\r\n" for line in lines).encode("ascii")


def data(people):
    record_length = sum(WIDTHS.values())
    out = b" " * (record_length + 8)
    for p in people:
        out += b"\0" * 8 + b"".join(_value(p, name) for name in FIELDS)
    return out


def write(outdir, people):
    with open(os.path.join(outdir, "ADRESSEN.SBD"), "wb") as f:
        f.write(data(people))
    with open(os.path.join(outdir, "ADRESSEN.SBC"), "wb") as f:
        f.write(catalog())
