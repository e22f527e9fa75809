#!/usr/bin/env python3
"""Writes the record search benchmark's data into OUTDIR: SEARCH.TXT (comma-delimited) and
SEARCH.DBF (dBase III plus), both with COUNT records (default 1,000,000) of the sample people
with other surnames mixed in, and NAME.COL, the NAME column one value per line (the
reference tool's input).

Usage: search_data.py OUTDIR [COUNT]
"""

import datetime
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "samples"))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "samples", "writers"))
import dbf  # noqa: E402
import txt  # noqa: E402
from people import PEOPLE, Person, oem  # noqa: E402

SYLLABLES = ["ba", "ber", "do", "fen", "gar", "hau", "kel", "lin", "man", "no", "pe", "rich",
             "sen", "ta", "ung", "vo", "wal", "zer", "ho", "stein"]


def people(count, seed=1990):
    rnd = random.Random(seed)
    for i in range(count):
        p = PEOPLE[i % len(PEOPLE)]
        if rnd.random() < 0.8:
            # Four of five surnames are made up, so that the sample's names stay a minority.
            name = "".join(rnd.choice(SYLLABLES) for _ in range(rnd.randint(2, 4))).capitalize()
            p = p._replace(name=name)
        # NUMMER is 6 digits wide in the table: past 999,999 a wider number would shift every
        # later record (a 10,000,000-record table read as garbage from record 1,000,000 on).
        yield p._replace(nummer=i % 999999 + 1)


def main():
    outdir = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    os.makedirs(outdir, exist_ok=True)
    rows = list(people(count))
    with open(os.path.join(outdir, "SEARCH.TXT"), "wb") as f:
        f.write(txt.table(rows))
    with open(os.path.join(outdir, "SEARCH.DBF"), "wb") as f:
        f.write(dbf.table(rows))
    with open(os.path.join(outdir, "NAME.COL"), "wb") as f:
        f.write(b"".join(oem(p.name) + b"\n" for p in rows))


if __name__ == "__main__":
    main()
