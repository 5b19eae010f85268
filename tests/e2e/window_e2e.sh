#!/usr/bin/env bash
# The real bench's window under Xvfb, with the openbox window manager and
# without one: toolkit options on the command line have no effect; the
# window is centred the same way with or without a message box before its
# first showing, and a bad stored value costs only itself; the stored
# placement is the frame the window manager draws (and, where none reports a
# frame, the first run writes the lines a 4-pixel frame gives); a minimised
# start with flag bit 1 comes back maximised; the receive pane stays in a
# window made small after the send column was made wide; at a large scale
# factor the minimum size still fits the screen.
#
# Every step waits for what it checks, bounded by wall-clock time, so the
# script holds on a busy machine: keys and clicks are repeated until their
# effect shows, and windows are closed through the window manager, which
# needs no keyboard focus.
#   window_e2e.sh BIN_DIR
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11.sh"

work=$(mktemp -d)
BARE_X=""
cleanup() {
  if [ -n "${BENCH_PID:-}" ]; then kill -9 "$BENCH_PID" 2>/dev/null || true; fi
  if [ -n "$BARE_X" ]; then kill "$BARE_X" 2>/dev/null || true; fi
  x11_stop
  rm -rf "$work"
}
trap cleanup EXIT

bench_copy "$bin" "$work"
ini="$work/bin/test.ini"
title="Тест библиотеки Quorbelin.dll"
# settings [LINE...]: a settings file with the loopback host and the lines given.
settings() {
  { printf '[MainForm]\r\nIPAddrEdit_Text=127.0.0.1\r\n'; [ $# -eq 0 ] || printf '%s\r\n' "$@"; } >"$ini"
}
ini_value() { sed -n "s/^$1=\\(.*\\)\\r\$/\\1/p" "$ini"; }

# until_true SECONDS WHAT COMMAND...: runs COMMAND until it succeeds; fails
# with WHAT after SECONDS of wall-clock time.
until_true() {
  local end=$((SECONDS + $1)) what=$2
  shift 2
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || fail "$what"
    sleep 0.05
  done
}

# (Outputs are matched whole: grep -q in a pipe would end its writer early,
# which pipefail counts as a failure.)
viewable() { [[ $(xwininfo -id "$1" 2>/dev/null) == *IsViewable* ]]; }
# viewable_named NAME: prints the id of a viewable window named NAME.
viewable_named() {
  local id
  for id in $(xdotool search --name "^$1\$" 2>/dev/null || true); do
    viewable "$id" && { echo "$id"; return 0; }
  done
  return 1
}
bench_window_up() { WIN=$(viewable_named "$title") && [ -n "$WIN" ]; }

# start [ENV...] -- [ARGS...]: starts the bench with the environment and
# arguments given, without waiting; sets BENCH_PID.
start() {
  local envs=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do envs+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  env "${envs[@]}" "$work/bin/quorbelin-test" "$@" >"$BENCH_LOG" 2>&1 &
  BENCH_PID=$!
}
# open_bench [ENV...] -- [ARGS...]: starts the bench and waits for its window; sets WIN.
open_bench() {
  local end=$((SECONDS + 60))
  start "$@"
  until bench_window_up; do
    [ "$SECONDS" -lt "$end" ] || { cat "$BENCH_LOG" >&2; fail "the bench window did not appear"; }
    sleep 0.05
  done
}

# answer_box NAME: waits for the message box NAME and closes it, as its OK does.
answer_box() {
  local box="" end=$((SECONDS + 60))
  until box=$(viewable_named "$1"); do
    [ "$SECONDS" -lt "$end" ] || fail "the message '$1' did not appear"
    sleep 0.05
  done
  end=$((SECONDS + 60))
  while viewable "$box"; do
    [ "$SECONDS" -lt "$end" ] || fail "the message '$1' did not close"
    wmctrl -i -c "$box" 2>/dev/null || true
    for _ in $(seq 20); do viewable "$box" || break; sleep 0.05; done
  done
}

# keys_to_bench KEYS...: brings the window to the front and sends the keys.
keys_to_bench() {
  timeout 5 xdotool windowactivate --sync "$WIN" >/dev/null 2>&1 || true
  xdotool key --clearmodifiers "$@"
}

# text_at X Y: prints the whole text of the field or pane at client X Y,
# copied through the clipboard; retried until the copy shows.
text_at() {
  local marker="copy-marker-$RANDOM$RANDOM" text="" attempt
  for attempt in 1 2 3 4 5 6; do
    printf '%s' "$marker" | timeout 30 xclip -selection clipboard -i
    xdotool mousemove --window "$WIN" "$1" "$2" click 1
    keys_to_bench ctrl+a ctrl+c
    for _ in $(seq 60); do
      text=$(timeout 5 xclip -o -selection clipboard 2>/dev/null || true)
      [ "$text" != "$marker" ] && { printf '%s' "$text"; return 0; }
      sleep 0.05
    done
  done
  fail "nothing was copied from the window at $1,$2"
}

# set_text X Y TEXT: replaces the text of the pane at client X Y with ASCII
# TEXT, typed, until the pane shows it.
set_text() {
  local attempt
  for attempt in 1 2 3 4 5 6; do
    xdotool mousemove --window "$WIN" "$1" "$2" click 1
    keys_to_bench ctrl+a BackSpace
    xdotool type --delay 5 "$3"
    [ "$(text_at "$1" "$2")" = "$3" ] && return 0
  done
  fail "could not type '$3' into the window at $1,$2"
}

# frame: prints "LEFT TOP RIGHT BOTTOM" of the frame around the bench's
# window, from its client area and the frame extents openbox reports.
frame() {
  local x y w h l r t b
  read -r x y w h < <(geometry)
  read -r l r t b < <(xprop -id "$WIN" _NET_FRAME_EXTENTS | sed -n 's/.*= *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\)$/\1 \2 \3 \4/p')
  [ -n "$b" ] || fail "openbox reports no frame extents"
  echo "$((x - l)) $((y - t)) $((x + w + r)) $((y + h + b))"
}
frame_reported() { [[ $(xprop -id "$WIN" _NET_FRAME_EXTENTS) == *'= '* ]]; }

# ---- without a window manager: nothing reports a frame, so the assumed
# 4-pixel frame counts, and a first run writes the fourteen lines of a
# 1920 x 1080 screen at 96 dpi.
# No reset when the last client leaves: the window searches below come and
# go while the bench starts, and a reset refuses the bench's connection.
fdfile="$work/display"
x11_socket_dir
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fdfile" >/dev/null 2>&1 &
BARE_X=$!
until_true 30 "the bare X server did not start" test -s "$fdfile"
rm -f "$ini"
export DISPLAY=":$(head -1 "$fdfile")"
open_bench --
kill -TERM "$BENCH_PID" # closes the window as the operator would
until_true 60 "the bench did not end on SIGTERM" bench_ended
wait "$BENCH_PID" || fail "the bench without a window manager exited with status $?"
BENCH_PID=""
cmp "$ini" "$here/../settings/golden/first-run.ini" ||
  fail "without a window manager the first run wrote: $(cat -A "$ini")"
kill "$BARE_X"
BARE_X=""
echo "no window manager: the fourteen lines"

x11_start "$bin"
# The bench asks openbox for its frame before the first showing, once openbox
# says it answers such requests.
openbox_ready() { [[ $(xprop -root _NET_SUPPORTED 2>/dev/null) == *_NET_REQUEST_FRAME_EXTENTS* ]]; }
until_true 30 "openbox did not come up" openbox_ready

# Toolkit options are not the bench's to read: the design size, centred, the
# command column on the left.
settings
open_bench -- -geometry 900x700+10+10 -reverse
read -r x y w h < <(geometry)
[ "$w $h" = "792 573" ] || fail "-geometry was taken: the client area is ${w}x${h}"
[ "$x" -gt 100 ] && [ "$y" -gt 100 ] || fail "-geometry was taken: the window is at $x,$y"
[ "$(text_at 90 270)" = "127.0.0.1" ] || fail "-reverse was taken: no host field at the left"
normal="$x $y $w $h"

# The stored rectangle is the frame openbox draws, centred: its own left,
# top, right and bottom.
until_true 30 "openbox reports no frame extents" frame_reported
read -r left top right bottom < <(frame)
[ "$left $top" = "$(((1920 - (right - left)) / 2)) $(((1080 - (bottom - top)) / 2))" ] ||
  fail "the frame $left,$top,$right,$bottom is not centred"
bench_close
[ "$(ini_value NormPos)" = "$left,$top,$right,$bottom" ] ||
  fail "NormPos=$(ini_value NormPos), the frame stood at $left,$top,$right,$bottom"
first_run=$(cat "$ini")

# The next run puts the frame where it was and writes the same file.
open_bench --
until_true 30 "openbox reports no frame extents" frame_reported
[ "$(frame)" = "$left $top $right $bottom" ] || fail "the second run's frame is at $(frame)"
bench_close
[ "$(cat "$ini")" = "$first_run" ] || fail "the second run wrote another file: $(cat -A "$ini")"

# A stored rectangle larger than the design size is the frame, exactly.
settings PixelsPerInch=96 NormPos=100,100,1100,900
open_bench --
until_true 30 "openbox reports no frame extents" frame_reported
[ "$(frame)" = "100 100 1100 900" ] || fail "NormPos=100,100,1100,900 put the frame at $(frame)"
bench_close
[ "$(ini_value NormPos)" = "100,100,1100,900" ] || fail "NormPos=100,100,1100,900 came back as $(ini_value NormPos)"
echo "frame: the stored rectangle is the frame openbox draws"

# A message box before the first showing, from the load failure (component
# not registered) or a bad stored value: the window lands where a normal
# start puts it.
settings
start QB_CLASS_REGISTRY="$work/empty.reg" --
answer_box "Информация"
until_true 60 "the window did not open after the load failure" bench_window_up
after_box=$(geometry)
[ "$after_box" = "$normal" ] || fail "after the load failure the window is at $after_box, on a normal start at $normal"
bench_close
settings Flags=1e9
start --
answer_box "quorbelin-test"
until_true 60 "the window did not open after a bad stored value" bench_window_up
after_box=$(geometry)
[ "$after_box" = "$normal" ] || fail "after a bad stored value the window is at $after_box, on a normal start at $normal"
bench_close

# A bad stored value costs only itself: the stored rectangle is still where
# the frame stands after the message, and the close keeps it and heals the
# file.
settings ShowCmd=zz PixelsPerInch=96 NormPos=100,100,900,700
start --
answer_box "quorbelin-test"
until_true 60 "the window did not open after a bad stored value" bench_window_up
until_true 30 "openbox reports no frame extents" frame_reported
[ "$(frame)" = "100 100 900 700" ] || fail "with ShowCmd=zz the stored NormPos=100,100,900,700 put the frame at $(frame)"
bench_close
[ "$(ini_value NormPos)" = "100,100,900,700" ] || fail "with ShowCmd=zz the close stored NormPos=$(ini_value NormPos)"
[ "$(ini_value ShowCmd)" = 1 ] || fail "with ShowCmd=zz the close stored ShowCmd=$(ini_value ShowCmd)"
echo "boxes before the first showing: the window where it belongs"

# A minimised start with flag bit 1: brought back, the window is maximised.
settings ShowCmd=2 Flags=2
start --
iconic() {
  WIN=$(xdotool search --name "^$title\$" 2>/dev/null | head -1 || true)
  [ -n "$WIN" ] && [[ $(xprop -id "$WIN" WM_STATE) == *'state: Iconic'* ]]
}
until_true 60 "ShowCmd=2 did not start the window minimised" iconic
wmctrl -i -a "$WIN"
maximised() {
  local state
  state=$(xprop -id "$WIN" _NET_WM_STATE)
  viewable "$WIN" && [[ $state == *_NET_WM_STATE_MAXIMIZED_VERT* && $state == *_NET_WM_STATE_MAXIMIZED_HORZ* ]]
}
until_true 60 "brought back, the window is not maximised" maximised
bench_close
[ "$(ini_value ShowCmd)" = 3 ] || fail "the window brought back maximised was saved with ShowCmd=$(ini_value ShowCmd)"
echo "flag bit 1: a minimised start comes back maximised"

# The send column made as wide as it goes in a wide window, the window then
# made as small as it goes: the receive pane keeps its 20-pixel column at
# the right (its text box from 772 to 782) and the splitter next to it can
# be dragged.
settings
open_bench --
client_width() { [ "$(geometry | cut -d' ' -f3)" = "$1" ]; }
xdotool windowsize "$WIN" 1600 573
until_true 30 "the window did not widen" client_width 1600
xdotool mousemove --window "$WIN" 472 200 mousedown 1 mousemove --window "$WIN" 1000 200 \
  mousemove --window "$WIN" 1599 200 mouseup 1
xdotool windowsize "$WIN" 792 573
until_true 30 "the window did not shrink to its minimum" client_width 792
set_text 300 200 send
set_text 777 200 recv
[ "$(text_at 300 200)" = send ] || fail "the receive pane is gone: text typed at its place went into the send pane"
xdotool mousemove --window "$WIN" 765 200 mousedown 1 mousemove --window "$WIN" 600 200 \
  mousemove --window "$WIN" 465 200 mouseup 1
[ "$(text_at 600 200)" = recv ] || fail "the splitter could not be dragged back"
bench_close
echo "receive pane: kept in a small window, the splitter draggable"

# At a scale factor of 2 the design size (1584 x 1146 device pixels) is more
# than the 1920 x 1080 screen holds; the minimum size is not.
settings
open_bench QT_SCALE_FACTOR=2 --
hints=$(xprop -id "$WIN" WM_NORMAL_HINTS)
read -r min_w min_h < <(sed -n 's/.*minimum size: \([0-9]*\) by \([0-9]*\).*/\1 \2/p' <<<"$hints")
[ -n "$min_w" ] || fail "no minimum size in the window's hints: $hints"
[ "$min_w" -le 1920 ] && [ "$min_h" -le 1080 ] || fail "the minimum size ${min_w}x${min_h} is more than the screen"
read -r x y w h < <(geometry)
[ "$h" -le 1080 ] && [ "$w" -le 1920 ] || fail "the window (${w}x${h}) is larger than the screen"
bench_close
echo "window end to end: passed"
