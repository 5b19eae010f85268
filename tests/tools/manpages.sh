#!/usr/bin/env bash
# The man pages render without a warning (groff, mandoc's lint when it is
# installed, man -l), their footers all name the package's version (the one
# the programs' --version gives), and every option a program's --help names
# is in its page.
#   manpages.sh MAN_DIR BIN_DIR
set -euo pipefail
export LC_ALL=C.UTF-8
man_dir=$1
bin=$2
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

version=$("$bin/quorbelin-host" --version | awk '{print $2}')
for page in "$man_dir"/*.[1-9]; do
  footer=$(sed -n 's/^\.TH [^ ]* [1-9] [^ ]* "\([^"]*\)".*/\1/p' "$page")
  [ "$footer" = "quorbelin-test $version" ] || fail "$page's footer is \"$footer\", not \"quorbelin-test $version\""
  out=$(groff -k -Tutf8 -man -ww -z "$page" 2>&1) || fail "groff failed on $page"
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
# The component's page lists every member component/Quorbelin.h lists, with
# the same defaults, and the header's quiet gap and reply cap.
header=$(dirname "$0")/../../component/Quorbelin.h
page="$man_dir/quorbelin-client.7"
members=$(sed -n '/^ \* Members of/,/^ \* A failure/s/^ \*   \([A-Za-z0-9]*\).*/\1/p' "$header")
[ -n "$members" ] || fail "no members found in $header"
for member in $members; do
  entry=$(sed -n "/^\\.SH MEMBERS/,/^\\.SH /{/^\\.BI\\? $member\\b/,/^\\.TP/p}" "$page")
  [ -n "$entry" ] || { fail "quorbelin-client.7 does not list $member"; continue; }
  default=$(grep -o "^ \* *$member\\b.*default [0-9]*" "$header" | grep -o '[0-9]*$' || true)
  [ -z "$default" ] || grep -q "default $default\\b" <<<"$entry" || fail "quorbelin-client.7 gives $member a default other than $default"
done
gap=$(sed -n 's/^#define QB_QUIET_GAP_MS \([0-9]*\)$/\1/p' "$header")
grep -q "quiet for $gap ms" "$page" || fail "quorbelin-client.7 does not give the quiet gap of $gap ms"
cap=$(( $(sed -n 's/^#define QB_READ_CAP_BYTES (\(.*\))$/\1/p' "$header" | tr -d u) ))
grep -q "($cap bytes" "$page" || fail "quorbelin-client.7 does not give the reply cap of $cap bytes"
exit "$failed"
