"""Large pictures on several threads: the seams of the strip encoder, end to end.

kastelmo-convert compresses a picture of three megapixels or more in strips when
it has more than one thread (-j N); -j 1 compresses it whole. Every picture
here is large enough to be cut by that plan, its seams falling where they
matter (a last strip of a few rows, a partial last MCU row, columns that fill
no whole MCU), and each conversion must give the same bytes on 1, 2, 3 and 7
threads, and the bytes of cjpeg (Pillow for palette and 32-bit bitmaps) or
of our own output for a 24-bit bitmap of the same pixels:

- 24-bit photograph-like pixels with noise (long codes, many stuffed 0xFF
  bytes), bottom-up and top-down, colour and grayscale (8-row MCUs);
- 49 columns 65500 rows high, and 49 rows 65500 pixels wide (a last strip
  of one row);
- 32-bit, 8-, 4- and 1-bit palette bitmaps;
- 8- and 4-bit run-length data;
- pixel data that end part way through the picture (the rest black);
- every --reduce target, and --grayscale's reduction of 1-, 4- and 8-bit
  sources to 8 bits.

The small pictures of the other oracle scripts show each source kind against
the reference encoders; this one shows that strips change none of it.

Run with Debian's /usr/bin/python3 (Pillow); argv[1] is kastelmo-convert.
"""

import os
import sys

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from bmpfiles import bmp, pack_indices, rle4, rle8, stored_rows, stride  # noqa: E402
from oracle import Checks, Scratch, cjpeg, convert_on_threads, pillow  # noqa: E402

CONVERT = sys.argv[1]

# Past the three megapixels below which a picture is compressed whole, and
# no multiple of 16 either way: the strips are 256 rows (16 MCU rows of 1031
# pixels make the quarter megapixel of a strip), the last one 5 rows.
W, H = 1031, 3077
assert W * H >= 3 << 20

checks = Checks()
scratch = Scratch("kastelmo-strips-oracle-")
write = scratch.write


def ours(src, quality, *options):
    name = f"{os.path.basename(src)} q{quality} {' '.join(options)}".rstrip()
    return convert_on_threads(CONVERT, src, scratch.path("ours.jpg"), quality, checks, name, *options)


def gray_option(gray):
    return ["--grayscale"] if gray else []


def photo(width, height):
    """Gradients in two channels, noise in the third: the DC values change
    across every seam, the AC codes are long."""
    red = Image.linear_gradient("L").resize((width, height))
    green = Image.effect_noise((width, height), 80)
    blue = Image.radial_gradient("L").resize((width, height))
    return Image.merge("RGB", (red, green, blue))


def saved(image, name):
    """|image| (RGB, or P with 256 colours) as a bitmap of ours: no
    resolution, which cjpeg would carry into the JFIF header."""
    bits = 24 if image.mode == "RGB" else 8
    rows = image.tobytes("raw", ("BGR" if bits == 24 else "P", stride(image.width, bits), -1))
    palette = palette_of(image, 256) if bits == 8 else ()
    return write(name, bmp(image.width, image.height, bits, rows, palette=palette))


def index_rows(image):
    """The rows of a P or L image's indices, top row first."""
    data = image.tobytes()
    return [list(data[y * image.width:(y + 1) * image.width]) for y in range(image.height)]


def palette_of(image, count):
    flat = image.getpalette()[:3 * count]
    return [tuple(flat[i:i + 3]) for i in range(0, len(flat), 3)]


# ---- 24-bit against cjpeg, top-down against bottom-up ----

picture = photo(W, H)
bottom_up = saved(picture, "photo.bmp")
with open(bottom_up, "rb") as f:
    stored = f.read()
width_bytes = stride(W, 24)
offset = int.from_bytes(stored[10:14], "little")
pixels = stored[offset:]
top_down_rows = b"".join(pixels[(H - 1 - y) * width_bytes:(H - y) * width_bytes] for y in range(H))
top_down = write("photo_td.bmp", bmp(W, H, 24, top_down_rows, top_down=True))
for q in (75, 100):
    for gray in (False, True):
        tag = f"photo q{q}{' gray' if gray else ''}"
        mine = ours(bottom_up, q, *gray_option(gray))
        checks.expect_same(tag + " vs cjpeg", mine, cjpeg(bottom_up, scratch.path("ref.jpg"), q, gray))
        checks.expect_same(tag + " top-down vs bottom-up", ours(top_down, q, *gray_option(gray)), mine)

# ---- the narrowest and the flattest that are cut ----

# A JPEG side is at most 65500 pixels, so a picture of one column or one row
# is never three megapixels and never cut (the unit tests cut them). These
# are the extremes that are: 49 columns (three whole MCUs and one of a single
# column) in strips of 5360 rows; 49 rows of 65500 pixels in strips of one
# MCU row, the last of them one row high (of 8 rows and 1 in grayscale).
for (w, h) in ((49, 65500), (65500, 49)):
    assert w * h >= 3 << 20
    src = saved(photo(w, h), f"narrow{w}x{h}.bmp")
    for gray in (False, True):
        checks.expect_same(f"{w} x {h}{' gray' if gray else ''} vs cjpeg", ours(src, 75, *gray_option(gray)),
                           cjpeg(src, scratch.path("ref.jpg"), 75, gray))

# ---- 32-bit and palette bitmaps against Pillow ----

# Blue, green, red and a fourth byte that is not alpha, bottom row first.
red, green, blue = picture.split()
pixels32 = Image.merge("RGBA", (blue, green, red, Image.new("L", (W, H), 0x5A))).transpose(
    Image.Transpose.FLIP_TOP_BOTTOM).tobytes()
palette_cases = [("32-bit", write("p32.bmp", bmp(W, H, 32, pixels32)))]
quantized = picture.quantize(256)
palette_cases.append(("8-bit", saved(quantized, "p8.bmp")))
for bits in (4, 1):
    # Colours from the halftone cube, which --grayscale's reduction to 8 bits keeps.
    idx = [[(x // 3 + y // 5 + (x * y) % 3) % (1 << bits) for x in range(W)] for y in range(H)]
    cube = [(((i * 7) % 6) * 51, ((i * 11 + 2) % 6) * 51, ((i * 5 + 4) % 6) * 51) for i in range(1 << bits)]
    palette_cases.append((f"{bits}-bit", write(f"p{bits}.bmp", bmp(W, H, bits, stored_rows(idx, bits, pack_indices(bits)),
                                                                    palette=cube))))
for (name, src) in palette_cases:
    for gray in (False, True):
        tag = f"{name}{' gray' if gray else ''} q75"
        checks.expect_same(tag + " vs Pillow", ours(src, 75, *gray_option(gray)),
                           pillow(src, scratch.path("ref.jpg"), 75, gray))

# ---- run-length data against the 24-bit bitmap of the same pixels ----

runs = photo(W, H).convert("L").quantize(16)
idx16 = index_rows(runs)
pal16 = palette_of(runs, 16)
twin16 = saved(runs.convert("RGB"), "twin16.bmp")
run_cases = [
    # An 8-bit bitmap that gives no count of colours has a table of 256.
    ("run-length 8-bit", bmp(W, H, 8, rle8(idx16, absolute=5), palette=pal16 + [(0, 0, 0)] * 240, compression=1)),
    ("run-length 4-bit", bmp(W, H, 4, rle4(idx16), palette=pal16, compression=2)),
]
for (name, data) in run_cases:
    src = write("runs.bmp", data)
    for gray in (False, True):
        tag = f"{name}{' gray' if gray else ''} q75"
        checks.expect_same(tag + " vs 24-bit twin", ours(src, 75, *gray_option(gray)),
                           convert_on_threads(CONVERT, twin16, scratch.path("twin.jpg"), 75, checks, tag + " twin",
                                              *gray_option(gray)))

# ---- short data: the rows not given read as black ----

given = width_bytes * 517 + 5
short = write("short.bmp", stored[:offset + given])
blackened = write("blackened.bmp", stored[:offset + given].ljust(len(stored), b"\0"))
for gray in (False, True):
    tag = f"short data{' gray' if gray else ''} q75"
    mine = ours(short, 75, *gray_option(gray))
    checks.expect_same(tag + " vs the blackened file", mine, ours(blackened, 75, *gray_option(gray)))
    checks.expect_same(tag + " vs cjpeg", mine, cjpeg(blackened, scratch.path("ref.jpg"), 75, gray))

# ---- every reduction (--grayscale's coupling is the palette cases' above) ----

for target in ("1", "4", "8", "15", "16", "24", "32"):
    ours(bottom_up, 75, "--reduce", target)

sys.exit(checks.finish())
