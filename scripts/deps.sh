#!/usr/bin/env bash
# Installs the Debian 12 packages the bench needs to build, run and test,
# skipping the ones already there.
#   scripts/deps.sh            everything: the bench, the tools, the Python
#                              package, every test and benchmark (scripts/test.sh)
#   scripts/deps.sh --bench    only what building and running the bench needs
#                              (the README's first command)
#   scripts/deps.sh --python   only what building the component, the tools and
#                              the Python package with its pytest plugin, and
#                              running pytest, need (scripts/build.sh --python)
#   --missing (with any of the above): installs nothing; prints the missing
#                              packages on one line and exits 1 when there are any
# Servers the tests start themselves (redis-server, memcached) are installed
# without starting their system service (a policy-rc.d for the duration of the
# install), and when this script installed them, the units their install
# enabled are disabled again: no service of theirs runs or starts at boot
# because of it. What was enabled before is left as it was.
set -euo pipefail

# Building the component, the tools and the Python package (the configuration
# needs Qt and xcb too, since one CMake project holds the bench).
build_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
  libpcap-dev libedit-dev libre2-dev libelf-dev libacl1-dev
)
bench_packages=(
  "${build_packages[@]}"
  qt6-translations-l10n qt6-wayland fonts-wine
)
python_packages=(
  "${build_packages[@]}"
  python3 python3-dev pybind11-dev python3-pytest
)
# Servers whose system service must not run: the tests start their own.
server_packages=(redis-server memcached)
packages=(
  qt6-translations-l10n qt6-wayland weston xwayland dpkg-dev desktop-file-utils appstream lintian
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth openbox xdotool xclip wmctrl x11-utils
  dbus-daemon at-spi2-core python3-pyatspi
  fonts-wine time
  iproute2 locales
  libpcap-dev libedit-dev libre2-dev libelf-dev libacl1-dev tcpdump bsdextrautils groff-base man-db mandoc
  python3 python3-dev pybind11-dev python3-pytest
  "${server_packages[@]}" python3-aiosmtpd
)

only_missing=false
for argument in "$@"; do
  case "$argument" in
    --bench) packages=("${bench_packages[@]}") ;;
    --python) packages=("${python_packages[@]}") ;;
    --missing) only_missing=true ;;
    *) echo "usage: scripts/deps.sh [--bench | --python] [--missing]" >&2; exit 2 ;;
  esac
done

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
if $only_missing; then
  [ ${#missing[@]} -eq 0 ] && exit 0
  echo "${missing[*]}"
  exit 1
fi
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

# Debian's maintainer scripts ask /usr/sbin/policy-rc.d before they start a
# service (invoke-rc.d, deb-systemd-invoke); 101 means "not allowed". A
# policy the machine already has is put aside and back afterwards.
policy=/usr/sbin/policy-rc.d
saved_policy=/usr/sbin/policy-rc.d.quorbelin-saved
policy_mark="# scripts/deps.sh: no service starts while it installs packages"
hold_services() {
  # A saved policy left by a run that was stopped stays the machine's own.
  if [ ! -e "$saved_policy" ] && [ -e "$policy" ] && ! grep -qxF "$policy_mark" "$policy"; then
    "${as_root[@]}" mv "$policy" "$saved_policy"
  fi
  printf '#!/bin/sh\n%s\nexit 101\n' "$policy_mark" | "${as_root[@]}" tee "$policy" >/dev/null
  "${as_root[@]}" chmod 755 "$policy"
}
release_services() {
  "${as_root[@]}" rm -f "$policy"
  if [ -e "$saved_policy" ]; then "${as_root[@]}" mv "$saved_policy" "$policy"; fi
}

# What starts at boot: systemd's enablement links and SysV start links.
boot_links() {
  find /etc/systemd/system -mindepth 2 -maxdepth 2 -type l \( -path '*.wants/*' -o -path '*.requires/*' \) \
    -printf 'unit %f\n' 2>/dev/null
  find /etc/rc2.d /etc/rc3.d /etc/rc4.d /etc/rc5.d -maxdepth 1 -type l -name 'S*' -printf 'script %f\n' 2>/dev/null |
    sed 's/^script S[0-9]*/script /'
  true
}

# disable_new_services BEFORE PACKAGE...: for each package, the systemd units
# and SysV scripts it ships that start at boot now but did not before the
# install are disabled. systemctl disable does both (offline where systemd
# does not run), and the removed links keep them disabled across upgrades
# (deb-systemd-helper re-enables only units whose links are all there);
# update-rc.d does the SysV links where systemd is not installed.
disable_new_services() {
  local before=$1 now package unit script
  shift
  # started_by_install LINK: true when LINK starts at boot now but did not before.
  started_by_install() { grep -qxF "$1" <<<"$now" && ! grep -qxF "$1" <<<"$before"; }
  now=$(boot_links)
  for package in "$@"; do
    for unit in $(dpkg-query -L "$package" | sed -n 's#^\(/usr\)\?/lib/systemd/system/\([^/@]*\.\(service\|socket\|timer\|path\)\)$#\2#p'); do
      command -v systemctl >/dev/null || continue
      started_by_install "unit $unit" || continue
      echo "Disabling $unit, which this install enabled: the tests start a server of their own"
      "${as_root[@]}" systemctl disable --quiet "$unit"
    done
    now=$(boot_links)
    for script in $(dpkg-query -L "$package" | sed -n 's#^/etc/init\.d/\([^/]*\)$#\1#p'); do
      started_by_install "script $script" || continue
      echo "Disabling /etc/init.d/$script, which this install enabled: the tests start a server of their own"
      "${as_root[@]}" update-rc.d "$script" disable >/dev/null
    done
  done
}

fresh_servers=()
for p in "${server_packages[@]}"; do
  [[ " ${missing[*]} " == *" $p "* ]] && fresh_servers+=("$p")
done

echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
before=$(boot_links)
trap release_services EXIT
hold_services
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
release_services
trap - EXIT
[ ${#fresh_servers[@]} -eq 0 ] || disable_new_services "$before" "${fresh_servers[@]}"
