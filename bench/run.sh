#!/usr/bin/env bash
# bench/run.sh BUILDDIR: runs every benchmark area against the build in BUILDDIR and prints its
# figures (make bench). Each area is one script bench/<area>.sh BUILDDIR; add yours to AREAS.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 BUILDDIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
AREAS=(text search rgsearch quick recwin typing wltyping sql contacts workbook xls)
for area in "${AREAS[@]}"; do
  echo "== $area"
  "$here/$area.sh" "$build"
done
