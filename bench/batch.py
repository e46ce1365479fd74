"""Times batches: kastelmo-convert -j 2 and -j 1 over the 64 camera-sized
bitmaps, against `xargs -P 2` running `cjpeg -baseline` once per file and
ImageMagick's `mogrify -format jpg`.

Each tool converts the whole folder RUNS times, the tools taking turns so
that a change in the machine's load falls on all of them alike, every run
into an emptied folder. Printed per quality: the median wall time, the
median processor time (user and system: with two processors free, -j 2
spends about what -j 1 does in half the wall time), the median peak
resident memory (GNU time's %M: for one process its peak, for xargs the
peak of the largest cjpeg, of which two run at once), how many
JPEGs have cjpeg's bytes, and the goals:
  kastelmo -j 2 wall <= 0.5 x xargs -P 2 cjpeg's
  kastelmo -j 2 wall <= 0.7 x kastelmo -j 1's

usage: /usr/bin/python3 batch.py KASTELMO_CONVERT IMAGE_FOLDER RUNS QUALITIES...
"""

import os
import shutil
import statistics
import subprocess
import sys
import time

MIB = 1 << 20


def empty_folder(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)


def run_once(command, out, stdin=b""):
    """Runs |command| under GNU time into the emptied folder |out|; gives (wall seconds, peak RSS bytes,
    processor seconds of user and system time)."""
    empty_folder(out)
    start = time.perf_counter()
    result = subprocess.run(["/usr/bin/time", "-f", "%M %U %S"] + command, input=stdin, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"failed ({result.returncode}): {' '.join(command[:8])} ...\n{result.stderr.decode()}")
    peak_kib, user, system = result.stderr.decode().strip().splitlines()[-1].split()
    return wall, int(peak_kib) * 1024, float(user) + float(system)


def jpeg_name(source):
    return os.path.basename(source)[:-4] + ".jpg"


def main():
    kastelmo, folder, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    qualities = [int(q) for q in sys.argv[4:]]
    sources = sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".bmp"))
    total = sum(os.path.getsize(s) for s in sources)
    work = os.path.join(folder, "jpeg")
    print(f"{len(sources)} bitmaps, {total / MIB:.1f} MiB in all")

    for q in qualities:
        outs = {name: os.path.join(work, name.split()[0] + name.split()[-1]) for name in
                ("kastelmo -j 2", "kastelmo -j 1", "xargs -P 2 cjpeg", "mogrify")}
        # cjpeg once per file, two at once, no shell in between: xargs takes three
        # arguments a time from the list "-outfile OUT SOURCE ...".
        cjpeg_list = b"".join(f"-outfile\0{os.path.join(outs['xargs -P 2 cjpeg'], jpeg_name(s))}\0{s}\0".encode()
                              for s in sources)
        tools = {
            "kastelmo -j 2": ([kastelmo, "-j", "2", "-q", str(q), "-o", outs["kastelmo -j 2"], *sources], b""),
            "kastelmo -j 1": ([kastelmo, "-j", "1", "-q", str(q), "-o", outs["kastelmo -j 1"], *sources], b""),
            "xargs -P 2 cjpeg": (["xargs", "-0", "-P", "2", "-n", "3", "cjpeg", "-baseline", "-quality", str(q)],
                                 cjpeg_list),
            "mogrify": (["mogrify", "-path", outs["mogrify"], "-format", "jpg", "-quality", str(q), *sources], b""),
        }
        samples = {name: [] for name in tools}
        for _ in range(runs):
            for name, (command, stdin) in tools.items():
                samples[name].append(run_once(command, outs[name], stdin))
        wall = {name: statistics.median(s[0] for s in samples[name]) for name in tools}
        peak = {name: statistics.median(s[1] for s in samples[name]) for name in tools}
        busy = {name: statistics.median(s[2] for s in samples[name]) for name in tools}
        same = 0
        for s in sources:
            with open(os.path.join(outs["kastelmo -j 2"], jpeg_name(s)), "rb") as a, \
                    open(os.path.join(outs["xargs -P 2 cjpeg"], jpeg_name(s)), "rb") as b:
                same += a.read() == b.read()

        print(f"\nquality {q}: {runs} runs each, medians; {same} of {len(sources)} JPEGs have cjpeg's bytes")
        print(f"  {'tool':<20}{'wall s':>8}{'cpu s':>8}{'MB/s':>8}{'x xargs':>9}{'peak MiB':>10}")
        for name in tools:
            print(f"  {name:<20}{wall[name]:>8.3f}{busy[name]:>8.3f}{total / 1e6 / wall[name]:>8.1f}"
                  f"{wall[name] / wall['xargs -P 2 cjpeg']:>9.2f}{peak[name] / MIB:>10.1f}")
        against_cjpeg = wall["kastelmo -j 2"] / wall["xargs -P 2 cjpeg"]
        against_one = wall["kastelmo -j 2"] / wall["kastelmo -j 1"]
        print(f"  goals: -j 2 {against_cjpeg:.2f} x xargs -P 2 cjpeg (<= 0.5) "
              f"{'met' if against_cjpeg <= 0.5 else 'MISSED'}; "
              f"-j 2 {against_one:.2f} x -j 1 (<= 0.7) {'met' if against_one <= 0.7 else 'MISSED'}")
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
