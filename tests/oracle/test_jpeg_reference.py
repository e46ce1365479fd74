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

Run with Debian's /usr/bin/python3 (Pillow); argv[1] is kastelmo-convert.
"""

import atexit
import os
import shutil
import struct
import subprocess
import sys
import tempfile

from PIL import Image

CONVERT = sys.argv[1]


# ---- bitmap files, built byte by byte ----

def bmp(width, height, bits, pixels, palette=(), compression=0, masks=None, header=40):
    """A bitmap file; |pixels| are the stored rows, |palette| (r, g, b) entries."""
    if header == 12:
        info = struct.pack("<IHHHH", 12, width & 0xFFFF, height & 0xFFFF, 1, bits)
    else:
        info = struct.pack("<IiiHHIIiiII", header, width, height, 1, bits, compression,
                           len(pixels) if compression in (1, 2) else 0, 0, 0, 0, 0)
        extra = struct.pack("<III", *masks) if masks else b""
        if header > 40:
            extra = extra.ljust(header - 40, b"\0")
        info += extra
    table = b"".join(bytes([b, g, r]) + (b"" if header == 12 else b"\0") for (r, g, b) in palette)
    offset = 14 + len(info) + len(table)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + table + pixels


def stride(width, bits):
    return ((width * bits + 31) // 32) * 4


def stored_rows(rows, bits, pack, top_down=False):
    """Rows (top row first) of pixel values packed by |pack| into padded stored rows."""
    out = b""
    for row in (rows if top_down else reversed(rows)):
        data = pack(row)
        out += data.ljust(stride(len(row), bits), b"\0")
    return out


def pack_bits(bits):
    def pack(row):
        per = 8 // bits
        out = bytearray((len(row) + per - 1) // per)
        for x, v in enumerate(row):
            out[x // per] |= v << ((per - 1 - x % per) * bits)
        return bytes(out)
    return pack


def pack_bgr(row):
    return b"".join(bytes([b, g, r]) for (r, g, b) in row)


def pack_le(size):
    return lambda row: b"".join(v.to_bytes(size, "little") for v in row)


def bmp24(rgb_rows, top_down=False):
    width, height = len(rgb_rows[0]), len(rgb_rows)
    return bmp(width, -height if top_down else height, 24, stored_rows(rgb_rows, 24, pack_bgr, top_down))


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

failures = []
checks = 0
tmp = tempfile.mkdtemp(prefix="kastelmo-jpeg-oracle-")
atexit.register(shutil.rmtree, tmp, True)


def path(name):
    return os.path.join(tmp, name)


def write(name, data):
    with open(path(name), "wb") as f:
        f.write(data)
    return path(name)


def read(p):
    with open(p, "rb") as f:
        return f.read()


def ours(src, quality, grayscale, name):
    out = path(name)
    args = [CONVERT, "--quality", str(quality)] + (["--grayscale"] if grayscale else []) + [src, out]
    result = subprocess.run(args, capture_output=True)
    if result.returncode != 0:
        raise RuntimeError("kastelmo-convert failed: " + result.stderr.decode(errors="replace"))
    return read(out)


def cjpeg(src, quality, grayscale, name):
    out = path(name)
    subprocess.run(["cjpeg", "-baseline", "-quality", str(quality)] + (["-grayscale"] if grayscale else [])
                   + ["-outfile", out, src], check=True)
    return read(out)


def pillow(src, quality, grayscale, name):
    out = path(name)
    Image.open(src).convert("L" if grayscale else "RGB").save(out, quality=quality)
    return read(out)


def expect_same(what, got, want):
    global checks
    checks += 1
    if got != want:
        first = next((i for i in range(min(len(got), len(want))) if got[i] != want[i]), min(len(got), len(want)))
        failures.append(f"{what}: {len(got)} bytes against {len(want)}, first difference at byte {first}")


# ---- 1. 24-bit bitmaps against cjpeg; top-down against bottom-up ----

SIZES = [(1, 1), (1, 37), (37, 1), (17, 13), (64, 48)]
for (w, h) in SIZES:
    rows = photo(w, h)
    bottom_up = write(f"p{w}x{h}.bmp", bmp24(rows))
    top_down = write(f"p{w}x{h}td.bmp", bmp24(rows, top_down=True))
    for q in (1, 50, 75, 100):
        for gray in (False, True):
            tag = f"{w}x{h} q{q}{' gray' if gray else ''}"
            mine = ours(bottom_up, q, gray, "ours.jpg")
            expect_same("24-bit vs cjpeg " + tag, mine, cjpeg(bottom_up, q, gray, "ref.jpg"))
            expect_same("top-down vs bottom-up " + tag, ours(top_down, q, gray, "ours_td.jpg"), mine)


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
    pillow_cases.append((f"{bits}-bit", bmp(W, H, bits, stored_rows(idx, bits, pack_bits(bits)), pal)))
    pillow_cases.append((f"{bits}-bit top-down",
                         bmp(W, -H, bits, stored_rows(idx, bits, pack_bits(bits), top_down=True), pal)))
grays = [(i, i, i) for i in range(256)]
pillow_cases.append(("8-bit gray palette", bmp(W, H, 8, stored_rows(indices(W, H, 256), 8, pack_bits(8)), grays)))
pal8 = colour_palette(256)
pillow_cases.append(("core-header 8-bit",
                     bmp(W, H, 8, stored_rows(indices(W, H, 256), 8, pack_bits(8)), pal8, header=12)))
pillow_cases.append(("core-header 24-bit", bmp(W, H, 24, stored_rows(photo(W, H), 24, pack_bgr), header=12)))
pixels32 = [[(0x5A << 24) | (r << 16) | (g << 8) | b for (r, g, b) in row] for row in photo(W, H)]
pillow_cases.append(("32-bit", bmp(W, H, 32, stored_rows(pixels32, 32, pack_le(4)))))
pillow_cases.append(("32-bit top-down", bmp(W, -H, 32, stored_rows(pixels32, 32, pack_le(4), top_down=True))))

for (name, data) in pillow_cases:
    src = write("pillow.bmp", data)
    for q in (1, 75, 100):
        for gray in (False, True):
            tag = f"{name} q{q}{' gray' if gray else ''}"
            expect_same(tag + " vs Pillow", ours(src, q, gray, "ours.jpg"), pillow(src, q, gray, "ref.jpg"))


# ---- 3. other kinds against our own output for the same pixels in 24 bits ----

def widen(v, width):
    """Bit replication of a |width|-bit value to 8 bits."""
    out, filled = 0, 0
    while filled < 8:
        out = (out << width) | v
        filled += width
    return (out >> (filled - 8)) & 255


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


def rle8(idx_rows):
    """Run-length (8-bit) data, bottom row first: an absolute run, then encoded runs."""
    out = bytearray()
    for n, row in enumerate(reversed(idx_rows)):
        start = 0
        if len(row) >= 3:
            start = min(len(row), 5)
            out += bytes([0, start]) + bytes(row[:start]) + (b"\0" if start % 2 else b"")
        x = start
        while x < len(row):
            run = 1
            while x + run < len(row) and row[x + run] == row[x] and run < 255:
                run += 1
            out += bytes([run, row[x]])
            x += run
        out += bytes([0, 1]) if n == len(idx_rows) - 1 else bytes([0, 0])
    return bytes(out)


def rle4(idx_rows):
    """Run-length (4-bit) data: an absolute run of four, then pairs as encoded runs."""
    out = bytearray()
    for n, row in enumerate(reversed(idx_rows)):
        x = 0
        if len(row) >= 4:
            out += bytes([0, 4, row[0] << 4 | row[1], row[2] << 4 | row[3]])
            x = 4
        while x < len(row):
            if x + 1 < len(row):
                out += bytes([2, row[x] << 4 | row[x + 1]])
                x += 2
            else:
                out += bytes([1, row[x] << 4])
                x += 1
        out += bytes([0, 1]) if n == len(idx_rows) - 1 else bytes([0, 0])
    return bytes(out)


own_cases = [
    field_case("5-5-5", 16, (0x7C00, 0x03E0, 0x001F), 0, True, raw(W, H, 1 << 15)),
    field_case("5-6-5", 16, (0xF800, 0x07E0, 0x001F), 3, True, raw(W, H, 1 << 16)),
    field_case("16-bit 4-4-4 fields", 16, (0x0F00, 0x00F0, 0x000F), 3, False, raw(W, H, 1 << 12)),
    field_case("32-bit 8-8-8 fields", 32, (0xFF0000, 0x00FF00, 0x0000FF), 3, False, raw(W, H, 1 << 24, 0x7F000000)),
    field_case("32-bit 10-10-10 fields", 32, (0x3FF00000, 0x000FFC00, 0x000003FF), 3, False, raw(W, H, 1 << 30)),
]
pal8 = colour_palette(256)
idx8 = indices(W, H, 256)
own_cases.append(("run-length 8-bit", bmp(W, H, 8, rle8(idx8), pal8, compression=1), through_palette(idx8, pal8)))
pal4 = colour_palette(16)
idx4 = indices(W, H, 16)
own_cases.append(("run-length 4-bit", bmp(W, H, 4, rle4(idx4), pal4, compression=2), through_palette(idx4, pal4)))

for (name, data, rgb_rows) in own_cases:
    src = write("kind.bmp", data)
    twin = write("twin.bmp", bmp24(rgb_rows))
    for q in (75, 100):
        for gray in (False, True):
            tag = f"{name} q{q}{' gray' if gray else ''}"
            expect_same(tag + " vs 24-bit twin", ours(src, q, gray, "ours.jpg"), ours(twin, q, gray, "twin.jpg"))

for f in failures:
    print("FAIL", f)
print(f"{checks - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
