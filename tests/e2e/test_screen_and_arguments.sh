#!/usr/bin/env bash
# The window program on a real X server with a larger screen font and with
# Qt's own command-line options given to it:
#  1. QT_FONT_DPI=144: the main window is 698×375 at 232,136 and the about box
#     636×107 at 271,213: sizes scale with the text, positions stay as stored.
#  2. "-reverse -qwindowtitle Other": the program hands Qt no arguments, so the
#     title stays "Kastelmo" and the quality value stays at the bar's right end.
#  3. SIGTERM, SIGINT or SIGHUP while a dialog is open ends the program as
#     closing its window does: status 0 and its scratch settings folder gone.
#
# Usage: test_screen_and_arguments.sh KASTELMO KASTELMO_CONVERT
set -euo pipefail

kastelmo=$(realpath "$1")
source "$(dirname "$(realpath "$0")")/xvfb_session.sh"
stop_app() {
  if [ -n "$app_pid" ]; then
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
  fi
}

# geometry WINDOW -> "X Y WIDTH HEIGHT"
geometry() {
  xdotool getwindowgeometry --shell "$1" | awk -F= '{v[$1]=$2} END {print v["X"], v["Y"], v["WIDTH"], v["HEIGHT"]}'
}

# 1. A larger screen font.
QT_FONT_DPI=144 "$kastelmo" >"$work/app.log" 2>&1 &
app_pid=$!
main=$(timeout 20 xdotool search --sync --onlyvisible --name '^Kastelmo$' | head -1) || fail "no main window at 144 dpi"
[ "$(geometry "$main")" = "232 136 698 375" ] || fail "main window at 144 dpi: $(geometry "$main")"
# The version button: 252,223 98x20 scaled by 18/12.
xdotool mousemove --window "$main" 451 349 click 1
about=$(timeout 20 xdotool search --sync --onlyvisible --name '^Kastelmo のバージョン情報$' | head -1) ||
  fail "no about box at 144 dpi"
[ "$(geometry "$about")" = "271 213 636 107" ] || fail "about box at 144 dpi: $(geometry "$about")"
stop_app
echo "ok - at 144 dpi sizes scale and positions stay"

# 2. Qt's own options are not the program's.
"$kastelmo" -reverse -qwindowtitle Other >"$work/app.log" 2>&1 &
app_pid=$!
main=$(timeout 20 xdotool search --sync --onlyvisible --name '^Kastelmo$' | head -1) ||
  fail "no window titled Kastelmo: $(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | tr '\n' ' ')"
xdotool search --onlyvisible --name '^Other$' >/dev/null && fail "-qwindowtitle reached Qt"
# Laid out left to right: the quality value "100" (205,41 in the group at 223,123)
# is dark pixels near the right end of the group, not at its left end.
import -window "$main" "$work/args.png"
dark_right=$(convert "$work/args.png" -crop 30x14+420+162 -threshold 50% -format '%[fx:(1-mean)*w*h]' info:)
dark_left=$(convert "$work/args.png" -crop 30x14+228+162 -threshold 50% -format '%[fx:(1-mean)*w*h]' info:)
awk -v r="$dark_right" -v l="$dark_left" 'BEGIN { exit !(r > 20 && l < 5) }' ||
  fail "the quality value is not at the right end (dark pixels right $dark_right, left $dark_left)"
stop_app
echo "ok - Qt's own options are not taken"

# 3. Ended by a signal, the program cleans up behind itself.
for signal in TERM INT HUP; do
  mkdir -p "$work/tmp-$signal"
  TMPDIR="$work/tmp-$signal" "$kastelmo" >"$work/app.log" 2>&1 &
  app_pid=$!
  main=$(timeout 20 xdotool search --sync --onlyvisible --name '^Kastelmo$' | head -1) || fail "no main window"
  [ -n "$(ls -A "$work/tmp-$signal")" ] || fail "no scratch settings folder while running"
  xdotool mousemove --window "$main" 443 35 click 1
  timeout 20 xdotool search --sync --onlyvisible --name '^開く$' >/dev/null || fail "the source dialog did not open"
  kill -s "$signal" "$app_pid"
  status=0
  timeout 10 tail --pid="$app_pid" -f /dev/null || fail "SIG$signal did not end the program"
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq 0 ] || fail "SIG$signal: status $status"
  [ -z "$(ls -A "$work/tmp-$signal")" ] || fail "SIG$signal left $(ls "$work/tmp-$signal")"
done
echo "ok - ended by a signal, it leaves nothing behind"
