#!/usr/bin/python3
"""Checks one note of the program's output.

Arguments: the raw file (float32, interleaved stereo), the device rate, the MIDI note, the
frame of the first block after the note-on and the frame of the first block after the
note-off; then, optionally, the sample's frequency at key 69 (441 Hz) and the tolerance in
cents (5). Prints what fails and exits 1, else exits 0.
"""
import sys

import numpy as np


def peak_frequency(signal, rate):
    """The FFT peak of a Hann-windowed, 8x zero-padded signal, refined by a parabola over
    the log magnitudes around the strongest bin."""
    size = 1
    while size < len(signal) * 8:
        size *= 2
    spectrum = np.abs(np.fft.rfft(signal * np.hanning(len(signal)), size))
    k = int(np.argmax(spectrum[1:-1])) + 1
    a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-30)
    offset = 0.5 * (a - c) / (a - 2 * b + c)
    return (k + offset) * rate / size


def main():
    path, rate, note, on, off = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    reference = float(sys.argv[6]) if len(sys.argv) > 6 else 441.0
    tolerance = float(sys.argv[7]) if len(sys.argv) > 7 else 5.0
    frames = np.fromfile(path, dtype=np.float32).reshape(-1, 2)
    failures = []
    before = np.max(np.abs(frames[:on])) if on else 0.0
    if before >= 1e-6:
        failures.append(f"not silent before the note-on: peak {before:g}")
    expected = reference * 2.0 ** ((note - 69) / 12.0)
    # The held part, past the attack; the release is left out.
    held = frames[on + int(0.05 * rate):off]
    for channel in (0, 1):
        first = np.max(np.abs(frames[on:on + 512, channel]))
        if first < 1e-3:
            failures.append(f"channel {channel}: no sound in the block after the note-on (peak {first:g})")
        found = peak_frequency(held[:, channel].astype(np.float64), rate)
        cents = 1200.0 * np.log2(found / expected)
        if not np.isfinite(cents) or abs(cents) > tolerance:
            failures.append(f"channel {channel}: peak {found:.3f} Hz, {cents:+.2f} cents from {expected:.3f} Hz")
    tail = frames[off + int(0.5 * rate):]
    if len(tail) == 0:
        failures.append("nothing recorded 0.5 s after the note-off")
    else:
        loudest = np.max(np.abs(tail))
        if loudest >= 10.0 ** (-90.0 / 20.0):
            failures.append(f"{20 * np.log10(loudest):.1f} dBFS 0.5 s after the note-off")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
