#!/usr/bin/env bash
# bench/wltyping.sh BUILDDIR: typing throughput into foot on a private headless sway (run as
# nobody when started as root), through the input layer's wlroots backend as insertion posts
# the text and with `wtype`, on the same 5,000 characters of German text (umlauts, ß, €).
# Prints characters per second (median of RUNS=N runs, default 5) and the exact runs.
set -euo pipefail
build=$(cd "$1" && pwd)
prog="$build/bench/wltyping_bench"
for tool in sway foot wtype swaymsg python3; do
  command -v $tool >/dev/null || { echo "wltyping.sh: $tool is not installed" >&2; exit 1; }
done
[ -x "$prog" ] || { echo "wltyping.sh: build $prog first (cmake --build $build --target wltyping_bench)" >&2; exit 1; }
QT_QPA_PLATFORM=offscreen "$prog" "${RUNS:-5}"
