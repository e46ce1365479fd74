"""The streaming figures: pictures far larger than memory, or than their files.

  huge24.bmp     60000 x 20000, 24-bit: a 54-byte header, then the file
                 extended to its full 3.6 GB (a sparse file: the rows read as black)
  rle8192.bmp    65500 x 8192, 8-bit run-length, one pixel per row (33 KB)
  rle65535.bmp   65535 x 65535, the same (257 KB): too large for JPEG
  header65535.bmp a 54-byte header of 65535 x 65535, 24-bit: too large for JPEG

Each is timed (wall, peak resident memory by GNU time) for its information
line (--info), its conversion at quality 75, and for the huge bitmap and the
bare header its conversion with --reduce 8. Printed per case: the medians,
the outcome (the JPEG's size from its frame header, or the error), and the
goals: the huge bitmap's conversions within 64 MiB giving a 60000 x 20000
JPEG, its information line under 0.2 s within 16 MiB.

usage: /usr/bin/python3 streaming.py KASTELMO_CONVERT OUT_FOLDER RUNS [--cap-mib N]
  --cap-mib N runs each command with its address space limited to N MiB
  (prlimit), for measuring a build that would take more than the machine has.
"""

import os
import statistics
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from jpegfiles import jpeg_size as jpeg_frame_size  # noqa: E402

MIB = 1 << 20


def bitmap_header(width, height, bits, compression=0, size_image=0, colours=0):
    offset = 14 + 40 + 4 * colours
    return (b"BM" + struct.pack("<IHHI", 0, 0, 0, offset) +
            struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, size_image, 0, 0, colours, 0))


def make_files(folder):
    os.makedirs(folder, exist_ok=True)
    huge = os.path.join(folder, "huge24.bmp")
    if not os.path.exists(huge):
        with open(huge, "wb") as f:
            f.write(bitmap_header(60000, 20000, 24))
            f.truncate(54 + 60000 * 3 * 20000)
    gray = b"".join(bytes([i, i, i, 0]) for i in range(256))
    for name, width, height in (("rle8192.bmp", 65500, 8192), ("rle65535.bmp", 65535, 65535)):
        data = b"\x01\xff\x00\x00" * height + b"\x00\x01"  # a run of 1 pixel of entry 255, end of row
        with open(os.path.join(folder, name), "wb") as f:
            f.write(bitmap_header(width, height, 8, compression=1, size_image=len(data), colours=256) + gray + data)
    with open(os.path.join(folder, "header65535.bmp"), "wb") as f:
        f.write(bitmap_header(65535, 65535, 24))


def jpeg_size(path):
    """Width and height of a JPEG file."""
    with open(path, "rb") as f:
        return jpeg_frame_size(f.read(1 << 16))


def run_once(command, cap_mib):
    prefix = ["prlimit", f"--as={cap_mib * MIB}"] if cap_mib else []
    start = time.perf_counter()
    result = subprocess.run(prefix + ["/usr/bin/time", "-f", "%M"] + command, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - start
    lines = result.stderr.strip().splitlines()
    peak = int(lines[-1]) * 1024 if lines and lines[-1].isdigit() else 0
    # GNU time adds a line for a failed command before its figure.
    message = lines[0] if result.returncode != 0 and lines else result.stdout.strip()
    return wall, peak, result.returncode, message


def main():
    args = sys.argv[1:]
    cap_mib = 0
    if "--cap-mib" in args:
        i = args.index("--cap-mib")
        cap_mib = int(args[i + 1])
        del args[i:i + 2]
    kastelmo, folder, runs = args[0], os.path.join(args[1], "streaming"), int(args[2])
    make_files(folder)
    out = os.path.join(folder, "out.jpg")

    cases = [
        ("huge24.bmp", "--info", ["--info"]),
        ("huge24.bmp", "q75", ["--quality", "75"]),
        ("huge24.bmp", "q75 --reduce 8", ["--quality", "75", "--reduce", "8"]),
        ("rle8192.bmp", "--info", ["--info"]),
        ("rle8192.bmp", "q75", ["--quality", "75"]),
        ("rle65535.bmp", "--info", ["--info"]),
        ("rle65535.bmp", "q75", ["--quality", "75"]),
        ("header65535.bmp", "q75 --reduce 8", ["--quality", "75", "--reduce", "8"]),
    ]
    if cap_mib:
        print(f"every command limited to {cap_mib} MiB of address space")
    print(f"  {'bitmap':<16}{'run':<16}{'wall s':>8}{'peak MiB':>10}  outcome")
    goals = []
    for name, label, options in cases:
        src = os.path.join(folder, name)
        info = options == ["--info"]
        command = [kastelmo] + options + [src] + ([] if info else [out])
        # The huge conversions take seconds each: three runs are enough.
        count = runs if info else min(runs, 3)
        samples = []
        for _ in range(count):
            if os.path.exists(out):
                os.remove(out)
            samples.append(run_once(command, cap_mib))
        wall = statistics.median(s[0] for s in samples)
        peak = statistics.median(s[1] for s in samples)
        status, message = samples[-1][2], samples[-1][3]
        if status != 0:
            outcome = f"failed: {message}"
        elif info:
            outcome = message
        else:
            size = jpeg_size(out)
            outcome = f"JPEG {size[0]} x {size[1]}, {os.path.getsize(out) / MIB:.1f} MiB" if size else "no JPEG"
        print(f"  {name:<16}{label:<16}{wall:>8.3f}{peak / MIB:>10.1f}  {outcome}")
        if name == "huge24.bmp":
            if info:
                goals.append((f"{name} --info under 0.2 s and 16 MiB", status == 0 and wall < 0.2 and peak <= 16 * MIB))
            else:
                goals.append((f"{name} {label} within 64 MiB, 60000 x 20000",
                              status == 0 and peak <= 64 * MIB and jpeg_size(out) == (60000, 20000)))
    if os.path.exists(out):
        os.remove(out)
    for text, met in goals:
        print(f"  goal: {text}: {'met' if met else 'MISSED'}")


if __name__ == "__main__":
    main()
