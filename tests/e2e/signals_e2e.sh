#!/usr/bin/env bash
# Ending the real bench by a signal, under Xvfb with a window manager:
# SIGTERM or SIGHUP closes the window as the operator would (the settings
# file written with the run's values, the client released, exit status 0),
# also while a message box is open; a second signal ends it at once.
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

# ended_by SIGNAL: sends it and waits (bounded) for the bench to end; sets STATUS.
ended_by() {
  kill "-$1" "$BENCH_PID"
  for _ in $(seq 300); do kill -0 "$BENCH_PID" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$BENCH_PID" 2>/dev/null && { kill -9 "$BENCH_PID"; fail "the bench did not end on SIG$1"; }
  STATUS=0
  wait "$BENCH_PID" || STATUS=$?
}

x11_start
for signal in TERM HUP; do
  start_settings
  : >"$work/calls.log"
  bench_start "$work/bin/quorbelin-test"
  type_into 80 323 "4321"
  sleep 0.3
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

# A second signal ends the bench at once: both arrive while it is stopped, so
# the second finds the first one's close request still pending.
start_settings
bench_start "$work/bin/quorbelin-test"
kill -STOP "$BENCH_PID"
kill -HUP "$BENCH_PID"
kill -TERM "$BENCH_PID"
kill -CONT "$BENCH_PID"
for _ in $(seq 300); do kill -0 "$BENCH_PID" 2>/dev/null || break; sleep 0.05; done
STATUS=0
wait "$BENCH_PID" || STATUS=$?
[ "$STATUS" -eq 143 ] || [ "$STATUS" -eq 129 ] || fail "a second signal: exit status $STATUS, not that of the signal"
cmp -s "$work/bin/test.ini" <(printf '[MainForm]\r\nIPAddrEdit_Text=127.0.0.1\r\n') ||
  fail "a second signal: the settings file was written"
echo "signals end to end: passed"
