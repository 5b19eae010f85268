#!/usr/bin/env bash
# Builds into the given directory (default build/), after checking that the
# Debian packages it needs are there (it names the scripts/deps.sh command that
# installs what is missing, and stops).
#   scripts/build.sh [BUILD_DIR] [extra cmake arguments...]
#       everything: the bench, the component, its registration tool, the
#       demo host, quorbelin-call, the Python package, the tests and the
#       benchmarks (what scripts/deps.sh installs)
#   scripts/build.sh --python [BUILD_DIR] [extra cmake arguments...]
#       only the component, its registration tool, the demo host,
#       quorbelin-call and the Python package with its pytest plugin (what
#       scripts/deps.sh --python installs); no tests, no benchmarks
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps_option=()
parts=(-DQB_BUILD_TESTS=ON -DQB_BUILD_BENCHMARKS=ON)
targets=()
if [ "${1:-}" = --python ]; then
  shift
  deps_option=(--python)
  parts=(-DQB_BUILD_TESTS=OFF -DQB_BUILD_BENCHMARKS=OFF -DQB_BUILD_PYTHON=ON)
  targets=(--target Quorbelin regsvr32 quorbelin-host quorbelin-call quorbelin_native)
fi
dir=${1:-"$root/build"}
shift || true

if command -v dpkg-query >/dev/null; then
  if ! missing=$("$root/scripts/deps.sh" "${deps_option[@]}" --missing); then
    echo "build.sh: missing Debian packages: $missing" >&2
    echo "build.sh: install them with: bash scripts/deps.sh${deps_option[*]:+ ${deps_option[*]}}" >&2
    exit 1
  fi
fi
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${parts[@]}" "$@" >/dev/null
cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
