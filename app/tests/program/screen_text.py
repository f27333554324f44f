# Finds a line of text in a window dump (xwd on standard input): the text is rendered with
# python3-freetype in the given face and pixel size, blended from the background to the text
# colour by its coverage, and slid over the search box with numpy; prints the worst channel
# difference at the best place, that place (x y of the inked box's top left) and the box's size.
# Arguments: font size text fg bg x0 y0 x1 y1, then optionally "autohint" for a face the
# toolkit loads with antialias and no render mode. A colour is a grey level or "r,g,b"; the
# background "left" is the search box's left column, row by row (a shading from top to bottom).
import struct
import sys

import freetype
import numpy
from numpy.lib.stride_tricks import sliding_window_view


def read_xwd(data):
    header = struct.unpack('>25I', data[:100])
    size, width, height = header[0], header[4], header[5]
    byte_order, bytes_per_line, colours = header[7], header[12], header[19]
    start = size + colours * 12
    rows = numpy.frombuffer(data[start:start + bytes_per_line * height], dtype=numpy.uint8)
    pixels = rows.reshape(height, bytes_per_line)[:, :width * 4].reshape(height, width, 4)
    return pixels[:, :, [2, 1, 0]] if byte_order == 0 else pixels[:, :, [1, 2, 3]]


def coverage(font, size, text, autohint=False):
    face = freetype.Face(font)
    face.set_char_size(size * 64, size * 64, 72, 72)
    # As the toolkit loads a "smooth" face without antialias: light target, no auto-hinter;
    # one with antialias alone: the auto-hinter.
    flags = freetype.FT_LOAD_FORCE_AUTOHINT if autohint else (1 << 16) | freetype.FT_LOAD_NO_AUTOHINT
    glyphs, pen = [], 0
    for ch in text:
        face.load_char(ch, flags)
        advance = face.glyph.metrics.horiAdvance >> 6
        face.glyph.render(freetype.FT_RENDER_MODE_NORMAL)
        b = face.glyph.bitmap
        g = numpy.array(b.buffer, dtype=float).reshape(b.rows, b.pitch)[:, :b.width] / 255.0
        glyphs.append((g, pen + face.glyph.bitmap_left, -face.glyph.bitmap_top))
        pen += advance
    top = min(y for _, _, y in glyphs)
    bottom = max(y + g.shape[0] for g, _, y in glyphs)
    left = min(x for _, x, _ in glyphs)
    right = max(x + g.shape[1] for g, x, _ in glyphs)
    line = numpy.zeros((bottom - top, right - left))
    for g, x, y in glyphs:
        r, c = y - top, x - left
        part = line[r:r + g.shape[0], c:c + g.shape[1]]
        part[:] = g + part * (1 - g)
    return line


def main():
    font, size, text = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    x0, y0, x1, y1 = (int(v) for v in sys.argv[6:10])
    autohint = sys.argv[10:] == ['autohint']
    image = read_xwd(sys.stdin.buffer.read()).astype(float)
    ink = coverage(font, size, text, autohint)
    box = image[y0:y1, x0:x1]
    h, w = ink.shape
    if box.shape[0] < h or box.shape[1] < w:
        print(255, -1, -1, w, h)
        return
    # Colours as (channel, 1, 1); the background as (rows, 1, channel, h, 1) when it shades.
    fg = numpy.array([float(v) for v in sys.argv[4].split(',')])[:, None, None]
    if sys.argv[5] == 'left':
        bg = sliding_window_view(box[:, 0], h, axis=0)[:, None, :, :, None]
    else:
        bg = numpy.array([float(v) for v in sys.argv[5].split(',')])[:, None, None]
    expected = bg + (fg - bg) * ink
    windows = sliding_window_view(box, (h, w), axis=(0, 1))  # rows, cols, channel, h, w
    # A few rows of windows at a time: the whole difference of a large box takes gigabytes,
    # and the tests run many of these side by side.
    worst = numpy.empty(windows.shape[:2])
    step = max(1, 4000000 // max(1, windows[0].size))
    for row in range(0, windows.shape[0], step):
        # A background that shades down the rows has one row of expectations per row of windows.
        part = expected[row:row + step] if expected.ndim == 5 else expected
        worst[row:row + step] = numpy.abs(windows[row:row + step] - part).max(axis=(2, 3, 4))
    y, x = numpy.unravel_index(numpy.argmin(worst), worst.shape)
    print(int(numpy.ceil(worst[y, x])), x0 + x, y0 + y, w, h)


main()
