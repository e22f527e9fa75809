#!/usr/bin/env bash
# fuzz/make_index_seeds.sh BUILDDIR: writes fuzz/corpus/<LIB>_INDEX/ from the seeds of
# fuzz/corpus/<LIB>/ for the index harness (index_drive.h): each data file with the index file
# BUILDDIR's datapop writes for it, in mode 7 (stamped, counted, checked: the harness ties it
# to the data file as written; the seed keeps zeros there), or without an index for drivers
# that keep no locator table.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/win.ini"
for seeds in "$here"/corpus/*/; do
  lib=$(basename "$seeds")
  case $lib in *_INDEX | *_MEMO) continue ;; esac
  out="$here/corpus/${lib}_INDEX"
  rm -rf "$out"
  mkdir -p "$out"
  for seed in "$seeds"*; do
    name=$(basename "$seed")
    cp "$seed" "$work/$name"
    rm -f "$work/$name.NBX"
    "$build/dist/datapop" --settings "$work/win.ini" --driver "$lib" info "$work/$name" >/dev/null 2>&1 || true
    python3 - "$work/$name" "$work/$name.NBX" "$out/$name" <<'PY'
import os, struct, sys
data, nbx, out = sys.argv[1:]
index = bytearray(open(nbx, "rb").read() if os.path.exists(nbx) else b"")
if index:  # the stamp and check value are the harness's to set: the seed stays the same
    index[-48:] = bytes(48)
with open(out, "wb") as f:
    f.write(struct.pack("<BI", 7 if index else 0, len(index)) + index + open(data, "rb").read())
PY
  done
done
