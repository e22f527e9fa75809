#!/bin/sh
# Excel 97-2003 workbooks: LibreOffice Calc (libreoffice-calc-nogui) saves libreoffice.ods and
# addresses.xlsx as BIFF8; gnumeric's ssconvert saves openpyxl.xlsx as BIFF8 and as BIFF5
# (Excel 95, whose texts are in the code page 1252, not UTF-16).
set -e
cd "$(dirname "$0")"
profile=$(mktemp -d)
soffice -env:UserInstallation=file://$profile --headless --convert-to 'xls:MS Excel 97' libreoffice.ods
soffice -env:UserInstallation=file://$profile --headless --convert-to 'xls:MS Excel 97' addresses.xlsx
rm -rf "$profile"
ssconvert -T Gnumeric_Excel:excel_biff8 openpyxl.xlsx gnumeric.xls
ssconvert -T Gnumeric_Excel:excel_biff7 openpyxl.xlsx gnumeric95.xls
# 120 rows with a long note each, so that the workbook's stream is kept in the document's
# large sectors (the small ones hold streams under 4 KB, as in the three above) and its shared
# strings run over a CONTINUE record (8,224 bytes a record); every tenth note in UTF-16.
printf 'Nr,Name,Ort,Notiz\n' > long.csv
seq 1 120 | awk '{ printf "%d,Meier %d,Köln,Notiz %d: %s%s\n", $1, $1, $1,
  ($1 % 10 == 0 ? "Ωμέγα ı " : ""), "eine lange Zeile die den Speicher der Texte füllt bis er weitergeht" }' >> long.csv
profile=$(mktemp -d)
soffice -env:UserInstallation=file://$profile --headless --infilter=CSV:44,34,76 --convert-to 'xls:MS Excel 97' long.csv
rm -rf "$profile" long.csv
# Formulas gnumeric computes on saving (openpyxl stores no results) and the 1904 date system.
/usr/bin/python3 make_formulas.py
ssconvert -T Gnumeric_Excel:excel_biff8 formulas.xlsx formulas.xls
rm formulas.xlsx
