"""Pictures far larger than memory or than their files, through kastelmo-convert
run with its address space limited to 128 MiB: the information line of a
3.6 GB bitmap (a sparse file) and of a run-length file of 65535 x 65535,
conversions of pictures up to 65500 pixels wide, and pictures too large for
JPEG refused at once with the library's error, reduced or not."""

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

sys.exit(checks.finish())
