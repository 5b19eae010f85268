#!/usr/bin/env bash
# Peak memory of a 64 MiB read end to end, above the same program's idle
# baseline, as a multiple of the payload.
#   bench/peak-memory.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-"$root/build"}/bin
payload=$((64 * 1024 * 1024))
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

export QB_CLASS_REGISTRY="$work/classes.reg"
"$bin/regsvr32" "$bin/Quorbelin.so" >/dev/null
"$bin/quorbelin-host" --port 0 --mode flood --flood-bytes "$payload" --flood-line 100 --lifetime-s 300 >"$work/host" &
for _ in $(seq 100); do grep -q listening "$work/host" && break; sleep 0.05; done
port=$(awk '{print $NF}' "$work/host")

peak() { /usr/bin/time -o "$work/time" -f "%M" "$bin/read-memory-probe" "$port" "$1" 2>"$work/probe-$1" >/dev/null; cat "$work/time"; }
idle_kb=$(peak idle)
[ -n "${DEBUG:-}" ] && cat "$work/probe-idle"
read_kb=$(peak read)
[ -n "${DEBUG:-}" ] && cat "$work/probe-read"
above=$(( (read_kb - idle_kb) * 1024 ))
bare_kb=$(peak bare)
echo "idle peak: ${idle_kb} KiB; 64 MiB read peak: ${read_kb} KiB; the text set straight into a text box: ${bare_kb} KiB"
floor=$(( (bare_kb - idle_kb) * 1024 ))
awk -v a="$above" -v f="$floor" -v p="$payload" 'BEGIN {
  printf "read above idle: %.1f MiB = %.2fx the payload (target <= 4x)\n", a / 1048576, a / p
  printf "toolkit floor (text box alone) above idle: %.1f MiB = %.2fx the payload\n", f / 1048576, f / p }'
