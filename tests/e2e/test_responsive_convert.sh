#!/usr/bin/env bash
# End to end on a real X server: the main window answers while it converts a
# big picture. Picks a 40000 x 20000 24-bit bitmap of 54 bytes (its missing
# rows are black: 2.4 GB of pixels to encode, seconds of work) and a destination through the file
# dialogs, clicks 変換, and pings the main window with _NET_WM_PING
# (x_response.py) until the completion box shows: every ping is answered
# within half a second (a conversion on the window's own thread would stall
# it for the whole run, a second or more, while a loaded machine's scheduling
# alone can delay an answer past 100 ms: the usual answer times are the
# benchmark's figures, not a test's), the progress box shows meanwhile, and
# the JPEG holds exactly
# the bytes kastelmo-convert writes. Then a second run is stopped by closing
# the main window: the program ends with status 0, the earlier JPEG stays as
# it was and no other file is left; a third is ended by SIGTERM, alike.
#
# Usage: test_responsive_convert.sh KASTELMO KASTELMO_CONVERT
set -euo pipefail

kastelmo=$(realpath "$1")
convert_cli=$(realpath "$2")
python=/usr/bin/python3  # Debian's, with python3-xlib
here=$(dirname "$(realpath "$0")")

source "$(dirname "$(realpath "$0")")/xvfb_session.sh"

mkdir -p "$work/in" "$work/out"
source_bmp="$work/in/big.bmp"
"$python" - "$source_bmp" "$here/../support" <<'EOF'
import sys
sys.path.insert(0, sys.argv[2])
import bmpfiles
with open(sys.argv[1], "wb") as f:
    f.write(bmpfiles.bmp(40000, 20000, 24, b""))
EOF
dest_base="$work/out/result"

"$kastelmo" >"$work/app.log" 2>&1 &
app_pid=$!

main_window=""
find_main() { main_window=$(visible_named '^Kastelmo$' | head -1); [ -n "$main_window" ]; }
wait_for 20 find_main || fail "the main window did not appear"

click_at() { xdotool mousemove --window "$main_window" "$1" "$2" click 1; }

pick_in_dialog() {
  local x=$1 y=$2 title=$3 path=$4 dialog=""
  click_at "$x" "$y"
  find_dialog() { dialog=$(visible_named "^${title}\$" | head -1); [ -n "$dialog" ]; }
  wait_for 20 find_dialog || fail "the dialog $title did not open"
  has_focus() { [ "$(xdotool getwindowfocus)" = "$dialog" ]; }
  wait_for 10 has_focus || fail "the dialog $title did not get the keyboard focus"
  xdotool key ctrl+a
  xdotool type --delay 15 "$path"
  xdotool key Return
  dialog_gone() { [ -z "$(visible_named "^${title}\$")" ]; }
  wait_for 20 dialog_gone || fail "the dialog $title stayed open after Enter"
}

pick_in_dialog 443 35 '開く' "$source_bmp"
pick_in_dialog 443 104 '名前を付けて保存' "$dest_base"

# A new window carrying the program's name, big enough to be a box.
box=""
find_box() {
  local id
  for id in $(visible_named '^Kastelmo$'); do
    grep -qx "$id" <<<"$before" && continue
    eval "$(xdotool getwindowgeometry --shell "$id")"
    if [ "$HEIGHT" -gt 40 ]; then box=$id; return 0; fi
  done
  return 1
}

# 1. A whole run, pinged from the click until the completion box.
before=$(visible_named '^Kastelmo$' | sort)
"$python" "$here/x_response.py" "$main_window" --stop-file "$work/stop" --timeout 120 --json "$work/pings.json" \
  >"$work/pings.txt" 2>&1 &
probe_pid=$!
click_at 408 233
progress_seen=no
box_or_progress() {
  [ -n "$(visible_named '^変換中\.\.\.$')" ] && progress_seen=yes
  find_box
}
wait_for 180 box_or_progress || fail "no completion box after 変換"
touch "$work/stop"
probe_status=0
wait "$probe_pid" || probe_status=$?
probe_pid=""
cat "$work/pings.txt"
[ "$probe_status" -eq 0 ] || fail "a ping got no answer: $(cat "$work/pings.txt")"
[ "$progress_seen" = yes ] || fail "no progress box during a run of seconds"
"$python" - "$work/pings.json" <<'EOF' || fail "the window did not answer within half a second"
import json, sys
figures = json.load(open(sys.argv[1]))
# The run takes seconds; a handful of pings would mean the probe did not watch it.
if figures["count"] < 20:
    sys.exit(f"only {figures['count']} pings during the run")
if figures["worst_ms"] is None or figures["worst_ms"] >= 500:
    sys.exit(f"worst answer {figures['worst_ms']} ms (median {figures['median_ms']} ms)")
EOF

result="$dest_base.jpg"
[ -f "$result" ] || fail "no JPEG at $result"
"$convert_cli" --quality 100 "$source_bmp" "$work/reference.jpg" >/dev/null
cmp "$result" "$work/reference.jpg" || fail "the window wrote other bytes than kastelmo-convert"
[ "$(ls -A "$work/out")" = "result.jpg" ] || fail "unexpected files next to the result: $(ls -A "$work/out")"
has_box_focus() { [ "$(xdotool getwindowfocus)" = "$box" ]; }
wait_for 10 has_box_focus || fail "the completion box did not get the keyboard focus"
xdotool key Return
box_gone() { ! visible_named '^Kastelmo$' | grep -qx "$box"; }
wait_for 10 box_gone || fail "Enter did not close the completion box"
echo "ok - the window answered every ping within half a second while converting; the JPEG equals kastelmo-convert's"

# 2. Closing the main window (WM_DELETE_WINDOW, as a window manager's close
# button sends it) during a run stops it.
sum_before=$(md5sum <"$result")
click_at 408 233
progress_shown() { [ -n "$(visible_named '^変換中\.\.\.$')" ]; }
wait_for 20 progress_shown || fail "no progress box on the second run"
before=$(visible_named '^Kastelmo$' | sort)
box=""
close_window "$main_window"
# The close ends the program; on a loaded machine the run may have ended
# just before the close came, and then its completion box (modal) holds the
# window: the box is answered and the window closed again, as a person would.
program_gone() { ! kill -0 "$app_pid" 2>/dev/null; }
gone_or_box() { program_gone || find_box; }
wait_for 20 gone_or_box || fail "the program did not end when its window was closed during a run"
if ! program_gone && [ -n "$box" ]; then
  echo "note: the run ended before the close; answering its completion box first" >&2
  wait_for 10 has_box_focus || fail "the completion box did not get the keyboard focus"
  xdotool key Return
  wait_for 10 box_gone || fail "Enter did not close the completion box"
  close_window "$main_window"
fi
expect_program_ends 20 "when its window was closed during a run"
[ "$(md5sum <"$result")" = "$sum_before" ] || fail "the stopped run changed the earlier JPEG"
[ "$(ls -A "$work/out")" = "result.jpg" ] || fail "the stopped run left files: $(ls -A "$work/out")"
echo "ok - closing the window during a run ends the program and leaves the earlier JPEG as it was"

# 3. SIGTERM during a run ends the program as closing its window does.
"$kastelmo" >>"$work/app.log" 2>&1 &
app_pid=$!
wait_for 20 find_main || fail "the main window did not appear again"
pick_in_dialog 443 35 '開く' "$source_bmp"
pick_in_dialog 443 104 '名前を付けて保存' "$dest_base"
click_at 408 233
wait_for 20 progress_shown || fail "no progress box on the third run"
kill -TERM "$app_pid"
expect_program_ends 20 "on SIGTERM during a run"
[ "$(md5sum <"$result")" = "$sum_before" ] || fail "the run ended by SIGTERM changed the earlier JPEG"
[ "$(ls -A "$work/out")" = "result.jpg" ] || fail "the run ended by SIGTERM left files: $(ls -A "$work/out")"
echo "ok - SIGTERM during a run ends the program and leaves the earlier JPEG as it was"
echo "PASS"
