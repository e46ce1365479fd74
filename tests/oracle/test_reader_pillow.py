#!/usr/bin/python3
"""Cross-checks the bitmap reader against Pillow: bitmaps of every form the
reader takes are generated (by Pillow where it can write the form, byte by
byte elsewhere), read by both, and their RGB pixels compared.

Run as: test_reader_pillow.py KASTELMO_CONVERT, with KASTELMO_BMP_DUMP naming
the dump tool (tests/tools/bmp_dump.cpp) in the environment.

Left to the C++ tests, because Pillow follows other rules there: run-length
deltas and odd absolute runs of 4-bit data, pixels the data skip, indices
beyond the colour table, custom bit fields, and short or cut files.
"""

import os
import random
import subprocess
import sys

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from bmpfiles import bmp, stride  # noqa: E402
from oracle import Checks, Scratch  # noqa: E402

DUMP = os.environ.get("KASTELMO_BMP_DUMP")
rng = random.Random(20240601)


def random_palette(n):
    return [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(n)]


def random_bytes(n):
    return bytes(rng.randrange(256) for _ in range(n))


def indexed_rows(width, height, bits, colors):
    """Rows of random indices below |colors|, with random padding bits."""
    out = bytearray()
    for _ in range(height):
        row = bytearray(random_bytes(stride(width, bits)))
        per_byte = 8 // bits
        for x in range(width):
            shift = (per_byte - 1 - x % per_byte) * bits
            mask = ((1 << bits) - 1) << shift
            row[x // per_byte] = (row[x // per_byte] & ~mask) | (rng.randrange(colors) << shift)
        out += row
    return bytes(out)


def rle_rows(width, height, rle4, colors):
    """Run-length data of full rows: encoded runs and absolute runs (even counts
    for 4 bits), each row ended by end of line, the picture by end of bitmap."""
    out = bytearray()
    for _ in range(height):
        x = 0
        while x < width:
            left = width - x
            if left >= 4 and rng.random() < 0.5:
                n = rng.randrange(3, min(left, 40) + 1)
                if rle4:
                    n -= n % 2
                if rle4:
                    values = [rng.randrange(colors) for _ in range(n)]
                    data = bytes((values[i] << 4) | values[i + 1] for i in range(0, n, 2))
                else:
                    data = bytes(rng.randrange(colors) for _ in range(n))
                out += bytes([0, n]) + data + (b"\0" if len(data) % 2 else b"")
            else:
                n = rng.randrange(1, min(left, 255) + 1)
                value = (rng.randrange(colors) << 4) | rng.randrange(colors) if rle4 else rng.randrange(colors)
                out += bytes([n, value])
            x += n
        out += b"\0\0"
    return bytes(out + b"\0\1")


def cases(scratch):
    """(name, path, channel precision in bits) for every generated bitmap."""
    made = []

    def add(name, data, bits=(8, 8, 8)):
        made.append((name, scratch.write(name + ".bmp", data), bits))

    def add_pillow(name, image):
        path = scratch.path(name + ".bmp")
        image.save(path, "BMP")
        made.append((name, path, (8, 8, 8)))

    # Written by Pillow: 1-bit, gray, 8-bit palette and 24-bit, bottom row first.
    w, h = 13, 7
    add_pillow("pillow_1bit", Image.frombytes("1", (w, h), random_bytes((w + 7) // 8 * h)))
    add_pillow("pillow_gray", Image.frombytes("L", (11, 5), random_bytes(55)))
    p = Image.frombytes("P", (17, 9), random_bytes(17 * 9))
    p.putpalette([c for rgb in random_palette(256) for c in rgb])
    add_pillow("pillow_8bit", p)
    add_pillow("pillow_24bit", Image.frombytes("RGB", (23, 11), random_bytes(23 * 11 * 3)))

    # Palette pictures with odd widths, random padding and a random fourth byte.
    for bits, width in ((1, 13), (1, 32), (4, 7), (4, 1), (8, 5), (8, 3)):
        n = 1 << bits
        add(f"info_{bits}bit_w{width}", bmp(width, 6, bits, indexed_rows(width, 6, bits, n), palette=random_palette(n),
                                            reserved=rng.randrange(256)))
        add(f"core_{bits}bit_w{width}", bmp(width, 6, bits, indexed_rows(width, 6, bits, n), header=12,
                                            palette=random_palette(n)))
    add("info_8bit_colors_used", bmp(9, 4, 8, indexed_rows(9, 4, 8, 37), clr_used=37, palette=random_palette(37)))
    add("info_4bit_top_down", bmp(5, -4, 4, indexed_rows(5, 4, 4, 16), palette=random_palette(16)))

    # True colour. Pillow widens 5- and 6-bit channels by another rule than
    # bit replication, so those are compared on their stored bits only.
    add("info_16bit_555", bmp(7, 5, 16, random_bytes(stride(7, 16) * 5)), (5, 5, 5))
    add("info_16bit_565_fields", bmp(7, 5, 16, random_bytes(stride(7, 16) * 5), compression=3,
                                     masks=(0xF800, 0x07E0, 0x001F)), (5, 6, 5))
    add("v4_16bit_565_fields", bmp(6, 3, 16, random_bytes(stride(6, 16) * 3), header=108, compression=3,
                                   masks=(0xF800, 0x07E0, 0x001F)), (5, 6, 5))
    add("info_16bit_555_top_down", bmp(3, -4, 16, random_bytes(stride(3, 16) * 4)), (5, 5, 5))
    for width in (1, 2, 3, 5):
        add(f"info_24bit_w{width}", bmp(width, 4, 24, random_bytes(stride(width, 24) * 4)))
    add("core_24bit", bmp(5, 3, 24, random_bytes(stride(5, 24) * 3), header=12))
    add("info_24bit_top_down", bmp(5, -6, 24, random_bytes(stride(5, 24) * 6)))
    add("info_24bit_with_palette", bmp(4, 3, 24, random_bytes(stride(4, 24) * 3), clr_used=5,
                                       palette=random_palette(5)))
    add("v4_24bit", bmp(5, 3, 24, random_bytes(stride(5, 24) * 3), header=108))
    add("v5_24bit", bmp(5, 3, 24, random_bytes(stride(5, 24) * 3), header=124))
    add("info_32bit", bmp(5, 4, 32, random_bytes(20 * 4)))
    add("info_32bit_top_down", bmp(3, -2, 32, random_bytes(12 * 2)))
    add("info_32bit_fields", bmp(5, 4, 32, random_bytes(20 * 4), compression=3, masks=(0xFF0000, 0xFF00, 0xFF)))

    # Run-length data (entry 0 black: Pillow fills with entry 0 where we fill black).
    for name, rle4, width, height in (("rle8", False, 37, 9), ("rle8_wide", False, 300, 3), ("rle4", True, 29, 8),
                                      ("rle4_narrow", True, 2, 5)):
        palette = [(0, 0, 0)] + random_palette(15 if rle4 else 255)
        data = rle_rows(width, height, rle4, len(palette))
        add(name, bmp(width, height, 4 if rle4 else 8, data, compression=2 if rle4 else 1, size_image=len(data),
                      palette=palette))
    return made


def ours(path):
    out = subprocess.run([DUMP, path], capture_output=True, check=False)
    if out.returncode != 0:
        raise RuntimeError(f"dump failed: {out.stderr.decode(errors='replace').strip()}")
    head, _, rgb = out.stdout.partition(b"\n")
    width, height = map(int, head.split())
    return (width, height), rgb


def theirs(path):
    with Image.open(path) as im:
        rgb = im.convert("RGB")
        return rgb.size, rgb.tobytes()


def difference(path, bits):
    """What differs between our reading of |path| and Pillow's, compared on the
    top |bits| of each channel; None when nothing does."""
    try:
        size, mine = ours(path)
    except RuntimeError as e:
        return str(e)
    their_size, reference = theirs(path)
    if size != their_size or len(mine) != len(reference):
        return f"size {size} against Pillow's {their_size}"
    shifts = [8 - b for b in bits]
    bad = [i for i in range(len(mine)) if (mine[i] >> shifts[i % 3]) != (reference[i] >> shifts[i % 3])]
    if not bad:
        return None
    i = bad[0] - bad[0] % 3
    pixel = i // 3
    return (f"{len(bad)} channels differ; first at pixel ({pixel % size[0]}, {pixel // size[0]}): "
            f"ours {tuple(mine[i:i + 3])}, Pillow {tuple(reference[i:i + 3])}")


def main():
    if not DUMP or not os.access(DUMP, os.X_OK):
        print("KASTELMO_BMP_DUMP does not name the dump tool", file=sys.stderr)
        return 1
    checks = Checks()
    for name, path, bits in cases(Scratch("kastelmo-reader-oracle-")):
        problem = difference(path, bits)
        checks.expect(name, problem is None, problem)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
