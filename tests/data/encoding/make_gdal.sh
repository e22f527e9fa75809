#!/bin/sh
# Writes gdal.dbf and gdal.cpg with GDAL's ogr2ogr (Debian gdal-bin) from a GeoJSON of five
# points, then gdal.expect as dbfread reads the table in the .cpg's encoding (see README.md).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat > "$tmp/in.geojson" <<'JSON'
{"type": "FeatureCollection", "features": [
 {"type": "Feature", "geometry": {"type": "Point", "coordinates": [0, 0]}, "properties": {"NAME": "Yılmaz Şahin", "CITY": "Doğanbey"}},
 {"type": "Feature", "geometry": {"type": "Point", "coordinates": [1, 0]}, "properties": {"NAME": "Łukasz", "CITY": "Łódź"}},
 {"type": "Feature", "geometry": {"type": "Point", "coordinates": [2, 0]}, "properties": {"NAME": "Dvořák", "CITY": "Brno"}},
 {"type": "Feature", "geometry": {"type": "Point", "coordinates": [3, 0]}, "properties": {"NAME": "Ωμέγα", "CITY": "Αθήνα"}},
 {"type": "Feature", "geometry": {"type": "Point", "coordinates": [4, 0]}, "properties": {"NAME": "Жанна", "CITY": "Müllheim"}}
]}
JSON
ogr2ogr -f "ESRI Shapefile" -lco ENCODING=UTF-8 "$tmp/gdal.shp" "$tmp/in.geojson"
cp "$tmp/gdal.dbf" "$tmp/gdal.cpg" "$here/"
/usr/bin/python3 - "$here" <<'PY'
import os, sys
import dbfread
here = sys.argv[1]
enc = open(os.path.join(here, "gdal.cpg")).read().strip()
read = dbfread.DBF(os.path.join(here, "gdal.dbf"), encoding=enc)
with open(os.path.join(here, "gdal.expect"), "w", encoding="utf-8") as f:
    f.write("\t".join(read.field_names) + "\n")
    for rec in read:
        f.write("\t".join(str(v) for v in rec.values()) + "\n")
PY
