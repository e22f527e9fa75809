#!/usr/bin/python3
# Writes the tables of this folder: the same kind of table in several code pages, none of them
# saying which. CSV through gnumeric's ssconvert (its text exporter with charset=), dBase
# through pyshp (python3-pyshp, which writes language driver byte 0 and no .cpg); each
# <name>.expect is what an independent reader decodes with the page it was written in
# (python3's csv, dbfread 2.0.7), tab-separated, names first.
import csv, io, os, subprocess, sys, tempfile
import dbfread, shapefile

TABLES = {
    "latin": [
        ("NAME", "CITY", "NOTE"),
        ("Müller", "Köln", "Straße 5"),
        ("Gábor Nagy", "Pécs", "Microcap® fund"),
        ("Øster", "København", "Zoë François"),
        ("Ångström", "Göteborg", "Wärme und Kälte"),
        ("Peña", "Málaga", "niño año"),
    ],
    "cyrillic": [
        ("NAME", "CITY", "NOTE"),
        ("Иванов Пётр", "Москва", "Привет из дома"),
        ("Смирнова Анна", "Санкт-Петербург", "улица Ленина 5"),
        ("Кузнецов", "Новосибирск", "счёт оплачен"),
        ("Попова Мария", "Екатеринбург", "звонить вечером"),
    ],
    "greek": [
        ("NAME", "CITY", "NOTE"),
        ("Παπαδόπουλος", "Αθήνα", "Καλημέρα σας"),
        ("Γεωργίου Μαρία", "Θεσσαλονίκη", "οδός Εγνατίας 12"),
        ("Νικολάου", "Πάτρα", "πληρώθηκε"),
        ("Δημητρίου Ελένη", "Ηράκλειο", "τηλέφωνο το βράδυ"),
    ],
}
# file name, table, code page (Python's name, and the charset ssconvert takes)
CSV = [("cp1252.csv", "latin", "cp1252"), ("cp850.csv", "latin", "cp850"),
       ("cp1251.csv", "cyrillic", "cp1251"), ("koi8r.csv", "cyrillic", "koi8-r"),
       ("cp866.csv", "cyrillic", "cp866"), ("iso8859_7.csv", "greek", "iso8859-7")]
DBF = [("cp1252.dbf", "latin", "cp1252"), ("cp850.dbf", "latin", "cp850"),
       ("cp1251.dbf", "cyrillic", "cp1251"), ("cp866.dbf", "cyrillic", "cp866"),
       ("cp1253.dbf", "greek", "cp1253")]

def expect(name, rows):
    with open(name + ".expect", "w", encoding="utf-8", newline="\n") as f:
        for r in rows:
            f.write("\t".join(r) + "\n")

here = os.path.dirname(os.path.abspath(__file__))
os.chdir(here)
with tempfile.TemporaryDirectory() as tmp:
    for name, table, page in CSV:
        src = os.path.join(tmp, table + ".csv")
        with open(src, "w", encoding="utf-8", newline="") as f:
            csv.writer(f).writerows(TABLES[table])
        subprocess.run(["ssconvert", "--export-type=Gnumeric_stf:stf_assistant",
                        "-O", "charset=%s separator=," % page.upper(), src, name],
                       check=True, stderr=subprocess.DEVNULL)
        with open(name, encoding=page, newline="") as f:
            expect(name, list(csv.reader(f)))
for name, table, page in DBF:
    rows = TABLES[table]
    with open(name, "wb") as f:
        w = shapefile.Writer(dbf=f, encoding=page)
        for n in rows[0]:
            w.field(n, "C", 40)
        for r in rows[1:]:
            w.record(*r)
        w.close()
    t = dbfread.DBF(name, encoding=page)
    expect(name, [tuple(t.field_names)] + [tuple(r.values()) for r in t])
