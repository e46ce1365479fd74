"""How long the windows take to answer while they convert big pictures.

Starts the window program on its own Xvfb, picks a 40000 x 20000 24-bit
bitmap of 54 bytes (the rows its data lack are black: 2.4 GB of pixels to
encode, nothing to read) and a destination through the two file dialogs with
xdotool, clicks 変換, and pings the main window (_NET_WM_PING, see
tests/e2e/x_response.py) from the click until the completion box shows.
With --batch N, drags a folder of N such bitmaps onto the main window
instead, starts the batch window (every processor converting), and pings
the batch window and the main window side by side until every JPEG is
written. Prints the conversion's wall time and the pings' count, median and
worst latency; with --json OUT, writes them and every latency.

usage: /usr/bin/python3 bench/responsiveness.py KASTELMO [--width W] [--height H] [--runs N] [--batch N]
                                                         [--json OUT]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
import bmpfiles  # noqa: E402
import x_response  # noqa: E402
from jpegfiles import jpeg_size  # noqa: E402

# Client coordinates of the controls' centres in the stored layout.
CHOOSE_SOURCE = (443, 35)
CHOOSE_DEST = (443, 104)
CONVERT = (408, 233)


def xdotool(*args, check=True):
    return subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True, check=check).stdout


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise RuntimeError(f"timed out waiting for {what}")
        time.sleep(0.05)


def visible_named(pattern):
    return xdotool("search", "--onlyvisible", "--name", pattern, check=False).split()


def geometry(window):
    values = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", window).split())
    return int(values["WIDTH"]), int(values["HEIGHT"])


class Session:
    """Xvfb and the window program on it, in a scratch home."""

    def __init__(self, program, work):
        self.work = work
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-dpi", "96", "-nolisten", "tcp"],
            pass_fds=(write_end,), stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"
        home = os.path.join(work, "home")
        run = os.path.join(work, "run")
        os.makedirs(home)
        os.makedirs(run, mode=0o700)
        env = dict(os.environ, DISPLAY=self.display, HOME=home, XDG_RUNTIME_DIR=run, LANG="C.UTF-8",
                   LC_ALL="C.UTF-8", QT_QPA_PLATFORM="xcb")
        for name in ("QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE"):
            env.pop(name, None)
        os.environ["DISPLAY"] = self.display  # for xdotool and the probe
        self.log = open(os.path.join(work, "app.log"), "w")
        self.app = subprocess.Popen([program], env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.main = int(wait_for(lambda: visible_named("^Kastelmo$")[:1], 20, "the main window")[0])

    def close(self):
        for process in (self.app, self.xvfb):
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.log.close()

    def click(self, x, y):
        xdotool("mousemove", "--window", self.main, x, y, "click", "1")

    def pick(self, button, title, path):
        self.click(*button)
        dialog = wait_for(lambda: visible_named(f"^{title}$")[:1], 20, title)[0]
        wait_for(lambda: xdotool("getwindowfocus").strip() == dialog, 10, f"the focus in {title}")
        xdotool("key", "ctrl+a")
        xdotool("type", "--delay", "10", path)
        xdotool("key", "Return")
        wait_for(lambda: not visible_named(f"^{title}$"), 20, f"{title} to close")

    def new_box(self, before):
        """A window titled like the program that was not there before and is big
        enough to be a message box (popups carry the name too)."""
        for window in visible_named("^Kastelmo$"):
            if window not in before and geometry(window)[1] > 40:
                return window
        return None


def run_once(program, width, height):
    with tempfile.TemporaryDirectory(prefix="kastelmo-resp-") as work:
        source = os.path.join(work, "huge.bmp")
        with open(source, "wb") as f:
            f.write(bmpfiles.bmp(width, height, 24, b""))
        dest = os.path.join(work, "out")
        session = Session(program, work)
        try:
            session.pick(CHOOSE_SOURCE, "開く", source)
            session.pick(CHOOSE_DEST, "名前を付けて保存", dest)
            before = set(visible_named("^Kastelmo$"))
            box = []
            done = threading.Event()

            def watch():
                while not done.is_set():
                    found = session.new_box(before)
                    if found:
                        box.append(found)
                        done.set()
                    time.sleep(0.05)

            watcher = threading.Thread(target=watch, daemon=True)
            start = time.monotonic()
            session.click(*CONVERT)
            watcher.start()
            latencies = x_response.measure(session.main, done.is_set, interval=0.01, timeout=600)
            done.wait(600)
            seconds = time.monotonic() - start
            done.set()
            watcher.join()
            if not box:
                raise RuntimeError("no completion box")
            xdotool("key", "Return")
            if jpeg_size(open(dest + ".jpg", "rb").read(1 << 16)) != (width, height):
                raise RuntimeError("the JPEG has the wrong size")
            return seconds, latencies
        finally:
            session.close()


def run_batch_once(program, width, height, count):
    """Returns the batch's wall time and the latencies of the batch window and of the main window."""
    with tempfile.TemporaryDirectory(prefix="kastelmo-resp-") as work:
        folder = os.path.join(work, "huge")
        os.makedirs(folder)
        for n in range(count):
            with open(os.path.join(folder, f"p{n:02}.bmp"), "wb") as f:
                f.write(bmpfiles.bmp(width, height, 24, b""))
        session = Session(program, work)
        try:
            dropped = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "..", "tests", "e2e", "xdnd_drop.py"),
                                      str(session.main), "200", "100", folder], capture_output=True, text=True)
            if dropped.stdout.strip() != "dropped":
                raise RuntimeError(f"the drop was not taken: {dropped.stdout}{dropped.stderr}")
            batch = int(wait_for(lambda: visible_named("^まとめて変換$")[:1], 20, "the batch window")[0])
            wait_for(lambda: xdotool("getwindowfocus").strip() == str(batch), 10, "the focus in the batch window")
            time.sleep(0.5)  # the list read
            done = threading.Event()
            jpegs = [os.path.join(folder, f"p{n:02}.jpg") for n in range(count)]

            def watch():
                while not all(os.path.exists(j) for j in jpegs):
                    time.sleep(0.05)
                done.set()

            watcher = threading.Thread(target=watch, daemon=True)
            start = time.monotonic()
            xdotool("key", "Return")  # the start button is the default button
            watcher.start()
            found = {}
            pinger = threading.Thread(target=lambda: found.setdefault(
                "batch", x_response.measure(batch, done.is_set, interval=0.01, timeout=600)))
            pinger.start()
            main_latencies = x_response.measure(session.main, done.is_set, interval=0.01, timeout=600)
            done.wait(600)
            seconds = time.monotonic() - start
            pinger.join()
            for jpeg in jpegs:
                if jpeg_size(open(jpeg, "rb").read(1 << 16)) != (width, height):
                    raise RuntimeError(f"{jpeg} has the wrong size")
            return seconds, found["batch"], main_latencies
        finally:
            session.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program", help="the window program (kastelmo)")
    parser.add_argument("--width", type=int, default=40000)
    parser.add_argument("--height", type=int, default=20000)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--batch", type=int, default=0, help="convert this many through the batch window")
    parser.add_argument("--json", help="write the figures and every latency here")
    args = parser.parse_args()
    results = []
    if args.batch:
        for run in range(args.runs):
            seconds, batch, main_window = run_batch_once(os.path.abspath(args.program), args.width, args.height,
                                                         args.batch)
            figures = {"batch_s": round(seconds, 2), "batch_window": x_response.summary(batch),
                       "main_window": x_response.summary(main_window)}
            results.append(figures)
            print(f"run {run + 1}: {args.batch} files in {figures['batch_s']} s; " + "; ".join(
                f"{name}: pings {f['count']}, median {f['median_ms']} ms, worst {f['worst_ms']} ms"
                for name, f in (("batch window", figures["batch_window"]), ("main window", figures["main_window"]))),
                flush=True)
        if args.json:
            with open(args.json, "w") as out:
                json.dump(results, out)
        return
    for run in range(args.runs):
        seconds, latencies = run_once(os.path.abspath(args.program), args.width, args.height)
        figures = x_response.summary(latencies)
        figures["conversion_s"] = round(seconds, 2)
        results.append(dict(figures, latencies_ms=[None if l is None else round(l * 1000, 2) for l in latencies]))
        print(f"run {run + 1}: conversion {figures['conversion_s']} s; pings {figures['count']}; "
              f"median {figures['median_ms']} ms; worst {figures['worst_ms']} ms", flush=True)
    if args.runs > 1:
        print(f"median of runs: worst {statistics.median(r['worst_ms'] for r in results)} ms, "
              f"median {statistics.median(r['median_ms'] for r in results)} ms")
    if args.json:
        with open(args.json, "w") as out:
            json.dump(results, out)


if __name__ == "__main__":
    main()
