#!/usr/bin/env bash
# bench/rgsearch.sh BUILDDIR: record search of one field beside rg -ci and grep -ci over the whole
# file (the same records as text), and datapop dump beside cat, for the comma driver (DELI over
# SEARCH.TXT, CP437), the CSV driver (CSVDRV over SEARCH.CSV, the same records in UTF-8) and the
# dBase driver (DBFDRV over SEARCH.DBF), on every core and pinned to two (taskset -c 0,1 on both
# sides). Each line is one hyperfine run, printed as ratios ours / reference:
#   *meier (substring of NAME)  vs  rg -ci meier FILE, grep -ci meier FILE, and the search
#                                   reading every record (search_bench --no-prefilter)
#   meier  (prefix of NAME)     vs  the same
#   *müller (a text beyond ASCII) vs rg -ci müller, grep -ci müller over the UTF-8 file
#   dump FILE --format csv      vs  cat FILE
# Ours includes starting the program and opening the database (its index file up to date); all
# write into a pipe. RECORDS=N (default 1,000,000; 10000000 for the large run), RUNS=N,
# DRIVERS="DELI CSVDRV" for some of them. The data
# is made in BUILDDIR/bench/data/rg-N (never committed).
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
records=${RECORDS:-1000000}
runs=${RUNS:-10}
prog="$build/bench/search_bench"
cli="$build/dist/datapop"
data="$build/bench/data/rg-$records"
for tool in hyperfine python3 grep rg iconv taskset; do
  command -v $tool >/dev/null || { echo "rgsearch.sh: $tool is not installed" >&2; exit 1; }
done
[ -x "$prog" ] && [ -x "$cli" ] || { echo "rgsearch.sh: build search_bench and datapop first" >&2; exit 1; }
if [ ! -s "$data/SEARCH.DBF" ]; then
  echo "-- writing $records records (takes a while once)"
  python3 "$here/search_data.py" "$data" "$records"
fi
[ -s "$data/SEARCH.CSV" ] || iconv -f CP437 -t UTF-8 "$data/SEARCH.TXT" >"$data/SEARCH.CSV"

ratios() { # json: mean of command 0 over each other command's
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]
print("; ".join("%s %.2f" % (x["command"], r[0]["mean"]/x["mean"]) for x in r[1:]), "(%s)" % ", ".join("%.1f ms" % (x["mean"]*1e3) for x in r))' "$1"
}
echo "-- $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $records records"
for f in "DELI SEARCH.TXT" "CSVDRV SEARCH.CSV" "DBFDRV SEARCH.DBF"; do
  read -r driver file <<<"$f"
  [[ " ${DRIVERS:-DELI CSVDRV DBFDRV} " == *" $driver "* ]] || continue
  drv="$build/dist/$driver.DBD"
  path="$data/$file"
  text="$data/SEARCH.TXT" # the dBase table's records as text: the comma-delimited file
  [ "$driver" = CSVDRV ] && text="$path"
  cat "$path" "$text" >/dev/null
  "$prog" "$drv" "$path" NAME x >/dev/null # the index file, where the format needs one
  echo "-- $driver over $file, $(($(stat -c %s "$path") / 1000000)) MB"
  for pin in "" "taskset -c 0,1 "; do
    where=${pin:+two cores}
    for search in "*meier" "meier" "*müller"; do
      json="$data/$driver-${search//\*/_}-${pin:+2}.json"
      word=${search#\*} ref=$text
      [ "$word" = müller ] && ref="$data/SEARCH.CSV" # the letters as UTF-8 for rg and grep
      hyperfine -N --output=pipe --warmup 2 --runs "$runs" --export-json "$json" \
        -n "search" "$pin$prog $drv $path NAME '$search'" \
        -n "rg" "${pin}rg -ci $word $ref" \
        -n "grep" "${pin}grep -ci $word $ref" \
        -n "unscanned" "$pin$prog --no-prefilter $drv $path NAME '$search'" >/dev/null
      printf '%-7s %-10s %s hits: %s\n' "$search" "${where:-all cores}" \
        "$("$prog" "$drv" "$path" NAME "$search")" "$(ratios "$json")"
    done
    json="$data/$driver-dump-${pin:+2}.json"
    hyperfine -N --output=pipe --warmup 1 --runs "$runs" --export-json "$json" \
      -n "dump" "$pin$cli dump $path --drivers $build/dist --driver $driver" \
      -n "cat" "${pin}cat $path" >/dev/null
    printf '%-7s %-10s %s\n' dump "${where:-all cores}" "$(ratios "$json")"
  done
done
