#!/usr/bin/env bash
# The source dialog on a real X server, the program run under LANG=C (a
# locale that is not Japanese), at 96 and at 144 dpi (QT_FONT_DPI):
#  1. the dialog's title is "開く", not garbled, in both of the title's
#     properties (WM_NAME, which older window managers read, and _NET_WM_NAME);
#  2. it fits on the 1280×1024 screen;
#  3. a name typed key by key into the name field (with the completion list a
#     real display opens) brings that picture into the preview: a 40×30
#     bitmap's four coloured quadrants at its own size; another typed name
#     replaces it.
# The list's Japanese sizes, types and dates and its column widths are
# checked in tests/ui/FileDialogsTest.cpp. With KASTELMO_SCREENSHOT=file.png
# set, the dialog is also saved as a picture for a person to look at
# (file.png at 96 dpi, file-144dpi.png at 144 dpi).
#
# Usage: test_dialog_locale.sh KASTELMO KASTELMO_CONVERT
set -euo pipefail

kastelmo=$(realpath "$1")
python=/usr/bin/python3  # Debian's, with Pillow

source "$(dirname "$(realpath "$0")")/xvfb_session.sh"

# A pictures folder: a drawing of a castle, a long banner, a small bitmap in
# four colours, a subfolder; each with a known time.
pictures="$work/pictures"
mkdir -p "$pictures/2024 夏"
"$python" - "$pictures" <<'EOF'
import sys
from PIL import Image, ImageDraw
root = sys.argv[1]
castle = Image.new("RGB", (640, 400), (110, 170, 230))
d = ImageDraw.Draw(castle)
d.ellipse((520, 50, 580, 110), fill=(250, 220, 80))
d.polygon([(0, 300), (180, 200), (400, 290), (640, 210), (640, 400), (0, 400)], fill=(60, 140, 70))
d.rectangle((270, 170, 380, 300), fill=(150, 150, 155))
for x in (255, 355):
    d.rectangle((x, 140, x + 40, 300), fill=(135, 135, 140))
d.rectangle((310, 250, 340, 300), fill=(90, 60, 40))
castle.save(root + "/castle.bmp")
banner = Image.new("RGB", (200, 1800))
banner.putdata([((y * 255) // 1800, 90, (x * 255) // 200) for y in range(1800) for x in range(200)])
banner.save(root + "/tall-banner.bmp")
quadrants = Image.new("RGB", (40, 30))
colours = [(255, 0, 0), (0, 160, 0), (0, 0, 255), (255, 255, 0)]
quadrants.putdata([colours[(y >= 15) * 2 + (x >= 20)] for y in range(30) for x in range(40)])
quadrants.save(root + "/quadrants.bmp")
EOF
touch -d '2024-12-28 23:58' "$pictures/castle.bmp" "$pictures/tall-banner.bmp"
touch -d '2024-03-05 07:08' "$pictures/quadrants.bmp" "$pictures/2024 夏"

# Whether SHOT shows the 40×30 quadrants at their own size: "yes" or "no".
quadrants_shown() {
  "$python" - "$1" <<'EOF'
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("RGB")
px = im.load()
red = [(x, y) for y in range(im.size[1]) for x in range(im.size[0]) if px[x, y] == (255, 0, 0)]
if not red:
    print("no")
    sys.exit()
x0, y0 = min(p[0] for p in red), min(p[1] for p in red)
x1, y1 = max(p[0] for p in red), max(p[1] for p in red)
ok = (x1 - x0, y1 - y0) == (19, 14) and len(red) == 300
ok = ok and px[x0 + 20, y0] == (0, 160, 0) and px[x0, y0 + 15] == (0, 0, 255) and px[x0 + 39, y0 + 29] == (255, 255, 0)
print("yes" if ok else "no")
EOF
}

# type_name TEXT: replaces the name field's text with TEXT, typed key by key.
type_name() {
  xdotool key ctrl+a BackSpace
  xdotool type --delay 30 "$1"
  sleep 1
}

# One run of the program at DPI: opens the source dialog from the browse
# button (at its stored place scaled by the text height) and checks it.
run_at() {
  local dpi=$1 scale_num=$2 screenshot=$3
  (cd "$pictures" && exec env LANG=C LC_ALL=C QT_FONT_DPI="$dpi" "$kastelmo") >"$work/app.log" 2>&1 &
  app_pid=$!
  local main="" dialog=""
  find_main() { main=$(visible_named '^Kastelmo$' | head -1); [ -n "$main" ]; }
  wait_for 20 find_main || fail "the main window did not appear at $dpi dpi"
  sleep 0.5
  # chooseSourceButton: 428,25 30x21 at 12-pixel text; the scale is the text height over 12.
  xdotool mousemove --window "$main" $((443 * scale_num / 12)) $((35 * scale_num / 12)) click 1
  find_dialog() { dialog=$(visible_named '^開く$' | head -1); [ -n "$dialog" ]; }
  # Found by its title as older window managers read it (WM_NAME, in the C
  # library's encoding: garbled under LANG=C unless the program sees to it).
  wait_for 20 find_dialog || fail "no window titled 開く at $dpi dpi: $(xprop -id "$(xdotool getwindowfocus)" WM_NAME)"
  [ "$(xdotool getwindowname "$dialog")" = "開く" ] || fail "the dialog's title reads '$(xdotool getwindowname "$dialog")'"
  local x y w h
  read -r x y w h < <(xdotool getwindowgeometry --shell "$dialog" |
    awk -F= '{v[$1]=$2} END {print v["X"], v["Y"], v["WIDTH"], v["HEIGHT"]}')
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1280 ] && [ $((y + h)) -le 1024 ] ||
    fail "the dialog (${w}x${h} at $x,$y) does not fit on the screen at $dpi dpi"
  sleep 1

  type_name quadrants.bmp
  import -window root "$work/typed.png"
  [ "$(quadrants_shown "$work/typed.png")" = yes ] || fail "the typed name's picture is not in the preview at $dpi dpi"
  type_name castle.bmp
  import -window root "$work/castle.png"
  [ "$(quadrants_shown "$work/castle.png")" = no ] || fail "the preview kept the earlier picture at $dpi dpi"
  # Esc closes the completion list, and only that.
  xdotool key Escape
  sleep 0.5
  find_dialog || fail "Esc in the completion list closed the dialog"
  [ -z "$screenshot" ] || import -window "$dialog" "$screenshot"

  xdotool key Escape
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
}

shot=${KASTELMO_SCREENSHOT:-}
run_at 96 12 "$shot"
run_at 144 18 "${shot:+${shot%.png}-144dpi.png}"
echo "PASS"
