#!/usr/bin/env bash
# The real bench on Wayland sessions, under a headless weston compositor:
# - Wayland with XWayland (WAYLAND_DISPLAY and DISPLAY set, no platform
#   chosen): the bench runs through X11, its window an X11 window of class
#   quorbelin-test, and says nothing about placement;
# - Wayland without XWayland (or with an X display that does not answer), and
#   Wayland chosen by the user (QT_QPA_PLATFORM=wayland) beside XWayland: it
#   runs natively and says once on standard error that the compositor places
#   the window;
# - natively, a run leaves the stored placement keys as they were
#   (wayland_placement_test).
# The bench runs with no locale, as a session may start it: its title still
# reaches X11 whole. Natively the toolkit takes shared-memory buffers, not
# the machine's GL stack: the bench draws with the CPU anyway, and a GL
# driver's own leaks would fail a sanitizer build on some machines only.
# (The installed bench keeps the GL buffers: with the toolkit of Debian 12,
# a window without them gets no frame on compositors that leave the frame
# to the client.)
#   wayland_e2e.sh BIN_DIR
set -euo pipefail
bin=$1
# shellcheck source=../support/x11_socket_dir.sh
source "$(dirname "$0")/../support/x11_socket_dir.sh"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# The window-title search reads titles in the locale's character set.
export LC_ALL=C.UTF-8
no_locale=(-u LANG -u LANGUAGE)
for var in $(compgen -e | grep '^LC_'); do no_locale+=(-u "$var"); done
# A buffer integration that does not exist: the toolkit then uses shared
# memory alone and loads no EGL driver.
shm_only=QT_WAYLAND_CLIENT_BUFFER_INTEGRATION=none
fail() { echo "FAIL: $*" >&2; [ -f "$work/weston.log" ] && tail -20 "$work/weston.log" >&2; exit 1; }
note='место окна выбирает композитор'
title='Тест библиотеки Quorbelin.dll'

unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export XDG_SESSION_TYPE=wayland # as a Wayland session sets it: the toolkit would take Wayland then
export XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
export QB_CLASS_REGISTRY="$work/classes.reg"
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$HOME" "$work/bin"
cp "$bin/quorbelin-test" "$work/bin/"
"$bin/regsvr32" "$bin/Quorbelin.so" >/dev/null
printf '[MainForm]\r\nIPAddrEdit_Text=127.0.0.1\r\n\r\n' >"$work/bin/test.ini"

# weston binds XWayland's socket in the X servers' folder but does not make it.
x11_socket_dir
weston --backend=headless-backend.so --socket=wl-bench --xwayland --idle-time=0 --width=1920 --height=1080 \
  >"$work/weston.log" 2>&1 &
pids+=($!)
xdisplay=""
for _ in $(seq 200); do
  xdisplay=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log")
  [ -S "$XDG_RUNTIME_DIR/wl-bench" ] && [ -n "$xdisplay" ] && break
  sleep 0.05
done
[ -S "$XDG_RUNTIME_DIR/wl-bench" ] && [ -n "$xdisplay" ] || fail "weston did not start with XWayland"
export WAYLAND_DISPLAY=wl-bench

# start_bench NAME [ENV...]: starts the bench with no locale, the given
# environment (options of env first) and shared-memory buffers; its
# standard error goes to $work/NAME.err.
start_bench() {
  local name=$1
  shift
  env "${no_locale[@]}" "$@" "$shm_only" "$work/bin/quorbelin-test" >/dev/null 2>"$work/$name.err" &
  bench_pid=$!
  pids+=("$bench_pid")
}
stop_bench() { kill "$bench_pid" 2>/dev/null || true; wait "$bench_pid" 2>/dev/null || true; }
notes() { cat "$work/$1.err" 2>/dev/null | grep -c "$note" || true; } # 0 until the bench has made its file

# Wayland with XWayland: through X11.
start_bench xwayland DISPLAY="$xdisplay"
win=""
for _ in $(seq 300); do
  win=$(DISPLAY=$xdisplay xdotool search --name "$title" 2>/dev/null | head -1 || true)
  [ -n "$win" ] && break
  kill -0 "$bench_pid" 2>/dev/null || break
  sleep 0.05
done
[ -n "$win" ] || { cat "$work/xwayland.err" >&2; fail "with XWayland the bench's window is no X11 window"; }
DISPLAY=$xdisplay xprop -id "$win" WM_CLASS | grep -qF '"quorbelin-test", "quorbelin-test"' ||
  fail "window class: $(DISPLAY=$xdisplay xprop -id "$win" WM_CLASS)"
[ "$(notes xwayland)" = 0 ] || fail "through X11 the bench spoke of the compositor: $(cat "$work/xwayland.err")"
stop_bench

# Natively: without XWayland, by the user's choice beside it, and when the
# X display named does not answer.
for run in "native -u DISPLAY" "chosen DISPLAY=$xdisplay QT_QPA_PLATFORM=wayland" "stale DISPLAY=:987"; do
  read -r name vars <<<"$run"
  # shellcheck disable=SC2086
  start_bench "$name" $vars
  for _ in $(seq 200); do [ "$(notes "$name")" != 0 ] && break; sleep 0.05; done
  sleep 1 # it is up, and a second note would have come by now
  kill -0 "$bench_pid" 2>/dev/null || fail "$name: the bench ended: $(cat "$work/$name.err")"
  [ "$(notes "$name")" = 1 ] || fail "$name: the note came $(notes "$name") times: $(cat "$work/$name.err")"
  stop_bench
done

# Natively, the stored placement keys survive a run.
env -u DISPLAY QT_QPA_PLATFORM=wayland "$shm_only" "$bin/wayland_placement_test" >"$work/placement.log" 2>&1 ||
  { cat "$work/placement.log" >&2; fail "wayland_placement_test"; }
echo "wayland: X11 through XWayland, native without it or by choice (one note), stored placement kept"
