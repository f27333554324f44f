# Expected red values of a side x side canvas for the vector, shadow and meter Mesa tests,
# one line per request: "<case> <side> <x> <y>", the object's corner at (x, y).
import sys
import numpy as np

for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    case, side, x0, y0 = words[0], int(words[1]), int(words[2]), int(words[3])
    img = np.zeros((side, side))
    if case == 'icon':
        # A 12-unit square centred in a 20 x 20 design, drawn at 20 x 20: pixels 4 to 15.
        img[y0 + 4:y0 + 16, x0 + 4:x0 + 16] = 255
    elif case == 'shadow':
        # 40 x 40 over white: black at 128/255 four points in, transparent at the edge; the
        # value at a pixel centre is the blend at that centre.
        img[:, :] = 255
        c = np.arange(40) + 0.5
        edge = np.minimum(np.minimum(c, 40 - c)[None, :], np.minimum(c, 40 - c)[:, None])
        alpha = (128 / 255) * np.minimum(edge, 4) / 4
        inside = edge < 4
        img[y0:y0 + 40, x0:x0 + 40] = np.where(inside, 255 * (1 - alpha), 255)
        # The corners are fans, not this square model: any value there.
        for cy in (y0, y0 + 36):
            for cx in (x0, x0 + 36):
                img[cy:cy + 4, cx:cx + 4] = -1
    elif case == 'bars':
        # Values 0.5, 1, 0 on 100 x 60, gap 1: pitch 33.
        img[y0 + 30:y0 + 60, x0:x0 + 32] = 255
        img[y0:y0 + 60, x0 + 33:x0 + 65] = 255
    elif case == 'grid':
        # Unit 32 x 20 on 100 x 50: columns 32, 64, 96 and rows 20, 40.
        for cx in (32, 64, 96):
            img[y0:y0 + 50, x0 + cx] = 255
        for ry in (20, 40):
            img[y0 + ry, x0:x0 + 100] = 255
    elif case == 'gradient':
        # Grey 96 to white from left to right over 40 x 40, only inside the triangle
        # (0, 0), (40, 0), (0, 40); the pixels on its long edge may go either way.
        for y in range(40):
            for x in range(40):
                if x + y < 38:
                    img[y0 + y, x0 + x] = 96 + (255 - 96) * (x + 0.5) / 40
                elif x + y <= 39:
                    img[y0 + y, x0 + x] = -1
    print(' '.join('%d' % round(v) for v in img.flatten()))
    sys.stdout.flush()
