#!/bin/sh
# Writes gnumeric.slk and gnumeric.dif with gnumeric's ssconvert (Debian package gnumeric)
# from the comma-delimited table below.
set -e
cd "$(dirname "$0")"
tmp=$(mktemp -d)
printf 'Name,Vorname,Ort,Nummer,Betrag\nMeier,Anna,Bonn,17,12.5\nSchmidt,,Köln,2048,-3.25\nLee,Bo,"Am Markt; 3",0,1000000\n' > "$tmp/g.csv"
ssconvert "$tmp/g.csv" gnumeric.slk
ssconvert "$tmp/g.csv" gnumeric.dif
rm -rf "$tmp"
# A sheet with an empty row (the fourth), and gnumeric reading its own SYLK back to CSV as the
# independent reader's view of it.
tmp=$(mktemp -d)
printf 'Name,City\nMaier,Bonn\nSchmidt,Köln\n,\nKim,Ulm\n' > "$tmp/gap.csv"
ssconvert "$tmp/gap.csv" gnumeric_gap.slk
ssconvert gnumeric_gap.slk "$tmp/back.csv"
cp "$tmp/back.csv" gnumeric_gap.csv
rm -rf "$tmp"
