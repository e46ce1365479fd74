#!/usr/bin/env bash
# The source dialog's preview and the about box, on a real X server, driven
# as a person drives them: keys and clicks through xdotool, and what the
# screen shows read back from screenshots.
#
#  1. The source dialog opens with the preview empty. Moving through the file
#     list with the arrow keys, a bitmap appears in the preview frame (its
#     four coloured quadrants, at its own size, centred) and the caption line
#     changes; a file that is not a bitmap brings back the empty frame and the
#     empty caption ("画像:").
#  2. The preview button opens the "プレビュー" window at the picture's size
#     plus a 5-pixel margin on each side; Esc closes it.
#  3. The version button opens "Kastelmo のバージョン情報", 424×71 at 271,213;
#     while it is open the main window takes no click; Esc leaves it open;
#     Enter closes it; it opens again at the same place.
#  4. Files dragged onto the main window from outside, as a file manager drags
#     them (XDND, tests/e2e/xdnd_drop.py): two files are taken and open the
#     batch window, which Esc closes; one file is taken as the source, and the
#     source dialog then opens on it with its picture in the preview.
#
# Usage: test_preview_about.sh KASTELMO KASTELMO_CONVERT
set -euo pipefail

kastelmo=$(realpath "$1")
python=/usr/bin/python3
source "$(dirname "$(realpath "$0")")/xvfb_session.sh"

# The folder the dialog opens in: a 40×30 bitmap in four colours and a file
# that only has the name of one ("broken.bmp" sorts first).
mkdir "$work/pictures"
"$python" - "$work/pictures" <<'PY'
import sys
from PIL import Image
im = Image.new("RGB", (40, 30))
for x in range(40):
    for y in range(30):
        im.putpixel((x, y), [(255, 0, 0), (0, 160, 0), (0, 0, 255), (255, 255, 0)][(y >= 15) * 2 + (x >= 20)])
im.save(sys.argv[1] + "/small.bmp")
open(sys.argv[1] + "/broken.bmp", "w").write("this is not a bitmap\n")
PY

cd "$work/pictures"
"$kastelmo" >"$work/app.log" 2>&1 &
app_pid=$!
main=$(timeout 20 xdotool search --sync --onlyvisible --name '^Kastelmo$' | head -1) || fail "the main window did not appear"

shot() {  # shot WINDOW FILE: what the window shows
  import -window "$1" "$2"
}

# Where the picture's red quadrant is in a screenshot, and the caption
# region above the preview frame derived from it (the 40×30 picture sits at
# 70,75 in the frame; the caption line is 26 pixels above the frame).
analyse() {  # analyse SHOT -> "x y" of the frame's top-left, or "none"
  "$python" - "$1" <<'PY'
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("RGB")
w, h = im.size
px = im.load()
red = [(x, y) for y in range(h) for x in range(w) if px[x, y] == (255, 0, 0)]
if not red:
    print("none")
    sys.exit()
x0, y0 = min(p[0] for p in red), min(p[1] for p in red)
x1, y1 = max(p[0] for p in red), max(p[1] for p in red)
# The four quadrants, each 20×15, in their places.
ok = (x1 - x0, y1 - y0) == (19, 14) and len(red) == 300
ok = ok and px[x0 + 20, y0] == (0, 160, 0) and px[x0, y0 + 15] == (0, 0, 255) and px[x0 + 39, y0 + 29] == (255, 255, 0)
print(f"{x0 - 70} {y0 - 75}" if ok else "garbled")
PY
}
same_region() {  # same_region SHOT1 SHOT2 X Y W H
  "$python" - "$@" <<'PY'
import sys
from PIL import Image, ImageChops
a, b = (Image.open(p).convert("RGB") for p in sys.argv[1:3])
x, y, w, h = map(int, sys.argv[3:7])
box = (x, y, x + w, y + h)
print("same" if ImageChops.difference(a.crop(box), b.crop(box)).getbbox() is None else "different")
PY
}

# 1. The source dialog and its preview.
xdotool mousemove --window "$main" 443 35 click 1
dialog=$(timeout 20 xdotool search --sync --onlyvisible --name '^開く$' | head -1) || fail "the source dialog did not open"
sleep 1
shot "$dialog" "$work/empty.png"
[ "$(analyse "$work/empty.png")" = none ] || fail "the preview shows a picture before anything is selected"

# From the name field back to the file list, then through it with the keys.
xdotool key shift+Tab
xdotool key Home
sleep 0.5
xdotool key Down
sleep 0.5
shot "$dialog" "$work/small.png"
frame=$(analyse "$work/small.png")
case "$frame" in
  none) fail "selecting small.bmp shows no picture in the preview" ;;
  garbled) fail "the preview of small.bmp is not the picture at its own size" ;;
esac
read -r fx fy <<<"$frame"
echo "preview frame at $fx,$fy in the dialog"
[ "$(same_region "$work/empty.png" "$work/small.png" "$fx" $((fy - 26)) 150 22)" = different ] ||
  fail "the caption line did not change for small.bmp"

xdotool key Up
sleep 0.5
shot "$dialog" "$work/broken.png"
[ "$(analyse "$work/broken.png")" = none ] || fail "the picture stays in the preview for a file that is not a bitmap"
[ "$(same_region "$work/empty.png" "$work/broken.png" "$fx" $((fy - 26)) 180 206)" = same ] ||
  fail "the caption line or frame for broken.bmp differs from the empty preview"

# 2. The preview window, from the preview button at the caption line's right.
xdotool key Down
sleep 0.5
xdotool mousemove --window "$dialog" $((fx + 168)) $((fy - 15)) click 1
preview=$(timeout 20 xdotool search --sync --onlyvisible --name '^プレビュー$' | head -1) || fail "the preview window did not open"
size=$(xdotool getwindowgeometry "$preview" | sed -n 's/.*Geometry: //p')
[ "$size" = 50x40 ] || fail "the preview window is $size, not 40x30 plus the margins"
xdotool key Escape
sleep 0.5
if xdotool search --onlyvisible --name '^プレビュー$' >/dev/null; then fail "Esc did not close the preview window"; fi

xdotool key Escape  # cancels the source dialog
sleep 0.5
if xdotool search --onlyvisible --name '^開く$' >/dev/null; then fail "the source dialog is still open"; fi

# 3. The about box.
about_title='^Kastelmo のバージョン情報$'
open_about() {
  xdotool mousemove --window "$main" 301 233 click 1
  about=$(timeout 20 xdotool search --sync --onlyvisible --name "$about_title" | head -1) || fail "the about box did not open"
  sleep 0.3
  local geometry
  geometry=$(xdotool getwindowgeometry "$about" | tr -s ' \n' ' ')
  case "$geometry" in
    *"Position: 271,213 "*"Geometry: 424x71"*) ;;
    *) fail "the about box is not 424x71 at 271,213: $geometry" ;;
  esac
}
open_about
# The main window takes no click: its source button opens nothing now.
xdotool mousemove --window "$main" 443 35 click 1
sleep 1
if xdotool search --onlyvisible --name '^開く$' >/dev/null; then fail "the main window took a click while the about box was open"; fi
xdotool key Escape
sleep 0.5
xdotool search --onlyvisible --name "$about_title" >/dev/null || fail "Esc closed the about box"
xdotool key Return
sleep 0.5
if xdotool search --onlyvisible --name "$about_title" >/dev/null; then fail "Enter did not close the about box"; fi
open_about
xdotool key Return
sleep 0.5
if xdotool search --onlyvisible --name "$about_title" >/dev/null; then fail "Enter did not close the about box the second time"; fi

# 4. Dropped from outside.
mkdir "$work/elsewhere"
cp "$work/pictures/small.bmp" "$work/elsewhere/dropped.bmp"
drop() { "$python" "$(dirname "$0")/xdnd_drop.py" "$main" 200 100 "$@"; }
[ "$(drop "$work/elsewhere/dropped.bmp" "$work/pictures/small.bmp")" = dropped ] || fail "a drag of two files was refused"
batch=$(timeout 20 xdotool search --sync --onlyvisible --name '^まとめて変換$' | head -1) || fail "two files did not open the batch window"
sleep 0.5
xdotool key Escape
sleep 0.5
if xdotool search --onlyvisible --name '^まとめて変換$' >/dev/null; then fail "Esc did not close the batch window"; fi
[ "$(drop "$work/elsewhere/dropped.bmp")" = dropped ] || fail "the window did not take one dropped file"
xdotool mousemove --window "$main" 443 35 click 1
dialog=$(timeout 20 xdotool search --sync --onlyvisible --name '^開く$' | head -1) || fail "the source dialog did not open after the drop"
sleep 1
shot "$dialog" "$work/reopened.png"
case "$(analyse "$work/reopened.png")" in
  none | garbled) fail "the source dialog does not preview the dropped file it opens on" ;;
esac
xdotool key Escape
sleep 0.5

kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
echo "PASS"
