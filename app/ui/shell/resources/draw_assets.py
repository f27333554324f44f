#!/usr/bin/env python3
"""Draws the shell's own pictures: images.png (40 by 40 RGBA, the product sheet's bitmap set at
pixel density 2) and the vector sets icons.dat and lirrow.dat in the toolkit's file format
("RAZ" and a zero byte, the key of "VectorSet", a version, the payload's size, one LZO block).
Run with Debian's python3 (python3-lzo) from this folder; the outputs are kept in the tree."""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', '..', 'tools'))
from vector_set_file import vector_set  # noqa: E402


def tri(direction, **extra):
    return [('type', 'TriangleFill'), ('direction', direction)] + list(extra.items())


def fill(indent, **extra):
    return [('type', 'Fill'), ('indent', indent)] + list(extra.items())


def star(size, tip, half):
    # Five spikes from the centre of the box, each a triangle from a tip to a base across the
    # centre, turned by a fifth each time.
    c = size / 2
    indent = f'{c - half:g},{c - tip:g},{c - half:g},{c:g}'
    return [tri('top', indent=indent, rotate=f'{k / 5:g}') for k in range(5)]


ICONS = [
    # Up a level: an arrow to the top-left corner, its head and its shaft.
    ('arrow-nw', 16, 16, [tri('top-left', indent='0,0,7,7'), fill('2,7,2,7', rotate='0.125')]),
    ('prev', 12, 12, [tri('left', indent='3,2')]),
    ('next', 12, 12, [tri('right', indent='3,2')]),
    ('down', 12, 12, [tri('bottom', indent='2,4')]),
    ('save', 14, 14, [[('type', 'Border'), ('corner', '2')], [('type', 'Fill'), ('indent', '4,2,4,8')]]),
    ('embed', 14, 14, [[('type', 'Circle'), ('width', '1.5')], [('type', 'CircleFill'), ('indent', '4')]]),
    ('folder', 16, 14, [[('type', 'Fill'), ('indent', '0,3,0,0'), ('corner', '1')],
                        [('type', 'Fill'), ('indent', '0,0,9,10')]]),
    ('menu', 14, 12, [[('type', 'Fill'), ('indent', '0,0,0,10')], [('type', 'Fill'), ('indent', '0,5,0,5')],
                      [('type', 'Fill'), ('indent', '0,10,0,0')]]),
    ('close', 12, 12, [[('type', 'Border'), ('width', '1.5')]]),
    ('play', 12, 12, [tri('right', indent='2,1')]),
    ('add', 12, 12, [fill('5,0,5,0'), fill('0,5,0,5')]),
    ('remove', 12, 12, [fill('0,5,0,5')]),
    # A speaker: its box, its cone and one sound wave.
    ('audition', 14, 14, [fill('1,5,9,5'), tri('left', indent='2,1,5,1'), fill('11,4,1,4')]),
    # A knob with its pointer up.
    ('control', 14, 14, [[('type', 'Circle'), ('width', '1.5')], fill('6,2,6,7')]),
    # A ring with an arrowhead on its top, pointing round.
    ('cycle', 14, 14, [[('type', 'Circle'), ('width', '1.5'), ('indent', '1')], tri('right', indent='6,0,2,7')]),
    # Four modules in a square.
    ('plugins', 14, 14, [fill('0,0,8,8', corner='1'), fill('8,0,0,8', corner='1'), fill('0,8,8,0', corner='1'),
                         fill('8,8,0,0', corner='1')]),
    ('star', 14, 14, star(14, 6.5, 2.2)),
    # A window with its side pane.
    ('browse', 16, 14, [[('type', 'Border'), ('width', '1.5')], fill('2,2,10,2')]),
    # Four corners pushed out to the screen's edges.
    ('fullscreen', 14, 14, [fill('0,0,10,12'), fill('0,0,12,10'), fill('10,0,0,12'), fill('12,0,0,10'),
                            fill('0,12,10,0'), fill('0,10,12,0'), fill('10,12,0,0'), fill('12,10,0,0')]),
    # An arrow turning back to the left, and its mirror.
    ('undo', 14, 14, [tri('left', indent='0,0,9,6'), fill('5,3,2,9'), fill('10,3,2,3'), fill('4,9,2,3')]),
    ('redo', 14, 14, [tri('right', indent='9,0,0,6'), fill('2,3,5,9'), fill('2,3,10,3'), fill('2,9,4,3')]),
    # The side panes' tabs: the online library, the history's clock and the info sign.
    ('cloud', 16, 12, [[('type', 'CircleFill'), ('indent', '0,4,8,0')], [('type', 'CircleFill'), ('indent', '4,0,3,3')],
                       [('type', 'CircleFill'), ('indent', '9,3,0,0')], fill('3,8,3,0')]),
    ('history', 14, 14, [[('type', 'Circle'), ('width', '1.5')], fill('6,3,6,6'), fill('6,6,3,6')]),
    ('info', 14, 14, [[('type', 'Circle'), ('width', '1.5')], fill('6,3,6,9'), fill('6,6,6,3')]),
    # The plug-in pane's tool row: instruments (three keys, two black ones between), a magnifier
    # and the cross that clears the search.
    ('keys', 16, 14, [[('type', 'Border'), ('width', '1.5')], fill('5,6,10,0'), fill('10,6,5,0'),
                      fill('3.5,0,9.5,5'), fill('9.5,0,3.5,5')]),
    ('search', 14, 14, [[('type', 'Circle'), ('width', '1.5'), ('indent', '0,0,4,4')],
                        fill('9.5,6.25,0,6.25', rotate='0.125')]),
    ('clear', 12, 12, [fill('5,0,5,0', rotate='0.125'), fill('0,5,0,5', rotate='0.125')]),
    # The product's mark: a triangle tiled by three of half its size, the middle one left open,
    # in the middle of a field of the placeholder's proportions, so that it fits any such field.
    ('logo', 178, 80, [tri('top', indent='77,20,77,40'), tri('top', indent='65,40,89,20'),
                       tri('top', indent='89,40,65,20')]),
]

LIRROW = [
    ('search', 16, 16, [[('type', 'Circle'), ('width', '2'), ('indent', '0,0,4,4')],
                        [('type', 'Fill'), ('indent', '11,11,0,0'), ('rotate', '0.125')]]),
    ('play', 14, 14, [tri('right')]),
    ('stop', 14, 14, [[('type', 'Fill'), ('indent', '2')]]),
    ('download', 14, 14, [[('type', 'Fill'), ('indent', '5,0,5,6')], tri('bottom', indent='0,8,0,0')]),
    ('tag', 16, 10, [[('type', 'Fill'), ('corner', '5')]]),
]


def png(width, height, pixel):
    rows = b''.join(b'\0' + b''.join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)

    head = struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', head) + chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b'')


def cell(x, y):
    # Four 20 by 20 cells: a round knob dot, a check mark, a cross and a soft square.
    cx, cy = x % 20 - 9.5, y % 20 - 9.5
    quadrant = (y // 20) * 2 + x // 20
    if quadrant == 0:
        inside = cx * cx + cy * cy <= 64
    elif quadrant == 1:
        inside = abs(cy - (-cx * 0.8 + 2)) < 2 and cx > -2 or abs(cy - (cx + 2)) < 2 and -7 < cx <= -2
    elif quadrant == 2:
        inside = (abs(cx - cy) < 2 or abs(cx + cy) < 2) and abs(cx) < 7
    else:
        inside = abs(cx) < 7 and abs(cy) < 7
    return (255, 255, 255, 255 if inside else 0)


if __name__ == '__main__':
    open('icons.dat', 'wb').write(vector_set(ICONS))
    open('lirrow.dat', 'wb').write(vector_set(LIRROW))
    open('images.png', 'wb').write(png(40, 40, cell))
