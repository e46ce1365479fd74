#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test,
# and any further packages named as arguments (the benchmark adds its photographs).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libjpeg-dev libgtest-dev libgmock-dev
  libcli11-dev nlohmann-json3-dev help2man man-db parallel libxcb1-dev
  clang libclang-rt-14-dev
  qt6-base-dev qt6-translations-l10n fonts-ipafont-gothic
  xvfb xauth xdotool x11-apps imagemagick
  python3 python3-pil python3-xlib libjpeg-turbo-progs
  desktop-file-utils appstream dpkg-dev file lintian
  time strace
  "$@"
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
