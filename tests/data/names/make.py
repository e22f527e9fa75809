#!/usr/bin/python3
# Writes the tables of this folder (README.md): field names that come out alike.
import json, os
import dbfread, shapefile

os.chdir(os.path.dirname(os.path.abspath(__file__)))
# pyshp cuts names to dBase's 10 characters, as R's write.dbf and GDAL do: two become one.
with open("cut.dbf", "wb") as f:
    w = shapefile.Writer(dbf=f)
    w.field("STATION_NAME", "C", 20)
    w.field("STATION_NAMES", "C", 20)
    w.field("STATION_NA_2", "C", 20)
    w.field("ID", "N", 5)
    w.record("Ulm", "Ulm Hbf", "Ulm Ost", 1)
    w.record("Bonn", "Bonn Hbf", "Beuel", 2)
    w.close()
# dbfread keeps every field when records are lists of (name, value) pairs.
t = dbfread.DBF("cut.dbf", recfactory=lambda items: items)
with open("cut.dbf.expect", "w", encoding="utf-8") as out:
    json.dump({"names": t.field_names,
               "records": [[str(v) for _, v in r] for r in t]}, out, ensure_ascii=False)
    out.write("\n")
