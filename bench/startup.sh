#!/usr/bin/env bash
# Start-up of the window program against a bare Qt window with a few controls:
# time from starting each to its first painted window on Xvfb, several runs
# taking turns, medians and their ratio (goal: kastelmo at most 1.15 × the bare window).
#
#   bench/startup.sh [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=15
[ "${1:-}" = "--runs" ] && runs=$2

scripts/setup.sh python3-xlib
scripts/build.sh >/dev/null
mkdir -p build-bench
g++ -O2 -fPIC -std=c++20 bench/startup/bare_window.cpp -o build-bench/bare_window \
  $(pkg-config --cflags --libs Qt6Widgets)

display=:97
Xvfb "$display" -screen 0 1280x1024x24 -dpi 96 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null || true' EXIT
until [ -e /tmp/.X11-unix/X${display#:} ]; do sleep 0.1; done

echo "load average now: $(cut -d' ' -f1-3 /proc/loadavg)"
DISPLAY=$display QT_QPA_PLATFORM=xcb /usr/bin/python3 bench/startup/measure_startup.py "$runs" \
  "bare=Bare=build-bench/bare_window" "kastelmo=Kastelmo=build/app/kastelmo"
