#!/usr/bin/env bash
# The real bench executable, with the real component registered, under Xvfb
# with a window manager: a whole session against the demo host, the settings
# file it leaves, and a second start that comes back as it was left.
#   bench_e2e.sh BIN_DIR
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11.sh"

work=$(mktemp -d)
host_pid=""
cleanup() { [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null; x11_stop; rm -rf "$work"; }
trap cleanup EXIT

bench_copy "$bin" "$work"

"$bin/quorbelin-host" --bind 127.0.0.1 --port 0 --lifetime-s 120 >"$work/host.out" &
host_pid=$!
for _ in $(seq 100); do grep -q listening "$work/host.out" && break; sleep 0.05; done
port=$(awk '{print $NF}' "$work/host.out")

# The host field is set to loopback before the bench ever starts.
printf '[MainForm]\r\nIPAddrEdit_Text=127.0.0.1\r\nTcpPortSpin_Value=%s\r\n\r\n' "$port" > "$work/bin/test.ini"

x11_start "$bin"
cd /   # the settings file is found beside the executable, not here
xdpyinfo >/dev/null || fail "no display $DISPLAY"
bench_start "$work/bin/quorbelin-test"

read -r x y w h < <(geometry)
[ "$w" = 792 ] && [ "$h" = 573 ] || fail "client area is ${w}x${h}, not 792x573"
cx=$((x + w / 2)); cy=$((y + h / 2))
[ $((cx - 960)) -le 12 ] && [ $((960 - cx)) -le 12 ] && [ $((cy - 540)) -le 16 ] && [ $((540 - cy)) -le 16 ] ||
  fail "window not centred: client at $x,$y"

[ "$(copy_from 90 270)" = "127.0.0.1" ] || fail "host field was not restored from the settings file"

text='Привет, хост! Ёлка'
click_connect
paste_into 330 200 "$text"
click_write
click_read
received=$(copy_from 600 200)
[ "$received" = "$text" ] || fail "receive pane holds '$received'"
click_disconnect

report=$(copy_from 300 480)
expected='^[0-9]{2}:[0-9]{2}:[0-9]{2}  Client\.Connect - успешно
[0-9]{2}:[0-9]{2}:[0-9]{2}  Client\.WriteString - успешно
[0-9]{2}:[0-9]{2}:[0-9]{2}  Client\.ReadString - успешно
[0-9]{2}:[0-9]{2}:[0-9]{2}  Client\.Disconnect - выполнено$'
printf '%s' "$report" | grep -Pzq "$(printf '%s' "$expected" | sed -z 's/\n/\\n/g')" || fail "report log: $report"

# within_ten_seconds CMD...: waits (bounded) until CMD succeeds. The window
# manager carries out a move, a resize or a change of state in its own time.
within_ten_seconds() {
  for _ in $(seq 200); do "$@" && return 0; sleep 0.05; done
  return 1
}
maximized() { xprop -id "$WIN" _NET_WM_STATE | grep -q MAXIMIZED_HORZ; }

# Move and resize, close, and the settings file records it.
read -r x0 y0 _ _ < <(geometry)
xdotool windowmove "$WIN" 200 150
xdotool windowsize "$WIN" 900 650
moved_and_sized() { read -r x y w h < <(geometry); [ "$x $y" != "$x0 $y0" ] && [ "$w $h" = "900 650" ]; }
within_ten_seconds moved_and_sized || fail "the window was not moved and sized: $(geometry)"
read -r x1 y1 w1 h1 < <(geometry)
bench_close
grep -q $'^IPAddrEdit_Text=127.0.0.1\r$' "$work/bin/test.ini" || fail "host not saved"
grep -q $'^TcpPortSpin_Value='"$port"$'\r$' "$work/bin/test.ini" || fail "port not saved"
grep -q $'^ShowCmd=1\r$' "$work/bin/test.ini" || fail "show state not saved"

# A second start comes back at the same place and size.
xdpyinfo >/dev/null || fail "no display $DISPLAY"
bench_start "$work/bin/quorbelin-test"
read -r x2 y2 w2 h2 < <(geometry)
[ "$x2 $y2 $w2 $h2" = "$x1 $y1 $w1 $h1" ] || fail "came back at $x2,$y2 ${w2}x${h2}, left at $x1,$y1 ${w1}x${h1}"
wmctrl -i -r "$WIN" -b add,maximized_vert,maximized_horz
within_ten_seconds maximized || fail "the window was not maximised"
bench_close
grep -q $'^ShowCmd=3\r$' "$work/bin/test.ini" || fail "maximised state not saved"

xdpyinfo >/dev/null || fail "no display $DISPLAY"
bench_start "$work/bin/quorbelin-test"
xprop -id "$WIN" _NET_WM_STATE | grep -q MAXIMIZED_HORZ || fail "did not come back maximised"
wmctrl -i -r "$WIN" -b remove,maximized_vert,maximized_horz
restored() { ! maximized && read -r _ _ w3 h3 < <(geometry) && [ "$w3 $h3" = "$w1 $h1" ]; }
within_ten_seconds restored || fail "restored from maximised to $(geometry), not ${w1}x${h1}"
bench_close
echo "bench end to end: passed"
