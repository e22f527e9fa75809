#!/usr/bin/env python3
"""Writes the comma-delimited cross-check files with python3's csv module (see README)."""

import csv
import io
import os

HERE = os.path.dirname(os.path.abspath(__file__))

ROWS = [
    ["Name", "City", "Note", "Zip"],
    ["Smith", "Bonn, Germany", "", "53111"],
    ["M\u00fcller", "K\u00f6ln", " two leading blanks", "50667"],
    ["", "", "", ""],
    ["Wei\u00df", "a,b,c", "tail blank ", "81667"],
]


def render(rows, **kw):
    out = io.StringIO(newline="")
    csv.writer(out, **kw).writerows(rows)
    return out.getvalue().encode("cp437")


def main():
    files = {
        "minimal.txt": render(ROWS),                               # QUOTE_MINIMAL, CR LF
        "quoteall.txt": render(ROWS, quoting=csv.QUOTE_ALL),       # every field quoted, CR LF
        "lfonly.txt": render(ROWS, lineterminator="\n"),           # LF line ends
        "noend.txt": render(ROWS)[:-2],                            # last line without line end
    }
    for name, data in files.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
