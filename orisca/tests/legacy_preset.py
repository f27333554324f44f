#!/usr/bin/python3
# Writes older Orisca instruments from a JSON description on standard input:
#   legacy_preset.py payload OUT   the decompressed preset payload
#   legacy_preset.py preset OUT    a module preset file (class key "Oris") around it, LZO1X-1
#   legacy_preset.py state OUT     an older engine state's chunk run (size, key, body each)
# Description: version, polyphony, zones [{path, low, count, root, lowVel, velCount, ...}],
# params [[name, "f"|"i", value]], fx {on, slots [[code, flag, value]]}, matrix
# [[flag, source, dest, amount]], size_delta (added to the stored body size); for "state":
# groups [{output, label, zones, params, fx, matrix}].
import json
import struct
import sys

import lzo


def name(text):
    return text.encode("ascii").ljust(8, b"\0")[:8]


def text(t):
    units = t.encode("utf-16-le")
    return struct.pack("<I", len(units) // 2) + units


def registry():
    return struct.pack("<H", 1) + name("Junk") + struct.pack("<I", 3) + b"xyz"


def params(items):
    out = struct.pack("<H", len(items))
    for n, _, _ in items:
        out += name(n)
    for _, kind, value in items:
        out += struct.pack("<f", value) if kind == "f" else struct.pack("<i", value)
    return out


def fx(block):
    slots = block.get("slots", [])
    out = b"\0\0" + struct.pack("<BB", len(slots), block.get("on", 1))
    for code, flag, value in slots:
        out += name(code) + struct.pack("<BH", flag, value)
    return out


def matrix(entries):
    out = struct.pack("<H", len(entries))
    for flag, src, dst, amount in entries:
        out += struct.pack("<B", flag) + name(src) + name(dst) + struct.pack("<f", amount)
    return out


def preset_zones(zones):
    out = struct.pack("<H", len(zones))
    for z in zones:
        record = bytearray(44)
        record[36] = z.get("low", 0)
        record[37] = z.get("count", 128)
        record[38] = z.get("root", 60)
        record[42] = z.get("lowVel", 0)
        record[43] = z.get("velCount", 128)
        out += text(z["path"]) + bytes(record)
    return out


def payload(d):
    v = d["version"]
    poly = struct.pack("<H", d.get("polyphony", 32))
    zones = preset_zones(d.get("zones", []))
    par = params(d.get("params", []))
    mat = matrix(d.get("matrix", []))
    eff = fx(d.get("fx", {}))
    if v == 1:
        body = par + registry() + zones + registry() + mat + registry()
    elif v == 257:
        body = zones + registry() + poly + eff + registry() + par + registry() + mat + registry()
    elif v == 131073:
        body = poly + b"\0\0" + zones + registry() + par + registry() + mat + registry()
    elif v == 131329:
        skip = b"\x07" * 12
        body = (b"\0" * 13 + b"\x03abc" + b"\0" * 4 + text(d.get("dropped", "dropped text")) + skip + poly + skip
                + zones + skip + par + skip + eff + skip + mat)
    else:
        body = b"\0" * 8
    body += b"\xEE" * d.get("trailing", 0)
    return struct.pack("<II", len(body) + d.get("size_delta", 0), v) + body


def preset(d):
    data = payload(d)
    block = struct.pack("<I", len(data)) + lzo.compress(data, 1, False)
    header = b"ZovE" + bytes([1, 1, 1, 1]) + name(d.get("class", "Oris"))
    return header + struct.pack("<I", len(block)) + block


def state(d):
    def chunk(body):
        return struct.pack("<I", len(body)) + b"\0" * 8 + body

    groups = d.get("groups", [])
    component = b"\0" + struct.pack("<HH", d.get("polyphony", 32), len(groups)) + b"\0\0"
    for g in groups:
        component += struct.pack("<B", g.get("output", 0)) + b"\0\0\0" + struct.pack("<H", len(g.get("zones", [])))
        for z in g.get("zones", []):
            playback = (b"\0" + struct.pack("<fff", z.get("start", 0), z.get("length", 0), z.get("fade", 0))
                        + struct.pack("<B", z.get("loop", 0)) + b"\0\0\0"
                        + struct.pack("<ff", z.get("loopStart", 0), z.get("loopLength", 0)) + b"\0" * 4)
            mapping = struct.pack("<BBBBBBBBBB", 0, z.get("root", 60), z.get("low", 0), z.get("count", 128), 0, 0,
                                  z.get("lowVel", 0), z.get("velCount", 128), 0, 0)
            component += text(z["path"]) + playback + mapping + struct.pack("<f", z.get("gain", 1.0)) + b"\0" * 4
        component += text(g.get("label", "")) + b"\0\0"
    out = chunk(b"") + chunk(component)
    for g in groups:
        out += chunk(params(g.get("params", []))) + chunk(fx(g.get("fx", {}))) + chunk(matrix(g.get("matrix", [])))
    return out


def main():
    kind, path = sys.argv[1], sys.argv[2]
    d = json.load(sys.stdin)
    data = {"payload": payload, "preset": preset, "state": state}[kind](d)
    with open(path, "wb") as f:
        f.write(data)


main()
