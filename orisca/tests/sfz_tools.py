"""Helpers of the tests that check SFZ files against Debian's tools and content.

    sfz_tools.py flatten IN OUT          copies the instrument's regions, each with its group's
                                         opcodes written into it (groups and comments dropped); prints the zones (JSON)
                                         that importing OUT must give
    sfz_tools.py hydrogen KIT OUT        turns a Hydrogen drum kit (drumkit.xml) into OUT/kit.sfz, one
                                         pad a key from 36 with its first layer (FLAC through sox);
                                         prints the keys (JSON)
    sfz_tools.py sf2zones FILE           the instrument zones of an SF2 file read from its RIFF chunks:
                                         key range (generator 43), velocity range (44), root key
                                         (58, else the sample header's pitch) and loop mode (54)
"""
import json
import os
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

NAMES = {"c": 0, "d": 2, "e": 4, "f": 5, "g": 7, "a": 9, "b": 11}


def note(text):
    text = text.strip().lower()
    m = re.match(r"^([a-g])(#?)(-?\d+)$", text)
    if m:
        return NAMES[m.group(1)] + (1 if m.group(2) else 0) + 12 * (int(m.group(3)) + 1)
    return int(float(text))


def flatten(source, target):
    text = open(source, "rb").read().decode("utf-8", "surrogateescape")
    text = re.sub(r"//[^\r\n]*|/\*.*?\*/", " ", text, flags=re.S)
    parts = re.split(r"(<\w+>)", text)
    out, zones, group = [], [], []
    header = None
    for part in parts:
        if re.fullmatch(r"<\w+>", part):
            header = part
            continue
        opcodes = re.findall(r"(\w+)=(.*?)(?=\s+\w+=|\s*$)", " ".join(part.split()))
        if header == "<group>":
            group = opcodes
        elif header == "<region>":
            ops = dict(group)
            ops.update(dict(opcodes))
            # Envelopes and pans part regions into groups of their own; only the zones are checked.
            out.append("<region> " + " ".join("%s=%s" % kv for kv in ops.items()
                                              if kv[0] != "pan" and not kv[0].startswith("ampeg_")))
            low = note(ops["lokey"]) if "lokey" in ops else 0
            high = note(ops["hikey"]) if "hikey" in ops else 127
            if "key" in ops:
                low = high = note(ops["key"])
            root = note(ops["pitch_keycenter"]) if "pitch_keycenter" in ops else (
                note(ops["key"]) if "key" in ops else 60)
            lovel = int(ops.get("lovel", 0))
            hivel = int(ops.get("hivel", 127))
            mode = ops.get("loop_mode", ops.get("loopmode", "")).lower()
            zones.append({"lowKey": max(0, min(127, low)), "keyCount": max(1, min(high - low + 1, 128 - low)),
                          "root": max(0, min(127, root)), "lowVelocity": lovel,
                          "velocityCount": max(1, min(hivel - lovel + 1, 128 - lovel)),
                          "loop": mode in ("loop_continuous", "loop_sustain")})
    with open(target, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write("\n".join(out) + "\n")
    print(json.dumps(zones))


def hydrogen(kit, folder):
    root = ET.parse(os.path.join(kit, "drumkit.xml")).getroot()
    ns = re.match(r"\{.*\}", root.tag)
    ns = ns.group(0) if ns else ""
    lines, keys = [], []
    for index, instrument in enumerate(root.iter(ns + "instrument")):
        names = [e.text for e in instrument.iter(ns + "filename") if e.text]
        if not names:
            continue
        source = os.path.join(kit, names[0])
        if not os.path.exists(source):
            continue
        wav = "pad%02d.wav" % index
        subprocess.run(["sox", source, "-b", "16", os.path.join(folder, wav)], check=True)
        key = 36 + index
        lines.append("<region> sample=%s key=%d" % (wav, key))
        keys.append(key)
    with open(os.path.join(folder, "kit.sfz"), "w") as f:
        f.write("<group>\n" + "\n".join(lines) + "\n")
    print(json.dumps(keys))


def chunks(data, offset, end):
    while offset + 8 <= end:
        cid, size = struct.unpack_from("<4sI", data, offset)
        yield cid, offset + 8, size
        offset += 8 + size + (size & 1)


def sf2zones(path):
    data = open(path, "rb").read()
    pdta = {}
    for cid, start, size in chunks(data, 12, len(data)):
        if cid == b"LIST" and data[start:start + 4] == b"pdta":
            for sub, s, n in chunks(data, start + 4, start + size):
                pdta[sub] = data[s:s + n]
    inst = [struct.unpack_from("<20sH", pdta[b"inst"], i) for i in range(0, len(pdta[b"inst"]), 22)]
    ibag = [struct.unpack_from("<HH", pdta[b"ibag"], i) for i in range(0, len(pdta[b"ibag"]), 4)]
    igen = [struct.unpack_from("<HH", pdta[b"igen"], i) for i in range(0, len(pdta[b"igen"]), 4)]
    shdr = [struct.unpack_from("<20sIIIIIBbHH", pdta[b"shdr"], i) for i in range(0, len(pdta[b"shdr"]), 46)]
    zones = []
    for k in range(len(inst) - 1):
        for b in range(inst[k][1], inst[k + 1][1]):
            gens = {}
            for g in range(ibag[b][0], ibag[b + 1][0]):
                gens[igen[g][0]] = igen[g][1]
            if 53 not in gens:
                continue  # a global zone
            lo, hi = (gens[43] & 0xFF, gens[43] >> 8) if 43 in gens else (0, 127)
            vlo, vhi = (gens[44] & 0xFF, gens[44] >> 8) if 44 in gens else (0, 127)
            root = gens[58] if 58 in gens and gens[58] < 128 else shdr[gens[53]][6]
            zones.append({"lowKey": lo, "keyCount": hi - lo + 1, "lowVelocity": vlo, "velocityCount": vhi - vlo + 1,
                          "root": root, "loop": gens.get(54, 0) in (1, 3)})
    print(json.dumps(zones))


if __name__ == "__main__":
    {"flatten": lambda: flatten(sys.argv[2], sys.argv[3]), "hydrogen": lambda: hydrogen(sys.argv[2], sys.argv[3]),
     "sf2zones": lambda: sf2zones(sys.argv[2])}[sys.argv[1]]()
