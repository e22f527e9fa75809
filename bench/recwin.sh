#!/usr/bin/env bash
# bench/recwin.sh BUILDDIR: the record window's search beside `datapop search`, on the same
# 1,000,000 records (bench/search_data.py: a comma-delimited file and a dBase table) and the
# same query, in one hyperfine run each, printed as a ratio (popdb / datapop), with the resident
# memory the search and its list view added per hit. recwin_bench starts the program offscreen
# on the simulated input backend, sets the field, types the text, presses Search and shows the
# list view; datapop writes one line per hit into a pipe. Both include starting and opening.
# The data is made in BUILDDIR/bench/data/search (never committed); RECORDS=N for smaller runs.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
records=${RECORDS:-1000000}
runs=${RUNS:-10}
prog="$build/bench/recwin_bench"
cli="$build/dist/datapop"
data="$build/bench/data/search"
mkdir -p "$data"
for tool in hyperfine python3; do
  command -v $tool >/dev/null || { echo "recwin.sh: $tool is not installed" >&2; exit 1; }
done
[ -x "$prog" ] || { echo "recwin.sh: build $prog first (cmake --build $build --target recwin_bench)" >&2; exit 1; }

if [ ! -s "$data/NAME.COL" ] || [ "$(cat "$data/records" 2>/dev/null)" != "$records" ]; then
  echo "-- writing $records records (takes a while once)"
  python3 "$here/search_data.py" "$data" "$records"
  rm -f "$data/SEARCH.NBX"
  echo "$records" >"$data/records"
fi

ratio() { # json: mean of command 0 / mean of command 1
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]; print("%.2f" % (r[0]["mean"]/r[1]["mean"]), "(%.0f ms vs %.0f ms)" % (r[0]["mean"]*1e3, r[1]["mean"]*1e3))' "$1"
}

echo "-- $(nproc) cores, $records records"
for f in "csv DELI SEARCH.TXT" "dbf DBFDRV SEARCH.DBF"; do
  read -r name driver file <<<"$f"
  drv="$build/dist/$driver.DBD"
  path="$data/$file"
  cat "$path" >/dev/null # in the page cache for both sides
  "$prog" "$drv" "$path" NAME x >/dev/null 2>&1 # builds the index file where the format needs one
  for text in '*e' 'meier'; do
    read -r hits added ms < <("$prog" "$drv" "$path" NAME "$text" 2>/dev/null)
    json="$data/recwin-$name-${text//[*#]/_}.json"
    hyperfine -N --output=pipe --warmup 2 --runs "$runs" --export-json "$json" \
      -n "popdb $text" "$prog $drv $path NAME '$text'" \
      -n "datapop $text" "$cli search $path --field NAME '$text'" >/dev/null 2>&1
    printf '%-4s %-6s %7s hits: popdb / datapop %s; search to list shown %s ms; %s bytes added, %s a hit\n' \
      "$name" "$text" "$hits" "$(ratio "$json")" "$ms" "$added" \
      "$(python3 -c "import sys; h=int(sys.argv[1]); print('%.1f' % (int(sys.argv[2])/h) if h else '-')" "$hits" "$added")"
  done
done
