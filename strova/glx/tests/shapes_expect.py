"""Expected red channel of one shape layer drawn in white-on-black terms, from its layer string.

stdin: the layer string on the first line, then "canvas_w canvas_h x y w h density" (points).
stdout: one number per device pixel, row by row: the expected value 0-255, or -1 where the
edge makes any value acceptable.
"""
import math
import sys

import numpy as np

ALIGN = ["top-left", "top", "top-right", "left", "center", "right", "bottom-left", "bottom", "bottom-right"]
ORIGIN = [(0, 0), (0.5, 0), (1, 0), (0, 0.5), (0.5, 0.5), (1, 0.5), (0, 1), (0.5, 1), (1, 1)]


def parse(text):
    kind, _, rest = text.partition("(")
    args = {}
    for item in rest.rstrip(")").split(";"):
        if ":" in item:
            k, v = item.split(":", 1)
            args[k.strip()] = v.strip()
    return kind.strip(), args


def numbers(v):
    return [float(x) for x in v.split(",")]


def margin(v):
    n = numbers(v)
    if len(n) == 1:
        return n * 4
    if len(n) == 2:
        return [n[0], n[1], n[0], n[1]]
    return n if len(n) == 4 else [0.0] * 4


def grey(args, key="colour"):
    """(level, alpha) of a grey colour list; white when absent."""
    if key not in args:
        return 255.0, 1.0
    n = numbers(args[key])
    return n[0], (n[1] / 255 if len(n) == 2 else 1.0)


def box(args, W, H):
    l, t, r, b = margin(args["indent"]) if "indent" in args else [0.0] * 4
    sw = sh = None
    ax, ay = 0, 0
    if "size" in args:
        parts = args["size"].split(",")
        if len(parts) == 1:
            parts = parts * 2
        sw = None if parts[0] == "auto" else float(parts[0])
        sh = None if parts[1] == "auto" else float(parts[1])
        ax, ay = ORIGIN[ALIGN.index(args["align"])] if args.get("align") in ALIGN else (0, 0)
    aw, ah = W - l - r, H - t - b
    x, w = (l + (aw - sw) * ax, sw) if sw is not None else (l, aw)
    y, h = (t + (ah - sh) * ay, sh) if sh is not None else (t, ah)
    return x, y, w, h


def main():
    lines = sys.stdin.read().split("\n")
    kind, args = parse(lines[0])
    cw, ch, ox, oy, W, H, d = (float(v) for v in lines[1].split())
    d = int(d)
    px, py = np.meshgrid(np.arange(int(cw * d)) + 0.5, np.arange(int(ch * d)) + 0.5)
    # Pixel centres in the object's points.
    x, y = px / d - ox, py / d - oy
    out = np.zeros(px.shape)

    def inside(bx, by, bw, bh):
        return (x >= bx) & (x < bx + bw) & (y >= by) & (y < by + bh)

    def blend(mask, level, alpha):
        out[mask] = np.round(level * alpha)

    def band(sd, level):
        """Signed distance sd (points, negative inside): filled more than a device pixel in,
        untouched more than one out, anything between."""
        out[sd < -1.0 / d] = level
        out[np.abs(sd) <= 1.0 / d] = -1

    if kind == "Fill" and "corner" in args:
        bx, by, bw, bh = box(args, W, H)
        rad = margin(args["corner"])[0]
        qx = np.abs(x - (bx + bw / 2)) - (bw / 2 - rad)
        qy = np.abs(y - (by + bh / 2)) - (bh / 2 - rad)
        sd = np.hypot(np.maximum(qx, 0), np.maximum(qy, 0)) + np.minimum(np.maximum(qx, qy), 0) - rad
        band(sd, grey(args)[0])
    elif kind == "Fill":
        level, alpha = grey(args)
        blend(inside(*box(args, W, H)), level, alpha)
    elif kind == "Gradient":
        bx, by, bw, bh = box(args, W, H)
        f, t = grey(args, "from")[0], grey(args, "to")[0]
        along = (y - by) / bh if args.get("axis") == "y" else (x - bx) / bw
        m = inside(bx, by, bw, bh)
        out[m] = np.round(f + (t - f) * along[m])
    elif kind == "Border":
        bx, by, bw, bh = box(args, W, H)
        wl, wt, wr, wb = margin(args["width"]) if "width" in args else [1.0] * 4
        frame = inside(bx, by, wl, bh) | inside(bx + bw - wr, by, wr, bh)
        frame |= inside(bx, by, bw, wt) | inside(bx, by + bh - wb, bw, wb)
        blend(frame, grey(args)[0], 1)
    elif kind == "CircleFill":
        bx, by, bw, bh = box(args, W, H)
        sd = (np.hypot((x - bx - bw / 2) / (bw / 2), (y - by - bh / 2) / (bh / 2)) - 1) * min(bw, bh) / 2
        band(sd, grey(args)[0])
    elif kind == "TriFill":
        bx, by, bw, bh = box(args, W, H)
        # Downward: (0, 0), (1, 0), (0.5, 1) of the box.
        a, b, c = (bx, by), (bx + bw, by), (bx + bw / 2, by + bh)
        sd = None
        for p, q in ((a, b), (b, c), (c, a)):
            ex, ey = q[0] - p[0], q[1] - p[1]
            n = math.hypot(ex, ey)
            # Outward distance for a clockwise (on screen) triangle.
            dist = ((x - p[0]) * ey - (y - p[1]) * ex) / n
            sd = dist if sd is None else np.maximum(sd, dist)
        band(sd, grey(args)[0])
    elif kind == "Line":
        bx, by, bw, bh = box(args, W, H)
        far = args.get("position") == "far"
        lit = 1.0 / d
        if args.get("axis") == "y":
            ly = by + bh - lit if far else by
            blend(inside(bx, ly, bw, lit), 255, 1)
        else:
            lx = bx + bw - lit if far else bx
            blend(inside(lx, by, lit, bh), 255, 1)
    else:
        raise SystemExit("no model for " + kind)
    print(" ".join(str(int(v)) for v in out.ravel()))


main()
