"""kastelmo-convert -p gives the JPEG its bitmap's times, and nothing else:
while it runs, a second process puts a symbolic link to another file at the
JPEG's name, over and over (a rename over whatever is there). The times are
set on the JPEG before it takes its name, so the other file keeps its own
in every one of 300 runs; each JPEG that is found at the name has the
bitmap's times."""

import multiprocessing
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cliruns  # noqa: E402
from oracle import Checks, Scratch  # noqa: E402

RUNS = 300
BITMAP_TIME = 1_000_000_000 * 10**9  # 2001-09-09, as nanoseconds
OTHER_TIME = 1_500_000_000 * 10**9


def swap_in_links(folder, stop):
    """Puts a link to "other" at "out.jpg" as fast as it can until |stop| is set."""
    link = os.path.join(folder, "link")
    dest = os.path.join(folder, "out.jpg")
    while not stop.is_set():
        try:
            os.symlink("other", link)
        except FileExistsError:
            pass
        os.rename(link, dest)


checks = Checks()
scratch = Scratch("kastelmo-times-race-")
program = cliruns.Program(sys.argv[1], cwd=scratch.folder)
bitmap = scratch.write("a.bmp", cliruns.bitmap(3))
os.utime(bitmap, ns=(BITMAP_TIME, BITMAP_TIME))
other = scratch.write("other", b"another file, never named as DEST\n")
os.utime(other, ns=(OTHER_TIME, OTHER_TIME))

stop = multiprocessing.Event()
swapper = multiprocessing.Process(target=swap_in_links, args=(scratch.folder, stop))
swapper.start()
converted = 0
jpegs_with_times = 0
jpegs_seen = 0
try:
    for _ in range(RUNS):
        r = program.run("-p", "a.bmp", "out.jpg")
        converted += r.returncode == 0
        try:
            st = os.stat(scratch.path("out.jpg"), follow_symlinks=False)
        except FileNotFoundError:
            continue
        if not os.path.islink(scratch.path("out.jpg")):
            jpegs_seen += 1
            jpegs_with_times += st.st_mtime_ns == BITMAP_TIME
finally:
    stop.set()
    swapper.join()
print(f"{converted} of {RUNS} runs converted; {jpegs_seen} JPEGs found at the name")
checks.expect("the other file keeps its times in every run", os.stat(other).st_mtime_ns == OTHER_TIME,
              f"its modification time is now {os.stat(other).st_mtime_ns}")
checks.expect("the other file keeps its contents", open(other, "rb").read() == b"another file, never named as DEST\n")
checks.expect("every JPEG found at the name has the bitmap's times", jpegs_with_times == jpegs_seen,
              f"{jpegs_with_times} of {jpegs_seen}")
checks.expect("the runs converted", converted > 0, f"{converted}")

sys.exit(checks.finish())
