// The note boxes of an event player's grid, computed apart from the editor with numpy: the
// tail of a model script whose head has read its input into v and set f (numpy's float32),
// the body's place and size (bx, by, bw, bh), the view's offset (ox, oy), its pixel size
// (px, py) and `either`, the pixels that may be drawn or not. Prints the white pixels
// expected as "x y" pairs, then `either` with x + 100000.
#pragma once

namespace EventPlayerTest
{
inline constexpr const char* kNoteBoxes = R"(
def col(x): return int(round((x - ox) / float(px)))
def row(y): return int(round(bh - (y - oy) / float(py)))
notes = v[8:]
for i in range(0, len(notes), 4):
    t, l, r, sel = notes[i:i + 4]
    x0 = np.floor(f(t) / px) * px; x1 = np.floor(f(t + l) / px) * px
    y0 = np.floor(f(r) / py) * py; y1 = np.floor(f(r + 1) / py) * py
    left, right = col(x0) + 1, col(x1)
    top, bottom = row(y1), row(y0) - 1
    if sel:
        img[top:bottom, left:right] = True
    else:
        img[top, left:right] = True
        img[bottom - 1, left:right] = True
        img[top:bottom, left] = True
        img[top:bottom, right - 1] = True
        either += [(left, top), (right - 1, top), (left, bottom - 1), (right - 1, bottom - 1)]
for x, y in either:
    img[y, x] = False
ys, xs = np.nonzero(img)
print(' '.join('%d %d' % (x + bx, y + by) for x, y in zip(xs, ys)))
print(' '.join('%d %d' % (x + bx + 100000, y + by) for x, y in either))
)";
} // namespace EventPlayerTest
