"""Colour reduction end to end: for every source kind and every --reduce
target, the JPEG kastelmo-convert writes must be byte for byte the one cjpeg
writes from a 24-bit bitmap holding the reduced pixels. The reduced pixels
are worked out here, independently, by the rules the program follows:

- 1 bit: the nearest of two colours, the source's first two colour-table
  entries when it has a table (palette sources, and 16/24/32-bit files that
  carry one), else black and white;
- 4 bits: the nearest of the standard 16 colours; 8 bits: the nearest of the
  halftone palette (the 16, the 6x6x6 cube of 0, 51, ... 255, the grays 8 +
  10k); nearest by squared distance, a tie going to the lowest index;
- 15 and 16 bits: channels cut to 5 (green 6) bits by dropping low bits, read
  back by bit replication;
- 24 and 32 bits, and a target equal to the source's own depth: the pixels
  as they are.

--grayscale applies the window's coupling (8 bits for 1-, 4- and 8-bit
sources, else 24 bits); it is not given with --reduce. A 0-byte source gives an empty
JPEG file whatever the reduction. Each conversion runs on every count of
THREAD_COUNTS and must give the same bytes on each (test_strips.py has every
reduction of a picture large enough to be cut into strips).

Run with Debian's /usr/bin/python3; argv[1] is kastelmo-convert.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from bmpfiles import bmp, bmp24, pack_bgr, pack_indices, pack_le, rle8, stored_rows, widen  # noqa: E402
from oracle import Checks, Scratch, cjpeg, convert_on_threads  # noqa: E402

CONVERT = sys.argv[1]
W, H = 37, 23


# ---- pictures ----

# Colours where ties and the cutting of channels show, then a spread of others.
SPECIAL = [(0, 0, 0), (255, 255, 255), (127, 127, 127), (128, 128, 128), (160, 160, 160), (13, 13, 13),
           (0, 115, 0), (64, 0, 0), (250, 5, 5), (200, 100, 50), (51, 102, 153), (192, 192, 192),
           (8, 4, 252), (96, 96, 32), (25, 26, 230), (229, 230, 76)]


def spread(i):
    v = (i * 2654435761 + 12345) & 0xFFFFFFFF
    v ^= v >> 13
    return ((v >> 16) & 255, (v >> 8) & 255, v & 255)


def colours(width, height):
    """Top row first: the special colours, then a spread."""
    return [[SPECIAL[y * width + x] if y * width + x < len(SPECIAL) else spread(y * width + x)
             for x in range(width)] for y in range(height)]


def index_rows(width, height, count):
    return [[(x * 7 + y * 3 + (x * y) % 5) % count for x in range(width)] for y in range(height)]


def palette(count, seed):
    return [spread(i * 31 + seed) for i in range(count)]


# ---- the reduction rules ----

STANDARD16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
              (128, 128, 128), (192, 192, 192), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
              (255, 0, 255), (0, 255, 255), (255, 255, 255)]
HALFTONE = (STANDARD16 + [(51 * r, 51 * g, 51 * b) for r in range(6) for g in range(6) for b in range(6)]
            + [(8 + 10 * k,) * 3 for k in range(24)])
assert len(HALFTONE) == 256


def nearest(table, c):
    best, best_d = 0, None
    for i, e in enumerate(table):
        d = (c[0] - e[0]) ** 2 + (c[1] - e[1]) ** 2 + (c[2] - e[2]) ** 2
        if best_d is None or d < best_d:
            best, best_d = i, d
    return table[best]


def reduced(rows, target, source):
    """The pixels after setting the depth of |source| (a Source) to |target|."""
    if target == source.depth:
        return rows
    if target in (1, 4, 8):
        table = {1: source.two_colours, 4: STANDARD16, 8: HALFTONE}[target]
        memo = {}
        return [[memo.setdefault(c, nearest(table, c)) for c in row] for row in rows]
    if target == 15:
        return [[(widen(r >> 3, 5), widen(g >> 3, 5), widen(b >> 3, 5)) for (r, g, b) in row] for row in rows]
    if target == 16:
        return [[(widen(r >> 3, 5), widen(g >> 2, 6), widen(b >> 3, 5)) for (r, g, b) in row] for row in rows]
    return rows  # 24 and 32 bits


# ---- the sources ----

BLACK_WHITE = [(0, 0, 0), (255, 255, 255)]


class Source:
    def __init__(self, name, data, rows, depth, two_colours=BLACK_WHITE, low_bit=False):
        self.name, self.data, self.rows, self.depth = name, data, rows, depth
        self.two_colours, self.low_bit = two_colours, low_bit


def palette_source(bits, count, seed):
    pal = palette(count, seed)
    idx = index_rows(W, H, count)
    data = bmp(W, H, bits, stored_rows(idx, bits, pack_indices(bits)), palette=pal)
    return Source(f"{bits}-bit", data, [[pal[v] for v in row] for row in idx], bits, pal[:2], True)


def sources():
    out = [palette_source(1, 2, 1), palette_source(4, 16, 2), palette_source(8, 256, 3)]
    # A gray ramp: the 1-bit picture takes its first two grays.
    ramp = [(v, v, v) for v in range(256)]
    idx = index_rows(W, H, 256)
    out.append(Source("8-bit gray ramp", bmp(W, H, 8, stored_rows(idx, 8, pack_indices(8)), palette=ramp),
                      [[ramp[v] for v in row] for row in idx], 8, ramp[:2], True))
    # 5-5-5 and 5-6-5 values read back by bit replication.
    raw = [[(x * 2654435761 + y * 40503 >> 7) & 0xFFFF for x in range(W)] for y in range(H)]
    out.append(Source("15-bit", bmp(W, H, 16, stored_rows(raw, 16, pack_le(2))),
                      [[(widen(v >> 10 & 31, 5), widen(v >> 5 & 31, 5), widen(v & 31, 5)) for v in row]
                       for row in raw], 15))
    out.append(Source("16-bit 5-6-5", bmp(W, H, 16, stored_rows(raw, 16, pack_le(2)), compression=3,
                                          masks=(0xF800, 0x07E0, 0x001F)),
                      [[(widen(v >> 11, 5), widen(v >> 5 & 63, 6), widen(v & 31, 5)) for v in row]
                       for row in raw], 16))
    # 5-5-5 bit fields are neither 15- nor 16-bit: converted for every target.
    # Each channel is scaled as round(v * 255 / 31).
    out.append(Source("16-bit 5-5-5 bit fields",
                      bmp(W, H, 16, stored_rows(raw, 16, pack_le(2)), compression=3, masks=(0x7C00, 0x03E0, 0x001F)),
                      [[((v >> 10 & 31) * 255 * 2 // 31 + 1 >> 1, (v >> 5 & 31) * 255 * 2 // 31 + 1 >> 1,
                         (v & 31) * 255 * 2 // 31 + 1 >> 1) for v in row] for row in raw], "custom"))
    rows = colours(W, H)
    out.append(Source("24-bit", bmp24(rows), rows, 24))
    carried = [(90, 180, 45), (3, 250, 128), (7, 7, 7)]
    out.append(Source("24-bit with a colour table",
                      bmp(W, H, 24, stored_rows(rows, 24, pack_bgr), palette=carried, clr_used=len(carried)), rows, 24,
                      carried[:2]))
    px32 = [[(0xA5 << 24) | (r << 16) | (g << 8) | b for (r, g, b) in row] for row in rows]
    out.append(Source("32-bit", bmp(W, H, 32, stored_rows(px32, 32, pack_le(4))), rows, 32))
    swapped = [[(0xA5 << 24) | (b << 16) | (g << 8) | r for (r, g, b) in row] for row in rows]
    out.append(Source("32-bit bit fields", bmp(W, H, 32, stored_rows(swapped, 32, pack_le(4)), compression=3,
                                               masks=(0x0000FF, 0x00FF00, 0xFF0000)), rows, "custom"))
    pal = palette(256, 4)
    idx = index_rows(W, H, 256)
    out.append(Source("8-bit run-length", bmp(W, H, 8, rle8(idx), palette=pal, compression=1),
                      [[pal[v] for v in row] for row in idx], "device-dependent"))
    return out


# ---- running the tools ----

checks = Checks()
scratch = Scratch("kastelmo-reduce-oracle-")
write = scratch.write


def ours(src, quality, args):
    return convert_on_threads(CONVERT, src, scratch.path("ours.jpg"), quality, checks, f"q{quality} {' '.join(args)}",
                              *args)


def reference(twin, quality, grayscale):
    return cjpeg(twin, scratch.path("ref.jpg"), quality, grayscale)


TARGETS = [1, 4, 8, 15, 16, 24, 32]

for source in sources():
    src = write("source.bmp", source.data)
    for target in TARGETS:
        twin = write("twin.bmp", bmp24(reduced(source.rows, target, source)))
        for q in (75, 100):
            checks.expect_same(f"{source.name} --reduce {target} q{q}", ours(src, q, ["--reduce", str(target)]),
                               reference(twin, q, False))
    # Grayscale: the coupling picks the reduction.
    coupled = reduced(source.rows, 8 if source.low_bit else 24, source)
    twin = write("twin.bmp", bmp24(coupled))
    for q in (75, 100):
        want = reference(twin, q, True)
        checks.expect_same(f"{source.name} --grayscale q{q}", ours(src, q, ["--grayscale"]), want)

# The empty picture: a 0-byte source gives a JPEG file of 0 bytes.
empty = write("empty.bmp", b"")
for target in ["none"] + [str(t) for t in TARGETS]:
    checks.expect(f"0-byte source --reduce {target}", ours(empty, 75, ["--reduce", target]) == b"", "not empty")

sys.exit(checks.finish())
