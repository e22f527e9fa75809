#!/usr/bin/env bash
# run-popdb.sh BUILD [--headless] [--language US.DLL|GERMAN.DLL] [--picture FILE] [--typed FILE]
#
# Starts popdb from BUILD/dist with a demonstration profile: its own WIN.INI pointing at the
# sample dBase table BUILD/samples/ADRESSEN.DBF and a macro file with three macros, in the
# start-up directory BUILD/demo (links to the drivers and language modules of BUILD/dist).
#
# With an X display (DISPLAY set, no --headless) popdb runs there until you close its record
# window: press Shift+Insert in any application.
# Without one it starts a private Xvfb with an xterm, presses the hotkey, searches the sample
# data for "meier" in the field NAME, presses OK, and prints what the xterm received and where
# the screenshot of the record window (taken after the search) was saved.
set -euo pipefail

BUILD=${1:?usage: run-popdb.sh BUILD [--headless] [--language FILE] [--picture FILE] [--typed FILE]}
shift
BUILD=$(cd "$BUILD" && pwd)
headless=0
language=US.DLL
picture=""
typed=""
while [ $# -gt 0 ]; do
  case "$1" in
    --headless) headless=1 ;;
    --language) language=$2; shift ;;
    --picture) picture=$2; shift ;;
    --typed) typed=$2; shift ;;
    *) echo "run-popdb.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

dist=$BUILD/dist
demo=$BUILD/demo
table=$BUILD/samples/ADRESSEN.DBF
for f in "$dist/popdb" "$dist/DBFDRV.DBD" "$dist/$language" "$table"; do
  [ -e "$f" ] || { echo "run-popdb.sh: $f is missing (build first)" >&2; exit 1; }
done

# The start-up directory: drivers and language modules linked from dist, the macro file and
# the settings of our own, so that nothing of the user's is read or written.
mkdir -p "$demo"
rm -f "$demo"/*.DBD "$demo"/*.DLL
for f in "$dist"/*.DBD "$dist"/*.DLL; do ln -s "$f" "$demo/"; done
cat > "$demo/win.ini" <<EOF
[DATAPOP]
LANGUAGE=$language
HOTKEY1=18
HOTKEY2=12
DATABASE=$table
DRIVER=$demo/DBFDRV.DBD
EOF
# DATAPOP.MCR: current index, then per macro 16 name bytes, the text length L with its zero
# and L + 1 text bytes.
python3 - "$demo/DATAPOP.MCR" <<'EOF'
import struct, sys
macros = [
    ("Anschrift", 'VORNAME NAME\r\nSTRASSE\r\nPLZ ORT\r\n'),
    ("Name, Vorname", 'NAME ", " VORNAME\r\n'),
    ("Tabellenzeile", 'NUMMER\tNAME\tVORNAME\tORT\r\n'),
]
out = struct.pack("<h", 0)
for name, text in macros:
    body = text.encode("cp1252") + b"\0"
    out += name.encode("cp1252")[:15].ljust(16, b"\0") + struct.pack("<H", len(body)) + body + b"\0"
open(sys.argv[1], "wb").write(out)
EOF
export DATAPOP_WININI=$demo/win.ini
# The program draws on X (a test environment may have chosen Qt's offscreen platform).
unset QT_QPA_PLATFORM

if [ $headless = 0 ] && [ -n "${DISPLAY:-}" ]; then
  echo "popdb runs on $DISPLAY with the sample addresses ($table)."
  echo "Press Shift+Insert in any application, search (for example meier in the field NAME),"
  echo "choose a macro and press OK. Close the record window's system menu (right click) to end."
  cd "$demo" && exec "$dist/popdb" --directory "$demo"
fi

# ---- no display: a private X server, an xterm as the target, xdotool as the user ----------
for tool in Xvfb xterm xdotool import; do
  command -v $tool >/dev/null || { echo "run-popdb.sh: $tool is missing (make deps)" >&2; exit 1; }
done
work=$(mktemp -d)
# The private display's programs keep their runtime files (the instance lock) here too.
export XDG_RUNTIME_DIR=$work
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")

received=${typed:-$work/typed.txt}
: > "$received"
xterm -geometry 80x24+0+0 -title target -e sh -c "stty -icanon; exec cat > '$received'" &
pids+=($!)
# The first window matching an xdotool search, waiting at most ten seconds.
find_window() {
  local w
  for _ in $(seq 100); do
    w=$(xdotool search "$@" 2>/dev/null | head -1 || true)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  echo "run-popdb.sh: no window for xdotool search $*" >&2
  return 1
}
# Focus to a window once it is viewable: a window just created may not be mapped yet, and the
# server refuses the focus for it (BadMatch).
focus() {
  for _ in $(seq 100); do
    xdotool windowfocus --sync "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "run-popdb.sh: window $1 cannot take the focus" >&2
  return 1
}
target=$(find_window --onlyvisible --name '^target$')
focus "$target"

(cd "$demo" && exec "$dist/popdb" --directory "$demo") &
popdb=$!
pids+=($popdb)
record=$(find_window --all --pid "$popdb" --name '.')
sleep 0.5
focus "$target"

# The user: Shift+Insert over the xterm brings up the record window with the keyboard focus.
xdotool key shift+Insert
for _ in $(seq 50); do [ "$(xdotool getwindowfocus)" = "$record" ] && break; sleep 0.1; done
if [ "$(xdotool getwindowfocus)" != "$record" ]; then
  echo "run-popdb.sh: the record window did not take the keyboard focus" >&2
  exit 1
fi
# A click on the line NAME of the structure view chooses the field, a click into the search
# field, the text, Enter (in the search field: Search).
click() { xdotool mousemove --window "$record" "$1" "$2" click 1; sleep 0.3; }
click 30 80
click 60 42
xdotool type --delay 40 meier
xdotool key Return
sleep 1.5
if [ -z "$picture" ]; then
  picture=$BUILD/pictures/popdb-record-window.png
fi
mkdir -p "$(dirname "$picture")"
import -window "$record" "$picture"
# The first record found, then Enter away from the search field is OK, held as long as a
# person holds a key: the record is typed into the xterm while Enter is still down.
click 30 67
xdotool keydown Return; sleep 0.15; xdotool keyup Return
for _ in $(seq 50); do
  [ "$(grep -c '' "$received")" -ge 3 ] && break
  sleep 0.2
done
sleep 0.5
echo "The xterm received:"
sed 's/^/    /' "$received"
echo "Screenshot of the record window after the search: $picture"
