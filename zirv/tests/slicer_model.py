# An independent float32 model of the attack detector, for the detector's tests.
# Usage: slicer_model.py signal.f32 rate start length block flags
# Prints one "position strength" line per delivered transient.
import sys

import numpy as np

f32 = np.float32


def bits(word):
    return np.frombuffer(np.uint32(word).tobytes(), dtype=np.float32)[0]


def zero_x_back(x, p, span):
    frm = max(0, p - span)
    neg = x < 0
    for i in range(p, frm, -1):
        if neg[i] != neg[i - 1]:
            return i
    return p


def detect(x, rate, start, length, block, flags):
    frames = len(x)
    block = max(block, 64) & ~63
    trate = f32(0.015625) * f32(rate)
    hold = int(f32(0.04) * trate)
    arg = f32(f32(1.442695) * f32(-4.6051702)) / max(f32(f32(0.1) * trate - f32(1)), f32(1))
    release = f32(np.exp2(np.float64(arg)))
    env, c, peak, table = f32(0.001), 0, f32(0), []
    for a in range(0, frames, 64):
        m = f32(np.max(np.abs(x[a:a + 64])))
        peak = max(peak, m)
        if m > f32(0.65) * env:
            env, c = max(env, m), hold
        else:
            if c <= 0:
                env = f32(env * release)
            c -= 1
        table.append(env)
    found = []
    if peak > 0:
        n = len(table)
        w25, w50 = int(f32(0.025) * trate), int(f32(0.05) * trate)
        d, prev = 0, f32(0)
        for i in range(n):
            v = f32(table[i] / peak)
            if v > bits(0x3C23D4A3) and v > prev:
                base = table[i - 1] if i > 0 else table[0]
                end = min(i + w25, n - 1)
                s = f32(0) if end == i else f32(max(f32(0), f32(max(table[i:end]) - base)) / peak)
                if d <= 0:
                    found.append([64 * i, s])
                    d = w50
                elif s > found[-1][1]:
                    found[-1] = [64 * i, s]
                    d = w50
            prev = v
            d -= 1
        span = int(f32(0.015) * f32(rate))
        if flags & 1 and (frames <= block or span < block):
            for t in found:
                t[0] = zero_x_back(x, t[0], span)
    low = start + int(f32(0.025) * f32(rate))
    high = start + min(length, frames)
    return [[start, f32(1)]] + [t for t in found if low <= t[0] < high]


x = np.fromfile(sys.argv[1], dtype=np.float32)
args = [float(sys.argv[2])] + [int(a) for a in sys.argv[3:7]]
for p, s in detect(x, *args):
    print(p, repr(float(s)))
