#!/usr/bin/env bash
# The man pages render without a warning (groff, mandoc's lint when it is
# installed, man -l), and every option a program's --help names is in its
# page.
#   manpages.sh MAN_DIR BIN_DIR
set -euo pipefail
export LC_ALL=C.UTF-8
man_dir=$1
bin=$2
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

for page in "$man_dir"/*.1; do
  out=$(groff -man -ww -z "$page" 2>&1) || fail "groff failed on $page"
  [ -z "$out" ] || fail "groff warns on $page: $out"
  if command -v mandoc >/dev/null; then
    out=$(mandoc -T lint -W warning "$page" 2>&1) || fail "mandoc lint on $page: $out"
  fi
  out=$(MANWIDTH=80 man -l "$page" 2>&1 >/dev/null) || fail "man -l failed on $page"
  [ -z "$out" ] || fail "man -l warns on $page: $out"
done

for program in quorbelin-host quorbelin-call; do
  page="$man_dir/$program.1"
  [ -f "$page" ] || { fail "no man page for $program"; continue; }
  text=$(MANWIDTH=200 man -l "$page" 2>/dev/null)
  for option in $("$bin/$program" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u); do
    grep -q -- "$option" <<<"$text" || fail "$program --help names $option, its man page does not"
  done
done
exit "$failed"
