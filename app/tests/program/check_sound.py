#!/usr/bin/python3
"""Checks one note of the program's output.

Arguments: the raw file (float32, interleaved stereo), the device rate, the MIDI note, the
frame of the first block after the note-on and the frame of the first block after the
note-off; then, optionally, the sample's frequency at key 69 (441 Hz) and the tolerance in
cents (5); then "present" when the frequency need only be one of the held part's partials (no
more than 20 dB under the strongest) rather than the strongest, as for a piano whose second
partial is louder than its first; the partials found are printed then. Prints what fails and
exits 1, else exits 0.
"""
import sys

import numpy as np


def spectrum_of(signal, rate):
    """The Hann-windowed, 8x zero-padded magnitude spectrum and its bin width in Hz."""
    size = 1
    while size < len(signal) * 8:
        size *= 2
    return np.abs(np.fft.rfft(signal * np.hanning(len(signal)), size)), rate / size


def refine(spectrum, k):
    """The bin of the peak at k, refined by a parabola over the log magnitudes."""
    a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-30)
    return k + 0.5 * (a - c) / (a - 2 * b + c)


def peak_frequency(signal, rate):
    """The strongest bin's frequency, refined."""
    spectrum, width = spectrum_of(signal, rate)
    return refine(spectrum, int(np.argmax(spectrum[1:-1])) + 1) * width


def partials(signal, rate, count=6):
    """The strongest local peaks as (Hz, dB under the strongest), strongest first."""
    spectrum, width = spectrum_of(signal, rate)
    inner = spectrum[1:-1]
    peaks = np.nonzero((inner > spectrum[:-2]) & (inner >= spectrum[2:]))[0] + 1
    peaks = peaks[np.argsort(spectrum[peaks])[::-1]]
    found = []
    for k in peaks:
        frequency = refine(spectrum, k) * width
        # Side lobes of a peak already taken lie within a few bins of it.
        if all(abs(frequency - f) > 16 * width for f, _ in found):
            found.append((frequency, 20 * np.log10(spectrum[k] / spectrum[peaks[0]])))
        if len(found) == count:
            break
    return found


def present(signal, rate, expected, tolerance):
    """The failure of the expected partial's check, or None: the local peak nearest to it
    within a quarter tone must lie within the tolerance and 20 dB of the strongest."""
    spectrum, width = spectrum_of(signal, rate)
    low = int(expected * 2.0 ** (-50 / 1200.0) / width)
    high = int(expected * 2.0 ** (50 / 1200.0) / width) + 1
    k = low + int(np.argmax(spectrum[low:high]))
    if k in (low, high - 1):
        return f"no partial within a quarter tone of {expected:.3f} Hz"
    found = refine(spectrum, k) * width
    cents = 1200.0 * np.log2(found / expected)
    level = 20 * np.log10(spectrum[k] / np.max(spectrum[1:]))
    if abs(cents) > tolerance or level < -20:
        return f"partial {found:.3f} Hz, {cents:+.2f} cents from {expected:.3f} Hz, {level:.1f} dB"
    return None


def main():
    path, rate, note, on, off = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    reference = float(sys.argv[6]) if len(sys.argv) > 6 else 441.0
    tolerance = float(sys.argv[7]) if len(sys.argv) > 7 else 5.0
    any_partial = len(sys.argv) > 8 and sys.argv[8] == "present"
    # Seconds after the note-off by which the instrument has fallen silent.
    silent_after = float(sys.argv[9]) if len(sys.argv) > 9 else 0.5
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
        signal = held[:, channel].astype(np.float64)
        if any_partial:
            print(f"channel {channel} partials: " + ", ".join(f"{f:.2f} Hz {db:.1f} dB" for f, db in partials(signal, rate)))
            failure = present(signal, rate, expected, tolerance)
            if failure:
                failures.append(f"channel {channel}: {failure}")
            continue
        found = peak_frequency(signal, rate)
        cents = 1200.0 * np.log2(found / expected)
        if not np.isfinite(cents) or abs(cents) > tolerance:
            failures.append(f"channel {channel}: peak {found:.3f} Hz, {cents:+.2f} cents from {expected:.3f} Hz")
    tail = frames[off + int(silent_after * rate):]
    if len(tail) == 0:
        failures.append(f"nothing recorded {silent_after:g} s after the note-off")
    else:
        loudest = np.max(np.abs(tail))
        if loudest >= 10.0 ** (-90.0 / 20.0):
            failures.append(f"{20 * np.log10(loudest):.1f} dBFS {silent_after:g} s after the note-off")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
