"""The JPEG bytes kastelmo-convert writes, against reference encoders:

1. 24-bit bitmaps: byte for byte what `cjpeg -baseline -quality Q [-grayscale]`
   writes (bottom-up files with resolution fields of 0, the files cjpeg reads
   as we do), at odd sizes and qualities 1 to 100; a top-down file gives the
   bytes of the bottom-up file holding the same picture.
2. 1-, 4-, 8-bit, core-header and 32-bit bitmaps: what Pillow writes with
   Image.open(src).convert("RGB").save(out, quality=q) (convert("L") for
   grayscale).
3. Every other kind (5-5-5, 5-6-5, other bit fields, run-length): the bytes
   of our own output for the 24-bit bitmap holding the same pixels.

Each conversion runs on every count of THREAD_COUNTS and must give the same
bytes on each (these pictures are compressed whole; test_strips.py has the
large ones cut into strips).

Run with Debian's /usr/bin/python3 (Pillow); argv[1] is kastelmo-convert.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from bmpfiles import bmp, bmp24, pack_bgr, pack_indices, pack_le, rle4, rle8, stored_rows, widen  # noqa: E402
from oracle import Checks, Scratch, cjpeg, convert_on_threads, pillow  # noqa: E402

CONVERT = sys.argv[1]


# ---- pictures ----

def photo(width, height):
    """Smooth gradients with edges and some fine detail, top row first."""
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            r = (x * 255 // max(width - 1, 1) + (40 if (x // 5 + y // 4) % 2 else 0)) & 255
            g = (y * 255 // max(height - 1, 1)) ^ (x * 3 & 0x1F)
            b = (x * y * 7 + 64) & 255
            row.append((r, g, b))
        rows.append(row)
    return rows


def indices(width, height, count):
    return [[(x * 3 + y * 5 + (x * y) % 7) % count for x in range(width)] for y in range(height)]


def colour_palette(count):
    return [((i * 37 + 11) & 255, (i * 91 + 3) & 255, (i * 13 + 200) & 255) for i in range(count)]


def through_palette(idx_rows, palette):
    return [[palette[v] for v in row] for row in idx_rows]


# ---- running the tools ----

checks = Checks()
scratch = Scratch("kastelmo-jpeg-oracle-")
write = scratch.write


def ours(src, quality, grayscale, name):
    return convert_on_threads(CONVERT, src, scratch.path(name), quality, checks,
                              f"{os.path.basename(src)} q{quality}{' gray' if grayscale else ''}",
                              *(["--grayscale"] if grayscale else []))


def reference(tool, src, quality, grayscale):
    return tool(src, scratch.path("ref.jpg"), quality, grayscale)


# ---- 1. 24-bit bitmaps against cjpeg; top-down against bottom-up ----

SIZES = [(1, 1), (1, 37), (37, 1), (17, 13), (64, 48), (45, 71)]
for (w, h) in SIZES:
    rows = photo(w, h)
    bottom_up = write(f"p{w}x{h}.bmp", bmp24(rows))
    top_down = write(f"p{w}x{h}td.bmp", bmp24(rows, top_down=True))
    for q in (1, 50, 75, 100):
        for gray in (False, True):
            tag = f"{w}x{h} q{q}{' gray' if gray else ''}"
            mine = ours(bottom_up, q, gray, "ours.jpg")
            checks.expect_same("24-bit vs cjpeg " + tag, mine, reference(cjpeg, bottom_up, q, gray))
            checks.expect_same("top-down vs bottom-up " + tag, ours(top_down, q, gray, "ours_td.jpg"), mine)


# ---- 2. palette, core-header and 32-bit bitmaps against Pillow ----

W, H = 17, 13
pillow_cases = []
# --grayscale makes 1- and 4-bit sources 8-bit first, as the window couples
# it, matching each colour to the halftone palette: their colours come from
# its 6x6x6 cube, so that step keeps them and Pillow stays an exact oracle.
def cube_palette(count):
    return [(((i * 7) % 6) * 51, ((i * 11 + 2) % 6) * 51, ((i * 5 + 4) % 6) * 51) for i in range(count)]


for bits in (1, 4, 8):
    pal = colour_palette(256) if bits == 8 else cube_palette(1 << bits)
    idx = indices(W, H, 1 << bits)
    pillow_cases.append((f"{bits}-bit", bmp(W, H, bits, stored_rows(idx, bits, pack_indices(bits)), palette=pal)))
    pillow_cases.append((f"{bits}-bit top-down",
                         bmp(W, H, bits, stored_rows(idx, bits, pack_indices(bits), top_down=True), palette=pal,
                             top_down=True)))
grays = [(i, i, i) for i in range(256)]
pillow_cases.append(("8-bit gray palette", bmp(W, H, 8, stored_rows(indices(W, H, 256), 8, pack_indices(8)),
                                                          palette=grays)))
pal8 = colour_palette(256)
pillow_cases.append(("core-header 8-bit",
                     bmp(W, H, 8, stored_rows(indices(W, H, 256), 8, pack_indices(8)), palette=pal8, header=12)))
pillow_cases.append(("core-header 24-bit", bmp(W, H, 24, stored_rows(photo(W, H), 24, pack_bgr), header=12)))
pixels32 = [[(0x5A << 24) | (r << 16) | (g << 8) | b for (r, g, b) in row] for row in photo(W, H)]
pillow_cases.append(("32-bit", bmp(W, H, 32, stored_rows(pixels32, 32, pack_le(4)))))
pillow_cases.append(("32-bit top-down", bmp(W, H, 32, stored_rows(pixels32, 32, pack_le(4), top_down=True),
                                                       top_down=True)))

for (name, data) in pillow_cases:
    src = write("pillow.bmp", data)
    for q in (1, 75, 100):
        for gray in (False, True):
            tag = f"{name} q{q}{' gray' if gray else ''}"
            checks.expect_same(tag + " vs Pillow", ours(src, q, gray, "ours.jpg"), reference(pillow, src, q, gray))


# ---- 3. other kinds against our own output for the same pixels in 24 bits ----

def through_masks(v, masks, replicate):
    out = []
    for m in masks:
        if m == 0:
            out.append(0)
            continue
        shift = (m & -m).bit_length() - 1
        top = m >> shift
        c = (v & m) >> shift
        out.append(widen(c, top.bit_length()) if replicate else (c * 255 + top // 2) // top)
    return tuple(out)


def field_case(name, bits, masks, compression, replicate, values):
    """A bit-field (or 5-5-5) bitmap of the raw |values| rows and its 24-bit twin."""
    data = bmp(len(values[0]), len(values), bits, stored_rows(values, bits, pack_le(bits // 8)),
               compression=compression, masks=masks if compression == 3 else None)
    return name, data, [[through_masks(v, masks, replicate) for v in row] for row in values]


def raw(width, height, spread, extra=0):
    return [[((x * 2654435761 + y * 40503) >> 7) % spread | extra for x in range(width)] for y in range(height)]


own_cases = [
    field_case("5-5-5", 16, (0x7C00, 0x03E0, 0x001F), 0, True, raw(W, H, 1 << 15)),
    field_case("5-6-5", 16, (0xF800, 0x07E0, 0x001F), 3, True, raw(W, H, 1 << 16)),
    field_case("16-bit 4-4-4 fields", 16, (0x0F00, 0x00F0, 0x000F), 3, False, raw(W, H, 1 << 12)),
    field_case("32-bit 8-8-8 fields", 32, (0xFF0000, 0x00FF00, 0x0000FF), 3, False, raw(W, H, 1 << 24, 0x7F000000)),
    field_case("32-bit 10-10-10 fields", 32, (0x3FF00000, 0x000FFC00, 0x000003FF), 3, False, raw(W, H, 1 << 30)),
]
pal8 = colour_palette(256)
idx8 = indices(W, H, 256)
own_cases.append(("run-length 8-bit", bmp(W, H, 8, rle8(idx8, absolute=5), palette=pal8, compression=1),
                  through_palette(idx8, pal8)))
pal4 = colour_palette(16)
idx4 = indices(W, H, 16)
own_cases.append(("run-length 4-bit", bmp(W, H, 4, rle4(idx4), palette=pal4, compression=2),
                  through_palette(idx4, pal4)))

for (name, data, rgb_rows) in own_cases:
    src = write("kind.bmp", data)
    twin = write("twin.bmp", bmp24(rgb_rows))
    for q in (75, 100):
        for gray in (False, True):
            tag = f"{name} q{q}{' gray' if gray else ''}"
            checks.expect_same(tag + " vs 24-bit twin", ours(src, q, gray, "ours.jpg"), ours(twin, q, gray, "twin.jpg"))

sys.exit(checks.finish())
