#!/usr/bin/python3
"""Writes the seed corpus of fuzz_read_bitmap: one tiny bitmap of every form the
reader takes (run again after changing it; the files are committed)."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "read_bitmap")
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
import bmpfiles  # noqa: E402
from bmpfiles import stride  # noqa: E402


def bmp(width, height, bits, pixels, *, palette=None, **fields):
    """A bitmap with both resolution fields 2835 and, up to 8 bits, a full colour
    table unless |palette| is given."""
    if palette is None:
        palette = [(i * 37 % 256, i * 91 % 256, i * 53 % 256) for i in range(1 << bits)] if bits <= 8 else []
    return bmpfiles.bmp(width, height, bits, pixels, palette=palette, ppm=2835, **fields)


def rows(width, height, bits, fill):
    s = stride(width, bits)
    return bytes((fill + i) % 256 for i in range(s * height))


SEEDS = {
    "bit1.bmp": bmp(9, 2, 1, rows(9, 2, 1, 0xA5)),
    "bit4.bmp": bmp(3, 2, 4, rows(3, 2, 4, 0x12)),
    "bit8.bmp": bmp(3, 2, 8, bytes([0, 1, 2, 0, 3, 4, 5, 0])),
    "bit8_colors_used.bmp": bmp(3, 2, 8, bytes([0, 1, 2, 0, 2, 1, 0, 0]), clr_used=3,
                                palette=[(255, 0, 0), (0, 255, 0), (0, 0, 255)]),
    "core_bit1.bmp": bmp(9, 2, 1, rows(9, 2, 1, 0x3C), header=12),
    "core_bit4.bmp": bmp(3, 2, 4, rows(3, 2, 4, 0x45), header=12),
    "core_bit8.bmp": bmp(2, 2, 8, bytes([7, 200, 0, 0, 9, 1, 0, 0]), header=12),
    "core_bit24.bmp": bmp(2, 2, 24, rows(2, 2, 24, 10), header=12),
    "bit16_555.bmp": bmp(3, 2, 16, rows(3, 2, 16, 0x40)),
    "bit16_565_fields.bmp": bmp(3, 2, 16, rows(3, 2, 16, 0x80), compression=3, masks=(0xF800, 0x07E0, 0x001F)),
    "bit16_555_fields.bmp": bmp(3, 2, 16, rows(3, 2, 16, 0x90), compression=3, masks=(0x7C00, 0x03E0, 0x001F)),
    "bit24.bmp": bmp(3, 2, 24, rows(3, 2, 24, 0x20)),
    "bit24_palette.bmp": bmp(3, 2, 24, rows(3, 2, 24, 0x30), clr_used=2, palette=[(1, 2, 3), (4, 5, 6)]),
    "bit24_top_down.bmp": bmp(3, -2, 24, rows(3, 2, 24, 0x50)),
    "bit32.bmp": bmp(2, 2, 32, rows(2, 2, 32, 0x60)),
    "bit32_fields.bmp": bmp(2, 2, 32, rows(2, 2, 32, 0x70), compression=3, masks=(0xFF0000, 0xFF00, 0xFF)),
    "v4_565_fields.bmp": bmp(3, 2, 16, rows(3, 2, 16, 0x11), header=108, compression=3,
                             masks=(0xF800, 0x07E0, 0x001F)),
    "v5_bit24.bmp": bmp(3, 2, 24, rows(3, 2, 24, 0x21), header=124),
    "zero_by_zero.bmp": bmp(0, 0, 24, b""),
    "short_pixels.bmp": bmp(4, 4, 24, bytes(7)),
}

# Run-length data: runs, an absolute run with padding, a delta, end of line, end of bitmap.
rle8 = bytes([3, 1, 0, 0, 0, 3, 2, 3, 4, 0, 0, 2, 1, 1, 1, 5, 0, 0, 4, 6, 0, 1])
SEEDS["rle8.bmp"] = bmp(4, 4, 8, rle8, compression=1, size_image=len(rle8))
rle4 = bytes([5, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 0, 2, 1, 1, 2, 0x89, 0, 0, 6, 0xAB, 0, 1])
SEEDS["rle4.bmp"] = bmp(6, 4, 4, rle4, compression=2, size_image=len(rle4))
# Pictures far larger than their files: a bare header of the largest JPEG,
# one row wider than a JPEG, and run-length data with a pixel a row.
SEEDS["huge_header.bmp"] = bmp(65500, 65500, 24, b"")
SEEDS["wide_row.bmp"] = bmp(0x7FFFFFFF, -1, 32, rows(4, 1, 32, 0x33))
# Headers beyond the JPEG's size that promise billions of pixels: refused
# before any strip or buffer is made for them.
SEEDS["beyond_jpeg_8bit.bmp"] = bmp(1073741824, 32, 8, b"", palette=[(0, 0, 0)] * 256)
SEEDS["beyond_jpeg_32bit.bmp"] = bmp(67108864, 64, 32, b"")
SEEDS["beyond_jpeg_no_rows.bmp"] = bmp(33554440, 0, 1, b"", palette=[(0, 0, 0), (255, 255, 255)])
rle_tall = bytes([1, 7, 0, 0]) * 300 + bytes([0, 1])
SEEDS["rle_tall.bmp"] = bmp(65500, 300, 8, rle_tall, compression=1, size_image=len(rle_tall))

# Hostile run-length data, small: the shapes of a picture of millions of rows
# of one run each, of one row of 2^31 - 1 pixels in runs of 255, of runs far
# past the row's end, of one long row among short ones (longer than the
# reader's 4 KiB between checkpoints), of moves past the top and of a 4-bit
# absolute run the data end in.
rows_of_one_run = b"".join(bytes([1 + y % 200, y % 256, 0, 0]) for y in range(3000))
SEEDS["rle_rows_of_one_run.bmp"] = bmp(3000, 3000, 8, rows_of_one_run, compression=1)
wide_runs = bytes([255, 1, 255, 2]) * 1000 + bytes([0, 1])
SEEDS["rle_wide_row_runs.bmp"] = bmp(0x7FFFFFFF, 1, 8, wide_runs, compression=1)
past_width = (bytes([255, 3]) * 500 + bytes([0, 0])) * 3
SEEDS["rle_codes_past_width.bmp"] = bmp(2, 3, 8, past_width, compression=1)
short_rows = bytes([2, 5, 0, 0]) * 600
long_row = bytes([0, 200]) + bytes(range(200)) + bytes([3, 9]) * 3000 + bytes([0, 0])
SEEDS["rle_long_row_among_short.bmp"] = bmp(300, 1300, 8, short_rows + long_row + short_rows + bytes([0, 1]),
                                            compression=1)
SEEDS["rle_delta_past_top.bmp"] = bmp(8, 4, 8, bytes([2, 1, 0, 2, 1, 250, 3, 3, 0, 0, 4, 4, 0, 1]), compression=1)
SEEDS["rle4_absolute_cut.bmp"] = bmp(40, 2, 4, bytes([4, 0x12, 0, 0, 0, 37, 0x34, 0x56, 0x78]), compression=2)

if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    open(os.path.join(OUT, "empty.bmp"), "wb").close()
