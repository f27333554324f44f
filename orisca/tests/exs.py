#!/usr/bin/python3
# Writes an EXS instrument from a JSON description on standard input:
#   exs.py file OUT
# Description: big (byte order), zones [{root, coarse, pan, low, high, lowVel, highVel, start,
# end, loopStart, loopEnd, xfade, loop, sample}], groups (a count), samples [{name, folder}],
# cut (bytes dropped from the end), counts (stored counts instead of the lists' lengths).
import json
import struct
import sys


def main():
    out = sys.argv[2]
    d = json.load(sys.stdin)
    big = d.get("big", False)
    marker = b"SOBT" if big else b"TBOS"
    word = (lambda v: struct.pack(">i" if v < 0 else ">I", v)) if big else (
        lambda v: struct.pack("<i" if v < 0 else "<I", v))
    zones, samples = d.get("zones", []), d.get("samples", [])
    groups = d.get("groups", 0)
    counts = d.get("counts", [len(zones), groups, len(samples)])

    header = bytearray(100)
    header[16:20] = marker
    header[88:100] = word(counts[0]) + word(counts[1]) + word(counts[2])
    data = bytes(header)

    for z in zones:
        c = bytearray(180)
        c[16:20] = marker
        c[85] = z.get("root", 60)
        c[87] = z.get("pan", 0) & 0xFF
        c[90], c[91] = z.get("low", 0), z.get("high", 127)
        c[93], c[94] = z.get("lowVel", 0), z.get("highVel", 127)
        c[96:116] = (word(z.get("start", 0)) + word(z.get("end", 99)) + word(z.get("loopStart", 0))
                     + word(z.get("loopEnd", 0)) + word(z.get("xfade", 0)))
        c[117] = z.get("loop", 0)
        c[164] = z.get("coarse", 0) & 0xFF
        c[176:180] = word(z.get("sample", 0))
        data += bytes(c)
    for _ in range(groups):
        c = bytearray(100)
        c[16:20] = marker
        data += bytes(c)
    for s in samples:
        c = bytearray(420)
        c[16:20] = marker
        name = s["name"].encode("utf-8") if isinstance(s["name"], str) else bytes(s["name"])
        folder = s.get("folder", "").encode("utf-8")
        c[20:20 + len(name)] = name
        c[164:164 + len(folder)] = folder
        data += bytes(c)
    if d.get("cut", 0):
        data = data[:-d["cut"]]
    with open(out, "wb") as f:
        f.write(data)


main()
