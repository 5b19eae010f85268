#!/usr/bin/env bash
# Builds the Debian packages from a configured, built folder (cpack -G DEB)
# and checks python3-quorbelin: control fields, contents and modes (Debian's
# Python layout, no bytecode), a stripped and hardened compiled module,
# lintian as strict as for the bench's package, its maintainer scripts; then,
# in a throwaway mount namespace where both packages' /usr lies over the
# system's and /etc/xdg is a folder of the test's, the bench's postinst
# registers the component system-wide and the README's pytest example runs
# as an ordinary user with nothing on PYTHONPATH.
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

source "$(dirname "$0")/../support/debian_package.sh"

name=python3-quorbelin
main=quorbelin-test
site=./usr/lib/python3/dist-packages

build_packages "$build"
deb="$work/out/${name}_${version}-1_${arch}.deb"
main_deb="$work/out/${main}_${version}-1_${arch}.deb"
[ -f "$deb" ] && [ -f "$main_deb" ] || fail "not both packages among: $(ls "$work/out")"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = "$name" ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version-1" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = python ] || fail "Section: $(field Section)"
[ "$(field Source)" = "$main" ] || fail "Source: $(field Source)"
[ "$(field Description | head -1)" = "Python module and pytest plugin for the Quorbelin test bench" ] ||
  fail "Description: $(field Description)"
depends=$(field Depends | tr ',' '\n' | sed 's/^ *//')
for dependency in "$main (= $version-1)" "python3 (>= 3.11~)" "python3 (<< 3.12)"; do
  grep -qxF "$dependency" <<<"$depends" || fail "Depends lacks $dependency: $(field Depends)"
done
for library in libc6 libstdc++6; do
  grep -q "^$library\( \|$\)" <<<"$depends" || fail "Depends lacks $library: $(field Depends)"
done
! grep -q "qt6\|fonts-wine" <<<"$(field Depends) $(field Recommends)" || fail "the bench's own dependencies: $(field Depends)"
[ "$(field Recommends)" = python3-pytest ] || fail "Recommends: $(field Recommends)"

# Contents: the package under dist-packages with its .dist-info, its
# documents; no bytecode; every entry root's, files 0644.
list_files "$deb"
while read -r mode path; do
  case "$path" in
    "$site"/quorbelin/* | "$site/quorbelin-$version.dist-info"/* | ./usr/share/doc/"$name"/* | \
      ./usr/share/lintian/overrides/"$name") ;;
    *) fail "$path is outside the package's folders" ;;
  esac
  [ "$mode" = -rw-r--r-- ] || fail "$path has mode $mode, not -rw-r--r--"
done <"$work/files"
! grep -E '\.pyc$|__pycache__' "$work/contents" || fail "bytecode in the package"
extension=$(grep -o "$site/quorbelin/_native\.cpython-311-[^ ]*\.so$" "$work/files") || fail "no compiled module"
for path in __init__.py __init__.pyi _build.py _errors.py _reply.py demo_host.py pytest_plugin.py py.typed; do
  grep -q " $site/quorbelin/$path$" "$work/files" || fail "quorbelin/$path is missing"
done
for path in METADATA entry_points.txt; do
  grep -q " $site/quorbelin-$version.dist-info/$path$" "$work/files" || fail "the .dist-info lacks $path"
done
for path in copyright changelog.Debian.gz; do
  grep -q " ./usr/share/doc/$name/$path$" "$work/files" || fail "/usr/share/doc/$name/$path is missing"
done

dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
dynamic=$(readelf -d "$work/root/$extension")
! grep -E '\((RPATH|RUNPATH)\)' <<<"$dynamic" || fail "the compiled module has a run path"
! grep -Eq ' \.(symtab|debug_info) ' <<<"$(readelf -S "$work/root/$extension")" || fail "the compiled module is not stripped"
grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || fail "the compiled module is not bound at load (-z now)"
grep -q GNU_RELRO <<<"$(readelf -lW "$work/root/$extension")" || fail "the compiled module has no -z relro"
grep -q '__stack_chk_fail' <<<"$(readelf --dyn-syms -W "$work/root/$extension")" || fail "the compiled module has no stack protector"
grep -q '^quorbelin = quorbelin.pytest_plugin$' "$work/root/$site/quorbelin-$version.dist-info/entry_points.txt" ||
  fail "the .dist-info does not declare the pytest plugin"
grep -qx "HOST_PROGRAM = \"/usr/bin/quorbelin-host\"" "$work/root/$site/quorbelin/_build.py" ||
  fail "the installed package does not start the installed demo host: $(cat "$work/root/$site/quorbelin/_build.py")"
changelog=$(zcat "$work/root/usr/share/doc/$name/changelog.Debian.gz")
[ "$(head -1 <<<"$changelog")" = "$main ($version-1) unstable; urgency=medium" ] || fail "changelog: $(head -1 <<<"$changelog")"
grep -qx 'License: MIT' "$work/root/usr/share/doc/$name/copyright" || fail "the copyright file does not give the MIT licence"
grep -q pybind11 "$work/root/usr/share/doc/$name/copyright" || fail "the copyright file does not name pybind11"

lintian_clean "$deb"
for script in postinst prerm; do
  [ "$(stat -c %a "$work/control/$script")" = 755 ] || fail "$script is not 0755"
  sh -n "$work/control/$script" || fail "$script does not parse"
done

# Both packages as installed: the README's example as the user nobody.
if ! unshare -m true 2>/dev/null || ! grep -qw overlay /proc/filesystems || [ ! -d /etc/xdg ] || ! id nobody >/dev/null 2>&1; then
  echo "NOTE: no mount namespace with overlayfs, or no user nobody, here: the installed packages not tried"
  exit 0
fi
dpkg-deb -x "$main_deb" "$work/root"
dpkg-deb -e "$main_deb" "$work/main-control"
mkdir -m 755 "$work/etc-xdg" "$work/user"
chmod 755 "$work"
/usr/bin/python3 "$src/tests/python/readme_example.py" "$src/README.md" >"$work/user/test_echo.py"
chown -R nobody: "$work/user"
QB_ROOT=$work/root QB_CONTROL=$work/main-control QB_ETC_XDG=$work/etc-xdg QB_USER=$work/user \
  env -u QB_CLASS_REGISTRY -u PYTHONPATH -u XDG_CONFIG_DIRS unshare -m bash -euo pipefail -c '
    fail() { echo "FAIL: $*" >&2; exit 1; }
    mount --make-rprivate /
    mount -t overlay overlay -o "lowerdir=$QB_ROOT/usr:/usr" /usr
    mount --bind "$QB_ETC_XDG" /etc/xdg
    "$QB_CONTROL/postinst" configure || fail "the bench'"'"'s postinst failed"
    cd "$QB_USER"
    out=$(setpriv --reuid nobody --regid nogroup --clear-groups env -i PATH=/usr/bin:/bin HOME="$QB_USER" \
            /usr/bin/python3 -m pytest test_echo.py 2>&1) || fail "the README example as nobody: $out"
    grep -q "2 passed" <<<"$out" || fail "the README example: $out"
    grep -Eq "^plugins: (.*, )?quorbelin-[0-9]" <<<"$out" || fail "pytest did not name the plugin: $out"
    echo "the README example passes as nobody with the installed packages"
  '
