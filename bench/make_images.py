"""Builds the benchmark's 24-megapixel photograph: a 6000 x 4000 mosaic of
unscaled 1200 x 1000 crops from the nature photographs of Debian's
mate-backgrounds package, written as 24-bit, 32-bit and 8-bit bitmaps
(40-byte header, bottom row first, resolution fields 0: the files cjpeg
reads the way kastelmo does).

usage: /usr/bin/python3 make_images.py PHOTO_FOLDER OUT_FOLDER
"""

import os
import struct
import sys

from PIL import Image

WIDTH, HEIGHT = 6000, 4000
TILE_W, TILE_H = 1200, 1000


def photographs(folder, width, height):
    """The photographs in |folder| of at least |width| x |height|, in name order."""
    names = sorted(n for n in os.listdir(folder) if n.lower().endswith((".jpg", ".jpeg", ".png")))
    photos = [Image.open(os.path.join(folder, n)).convert("RGB") for n in names]
    photos = [p for p in photos if p.width >= width and p.height >= height]
    if not photos:
        sys.exit(f"no photograph of at least {width}x{height} in {folder}")
    return photos


def mosaic(folder):
    photos = photographs(folder, TILE_W, TILE_H)
    out = Image.new("RGB", (WIDTH, HEIGHT))
    tiles = [(x, y) for y in range(0, HEIGHT, TILE_H) for x in range(0, WIDTH, TILE_W)]
    for i, (x, y) in enumerate(tiles):
        photo = photos[i % len(photos)]
        # The first round takes the middle of each photograph, later rounds
        # its top-left and bottom-right corners.
        spare_w, spare_h = photo.width - TILE_W, photo.height - TILE_H
        left, top = [(spare_w // 2, spare_h // 2), (0, 0), (spare_w, spare_h)][(i // len(photos)) % 3]
        out.paste(photo.crop((left, top, left + TILE_W, top + TILE_H)), (x, y))
    return out


def bitmap(path, image, bits, raw, palette=b""):
    stride = ((image.width * bits + 31) // 32) * 4
    assert stride == image.width * bits // 8, "rows without padding keep this writer simple"
    colours = len(palette) // 4
    offset = 14 + 40 + len(palette)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", offset + len(raw), 0, 0, offset))
        f.write(struct.pack("<IiiHHIIiiII", 40, image.width, image.height, 1, bits, 0, len(raw), 0, 0, colours, 0))
        f.write(palette)
        f.write(raw)


def save_bitmap(path, image, bits):
    """|image| as a 24-bit, 32-bit or 8-bit (median cut, dithered) bitmap."""
    # Rows bottom first: the raw encoder's orientation -1.
    if bits == 24:
        bitmap(path, image, 24, image.tobytes("raw", "BGR", 0, -1))
    elif bits == 32:
        bitmap(path, image, 32, image.convert("RGBX").tobytes("raw", "BGRX", 0, -1))
    else:
        indexed = image.quantize(256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.FLOYDSTEINBERG)
        pal = indexed.getpalette()[: 3 * 256]
        pal += [0] * (3 * 256 - len(pal))
        table = b"".join(bytes([pal[3 * i + 2], pal[3 * i + 1], pal[3 * i], 0]) for i in range(256))
        bitmap(path, indexed, 8, indexed.tobytes("raw", "P", 0, -1), table)


def main():
    folder, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    image = mosaic(folder)
    for bits in (24, 32, 8):
        save_bitmap(os.path.join(out, f"photo{bits}.bmp"), image, bits)


if __name__ == "__main__":
    main()
