#!/usr/bin/env bash
# run.sh BUILD [ARGS...] - what `make run` starts.
#
# When the program BUILD/dist/popdb exists, scripts/run-popdb.sh takes over (ARGS go to it).
# Until then the command-line companion shows the bundled sample dBase table instead.
set -euo pipefail

BUILD=${1:?usage: run.sh BUILD [ARGS...]}
shift
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
dist="$BUILD/dist"

if [ -x "$dist/popdb" ] && [ -f "$here/run-popdb.sh" ]; then
  exec bash "$here/run-popdb.sh" "$BUILD" "$@"
fi

samples="$BUILD/samples"
if [ ! -f "$samples/ADRESSEN.DBF" ] && [ -f "$root/samples/make_samples.py" ]; then
  python3 "$root/samples/make_samples.py" "$samples" >/dev/null
fi
table="$samples/ADRESSEN.DBF"
if [ ! -f "$table" ]; then
  echo "run.sh: no sample table at $table (samples/make_samples.py writes it)" >&2
  exit 1
fi
if [ ! -x "$dist/datapop" ]; then
  echo "run.sh: $dist/datapop is missing; build first (make build)" >&2
  exit 1
fi

echo "The program popdb is not built yet; showing the sample dBase table with datapop instead:"
echo "  $dist/datapop dump $table"
echo
"$dist/datapop" info "$table"
echo
"$dist/datapop" dump "$table"
