"""ADRESSEN.TXT: the people as comma-delimited text, CR LF line ends, the first line holding
the field names. Texts stand in double quotes, numbers without."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from people import FIELDS, oem  # noqa: E402


def _row(p):
    texts = [p.name, p.vorname, p.strasse, p.plz, p.ort, p.geburt.strftime("%d.%m.%Y")]
    # The format has no escape for a quote inside a quoted text.
    assert not any('"' in t for t in texts)
    quoted = [b'"' + oem(t) + b'"' for t in texts]
    return [str(p.nummer).encode("ascii")] + quoted + [("%.2f" % p.guthaben).encode("ascii")]


def table(people):
    lines = [b",".join(f.encode("ascii") for f in FIELDS)]
    lines += [b",".join(_row(p)) for p in people]
    return b"".join(line + b"\r\n" for line in lines)


def write(outdir, people):
    with open(os.path.join(outdir, "ADRESSEN.TXT"), "wb") as f:
        f.write(table(people))
