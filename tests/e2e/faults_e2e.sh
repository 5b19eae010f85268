#!/usr/bin/env bash
# The real bench, driven through its window under Xvfb with a window manager,
# against the demo host in each fault mode: every command ends with its
# report lines and the component's error text, the window stays usable, and
# the settings file is whole at the end.
#   faults_e2e.sh BIN_DIR
set -euo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11.sh"

work=$(mktemp -d)
host_pid=""
stop_host() { if [ -n "$host_pid" ]; then kill "$host_pid" 2>/dev/null || true; wait "$host_pid" 2>/dev/null || true; host_pid=""; fi; }
cleanup() { stop_host; x11_stop; rm -rf "$work"; }
trap cleanup EXIT

bench_copy "$bin" "$work"

# start_host ARGS...: a demo host on 127.0.0.1 and a free port, in $port.
start_host() {
  stop_host
  : >"$work/host.out"
  "$bin/quorbelin-host" --bind 127.0.0.1 --port 0 --lifetime-s 120 "$@" >"$work/host.out" &
  host_pid=$!
  for _ in $(seq 100); do grep -q listening "$work/host.out" && break; sleep 0.05; done
  port=$(awk '{print $NF}' "$work/host.out")
}

printf '[MainForm]\r\nIPAddrEdit_Text=127.0.0.1\r\nTcpPortSpin_Value=1\r\nReadTimeoutSpin_Value=700\r\n\r\n' > "$work/bin/test.ini"
x11_start "$bin"
bench_start "$work/bin/quorbelin-test"
[ "$(copy_from 90 270)" = "127.0.0.1" ] || fail "host field is not loopback"

T='[0-9]{2}:[0-9]{2}:[0-9]{2}  Client\.'
# session NAME PATTERN...: one connect-write-read-disconnect round on $port,
# then the report must match the patterns line by line.
session() {
  local name=$1; shift
  xdotool mousemove --window "$WIN" 300 480 click --repeat 2 --delay 80 1; sleep 0.2
  type_into 80 323 "$port"
  click_connect
  paste_into 330 200 "запрос"
  click_write
  click_read
  click_disconnect
  local report
  report=$(copy_from 300 480)
  mapfile -t lines <<<"$report"
  [ "${#lines[@]}" -eq $# ] || fail "$name: ${#lines[@]} report lines, expected $#:"$'\n'"$report"
  local i=0
  for pattern in "$@"; do
    [[ "${lines[$i]}" =~ ^$pattern$ ]] || fail "$name: line $((i + 1)) is '${lines[$i]}', expected /$pattern/"
    i=$((i + 1))
  done
  echo "$name: ok"
}

start_host; stop_host   # a port nobody listens on
session refused "${T}Connect - ошибка" ".*$port.*" "${T}WriteString - ошибка" ".+" "${T}ReadString - ошибка" ".+" \
  "${T}Disconnect - выполнено"

start_host --mode close
# The first write to a connection the host has closed still leaves this end.
session close "${T}Connect - успешно" "${T}WriteString - успешно" "${T}ReadString - ошибка" ".*оединени.*" \
  "${T}Disconnect - выполнено"

start_host --mode reset
session reset "${T}Connect - успешно" "${T}WriteString - успешно" "${T}ReadString - ошибка" ".*оединени.*" \
  "${T}Disconnect - выполнено"

start_host --mode delay --delay-ms 2000
session late-reply "${T}Connect - успешно" "${T}WriteString - успешно" "${T}ReadString - ошибка" ".*истекло.*" \
  "${T}Disconnect - выполнено"

start_host --mode trickle --interval-ms 30
session trickle "${T}Connect - успешно" "${T}WriteString - успешно" "${T}ReadString - успешно" \
  "${T}Disconnect - выполнено"

start_host --mode flood
session flood "${T}Connect - успешно" "${T}WriteString - успешно" "${T}ReadString - ошибка" ".*МиБ.*" \
  "${T}Disconnect - выполнено"

start_host --mode nolf
session no-line-break "${T}Connect - успешно" "${T}WriteString - успешно" "${T}ReadString - успешно" \
  "${T}Disconnect - выполнено"
[ "$(copy_from 600 200)" = "запрос" ] || fail "reply without a line break was not shown whole"

kill -0 "$BENCH_PID" || fail "the bench has ended"
paste_into 330 200 "ещё живой"
[ "$(copy_from 330 200)" = "ещё живой" ] || fail "the window no longer answers"
bench_close
grep -q $'^\[MainForm\]\r$' "$work/bin/test.ini" && grep -q $'^IPAddrEdit_Text=127.0.0.1\r$' "$work/bin/test.ini" &&
  grep -q $'^ReadTimeoutSpin_Value=700\r$' "$work/bin/test.ini" || fail "settings file damaged: $(cat -A "$work/bin/test.ini")"
echo "faults end to end: passed"
