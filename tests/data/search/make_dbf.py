#!/usr/bin/python3
"""Writes cyrillic.dbf (CP1251) and turkish.dbf (CP1254) with python3-dbf (Debian python3-dbf),
each stamped with its language driver byte: values longer than 40 characters for the field
search to compare whole (see README.md)."""

import os

import dbf

HERE = os.path.dirname(os.path.abspath(__file__))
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
]


def main():
    for name, ldid, rows in TABLES:
        table = dbf.Table(os.path.join(HERE, name), "NAME C(20); NOTE C(100)", dbf_type="db3",
                          codepage=ldid)
        table.open(dbf.READ_WRITE)
        for row in rows:
            table.append(row)
        table.close()


if __name__ == "__main__":
    main()
