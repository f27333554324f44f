#!/usr/bin/python3
"""Plays sox and espeak-ng signals through drenn_render and through the rubberband program
(R2 with -2, R3 with -3) and prints, per case: output length against the stretched length,
dominant frequency against the shifted one, pre-echo before clicks with desmear on and off
(beside rubberband's -c 5 and -c 6), and a log-spectral distance between the input's
short-time spectra and the output's, frames mapped back by the stretch.

Fails (exit status 1) when our output misses its length or frequency, or when desmear does
not lower the pre-echo; a spectral distance worse than R2's is printed as a missed goal.

    compare.py path/to/drenn_render [scratch folder]
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

RATE = 44100
N = 2048
PRE_ROLL_HOP = 6 * 256  # quality 0


def run(args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def to_wav(x, path):
    raw = path + ".f32"
    x.astype(np.float32).tofile(raw)
    run(["sox", "-t", "f32", "-r", str(RATE), "-c", "1", raw, "-b", "32", "-e", "floating-point", path])
    return raw


def read_wav(path):
    raw = path + ".f32"
    run(["sox", path, "-t", "f32", "-r", str(RATE), "-c", "1", raw])
    return np.fromfile(raw, dtype=np.float32).astype(np.float64)


def signals(folder):
    out = {}
    t = np.arange(int(3 * RATE)) / RATE
    out["sine"] = (0.5 * np.sin(2 * np.pi * 440 * t), 440.0)
    saw = os.path.join(folder, "saw.wav")
    run(["sox", "-n", "-r", str(RATE), "-c", "1", "-b", "32", "-e", "floating-point", saw, "synth", "3",
         "sawtooth", "220", "vol", "0.4"])
    out["saw"] = (read_wav(saw), 220.0)
    clicks = np.zeros(int(3 * RATE))
    for start in np.arange(0.25, 2.9, 0.5):
        i = int(start * RATE)
        n = np.arange(int(0.03 * RATE))
        clicks[i:i + len(n)] += 0.8 * np.exp(-n / 200.0) * np.sin(2 * np.pi * 1500 * n / RATE)
    out["clicks"] = (clicks, None)
    speech = os.path.join(folder, "speech.wav")
    run(["espeak-ng", "-w", speech, "The quick brown fox jumps over the lazy dog, twice."])
    out["speech"] = (read_wav(speech), None)
    t = np.arange(60 * RATE) / RATE
    out["tone60"] = (sum(0.3 / n * np.sin(2 * np.pi * 330 * n * t + n) for n in range(1, 6)), 330.0)
    return out


def ours(render, raw, folder, speed, pitch, desmear=1, quality=0):
    path = os.path.join(folder, f"ours-{speed}-{pitch}-{desmear}.f32")
    run([render, "-q", str(quality), "-f", str(pitch), "-s", str(speed), "-d", str(desmear), raw, path])
    return np.fromfile(path, dtype=np.float32).astype(np.float64)


def rubberband(wav, folder, speed, pitch, engine, crisp=None):
    path = os.path.join(folder, f"rb{engine}-{speed}-{pitch}-{crisp}.wav")
    args = ["rubberband", "-q", "-t", repr(1.0 / speed), "-f", repr(pitch), engine]
    if crisp is not None:
        args += ["-c", str(crisp)]
    run(args + [wav, path])
    return read_wav(path)


def dominant(x):
    middle = x[len(x) // 4: 3 * len(x) // 4]
    s = np.abs(np.fft.rfft(middle * np.hanning(len(middle))))
    k = int(np.argmax(s[1:])) + 1
    a, b, c = np.log(s[k - 1: k + 2] + 1e-30)
    return (k + 0.5 * (a - c) / (a - 2 * b + c)) * RATE / len(middle)


def pre_echo(y, speed):
    """Energy in the 10 ms before each click relative to its first 10 ms, in dB below the click.
    Each click is found in the output (where its 1 ms envelope first reaches half its peak near
    the stretched time), since the methods place events a little differently."""
    before = after = 0.0
    w = int(0.01 * RATE)
    envelope = np.convolve(y ** 2, np.ones(44) / 44, mode="same")
    for start in np.arange(0.25, 2.9, 0.5):
        centre = int(start / speed * RATE)
        lo, hi = centre - int(0.08 * RATE), centre + int(0.08 * RATE)
        if lo < w or hi > len(y):
            break
        region = envelope[lo:hi]
        i = lo + int(np.argmax(region >= 0.5 * region.max()))
        before += np.sum(y[i - w: i] ** 2)
        after += np.sum(y[i: i + w] ** 2)
    return 10 * np.log10(after / (before + 1e-30))


def spectra_at(x, positions):
    w = np.hanning(N)
    frames = np.array([x[p: p + N] * w for p in positions])
    return np.abs(np.fft.rfft(frames, axis=1)) ** 2


def log_spectral_distance(x, y, speed):
    """Mean over output frames (every 512 samples) of the RMS difference in dB to the input
    frame the stretch maps it to; the smallest over lags of up to N samples, as the methods
    place events a little differently."""
    hop = 512
    outputs = list(range(0, len(y) - N, hop))
    sy = spectra_at(y, outputs)
    floor = 1e-6 * max(spectra_at(x, range(0, len(x) - N, 4 * hop)).max(), 1e-30)
    best = None
    for lag in range(-N, N + 1, 256):
        pairs = [(j, int(round(o * speed)) + lag) for j, o in enumerate(outputs)]
        pairs = [(j, i) for j, i in pairs if 0 <= i <= len(x) - N]
        a = np.maximum(spectra_at(x, [i for _, i in pairs]), floor)
        b = np.maximum(sy[[j for j, _ in pairs]], floor)
        d = (10 * np.log10(a / b)) ** 2
        keep = (a > floor) | (b > floor)
        per_frame = [np.sqrt(np.mean(d[k][keep[k]])) for k in range(len(pairs)) if keep[k].any()]
        value = float(np.mean(per_frame))
        best = value if best is None else min(best, value)
    return best


def main():
    render = sys.argv[1]
    folder = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="drenn-compare-")
    failures = []
    goals = []
    print(f"{'signal':8} {'S':>5} {'F':>5} | {'length':>8} {'ours':>8} {'R2':>8} {'R3':>8} | "
          f"{'freq':>8} {'ours':>8} {'R2':>8} {'R3':>8} | {'LSD ours':>8} {'R2':>6} {'R3':>6}")
    for name, (x, f0) in signals(folder).items():
        wav = os.path.join(folder, name + ".wav")
        raw = to_wav(x, wav)
        cases = [(0.5, 1.0), (1.5, 1.0), (1.0, 1.5)] if name != "tone60" else [(0.5, 1.0), (1.0, 1.5)]
        for speed, pitch in cases:
            y = ours(render, raw, folder, speed, pitch)
            r2 = rubberband(wav, folder, speed, pitch, "-2")
            r3 = rubberband(wav, folder, speed, pitch, "-3")
            want = len(x) / speed
            line = f"{name:8} {speed:5} {pitch:5} | {want:8.0f} {len(y):8} {len(r2):8} {len(r3):8} | "
            if abs(len(y) - want) > N + PRE_ROLL_HOP:
                failures.append(f"{name} S={speed} F={pitch}: length {len(y)}, wanted {want:.0f}")
            if f0:
                got = [dominant(z) for z in (y, r2, r3)]
                line += f"{f0 * pitch:8.1f} {got[0]:8.1f} {got[1]:8.1f} {got[2]:8.1f} | "
                if abs(got[0] / (f0 * pitch) - 1) > 0.005:
                    failures.append(f"{name} S={speed} F={pitch}: frequency {got[0]:.2f}, wanted {f0 * pitch:.2f}")
            else:
                line += f"{'':8} {'':8} {'':8} {'':8} | "
            if pitch == 1.0:
                d = [log_spectral_distance(x, z, speed) for z in (y, r2, r3)]
                line += f"{d[0]:8.2f} {d[1]:6.2f} {d[2]:6.2f}"
                if d[0] > d[1]:
                    goals.append(f"{name} S={speed}: spectral distance {d[0]:.2f} above R2's {d[1]:.2f}")
            print(line, flush=True)

    clicks, _ = signals(folder)["clicks"]
    wav = os.path.join(folder, "clicks.wav")
    raw = to_wav(clicks, wav)
    on = pre_echo(ours(render, raw, folder, 0.5, 1.0, desmear=1), 0.5)
    off = pre_echo(ours(render, raw, folder, 0.5, 1.0, desmear=0), 0.5)
    c5 = pre_echo(rubberband(wav, folder, 0.5, 1.0, "-2", 5), 0.5)
    c6 = pre_echo(rubberband(wav, folder, 0.5, 1.0, "-2", 6), 0.5)
    print(f"\npre-echo 10 ms before clicks at S = 0.5 (dB below the click, more is better): desmear on {on:.1f}, "
          f"off {off:.1f}; rubberband -c 5 {c5:.1f}, -c 6 {c6:.1f}")
    if not on > off:
        failures.append(f"pre-echo with desmear ({on:.1f} dB below the click) not less than without ({off:.1f} dB)")
    for goal in goals:
        print("goal missed:", goal)
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
