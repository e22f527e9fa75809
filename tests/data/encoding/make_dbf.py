#!/usr/bin/python3
"""Writes cp437.dbf, cp850.dbf and cp1252.dbf with python3-dbf (Debian python3-dbf), each
stamped with its language driver byte, then each table's .expect (UTF-8) as dbfread (Debian
python3-dbfread) reads the table back by that byte (see README.md)."""

import os

import dbf
import dbfread

HERE = os.path.dirname(os.path.abspath(__file__))
# (file, language driver byte, rows of NAME, CITY); each text fits the table's code page.
TABLES = [
    ("cp437.dbf", 0x01, [("Müller", "Köln"), ("Aurélie Groß", "Genève"), ("Ñandú", "Málaga")]),
    ("cp850.dbf", 0x02, [("Nação", "São Paulo"), ("Øster", "Århus"), ("Müller", "Zürich")]),
    ("cp1252.dbf", 0x57, [("Aurélie", "Besançon"), ("Šimon Œuvre", "Žilina"),
                          ("Müller", "€ 5 • „ok“")]),
]


def main():
    for name, ldid, rows in TABLES:
        path = os.path.join(HERE, name)
        table = dbf.Table(path, "NAME C(20); CITY C(20)", dbf_type="db3", codepage=ldid)
        table.open(dbf.READ_WRITE)
        for row in rows:
            table.append(row)
        table.close()
        read = dbfread.DBF(path)  # encoding from the language driver byte
        with open(os.path.splitext(path)[0] + ".expect", "w", encoding="utf-8") as f:
            f.write("\t".join(read.field_names) + "\n")
            for rec in read:
                f.write("\t".join(str(v) for v in rec.values()) + "\n")


if __name__ == "__main__":
    main()
