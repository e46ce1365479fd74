#!/usr/bin/python3
"""The source dialog's preview on run-length bitmaps far larger than usual.

  rle64.bmp     64 MiB of 8-bit run-length data: 16,777,216 rows as wide,
                each row one run and its end (4 bytes a row)
  rows6m.bmp    6,000,000 such rows (24 MB)
  wide.bmp      one row of 2^31 - 1 pixels in runs of 255 (8.4 M runs, 17 MB):
                the pane draws nothing of it (it is 0 pixels high there), the
                preview window a line

For each, bench/preview/preview_bench.cpp (built here against a build tree's
libraries) shows it in the preview pane and prints the medians of: the
longest the window's thread was held, the time until the picture shows, the
time to open the preview window on it, and the peak memory it added. Goals:
shown within 0.2 s, the window held no more than 0.2 s, the preview window
open within 0.2 s, within 64 MiB.

usage: /usr/bin/python3 bench/preview.py BUILD_DIR RUNS
  BUILD_DIR: a build tree with the ui library built (cmake --build BUILD_DIR --target kastelmo_ui)
"""

import os
import statistics
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "out", "preview")


def rle8(width, height, data):
    palette = b"".join(bytes([(i * 37) & 255, (i * 91) & 255, (i * 53) & 255, 0]) for i in range(256))
    offset = 14 + 40 + len(palette)
    return (b"BM" + struct.pack("<IHHI", (offset + len(data)) & 0xFFFFFFFF, 0, 0, offset) +
            struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1, len(data) & 0xFFFFFFFF, 0, 0, 256, 0) +
            palette + data)


def rows_of_one_run(height, width):
    block = b"".join(bytes([1 + (y * 7) % min(width, 255), (y // 3) & 255, 0, 0]) for y in range(1000))
    return (block * (height // 1000 + 1))[:4 * height]


def make_files():
    os.makedirs(OUT, exist_ok=True)
    files = {
        "rle64.bmp": lambda: rle8(1 << 24, 1 << 24, rows_of_one_run(1 << 24, 1 << 24)),
        "rows6m.bmp": lambda: rle8(6000000, 6000000, rows_of_one_run(6000000, 6000000)),
        "wide.bmp": lambda: rle8(0x7FFFFFFF, 1, b"".join(bytes([255, v]) for v in range(256)) * 32897 +
                                 bytes([0, 1])),
    }
    for name, make in files.items():
        path = os.path.join(OUT, name)
        if not os.path.exists(path):
            with open(path, "wb") as f:
                f.write(make())
    return [os.path.join(OUT, name) for name in files]


def build(build_dir):
    program = os.path.join(OUT, "preview_bench")
    includes = [f"-I{build_dir}/{layer}/include" for layer in ("base", "picture", "jpeg", "core", "ui")]
    libraries = [f"{build_dir}/{layer}/libkastelmo_{layer}.a" for layer in ("ui", "core", "jpeg", "picture", "base")]
    qt = subprocess.run(["pkg-config", "--cflags", "--libs", "Qt6Widgets"], capture_output=True, text=True,
                        check=True).stdout.split()
    subprocess.run(["g++", "-O2", "-std=c++20", "-fPIC", os.path.join(HERE, "preview", "preview_bench.cpp"), "-o",
                    program, *includes, *libraries, "-ljpeg", *qt], check=True)
    return program


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    build_dir, runs = os.path.abspath(sys.argv[1]), int(sys.argv[2])
    files = make_files()
    program = build(build_dir)
    keys = ["held_s", "shown_s", "magnifier_s", "growth_mib"]
    for path in files:
        values = {k: [] for k in keys}
        for _ in range(runs):
            r = subprocess.run([program, path], capture_output=True, text=True, timeout=600)
            if r.returncode != 0:
                sys.exit(f"{path}: {r.stderr}")
            fields = dict(pair.split("=") for pair in r.stdout.split())
            for k in keys:
                values[k].append(float(fields[k]))
        medians = {k: statistics.median(v) for k, v in values.items()}
        print(f"{os.path.basename(path):12} " + "  ".join(f"{k} {medians[k]:8.3f}" for k in keys))
        goals = (max(medians["shown_s"], medians["held_s"], medians["magnifier_s"]) <= 0.2 and
                 medians["growth_mib"] <= 64)
        print(f"{'':12} goals (shown, held, preview window <= 0.2 s; <= 64 MiB): {'met' if goals else 'NOT met'}")


if __name__ == "__main__":
    main()
