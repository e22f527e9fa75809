"""<file>.expected.json for each sample: field names and records as an independent reader sees
them (Python's csv module for the delimited files, dbfread for the tables: numbers as the
digits stored, dates as DD.MM.YYYY, an empty date as an empty text)."""
import csv
import datetime
import json
import os
from decimal import Decimal

import dbfread

CSV = {  # file: (encoding, delimiter)
    "lo_comma.csv": ("utf-8", ","), "lo_semicolon_de.csv": ("utf-8", ";"),
    "lo_tab.tsv": ("utf-8", "\t"), "lo_unicode.txt": ("utf-16", "\t"),
    "gn_comma.csv": ("utf-8", ","), "gn_semicolon.csv": ("utf-8", ";"),
    "py_crlf.csv": ("utf-8", ","), "py_cr.csv": ("utf-8", ","), "py_bom.csv": ("utf-8-sig", ","),
    "py_pipe.csv": ("utf-8", "|"), "py_noend.csv": ("utf-8", ","),
    "xlsx_bom.csv": ("utf-8-sig", ","),
}


def value(v):
    if v is None:
        return ""
    if isinstance(v, datetime.datetime):
        return v.strftime("%d.%m.%Y %H:%M:%S")
    if isinstance(v, datetime.date):
        return v.strftime("%d.%m.%Y")
    if isinstance(v, bool):
        return "T" if v else "F"
    if isinstance(v, float):
        return repr(v) if v != int(v) else str(int(v))
    if isinstance(v, Decimal):
        return str(v.normalize()) if v != v.to_integral() else str(int(v))
    return str(v)


def save(name, out):
    """One line per record, so that a change shows as a change of its record."""
    lines = [json.dumps(r, ensure_ascii=False) for r in out["records"]]
    head = json.dumps({k: v for k, v in out.items() if k != "records"}, ensure_ascii=False)
    with open(name + ".expected.json", "w", encoding="utf-8") as f:
        f.write(head[:-1] + ', "records": [\n' + ",\n".join(lines) + "\n]}\n")


for name, (enc, sep) in CSV.items():
    with open(name, newline="", encoding=enc) as f:
        rows = list(csv.reader(f, delimiter=sep))
    out = {"encoding": enc, "names": rows[0], "records": rows[1:]}
    save(name, out)

# CSV as found: (encoding, delimiter, whether the first row names the fields). Blank rows and,
# in a file that begins with one, rows whose first field begins with "#" are no records.
WILD = {
    "py_ragged.csv": ("utf-8", ",", True), "py_utf16le.txt": ("utf-16-le", "\t", True),
    "zone1970.tab": ("utf-8", "\t", False), "UnicodeData.txt": ("utf-8", ";", False),
}
for name, (enc, sep, header) in WILD.items():
    with open(name, newline="", encoding=enc) as f:
        rows = list(csv.reader(f, delimiter=sep))
    comments = rows and rows[0] and rows[0][0].startswith("#")
    rows = [r for r in rows if r and not (comments and r[0].startswith("#"))]
    out = {"encoding": enc, "names": rows[0] if header else [],
           "records": rows[1:] if header else rows}
    save(name, out)

class RawNumbers(dbfread.FieldParser):
    """Number fields as the digits stored (dbfread would make 12.50 a float 12.5)."""

    def parseN(self, field, data):
        return data.strip(b" ").decode("ascii")

    parseF = parseN


for name in ("pd_memo3.dbf", "pd_fox.dbf", "pd_vfp.dbf", "ogr_wide.dbf"):
    t = dbfread.DBF(name, encoding="cp1252", char_decode_errors="strict", parserclass=RawNumbers)
    recs = [[value(v) for v in r.values()] for r in t]
    out = {"encoding": "cp1252", "names": t.field_names, "records": recs}
    save(name, out)
