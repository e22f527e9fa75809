#!/bin/sh
# Writes the tables of this folder (see README.md): values longer than 250 bytes.
set -eu
cd "$(dirname "$0")"
# A dictionary entry whose definition is about 900 bytes of Greek in UTF-8, through sqlite3's
# CSV output.
def='Η λέξη σημαίνει τον τόπο όπου συγκεντρώνονται οι πολίτες για να συζητήσουν τα κοινά, να ανταλλάξουν αγαθά και ειδήσεις και να πάρουν αποφάσεις για την πόλη τους. Στην αρχαία Αθήνα η αγορά ήταν το κέντρο της δημόσιας ζωής, με στοές, ναούς και δικαστήρια γύρω από μια μεγάλη ανοιχτή πλατεία. Σήμερα η λέξη χρησιμοποιείται και για κάθε αγοραπωλησία.'
rm -f greek.csv
sqlite3 :memory: <<SQL
create table entry(word text, definition text);
insert into entry values('αγορά', '$def');
insert into entry values('λόγος', 'ομιλία, λέξη, αιτία');
.headers on
.mode csv
.once greek.csv
select * from entry;
SQL
# The same in a dBase table in CP1253 (pyshp, no language driver byte): a field of 254 bytes.
/usr/bin/python3 - "$def" <<'PY'
import sys, shapefile, dbfread
d = sys.argv[1]
with open("greek.dbf", "wb") as f:
    w = shapefile.Writer(dbf=f, encoding="cp1253")
    w.field("WORD", "C", 20)
    w.field("DEF", "C", 254)
    w.record("αγορά", d[:254])
    w.record("λόγος", "ομιλία, λέξη, αιτία")
    w.close()
with open("greek.dbf.expect", "w", encoding="utf-8") as out:
    t = dbfread.DBF("greek.dbf", encoding="cp1253")
    out.write("\t".join(t.field_names) + "\n")
    for r in t:
        out.write("\t".join(r.values()) + "\n")
PY
/usr/bin/python3 - <<'PY'
import csv
with open("greek.csv", encoding="utf-8", newline="") as f, \
     open("greek.csv.expect", "w", encoding="utf-8") as out:
    for row in csv.reader(f):
        out.write("\t".join(row) + "\n")
PY
