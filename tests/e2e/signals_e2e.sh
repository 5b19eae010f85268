#!/usr/bin/env bash
# Ending the real bench by a signal, under Xvfb with a window manager:
# SIGTERM or SIGHUP closes the window as the operator would (the settings
# file written with the run's values, the client released, exit status 0),
# also while a message box is open (before the window's first showing too),
# and when one event sends a signal twice;
# a second signal a while later ends it at once.
#   signals_e2e.sh BIN_DIR
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11.sh"

work=$(mktemp -d)
cleanup() { if [ -n "${BENCH_PID:-}" ]; then kill -9 "$BENCH_PID" 2>/dev/null || true; fi; x11_stop; rm -rf "$work"; }
trap cleanup EXIT

export QB_RECORDER_LOG="$work/calls.log"
bench_copy "$bin" "$work" qbtest_recorder.so
start_settings() { printf '[MainForm]\r\nIPAddrEdit_Text=127.0.0.1\r\n' > "$work/bin/test.ini"; }

# typed_port TEXT: types TEXT into the port field and waits until the bench
# has taken it: the signal that follows must not overtake the keys.
typed_port() {
  type_into 80 323 "$1"
  [ "$(copy_from 80 323)" = "$1" ] || fail "the port field does not hold $1"
}

# ended_by SIGNAL: sends it and waits (bounded) for the bench to end; sets STATUS.
ended_by() {
  kill "-$1" "$BENCH_PID"
  wait_for_end "SIG$1"
}

# wait_for_end WHAT: waits (bounded) for the bench to end after WHAT; sets STATUS.
wait_for_end() {
  for _ in $(seq 300); do kill -0 "$BENCH_PID" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$BENCH_PID" 2>/dev/null && { kill -9 "$BENCH_PID"; fail "the bench did not end on $1"; }
  STATUS=0
  wait "$BENCH_PID" || STATUS=$?
}

x11_start "$bin"
for signal in TERM HUP; do
  start_settings
  : >"$work/calls.log"
  bench_start "$work/bin/quorbelin-test"
  typed_port "4321"
  ended_by "$signal"
  [ "$STATUS" -eq 0 ] || fail "SIG$signal: exit status $STATUS, not 0"
  grep -q $'^TcpPortSpin_Value=4321\r$' "$work/bin/test.ini" || fail "SIG$signal: the port typed in was not saved"
  grep -q $'^ShowCmd=1\r$' "$work/bin/test.ini" || fail "SIG$signal: the placement was not saved"
  [ "$(tail -1 "$work/calls.log")" = "release" ] || fail "SIG$signal: the client was not released"
  echo "SIG$signal: closed in order"
done

# While the load-failure message waits for its OK.
start_settings
QB_CLASS_REGISTRY="$work/empty.reg" "$work/bin/quorbelin-test" >"$BENCH_LOG" 2>&1 &
BENCH_PID=$!
for _ in $(seq 200); do
  for id in $(xdotool search --name '^Информация$' 2>/dev/null || true); do
    xwininfo -id "$id" | grep -q IsViewable && break 2
  done
  sleep 0.05
done
sleep 0.3
ended_by TERM
[ "$STATUS" -eq 0 ] || fail "SIGTERM over a message box: exit status $STATUS, not 0"
grep -q $'^FormVersion=0\r$' "$work/bin/test.ini" || fail "SIGTERM over a message box: the settings were not written"
echo "SIGTERM over a message box: closed in order"

# While the message of a stored value that does not read waits for its OK,
# before the window's first showing: the box closes, then the window once it
# is up, and the close saves the whole set, so the file heals and keeps the
# stored placement.
for signal in TERM HUP; do
  printf '[MainForm]\r\nIPAddrEdit_Text=127.0.0.1\r\nShowCmd=abc\r\nPixelsPerInch=96\r\nNormPos=100,100,900,700\r\n' \
    >"$work/bin/test.ini"
  "$work/bin/quorbelin-test" >"$BENCH_LOG" 2>&1 &
  BENCH_PID=$!
  box=""
  for _ in $(seq 600); do
    for id in $(xdotool search --name '^quorbelin-test$' 2>/dev/null || true); do
      xwininfo -id "$id" | grep -q IsViewable && box=$id
    done
    [ -n "$box" ] && break
    sleep 0.05
  done
  [ -n "$box" ] || fail "SIG$signal over a bad stored value: the message did not appear"
  ended_by "$signal"
  [ "$STATUS" -eq 0 ] || fail "SIG$signal over a bad stored value: exit status $STATUS, not 0"
  grep -q $'^ShowCmd=1\r$' "$work/bin/test.ini" || fail "SIG$signal over a bad stored value: the file did not heal"
  grep -q $'^NormPos=100,100,900,700\r$' "$work/bin/test.ini" ||
    fail "SIG$signal over a bad stored value: the stored placement was lost"
  echo "SIG$signal over a bad stored value: closed in order"
done

# Two signals at once, as when a terminal closes (SIGHUP from the kernel and
# again from the shell) or `timeout` ends a run: one close request, the run
# ends in order. Both arrive while the bench is stopped, so it takes them back
# to back (two of the same kind would merge into one while pending).
start_settings
bench_start "$work/bin/quorbelin-test"
typed_port "4321"
kill -STOP "$BENCH_PID"
kill -HUP "$BENCH_PID"
kill -TERM "$BENCH_PID"
kill -CONT "$BENCH_PID"
wait_for_end "two signals at once"
[ "$STATUS" -eq 0 ] || fail "two signals at once: exit status $STATUS, not 0"
grep -q $'^TcpPortSpin_Value=4321\r$' "$work/bin/test.ini" || fail "two signals at once: the port typed in was not saved"
echo "two signals at once: closed in order"

# A second signal a while after the first ends the bench at once: here the
# component holds the close up in its release, before the settings are saved.
start_settings
QB_RECORDER_RELEASE_MS=20000 bench_start "$work/bin/quorbelin-test"
kill -TERM "$BENCH_PID"
sleep 1.5
kill -0 "$BENCH_PID" 2>/dev/null || fail "the close was not held up by the release"
ended_by TERM
[ "$STATUS" -eq 143 ] || fail "a second signal: exit status $STATUS, not that of the signal"
cmp -s "$work/bin/test.ini" <(printf '[MainForm]\r\nIPAddrEdit_Text=127.0.0.1\r\n') ||
  fail "a second signal: the settings file was written"
echo "signals end to end: passed"
