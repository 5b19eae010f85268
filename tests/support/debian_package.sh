# What the Debian package tests share (sourced; the caller defines fail()
# and $work): making the packages of a configured, built folder, and judging
# one with lintian.

# build_packages BUILD_DIR: runs cpack -G DEB into $work/out and sets
# version, src (the source folder) and arch.
build_packages() {
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt")
  src=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$1/CMakeCache.txt")
  arch=$(dpkg --print-architecture)
  cpack --config "$1/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
}

# list_files DEB: fails unless every entry is root's and each is a file or
# a folder; writes the entries to $work/contents and "MODE PATH" of each
# file, sorted by path, to $work/files.
list_files() {
  dpkg-deb -c "$1" >"$work/contents"
  awk '$2 != "root/root" { print; bad = 1 } END { exit bad }' "$work/contents" >&2 || fail "entries not owned by root"
  awk '$1 ~ /^-/ { print $1, $6 }' "$work/contents" | sort -k2 >"$work/files"
  ! awk '$1 !~ /^[-d]/' "$work/contents" | grep . || fail "links or special files in the package"
}

# lintian_clean DEB: where lintian is installed, no error and no warning but
# the first upload's (which closes no bug report), and at no level a tag on
# hardening, the copyright file or the overrides.
lintian_clean() {
  command -v lintian >/dev/null || return 0
  lintian --fail-on none -I --pedantic "$1" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log" >&2; fail "lintian did not run"; }
  cat "$work/lintian.log"
  ! grep -E '^[EW]: ' "$work/lintian.log" | grep -v ' initial-upload-closes-no-bugs' >&2 ||
    fail "lintian gives errors or warnings"
  ! grep -E '^[EWIPX]: [^ ]+: (hardening-|[^ ]*copyright|unused-override|mismatched-override)' "$work/lintian.log" >&2 ||
    fail "lintian finds the package's hardening, copyright or overrides wanting"
  echo "lintian: no error, no warning but the first upload's, no hardening or copyright tag"
}
