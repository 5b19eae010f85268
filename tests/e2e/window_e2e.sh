#!/usr/bin/env bash
# The real bench's window under Xvfb with a window manager: toolkit options on
# the command line have no effect, the window is centred the same way with or
# without a message box before its first showing, and at a large scale
# factor its minimum size still fits the screen.
#   window_e2e.sh BIN_DIR
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11.sh"

work=$(mktemp -d)
cleanup() { x11_stop; rm -rf "$work"; }
trap cleanup EXIT

bench_copy "$bin" "$work"
fresh_settings() { printf '[MainForm]\r\nIPAddrEdit_Text=127.0.0.1\r\n' > "$work/bin/test.ini"; }

x11_start

# Toolkit options are not the bench's to read: the design size, centred, the
# command column on the left.
fresh_settings
bench_start "$work/bin/quorbelin-test" -geometry 900x700+10+10 -reverse
read -r x y w h < <(geometry)
[ "$w $h" = "792 573" ] || fail "-geometry was taken: the client area is ${w}x${h}"
[ "$x" -gt 100 ] && [ "$y" -gt 100 ] || fail "-geometry was taken: the window is at $x,$y"
[ "$(copy_from 90 270)" = "127.0.0.1" ] || fail "-reverse was taken: no host field at the left"
normal="$x $y $w $h"
bench_close

# start_after_box TITLE ENV...: starts the bench with the environment
# given, answers the message box TITLE that comes before the window, and
# sets BENCH_PID and WIN.
start_after_box() {
  local title=$1 box=""
  shift
  env "$@" "$work/bin/quorbelin-test" >"$BENCH_LOG" 2>&1 &
  BENCH_PID=$!
  for _ in $(seq 200); do
    for id in $(xdotool search --name "^$title\$" 2>/dev/null || true); do
      xwininfo -id "$id" | grep -q IsViewable && box=$id
    done
    [ -n "$box" ] && break
    sleep 0.05
  done
  [ -n "$box" ] || fail "the message '$title' did not appear"
  sleep 0.3
  xdotool windowactivate --sync "$box" >/dev/null 2>&1 || true
  xdotool key --clearmodifiers Return
  find_bench_window
  [ -n "$WIN" ] || fail "the window did not open after the message '$title'"
  sleep 0.3
}

# A message box before the first showing, from the load failure (component
# not registered) or a bad stored value: the window lands where a normal
# start puts it.
fresh_settings
start_after_box "Информация" QB_CLASS_REGISTRY="$work/empty.reg"
after_box=$(geometry)
[ "$after_box" = "$normal" ] || fail "after the load failure the window is at $after_box, on a normal start at $normal"
bench_close
printf '[MainForm]\r\nIPAddrEdit_Text=127.0.0.1\r\nFlags=1e9\r\n' > "$work/bin/test.ini"
start_after_box "quorbelin-test"
after_box=$(geometry)
[ "$after_box" = "$normal" ] || fail "after a bad stored value the window is at $after_box, on a normal start at $normal"
bench_close

# At a scale factor of 2 the design size (1584 x 1146 device pixels) is more
# than the 1920 x 1080 screen holds; the minimum size is not.
fresh_settings
QT_SCALE_FACTOR=2 bench_start "$work/bin/quorbelin-test"
hints=$(xprop -id "$WIN" WM_NORMAL_HINTS)
read -r min_w min_h < <(sed -n 's/.*minimum size: \([0-9]*\) by \([0-9]*\).*/\1 \2/p' <<<"$hints")
[ -n "$min_w" ] || fail "no minimum size in the window's hints: $hints"
[ "$min_w" -le 1920 ] && [ "$min_h" -le 1080 ] || fail "the minimum size ${min_w}x${min_h} is more than the screen"
read -r x y w h < <(geometry)
[ "$h" -le 1080 ] && [ "$w" -le 1920 ] || fail "the window (${w}x${h}) is larger than the screen"
bench_close
echo "window end to end: passed"
