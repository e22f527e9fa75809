#!/usr/bin/python3
"""Writes cyrillic.dbf (CP1251) and turkish.dbf (CP1254) with python3-dbf (Debian python3-dbf),
each stamped with its language driver byte: values longer than 40 characters for the field
search to compare whole; and prefilter.dbf (CP1252): names, numbers, dates and flags whose
bytes the search's scan must read as the driver gives them (see README.md)."""

import datetime
import os

import dbf

HERE = os.path.dirname(os.path.abspath(__file__))
TEXTS = "NAME C(20); NOTE C(100)"
# (file, language driver byte, rows of NAME, NOTE)
TABLES = [
    ("cyrillic.dbf", 0xC9, [
        ("Иванов", "Эта книга содержит полезную информацию о древних рукописях"),
        ("Петрова", "Каталог библиотеки: редкие издания и рукописи девятнадцатого века"),
        ("Ёлкин", "Короткая заметка"),
        ("Ирина", "Ещё одна короткая заметка"),
    ]),
    ("turkish.dbf", 0xCA, [
        ("Yılmaz", "Yedekleme kılavuzu: kullanıcı ayarları ve dosyaları"),
        ("Şahin", "Sistem yöneticisi için ağ yapılandırma notları, İstanbul ofisi"),
        ("Öztürk", "Kısa not"),
    ]),
    ("prefilter.dbf", 0x03, [
        ("Meier", "Bonn", 12.5, datetime.date(2024, 1, 31), True),
        ("OBERMEIER", "Meierhof", 7, datetime.date(1999, 12, 1), False),
        ("Straße", "Köln", 120, datetime.date(2024, 2, 29), True),
        ("STRASSE", "Bonn", 0, None, None),
        ("Müller", "Meißen", 3.25, datetime.date(2001, 5, 6), False),
        ("  Meier", "", 2024, datetime.date(2024, 12, 24), True),
        ("Mei er", "Bonn", 31, datetime.date(2031, 1, 1), False),
        ("Weißer", "Fürth", 1, datetime.date(1970, 1, 1), True),
        ("Meyer", "Mei", 99.99, datetime.date(2020, 2, 2), False),
    ], "NAME C(12); CITY C(10); AMOUNT N(8,2); BORN D; FLAG L"),
]


def main():
    for name, ldid, rows, *fields in TABLES:
        table = dbf.Table(os.path.join(HERE, name), fields[0] if fields else TEXTS, dbf_type="db3",
                          codepage=ldid)
        table.open(dbf.READ_WRITE)
        for row in rows:
            table.append(row)
        table.close()


if __name__ == "__main__":
    main()
