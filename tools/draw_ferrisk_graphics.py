#!/usr/bin/env python3
"""Draws the granular editor's bitmap graphics.png at build time at pixel density 2: the
sheet's frames are in points, so the picture is 256 x 200 RGBA pixels for 128 x 100 points,
holding the knob face "Poti" (58 x 58 at 64,0) and the five cycle-shape frames, all 20 high
and stacked from 0,0: "A" bipolar (16 wide), "B" triangle (20), "C" flipped triangle (33),
"D" sine (27) and "E" random steps (13). White on clear: the sheet tints them.
Run with Debian's python3 and python3-pil: python3 tools/draw_ferrisk_graphics.py OUT.png"""
import math
import sys

from PIL import Image, ImageDraw

WHITE = (255, 255, 255, 255)
DENSITY = 2  # pixels a point, as the sheet's "pixel-density"
# In points, as the sheet's frames.
FRAMES = {"A": (0, 0, 16, 20), "B": (0, 20, 20, 20), "C": (0, 40, 33, 20), "D": (0, 60, 27, 20), "E": (0, 80, 13, 20)}


def wave(d, frame, ys):
    """A line through the frame's width at heights 0..1 (1 at the top), inset by 2 points."""
    x0, y0, w, h = (v * DENSITY for v in frame)
    n = len(ys) - 1
    inset, width = 2 * DENSITY, 2 * DENSITY
    points = [(x0 + inset / 2 + (w - 1.5 * inset) * i / n, y0 + inset + (h - 2.5 * inset) * (1.0 - y))
              for i, y in enumerate(ys)]
    d.line(points, fill=WHITE, width=width, joint="curve")


def draw(path):
    img = Image.new("RGBA", (128 * DENSITY, 100 * DENSITY), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    wave(d, FRAMES["A"], [1, 1, 0, 0])                                 # a square step, up then down
    wave(d, FRAMES["B"], [0, 1, 0])                                    # triangle
    wave(d, FRAMES["C"], [1, 0, 1, 0, 1])                              # flipped, twice
    wave(d, FRAMES["D"], [0.5 + 0.5 * math.sin(2 * math.pi * i / 24) for i in range(25)])
    wave(d, FRAMES["E"], [0.2, 0.2, 0.9, 0.9, 0.5, 0.5, 0.0, 0.0])     # random held steps
    # The knob face: a disc with a notch at the top.
    k = DENSITY
    d.ellipse([64 * k, 0, 122 * k - 1, 58 * k - 1], fill=(255, 255, 255, 48), outline=WHITE, width=2 * k)
    d.line([(93 * k, 4 * k), (93 * k, 16 * k)], fill=WHITE, width=3 * k)
    img.save(path)


if __name__ == "__main__":
    draw(sys.argv[1] if len(sys.argv) > 1 else "graphics.png")
