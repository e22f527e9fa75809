#!/usr/bin/env bash
# bench/quick.sh BUILDDIR: quick search over a comma-delimited file of 1,000,000 records (the
# record search's data, search_data.py), one search per key of "meier bo" as it is typed, each
# from its start to the list the window shows (the best 10,000 ranked and their count; the
# whole ranked list beside it), in the process (quick_bench, best of RUNS=N); the
# first search reads and folds every record. Beside it, in the same sitting, hyperfine times
# rg -ci and grep -ci for the same text over the same file (their processes' start included);
# printed as ratios (ours / reference). All cores, then CORES (default 0,1) with taskset for
# both sides; then the cache's size beside the text it holds and the peak resident memory.
# The data is made in BUILDDIR/bench/data/quick-N (never committed); RECORDS=N for other sizes.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
records=${RECORDS:-1000000}
runs=${RUNS:-10}
cores=${CORES:-0,1}
prog="$build/bench/quick_bench"
data="$build/bench/data/quick-$records"
for tool in hyperfine python3 grep rg; do
  command -v $tool >/dev/null || { echo "quick.sh: $tool is not installed" >&2; exit 1; }
done
[ -x "$prog" ] || { echo "quick.sh: build $prog first (cmake --build $build --target quick_bench)" >&2; exit 1; }
if [ ! -s "$data/SEARCH.TXT" ] || [ "$(cat "$data/records" 2>/dev/null)" != "$records" ]; then
  echo "-- writing $records records (takes a while once)"
  python3 "$here/search_data.py" "$data" "$records"
  echo "$records" >"$data/records"
fi
file="$data/SEARCH.TXT"
drv="$build/dist/DELI.DBD"
keys=(m me mei meie meier "meier b" "meier bo")
cat "$file" >/dev/null # in the page cache for every side
"$prog" "$drv" "$file" x >/dev/null # the index file

mean() { python3 -c 'import json,sys; print("%.2f" % (json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["mean"]*1e3))' "$1" "$2"; }
sitting() { # label pin...
  local label=$1; shift
  echo "-- $label: DELI.DBD, $records records, $(($(stat -c %s "$file") / 1000000)) MB"
  local out; out=$("$@" env RUNS="$runs" "$prog" "$drv" "$file" "${keys[@]}")
  echo "$out" | head -1
  printf '%-10s %9s %9s %9s %9s %9s %7s %7s\n' key hits ours-ms whole-ms rg-ms grep-ms "/rg" "/grep"
  local i=0
  for k in "${keys[@]}"; do
    local line ms whole hits json
    line=$(echo "$out" | sed -n "$((i + 2))p")
    ms=$(echo "$line" | awk '{print $(NF-5)}')
    whole=$(echo "$line" | awk '{print $(NF-3)}')
    hits=$(echo "$line" | awk '{print $(NF-1)}')
    json="$data/quick-$label-$i.json"
    hyperfine -N -i --output=pipe --warmup 2 --runs "$runs" --export-json "$json" \
      -n rg "$* rg -ci -- '$k' $file" -n grep "$* grep -ci -- '$k' $file" >/dev/null
    local rgms grepms
    rgms=$(mean "$json" 0); grepms=$(mean "$json" 1)
    printf '%-10s %9s %9s %9s %9s %9s %7.2f %7.2f\n' "'$k'" "$hits" "$ms" "$whole" "$rgms" "$grepms" \
      "$(python3 -c "print($ms/$rgms)")" "$(python3 -c "print($ms/$grepms)")"
    i=$((i + 1))
  done
  echo "$out" | tail -2
}
sitting "all-$(nproc)-cores"
sitting "cores-$cores" taskset -c "$cores"
