#!/usr/bin/env bash
# The README's first command (scripts/run-bench.sh) with the usual port 49152
# held by another listener, taking the programs from BIN_DIR and running a
# probe in place of the bench: the demo host moves to a free port, a first
# test.ini points at it and the host answers there, an existing test.ini is
# left alone and the operator is told what to type, and a host that does not
# listen never gets the bench started against it.
#   run_bench_test.sh SOURCE_DIR BIN_DIR
set -euo pipefail
src=$1
built=$2
work=$(mktemp -d)
holder=""
cleanup() { [ -n "$holder" ] && kill "$holder" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" QB_CLASS_REGISTRY="$work/classes.reg"
mkdir -p "$HOME"
unset DISPLAY WAYLAND_DISPLAY

# Another program holds the usual port (if one already does, so much the better).
"$built/quorbelin-host" --bind 127.0.0.1 --port 49152 --lifetime-s 300 >/dev/null 2>&1 &
holder=$!
for _ in $(seq 100); do answers 49152 && break; sleep 0.05; done
answers 49152 || fail "could not hold port 49152"

mkdir "$work/bin"
cp "$built/regsvr32" "$built/Quorbelin.so" "$built/quorbelin-host" "$work/bin/"
run_bench() { QB_BENCH_BIN=$1 QB_BENCH_INSTEAD=$2 bash "$src/scripts/run-bench.sh" >"$work/out" 2>&1; }

# First start: test.ini is written with the host's port, and the host echoes there.
probe='port=$(tr -d "\r" <"$QB_BENCH_BIN/test.ini" | sed -n "s/^TcpPortSpin_Value=//p")
  exec 3<>"/dev/tcp/127.0.0.1/$port"; printf "ping\n" >&3; read -r -t 10 reply <&3
  [ "$reply" = ping ] && [ "$port" = "$QB_DEMO_PORT" ] && echo "probe: echoed on $port"'
run_bench "$work/bin" "$probe" || { cat "$work/out" >&2; fail "run-bench.sh failed with port 49152 taken"; }
port=$(sed -n 's/^Demo host: 127\.0\.0\.1, port \([0-9]*\)\.$/\1/p' "$work/out")
[ -n "$port" ] && [ "$port" != 49152 ] || { cat "$work/out" >&2; fail "no other port was printed"; }
grep -q "^Port 49152 is not free" "$work/out" || fail "the taken port was not mentioned: $(cat "$work/out")"
grep -qx "probe: echoed on $port" "$work/out" || fail "the host did not answer on the port in test.ini: $(cat "$work/out")"
[ "$(cat "$work/bin/test.ini")" = "$(printf '[MainForm]\r\nIPAddrEdit_Text=127.0.0.1\r\nTcpPortSpin_Value=%s\r\n\r' "$port")" ] ||
  fail "first test.ini: $(cat -A "$work/bin/test.ini")"
grep -q "Quorbelin.Client" "$QB_CLASS_REGISTRY" || fail "the component was not registered"
for _ in $(seq 100); do answers "$port" || break; sleep 0.05; done
! answers "$port" || fail "the demo host still runs after the bench ended"

# An existing test.ini is left as it is; the operator is told the port to type.
printf '[MainForm]\r\nNormPos=1,2,3,4\r\nipaddredit_text = 127.0.0.1\r\nTcpPortSpin_Value=49152\r\n\r\n' >"$work/bin/test.ini"
cp "$work/bin/test.ini" "$work/before.ini"
run_bench "$work/bin" true || { cat "$work/out" >&2; fail "run-bench.sh failed with a test.ini"; }
cmp -s "$work/bin/test.ini" "$work/before.ini" || fail "an existing test.ini was changed"
port=$(sed -n 's/^Demo host: 127\.0\.0\.1, port \([0-9]*\)\.$/\1/p' "$work/out")
grep -qF "type 127.0.0.1 in \"IP-адрес\" and $port in \"TCP-порт\"" "$work/out" ||
  fail "the operator was not told the port: $(cat "$work/out")"

# Hosts that are not there: the bench is never started.
for fake in 'echo "quorbelin-host: Address already in use" >&2; exit 1' \
            '[ "$4" = 0 ] || { echo "quorbelin-host: Address already in use" >&2; exit 1; }; echo "listening on 127.0.0.1 9"; exec sleep 30'; do
  rm -rf "$work/fake" "$work/started"
  mkdir "$work/fake"
  cp "$work/bin/regsvr32" "$work/bin/Quorbelin.so" "$work/fake/"
  printf '#!/bin/sh\n%s\n' "$fake" >"$work/fake/quorbelin-host"
  chmod 755 "$work/fake/quorbelin-host"
  if run_bench "$work/fake" "touch '$work/started'"; then
    cat "$work/out" >&2
    fail "run-bench.sh succeeded with a host that is not there ($fake)"
  fi
  [ ! -e "$work/started" ] || fail "the bench was started against a host that is not there ($fake)"
  grep -q "^run-bench: the demo host" "$work/out" || fail "no plain message: $(cat "$work/out")"
  [ ! -e "$work/fake/test.ini" ] || fail "test.ini was written for a host that is not there"
done
echo "run-bench.sh: port 49152 taken, moved to a free port; existing test.ini kept; absent hosts refused"
