#!/usr/bin/env bash
# End to end on a real X server: starts the window program on Xvfb and drives
# it with xdotool as a person would. Clicks the source "...", types a bitmap's
# path into the open dialog and presses Enter; does the same for the
# destination; clicks 変換; waits for the completion box; checks that the JPEG
# is there and holds exactly the bytes kastelmo-convert writes for the same
# source at quality 100.
#
# Usage: test_convert.sh KASTELMO KASTELMO_CONVERT
# With KASTELMO_SCREENSHOT=file.png set, also saves the main window after the
# conversion as a picture.
set -euo pipefail

kastelmo=$(realpath "$1")
convert_cli=$(realpath "$2")
python=/usr/bin/python3  # Debian's, with Pillow

source "$(dirname "$(realpath "$0")")/xvfb_session.sh"

# A 24-bit bitmap with some detail, in a folder whose name has a space.
mkdir -p "$work/in put" "$work/out"
source_bmp="$work/in put/gradient.bmp"
"$python" - "$source_bmp" <<'EOF'
import sys
from PIL import Image
w, h = 97, 61
img = Image.new("RGB", (w, h))
img.putdata([((x * 255) // w, (y * 255) // h, ((x ^ y) * 7) % 256) for y in range(h) for x in range(w)])
img.save(sys.argv[1], format="BMP")
EOF
[ "$(head -c 2 "$source_bmp")" = "BM" ] || fail "no test bitmap"
dest_base="$work/out/result"

"$kastelmo" >"$work/app.log" 2>&1 &
app_pid=$!

main_window=""
find_main() { main_window=$(visible_named '^Kastelmo$' | head -1); [ -n "$main_window" ]; }
wait_for 20 find_main || fail "the main window did not appear"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended at start-up"
eval "$(xdotool getwindowgeometry --shell "$main_window")"
[ "$WIDTH" = 465 ] && [ "$HEIGHT" = 250 ] || fail "main window is ${WIDTH}x${HEIGHT}, not 465x250"
[ "$X" = 232 ] && [ "$Y" = 136 ] || fail "main window at $X,$Y, not 232,136"

# Clicks the main window at client coordinates (a control's centre).
click_at() { xdotool mousemove --window "$main_window" "$1" "$2" click 1; }

# Clicks a "..." button, then types a path into the dialog titled $3 and presses Enter.
pick_in_dialog() {
  local x=$1 y=$2 title=$3 path=$4 dialog=""
  click_at "$x" "$y"
  find_dialog() { dialog=$(visible_named "^${title}\$" | head -1); [ -n "$dialog" ]; }
  wait_for 20 find_dialog || fail "the dialog $title did not open"
  # Without a window manager Qt gives the new dialog the focus itself.
  has_focus() { [ "$(xdotool getwindowfocus)" = "$dialog" ]; }
  wait_for 10 has_focus || fail "the dialog $title did not get the keyboard focus"
  xdotool key ctrl+a
  xdotool type --delay 15 "$path"
  xdotool key Return
  dialog_gone() { [ -z "$(visible_named "^${title}\$")" ]; }
  wait_for 20 dialog_gone || fail "the dialog $title stayed open after Enter"
}

pick_in_dialog 443 35 '開く' "$source_bmp"          # chooseSourceButton: 428,25 30x21
pick_in_dialog 443 104 '名前を付けて保存' "$dest_base"  # chooseDestButton: 428,94 30x21

before=$(visible_named '^Kastelmo$' | sort)
click_at 408 233                                        # convertButton: 360,223 97x20
box=""
find_box() {
  # A new window carrying the caption, big enough to be a box (popups carry the name too).
  local id
  for id in $(visible_named '^Kastelmo$'); do
    grep -qx "$id" <<<"$before" && continue
    eval "$(xdotool getwindowgeometry --shell "$id")"
    if [ "$HEIGHT" -gt 40 ]; then box=$id; return 0; fi
  done
  return 1
}
wait_for 60 find_box || fail "no completion box after 変換"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended during the conversion"

result="$dest_base.jpg"
[ -f "$result" ] || fail "no JPEG at $result: $(ls -la "$work/out")"
"$convert_cli" --quality 100 "$source_bmp" "$work/reference.jpg" >/dev/null
cmp "$result" "$work/reference.jpg" || fail "the window wrote other bytes than kastelmo-convert"
[ "$(ls "$work/out")" = "result.jpg" ] || fail "unexpected files next to the result: $(ls "$work/out")"

# Enter closes the completion box; the program goes on with its window.
has_box_focus() { [ "$(xdotool getwindowfocus)" = "$box" ]; }
wait_for 10 has_box_focus || fail "the completion box did not get the keyboard focus"
xdotool key Return
box_gone() { ! visible_named '^Kastelmo$' | grep -qx "$box"; }
wait_for 10 box_gone || fail "Enter did not close the completion box"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended after the completion box"

if [ -n "${KASTELMO_SCREENSHOT:-}" ]; then
  xdotool mousemove 0 0
  sleep 0.3  # let the window repaint after the box went away
  import -window root -crop 465x250+232+136 +repage "$KASTELMO_SCREENSHOT"
fi

# Closing the main window (as a window manager's close button does, with
# WM_DELETE_WINDOW) ends the program at once, the hidden about box notwithstanding.
close_and_expect_end "$main_window" 10 "when its main window was closed"
# The program keeps no settings between runs (Qt's file dialog would write its own).
leftovers=$(find "$HOME" -type f 2>/dev/null | head -5 || true)
[ -z "$leftovers" ] || fail "the program left settings behind: $leftovers"

echo "PASS: converted through the window; bytes equal kastelmo-convert --quality 100; closing the window ends it"
