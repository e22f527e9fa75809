#!/usr/bin/env python3
"""gen_sdf.py FILE [LINES]: an SDF address file of a header line and LINES data lines
(default 1,000,000: about 95 MB), CR LF line ends, the columns marked by the header's dots.
The same people as gen_csv.py."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_csv import rows  # noqa: E402

# Column widths; field 2 (VORNAME) is columns 21-30 (1-based, as cut -c counts).
WIDTHS = [("NUMMER", 8), ("NAME", 12), ("VORNAME", 10), ("STRASSE", 18), ("PLZ", 6),
          ("ORT", 20), ("GEBURT", 11), ("GUTHABEN", 10)]


def main(argv):
    path = argv[1]
    lines = int(argv[2]) if len(argv) > 2 else 1000000
    header = "".join(("." + name).ljust(w) for name, w in WIDTHS)
    with open(path, "wb") as f:
        f.write(header.rstrip().encode("ascii") + b"\r\n")
        chunk = []
        for r in rows(lines + 1):
            values = [str(r[0]), r[1], r[2], r[3], r[4], r[5], r[6], "%.2f" % r[7]]
            chunk.append("".join(v[:w - 1].ljust(w) for v, (_, w) in zip(values, WIDTHS)).rstrip() + "\r\n")
            if len(chunk) == 10000:
                f.write("".join(chunk).encode("cp437"))
                chunk = []
        f.write("".join(chunk).encode("cp437"))


if __name__ == "__main__":
    main(sys.argv)
