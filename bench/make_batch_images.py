"""Builds the batch benchmark's bitmaps: 64 camera-sized pictures of
1632 x 1224 (2.0 megapixels), unscaled crops of the nature photographs of
Debian's mate-backgrounds package, each crop a different part (every other
one mirrored), stored in turn as 24-bit, 32-bit and 8-bit (median cut,
dithered) bitmaps in the form bench/make_images.py writes.

usage: /usr/bin/python3 make_batch_images.py PHOTO_FOLDER OUT_FOLDER
"""

import os
import sys

from PIL import Image

from make_images import photographs, save_bitmap

COUNT = 64
WIDTH, HEIGHT = 1632, 1224


def crop(photo, k):
    """The k-th crop of a photograph: its place moves across the spare width and height."""
    spare_w, spare_h = photo.width - WIDTH, photo.height - HEIGHT
    left, top = k * spare_w // 9 % (spare_w + 1), (k * 4 % 10) * spare_h // 9
    picture = photo.crop((left, top, left + WIDTH, top + HEIGHT))
    return picture.transpose(Image.Transpose.FLIP_LEFT_RIGHT) if k % 2 else picture


def main():
    folder, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    found = photographs(folder, WIDTH, HEIGHT)
    for i in range(COUNT):
        picture = crop(found[i % len(found)], i // len(found))
        bits = (24, 32, 8)[i % 3]
        save_bitmap(os.path.join(out, f"camera{i:02}-{bits}bit.bmp"), picture, bits)


if __name__ == "__main__":
    main()
