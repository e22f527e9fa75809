#!/usr/bin/env bash
# bench/text.sh BUILDDIR: the comma-delimited, CSV and SDF drivers through the host's layer on
# 1,000,000-record files, each figure measured side by side with its reference tool in one
# hyperfine run, printed as a ratio (ours / reference).
#   first opening (count, scan, index file written)  vs  wc -l FILE
#   opening again with an up-to-date index file       vs  cat FILE.NBX > /dev/null
#   one field of every record through ReadField       vs  cut (the same field) FILE > /dev/null
#   resident memory of the opened database            vs  its locator table (4 bytes a record)
#   datapop dump (CSV) of the comma-delimited file    vs  cat FILE (both into a pipe)
# The data files are made in BUILDDIR/bench/data (never committed); RECORDS=N for smaller runs.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
records=${RECORDS:-1000000}
runs=${RUNS:-20}
prog="$build/bench/dbopen_bench"
data="$build/bench/data"
mkdir -p "$data"
for tool in hyperfine python3; do
  command -v $tool >/dev/null || { echo "text.sh: $tool is not installed" >&2; exit 1; }
done
[ -x "$prog" ] || { echo "text.sh: build $prog first (cmake --build $build --target dbopen_bench)" >&2; exit 1; }

# name driver file generator cut-arguments field
# ONLY=name runs one of them.
formats=(
  "csv DELI BENCHCSV.TXT gen_csv.py -d,_-f3 2"
  "rfc CSVDRV BENCHRFC.CSV gen_csv.py -d,_-f3 2"
  "sdf FIXDRV BENCHSDF.SDF gen_sdf.py -c21-30 2"
)

ratio() { # json: mean of command 0 / mean of command 1
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]; print("%.2f" % (r[0]["mean"]/r[1]["mean"]), "(%.1f ms vs %.1f ms)" % (r[0]["mean"]*1e3, r[1]["mean"]*1e3))' "$1"
}

for f in "${formats[@]}"; do
  read -r name driver file gen cutargs field <<<"$f"
  [ -n "${ONLY:-}" ] && [ "$ONLY" != "$name" ] && continue
  cutargs=${cutargs//_/ }
  path="$data/$file"
  nbx="$path.NBX"
  if [ ! -s "$path" ] || [ "$(cat "$path.records" 2>/dev/null)" != "$records" ]; then
    python3 "$here/$gen" "$path" "$records"
    echo "$records" >"$path.records"
  fi
  drv="$build/dist/$driver.DBD"
  size=$(stat -c %s "$path")
  echo "-- $name: $driver.DBD, $records records, $((size / 1000000)) MB"
  cat "$path" >/dev/null # in the page cache for both sides

  hyperfine -N --warmup 3 --runs "$runs" --export-json "$data/$name-first.json" \
    --prepare "rm -f $nbx" --prepare "true" \
    -n "first opening" "$prog open $drv $path" -n "wc -l" "wc -l $path" >/dev/null
  echo "first opening / wc -l:              $(ratio "$data/$name-first.json")"

  "$prog" open "$drv" "$path" >/dev/null # an up-to-date index file
  # -N: no shell on either side; hyperfine sends both outputs to /dev/null itself.
  hyperfine -N --warmup 3 --runs "$runs" --export-json "$data/$name-again.json" \
    -n "opening again" "$prog open $drv $path" -n "cat NBX" "cat $nbx" >/dev/null
  echo "opening again / cat FILE.NBX:       $(ratio "$data/$name-again.json")"

  hyperfine --warmup 2 --runs "$runs" --export-json "$data/$name-read.json" \
    -n "ReadField" "$prog read $drv $path $field" -n "cut" "cut $cutargs $path > /dev/null" >/dev/null
  echo "ReadField of field $field / cut $cutargs: $(ratio "$data/$name-read.json")"

  "$prog" mem "$drv" "$path" "$field" | awk '
    /^table_kb/ {t=$2} /^resident_kb/ {r=$2}
    END {printf "memory / locator table:             %.2f (%d KB vs %d KB, %d KB more)\n", r/t, r, t, r-t}'
done

# The CSV driver beside the comma driver on the same records (BENCHRFC.CSV holds the bytes of
# BENCHCSV.TXT): first opening and opening again, both in one hyperfine run each.
if [ -z "${ONLY:-}" ] || [ "$ONLY" = "rfc" ]; then
  csv="$data/BENCHCSV.TXT" rfc="$data/BENCHRFC.CSV"
  if [ -s "$csv" ] && [ -s "$rfc" ]; then
    hyperfine -N --warmup 5 --runs "$runs" --export-json "$data/rfc-deli-first.json" \
      --prepare "rm -f $rfc.NBX $csv.NBX" \
      -n "CSVDRV first" "$prog open $build/dist/CSVDRV.DBD $rfc" \
      -n "DELI first" "$prog open $build/dist/DELI.DBD $csv" >/dev/null
    echo "CSVDRV / DELI, first opening:       $(ratio "$data/rfc-deli-first.json")"
    "$prog" open "$build/dist/CSVDRV.DBD" "$rfc" >/dev/null
    "$prog" open "$build/dist/DELI.DBD" "$csv" >/dev/null
    hyperfine -N --warmup 5 --runs "$runs" --export-json "$data/rfc-deli-again.json" \
      -n "CSVDRV again" "$prog open $build/dist/CSVDRV.DBD $rfc" \
      -n "DELI again" "$prog open $build/dist/DELI.DBD $csv" >/dev/null
    echo "CSVDRV / DELI, opening again:       $(ratio "$data/rfc-deli-again.json")"
  fi
fi

# datapop dump of the comma-delimited file, both sides writing into a pipe.
if [ -z "${ONLY:-}" ] || [ "$ONLY" = "dump" ]; then
  csv="$data/BENCHCSV.TXT"
  hyperfine -N --warmup 1 --runs "$runs" --output=pipe --export-json "$data/dump.json" \
    -n "datapop dump" "$build/dist/datapop dump $csv --drivers $build/dist" -n "cat" "cat $csv" >/dev/null
  echo "datapop dump / cat (comma file):     $(ratio "$data/dump.json")"
fi

# Per-call figures of the hot path (file order and random records), 100,000-record files.
if [ -x "$build/bench/readfield_bench" ]; then
  "$build/bench/readfield_bench" --benchmark_min_time=0.2 2>/dev/null | grep -E "^BM_"
fi
