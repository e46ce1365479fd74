#!/usr/bin/env bash
# The build's own rules, on a copy of the source tree configured afresh:
#  - a sanitizer build leaves the window program out for that configuration
#    only: configured again without it, the same tree builds the window again;
#  - a .cpp that a layer's list leaves out stops the configuration, naming it.
#
#   test_configure.sh SOURCE_ROOT
set -euo pipefail
root=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The sources without build trees or git's own files.
mkdir "$work/src"
tar -C "$root" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$work/src" -xf -

configure() {  # configure BUILD_DIR [OPTION...]: cmake's output in BUILD_DIR.log
  local dir=$1
  shift
  cmake -S "$work/src" -B "$dir" -G Ninja -DKASTELMO_TESTS=OFF "$@" >"$dir.log" 2>&1
}
has_window() { grep -q '^build ui/libkastelmo_ui\.a' "$1/build.ninja"; }

configure "$work/b" -DKASTELMO_SANITIZE=ON || fail "configure with the sanitizers: $(cat "$work/b.log")"
has_window "$work/b" && fail "the sanitizer build has the window program"
configure "$work/b" -DKASTELMO_SANITIZE=OFF || fail "configure again without: $(cat "$work/b.log")"
has_window "$work/b" || fail "configured again without the sanitizers, the window program stays left out"
echo "the window program comes back once the sanitizers are off"

: >"$work/src/cli/Stray.cpp"
configure "$work/c" -DKASTELMO_GUI=OFF && fail "a .cpp no list names was taken in silently"
grep -q 'cli/ holds Stray.cpp, which cli/CMakeLists.txt does not list' "$work/c.log" ||
  fail "the configuration failed without naming the stray file: $(cat "$work/c.log")"
echo "a stray cli/Stray.cpp stops the configuration and is named"
