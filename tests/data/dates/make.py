#!/usr/bin/python3
# Writes the tables of this folder (README.md): dBase dates, some of them missing.
import datetime, os
import dbf, dbfread, shapefile

os.chdir(os.path.dirname(os.path.abspath(__file__)))
rows = [("Maier", datetime.date(1990, 12, 31)), ("Kim", None), ("Lee", datetime.date(2000, 2, 29)),
        ("Roe", None)]
# pyshp stores a missing date as 00000000.
with open("pyshp.dbf", "wb") as f:
    w = shapefile.Writer(dbf=f)
    w.field("NAME", "C", 10)
    w.field("BORN", "D")
    for name, born in rows:
        w.record(name, born)
    w.close()
# python3-dbf stores it as blanks.
t = dbf.Table("pydbf.dbf", "NAME C(10); BORN D", dbf_type="db3", codepage="cp437")
t.open(dbf.READ_WRITE)
for name, born in rows:
    t.append((name, born))
t.close()
for name in ("pyshp.dbf", "pydbf.dbf"):
    with open(name + ".expect", "w", encoding="utf-8") as out:
        table = dbfread.DBF(name)
        out.write("\t".join(table.field_names) + "\n")
        for r in table:
            born = r["BORN"]
            out.write("%s\t%s\n" % (r["NAME"], born.strftime("%d.%m.%Y") if born else ""))
