#!/usr/bin/env python3
"""Writes the one-sample SoundFont the voice benchmark plays in the peer synthesizer.

usage: make_bench_sf2.py noise.wav out.sf2

The sample is the 16-bit mono WAV given (1 s at 44.1 kHz), looped over its last half, with a
volume envelope that decays in 0.1 s to a sustain 6 dB down; root key 60.
"""
import math
import struct
import sys
import wave


def chunk(tag, payload):
    pad = b"\0" if len(payload) % 2 else b""
    return tag + struct.pack("<I", len(payload)) + payload + pad


def riff_list(kind, *chunks):
    return chunk(b"LIST", kind + b"".join(chunks))


def name20(text):
    return text.encode("ascii")[:19].ljust(20, b"\0")


def main():
    source, target = sys.argv[1], sys.argv[2]
    with wave.open(source, "rb") as w:
        if w.getnchannels() != 1 or w.getsampwidth() != 2:
            sys.exit("need 16-bit mono")
        rate = w.getframerate()
        pcm = w.readframes(w.getnframes())
    frames = len(pcm) // 2

    info = riff_list(b"INFO", chunk(b"ifil", struct.pack("<HH", 2, 1)), chunk(b"isng", b"EMU8000\0"),
                     chunk(b"INAM", b"Bench noise\0"))
    # The format asks for 46 zero frames after each sample.
    sdta = riff_list(b"sdta", chunk(b"smpl", pcm + b"\0" * 92))

    # Preset 0 (bank 0): instrument 0, the mono sample. Preset 1: instrument 1, the same frames
    # as a linked left/right pair.
    phdr = (name20("Noise") + struct.pack("<HHHIII", 0, 0, 0, 0, 0, 0) +
            name20("Noise Stereo") + struct.pack("<HHHIII", 1, 0, 1, 0, 0, 0) +
            name20("EOP") + struct.pack("<HHHIII", 0, 0, 2, 0, 0, 0))
    pbag = struct.pack("<HH", 0, 0) + struct.pack("<HH", 1, 0) + struct.pack("<HH", 2, 0)
    pmod = b"\0" * 10
    pgen = struct.pack("<Hh", 41, 0) + struct.pack("<Hh", 41, 1) + struct.pack("<HH", 0, 0)
    inst = (name20("Noise") + struct.pack("<H", 0) + name20("Noise Stereo") + struct.pack("<H", 1) +
            name20("EOI") + struct.pack("<H", 3))
    decay = int(round(1200 * math.log2(0.1)))  # timecents of 0.1 s
    common = [
        (36, decay),   # decayVolEnv
        (37, 60),      # sustainVolEnv, centibels below full
        (54, 1),       # sampleModes: loop continuously
        (58, 60),      # overridingRootKey
    ]
    zones = [
        common + [(53, 0)],                 # sampleID comes last
        [(17, -500)] + common + [(53, 1)],  # pan hard left
        [(17, 500)] + common + [(53, 2)],   # pan hard right
    ]
    igen = b""
    ibag = b""
    count = 0
    for zone in zones:
        ibag += struct.pack("<HH", count, 0)
        igen += b"".join(struct.pack("<Hh", op, amount) for op, amount in zone)
        count += len(zone)
    ibag += struct.pack("<HH", count, 0)
    igen += struct.pack("<HH", 0, 0)
    imod = b"\0" * 10

    def header(name, kind, link):
        return name20(name) + struct.pack("<IIIIIBbHH", 0, frames, frames // 2, frames, rate, 60, 0, link, kind)

    # Sample types: 1 mono, 2 right, 4 left.
    shdr = (header("Noise", 1, 0) + header("Noise L", 4, 2) + header("Noise R", 2, 1) +
            name20("EOS") + struct.pack("<IIIIIBbHH", 0, 0, 0, 0, 0, 0, 0, 0, 0))
    pdta = riff_list(b"pdta", chunk(b"phdr", phdr), chunk(b"pbag", pbag), chunk(b"pmod", pmod),
                     chunk(b"pgen", pgen), chunk(b"inst", inst), chunk(b"ibag", ibag), chunk(b"imod", imod),
                     chunk(b"igen", igen), chunk(b"shdr", shdr))
    with open(target, "wb") as out:
        out.write(chunk(b"RIFF", b"sfbk" + info + sdta + pdta))


if __name__ == "__main__":
    main()
