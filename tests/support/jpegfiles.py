"""Reading a JPEG's frame header, for tests and the benchmark."""

import struct


def jpeg_size(data):
    """Width and height from the SOF0 segment of a JPEG's first bytes, or None."""
    i = 2
    while i + 9 <= len(data):
        marker, length = data[i + 1], struct.unpack(">H", data[i + 2:i + 4])[0]
        if marker == 0xC0:
            height, width = struct.unpack(">HH", data[i + 5:i + 9])
            return width, height
        i += 2 + length
    return None
