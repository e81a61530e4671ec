#!/usr/bin/env python3
"""Writes the viewer's icon (VuDudivizedu.ico) and arrow cursor (arrow.cur).

Both are drawn here pixel by pixel so the repository carries its own art; run
this script again after changing a picture and commit the two files it writes.
"""
import os
import struct

SIZE = 32
HERE = os.path.dirname(os.path.abspath(__file__))


def icon_pixels():
    """A tiny listing: pale green address column, white text column with
    coloured highlight bars, and the red column separator."""
    px = [[None] * SIZE for _ in range(SIZE)]
    for y in range(SIZE):
        for x in range(SIZE):
            edge = x in (0, SIZE - 1) or y in (0, SIZE - 1)
            if edge:
                px[y][x] = (64, 64, 64)
            elif x < 11:
                px[y][x] = (245, 255, 245)
            else:
                px[y][x] = (255, 255, 255)
    bars = [(3, (255, 255, 0), 14, 27), (8, (0, 255, 255), 14, 24), (13, (255, 0, 0), 14, 22),
            (18, (255, 255, 0), 14, 28), (23, (0, 255, 255), 14, 25)]
    for top, colour, x0, x1 in bars:
        for y in range(top, top + 3):
            for x in range(x0, x1):
                px[y][x] = colour
            for x in range(3, 9):
                px[y][x] = (0, 0, 0) if (x + y) % 2 else (90, 90, 90)
    for y in range(1, SIZE - 1):
        px[y][11] = (255, 0, 0)
    return px


def cursor_pixels():
    """A plain arrow with its point at the top-left pixel."""
    outline = [
        "X", "XX", "X.X", "X..X", "X...X", "X....X", "X.....X", "X......X", "X.......X",
        "X........X", "X.........X", "X......XXXXX", "X...X..X", "X..XX..X", "X.X  X..X",
        "XX   X..X", "X     X..X", "      X..X", "       X..X", "       X..X", "        XX",
    ]
    px = [[None] * SIZE for _ in range(SIZE)]
    for y, row in enumerate(outline):
        for x, c in enumerate(row):
            if c == "X":
                px[y][x] = (0, 0, 0)
            elif c == ".":
                px[y][x] = (255, 255, 255)
    return px


def dib(px):
    """32-bit BGRA colour plane plus the 1-bit AND mask, bottom-up, as a DIB."""
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    for y in reversed(range(SIZE)):
        for x in range(SIZE):
            p = px[y][x]
            colour += bytes((0, 0, 0, 0)) if p is None else bytes((p[2], p[1], p[0], 255))
    mask = bytearray()
    for y in reversed(range(SIZE)):
        bits = 0
        for x in range(SIZE):
            bits = (bits << 1) | (1 if px[y][x] is None else 0)
        mask += struct.pack(">I", bits)
    return header + bytes(colour) + bytes(mask)


def write(name, kind, px, hotspot):
    body = dib(px)
    # For an icon the two middle fields are planes and bit count; for a cursor, the hotspot.
    field1, field2 = (1, 32) if kind == 1 else hotspot
    data = struct.pack("<HHH", 0, kind, 1)
    data += struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, field1, field2, len(body), 6 + 16)
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data + body)


if __name__ == "__main__":
    write("VuDudivizedu.ico", 1, icon_pixels(), None)
    write("arrow.cur", 2, cursor_pixels(), (0, 0))
