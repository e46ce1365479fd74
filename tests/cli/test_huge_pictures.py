"""Pictures far larger than memory or than their files, through kastelmo-convert
run with its address space limited to 128 MiB: the information line of a
3.6 GB bitmap (a sparse file) and of a run-length file of 65535 x 65535,
conversions of pictures up to 65500 pixels wide, and pictures too large for
JPEG refused at once with the library's error, reduced or not, in every mode
and in a few MiB, however large the header says they are."""

import os
import resource
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from jpegfiles import jpeg_size  # noqa: E402
from oracle import Checks, Scratch, read  # noqa: E402

CONVERT = sys.argv[1]
LIMIT = 128 << 20


def header(width, height, bits, compression=0, size_image=0, colours=0):
    return (b"BM" + struct.pack("<IHHI", 0, 0, 0, 14 + 40 + 4 * colours) +
            struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, size_image, 0, 0, colours, 0))


def run_limited(*args):
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (LIMIT, LIMIT))
    return subprocess.run([CONVERT, *args], capture_output=True, text=True, preexec_fn=limit)


checks = Checks()
scratch = Scratch("kastelmo-huge-")

huge = scratch.write("huge.bmp", header(60000, 20000, 24))
os.truncate(huge, 54 + 60000 * 3 * 20000)
gray = b"".join(bytes([i, i, i, 0]) for i in range(256))


def run_length(width, height):
    data = b"\x01\xff\x00\x00" * height + b"\x00\x01"  # one pixel of entry 255 a row
    return header(width, height, 8, compression=1, size_image=len(data), colours=256) + gray + data


INFO = [
    ("sparse 60000 x 20000", huge, "24 ビットのビットマップファイルです(3515625KB)"),
    ("run-length 65535 x 65535", scratch.write("rle65535.bmp", run_length(65535, 65535)),
     "?? Bit  のビットマップファイルです(257KB)"),
    ("bare header 2147483647 x 2147483647", scratch.write("largest.bmp", header(0x7FFFFFFF, 0x7FFFFFFF, 32)),
     "32 ビットのビットマップファイルです(0KB)"),
]
for name, path, line in INFO:
    r = run_limited("--info", path)
    checks.expect(f"info {name}", (r.returncode, r.stdout, r.stderr) == (0, line + "\n", ""),
                  f"status {r.returncode}, out {r.stdout!r}, err {r.stderr!r}")

CONVERSIONS = [
    ("run-length 65500 x 512", scratch.write("rle512.bmp", run_length(65500, 512)), [], (65500, 512)),
    ("bare header 65500 x 40, 8 bits", scratch.write("wide.bmp", header(65500, 40, 24)), ["--reduce", "8"],
     (65500, 40)),
]
for name, path, options, size in CONVERSIONS:
    out = scratch.path("out.jpg")
    r = run_limited("--quality", "75", *options, path, out)
    checks.expect(f"convert {name}", r.returncode == 0 and jpeg_size(read(out)) == size,
                  f"status {r.returncode}, err {r.stderr!r}")

# The library's size error, as a picture one pixel too wide gives it (the
# JPEG tests pin it to JERR_IMAGE_TOO_BIG).
r = run_limited(scratch.write("w65501.bmp", header(65501, 1, 24)), scratch.path("w.jpg"))
too_large = r.stderr
checks.expect("one pixel too wide", r.returncode == 1 and too_large.startswith(
    f"kastelmo-convert: {scratch.path('w65501.bmp')}: JPEG エラー #"), repr(too_large))
too_large = too_large.split(": ", 2)[2]  # the message, whatever the file
scratch.write("h65535.bmp", header(65535, 65535, 24))
for name, path, options in [("bare header 65535 x 65535", scratch.path("h65535.bmp"), []),
                            ("bare header 65535 x 65535, 8 bits", scratch.path("h65535.bmp"), ["--reduce", "8"]),
                            ("run-length 65535 x 65535, 1 bit", scratch.path("rle65535.bmp"), ["--reduce", "1"])]:
    dest = scratch.write("old.jpg", b"old content")
    r = run_limited("--quality", "75", *options, path, dest)
    checks.expect(f"refuse {name}", (r.returncode, r.stderr, read(dest)) == (
        1, f"kastelmo-convert: {path}: {too_large}", b"old content"),
                  f"status {r.returncode}, err {r.stderr!r}")
    checks.expect(f"refuse {name}: no temporary file left",
                  not any(n.startswith(".kastelmo-") for n in os.listdir(scratch.folder)))

# Headers of a few bytes that promise billions of pixels (no pixel data; the
# 8-bit one with a table of 256 entries): refused with the library's size
# error in every mode, before anything is made for the picture, in a few
# MiB of memory (at most 64 MiB, as GNU time measures the peak) and at once
# (a run still going after 30 s is stuck).
HOSTILE = [("32-bit 2147483647 x 2147483647", header(0x7FFFFFFF, 0x7FFFFFFF, 32)),
           ("32-bit 67108864 x 64", header(67108864, 64, 32)),
           ("24-bit 1000000 x 4096", header(1000000, 4096, 24)),
           ("24-bit 70000 x 64", header(70000, 64, 24)),
           ("8-bit 1073741824 x 32", header(1073741824, 32, 8, colours=256) + bytes(1024))]
MODES = [["-j", "1"], ["-j", "2"], ["-j", "3"], ["-g"], ["-r", "1"], ["-r", "8"], ["-r", "16"], ["-g", "-j", "3"]]
for name, data in HOSTILE:
    path = scratch.write("hostile.bmp", data)
    for mode in MODES:
        dest = scratch.write("old.jpg", b"old content")
        timing = scratch.path("time.txt")
        try:
            r = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", timing, CONVERT, *mode, path, dest],
                               capture_output=True, text=True, timeout=30)
        except subprocess.TimeoutExpired:
            checks.expect(f"refuse {name} {mode}: at once", False, "still running after 30 s")
            continue
        with open(timing) as f:
            peak_kib = int(f.read().split()[-1])
        checks.expect(f"refuse {name} {mode}", (r.returncode, r.stderr, read(dest)) == (
            1, f"kastelmo-convert: {path}: {too_large}", b"old content"), f"status {r.returncode}, err {r.stderr!r}")
        checks.expect(f"refuse {name} {mode}: at most 64 MiB", peak_kib <= 64 * 1024, f"{peak_kib} KiB")
    r = run_limited("--info", path)
    checks.expect(f"info {name}", r.returncode == 0 and "ビットのビットマップファイルです" in r.stdout, repr(r.stdout))

sys.exit(checks.finish())
