#!/usr/bin/env bash
# bench/typing.sh BUILDDIR: typing throughput into a real xterm on a private Xvfb, through the
# input layer as insertion posts the text (three characters, then Yield) and with
# `xdotool type --delay 0`, on the same 5,000 characters of German text (umlauts, ß, €).
# Prints characters per second (median of RUNS=N runs, default 5) and how many runs came out
# byte for byte as typed.
set -euo pipefail
build=$(cd "$1" && pwd)
prog="$build/bench/typing_bench"
for tool in Xvfb xterm xdotool; do
  command -v $tool >/dev/null || { echo "typing.sh: $tool is not installed" >&2; exit 1; }
done
[ -x "$prog" ] || { echo "typing.sh: build $prog first (cmake --build $build --target typing_bench)" >&2; exit 1; }
mkdir -p "$build/bench"
QT_QPA_PLATFORM=offscreen "$prog" "${RUNS:-5}"
