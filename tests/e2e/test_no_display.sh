#!/usr/bin/env bash
# The window program where no window can be opened: one line on standard
# error that says what is missing and points to kastelmo-convert, status 1,
# and nothing from Qt (no core dump, no paragraph about platform plugins).
#
#  1. A table of environments without a usable display: nothing set, an X
#     display nobody serves, a Wayland socket that is missing or left behind
#     by a compositor that is gone, QT_QPA_PLATFORM=xcb without DISPLAY.
#  2. What must still start: an X display that answers (QT_QPA_PLATFORM
#     unset, as a desktop session has it), and QT_QPA_PLATFORM=offscreen
#     with no display at all (the platform is the user's choice).
#
# Usage: test_no_display.sh KASTELMO KASTELMO_CONVERT
set -euo pipefail

kastelmo=$(realpath "$1")
source "$(dirname "$(realpath "$0")")/xvfb_session.sh"
unset QT_QPA_PLATFORM
live_display=$DISPLAY

# A socket file whose listener has gone, as a compositor that crashed leaves it.
/usr/bin/python3 -c 'import socket, sys; s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.close()' \
  "$XDG_RUNTIME_DIR/wayland-stale"

# environment (VAR=value …, applied with the display variables unset) | the line's reason
cases=(
  "|DISPLAY and WAYLAND_DISPLAY are unset"
  "DISPLAY=:99999|DISPLAY=:99999 cannot be reached and WAYLAND_DISPLAY is unset"
  "WAYLAND_DISPLAY=$work/no-such-socket|DISPLAY is unset and WAYLAND_DISPLAY=$work/no-such-socket cannot be reached"
  "WAYLAND_DISPLAY=wayland-stale DISPLAY=:99999|DISPLAY=:99999 cannot be reached and WAYLAND_DISPLAY=wayland-stale cannot be reached"
  "XDG_SESSION_TYPE=wayland|DISPLAY and WAYLAND_DISPLAY are unset"
  "QT_QPA_PLATFORM=xcb WAYLAND_DISPLAY=wayland-stale|DISPLAY is unset"
)
for case in "${cases[@]}"; do
  settings=${case%%|*}
  reason=${case#*|}
  status=0
  # shellcheck disable=SC2086 # the settings are words on purpose
  env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u XDG_SESSION_TYPE -u QT_QPA_PLATFORM $settings \
    timeout 20 "$kastelmo" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 1 ] || fail "[$settings] status $status, not 1: $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "[$settings] wrote to standard output: $(cat "$work/out")"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "[$settings] not one line: $(cat "$work/err")"
  expected="kastelmo: the window needs a graphical display, but $reason; kastelmo-convert converts without one"
  [ "$(cat "$work/err")" = "$expected" ] || fail "[$settings] says: $(cat "$work/err")"
done
echo "ok - without a display: one line, status 1 (${#cases[@]} environments)"

# An X server that answers: the window opens.
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY="$live_display" "$kastelmo" >"$work/app.log" 2>&1 &
app_pid=$!
main=$(timeout 20 xdotool search --sync --onlyvisible --name '^Kastelmo$' | head -1) || fail "no window on $live_display"
close_window "$main"
expect_program_ends 20 "after its window was closed"
echo "ok - with an X server: the window opens"

# QT_QPA_PLATFORM names a platform that needs no display: it is respected.
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$kastelmo" >"$work/app.log" 2>&1 &
app_pid=$!
sleep 2
kill -0 "$app_pid" 2>/dev/null || fail "the program did not keep running on the offscreen platform"
kill -TERM "$app_pid"
expect_program_ends 20 "after SIGTERM on the offscreen platform"
grep -q 'graphical display' "$work/app.log" && fail "the offscreen platform was refused"
echo "ok - QT_QPA_PLATFORM=offscreen starts without a display"
