#!/usr/bin/env bash
# The README's first command: installs what the bench needs, builds the
# bench, the component, its registration tool and the demo host (no tests,
# no benchmarks) into build-bench/, registers the component for this user,
# starts the demo host on 127.0.0.1 (port 49152, or a free port when that
# one is taken), makes sure it listens, and opens the bench against it. The
# host stops when the bench closes.
#
# For tests: QB_BENCH_BIN=DIR takes the programs from DIR and builds nothing;
# QB_BENCH_INSTEAD=COMMAND runs COMMAND in place of the bench (no display
# needed) while the host listens, with QB_DEMO_PORT set to the host's port.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
bin=${QB_BENCH_BIN:-"$build/bin"}
usual_port=49152

fail() { echo "run-bench: $*" >&2; exit 1; }

build_bench() {
  "$root/scripts/deps.sh" --bench
  mkdir -p "$build"
  local log="$build/build.log"
  echo "Building the bench, the component, its registration tool and the demo host in $build (log: $log) ..."
  if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
           -DQB_BUILD_TESTS=OFF -DQB_BUILD_BENCHMARKS=OFF -DQB_BUILD_PYTHON=OFF &&
         cmake --build "$build" --parallel "$(nproc)"; } >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    fail "the build failed (last lines above, all of it in $log)"
  fi
}

# start_host PORT: starts the demo host on 127.0.0.1:PORT (0: a free port the
# system picks) and waits for it to say it listens; sets host_pid and
# host_port, or returns 1 with the host's message in $work/host.err.
start_host() {
  : >"$work/host.out"
  "$bin/quorbelin-host" --bind 127.0.0.1 --port "$1" --lifetime-s 28800 >"$work/host.out" 2>"$work/host.err" &
  host_pid=$!
  for _ in $(seq 100); do
    host_port=$(sed -n 's/^listening on 127\.0\.0\.1 \([0-9][0-9]*\)$/\1/p' "$work/host.out")
    [ -n "$host_port" ] && return 0
    if ! kill -0 "$host_pid" 2>/dev/null; then
      wait "$host_pid" 2>/dev/null || true
      host_pid=""
      return 1
    fi
    sleep 0.1
  done
  echo "it did not say it listens within 10 s" >"$work/host.err"
  stop_host
  return 1
}

stop_host() {
  [ -n "${host_pid:-}" ] || return 0
  kill "$host_pid" 2>/dev/null || true
  wait "$host_pid" 2>/dev/null || true
  host_pid=""
}

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# stored KEY: the value of KEY in test.ini's [MainForm] section (names in any
# letter case, the last occurrence counts, blanks and CR stripped).
stored() {
  tr -d '\r' <"$ini" | awk -F= -v key="$(printf '%s' "$1" | tr '[:upper:]' '[:lower:]')" '
    /^[ \t]*\[/ { section = tolower($0); gsub(/[][ \t]/, "", section); next }
    section == "mainform" && index($0, "=") {
      name = tolower($1); gsub(/^[ \t]+|[ \t]+$/, "", name)
      if (name == key) { value = substr($0, index($0, "=") + 1); gsub(/^[ \t]+|[ \t]+$/, "", value) }
    }
    END { print value }'
}

[ -n "${QB_BENCH_BIN:-}" ] || build_bench
"$bin/regsvr32" "$bin/Quorbelin.so"

if [ -z "${QB_BENCH_INSTEAD:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  fail "no graphical session (neither DISPLAY nor WAYLAND_DISPLAY is set): the bench needs one to open its window"
fi

work=$(mktemp -d)
host_pid=""
trap 'stop_host; rm -rf "$work"' EXIT

if ! start_host "$usual_port"; then
  taken=$(cat "$work/host.err")
  start_host 0 || fail "the demo host could not start: $(cat "$work/host.err")"
  echo "Port $usual_port is not free ($taken); the demo host uses port $host_port instead."
fi
listening "$host_port" || fail "the demo host says it listens on 127.0.0.1 port $host_port, but nothing answers there"
echo "Demo host: 127.0.0.1, port $host_port."

# The bench finds test.ini beside itself (its folder here is writable).
ini="$bin/test.ini"
if [ ! -e "$ini" ]; then
  printf '[MainForm]\r\nIPAddrEdit_Text=127.0.0.1\r\nTcpPortSpin_Value=%s\r\n\r\n' "$host_port" >"$ini"
  echo "First start: the bench opens with host 127.0.0.1 and port $host_port."
elif [ "$(stored IPAddrEdit_Text)" != 127.0.0.1 ] || [ "$(stored TcpPortSpin_Value)" != "$host_port" ]; then
  echo "The bench opens with the host and port stored in $ini;" \
       "to reach the demo host, type 127.0.0.1 in \"IP-адрес\" and $host_port in \"TCP-порт\" before pressing Connect."
fi

if [ -n "${QB_BENCH_INSTEAD:-}" ]; then
  QB_DEMO_PORT=$host_port bash -c "$QB_BENCH_INSTEAD"
else
  "$bin/quorbelin-test"
fi
