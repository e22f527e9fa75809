#!/bin/sh
# Writes the samples of this folder with the programs named in README.md, from people.fods
# (and the tables in make_dbf.py / make_px_bcd.c). Needs libreoffice-calc-nogui, gnumeric,
# python3-dbf, python3-dbfread, pxlib-dev, tzdata, unicode-data.
set -e
cd "$(dirname "$0")"
tmp=$(mktemp -d)
lo() { # lo LOCALE FILTER OUTDIR: LibreOffice headless with a profile of its own per locale
    LC_ALL=$1 LANG=$1 soffice -env:UserInstallation=file://$tmp/profile-$1 --headless \
        --convert-to "$2" --outdir "$3" people.fods >/dev/null 2>&1
}
mkdir -p $tmp/csv $tmp/de $tmp/tab $tmp/u16 $tmp/dif $tmp/slk $tmp/ods $tmp/dbf
lo C.UTF-8 'csv:Text - txt - csv (StarCalc):44,34,76,1' $tmp/csv
lo de_DE.UTF-8 'csv:Text - txt - csv (StarCalc):59,34,76,1' $tmp/de
lo C.UTF-8 'csv:Text - txt - csv (StarCalc):9,34,76,1' $tmp/tab
lo C.UTF-8 'csv:Text - txt - csv (StarCalc):9,34,65535,1' $tmp/u16
lo C.UTF-8 dif $tmp/dif
lo C.UTF-8 slk $tmp/slk
lo C.UTF-8 ods $tmp/ods
cp $tmp/csv/people.csv lo_comma.csv
cp $tmp/de/people.csv lo_semicolon_de.csv
cp $tmp/tab/people.csv lo_tab.tsv
cp $tmp/u16/people.csv lo_unicode.txt
cp $tmp/dif/people.dif lo.dif
cp $tmp/slk/people.slk lo.slk
ssconvert $tmp/ods/people.ods gn_comma.csv 2>/dev/null
ssconvert -O 'separator=; quoting-mode=always eol=windows' $tmp/ods/people.ods \
    -T Gnumeric_stf:stf_assistant gn_semicolon.csv 2>/dev/null
ssconvert $tmp/ods/people.ods gn.dif 2>/dev/null
ssconvert $tmp/ods/people.ods gn.slk 2>/dev/null
/usr/bin/python3 make_csv.py
/usr/bin/python3 make_wild.py
# CSV as found in packages (tzdata, unicode-data): small excerpts
head -62 /usr/share/zoneinfo/zone1970.tab >zone1970.tab
head -40 /usr/share/unicode/UnicodeData.txt >UnicodeData.txt
/usr/bin/python3 make_dbf.py
# 282 fields, as wide tables from R are: GDAL's ogr2ogr (gdal-bin 3.6) writes the DBF of a
# shapefile from a CSV with number columns
/usr/bin/python3 -c 'import csv,sys; w=csv.writer(sys.stdout); w.writerow(["F%d" % i for i in range(1,283)]); [w.writerow([str(r*1000+i) for i in range(1,283)]) for r in range(2)]' > $tmp/wide.csv
ogr2ogr -f "ESRI Shapefile" -oo AUTODETECT_TYPE=YES $tmp/wide $tmp/wide.csv 2>/dev/null
cp $tmp/wide/wide.dbf ogr_wide.dbf
cc -o $tmp/make_px_bcd make_px_bcd.c -lpx && $tmp/make_px_bcd .
# the xlsx package: cd /tmp && npm install xlsx@0.18.5, then run with NODE_PATH=/tmp/node_modules
if [ -n "$NODE_PATH" ]; then node make_xlsx.js; fi
/usr/bin/python3 expect.py
rm -rf "$tmp"
