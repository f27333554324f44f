# The toolkit's vector-set files read and drawn apart from the program: a reader of the file
# (header, one LZO1X block, the keyed icons and their shape records) and a rasteriser of the
# five shape types with Pillow, so that a window dump can be held against what an icon should
# look like at a size and place.
#
# As a script: reads an xwd dump on standard input and, per line of the place table given as
# the first argument, finds the frame's ink mask near its expected place; prints one line per
# place (see main).
import math
import struct
import sys

import lzo
import numpy
from PIL import Image, ImageDraw


def djb2(text):
    h = 5381
    for b in text.encode():
        h = (h * 33 + (b - 256 if b > 127 else b)) & 0xFFFFFFFF
    return h


MAGIC = b'RAZ\0' + struct.pack('<I', djb2('VectorSet'))
PROPERTIES = ['type', 'indent', 'offset', 'size', 'align', 'width', 'corner', 'sweep', 'start', 'range',
              'direction', 'rotate', 'colour', 'opacity']
NAMES = {djb2(name): name for name in PROPERTIES}
# The nine alignment words shape records take, British "centre" in the middle.
ALIGNMENTS = ['top-left', 'top', 'top-right', 'left', 'centre', 'right', 'bottom-left', 'bottom', 'bottom-right']


def read_set(data):
    """{image key: (width, height, [ {property name: text} ])}; unknown property keys are dropped."""
    if len(data) <= 16 or data[:8] != MAGIC:
        return {}
    size = struct.unpack_from('<i', data, 12)[0]
    payload = lzo.decompress(data[16:], False, size)
    at = 0

    def take(fmt):
        nonlocal at
        values = struct.unpack_from(fmt, payload, at)
        at += struct.calcsize(fmt)
        return values

    icons = {}
    (count,) = take('<I')
    for _ in range(count):
        key, width, height, records = take('<QffI')
        shapes = []
        for _ in range(records):
            (properties,) = take('<I')
            record = {}
            for _ in range(properties):
                name, length = take('<QI')
                text = payload[at:at + length].decode()
                at += length + 1
                if (name & 0xFFFFFFFF) in NAMES:
                    record[NAMES[name & 0xFFFFFFFF]] = text
            shapes.append(record)
        icons[key & 0xFFFFFFFF] = (width, height, shapes)
    return icons


def numbers(text):
    return [float(v) if v.strip() else 0.0 for v in text.split(',')]


def margin(text, default=(0.0, 0.0, 0.0, 0.0)):
    v = numbers(text)
    if len(v) == 1:
        return (v[0],) * 4
    if len(v) == 2:
        return (v[0], v[1], v[0], v[1])
    if len(v) == 4:
        return tuple(v)
    return default


def shape_rect(record, width, height):
    x, y, w, h = 0.0, 0.0, width, height
    if 'indent' in record or 'offset' in record:
        left, top, right, bottom = margin(record.get('indent', '0'))
        if 'offset' in record:
            o = numbers(record['offset'])
            ox, oy = (o[0], o[0]) if len(o) == 1 else (o[0], o[1]) if len(o) == 2 else (0.0, 0.0)
            left, top, right, bottom = left + ox, top + oy, right - ox, bottom - oy
        x, y, w, h = left, top, width - left - right, height - top - bottom
    if 'size' in record:
        parts = record['size'].split(',')
        sw, sh = (parts[0], parts[0]) if len(parts) == 1 else (parts[0], parts[1])
        word = record.get('align', '')
        index = ALIGNMENTS.index(word) if word in ALIGNMENTS else 0
        fx, fy = 0.5 * (index % 3), 0.5 * (index // 3)
        if sw.strip() != 'auto':
            x += fx * (w - float(sw))
            w = float(sw)
        if sh.strip() != 'auto':
            y += fy * (h - float(sh))
            h = float(sh)
    return x, y, w, h


# Unit-square triangles per alignment index, y down.
TRIANGLES = [((0, 1), (0, 0), (1, 0)), ((0, 1), (0.5, 0), (1, 1)), ((0, 0), (1, 0), (1, 1)),
             ((1, 1), (0, 0.5), (1, 0)), ((0, 0), (0.5, 1), (1, 0)), ((0, 0), (1, 0.5), (0, 1)),
             ((0, 0), (0, 1), (1, 1)), ((0, 0), (0.5, 1), (1, 0)), ((1, 0), (1, 1), (0, 1))]


def ellipse(x, y, w, h, steps=96):
    return [(x + w / 2 + w / 2 * math.sin(2 * math.pi * k / steps), y + h / 2 + h / 2 * math.cos(2 * math.pi * k / steps))
            for k in range(steps)]


def rounded(x, y, w, h, radii):
    # Corners top-left, top-right, bottom-left, bottom-right; each a quarter arc.
    tl, tr, bl, br = radii
    points = []
    for cx, cy, r, a0 in ((x + w - tr, y + tr, tr, -90), (x + w - br, y + h - br, br, 0), (x + bl, y + h - bl, bl, 90),
                          (x + tl, y + tl, tl, 180)):
        for k in range(8):
            a = math.radians(a0 + 90 * k / 7)
            points.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return points


def rect(x, y, w, h):
    return [(x, y), (x + w, y), (x + w, y + h), (x, y + h)]


def polygons(record, width, height):
    """(polygon, ink) pairs in design units: ink False cuts the polygon out (a ring's hole)."""
    kind = record.get('type', '')
    x, y, w, h = shape_rect(record, width, height)
    out = []
    if kind == 'Fill':
        corner = record.get('corner', '')
        out.append((rounded(x, y, w, h, margin(corner)) if corner.strip() else rect(x, y, w, h), True))
    elif kind == 'Border':
        left, top, right, bottom = margin(record['width']) if 'width' in record else (1.0,) * 4
        out += [(rect(x, y, left, h), True), (rect(x + w - right, y, right, h), True),
                (rect(x + left, y, w - left - right, top), True), (rect(x + left, y + h - bottom, w - left - right, bottom), True)]
    elif kind == 'Circle':
        line = float(record.get('width', '1') or 0)
        out += [(ellipse(x, y, w, h), True), (ellipse(x + line, y + line, w - 2 * line, h - 2 * line), False)]
    elif kind == 'CircleFill':
        out.append((ellipse(x, y, w, h), True))
    elif kind == 'TriangleFill':
        word = record.get('direction', 'top')
        index = ALIGNMENTS.index(word) if word in ALIGNMENTS else 1
        out.append(([(x + px * w, y + py * h) for px, py in TRIANGLES[index]], True))
    if 'rotate' in record:
        a = float(record['rotate'] or 0) * 2 * math.pi
        c, s, cx, cy = math.cos(a), math.sin(a), width / 2, height / 2
        out = [([(cx + (px - cx) * c - (py - cy) * s, cy + (px - cx) * s + (py - cy) * c) for px, py in poly], ink)
               for poly, ink in out]
    return out


def coverage(icon, w, h, dx=0.0, dy=0.0, canvas=None, supersample=16):
    """The icon drawn at w x h pixels with its top left at (dx, dy) on a canvas of canvas
    pixels (default: just large enough), as coverage 0..1 per pixel. Shapes are drawn in record
    order, each over the ones before it; a record with opacity 0 draws nothing, and a record's
    colour does not tint it (the toolkit keeps it unapplied)."""
    width, height, records = icon
    cw, ch = canvas or (int(math.ceil(dx + w)) + 1, int(math.ceil(dy + h)) + 1)
    s = supersample
    total = Image.new('L', (cw * s, ch * s), 0)
    for record in records:
        opacity = float(record.get('opacity', '1') or 0)
        if opacity <= 0 or record.get('type') not in ('Fill', 'Border', 'Circle', 'CircleFill', 'TriangleFill'):
            continue
        layer = Image.new('L', total.size, 0)
        draw = ImageDraw.Draw(layer)
        for poly, ink in polygons(record, width, height):
            # Pillow fills the subpixels whose corner point lies in the polygon, edges included;
            # half a subpixel back, it samples their middles, which lie on no edge here.
            draw.polygon([((dx + px * w / width) * s - 0.5, (dy + py * h / height) * s - 0.5) for px, py in poly],
                         fill=255 if ink else 0)
        total.paste(int(255 * min(opacity, 1)), mask=layer)
    a = numpy.asarray(total, dtype=float) / 255.0
    return a.reshape(ch, s, cw, s).mean(axis=(1, 3))


def read_xwd(data):
    header = struct.unpack('>25I', data[:100])
    size, width, height = header[0], header[4], header[5]
    byte_order, bytes_per_line, colours = header[7], header[12], header[19]
    start = size + colours * 12
    rows = numpy.frombuffer(data[start:start + bytes_per_line * height], dtype=numpy.uint8)
    pixels = rows.reshape(height, bytes_per_line)[:, :width * 4].reshape(height, width, 4)
    return pixels[:, :, [2, 1, 0]] if byte_order == 0 else pixels[:, :, [1, 2, 3]]


def iou(a, b, care=None):
    if care is not None:
        a, b = a & care, b & care
    union = numpy.logical_or(a, b).sum()
    return numpy.logical_and(a, b).sum() / union if union else 0.0


def stand_ins(w, h):
    """Masks of what stood in for icons, over a button box of w x h pixels: the box filled and a
    triangle filling it, pointing up, left, right or down."""
    box = (0, 0, w, h)
    masks = [coverage((w, h, [{'type': 'Fill'}]), w, h, canvas=(int(math.ceil(w)), int(math.ceil(h)))) >= 0.5]
    for direction in ('top', 'left', 'right', 'bottom'):
        icon = (w, h, [{'type': 'TriangleFill', 'direction': direction}])
        masks.append(coverage(icon, *box[2:], canvas=(int(math.ceil(w)), int(math.ceil(h)))) >= 0.5)
    return masks


def check(image, icon, place):
    """Finds the icon's ink near its expected place. place: centre x, y, drawn width, height,
    slack (pixels the centre may be off), colour (r, g, b) and opacity of the ink, the button
    box (x, y, w, h). Returns IoU with the frame at the best place, the offset of that place,
    the ink's colour error against the colour over the box's background, and the highest IoU
    of the box's ink with a stand-in."""
    cx, cy, w, h, slack, colour, opacity, box = place
    pad = int(math.ceil(slack)) + 2
    x0, y0 = int(math.floor(cx - w / 2)) - pad, int(math.floor(cy - h / 2)) - pad
    x1, y1 = int(math.ceil(cx + w / 2)) + pad, int(math.ceil(cy + h / 2)) + pad
    bx0, by0 = int(math.floor(box[0])), int(math.floor(box[1]))
    bx1, by1 = int(math.ceil(box[0] + box[2])), int(math.ceil(box[1] + box[3]))
    X0, Y0, X1, Y1 = max(0, min(x0, bx0)), max(0, min(y0, by0)), min(image.shape[1], max(x1, bx1)), min(image.shape[0], max(y1, by1))
    region = image[Y0:Y1, X0:X1].astype(float)
    # The background: the region's most common colour.
    flat = region.reshape(-1, 3)
    values, counts = numpy.unique(flat, axis=0, return_counts=True)
    background = values[numpy.argmax(counts)]
    colour = background + (numpy.array(colour, dtype=float) - background) * opacity
    ink = numpy.linalg.norm(region - colour, axis=2) < numpy.linalg.norm(region - background, axis=2)
    # Only the button's own box: the neighbours' ink is not this icon's.
    ys, xs = numpy.mgrid[Y0:Y1, X0:X1] + 0.5
    ink &= (xs > box[0]) & (xs < box[0] + box[2]) & (ys > box[1]) & (ys < box[1] + box[3])

    best = (0.0, 0.0, 0.0)
    for qy in range(4):
        for qx in range(4):
            fx, fy = qx / 4, qy / 4
            # A pixel whose centre lies within a tenth of a pixel of an edge may fall either way
            # (the rasteriser's rounding decides), so it counts on neither side.
            cover = coverage(icon, w, h, fx, fy)
            model, unsure = cover >= 0.5, (cover > 0.4) & (cover < 0.6)
            mh, mw = model.shape
            # The model's top left falls at integer ix, iy plus the quarter.
            for iy in range(int(math.floor(cy - h / 2 - slack)) - 1, int(math.ceil(cy - h / 2 + slack)) + 1):
                for ix in range(int(math.floor(cx - w / 2 - slack)) - 1, int(math.ceil(cx - w / 2 + slack)) + 1):
                    ox, oy = ix + fx - (cx - w / 2), iy + fy - (cy - h / 2)
                    if abs(ox) > slack or abs(oy) > slack:
                        continue
                    placed, care = numpy.zeros_like(ink), numpy.ones_like(ink)
                    py, px = iy - Y0, ix - X0
                    sy0, sx0 = max(0, -py), max(0, -px)
                    sy1, sx1 = min(mh, ink.shape[0] - py), min(mw, ink.shape[1] - px)
                    if sy1 <= sy0 or sx1 <= sx0:
                        continue
                    placed[py + sy0:py + sy1, px + sx0:px + sx1] = model[sy0:sy1, sx0:sx1]
                    care[py + sy0:py + sy1, px + sx0:px + sx1] = ~unsure[sy0:sy1, sx0:sx1]
                    score = iou(placed, ink, care)
                    if score > best[0]:
                        best = (score, ox, oy)
    inked = region[ink]
    error = float(numpy.abs(numpy.median(inked, axis=0) - colour).max()) if len(inked) else 255.0
    # The box's own ink against the stand-ins drawn over the box.
    sub = ink[by0 - Y0:by1 - Y0, bx0 - X0:bx1 - X0]
    standin = 0.0
    for mask in stand_ins(box[2], box[3]):
        m = numpy.zeros_like(sub)
        hh, ww = min(mask.shape[0], sub.shape[0]), min(mask.shape[1], sub.shape[1])
        m[:hh, :ww] = mask[:hh, :ww]
        standin = max(standin, iou(m, sub))
    return best[0], best[1], best[2], error, standin


def main():
    # Each line of the table: name, set file, frame, cx, cy, w, h, slack, r, g, b, opacity,
    # box x, y, w, h.
    # Prints per line: name, IoU with the frame, the offset found (x, y), the colour error and
    # the highest IoU with a stand-in.
    image = read_xwd(sys.stdin.buffer.read())
    sets = {}
    for line in open(sys.argv[1]):
        fields = line.split()
        if not fields:
            continue
        name, path, frame = fields[:3]
        v = [float(f) for f in fields[3:]]
        if path not in sets:
            sets[path] = read_set(open(path, 'rb').read())
        icon = sets[path].get(djb2(frame))
        if icon is None:
            print(name, 'missing-frame')
            continue
        result = check(image, icon, (v[0], v[1], v[2], v[3], v[4], v[5:8], v[8], v[9:13]))
        print(name, '%.3f %.2f %.2f %.1f %.3f' % result)
    sys.stdout.flush()


if __name__ == '__main__':
    main()
