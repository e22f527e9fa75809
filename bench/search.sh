#!/usr/bin/env bash
# bench/search.sh BUILDDIR: record search over 1,000,000 records of a comma-delimited file and of
# a dBase table, each mode measured side by side with grep -ci over a one-column export of the
# same field (NAME) in one hyperfine run, printed as a ratio (ours / reference):
#   meier    (prefix)     vs  grep -ci '^meier' NAME.COL
#   *meier   (substring)  vs  grep -ci 'meier'  NAME.COL
#   #meier   (phonetic)   vs  grep -ci '^meier' NAME.COL   (beside the prefix figure)
# and with grep -ci over the whole comma-delimited file (the same records as text, the pattern
# without its ^), in the same run. Ours includes starting the
# program and opening the database (its index file is up to date); it searches on every core
# (CORES=0,1 pins both sides to those cores with taskset, THREADS=N caps the search's threads).
# The data is made in BUILDDIR/bench/data/search (never committed); RECORDS=N for smaller runs.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
records=${RECORDS:-1000000}
runs=${RUNS:-10}
prog="$build/bench/search_bench"
data="$build/bench/data/search"
mkdir -p "$data"
for tool in hyperfine python3 grep; do
  command -v $tool >/dev/null || { echo "search.sh: $tool is not installed" >&2; exit 1; }
done
[ -x "$prog" ] || { echo "search.sh: build $prog first (cmake --build $build --target search_bench)" >&2; exit 1; }

if [ ! -s "$data/NAME.COL" ] || [ "$(cat "$data/records" 2>/dev/null)" != "$records" ]; then
  echo "-- writing $records records (takes a while once)"
  python3 "$here/search_data.py" "$data" "$records"
  rm -f "$data/SEARCH.NBX"
  echo "$records" >"$data/records"
fi
col="$data/NAME.COL"

ratio() { # json [i]: mean of command 0 / mean of command i (1)
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]; i=int(sys.argv[2]); print("%.2f" % (r[0]["mean"]/r[i]["mean"]), "(%.1f ms vs %.1f ms)" % (r[0]["mean"]*1e3, r[i]["mean"]*1e3))' "$1" "${2:-1}"
}
pin=${CORES:+taskset -c $CORES }
if [ -n "${THREADS:-}" ]; then
  printf '[DATAPOP]\nTHREADS=%s\n' "$THREADS" >"$data/win.ini"
  export DATAPOP_WININI="$data/win.ini"
fi
echo "-- $(nproc) cores${CORES:+, pinned to $CORES}${THREADS:+, THREADS=$THREADS}"

# name driver file
formats=("csv DELI SEARCH.TXT" "dbf DBFDRV SEARCH.DBF")
# text reference-pattern
modes=("meier ^meier" "*meier meier" "#meier ^meier")

for f in "${formats[@]}"; do
  read -r name driver file <<<"$f"
  drv="$build/dist/$driver.DBD"
  path="$data/$file"
  cat "$path" "$col" >/dev/null # in the page cache for both sides
  "$prog" "$drv" "$path" NAME x >/dev/null # builds the index file where the format needs one
  echo "-- $name: $driver.DBD, $records records, $(($(stat -c %s "$path") / 1000000)) MB"
  for m in "${modes[@]}"; do
    read -r text pattern <<<"$m"
    hits=$("$prog" "$drv" "$path" NAME "$text")
    json="$data/$name-${text//[*#]/_}.json"
    # grep answers at once when its output is /dev/null: both sides write into a pipe.
    hyperfine -N --output=pipe --warmup 2 --runs "$runs" --export-json "$json" \
      -n "search $text" "$pin$prog $drv $path NAME '$text'" \
      -n "grep -ci $pattern" "${pin}grep -ci $pattern $col" \
      -n "grep -ci ${pattern#^} SEARCH.TXT" "${pin}grep -ci ${pattern#^} $data/SEARCH.TXT" >/dev/null
    printf '%-8s %6s hits / grep -ci %-7s %6s lines: %s; whole %s: %s\n' "$text" "$hits" "$pattern" \
      "$(grep -ci "$pattern" "$col")" "$(ratio "$json")" SEARCH.TXT "$(ratio "$json" 2)"
  done
done
