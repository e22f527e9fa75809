#!/bin/sh
# Writes libreoffice.slk and libreoffice.dif with LibreOffice Calc 7.4 (Debian package
# libreoffice-calc) from the comma-delimited table below, read as UTF-8.
set -e
cd "$(dirname "$0")"
tmp=$(mktemp -d)
printf 'Name,Vorname,Ort,Nummer,Betrag\nMeier,Anna,Bonn,17,12.5\nSchmidt,,Köln,2048,-3.25\nLee,Bo,"Am Markt; 3",0,1000000\n' > "$tmp/libreoffice.csv"
(cd "$tmp" && soffice --headless --infilter=CSV:44,34,76 --convert-to slk libreoffice.csv >/dev/null &&
  soffice --headless --infilter=CSV:44,34,76 --convert-to dif libreoffice.csv >/dev/null)
cp "$tmp/libreoffice.slk" "$tmp/libreoffice.dif" .
rm -rf "$tmp"
