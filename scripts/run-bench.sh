#!/usr/bin/env bash
# Sets everything up and opens the bench against the demo host:
# installs what is missing, builds, registers the component for this user,
# starts the demo host on 127.0.0.1 port 49152, opens the bench, and stops
# the host when the bench closes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/bin"

"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$root/build"
"$bin/regsvr32" "$bin/Quorbelin.so"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No graphical session (DISPLAY is not set): the bench needs one to open its window." >&2
  exit 1
fi

# A first start points the bench at the demo host instead of its default address.
if [ ! -e "$bin/test.ini" ]; then
  printf '[MainForm]\r\nIPAddrEdit_Text=127.0.0.1\r\nTcpPortSpin_Value=49152\r\n\r\n' > "$bin/test.ini"
fi

"$bin/quorbelin-host" --bind 127.0.0.1 --port 49152 --lifetime-s 28800 &
host_pid=$!
trap 'kill "$host_pid" 2>/dev/null || true; wait "$host_pid" 2>/dev/null || true' EXIT
"$bin/quorbelin-test"
