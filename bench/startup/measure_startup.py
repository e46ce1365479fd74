#!/usr/bin/python3
"""Time from starting a window program to its first painted window, on an X server.

    measure_startup.py RUNS NAME=TITLE=COMMAND...

Each program is started RUNS times, the programs taking turns. A run ends when
a top-level window with the title TITLE is mapped and its content is no longer
one flat colour (the first paint); the program is then ended. Prints the
median of each program and its ratio to the first one.
"""

import os
import shlex
import statistics
import subprocess
import sys
import time

from Xlib import X, display


def first_paint_seconds(disp, root, title, command):
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    disp.sync()
    start = time.perf_counter()
    proc = subprocess.Popen(shlex.split(command), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = None
        while window is None:
            if proc.poll() is not None:
                raise RuntimeError(f"{command} ended before showing a window")
            while disp.pending_events():
                event = disp.next_event()
                if event.type == X.MapNotify and event.window.get_wm_name() == title:
                    window = event.window
            if window is None:
                time.sleep(0.0005)
        geometry = window.get_geometry()
        while True:
            image = window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
            if len(set(image.data[i:i + 4] for i in range(0, len(image.data), 64))) > 1:
                return time.perf_counter() - start
            time.sleep(0.0005)
    finally:
        proc.terminate()
        proc.wait()
        root.change_attributes(event_mask=0)


def main():
    runs = int(sys.argv[1])
    programs = [arg.split("=", 2) for arg in sys.argv[2:]]
    disp = display.Display(os.environ["DISPLAY"])
    root = disp.screen().root
    times = {name: [] for name, _, _ in programs}
    for _ in range(runs):
        for name, title, command in programs:
            times[name].append(first_paint_seconds(disp, root, title, command))
    base = statistics.median(times[programs[0][0]])
    for name, _, _ in programs:
        median = statistics.median(times[name])
        print(f"{name:12s} median {median * 1000:7.1f} ms  min {min(times[name]) * 1000:7.1f} ms  "
              f"ratio {median / base:5.2f}")


if __name__ == "__main__":
    main()
