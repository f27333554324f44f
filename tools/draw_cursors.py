#!/usr/bin/env python3
"""Draws the platform layer's cursor images (8-bit RGBA PNG) into the given folder.

The pictures are kept here as text: X is the black outline, o the white fill, . clear.
The double-density images are the same pictures at twice the size.
"""
import os
import struct
import sys
import zlib

HAND = """
.......XX...........
......XooX..........
......XooX..........
......XooX..........
......XooXXX........
......XooXooXXX.....
......XooXooXooXX...
...XX.XooXooXooXoX..
..XooXXooooooooXooX.
..XoooXoooooooooooX.
...XooXoooooooooooX.
....XoXoooooooooooX.
....XoooooooooooooX.
.....XooooooooooooX.
.....XoooooooooooX..
......XooooooooooX..
......XoooooooooX...
.......XooooooooX...
.......XooooooooX...
.......XXXXXXXXXX...
"""

MOVE = """
........XX........
.......XooX.......
......XooooX......
.....XooooooX.....
......XXooXX......
...X....oo....X...
..XX....oo....XX..
.XoX....oo....XoX.
XoooooooooooooooX.
XoooooooooooooooX.
.XoX....oo....XoX.
..XX....oo....XX..
...X....oo....X...
......XXooXX......
.....XooooooX.....
......XooooX......
.......XooX.......
........XX........
"""

TOPDOWN = """
...XX...
..XooX..
.XooooX.
XooooooX
XXXooXXX
..XooX..
..XooX..
..XooX..
..XooX..
..XooX..
..XooX..
XXXooXXX
XooooooX
.XooooX.
..XooX..
...XX...
"""

NORTHEAST = """
.....XXXXXXX
......XoooooX
.......XooooX
......XoooooX
.....XooooXoX
....XooooX.XX
...XooooX...
XXXoooooX...
XoXooooX....
XooooX......
XoooX.......
XXXXX.......
"""

ZOOM = """
......XXXXX.........
....XXoooooXX.......
...XoooXXXoooX......
..XooXX...XXooX.....
..XoX.......XoX.....
.XoX....o....XoX....
.XoX....o....XoX....
.XoX..ooooo..XoX....
.XoX....o....XoX....
.XoX....o....XoX....
..XoX.......XoX.....
..XooXX...XXooX.....
...XoooXXXooooX.....
....XXoooooXXoooX...
......XXXXX..XoooX..
..............XoooX.
...............XoooX
................XooX
.................XX.
....................
"""

COLOURS = {"X": (0, 0, 0, 255), "o": (255, 255, 255, 255), ".": (0, 0, 0, 0)}


def rows_of(picture, width=None):
    rows = [line for line in picture.strip("\n").split("\n")]
    width = width or max(len(r) for r in rows)
    return [r.ljust(width, ".")[:width] for r in rows]


def transpose(rows):
    return ["".join(r[i] for r in rows) for i in range(len(rows[0]))]


def mirror(rows):
    return [r[::-1] for r in rows]


def scale(rows, factor):
    return ["".join(c * factor for c in r) for r in rows for _ in range(factor)]


def png(rows):
    width, height = len(rows[0]), len(rows)
    raw = b"".join(b"\0" + b"".join(bytes(COLOURS[c]) for c in r) for r in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    hand, zoom = rows_of(HAND, 20), rows_of(ZOOM, 20)
    topdown = rows_of(TOPDOWN, 8)
    northeast = rows_of(NORTHEAST, 12)
    pictures = {
        "hand.png": hand,
        "hand@2x.png": scale(hand, 2),
        "move.png": rows_of(MOVE, 18),
        "topdown.png": topdown,
        "leftright.png": transpose(topdown),
        "northeast.png": northeast,
        "northwest.png": mirror(northeast),
        "zoom.png": zoom,
        "zoom@2x.png": scale(zoom, 2),
    }
    for name, rows in pictures.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(png(rows))


if __name__ == "__main__":
    main()
