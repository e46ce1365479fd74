"""Bitmap files built byte by byte for the Python tests and the fuzz seed corpus:
the file itself (bmp), its stored rows (stride, stored_rows and the row packers)
and run-length data (rle8, rle4), and widen, the bit replication that reads
5- and 6-bit channels back."""

import struct


def stride(width, bits):
    """Bytes a stored row takes: whole 4-byte units."""
    return ((width * bits + 31) // 32) * 4


def bmp(width, height, bits, pixels=None, *, header=40, compression=0, masks=None, palette=(), reserved=0,
        size_image=None, clr_used=0, planes=1, ppm=0, top_down=False, file_header=True):
    """The bytes of a bitmap file.

    |pixels| are the stored rows (or run-length data) as bytes; None gives zeroed
    rows. |header| is the info header's size: 12 is the core header (16-bit sizes,
    3-byte colour-table entries), 40 and up the info header, the bit-field |masks|
    then following it (or standing in it for 108- and 124-byte headers).
    |palette| holds (r, g, b) entries, written with |reserved| as their fourth
    byte outside core headers. |size_image| None is the data's length for
    run-length data and 0 otherwise. |ppm| sets both resolution fields.
    |top_down| stores the height negated. |file_header| False leaves the file
    size and pixel offset fields 0 (the program reads neither; Pillow needs the
    offset)."""
    if pixels is None:
        pixels = bytes(stride(abs(width), bits) * abs(height))
    if top_down:
        height = -height
    if header == 12:
        info = struct.pack("<IHHHH", 12, width & 0xFFFF, height & 0xFFFF, planes, bits)
        table = b"".join(bytes([b, g, r]) for (r, g, b) in palette)
    else:
        if size_image is None:
            size_image = len(pixels) if compression in (1, 2) else 0
        info = struct.pack("<IiiHHIIiiII", header, width, height, planes, bits, compression, size_image, ppm,
                           ppm, clr_used, 0)
        extra = struct.pack("<III", *masks) if masks else b""
        if header > 40:
            extra = extra.ljust(header - 40, b"\0")
        info += extra
        table = b"".join(bytes([b, g, r, reserved]) for (r, g, b) in palette)
    offset = 14 + len(info) + len(table)
    sizes = (offset + len(pixels), 0, 0, offset) if file_header else (0, 0, 0, 0)
    return b"BM" + struct.pack("<IHHI", *sizes) + info + table + pixels


def stored_rows(rows, bits, pack, top_down=False):
    """Rows of pixel values (top row first) packed by |pack| and padded, stored
    bottom row first unless |top_down|."""
    return b"".join(pack(row).ljust(stride(len(row), bits), b"\0") for row in (rows if top_down else reversed(rows)))


def pack_indices(bits):
    """A packer of 1-, 2-, 4- or 8-bit colour indices, leftmost pixel in the high bits."""
    def pack(row):
        per = 8 // bits
        out = bytearray((len(row) + per - 1) // per)
        for x, v in enumerate(row):
            out[x // per] |= v << ((per - 1 - x % per) * bits)
        return bytes(out)
    return pack


def pack_bgr(row):
    """(r, g, b) pixels as 24-bit blue, green, red bytes."""
    return b"".join(bytes([b, g, r]) for (r, g, b) in row)


def pack_le(size):
    """A packer of raw pixel values, |size| bytes each, little-endian."""
    return lambda row: b"".join(v.to_bytes(size, "little") for v in row)


def bmp24(rgb_rows, top_down=False):
    """A 24-bit bitmap of (r, g, b) rows, top row first."""
    width, height = len(rgb_rows[0]), len(rgb_rows)
    return bmp(width, height, 24, stored_rows(rgb_rows, 24, pack_bgr, top_down), top_down=top_down)


def widen(v, width):
    """Bit replication of a |width|-bit channel value to 8 bits, as a reader widens it."""
    out, filled = 0, 0
    while filled < 8:
        out = (out << width) | v
        filled += width
    return (out >> (filled - 8)) & 255


def _end_of_row(n, idx_rows):
    return bytes([0, 1]) if n == len(idx_rows) - 1 else bytes([0, 0])


def rle8(idx_rows, absolute=0):
    """8-bit run-length data of index rows (top row first), bottom row first:
    each row of three or more pixels opens with an absolute run of its first
    |absolute| (at least 3) pixels when |absolute| is set, the rest as encoded
    runs; end of line after each row, end of bitmap after the last."""
    out = bytearray()
    for n, row in enumerate(reversed(idx_rows)):
        x = 0
        if absolute and len(row) >= 3:
            x = min(len(row), absolute)
            out += bytes([0, x]) + bytes(row[:x]) + (b"\0" if x % 2 else b"")
        while x < len(row):
            run = 1
            while x + run < len(row) and row[x + run] == row[x] and run < 255:
                run += 1
            out += bytes([run, row[x]])
            x += run
        out += _end_of_row(n, idx_rows)
    return bytes(out)


def rle4(idx_rows):
    """4-bit run-length data of index rows (top row first), bottom row first:
    an absolute run of the first four pixels, then pairs (and a last single
    pixel) as encoded runs; end of line after each row, end of bitmap after the last."""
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
        out += _end_of_row(n, idx_rows)
    return bytes(out)
