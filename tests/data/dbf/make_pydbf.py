#!/usr/bin/python3
"""Writes pydbf.dbf with python3-dbf (Debian package python3-dbf) and pydbf.expect, the values
given to the tool as the driver must return them (see README.md)."""

import datetime
import os

import dbf

HERE = os.path.dirname(os.path.abspath(__file__))
ROWS = [
    ("Müller", "Jürgen", datetime.date(1950, 3, 14), 1001, 1250.5, True),
    ("Meier", "Käthe", datetime.date(1990, 12, 31), 1002, -45.2, False),
    ("Weiß", "", datetime.date(2000, 2, 29), 1003, 0.0, True),
    ("Groß-Öhringer", "Ännchen", None, 1004, 12.5, None),
    ("Schmidt", "Peter", datetime.date(1969, 1, 1), 1005, 99999.99, True),
]
DELETED = {1}  # record 1 carries the deletion mark; the driver returns it all the same


def main():
    path = os.path.join(HERE, "pydbf.dbf")
    table = dbf.Table(path, "NAME C(20); VORNAME C(15); GEBURT D; NUMMER N(6,0); "
                            "BETRAG N(10,2); AKTIV L", dbf_type="db3", codepage="cp437")
    table.open(dbf.READ_WRITE)
    for row in ROWS:
        table.append(row)
    for i in DELETED:
        dbf.delete(table[i])
    table.close()

    with open(os.path.join(HERE, "pydbf.expect"), "wb") as f:
        f.write("NAME\tVORNAME\tGEBURT\tNUMMER\tBETRAG\tAKTIV\n".encode("cp437"))
        for name, first, born, number, amount, active in ROWS:
            date = born.strftime("%d.%m.%Y") if born else "  .  .    "
            logical = {True: "T", False: "F", None: "?"}[active]
            line = "\t".join([name, first, date, str(number), "%.2f" % amount, logical])
            f.write((line + "\n").encode("cp437"))


if __name__ == "__main__":
    main()
