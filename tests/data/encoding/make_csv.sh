#!/bin/sh
# Writes libreoffice.txt with LibreOffice Calc (headless) from a flat OpenDocument sheet, as
# UTF-8 comma-delimited text; bom.txt with python3's csv module as UTF-8 with a byte-order
# mark; then each file's .expect as python3's csv module reads it back (see README.md).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
row() { # cells of one table row
  printf '<table:table-row>'
  for c in "$@"; do printf '<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>' "$c"; done
  printf '</table:table-row>\n'
}
{
  cat <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:body><office:spreadsheet><table:table table:name="Kunden">
XML
  row NAME CITY
  row Müller München
  row MÜLLER Köln
  row "Yılmaz, Doğan" İzmir
  row Dvořák Plzeň
  row Żółć Gdańsk
  row Ελένη Θεσσαλονίκη
  row Жанна Москва
  echo '</table:table></office:spreadsheet></office:body></office:document>'
} > "$tmp/kunden.fods"
# filter options: comma, double quote, UTF-8 (76), first line 1
(cd "$tmp" && HOME="$tmp" soffice --headless \
  --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1' kunden.fods >/dev/null)
cp "$tmp/kunden.csv" "$here/libreoffice.txt"
/usr/bin/python3 - "$here" <<'PY'
import csv, os, sys
here = sys.argv[1]
rows = list(csv.reader(open(os.path.join(here, "libreoffice.txt"), encoding="utf-8", newline="")))
with open(os.path.join(here, "bom.txt"), "w", encoding="utf-8-sig", newline="") as f:
    csv.writer(f).writerows(rows[:4])
for name, enc in (("libreoffice", "utf-8"), ("bom", "utf-8-sig")):
    with open(os.path.join(here, name + ".txt"), encoding=enc, newline="") as f:
        got = list(csv.reader(f))
    with open(os.path.join(here, name + ".expect"), "w", encoding="utf-8") as f:
        for r in got:
            f.write("\t".join(r) + "\n")
PY
