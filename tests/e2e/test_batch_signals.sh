#!/usr/bin/env bash
# SIGTERM while the batch window converts ends the program, every time: 20
# rounds, each dropping a folder of three bitmaps that take seconds to
# convert onto the main window, starting the batch and sending SIGTERM at a
# random moment of the run (0 to 1.5 s after the start). The program must end
# within seconds with status 0 and leave no JPEG, no temporary file and no
# scratch folder behind. (A batch window that is converting refuses to
# close until its run has stopped; the signal must not wait for it.)
#
# Usage: test_batch_signals.sh KASTELMO KASTELMO_CONVERT
set -euo pipefail
kastelmo=$(realpath "$1")
python=/usr/bin/python3  # Debian's, with Pillow and Xlib
here=$(dirname "$(realpath "$0")")
source "$here/xvfb_session.sh"

# Three 60000x60000 bitmaps with a few bytes of pixels: 3.6 billion black
# pixels each to encode, seconds of work.
mkdir "$work/slow"
"$python" - "$work/slow" <<'EOF'
import os, struct, sys
header = struct.pack("<2sIHHI", b"BM", 0, 0, 0, 54) + struct.pack("<IiiHHIIiiII", 40, 60000, 60000, 1, 24, 0, 0, 0, 0, 0, 0)
for n in (1, 2, 3):
    open(os.path.join(sys.argv[1], f"huge{n}.bmp"), "wb").write(header + bytes(64))
EOF

main_window=""
batch=""
find_main() { main_window=$(visible_named '^Kastelmo$' | head -1); [ -n "$main_window" ]; }
find_batch() { batch=$(visible_named '^まとめて変換$' | head -1); [ -n "$batch" ]; }
has_focus() { [ "$(xdotool getwindowfocus)" = "$1" ]; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$app_pid/stat"; }

started=0
for round in $(seq 20); do
  mkdir -p "$work/tmp-$round"
  TMPDIR="$work/tmp-$round" "$kastelmo" >"$work/app.log" 2>&1 &
  app_pid=$!
  wait_for 20 find_main || fail "round $round: the main window did not appear"
  [ "$("$python" "$here/xdnd_drop.py" "$main_window" 200 100 "$work/slow")" = dropped ] ||
    fail "round $round: the main window did not take the dropped folder"
  wait_for 20 find_batch || fail "round $round: the batch window did not open"
  wait_for 10 has_focus "$batch" || fail "round $round: the batch window did not get the keyboard focus"
  sleep 0.3
  before=$(cpu_ticks)
  xdotool key Return  # the start button is the default button
  delay=$("$python" -c 'import random; print(round(random.uniform(0, 1.5), 2))')
  sleep "$delay"
  # Past half a second the run is under way: the program spends processor time.
  if awk -v d="$delay" 'BEGIN { exit !(d >= 0.5) }'; then
    [ $(($(cpu_ticks) - before)) -gt 5 ] || fail "round $round: Enter did not start the batch"
    started=$((started + 1))
  fi
  kill -s TERM "$app_pid"
  status=0
  timeout 20 tail --pid="$app_pid" -f /dev/null || fail "round $round: SIGTERM during the batch did not end the program"
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq 0 ] || fail "round $round: status $status after SIGTERM"
  [ -z "$(find "$work/slow" -mindepth 1 ! -name 'huge?.bmp')" ] ||
    fail "round $round: left behind: $(find "$work/slow" -mindepth 1 ! -name 'huge?.bmp')"
  [ -z "$(ls -A "$work/tmp-$round")" ] || fail "round $round: left $(ls "$work/tmp-$round") in TMPDIR"
done
[ "$started" -gt 0 ] || fail "no round sent the signal while the run was under way"
echo "ok - SIGTERM during a batch ends the program every time (20 rounds), leaving nothing behind"
