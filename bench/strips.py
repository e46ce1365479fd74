"""One picture on every core: kastelmo-convert -j 1 and -j 2 against tjbench.

Cases: the 24-megapixel photograph as 24-, 32- and 8-bit bitmaps at
qualities 75 and 100, the 60000 x 20000 sparse bitmap (3.6 GB of black rows)
at 75, and a 640 x 480 crop of the photograph at 75. Every case runs its
tools in turn, RUNS rounds (so that a change in the machine's load falls on
all of them alike; each round starts with the next tool), each into a new file:

  -j 1       kastelmo-convert on one thread: the whole picture through the
             library, as before the strips
  -j 2       kastelmo-convert on two threads: strips of the picture on both
  -j 4       (memory only, on the 24-bit photograph and the sparse bitmap)
  tjbench    libjpeg-turbo's benchmark compressing the same pixels from memory
             on one core (4:2:0, the default DCT): its single-core limit. For
             the sparse bitmap, whose 3.6 GB it would hold, a 60000 x 2000
             black bitmap's rate stands for it.
  cjpeg      (640 x 480 only) the reference encoder, for the small picture's
             ratio
  today      (with --baseline PATH, a kastelmo-convert built from before the
             strips) on the 640 x 480 crop, and on two batches with -j 2:
             the three photographs (few large files) and the 64 camera-sized
             bitmaps of bench/batch.sh (many small ones)

Printed per case: the median wall time and processor time (user + system,
from wait4: no wrapper process runs in between) and the median peak resident
memory (GNU time's %M, in three runs of their own) of each tool, the
shortest wall time (the round least disturbed by other work on the machine), whether
-j 2 wrote the bytes of -j 1, and the goals:
  -j 2 wall <= 0.6 x -j 1 (photographs, sparse bitmap)
  -j 2 wall <  tjbench's (24-bit photograph)
  640 x 480: -j 2 no slower than today (or than -j 1, the one-thread path,
             without a baseline), as a ratio to cjpeg
  batches:   -j 2 no slower than today's -j 2 with many small files, faster
             with few large ones
Then the serial part s that Amdahl's law gives from -j 1 and -j 2
(T2 = T1 (s + (1 - s) / 2)) and what it would make of 4 and 8 cores.

First, what the machine itself charges any program that works on two cores
(no code of ours can win it back): how long the first touch of a fresh page
takes (each thread touches pages of its own), and how much more processor
time two -j 1 conversions of the 24-bit photograph take side by side, one on
each core, than one alone. With that factor k and the fixed part f (a 1 x 1
conversion), no -j 2 run on this machine can beat (f + k (T1 - f) / 2) / T1,
T1 being -j 1's processor time.

usage: /usr/bin/python3 strips.py KASTELMO_CONVERT IMAGE_FOLDER RUNS [--baseline PATH]
"""

import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

MIB = 1 << 20


def remove_output(output):
    """Removes |output|, or empties it when a folder."""
    if output and os.path.isdir(output):
        shutil.rmtree(output)
        os.makedirs(output)
    elif output and os.path.exists(output):
        os.remove(output)


def run_timed(command, output=None):
    """Runs |command| (its |output| removed first); gives (wall seconds,
    processor seconds, standard output). The processor time is the child's
    own, from wait4 (user + system, its threads included). No wrapper runs
    in between: GNU time's own start would add some 4 ms to every run, which
    tjbench's figure, taken inside a running process, does not have."""
    remove_output(output)
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        child = subprocess.Popen(command, stdout=out, stderr=err)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        child.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        stdout, stderr = out.read().decode(errors="replace"), err.read().decode(errors="replace")
    if child.returncode != 0:
        sys.exit(f"failed ({child.returncode}): {' '.join(command)}\n{stderr}")
    return wall, usage.ru_utime + usage.ru_stime, stdout


def run_peak(command, output=None):
    """The peak resident memory of |command| in bytes, from GNU time (wait4's
    would start from this process's own, which a child keeps across exec)."""
    remove_output(output)
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit(f"failed ({result.returncode}): {' '.join(command)}\n{result.stderr}")
    return int(result.stderr.strip().splitlines()[-1]) * 1024


def first_touch_microseconds():
    """The time the first write to a page of fresh anonymous memory takes (the
    page fault, and on a virtual machine the host backing the page): the
    median of five 16 MiB maps, one byte written a page."""
    import mmap
    page = mmap.PAGESIZE
    size = 16 * MIB
    samples = []
    for _ in range(5):
        memory = mmap.mmap(-1, size)
        start = time.perf_counter()
        for offset in range(0, size, page):
            memory[offset] = 1
        samples.append((time.perf_counter() - start) / (size // page) * 1e6)
        memory.close()
    return statistics.median(samples)


def side_by_side_factor(command, output, rounds):
    """How much more processor time |command| takes while a second copy of it
    runs on the other core than alone: the ratio of the medians, over
    |rounds| rounds of one alone and two together (the second copy writes
    |output| + "-beside")."""
    alone, together = [], []
    for _ in range(rounds):
        alone.append(run_timed(command, output)[1])
        beside = command[:-1] + [output + "-beside"]
        remove_output(output)
        remove_output(output + "-beside")
        children = [subprocess.Popen(c, stdout=subprocess.DEVNULL) for c in (command, beside)]
        for child in children:
            _, status, usage = os.wait4(child.pid, 0)
            child.returncode = os.waitstatus_to_exitcode(status)
            if child.returncode != 0:
                sys.exit(f"failed ({child.returncode}): {' '.join(child.args)}")
            together.append(usage.ru_utime + usage.ru_stime)
    remove_output(output + "-beside")
    return statistics.median(together) / statistics.median(alone)


def same_output(a, b):
    """Whether the files |a| and |b|, or every file of the folders |a| and |b|, hold the same bytes."""
    if os.path.isdir(a):
        names = sorted(os.listdir(a))
        return names == sorted(os.listdir(b)) and all(same_output(os.path.join(a, n), os.path.join(b, n))
                                                      for n in names)
    with open(a, "rb") as x, open(b, "rb") as y:
        return x.read() == y.read()


def tjbench_seconds(stdout, pixels_scale):
    """The compression time of one picture from tjbench -quiet's table (Mpixels/s), times |pixels_scale|."""
    for line in stdout.splitlines():
        fields = line.split()
        # Format, (TD), subsampling, quality, width, height, compression Mpixels/s, ...
        if len(fields) >= 7 and fields[3].isdigit() and fields[4].isdigit() and fields[5].isdigit():
            width, height, rate = int(fields[4]), int(fields[5]), float(fields[6])
            return width * height * pixels_scale / (rate * 1e6)
    sys.exit("no figure in tjbench's output:\n" + stdout)


def bitmap_header(width, height, bits):
    return (b"BM" + struct.pack("<IHHI", 0, 0, 0, 54) +
            struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, 0, 0, 0, 0, 0))


def make_files(folder):
    """The sparse bitmap (as bench/streaming.py makes it), tjbench's black
    stand-in for it, and the 640 x 480 crop."""
    streaming = os.path.join(folder, "streaming")
    os.makedirs(streaming, exist_ok=True)
    huge = os.path.join(streaming, "huge24.bmp")
    if not os.path.exists(huge):
        with open(huge, "wb") as f:
            f.write(bitmap_header(60000, 20000, 24))
            f.truncate(54 + 60000 * 3 * 20000)
    black = os.path.join(streaming, "black60000x2000.bmp")
    if not os.path.exists(black):
        with open(black, "wb") as f:
            f.write(bitmap_header(60000, 2000, 24))
            f.truncate(54 + 60000 * 3 * 2000)
    tiny = os.path.join(folder, "one1x1.bmp")
    if not os.path.exists(tiny):
        with open(tiny, "wb") as f:
            f.write(bitmap_header(1, 1, 24) + bytes(4))
    small = os.path.join(folder, "photo640.bmp")
    if not os.path.exists(small):
        from PIL import Image

        with Image.open(os.path.join(folder, "photo24.bmp")) as photo:
            crop = photo.crop((2680, 1760, 3320, 2240)).convert("RGB")
        rows = crop.tobytes("raw", "BGR", 0, -1)
        with open(small, "wb") as f:
            f.write(bitmap_header(640, 480, 24) + rows)
    return huge, black, small, tiny


def main():
    args = sys.argv[1:]
    baseline = None
    if "--baseline" in args:
        i = args.index("--baseline")
        baseline = args[i + 1]
        del args[i:i + 2]
    kastelmo, folder, runs = args[0], args[1], int(args[2])
    huge, black, small, tiny = make_files(folder)
    out = os.path.join(folder, "jpeg")
    os.makedirs(out, exist_ok=True)

    def ours(threads, src, q):
        output = os.path.join(out, f"strips-j{threads}.jpg")
        return [kastelmo, "-j", str(threads), "--quality", str(q), src, output], output

    def tjbench(src, q, pixel_format):
        return ["tjbench", src, str(q), "-subsamp", "420", "-componly", "-nowrite", "-quiet", "-benchtime", "0.5",
                "-warmup", "0.2"] + ([pixel_format] if pixel_format else []), None

    cases = []  # (title, tools {name: (command, output)}, tjbench scale, goals)
    for name, pixel_format in (("photo24.bmp", None), ("photo32.bmp", "-bgrx"), ("photo8.bmp", None)):
        src = os.path.join(folder, name)
        for q in (75, 100):
            tools = {"-j 1": ours(1, src, q), "-j 2": ours(2, src, q), "tjbench": tjbench(src, q, pixel_format)}
            if name == "photo24.bmp" and q == 75:
                tools["-j 4"] = ours(4, src, q)
            cases.append((f"{name} quality {q}", tools, 1, {"half", "tjbench"} if name == "photo24.bmp" else {"half"}))
    cases.append(("huge24.bmp 60000 x 20000 (sparse) quality 75",
                  {"-j 1": ours(1, huge, 75), "-j 2": ours(2, huge, 75), "-j 4": ours(4, huge, 75),
                   "tjbench": (["tjbench", black, "75", "-subsamp", "420", "-componly", "-nowrite", "-quiet",
                                "-benchtime", "0.01", "-warmup", "0"], None)}, 10, {"half"}))
    small_tools = {"-j 1": ours(1, small, 75), "-j 2": ours(2, small, 75),
                   "cjpeg": (["cjpeg", "-baseline", "-quality", "75", "-outfile",
                              os.path.join(out, "strips-cjpeg.jpg"), small], os.path.join(out, "strips-cjpeg.jpg"))}
    if baseline:
        small_tools["today"] = ([baseline, "--quality", "75", small, os.path.join(out, "strips-today.jpg")],
                                os.path.join(out, "strips-today.jpg"))
    cases.append(("photo640.bmp 640 x 480 quality 75", small_tools, 1, {"small"}))
    if baseline:
        photos = [os.path.join(folder, f"photo{bits}.bmp") for bits in (24, 32, 8)]
        cameras = os.path.join(folder, "batch")
        for title, sources, goal in (("batch of the 3 photographs (few large files) -j 2 quality 75", photos, "large"),
                                     ("batch of 64 camera-sized bitmaps (many small files) -j 2 quality 75",
                                      [cameras], "many")):
            tools = {}
            for name, program in (("-j 2", kastelmo), ("today", baseline)):
                into = os.path.join(out, "strips-batch-" + ("today" if name == "today" else "new"))
                os.makedirs(into, exist_ok=True)
                tools[name] = ([program, "-j", "2", "--quality", "75", "-o", into] + sources, into)
            cases.append((title, tools, 1, {goal}))

    # What every run pays whatever the picture, on one thread: the process's
    # start and end (a 1 x 1 bitmap's conversion, processor time).
    fixed = statistics.median(run_timed(ours(1, tiny, 75)[0])[1] for _ in range(20))
    print(f"{runs} rounds, medians; wall and processor seconds, peak MiB")
    print(f"a 1 x 1 conversion (the process's start and end, serial): {fixed * 1000:.1f} ms of processor time")
    touch = first_touch_microseconds()
    photo = ours(1, os.path.join(folder, "photo24.bmp"), 75)
    factor = side_by_side_factor(photo[0], photo[1], runs)
    print(f"this machine: the first touch of a page takes {touch:.1f} us; two -j 1 conversions of photo24.bmp side by"
          f" side take {factor:.3f} x the processor time of one alone")
    serial = []
    all_met = True
    for title, tools, scale, goals in cases:
        # The small picture takes a few milliseconds: more rounds.
        rounds = runs * 10 if "small" in goals else (min(runs, 3) if "huge" in title else runs)
        samples = {name: [] for name in tools}
        names = list(tools)
        for round_ in range(rounds):
            # Each round starts with another tool: a run pays for what the run
            # before it left (the page cache's writing back, the files it
            # removes), and that falls on every tool alike.
            for name in names[round_ % len(names):] + names[:round_ % len(names)]:
                command, output = tools[name]
                wall, cpu, stdout = run_timed(command, output)
                if name == "tjbench":
                    wall = cpu = tjbench_seconds(stdout, scale)
                samples[name].append((wall, cpu))
        # The peaks apart from the timed runs: the median of three.
        peaks = {name: statistics.median(run_peak(*tools[name]) for _ in range(3)) if name != "tjbench" else 0
                 for name in tools}
        med = {name: tuple(statistics.median(s[i] for s in samples[name]) for i in range(2)) + (peaks[name],)
               for name in tools}
        # The least disturbed round: on a machine other work shares, the
        # nearest to what a quiet one gives.
        best = {name: min(s[0] for s in samples[name]) for name in tools}
        reference = "-j 1" if "-j 1" in tools else "today"
        same = same_output(tools[reference][1], tools["-j 2"][1])
        print(f"\n{title}: -j 2 wrote {'the bytes of' if same else 'OTHER BYTES than'} {reference}")
        print(f"  {'':<10}{'wall s':>9}{'cpu s':>9}{'peak MiB':>10}{'min wall':>10}")
        for name in tools:
            wall, cpu, peak = med[name]
            print(f"  {name:<10}{wall:>9.3f}{cpu:>9.3f}{peak / MIB if name != 'tjbench' else float('nan'):>10.1f}"
                  f"{best[name]:>10.3f}")
        t1, t2 = med[reference][0], med["-j 2"][0]
        met = same
        if "half" in goals:
            ok = t2 <= 0.6 * t1
            met &= ok
            print(f"  goal -j 2 <= 0.6 x -j 1: {t2 / t1:.2f} {'met' if ok else 'MISSED'}"
                  f" (least disturbed rounds: {best['-j 2'] / best[reference]:.2f})")
            serial.append((title, 2 * t2 / t1 - 1))
            # Two cores of its own: the fixed part, then the rest of -j 2's
            # processor time on both.
            c1, c2 = med[reference][1], med["-j 2"][1]
            print(f"  from processor times, on two free cores: -j 2 ~ {(fixed + (c2 - fixed) / 2) / c1:.2f} x -j 1"
                  f" (-j 2 takes {c2 / c1:.2f} x the processor time of -j 1); the best this machine allows:"
                  f" {(fixed + factor * (c1 - fixed) / 2) / c1:.2f}")
        if "tjbench" in goals:
            ok = t2 < med["tjbench"][0]
            met &= ok
            print(f"  goal -j 2 < tjbench: {t2 / med['tjbench'][0]:.2f} x tjbench {'met' if ok else 'MISSED'}"
                  f" (least disturbed rounds: {best['-j 2'] / best['tjbench']:.2f})")
        if "small" in goals:
            c = med["cjpeg"][0]
            before = "today" if "today" in tools else "-j 1"
            ok = t2 <= med[before][0] * 1.02
            met &= ok
            print(f"  goal 640 x 480 no slower: -j 2 {t2 / c:.2f} x cjpeg, {before} {med[before][0] / c:.2f} x cjpeg "
                  f"{'met' if ok else 'MISSED'}")
        if "large" in goals:
            ok = t2 < med["today"][0]
            met &= ok
            print(f"  goal faster than today: {t2 / med['today'][0]:.2f} x today {'met' if ok else 'MISSED'}")
        if "many" in goals:
            ok = t2 <= med["today"][0] * 1.02
            met &= ok
            print(f"  goal no slower than today: {t2 / med['today'][0]:.2f} x today {'met' if ok else 'MISSED'}")
        all_met &= met

    print("\nserial part s (from T2 = T1 (s + (1 - s) / 2)) and the speed-up it allows on n cores, 1 / (s + (1 - s) / n):")
    for title, s in serial:
        s = max(s, 0.0)
        print(f"  {title:<48} s = {s:.2f}: 4 cores {1 / (s + (1 - s) / 4):.1f}x, 8 cores {1 / (s + (1 - s) / 8):.1f}x")
    print("\nall goals met" if all_met else "\nsome goals MISSED")


if __name__ == "__main__":
    main()
