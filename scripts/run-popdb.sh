#!/usr/bin/env bash
# run-popdb.sh BUILD [--headless] [--wm openbox] [--tray trayer] [--language US.DLL|GERMAN.DLL] [--picture FILE]
#               [--typed FILE] [--database FILE [--driver LIB]] [--quick STEPS]
#
# Starts popdb from BUILD/dist with a demonstration profile: its own WIN.INI pointing at the
# sample dBase table BUILD/samples/ADRESSEN.DBF (or the database --database names, read by the
# driver --driver names or the one its extension calls for: BUILD/samples/ADRESSEN.SQLITE, a
# .pgq description, ADRESSEN.VCF, a workbook, an .ldap or .carddav description...) and a macro
# file with three macros (the address block in the contact fields for an address book, in the
# directory's attributes for LDAP), in the start-up directory BUILD/demo (links to the drivers
# and language modules of BUILD/dist).
#
# With an X display (DISPLAY set, no --headless) popdb runs there until you close its record
# window: press Shift+Insert in any application.
# Without one it starts a private Xvfb (with the window manager --wm names, else none) and an
# xterm, and types as a user would, keys only: Shift+Insert, Ctrl+Right (search the field
# NAME), "meier", Enter (search), Enter (OK: the first hit is typed); then Shift+Insert,
# "#meyer" over the old text, Enter, Down, Enter (the second hit); then a search that finds
# nothing, one with hits, a new text typed in the hit list and Alt+O; then Shift+Insert and
# Escape. It prints what the xterm received and where the screenshot of the record window
# (after the first search) was saved.
set -euo pipefail

BUILD=${1:?usage: run-popdb.sh BUILD [--headless] [--wm openbox] [--language FILE] [--picture FILE] [--typed FILE] [--database FILE [--driver LIB]]}
shift
BUILD=$(cd "$BUILD" && pwd)
headless=0
wm=""
tray=""
language=US.DLL
picture=""
typed=""
quick=""
table=""
driver=""
while [ $# -gt 0 ]; do
  case "$1" in
    --headless) headless=1 ;;
    --wm) wm=$2; shift ;;
    --tray) tray=$2; shift ;;
    --language) language=$2; shift ;;
    --picture) picture=$2; shift ;;
    --typed) typed=$2; shift ;;
    --database) table=$(realpath "$2"); shift ;;
    --driver) driver=${2%.DBD}; shift ;;
    --quick) quick=$(realpath "$2"); shift ;;
    *) echo "run-popdb.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

dist=$BUILD/dist
demo=$BUILD/demo
table=${table:-$BUILD/samples/ADRESSEN.DBF}
if [ -z "$driver" ]; then
  case "${table,,}" in
    *.sqlite | *.sqlite3 | *.db3) driver=SQLITEDRV ;;
    *.pgq) driver=PGDRV ;;
    *.txt) driver=DELI ;;
    *.db) driver=PARADOX ;;
    *.vcf) driver=VCFDRV ;;
    *.xlsx | *.ods) driver=SHEETDRV ;;
    *.xls) driver=XLSDRV ;;
    *.ldap) driver=LDAPDRV ;;
    *.carddav) driver=CARDDAVDRV ;;
    *) driver=DBFDRV ;;
  esac
fi
for f in "$dist/popdb" "$dist/$driver.DBD" "$dist/$language" "$table"; do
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
DRIVER=$demo/$driver.DBD
EOF
# DATAPOP.MCR: current index, then per macro 16 name bytes, the text length L with its zero
# and L + 1 text bytes.
# The address block in the field names of the contact drivers where the database is one, in
# inetOrgPerson's attributes for a directory.
case "$driver" in
  VCFDRV | MAILBOOK | CARDDAVDRV) address='GIVEN FAMILY\r\nSTREET\r\nZIP CITY\r\n' ;;
  LDAPDRV) address='givenName sn\r\nstreet\r\npostalCode l\r\n' ;;
  *) address='VORNAME NAME\r\nSTRASSE\r\nPLZ ORT\r\n' ;;
esac
ADDRESS=$address python3 - "$demo/DATAPOP.MCR" <<'EOF'
import os, struct, sys
macros = [
    ("Anschrift", os.environ["ADDRESS"].replace("\\r\\n", "\r\n")),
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
for tool in Xvfb xterm xdotool import xprop $wm $tray; do
  command -v $tool >/dev/null || { echo "run-popdb.sh: $tool is missing (make deps)" >&2; exit 1; }
done
work=$(mktemp -d)
# The private display's programs keep their runtime files (the instance lock) here too.
export XDG_RUNTIME_DIR=$work
# and their settings beyond the demonstration's (the autostart entry) here.
export XDG_CONFIG_HOME=$work/config
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Every wait below polls each tenth of a second, for a minute at the most: a loaded machine
# (a parallel test run) may take many seconds to start a window manager.
steps=600

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq $steps); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")

# Polls a command until it succeeds.
wait_until() {
  for _ in $(seq $steps); do "$@" && return 0; sleep 0.1; done
  echo "run-popdb.sh: gave up waiting for: $*" >&2
  return 1
}
# The server answers before any client starts: a server that did not come up is said here,
# not as a window missing a minute later.
wait_until sh -c 'xprop -root >/dev/null 2>&1' || {
  echo "run-popdb.sh: the X server on $DISPLAY does not answer" >&2
  exit 1
}
if [ -n "$wm" ]; then
  start_wm() {
    HOME=$work "$wm" >>"$work/wm.log" 2>&1 &
    wm_pid=$!
    pids+=($wm_pid)
  }
  wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
  start_wm
  restarted=0
  for _ in $(seq $steps); do
    wm_up && break
    # A window manager that ended before it took the screen is started once more, its
    # words kept for the message below.
    if ! kill -0 "$wm_pid" 2>/dev/null && [ $restarted = 0 ]; then
      echo "run-popdb.sh: $wm ended at start:" >&2
      cat "$work/wm.log" >&2
      restarted=1
      start_wm
    fi
    sleep 0.1
  done
  wm_up || {
    echo "run-popdb.sh: $wm did not take the screen ($(kill -0 "$wm_pid" 2>/dev/null && echo it runs || echo it ended)):" >&2
    cat "$work/wm.log" >&2
    exit 1
  }
fi
if [ -n "$tray" ]; then
  "$tray" --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 24 \
    >/dev/null 2>&1 &
  pids+=($!)
fi

received=${typed:-$work/typed.txt}
: > "$received"
xterm -geometry 80x24+0+0 -title target -e sh -c "stty -icanon; exec cat > '$received'" &
pids+=($!)
# The first window matching an xdotool search.
find_window() {
  local w
  for _ in $(seq $steps); do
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
  for _ in $(seq $steps); do
    xdotool windowactivate --sync "$1" 2>/dev/null && return 0
    xdotool windowfocus --sync "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "run-popdb.sh: window $1 cannot take the focus" >&2
  return 1
}
has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
# Complete lines only: a line still being typed is not yet received.
lines_received() { [ "$(tr -dc '\n' <"$received" | wc -c)" -ge "$1" ]; }
# The record window's picture, to see when it has stopped changing.
# "none" while it cannot be read (a window manager's restore animation has it off the screen).
snapshot() { import -window "$record" rgb:- 2>/dev/null | md5sum || echo none; }
readable() { [ "$(snapshot)" != none ]; }
# Waits until the record window shows something other than picture $1 and holds still for
# three looks in a row (a busy program paints nothing, so one repeat proves little).
settled_after() {
  local before=$1 last="" now same=0
  for _ in $(seq $steps); do
    now=$(snapshot)
    if [ "$now" != none ] && [ "$now" != "$before" ] && [ "$now" = "$last" ]; then
      same=$((same + 1))
      [ $same -ge 2 ] && return 0
    else
      same=0
    fi
    last=$now
    sleep 0.1
  done
  echo "run-popdb.sh: the record window did not settle" >&2
  return 1
}

target=$(find_window --onlyvisible --name '^target$')
focus "$target"

(cd "$demo" && exec "$dist/popdb" --directory "$demo") &
popdb=$!
pids+=($popdb)
record=$(find_window --all --pid "$popdb" --name '.')
# The record window exists before the hotkey is taken (a large database is read in between);
# the trigger socket opens last, once the hotkey reaches the program.
wait_until sh -c "ls '$work'/datapop-*.sock >/dev/null 2>&1"
focus "$target"

# Shift+Insert over the xterm brings up the record window with the keyboard focus in its
# search field; keys only from here on.
popup() {
  wait_until has_focus "$target"
  xdotool key shift+Insert
  wait_until has_focus "$record" || {
    echo "run-popdb.sh: the record window did not take the keyboard focus" >&2
    local focused
    focused=$(xdotool getwindowfocus 2>/dev/null || true)
    echo "run-popdb.sh: the focus is on $focused ($(xdotool getwindowname "$focused" 2>/dev/null))," \
      "the record window $record is $(xwininfo -id "$record" 2>/dev/null | sed -n 's/.*Map State: //p')," \
      "popdb $(kill -0 $popdb 2>/dev/null && echo runs || echo has ended)" >&2
    exit 1
  }
  wait_until readable
}
# Types a search text over the selected old one and presses Enter (Search); waits until the
# hits are shown.
search() {
  local before
  before=$(snapshot)
  xdotool type --delay 40 "$1"
  xdotool key Return
  settled_after "$before"
}

# --quick FILE: the keys of FILE in place of the field search's, one step a line: "popup",
# "type TEXT" (typed as fast as xdotool types, no wait), "key KEYS", "lines N" (wait until N
# lines have arrived), "picture" (the record window's, to --picture), "run COMMAND" (another
# program's turn, between two popups). With two terminals:
# "dialog TITLE" waits until a window of that title other than the record window is active.
# "second" starts another xterm ("second", its text in the typed file's name with ".second"),
# "popupover NAME" presses the hotkey over target or second, "click NAME" clicks into a window,
# "focus NAME" waits until target, second or record has the focus, "lines2 N" waits for the
# second's lines, "start" starts popdb again (which has to hand over and end at once).
# As a taskbar, a pager or Alt+Tab sees a window: "listed NAME" and "unlisted NAME" wait until
# it is in their lists (the window manager's _NET_CLIENT_LIST, without the skip states) or out
# of them (not in that list, or skipping the taskbar and the pager); "activate NAME" calls it up
# as a click on its taskbar button does (_NET_ACTIVE_WINDOW).
window_named() {
  case $1 in
    target) echo "$target" ;;
    second) echo "$second" ;;
    record) echo "$record" ;;
  esac
}
active_named() {
  local w
  w=$(xdotool getactivewindow 2>/dev/null) || return 1
  [ "$w" != "$record" ] && [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$1" ]
}
in_client_list() { xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -qw "$(printf '0x%x' "$1")"; }
net_wm_state() { xprop -id "$1" _NET_WM_STATE 2>/dev/null; }
listed() {
  in_client_list "$1" && ! net_wm_state "$1" | grep -q '_NET_WM_STATE_SKIP_\(TASKBAR\|PAGER\)'
}
unlisted() {
  ! in_client_list "$1" ||
    { net_wm_state "$1" | grep -q _NET_WM_STATE_SKIP_TASKBAR &&
      net_wm_state "$1" | grep -q _NET_WM_STATE_SKIP_PAGER; }
}
if [ -n "$quick" ]; then
  second=""
  while read -r verb arg; do
    echo "step: $verb $arg" >&2
    case $verb in
      second)
        : > "$received.second"
        xterm -geometry 80x24+0+400 -title second -e sh -c "stty -icanon; exec cat > '$received.second'" &
        pids+=($!)
        second=$(find_window --onlyvisible --name '^second$')
        focus "$second" ;;
      popupover)
        wait_until has_focus "$(window_named "$arg")"
        xdotool key shift+Insert
        wait_until has_focus "$record"
        wait_until readable ;;
      # "timed NAME": the hotkey over a window, and the milliseconds until the record window has
      # the focus (asked without pause), on stderr.
      timed)
        wait_until has_focus "$(window_named "$arg")"
        start_ns=$(date +%s%N)
        xdotool key shift+Insert
        until has_focus "$record"; do :; done
        echo "popup: $(( ($(date +%s%N) - start_ns) / 1000000 )) ms" >&2 ;;
      sleep) sleep "$arg" ;;
      listed) wait_until listed "$(window_named "$arg")" ;;
      unlisted) wait_until unlisted "$(window_named "$arg")" ;;
      activate) xdotool windowactivate "$(window_named "$arg")" ;;
      click) xdotool mousemove --window "$(window_named "$arg")" 40 40 click 1 ;;
      focus) wait_until has_focus "$(window_named "$arg")" ;;
      dialog) wait_until active_named "$arg" ;;
      lines2) wait_until sh -c "[ \$(tr -dc '\\n' <'$received.second' | wc -c) -ge $arg ]" ;;
      start)
        (cd "$demo" && timeout 20 "$dist/popdb" --directory "$demo") || {
          echo "run-popdb.sh: a second popdb did not hand over and end" >&2
          exit 1
        } ;;
      popup) popup ;;
      type) xdotool type --delay 40 "$arg" ;;
      key) xdotool key $arg ;;
      lines) wait_until lines_received "$arg" ;;
      run) sh -c "$arg" ;;
      picture) sleep 1; [ -z "$picture" ] || { mkdir -p "$(dirname "$picture")"; import -window "$record" "$picture"; } ;;
    esac
  done < "$quick"
  echo "The xterm received:"
  sed 's/^/    /' "$received"
  exit 0
fi

popup
xdotool key ctrl+Right # the field NAME
search meier
if [ -z "$picture" ]; then
  picture=$BUILD/pictures/popdb-record-window.png
fi
mkdir -p "$(dirname "$picture")"
import -window "$record" "$picture"
# The first hit has the focus: Enter is OK, held as long as a person holds a key, so the record
# is typed into the xterm while Enter is still down.
xdotool keydown Return; sleep 0.15; xdotool keyup Return
wait_until lines_received 3

popup
search '#meyer'
xdotool key Down Return
wait_until lines_received 6

# Nothing found keeps the text selected in the search field; a character typed in the hit list
# starts a new search text; Alt+O is OK; Escape puts the window away untouched.
popup
search zzz
search meie
search meierhof
xdotool key alt+o
wait_until lines_received 9
popup
xdotool key Escape
wait_until has_focus "$target"
if [ -n "$tray" ]; then
  # The icon, embedded in the tray (the record window is put away, so the shown window of the
  # program's class is the icon). A click calls the record window up; the menu writes and
  # removes the autostart entry ("s" in both languages).
  icon=$(find_window --all --onlyvisible --classname '^datapop$')
  entry=$XDG_CONFIG_HOME/autostart/org.datapop.Datapop.desktop
  click_icon() { xdotool mousemove --window "$icon" 5 5 click "$1"; }
  click_icon 1
  wait_until has_focus "$record"
  wait_until readable
  xdotool key Escape
  wait_until has_focus "$target"
  menu_key() {
    click_icon 3
    # Qt's tray menu shows no window a search finds; it is given a moment to open.
    sleep 1
    xdotool key "$1"
  }
  menu_key s
  wait_until test -f "$entry"
  grep -q "^Exec=$dist/popdb --directory $demo\$" "$entry" || {
    echo "run-popdb.sh: the autostart entry does not start popdb as it was started:" >&2
    cat "$entry" >&2
    exit 1
  }
  menu_key s
  wait_until test ! -e "$entry"
  echo "The tray icon called the record window up and wrote and removed $entry."
fi
echo "The xterm received:"
sed 's/^/    /' "$received"
echo "Screenshot of the record window after the first search: $picture"
