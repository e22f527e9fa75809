#!/usr/bin/python3
"""Writes prefilter.dbf (CP1252, language driver 0x03) with python3-dbf (Debian python3-dbf):
names, numbers, dates and flags whose bytes a scan must read as the driver gives them (see
README.md)."""

import datetime
import os

import dbf

HERE = os.path.dirname(os.path.abspath(__file__))
ROWS = [
    ("Meier", "Bonn", 12.5, datetime.date(2024, 1, 31), True),
    ("OBERMEIER", "Meierhof", 7, datetime.date(1999, 12, 1), False),
    ("Straße", "Köln", 120, datetime.date(2024, 2, 29), True),
    ("STRASSE", "Bonn", 0, None, None),
    ("Müller", "Meißen", 3.25, datetime.date(2001, 5, 6), False),
    ("  Meier", "", 2024, datetime.date(2024, 12, 24), True),
    ("Mei er", "Bonn", 31, datetime.date(2031, 1, 1), False),
    ("Weißer", "Fürth", 1, datetime.date(1970, 1, 1), True),
    ("Meyer", "Mei", 99.99, datetime.date(2020, 2, 2), False),
]


def main():
    table = dbf.Table(os.path.join(HERE, "prefilter.dbf"),
                      "NAME C(12); CITY C(10); AMOUNT N(8,2); BORN D; FLAG L", dbf_type="db3",
                      codepage=0x03)
    table.open(dbf.READ_WRITE)
    for row in ROWS:
        table.append(row)
    table.close()


if __name__ == "__main__":
    main()
