#!/usr/bin/env bash
# Sets everything up and passes the tests: installs what is missing, builds
# from scratch and runs the whole suite with ctest (window tests offscreen and
# under Xvfb with a window manager), then again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then a short run of each fuzz target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/scripts/deps.sh"
# deps.sh has installed the servers the real-server suite starts: none of its
# tests may skip for want of one here.
export QB_REQUIRE_SERVERS=1

# Each suite runs in a network namespace of its own with only loopback up,
# so no test can reach a real network even by mistake (a mistyped host name
# would ask the network's name server), and in a mount namespace with an
# empty /tmp of its own, as a service gets a private /tmp: a test that leans
# on what another test or an earlier run left there fails every time, not
# only on a new machine. The build folders, ctest's own files (under each
# build folder) and the sanitizers' suppressions lie outside /tmp. Where the
# machine permits neither namespace, or the sources themselves lie under
# /tmp, the suites run with what it permits. Temporary files go to the
# private /tmp whatever TMPDIR says.
private_tmp='mount -t tmpfs -o mode=1777 tmpfs /tmp && export TMPDIR=/tmp && '
if [[ "$(realpath "$root")/" == /tmp/* ]]; then
  echo "Note: the sources are under /tmp, which a private /tmp would hide; the tests share the machine's /tmp."
  private_tmp=''
elif ! unshare -m sh -c "$private_tmp"true 2>/dev/null; then
  echo "Note: no mount namespace here (unshare -m with a tmpfs on /tmp not permitted); the tests share the machine's /tmp."
  private_tmp=''
fi
isolated=()
if unshare -n sh -c 'ip link set lo up' 2>/dev/null; then
  isolated=(unshare ${private_tmp:+-m} -n sh -c "${private_tmp}"'ip link set lo up && exec "$@"' isolated)
else
  echo "Note: no network namespace here (unshare -n not permitted); the tests run on the machine's network."
  [ -z "$private_tmp" ] || isolated=(unshare -m sh -c "${private_tmp}"'exec "$@"' isolated)
fi

passed=0
failed=0
# run_ctest DIR [ctest args...]: runs the suite in DIR and adds up its counts.
run_ctest() {
  local dir=$1 log status=0
  shift
  log=$(mktemp)
  (cd "$dir" && "${isolated[@]}" ctest --output-on-failure --parallel "$jobs" --timeout 600 "$@") 2>&1 | tee "$log" || status=$?
  local total bad
  total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -1)
  bad=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -1)
  rm -f "$log"
  passed=$((passed + ${total:-0} - ${bad:-0}))
  failed=$((failed + ${bad:-0}))
  if [ "$status" -ne 0 ] && [ "${bad:-0}" -eq 0 ]; then failed=$((failed + 1)); fi
  return 0
}

echo "== Build and test"
rm -rf "$root/build-test"
"$root/scripts/build.sh" "$root/build-test" -DQB_WERROR=ON
run_ctest "$root/build-test"

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
rm -rf "$root/build-asan"
"$root/scripts/build.sh" "$root/build-asan" -DQB_SANITIZE=ON -DQB_BUILD_BENCHMARKS=OFF
LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  run_ctest "$root/build-asan"

echo "== Fuzzing (libFuzzer, a few seconds each)"
rm -rf "$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DQB_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build-fuzz" --parallel "$jobs" --target fuzz_ini_document fuzz_ini_integer fuzz_form_storage fuzz_file_load \
  fuzz_receive_transform fuzz_component_receive fuzz_encodings fuzz_class_note
run_ctest "$root/build-fuzz"

echo "Total: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
