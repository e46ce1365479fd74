#!/usr/bin/python3
"""Draws the Kastelmo application icon: a small castle in front of a picture.

The icon is pixel art in the classic 16-colour palette, drawn at 32x32 and
16x16 pixel by pixel (each size on its own, so the small one stays crisp).
Writes kastelmo-16.png and kastelmo-32.png (4-bit palette images, 15 colours
and a transparent entry), kastelmo-64.png (the 32x32 art doubled) and
kastelmo.svg (the 32x32 art as squares, for the scalable icon theme entry).

Run with Debian's Python (it has Pillow): /usr/bin/python3 make_icons.py
"""

import os

from PIL import Image

# The 16 colour entries: transparent and 15 colours of the standard table.
PALETTE = {
    ".": None,
    "k": (0, 0, 0),  # black
    "m": (128, 0, 0),  # maroon
    "g": (0, 128, 0),  # green
    "o": (128, 128, 0),  # olive
    "n": (0, 0, 128),  # navy
    "t": (0, 128, 128),  # teal
    "d": (128, 128, 128),  # gray
    "s": (192, 192, 192),  # silver
    "r": (255, 0, 0),  # red
    "l": (0, 255, 0),  # lime
    "y": (255, 255, 0),  # yellow
    "b": (0, 0, 255),  # blue
    "a": (0, 255, 255),  # aqua
    "w": (255, 255, 255),  # white
    "p": (128, 0, 128),  # purple
}
KEYS = list(PALETTE)


class Grid:
    def __init__(self, size, fill="."):
        self.size = size
        self.cells = [[fill] * size for _ in range(size)]

    def rect(self, x0, y0, x1, y1, c):
        """Fills columns x0..x1 and rows y0..y1, both ends included."""
        for y in range(max(y0, 0), min(y1, self.size - 1) + 1):
            for x in range(max(x0, 0), min(x1, self.size - 1) + 1):
                self.cells[y][x] = c

    def outline(self, x0, y0, x1, y1, c):
        self.rect(x0, y0, x1, y0, c)
        self.rect(x0, y1, x1, y1, c)
        self.rect(x0, y0, x0, y1, c)
        self.rect(x1, y0, x1, y1, c)

    def put(self, x, y, c):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.cells[y][x] = c

    def disc(self, cx, cy, r, c):
        for y in range(self.size):
            for x in range(self.size):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r + r:
                    self.cells[y][x] = c

    def text(self):
        return "\n".join("".join(row) for row in self.cells)


def tower(g, x0, x1, top, bottom, merlons):
    """A stone block with black outline, shaded right edge and merlons on top."""
    g.rect(x0, top, x1, bottom, "s")
    g.rect(x1 - 1, top + 1, x1 - 1, bottom, "d")
    g.outline(x0, top, x1, bottom, "k")
    for mx in merlons:
        g.rect(mx, top - 2, mx + 1, top - 1, "s")
        g.outline(mx, top - 2, mx + 1, top, "k")
        g.rect(mx, top - 1, mx + 1, top - 1, "s")


def draw32():
    g = Grid(32)
    # The picture: sky, sun and ground inside a black frame with a white mat.
    g.rect(1, 3, 30, 30, "w")
    g.outline(1, 3, 30, 30, "k")
    g.rect(3, 5, 28, 21, "b")
    g.rect(3, 16, 28, 21, "a")
    g.disc(6, 7, 2, "y")
    g.rect(3, 22, 28, 28, "g")
    for x, y in ((3, 24), (8, 28), (13, 27), (19, 28), (24, 27), (28, 23)):
        g.put(x, y, "l")
    g.outline(2, 4, 29, 29, "d")
    # The castle: two towers, the wall between them, a keep with a flag.
    tower(g, 5, 11, 12, 26, (5, 9))
    tower(g, 20, 26, 12, 26, (20, 24))
    tower(g, 11, 20, 17, 26, ())
    tower(g, 13, 18, 9, 17, (13, 17))
    g.rect(14, 17, 17, 17, "s")
    g.rect(12, 18, 19, 18, "s")
    g.rect(18, 18, 18, 25, "d")
    # Gate and windows.
    g.rect(14, 21, 17, 26, "k")
    g.rect(15, 20, 16, 20, "k")
    g.rect(15, 22, 16, 25, "m")
    g.rect(8, 16, 8, 18, "k")
    g.rect(23, 16, 23, 18, "k")
    g.rect(15, 12, 16, 13, "k")
    # The flag on the keep.
    g.rect(15, 0, 15, 6, "k")
    g.rect(16, 0, 19, 2, "r")
    g.put(19, 2, ".")
    g.put(16, 3, "m")
    return g


def draw16():
    # Too small for outlines: the light castle stands on a dark sky instead.
    rows = [
        ".......krr......",
        ".......kr.......",
        "kkkkkkkkkkkkkkkk",
        "kyybbbsbbsbbbbbk",
        "kyybbbsssdbbbbbk",
        "kbsbsbsssdbsbsbk",
        "kbssdbskkdbssdbk",
        "kbssdbsssdbssdbk",
        "kbskdssssddskdbk",
        "kbssdssssddssdbk",
        "kbssdssssddssdbk",
        "kgssdsskkddssdgk",
        "kgssdsskkddssdgk",
        "kgssdsskkddssdgk",
        "kglgggggggglgglk",
        "kkkkkkkkkkkkkkkk",
    ]
    assert all(len(r) == 16 for r in rows)
    g = Grid(16)
    g.cells = [list(r[:16]) for r in rows]
    return g


def to_image(g):
    img = Image.new("P", (g.size, g.size), 0)
    flat = []
    for key in KEYS:
        flat.extend(PALETTE[key] or (0, 0, 0))
    img.putpalette(flat)
    img.putdata([KEYS.index(c) for row in g.cells for c in row])
    img.info["transparency"] = 0
    return img


def to_svg(g, scale=1):
    parts = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{g.size * 4}" height="{g.size * 4}" '
        f'viewBox="0 0 {g.size} {g.size}" shape-rendering="crispEdges">'
    ]
    for y, row in enumerate(g.cells):
        x = 0
        while x < g.size:
            c = row[x]
            run = 1
            while x + run < g.size and row[x + run] == c:
                run += 1
            if PALETTE[c] is not None:
                r, gg, b = PALETTE[c]
                parts.append(f'<rect x="{x}" y="{y}" width="{run}" height="1" fill="#{r:02x}{gg:02x}{b:02x}"/>')
            x += run
    parts.append("</svg>")
    return "\n".join(parts) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    g32, g16 = draw32(), draw16()
    # bits=4 keeps the files 4-bit palette images of 16 entries.
    to_image(g32).save(os.path.join(here, "kastelmo-32.png"), bits=4, transparency=0, optimize=False)
    to_image(g16).save(os.path.join(here, "kastelmo-16.png"), bits=4, transparency=0, optimize=False)
    to_image(g32).resize((64, 64), Image.NEAREST).save(
        os.path.join(here, "kastelmo-64.png"), bits=4, transparency=0, optimize=False)
    with open(os.path.join(here, "kastelmo.svg"), "w") as f:
        f.write(to_svg(g32))


if __name__ == "__main__":
    main()
