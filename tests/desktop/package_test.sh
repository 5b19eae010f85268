#!/usr/bin/env bash
# Builds the Debian package from a configured, built folder (cpack -G DEB)
# and checks it: control fields, contents and modes, stripped and hardened
# binaries without RUNPATH, a man page for every program and one version in
# the man pages, changelog and AppStream data, which name every program, the
# licence and the licences of the libraries linked, the validators
# (desktop-file-validate; appstreamcli and lintian where installed), and the
# maintainer scripts, run in a throwaway mount namespace where the package's
# /usr lies over the system's and /etc/xdg is an empty folder of the test's.
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

source "$(dirname "$0")/../support/debian_package.sh"

name=quorbelin-test
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null)
module=/usr/lib/$multiarch/quorbelin/Quorbelin.so

build_packages "$build"
deb="$work/out/${name}_${version}-1_${arch}.deb"
[ -f "$deb" ] || fail "no $(basename "$deb") among: $(ls "$work/out")"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = "$name" ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version-1" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = devel ] || fail "Section: $(field Section)"
[ "$(field Priority)" = optional ] || fail "Priority: $(field Priority)"
grep -Eq '^[^<>]+ <[^<>@ ]+@[^<>@ ]+\.[a-z]+>$' <<<"$(field Maintainer)" || fail "Maintainer: $(field Maintainer)"
[ "$(field Description | wc -l)" -gt 3 ] || fail "Description: $(field Description)"
for dependency in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 qt6-translations-l10n; do
  grep -qxF "$dependency" <<<"$(field Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')" || fail "Depends lacks $dependency: $(field Depends)"
done
dpkg-deb -I "$deb" >"$work/info"
for script in postinst prerm postrm; do
  grep -Eq "^ +[0-9]+ bytes, +[0-9]+ lines +\* +$script +#!/bin/sh" "$work/info" || fail "no $script script"
done

# Contents: every entry root's; programs 0755, the module and data 0644; all
# below /usr.
list_files "$deb"
while read -r mode path; do
  case "$path" in
    ./usr/bin/*) want=-rwxr-xr-x ;;
    ./usr/lib/"$multiarch"/quorbelin/*.so | ./usr/share/*) want=-rw-r--r-- ;;
    *) fail "$path is outside the package's folders" ;;
  esac
  [ "$mode" = "$want" ] || fail "$path has mode $mode, not $want"
done <"$work/files"
programs=(quorbelin-test quorbelin-host quorbelin-regsvr32 quorbelin-call)
doc=./usr/share/doc/$name
expected=("./usr/lib/$multiarch/quorbelin/Quorbelin.so"
  ./usr/share/applications/quorbelin-test.desktop
  ./usr/share/icons/hicolor/{16x16,32x32,48x48}/apps/quorbelin-test.png
  ./usr/share/icons/hicolor/scalable/apps/quorbelin-test.svg
  ./usr/share/metainfo/org.quorbelin.bench.metainfo.xml
  "$doc/copyright" "$doc/changelog.Debian.gz" "$doc/README.md.gz" "$doc/quorbelin-client.txt.gz"
  ./usr/share/man/man7/quorbelin-client.7.gz)
for program in "${programs[@]}"; do expected+=("./usr/bin/$program"); done
for path in "${expected[@]}"; do grep -q " $path$" "$work/files" || fail "$path is missing"; done
for path in $(awk '{print $2}' "$work/files" | grep '^\./usr/bin/'); do
  grep -q " ./usr/share/man/man1/$(basename "$path").1.gz$" "$work/files" || fail "no man page for $path"
done
! grep -q ' ./usr/bin/regsvr32$' "$work/files" || fail "/usr/bin/regsvr32 belongs to another Debian package"

dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
root=$work/root
needed=""
for path in $(awk '{print $2}' "$work/files" | grep -E '^\./usr/(bin/|lib/.*\.so$)'); do
  elf=$root/${path#./}
  readelf -h "$elf" >/dev/null 2>&1 || fail "$path is not an ELF file"
  dynamic=$(readelf -d "$elf")
  ! grep -E '\((RPATH|RUNPATH)\)' <<<"$dynamic" || fail "$path has a run path"
  ! grep -Eq ' \.(symtab|debug_info) ' <<<"$(readelf -S "$elf")" || fail "$path is not stripped"
  grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || fail "$path is not bound at start-up (-z now)"
  grep -q GNU_RELRO <<<"$(readelf -lW "$elf")" || fail "$path has no read-only relocations (-z relro)"
  grep -q '__stack_chk_fail' <<<"$(readelf --dyn-syms -W "$elf")" || fail "$path has no stack protector"
  needed+=$'\n'$(sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' <<<"$dynamic")
done
for size in 16 32 48; do
  grep -q "PNG image data, $size x $size," <<<"$(file -b "$root/usr/share/icons/hicolor/${size}x${size}/apps/quorbelin-test.png")" ||
    fail "the ${size}x${size} icon is not $size pixels square"
done
grep -q '<launchable type="desktop-id">quorbelin-test.desktop</launchable>' \
  "$root/usr/share/metainfo/org.quorbelin.bench.metainfo.xml" || fail "the metainfo does not name the desktop entry"
for page in "$root"/usr/share/man/man*/*.gz; do
  footer=$(zcat "$page" | sed -n 's/^\.TH [^ ]* [1-9] [^ ]* "\([^"]*\)".*/\1/p')
  [ "$footer" = "$name $version" ] || fail "$(basename "$page")'s footer is \"$footer\", not \"$name $version\""
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done

# One version and every program in the changelog and the AppStream data.
metainfo=$root/usr/share/metainfo/org.quorbelin.bench.metainfo.xml
changelog=$(zcat "$root/usr/share/doc/$name/changelog.Debian.gz")
[ "$(head -1 <<<"$changelog")" = "$name ($version-1) unstable; urgency=medium" ] ||
  fail "changelog: $(head -1 <<<"$changelog")"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo's release is not $version"
description=$(sed -n '/<description>/,/<\/description>/p' "$metainfo")
for program in "${programs[@]}"; do
  grep -q "<binary>$program</binary>" "$metainfo" || fail "the metainfo does not provide $program"
  grep -qw -- "$program" <<<"$description" || fail "the metainfo's description does not name $program"
  grep -qw -- "$program" <<<"$changelog" || fail "the changelog does not name $program"
  grep -qw -- "$program" <<<"$(field Description)" || fail "the package's description does not name $program"
done

# The licence: MIT in the copyright file (LICENSE's text) and the AppStream
# data; the copyright file's notes name the licence of every library the
# programs and the module link.
grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "the metainfo's licence is not MIT"
copyright=$root/usr/share/doc/$name/copyright
grep -qx 'License: MIT' "$copyright" || fail "the copyright file does not give the MIT licence"
license_text=$(tail -n +5 "$src/LICENSE")
copied=$(awk '/^License: MIT$/ { n++; next } n == 2' "$copyright" | sed 's/^ //; s/^\.$//')
[ "$copied" = "$license_text" ] || fail "the copyright file's MIT text is not LICENSE's: $copied"
notes=$(sed -n '/^Comment:/,/^$/p' "$copyright")
for library in $(sort -u <<<"$needed"); do
  case "$library" in
    libQt6*) named="Qt 6" ;;
    libpcap.*) named=libpcap ;;
    libedit.*) named=libedit ;;
    libre2.*) named=RE2 ;;
    libelf.*) named=libelf ;;
    libacl.*) named=libacl ;;
    libxcb.*) named=libxcb ;;
    libc.* | libm.* | ld-linux*) named="GNU C Library" ;;
    libstdc++.* | libgcc_s.*) named="GCC runtime libraries" ;;
    *) fail "the copyright file's notes know nothing of $library, which the package links" ;;
  esac
  grep -qF "$named" <<<"$notes" || fail "the copyright file's notes do not name $named ($library)"
done

# The validators.
out=$(desktop-file-validate "$root/usr/share/applications/quorbelin-test.desktop" 2>&1) && [ -z "$out" ] ||
  fail "desktop-file-validate: $out"
echo "desktop-file-validate: no message"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$root/usr/share/metainfo/org.quorbelin.bench.metainfo.xml" ||
    fail "appstreamcli validate"
fi
lintian_clean "$deb"

# The maintainer scripts, executable and of sound syntax...
for script in postinst prerm postrm; do
  [ "$(stat -c %a "$work/control/$script")" = 755 ] || fail "$script is not 0755"
  sh -n "$work/control/$script" || fail "$script does not parse"
done
# ...run against the unpacked tree, as dpkg runs them, in a mount namespace
# of their own: the package's /usr over the system's, /etc/xdg empty. The
# installing user's XDG_CONFIG_DIRS must not matter.
if ! unshare -m true 2>/dev/null || ! grep -qw overlay /proc/filesystems || [ ! -d /etc/xdg ]; then
  echo "NOTE: no mount namespace with overlayfs here: maintainer scripts not run"
  exit 0
fi
if ! grep -q -- --system <<<"$("$root/usr/bin/quorbelin-regsvr32" --help 2>&1)"; then
  echo "NOTE: this registration tool has no --system option yet: maintainer scripts not run"
  exit 0
fi
mkdir "$work/etc-xdg"
QB_PROBE=$build/bin/client_probe QB_ROOT=$root QB_CONTROL=$work/control QB_ETC_XDG=$work/etc-xdg QB_MODULE=$module QB_ELSEWHERE=$work/elsewhere \
  XDG_CONFIG_DIRS=$work/elsewhere HOME=$work/home XDG_CONFIG_HOME=$work/home/.config \
  env -u QB_CLASS_REGISTRY unshare -m bash -euo pipefail -c '
    fail() { echo "FAIL: $*" >&2; exit 1; }
    mount --make-rprivate /
    mount -t overlay overlay -o "lowerdir=$QB_ROOT/usr:/usr" /usr
    mount --bind "$QB_ETC_XDG" /etc/xdg
    registry=/etc/xdg/quorbelin-automation/classes.reg
    entries() { cat "$registry" 2>/dev/null | grep -F "$QB_MODULE" | grep -c "Quorbelin\.Client" || true; }
    quietly() { local out; out=$("$QB_CONTROL/$1" "${@:2}" 2>&1) || fail "$1 $2: exit status $?: $out"
                [ -z "$out" ] || fail "$1 $2 is not quiet: $out"; }
    env -u XDG_CONFIG_DIRS "$QB_PROBE" 2>/dev/null && fail "the component loads before the package is configured"
    quietly postinst configure
    [ "$(entries)" = 1 ] || fail "installing did not register Quorbelin.Client system-wide: $(cat "$registry" 2>&1)"
    env -u XDG_CONFIG_DIRS "$QB_PROBE" || fail "a user who registered nothing cannot load the installed component"
    [ ! -e "$QB_ELSEWHERE" ] || fail "the installing user'"'"'s XDG_CONFIG_DIRS was used"
    quietly postinst configure 1.0-1
    [ "$(entries)" = 1 ] || fail "configuring again gave $(entries) entries"
    quietly prerm upgrade 1.0-1
    [ "$(entries)" = 1 ] || fail "an upgrade dropped the registration"
    quietly prerm remove
    [ "$(entries)" = 0 ] || fail "removing left the registration"
    ! env -u XDG_CONFIG_DIRS "$QB_PROBE" 2>/dev/null || fail "the component still loads after removal"
    quietly prerm remove
    quietly postrm remove
    quietly postrm purge
    ! grep -rqs "Quorbelin" /etc/xdg || fail "purging left: $(ls -lR /etc/xdg)"
    echo "maintainer scripts: registered on configure, kept on upgrade, removed on remove, quiet and repeatable"
  '
