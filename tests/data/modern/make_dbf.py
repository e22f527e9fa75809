"""dBase and FoxPro tables with memo files, written by python3-dbf 0.96 (Debian python3-dbf)."""
import datetime
import os
from decimal import Decimal

import dbf

NOTES = ["Erste Zeile\r\nzweite Zeile", "", "x" * 700]


def make(name, fields, dbf_type, rows):
    for ext in (".dbf", ".dbt", ".fpt", ".DBF", ".DBT", ".FPT"):
        if os.path.exists(name + ext):
            os.remove(name + ext)
    t = dbf.Table(name, fields, dbf_type=dbf_type, codepage="cp1252")
    t.open(dbf.READ_WRITE)
    for r in rows:
        t.append(r)
    t.close()


make("pd_memo3", "NAME C(12); NOTE M; BORN D", "db3",
     [("Maier", NOTES[0], datetime.date(1990, 12, 31)), ("Smith", NOTES[1], None),
      ("Lee", NOTES[2], datetime.date(2001, 2, 3))])
make("pd_fox", "NAME C(12); NOTE M; QTY N(8,2)", "fp",
     [("Maier", NOTES[0], 12.5), ("Smith", NOTES[1], -3.25), ("Lee", NOTES[2], 1000)])
make("pd_vfp", "NAME C(12); QTY I; PRICE Y; RATIO B; STAMP T; NOTE M", "vfp",
     [("Maier", 42, Decimal("12.3400"), 0.5, datetime.datetime(1990, 12, 31, 23, 59, 58), NOTES[0]),
      ("Smith", -7, Decimal("-3.2500"), -1.25e10, None, NOTES[1]),
      ("Lee", 0, Decimal("1000"), 3.0, datetime.datetime(2001, 2, 3, 4, 5, 6), NOTES[2])])
