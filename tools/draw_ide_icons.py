#!/usr/bin/env python3
"""Draws the development environment's icons into strova/ide/resources/: ide-icons.png (128 by 64
RGBA at pixel density 2: two tiles of 32 points, the Builder's hammer in tile 0 and the
Settings gear in tile 1, white on clear, since the sheet tints them) and ide-icons.dat, the
vector set with the frames "debug" (a bug) and "ui" (a window). Run with Debian's python3
(python3-lzo); the outputs are kept in the tree."""
import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from vector_set_file import vector_set  # noqa: E402

TILE = 64  # pixels: 32 points at density 2
WIDTH, HEIGHT = 2 * TILE, TILE


def coverage(inside, x, y, samples=4):
    """Antialiased coverage of a pixel by a shape given as a point test."""
    hits = 0
    for i in range(samples):
        for j in range(samples):
            if inside(x + (i + 0.5) / samples, y + (j + 0.5) / samples):
                hits += 1
    return hits / (samples * samples)


def hammer(x, y):
    # A head across the top and a handle down the middle, turned by 45 degrees.
    cx, cy = TILE / 2, TILE / 2
    a = math.radians(-45)
    u = (x - cx) * math.cos(a) - (y - cy) * math.sin(a)
    v = (x - cx) * math.sin(a) + (y - cy) * math.cos(a)
    head = abs(u) <= 18 and -22 <= v <= -10
    handle = abs(u) <= 4 and -10 <= v <= 24
    return head or handle


def gear(x, y):
    cx, cy = TILE + TILE / 2, TILE / 2
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy)
    angle = math.atan2(dy, dx)
    teeth = 8
    tooth = (math.cos(angle * teeth) > 0.3)
    outer = 26 if tooth else 20
    return 8 <= r <= outer


def png(width, height, pixels):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b''.join(b'\0' + bytes(pixels[y * width * 4:(y + 1) * width * 4]) for y in range(height))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def draw():
    pixels = bytearray(WIDTH * HEIGHT * 4)
    for y in range(HEIGHT):
        for x in range(WIDTH):
            shape = hammer if x < TILE else gear
            a = coverage(shape, x, y)
            if a:
                pixels[(y * WIDTH + x) * 4:(y * WIDTH + x) * 4 + 4] = bytes((255, 255, 255, round(255 * a)))
    return png(WIDTH, HEIGHT, pixels)


def fill(indent, **extra):
    return [('type', 'Fill'), ('indent', indent)] + list(extra.items())


ICONS = [
    # A bug: its round body, its head and three legs a side.
    ('debug', 32, 32, [[('type', 'CircleFill'), ('indent', '9,10,9,4')], [('type', 'CircleFill'), ('indent', '12,4,12,20')],
                       fill('4,13,24,17'), fill('4,19,24,11'), fill('4,25,24,5'),
                       fill('24,13,4,17'), fill('24,19,4,11'), fill('24,25,4,5')]),
    # A window: its frame and its title bar.
    ('ui', 32, 32, [[('type', 'Border'), ('width', '2'), ('indent', '3,5'), ('corner', '2')], fill('3,5,3,21')]),
]


def main():
    out = os.path.join(HERE, '..', 'strova', 'ide', 'resources')
    with open(os.path.join(out, 'ide-icons.png'), 'wb') as f:
        f.write(draw())
    with open(os.path.join(out, 'ide-icons.dat'), 'wb') as f:
        f.write(vector_set(ICONS))


if __name__ == '__main__':
    main()
