#!/usr/bin/env python3
"""Draws the granular editor's bitmap graphics.png at build time: 128 x 100 RGBA at pixel
density 2, holding the knob face "Poti" (58 x 58 at 64,0) and the five cycle-shape frames,
all 20 high and stacked from 0,0: "A" bipolar (16 wide), "B" triangle (20), "C" flipped
triangle (33), "D" sine (27) and "E" random steps (13). White on clear: the sheet tints them.
Run with Debian's python3 and python3-pil: python3 tools/draw_ferrisk_graphics.py OUT.png"""
import math
import sys

from PIL import Image, ImageDraw

WHITE = (255, 255, 255, 255)
FRAMES = {"A": (0, 0, 16, 20), "B": (0, 20, 20, 20), "C": (0, 40, 33, 20), "D": (0, 60, 27, 20), "E": (0, 80, 13, 20)}


def wave(d, frame, ys):
    """A line through the frame's width at heights 0..1 (1 at the top), inset by 2 pixels."""
    x0, y0, w, h = frame
    n = len(ys) - 1
    points = [(x0 + 1 + (w - 3) * i / n, y0 + 2 + (h - 5) * (1.0 - y)) for i, y in enumerate(ys)]
    d.line(points, fill=WHITE, width=2)


def draw(path):
    img = Image.new("RGBA", (128, 100), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    wave(d, FRAMES["A"], [1, 1, 0, 0])                                 # a square step, up then down
    wave(d, FRAMES["B"], [0, 1, 0])                                    # triangle
    wave(d, FRAMES["C"], [1, 0, 1, 0, 1])                              # flipped, twice
    wave(d, FRAMES["D"], [0.5 + 0.5 * math.sin(2 * math.pi * i / 24) for i in range(25)])
    wave(d, FRAMES["E"], [0.2, 0.2, 0.9, 0.9, 0.5, 0.5, 0.0, 0.0])     # random held steps
    # The knob face: a disc with a notch at the top.
    d.ellipse([64, 0, 121, 57], fill=(255, 255, 255, 48), outline=WHITE, width=2)
    d.line([(92.5, 4), (92.5, 16)], fill=WHITE, width=3)
    img.save(path)


if __name__ == "__main__":
    draw(sys.argv[1] if len(sys.argv) > 1 else "graphics.png")
