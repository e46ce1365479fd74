"""A reader that stops reading (`| less` waiting at its prompt) holds up only
the report: kastelmo-convert's workers go on converting while its standard
output is full, up to the window of 1024 jobs finished but not yet reported,
and no further; once the reader reads again, every source is reported, in
order. With the progress line shown, the workers drawing it do not wait for
the stalled report either."""

import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cliruns  # noqa: E402
from oracle import Checks, Scratch  # noqa: E402

checks = Checks()
scratch = Scratch("kastelmo-stalled-")
program = cliruns.Program(sys.argv[1], cwd=scratch.folder)
WINDOW = 1024
SOURCES = 2000
os.mkdir(scratch.path("in"))
tiny = cliruns.bitmap(1)
for n in range(SOURCES):
    scratch.write(f"in/{n:04}.bmp", tiny)


def jpegs(folder):
    """The JPEGs written into |folder| (the sources' folder kept below it)."""
    try:
        return sum(1 for name in os.listdir(scratch.path(os.path.join(folder, "in"))) if name.endswith(".jpg"))
    except FileNotFoundError:
        return 0


def settled(folder, seconds=120):
    """The JPEGs in |folder| once their number has stopped growing for a second."""
    deadline = time.monotonic() + seconds
    last, since = -1, time.monotonic()
    while time.monotonic() < deadline:
        now = jpegs(folder)
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since > 1.0:
            break
        time.sleep(0.05)
    return last


for extra in ([], ["--progress"]):
    out = "out" + "".join(extra).replace("-", "_")
    child = subprocess.Popen([program.path, "-j", "2", "--json", *extra, "-o", out, "in"], cwd=scratch.folder,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    # Nothing is read: the pipe fills after a few hundred lines.
    converted = settled(out)
    print(f"{extra}: {converted} JPEGs while the report waited")
    checks.expect(f"{extra}: the workers went on past the stalled report", converted > WINDOW, f"{converted} JPEGs")
    checks.expect(f"{extra}: and stopped a window later", converted < SOURCES, f"{converted} JPEGs")
    lines = child.stdout.read().decode().splitlines()
    status = child.wait(timeout=120)
    checks.expect(f"{extra}: every source reported once in order, all converted",
                  status == 0 and [json.loads(line)["source"] for line in lines]
                  == [f"in/{n:04}.bmp" for n in range(SOURCES)] and jpegs(out) == SOURCES, f"status {status}")

sys.exit(checks.finish())
