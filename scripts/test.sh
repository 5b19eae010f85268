#!/usr/bin/env bash
# Sets everything up and passes the tests: installs what is missing, builds
# from scratch and runs the whole suite with ctest (window tests offscreen
# and under Xvfb with a window manager).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build-test"

"$root/scripts/deps.sh"
rm -rf "$dir"
"$root/scripts/build.sh" "$dir" -DQB_WERROR=ON
cd "$dir"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
