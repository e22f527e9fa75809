#!/usr/bin/env bash
# scripts/fuzz.sh BUILDDIR DRIVER|ALL SECONDS
# Runs build-fuzz/fuzz/fuzz_<lib> for SECONDS on a copy of fuzz/corpus/<LIB>/ (the seeds in
# the repository are never modified); ALL runs them side by side, one per core. A finding is
# kept in BUILDDIR/fuzz/findings/<LIB>/ and makes the script exit non-zero.
set -uo pipefail
if [ $# -ne 3 ]; then
  echo "usage: $0 BUILDDIR DRIVER|ALL SECONDS" >&2
  exit 2
fi
build=$(cd "$1" && pwd) || exit 2
driver=$2
seconds=$3
root=$(cd "$(dirname "$0")/.." && pwd)

run_one() {
  local lib=$1 lower exe work rc base
  lower=$(echo "$lib" | tr '[:upper:]' '[:lower:]')
  exe="$build/fuzz/fuzz_$lower"
  if [ ! -x "$exe" ]; then
    echo "fuzz: no fuzzer $exe (is $lib built with add_driver?)" >&2
    return 1
  fi
  # In memory where it can be: the index harnesses write a synced index file per run.
  base=${TMPDIR:-/tmp}
  [ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
  work=$(mktemp -d "$base/fuzz-$lower-XXXXXX")
  mkdir -p "$work/corpus" "$work/artifacts"
  if [ -d "$root/fuzz/corpus/$lib" ]; then
    cp -R "$root/fuzz/corpus/$lib/." "$work/corpus/"
  fi
  echo "fuzz: $lib for ${seconds}s ($(ls "$work/corpus" | wc -l) seeds)"
  (cd "$work" && TMPDIR="$work" "$exe" -max_total_time="$seconds" -timeout=2 -max_len=200000 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/log" 2>&1)
  rc=$?
  if [ $rc -ne 0 ] || [ -n "$(ls -A "$work/artifacts")" ]; then
    mkdir -p "$build/fuzz/findings/$lib"
    cp -R "$work/artifacts/." "$build/fuzz/findings/$lib/" 2>/dev/null
    cp "$work/log" "$build/fuzz/findings/$lib/log.txt"
    tail -n 40 "$work/log" >&2
    echo "fuzz: $lib FOUND A FAULT (exit $rc); inputs and log in $build/fuzz/findings/$lib/" >&2
    rm -rf "$work"
    return 1
  fi
  grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$work/log" | tail -n 2
  rm -rf "$work"
  return 0
}

status=0
if [ "$driver" = "ALL" ]; then
  # As many fuzzers at once as there are cores (FUZZ_JOBS to choose): each runs on one.
  jobs=${FUZZ_JOBS:-$(nproc)}
  found=0 running=0
  for exe in "$build"/fuzz/fuzz_*; do
    [ -x "$exe" ] && [ -f "$exe" ] || continue
    found=1
    lib=$(basename "$exe" | sed 's/^fuzz_//' | tr '[:lower:]' '[:upper:]')
    if [ "$running" -ge "$jobs" ]; then
      wait -n || status=1
      running=$((running - 1))
    fi
    run_one "$lib" &
    running=$((running + 1))
  done
  while [ "$running" -gt 0 ]; do
    wait -n || status=1
    running=$((running - 1))
  done
  if [ $found -eq 0 ]; then
    echo "fuzz: no fuzzers in $build/fuzz" >&2
    status=1
  fi
else
  run_one "$driver" || status=1
fi
exit $status
