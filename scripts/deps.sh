#!/usr/bin/env bash
# Installs the Debian 12 packages the bench needs to build, run and test,
# skipping the ones already there. With --bench: only what building and
# running the bench needs (the README's first command).
set -euo pipefail

bench_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
  qt6-translations-l10n qt6-wayland fonts-wine
  libpcap-dev libedit-dev libre2-dev libelf-dev libacl1-dev
)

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
)

missing=()
[ "${1:-}" = --bench ] && packages=("${bench_packages[@]}")
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
