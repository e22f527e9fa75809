#!/usr/bin/python3
# fuzz/make_memo_seeds.py: writes fuzz/corpus/DBFDRV_MEMO/ with python3-dbf (Debian python3-dbf):
# a dBase III table with its .DBT, a FoxPro and a Visual FoxPro one with their .FPT, each as the
# memo harness reads an input: the memo file's length (16-bit little-endian, top bit set for a
# .FPT), its bytes, then the table.
import os
import struct
import tempfile

import dbf

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "DBFDRV_MEMO")
os.makedirs(out, exist_ok=True)
work = tempfile.mkdtemp()
for kind, name, memo_ext in (("db3", "d3memo", "dbt"), ("fp", "fpmemo", "fpt"), ("vfp", "vfpmemo", "fpt")):
    path = os.path.join(work, name)
    t = dbf.Table(path, "NAME C(20); NOTE M", dbf_type=kind, codepage="cp437")
    t.open(dbf.READ_WRITE)
    t.append(("Meier", "Kunde seit 1999\nzweite Zeile"))
    t.append(("Smith", "x" * 700))  # over one 512-byte block
    t.append(("Leer", ""))
    t.close()
    memo = open(path + "." + memo_ext, "rb").read()
    table = open(path + ".dbf", "rb").read()
    word = len(memo) | (0x8000 if memo_ext == "fpt" else 0)
    with open(os.path.join(out, name + ".bin"), "wb") as f:
        f.write(struct.pack("<H", word) + memo + table)
