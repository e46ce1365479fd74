#!/usr/bin/env bash
# Sets everything up, builds the two programs and their manual pages (not the
# tests: scripts/test.sh builds those), installs them under ~/.local (or
# KASTELMO_PREFIX) so that `kastelmo-convert` and `man kastelmo-convert` work
# as the README writes them, and starts the window program.
#
# What was installed is listed in PREFIX/share/kastelmo/install_manifest.txt
# (that list included); `xargs -d '\n' rm -f -- < that list` removes it all.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${KASTELMO_PREFIX:-$HOME/.local}

scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target installables
cmake --install build --prefix "$prefix" >/dev/null

# build/install_manifest.txt is written anew by every `cmake --install` and by
# cpack (with /usr paths): keep this installation's list beside what it lists.
manifest=$prefix/share/kastelmo/install_manifest.txt
mkdir -p "$(dirname "$manifest")"
{
  sed -e '$a\' build/install_manifest.txt
  echo "$manifest"
} >"$manifest"
echo "Installed kastelmo, kastelmo-convert and their manual pages under $prefix (list: $manifest)."
case ":$PATH:" in
  *":$prefix/bin:"*) ;;
  *) echo "Add $prefix/bin to PATH to run kastelmo-convert and read its manual page (see README.md)." ;;
esac

exec "$prefix/bin/kastelmo"
