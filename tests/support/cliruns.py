"""What the command-line tests share: small bitmaps of the usual kinds, each
picture its own, and running kastelmo-convert with bytes in and out."""

import os
import subprocess

import bmpfiles


def picture(seed, width=24, height=16):
    """(r, g, b) rows, top row first, different for every |seed|."""
    return [[((x * 11 + seed * 53) & 255, (y * 17 + seed * 29) & 255, ((x ^ y) * 9 + seed * 71) & 255)
             for x in range(width)] for y in range(height)]


def bitmap(seed, bits=24):
    """A 24-, 32- or 8-bit bitmap of picture(seed)."""
    rows = picture(seed)
    if bits == 24:
        return bmpfiles.bmp24(rows)
    if bits == 32:
        return bmpfiles.bmp(len(rows[0]), len(rows), 32,
                            bmpfiles.stored_rows(rows, 32, lambda row: b"".join(bytes([b, g, r, 0]) for r, g, b in row)))
    palette = [(i, (i * 7) & 255, 255 - i) for i in range(256)]
    indices = [[(r + g) & 255 for (r, g, _) in row] for row in rows]
    return bmpfiles.bmp(len(rows[0]), len(rows), 8, bmpfiles.stored_rows(indices, 8, bmpfiles.pack_indices(8)),
                        palette=palette)


class Program:
    """kastelmo-convert, run with |args| in the folder |cwd|."""

    def __init__(self, path, cwd=None):
        self.path = os.path.abspath(path)
        self.cwd = cwd

    def run(self, *args, input=None, stdout=subprocess.PIPE):
        """The finished process; its output as bytes."""
        return subprocess.run([self.path, *args], input=input, stdout=stdout, stderr=subprocess.PIPE, cwd=self.cwd,
                              timeout=120)

    def single(self, source, dest, *options):
        """The bytes of the single-file conversion of |source| into the file |dest| (removed first)."""
        if os.path.lexists(dest):
            os.remove(dest)
        r = self.run(*options, source, dest)
        if r.returncode != 0:
            raise RuntimeError(f"{source}: {r.stderr.decode(errors='replace')}")
        with open(dest, "rb") as f:
            return f.read()


def text(data):
    return data.decode("utf-8", errors="replace")
