#!/usr/bin/env bash
# Pasting into every editable field of the real bench under Xvfb with a
# window manager: a clipboard owner that answers one request and exits (as a
# program does that copies and then ends), no clipboard owner at all, a
# picture, and megabytes of text. The bench survives each; one-line fields
# take the text up to its first line break, so the settings file stays whole.
#   paste_e2e.sh BIN_DIR
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11.sh"

work=$(mktemp -d)
cleanup() { x11_stop; rm -rf "$work"; }
trap cleanup EXIT

bench_copy "$bin" "$work"
printf '[MainForm]\r\nIPAddrEdit_Text=127.0.0.1\r\n' > "$work/bin/test.ini"
awk 'BEGIN { for (i = 0; i < 200000; i++) print "строка текста" }' > "$work/big.txt" # 5.2 MB
picture="$here/../../app/icons/quorbelin-test-16.png"

x11_start "$bin"
bench_start "$work/bin/quorbelin-test"

# Client-area points inside each editable field.
fields=("330 200 WSMemo" "600 200 RSMemo" "300 480 ReportMemo" "90 270 IPAddrEdit" "80 318 TcpPortSpin"
        "80 366 ReadTimeoutSpin")

alive() {
  kill -0 "$BENCH_PID" 2>/dev/null && return 0
  local status=0
  wait "$BENCH_PID" || status=$?
  tail -20 "$BENCH_LOG" >&2
  fail "the bench died (status $status) on a paste into $1"
}

# paste_all WHAT [TEXT]: pastes into every field in turn; with TEXT, each
# paste has its own clipboard owner that answers once more after it is known
# to own the clipboard (a read of the test's), and then exits: the paste is
# over when it has.
paste_all() {
  local what=$1 x y name owner status
  for f in "${fields[@]}"; do
    read -r x y name <<<"$f"
    owner=""
    if [ -n "${2:-}" ]; then
      printf '%s' "$2" | timeout 20 xclip -loops 2 -selection clipboard -i &
      owner=$!
      selection_is clipboard "$2" || fail "the clipboard did not take the text to paste"
    fi
    click "$x" "$y"
    xdotool key --clearmodifiers ctrl+a ctrl+v
    if [ -n "$owner" ]; then
      status=0
      wait "$owner" || status=$?
      [ "$status" -eq 0 ] || fail "the paste into $name did not ask the clipboard's owner (status $status)"
    else
      sleep 0.5
    fi
    alive "$name ($what)"
  done
}

paste_all "an owner that answers once and exits" "Привет"
timeout 5 xclip -o -selection clipboard >/dev/null 2>&1 && fail "the clipboard still has an owner"
paste_all "no clipboard owner"

timeout 60 xclip -loops 20 -selection clipboard -t image/png -i "$picture" &
sleep 0.3
paste_all "a picture"

# One owner serves all these pastes, so that no transfer is cut short; the
# bench handles its input in order, so the pane's text is checked through the
# primary selection (the pane's text selected last) and the one-line fields
# through the settings file written at the close.
timeout 300 xclip -selection clipboard -i "$work/big.txt" &
big_owner=$!
sleep 0.3
paste_all "megabytes of text"
click 330 200
xdotool key --clearmodifiers ctrl+a
whole=""
for _ in $(seq 120); do
  [ "$(timeout 10 xclip -o -selection primary 2>/dev/null || true)" = "$(cat "$work/big.txt")" ] && { whole=yes; break; }
  sleep 1
done
[ -n "$whole" ] || fail "the send pane does not hold the pasted text whole"
kill "$big_owner" 2>/dev/null || true

bench_close
ini=$(iconv -f CP1251 -t UTF-8 "$work/bin/test.ini")
grep -q $'^IPAddrEdit_Text=строка текста\r$' <<<"$ini" || fail "the host field did not keep the first line alone"
bad=$(grep -v -e $'^\\[MainForm\\]\r$' -e $'^\r$' -E -e '^[A-Za-z0-9_]+(\([0-9]+x[0-9]+\))?=[^\r]*'$'\r$' <<<"$ini" || true)
[ -z "$bad" ] || fail "the settings file has lines that are no key: $(printf '%s' "$bad" | cat -A)"
echo "paste end to end: passed"
