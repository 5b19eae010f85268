#!/usr/bin/env bash
# The panes of the real bench under Xvfb with a window manager, where the
# window system is what is tested: a double click selects a word in the send
# and receive panes (the X primary selection gets it) and empties the report
# pane; Ctrl+Z and Ctrl+Shift+Z undo and redo what the operator typed, and
# take back nothing the program put in; a lone CR shows as the pane's own
# drawn mark, read off the screen.
#   panes_e2e.sh BIN_DIR
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11.sh"

work=$(mktemp -d)
cleanup() { pkill -P $$ -x timeout 2>/dev/null || true; x11_stop; rm -rf "$work"; }
trap cleanup EXIT

bench_copy "$bin" "$work"
# Loopback, and a port nothing listens on: Connect fails at once, which is a
# report line of the program's.
printf '[MainForm]\r\nIPAddrEdit_Text=127.0.0.1\r\nTcpPortSpin_Value=1\r\n' > "$work/bin/test.ini"

x11_start "$bin"
bench_start "$work/bin/quorbelin-test"

# Client-area points inside each pane, and the panes' places. Two clicks on
# one point within the double-click time are a double click (which empties
# the report pane): after a copy the keys go on to the pane without one.
send=(330 200); send_below=(330 300); receive=(600 200)
report=(300 480); report_right=(500 530); report_left=(100 520)
send_left=195; receive_left=479; panes_top=40

# A double click on the long word of the first line selects it, in both
# panes the operator types into.
word=bbbbbbbbbbbbbbbbbbbb
for pane in "$send_left" "$receive_left"; do
  paste_into $((pane + 60)) 200 "aaaa $word cccc"
  xdotool mousemove --window "$WIN" $((pane + 4 + 60)) $((panes_top + 8)) click --repeat 2 --delay 80 1
  selection_is primary "$word" || fail "a double click at $pane did not select the word: $(timeout 5 xclip -o -selection primary 2>&1)"
done
[ "$(copy_from "${send[@]}")" = "aaaa $word cccc" ] || fail "the double click changed the send pane"

# Undo and redo of typing; the paste before it stays. (Typed at the start:
# typing right after a paste's end joins the paste's undo step, as in the
# toolkit's own text boxes.)
paste_into "${send[@]}" "base" # the focus stays in the pane from here on
xdotool key --clearmodifiers ctrl+a Left
xdotool type --delay 20 "typed"
xdotool key --clearmodifiers ctrl+z
got=$(copy_from "${send[@]}")
[ "$got" = "base" ] || fail "Ctrl+Z did not take the typing back: $got"
xdotool key --clearmodifiers ctrl+shift+z
got=$(copy_from "${send[@]}")
[ "$got" = "typedbase" ] || fail "Ctrl+Shift+Z did not bring the typing back: $got"

# Report lines are the program's: Ctrl+Z takes none back; a double click
# empties the pane, so the next lines are its only ones.
click_connect
lines=$(copy_from "${report[@]}")
[ "$(printf '%s\n' "$lines" | grep -c 'Client.Connect - ошибка')" = 1 ] || fail "report log: $lines"
xdotool key --clearmodifiers ctrl+z
[ "$(copy_from "${report_right[@]}")" = "$lines" ] || fail "Ctrl+Z took back a report line"
xdotool mousemove --window "$WIN" "${report[@]}" click --repeat 2 --delay 80 1
click_connect
again=$(copy_from "${report_left[@]}")
[ "$(printf '%s\n' "$again" | grep -c 'Client.Connect')" = 1 ] || fail "the double click left the report log: $again"

# Eight lone CRs: eight marks drawn in the mark's colour, read off the screen.
paste_into "${send[@]}" $'\r\r\r\r\r\r\r\r'
[ "$(copy_from "${send[@]}")" = $'\r\r\r\r\r\r\r\r' ] || fail "the send pane does not hold the lone CRs"
click "${send_below[@]}" # the selection goes, the marks show in their own colour
seen=""
for _ in $(seq 100); do
  seen=$("$bin/qbtest_mark_pixels" "$WIN" "$send_left" "$panes_top" 270 24)
  read -r _ pixels _ cells <<<"$seen"
  [ "$pixels" -ge 80 ] && [ "$cells" -ge 8 ] && break
  sleep 0.05
done
[ "$pixels" -ge 80 ] && [ "$cells" -ge 8 ] || fail "no eight drawn marks on the screen: $seen"

bench_close
echo "panes end to end: passed"
