#!/usr/bin/env bash
# The batch window end to end on a real X server. The main window's quality
# goes to 95 and grayscale on (clicks); a folder of 20 bitmaps in 3
# subfolders is dragged onto the main window from a second X client, as a
# file manager drags it (XDND, tests/e2e/xdnd_drop.py); the batch window
# opens and lists them; from the keyboard alone an output folder is chosen
# in the folder dialog and the run started; every JPEG then lies in the
# output folder with the subfolders kept, byte-identical to what
# `kastelmo-convert -g -q 95 SOURCE DEST` writes for its source. Esc then
# closes the batch window and the program goes on. Last, a batch is started
# on a bitmap that takes long to convert and the main window closed: the
# program ends within seconds and leaves neither a JPEG nor a temporary file.
#
# Usage: test_batch_window.sh KASTELMO KASTELMO_CONVERT
# With KASTELMO_SCREENSHOT=file.png set, also saves the batch window after
# the run as a picture.
set -euo pipefail

kastelmo=$(realpath "$1")
convert_cli=$(realpath "$2")
python=/usr/bin/python3  # Debian's, with Pillow and Xlib
here=$(dirname "$(realpath "$0")")

source "$(dirname "$(realpath "$0")")/xvfb_session.sh"

# 20 bitmaps in 3 subfolders of "scans" (one of them two levels down), of
# several depths and sizes; a text file beside them is no bitmap and not listed.
"$python" - "$work/scans" <<'EOF'
import os, sys
from PIL import Image
root = sys.argv[1]
folders = {"2023": 7, "2024": 7, os.path.join("2024", "summer"): 6}
n = 0
for folder, count in folders.items():
    os.makedirs(os.path.join(root, folder), exist_ok=True)
    for i in range(count):
        w, h = 23 + 7 * n, 11 + 5 * n
        img = Image.new("RGB", (w, h))
        img.putdata([((x * 255) // w, (y * 255) // h, ((x ^ y) * (n + 3)) % 256) for y in range(h) for x in range(w)])
        mode = ["RGB", "P", "L", "1"][n % 4]
        img = img.convert(mode) if mode != "P" else img.convert("P", palette=Image.ADAPTIVE, colors=200)
        img.save(os.path.join(root, folder, f"scan {n:02d}.bmp"), format="BMP")
        n += 1
open(os.path.join(root, "2023", "readme.txt"), "w").write("not a bitmap\n")
EOF
[ "$(find "$work/scans" -name '*.bmp' | wc -l)" = 20 ] || fail "no test bitmaps"
out="$work/output folder"
mkdir "$out"

"$kastelmo" >"$work/app.log" 2>&1 &
app_pid=$!

main_window=""
find_main() { main_window=$(visible_named '^Kastelmo$' | head -1); [ -n "$main_window" ]; }
wait_for 20 find_main || fail "the main window did not appear"

# The main window's settings: quality 95 (a click in the trough left of the
# thumb pages down by 5) and grayscale.
xdotool mousemove --window "$main_window" 300 150 click 1   # qualityBar: 231,142 220x16
xdotool mousemove --window "$main_window" 25 220 click 1    # grayscaleCheck: 17,213 163x14
sleep 0.3

[ "$("$python" "$here/xdnd_drop.py" "$main_window" 200 100 "$work/scans")" = dropped ] ||
  fail "the main window did not take the dropped folder"
batch=""
find_batch() { batch=$(visible_named '^まとめて変換$' | head -1); [ -n "$batch" ]; }
wait_for 20 find_batch || fail "the batch window did not open"
has_focus() { [ "$(xdotool getwindowfocus)" = "$1" ]; }
wait_for 10 has_focus "$batch" || fail "the batch window did not get the keyboard focus"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended"

# From the list: Tab to the subfolder check, the checked placement radio,
# the folder field and the folder button; Space opens the folder dialog.
sleep 0.5
xdotool key Tab Tab Tab Tab space
title='^保存先のフォルダを選択してください$'
dialog=""
find_dialog() { dialog=$(visible_named "$title" | head -1); [ -n "$dialog" ]; }
wait_for 20 find_dialog || fail "the folder dialog did not open"
wait_for 10 has_focus "$dialog" || fail "the folder dialog did not get the keyboard focus"
xdotool key ctrl+a
xdotool type --delay 15 "$out"
xdotool key Return
dialog_gone() { [ -z "$(visible_named "$title")" ]; }
wait_for 20 dialog_gone || fail "the folder dialog stayed open after Enter"
# Without a window manager nobody hands the focus back to the batch window:
# a click on its margin does, as a person would click into it.
xdotool mousemove --window "$batch" 4 4 click 1
wait_for 10 has_focus "$batch" || fail "the batch window did not take the focus back"
# On to the existing-file choice and the start button; Enter presses it.
xdotool key Tab Tab Return

all_there() { [ "$(find "$out" -name '*.jpg' | wc -l)" = 20 ]; }
wait_for 120 all_there || fail "not all 20 JPEGs were written: $(cd "$out" && find . | sort)"
sleep 0.5

while IFS= read -r -d '' source; do
  relative=${source#"$work/scans/"}
  jpeg="$out/scans/${relative%.bmp}.jpg"
  [ -f "$jpeg" ] || fail "no JPEG for $relative at $jpeg"
  "$convert_cli" -g -q 95 "$source" "$work/reference.jpg" >/dev/null
  cmp -s "$jpeg" "$work/reference.jpg" || fail "the batch wrote other bytes for $relative than kastelmo-convert -g -q 95"
done < <(find "$work/scans" -name '*.bmp' -print0)
[ "$(cd "$out" && find . -type f | wc -l)" = 20 ] || fail "other files in the output folder: $(cd "$out" && find . | sort)"
[ "$(cd "$out/scans" && find . -mindepth 1 -type d | sort | tr '\n' ' ')" = "./2023 ./2024 ./2024/summer " ] ||
  fail "the subfolders were not kept: $(cd "$out" && find . -type d | sort)"
# The command line's folder form places and writes them the same, tree for tree.
"$convert_cli" -R -g -q 95 -o "$work/cli-out" "$work/scans" >/dev/null ||
  fail "kastelmo-convert -R failed on the same folder"
diff -r "$out" "$work/cli-out" >/dev/null || fail "kastelmo-convert -R -o wrote another tree: $(diff -rq "$out" "$work/cli-out")"

if [ -n "${KASTELMO_SCREENSHOT:-}" ]; then
  xdotool mousemove 0 0
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$batch")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$KASTELMO_SCREENSHOT"
fi

# Esc closes the idle batch window; the main window stays.
xdotool key Escape
batch_gone() { [ -z "$(visible_named '^まとめて変換$')" ]; }
wait_for 10 batch_gone || fail "Esc did not close the batch window"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended with the batch window"
[ -n "$(visible_named '^Kastelmo$')" ] || fail "the main window went with the batch window"

# Three 60000×60000 bitmaps with a few bytes of pixels: 3.6 billion black pixels each to encode,
# seconds of work. (One alone would be split over every processor; three on two threads are
# converted whole, two at once.)
mkdir "$work/slow"
"$python" - "$work/slow" <<'EOF'
import os, struct, sys
header = struct.pack("<2sIHHI", b"BM", 0, 0, 0, 54) + struct.pack("<IiiHHIIiiII", 40, 60000, 60000, 1, 24, 0, 0, 0, 0, 0, 0)
for n in (1, 2, 3):
    open(os.path.join(sys.argv[1], f"huge{n}.bmp"), "wb").write(header + bytes(64))
EOF
no_jpeg() { [ -z "$(find "$work/slow" -name '*.jpg')" ]; }
[ "$("$python" "$here/xdnd_drop.py" "$main_window" 200 100 "$work/slow")" = dropped ] ||
  fail "the main window did not take the second folder"
wait_for 20 find_batch || fail "the second batch window did not open"
wait_for 10 has_focus "$batch" || fail "the second batch window did not get the keyboard focus"
sleep 0.5
xdotool key Return  # the start button is the default button
# It converts: the program spends processor time while its windows wait.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$app_pid/stat"; }
before=$(cpu_ticks)
sleep 1
[ $(($(cpu_ticks) - before)) -gt 20 ] || fail "Enter did not start the batch"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended during the run"
no_jpeg || fail "the long conversion ended too soon for the test"
# Both windows answer X events at once while the batch converts on every
# processor: each pinged for a second, side by side.
"$python" "$here/x_response.py" "$batch" --seconds 1 --json "$work/pings-batch.json" >/dev/null &
pinger=$!
"$python" "$here/x_response.py" "$main_window" --seconds 1 --json "$work/pings-main.json" >/dev/null ||
  fail "the main window did not answer while the batch converted"
wait "$pinger" || fail "the batch window did not answer while it converted"
for pings in "$work/pings-batch.json" "$work/pings-main.json"; do
  "$python" - "$pings" <<'EOF' || fail "a window answered too slowly while the batch converted ($pings)"
import json, sys
figures = json.load(open(sys.argv[1]))
print(f"while the batch converts: {figures['count']} pings, worst {figures['worst_ms']} ms", file=sys.stderr)
sys.exit(0 if figures["count"] >= 10 and figures["worst_ms"] is not None and figures["worst_ms"] < 100 else 1)
EOF
done
no_jpeg || fail "the long conversion ended before the windows were measured"
# The main window closed as a window manager's close button closes it (WM_DELETE_WINDOW).
close_and_expect_end "$main_window" 20 "when its main window was closed during a batch"
[ "$(ls -A "$work/slow" | tr '\n' ' ')" = "huge1.bmp huge2.bmp huge3.bmp " ] ||
  fail "the stopped batch left files behind: $(ls -A "$work/slow")"
echo "PASS"
