"""The figures of a long --files-from list: kastelmo-convert -o DIR reading a
list of NAMES names (default 1,000,000) from a pipe, the first a real bitmap,
the others names of files that do not exist (each one a failed source, as
fast as a source can go, so that the list itself is what is measured).

Printed per run: the seconds until the first JPEG is complete in DIR (the
list still being written into the pipe when the batch streams), the seconds
until the program ends, and its peak resident memory (the child's maximum
resident set, from wait4), then their medians, with the memory per name.

usage: /usr/bin/python3 files_from.py KASTELMO_CONVERT WORK_FOLDER RUNS [NAMES]
"""

import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
import cliruns  # noqa: E402

MIB = 1 << 20


def run_once(program, folder, names):
    out = os.path.join(folder, "out")
    shutil.rmtree(out, ignore_errors=True)
    first = os.path.join(out, "first.jpg")
    start = time.perf_counter()
    child = subprocess.Popen([program, "-j", "2", "--no-progress", "-o", out, "--files-from", "-"],
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def write():
        try:
            child.stdin.write(b"first.bmp\n")
            block = []
            for n in range(1, names):
                block.append(b"missing/n%07d.bmp\n" % n)
                if len(block) == 4096:
                    child.stdin.write(b"".join(block))
                    block = []
            child.stdin.write(b"".join(block))
            child.stdin.close()
        except BrokenPipeError:
            pass

    writer = threading.Thread(target=write)
    writer.start()
    first_seconds = None
    while True:
        pid, status, usage = os.wait4(child.pid, os.WNOHANG)
        if pid == child.pid:
            break
        if first_seconds is None and os.path.exists(first):
            first_seconds = time.perf_counter() - start
        time.sleep(0.005)
    end = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    writer.join()
    if first_seconds is None and os.path.exists(first):
        first_seconds = end
    return first_seconds, end, usage.ru_maxrss * 1024


def main():
    program, folder, runs = os.path.abspath(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    names = int(sys.argv[4]) if len(sys.argv) > 4 else 1_000_000
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "first.bmp"), "wb") as f:
        f.write(cliruns.bitmap(1))
    os.chdir(folder)
    firsts, ends, peaks = [], [], []
    for _ in range(runs):
        first, end, peak = run_once(program, folder, names)
        firsts.append(first)
        ends.append(end)
        peaks.append(peak)
        print(f"first JPEG {first:.2f} s, end {end:.2f} s, peak {peak / MIB:.1f} MiB", flush=True)
    peak = statistics.median(peaks)
    print(f"{names} names, median of {runs}: first JPEG {statistics.median(firsts):.2f} s, "
          f"end {statistics.median(ends):.2f} s, peak {peak / MIB:.1f} MiB ({peak / names:.1f} bytes a name)")


if __name__ == "__main__":
    main()
