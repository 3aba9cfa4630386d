#!/usr/bin/env python3
"""Draws the program's two icons and writes them as .ico files.

  marlin.ico     the installer: a blue arrow going down into an open box
  uninstall.ico  the uninstaller: a red arrow coming up out of the same box

Both hold a 32x32 and a 16x16 image with 16 colours (4 bits per pixel), in
that order, so each image has the same byte size in both files (744 and 296
bytes): the uninstaller copy of the program overwrites the installer icon's
images with the uninstaller's in place. Run from anywhere; the files are
written next to this script. Only the standard library is used.

Shapes are given on a 32-unit square and rasterised at pixel centres, so the
same drawing yields both sizes; every shape gets a one-pixel outline.
"""

import os
import struct
import sys

# The standard 16-colour palette, in the order of the Windows VGA palette.
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GREY, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA, WHITE = range(8, 16)


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def polygon(points):
    """Even-odd rule inside test for a closed polygon."""
    def inside(x, y):
        result = False
        for i, (ax, ay) in enumerate(points):
            bx, by = points[i - 1]
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                result = not result
        return result
    return inside


def union(*shapes):
    return lambda x, y: any(shape(x, y) for shape in shapes)


# The open box and the two arrows.
BOX_INSIDE = polygon([(8, 11), (24, 11), (30, 18), (2, 18)])
BOX_FRONT = rect(2, 17, 30, 30)
BOX_LABEL = rect(6, 21, 14, 27)
DOWN_ARROW = union(rect(12, 1, 20, 11), polygon([(6, 10), (26, 10), (16, 21)]))
UP_ARROW = union(rect(12, 11, 20, 21), polygon([(6, 12), (26, 12), (16, 1)]))


def drawing(arrow, arrow_fill, arrow_edge):
    """Layers from back to front: (shape, fill, outline). The box's front hides
    the arrow's lower part, so the arrow seems to pass the box's rim."""
    return [(BOX_INSIDE, OLIVE, BLACK), (arrow, arrow_fill, arrow_edge),
            (BOX_FRONT, YELLOW, BLACK), (BOX_LABEL, WHITE, GREY)]


INSTALLER = drawing(DOWN_ARROW, BLUE, NAVY)
UNINSTALLER = drawing(UP_ARROW, RED, MAROON)


def rasterise(layers, size):
    """Returns (colour index or None for transparent) per pixel, rows top-down."""
    scale = 32.0 / size

    def covered(shape, px, py):
        if px < 0 or py < 0 or px >= size or py >= size:
            return False
        return shape((px + 0.5) * scale, (py + 0.5) * scale)

    pixels = [[None] * size for _ in range(size)]
    for shape, fill, edge in layers:
        for py in range(size):
            for px in range(size):
                if not covered(shape, px, py):
                    continue
                border = any(not covered(shape, px + dx, py + dy)
                             for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
                pixels[py][px] = edge if border else fill
    return pixels


def image_bytes(pixels):
    """BITMAPINFOHEADER, palette, 4-bit colour rows and the 1-bit mask, rows bottom-up."""
    size = len(pixels)
    colour_row = (size * 4 + 31) // 32 * 4
    mask_row = (size + 31) // 32 * 4
    colour = bytearray()
    mask = bytearray()
    for row in reversed(pixels):
        line = bytearray(colour_row)
        bits = bytearray(mask_row)
        for x, value in enumerate(row):
            if value is None:
                bits[x // 8] |= 0x80 >> (x % 8)
                value = 0
            line[x // 2] |= value << (4 if x % 2 == 0 else 0)
        colour += line
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0,
                         len(colour) + len(mask), 0, 0, 0, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    return header + palette + bytes(colour) + bytes(mask)


def icon_file(layers):
    images = [(size, image_bytes(rasterise(layers, size))) for size in (32, 16)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def preview(layers, size):
    letters = "KrgonptsdRGYBMCW"
    return "\n".join("".join("." if v is None else letters[v] for v in row)
                     for row in rasterise(layers, size))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, layers in (("marlin.ico", INSTALLER), ("uninstall.ico", UNINSTALLER)):
        with open(os.path.join(here, name), "wb") as out:
            out.write(icon_file(layers))
        if "--preview" in sys.argv:
            print(name)
            print(preview(layers, 32))
            print(preview(layers, 16))


if __name__ == "__main__":
    main()
