"""Times kastelmo-convert, cjpeg and ImageMagick on the benchmark bitmaps.

Every (bitmap, quality) pair runs each tool RUNS times, the tools taking
turns (kastelmo, cjpeg, convert, kastelmo, ...) so that a change in the
machine's load falls on all of them alike. Each run writes a new file (its
output of the run before is removed first); one more kastelmo row replaces
an existing file, which adds the sync to disk of the safe replacement. Printed per pair: the median wall
time and the median peak resident memory (GNU time's %M) of each tool, with
their ratios to cjpeg, and kastelmo's two goals:
  wall time  <= 0.85 x cjpeg's
  peak memory <= 16 MiB, whatever the picture's size (the conversion streams)

usage: /usr/bin/python3 measure.py KASTELMO_CONVERT IMAGE_FOLDER RUNS QUALITIES... [--reduce N ...]
  --reduce N adds a run of kastelmo-convert with that colour reduction (may repeat)
  and prints its time against the plain kastelmo run.
"""

import os
import statistics
import subprocess
import sys
import time

IMAGES = ["photo24.bmp", "photo32.bmp", "photo8.bmp"]
MIB = 1 << 20


def run_once(command, output, replace):
    """Runs |command| under GNU time; returns (wall seconds, peak RSS bytes).
    Its |output| is removed first unless the run is to |replace| it."""
    if not replace and os.path.exists(output):
        os.remove(output)
    start = time.perf_counter()
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"failed ({result.returncode}): {' '.join(command)}\n{result.stderr}")
    peak_kib = int(result.stderr.strip().splitlines()[-1])
    return wall, peak_kib * 1024


def main():
    args = sys.argv[1:]
    reduces = []
    while "--reduce" in args:
        i = args.index("--reduce")
        reduces.append(args[i + 1])
        del args[i:i + 2]
    kastelmo, folder, runs = args[0], args[1], int(args[2])
    qualities = [int(q) for q in args[3:]]
    imagemagick = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"
    out = os.path.join(folder, "jpeg")
    os.makedirs(out, exist_ok=True)

    all_goals_met = True
    for image in IMAGES:
        src = os.path.join(folder, image)
        source_size = os.path.getsize(src)
        for q in qualities:
            # name: (command, output file, whether the output is replaced)
            tools = {
                "kastelmo": ([kastelmo, "--quality", str(q), src, os.path.join(out, "kastelmo.jpg")],
                             os.path.join(out, "kastelmo.jpg"), False),
                "cjpeg": (["cjpeg", "-baseline", "-quality", str(q), "-outfile", os.path.join(out, "cjpeg.jpg"), src],
                          os.path.join(out, "cjpeg.jpg"), False),
                "convert": ([imagemagick, src, "-quality", str(q), os.path.join(out, "convert.jpg")],
                            os.path.join(out, "convert.jpg"), False),
                # Replacing an existing file adds the sync to disk that keeps the
                # old file safe until the new one is complete.
                "kastelmo, replacing": ([kastelmo, "--quality", str(q), src, os.path.join(out, "replaced.jpg")],
                                        os.path.join(out, "replaced.jpg"), True),
            }
            for n in reduces:
                output = os.path.join(out, f"kastelmo-reduce{n}.jpg")
                tools[f"kastelmo --reduce {n}"] = ([kastelmo, "--quality", str(q), "--reduce", n, src, output], output,
                                                   False)
            samples = {name: [] for name in tools}
            for _ in range(runs):
                for name, (command, output, replace) in tools.items():
                    samples[name].append(run_once(command, output, replace))
            wall = {name: statistics.median(s[0] for s in samples[name]) for name in tools}
            peak = {name: statistics.median(s[1] for s in samples[name]) for name in tools}
            jpeg_size = os.path.getsize(os.path.join(out, "kastelmo.jpg"))
            with open(os.path.join(out, "kastelmo.jpg"), "rb") as a, open(os.path.join(out, "cjpeg.jpg"), "rb") as b:
                same = a.read() == b.read()

            print(f"\n{image} ({source_size / MIB:.1f} MiB), quality {q}: JPEG {jpeg_size / MIB:.2f} MiB, "
                  f"{'same bytes as' if same else 'DIFFERENT bytes from'} cjpeg; {runs} runs each, medians")
            print(f"  {'tool':<22}{'wall s':>8}{'x cjpeg':>9}{'peak MiB':>10}{'x cjpeg':>9}")
            for name in tools:
                print(f"  {name:<22}{wall[name]:>8.3f}{wall[name] / wall['cjpeg']:>9.2f}"
                      f"{peak[name] / MIB:>10.1f}{peak[name] / peak['cjpeg']:>9.2f}")
            time_ok = wall["kastelmo"] <= 0.85 * wall["cjpeg"]
            limit = 16 * MIB
            memory_ok = peak["kastelmo"] <= limit
            all_goals_met &= time_ok and memory_ok
            print(f"  goals: time {wall['kastelmo'] / wall['cjpeg']:.2f} x cjpeg (<= 0.85) {'met' if time_ok else 'MISSED'}; "
                  f"memory {peak['kastelmo'] / MIB:.1f} MiB of {limit / MIB:.1f} allowed {'met' if memory_ok else 'MISSED'}")
            for n in reduces:
                name = f"kastelmo --reduce {n}"
                print(f"  {name}: {wall[name] / wall['kastelmo']:.2f} x the plain kastelmo run")
    print("\nall goals met" if all_goals_met else "\nsome goals MISSED")


if __name__ == "__main__":
    main()
