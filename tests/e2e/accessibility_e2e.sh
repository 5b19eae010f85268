#!/usr/bin/env bash
# What a screen reader hears: the real bench under Xvfb, its accessibility
# tree read through AT-SPI on a private session bus, compared with the names
# in accessible_names.expected.
#   accessibility_e2e.sh BIN_DIR
set -euo pipefail
if [ -z "${QB_PRIVATE_SESSION_BUS:-}" ]; then
  QB_PRIVATE_SESSION_BUS=1 exec timeout 240 dbus-run-session -- bash "$0" "$@"
fi
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/x11.sh"

work=$(mktemp -d)
cleanup() { if [ -n "${BENCH_PID:-}" ]; then kill "$BENCH_PID" 2>/dev/null || true; fi; x11_stop; rm -rf "$work"; }
trap cleanup EXIT

bench_copy "$bin" "$work"
printf '[MainForm]\r\nIPAddrEdit_Text=127.0.0.1\r\n' > "$work/bin/test.ini"

x11_start "$bin"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 # as when a screen reader runs
bench_start "$work/bin/quorbelin-test"
timeout 90 /usr/bin/python3 "$here/accessible_names.py" "$BENCH_PID" >"$work/heard.txt" ||
  fail "could not read the accessibility tree"
diff -u "$here/accessible_names.expected" "$work/heard.txt" || fail "a screen reader hears other names (diff above)"
bench_close
echo "accessibility end to end: passed"
