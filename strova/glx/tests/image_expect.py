"""Expected canvas of one image layer drawn over a plain background, from Pillow's decode.

stdin, one line: "make PATH" writes the 16 x 16 test PNG (fixed random RGBA, alphas 0, 255
and between) to PATH and prints nothing; "PATH SIDE X Y MODE W H" prints the expected red,
green and blue of every pixel of a SIDE x SIDE canvas, row by row, when the layer's object of
W x H points sits at (X, Y): MODE "place" draws the image once at its size at the object's
corner, "double" each source pixel as a 2 x 2 block, "repeat" tiles it from the corner over
the object, cut at its edges.
"""
import sys

import numpy as np
from PIL import Image

BACKGROUND = np.array([51, 102, 153], dtype=np.float64)

words = sys.stdin.read().split()
if words[0] == "make":
    rng = np.random.default_rng(7)
    pixels = rng.integers(0, 256, size=(16, 16, 4), dtype=np.uint8)
    pixels[0, :, 3] = 255
    pixels[1, :, 3] = 0
    Image.fromarray(pixels, "RGBA").save(words[1])
    sys.exit(0)

path = words[0]
side, x, y = int(words[1]), int(words[2]), int(words[3])
mode, w, h = words[4], int(words[5]), int(words[6])
source = np.asarray(Image.open(path).convert("RGBA"), dtype=np.float64)
if mode == "place":
    layer = source
elif mode == "double":
    layer = source.repeat(2, axis=0).repeat(2, axis=1)
else:
    reps = (h // source.shape[0] + 1, w // source.shape[1] + 1, 1)
    layer = np.tile(source, reps)[:h, :w]
canvas = np.tile(BACKGROUND, (side, side, 1))
lh, lw = layer.shape[:2]
alpha = layer[:, :, 3:4] / 255.0
canvas[y:y + lh, x:x + lw] = layer[:, :, :3] * alpha + canvas[y:y + lh, x:x + lw] * (1.0 - alpha)
print(" ".join(str(int(v)) for v in np.rint(canvas).reshape(-1)))
