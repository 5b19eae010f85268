# Helpers for driving the real bench under Xvfb with the openbox window
# manager. Source this file; every wait is bounded.
#
# The X tools read window titles and selections in the locale's character
# set: in the POSIX locale no Cyrillic title converts, and the window-title
# search finds nothing. They run in C.UTF-8 (always there on Debian), as do
# the programs the tests start, unless a test says otherwise.
export LC_ALL=C.UTF-8

# shellcheck source=../support/x11_socket_dir.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/x11_socket_dir.sh"

X11_PIDS=()

# x11_start BIN_DIR: an X server and a window manager that handles requests;
# exports DISPLAY.
x11_start() {
  local fdfile
  x11_socket_dir
  fdfile=$(mktemp)
  # No reset when the last client leaves: a reset refuses the clients that
  # connect meanwhile, such as a window manager slow to start on a busy machine.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fdfile" >/dev/null 2>&1 &
  X11_PIDS+=($!)
  for _ in $(seq 600); do [ -s "$fdfile" ] && break; sleep 0.05; done
  [ -s "$fdfile" ] || { rm -f "$fdfile"; fail "Xvfb did not start"; }
  export DISPLAY=":$(head -1 "$fdfile")"
  rm -f "$fdfile"
  x11_start_window_manager "$1"
}

# x11_start_window_manager BIN_DIR: starts openbox and waits until it handles
# requests; one that ends before that is started again, three times at most.
# Openbox announces itself (wmctrl -m answers, _NET_SUPPORTED is set) a
# moment before it listens for requests on the root window, and a request
# sent in between reaches nobody. The bench sends its frame-extents request
# once, before its first showing: it would wait in vain and count the
# assumed frame. So openbox counts as started once it has answered such a
# request (qbtest_wm_answers sends one until it does).
x11_start_window_manager() {
  local wm end status
  X11_WM_LOG=$(mktemp)
  for _ in 1 2 3; do
    openbox >"$X11_WM_LOG" 2>&1 &
    wm=$!
    end=$((SECONDS + 60))
    while [ "$SECONDS" -lt "$end" ] && kill -0 "$wm" 2>/dev/null; do
      status=0
      "$1/qbtest_wm_answers" 1 2>/dev/null || status=$?
      if [ "$status" -eq 0 ]; then
        X11_PIDS+=("$wm")
        return 0
      fi
      [ "$status" -eq 1 ] || fail "no X display $DISPLAY for the window manager"
    done
    kill "$wm" 2>/dev/null || true
    wait "$wm" 2>/dev/null || true
  done
  cat "$X11_WM_LOG" >&2
  fail "the window manager did not start"
}

x11_stop() {
  pkill -f "xclip.*-display $DISPLAY" 2>/dev/null || true
  for pid in "${X11_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -f "${X11_WM_LOG:-}"
}

fail() { echo "FAIL: $*" >&2; exit 1; }

# bench_copy BIN_DIR WORK [MODULE]: the bench copied into WORK/bin, with
# MODULE (default the component) registered in a class registry of WORK's
# own; exports BENCH_LOG and QB_CLASS_REGISTRY.
bench_copy() {
  mkdir "$2/bin"
  cp "$1/quorbelin-test" "$2/bin/"
  export BENCH_LOG="$2/bench.log"
  export QB_CLASS_REGISTRY="$2/classes.reg"
  "$1/regsvr32" "$1/${3:-Quorbelin.so}" >/dev/null
}

# find_bench_window: sets WIN to the bench's window once it is viewable, or
# to nothing after 10 s.
find_bench_window() {
  WIN=""
  for _ in $(seq 200); do
    WIN=$(xdotool search --name "Тест библиотеки Quorbelin.dll" 2>/dev/null | head -1 || true)
    [ -n "$WIN" ] && xwininfo -id "$WIN" | grep -q IsViewable && break
    WIN=""
    sleep 0.05
  done
}

# bench_start EXE [ARGS...]: starts the bench and sets BENCH_PID and WIN.
bench_start() {
  "$@" >"${BENCH_LOG:-/dev/null}" 2>&1 &
  BENCH_PID=$!
  find_bench_window
  [ -n "$WIN" ] || { cat "${BENCH_LOG:-/dev/null}" >&2; xwininfo -root -tree | grep -i quorbelin >&2; fail "the bench window did not appear"; }
  sleep 0.3
}

bench_ended() { ! kill -0 "$BENCH_PID" 2>/dev/null; }
# bench_stacks: what the window manager knows of the bench's window, and
# where the bench's threads stand (where gdb is installed).
bench_stacks() {
  { wmctrl -m; wmctrl -l -p; xwininfo -id "$WIN" | grep -E 'Map State|geometry'; xprop -id "$WIN" WM_STATE _NET_WM_STATE; } >&2 2>/dev/null || true
  if command -v gdb >/dev/null; then
    timeout 60 gdb -p "$BENCH_PID" -batch -ex 'thread apply all bt 25' 2>/dev/null | grep -E '^(Thread|#)' >&2 || true
  fi
}

# bench_close: asks the window manager to close the window, as its close
# button does, until the bench has ended (a request can be lost while a
# loaded machine lags), and checks that it ended with status 0.
bench_close() {
  local end=$((SECONDS + 60)) status=0
  until bench_ended; do
    if [ "$SECONDS" -ge "$end" ]; then
      bench_stacks
      kill -9 "$BENCH_PID"
      tail -20 "${BENCH_LOG:-/dev/null}" >&2
      fail "the bench did not end after its window was closed"
    fi
    wmctrl -i -c "$WIN" 2>/dev/null || true
    for _ in $(seq 40); do bench_ended && break; sleep 0.05; done
  done
  wait "$BENCH_PID" || status=$?
  BENCH_PID=""
  [ "$status" -eq 0 ] || { tail -40 "${BENCH_LOG:-/dev/null}" >&2; fail "the bench exited with status $status"; }
}

# Client-area coordinates of the window's members at their design places.
click() { xdotool mousemove --window "$WIN" "$1" "$2" click 1; sleep 0.15; }
click_connect() { click 97 52; }
click_disconnect() { click 97 87; }
click_write() { click 97 122; }
click_read() { click 97 157; }

# geometry: prints "X Y W H" of the client area.
geometry() {
  xwininfo -id "$WIN" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width:/{w=$NF} /Height:/{h=$NF} END{print x, y, w, h}'
}

# selection_is SELECTION TEXT: waits (bounded) for the X selection
# (clipboard or primary) to hold TEXT.
selection_is() {
  for _ in $(seq 200); do
    [ "$(timeout 5 xclip -o -selection "$1" 2>/dev/null || true)" = "$2" ] && return 0
    sleep 0.05
  done
  return 1
}

# paste_into X Y TEXT: the pane or field at X Y holds TEXT, pasted over its
# text. The clipboard is known to hold TEXT before the paste, however slowly
# its owner starts on a busy machine.
paste_into() {
  printf '%s' "$3" | timeout 60 xclip -selection clipboard -i >/dev/null 2>&1 &
  selection_is clipboard "$3" || fail "the clipboard did not take the text to paste"
  click "$1" "$2"
  xdotool key --clearmodifiers ctrl+a ctrl+v
}

# copy_from X Y: prints the whole text of the pane or field at X Y. The
# clipboard holds a marker first, so the copy is known to have happened once
# the marker is gone (the bench may still be busy with earlier input).
copy_from() {
  local marker="copy-marker-$RANDOM$RANDOM" text=""
  printf '%s' "$marker" | timeout 60 xclip -selection clipboard -i >/dev/null 2>&1 &
  selection_is clipboard "$marker" || fail "the clipboard did not take the marker"
  click "$1" "$2"
  xdotool key --clearmodifiers ctrl+a ctrl+c
  for _ in $(seq 200); do
    text=$(timeout 5 xclip -o -selection clipboard 2>/dev/null || true)
    [ "$text" != "$marker" ] && break
    sleep 0.05
  done
  [ "$text" != "$marker" ] || fail "nothing was copied from the window at $1,$2"
  printf '%s' "$text"
}

# Replaces the text of the one-line field at X Y with ASCII text.
type_into() {
  click "$1" "$2"
  xdotool key --clearmodifiers ctrl+a BackSpace
  xdotool type --delay 5 "$3"
}
