"""SFZ instruments for the generated-instrument test, and what importing them must give.

    sfz_generate.py make FOLDER SEED REGIONS   writes FOLDER/gen.sfz with its samples (made by sox)
                                                and FOLDER/expected.json
    sfz_generate.py check FOLDER               reads the engine's dump (JSON) on standard input and
                                                prints "ok" or the first differences

The expectations follow the reader's rules as this system documents them: note names with
middle C as c4 = 60, a lone key is also the root, the last of a repeated opcode wins, comments
and tabs are blanks, empty values take defaults, loops without points cover the trim, and the
engine keeps ranges, trims and loops inside the keyboard and the sample; a loop that starts on or
past the sample's last frame, or after its end, is no loop.
"""
import json
import math
import os
import random
import subprocess
import sys

SAMPLES = {"k60.wav": (1.0, 261.63), "k72.wav": (0.5, 523.25), "sub/k48.wav": (0.25, 130.81)}
NAMES = ["c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"]


def note_text(rng, n):
    """The note as a number or as an SFZ name (c4 = 60)."""
    if rng.random() < 0.5 or n < 12:
        return str(n)
    name = NAMES[n % 12]
    if rng.random() < 0.3:
        name = name.upper()
    return "%s%d" % (name, n // 12 - 1)


def clamp(v, lo, hi):
    return max(lo, min(hi, v))


def envelope(t_seconds, default_ms):
    t = default_ms if t_seconds is None else t_seconds * 1000.0
    if t <= 0:
        return 0.0
    return (min(t, 10000.0) * 0.0001) ** 0.25


def make(folder, seed, count):
    rng = random.Random(seed)
    frames = {}
    for name, (seconds, hz) in SAMPLES.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run(["sox", "-n", "-r", "44100", "-b", "16", path, "synth", str(seconds), "sine", str(hz)],
                       check=True)
        frames[name] = int(round(seconds * 44100))

    lines = ["// generated instrument", "<control>", "<global> polyphony=%d" % rng.randint(1, 200)]
    groups = []
    remaining = count
    while remaining > 0:
        size = min(remaining, rng.randint(1, 40))
        remaining -= size
        g = {}
        opcodes = []
        if rng.random() < 0.7:
            transpose, tune = rng.randint(-12, 12), rng.randint(-99, 99)
            opcodes += ["transpose=%d" % transpose, "tune=%d" % tune]
            g["pitch"] = transpose + tune * 0.01
        else:
            g["pitch"] = 0.0
        pan = rng.randint(-150, 150)
        opcodes.append("pan=%d" % pan)
        g["pan"] = clamp(pan * 0.01, -1.0, 1.0)
        attack = rng.choice([None, 0.0, 0.005, 0.25, 3.0, 20.0])
        if attack is not None:
            opcodes.append("ampeg_attack=%g" % attack)
        g["attack"] = envelope(attack, 0.0)
        release = rng.choice([None, 0.0, 0.05, 1.5])
        if release is not None:
            opcodes.append("ampeg_release=%g" % release)
        g["release"] = envelope(release, 100.0)
        sustain = rng.choice([None, 0, 35, 100, 180])
        if sustain is not None:
            opcodes.append("ampeg_sustain=%d" % sustain)
        g["sustain"] = 1.0 if sustain is None else clamp(sustain * 0.01, 0.0, 1.0)
        rng.shuffle(opcodes)
        lines.append("<group> " + " ".join(opcodes) + (" // group %d" % len(groups)))
        g["zones"] = []
        for _ in range(size):
            sample = rng.choice(sorted(SAMPLES))
            frame_count = frames[sample]
            ops = ["sample=%s" % (sample.replace("/", "\\") if rng.random() < 0.5 else sample)]
            z = {}
            if rng.random() < 0.3:
                key = rng.randint(0, 127)
                ops.append("key=" + note_text(rng, key))
                low, width = key, 1
                root = key
            else:
                lo, hi = sorted((rng.randint(0, 127), rng.randint(0, 127)))
                ops += ["lokey=" + note_text(rng, lo), "hikey=" + note_text(rng, hi)]
                low, width = lo, hi - lo + 1
                root = 60
            if rng.random() < 0.5:
                root = rng.randint(0, 127)
                ops.append("pitch_keycenter=" + note_text(rng, root))
            z["lowKey"] = clamp(low, 0, 127)
            z["keyCount"] = clamp(width, 1, 128 - z["lowKey"])
            z["root"] = root
            if rng.random() < 0.5:
                lv, hv = sorted((rng.randint(0, 127), rng.randint(0, 127)))
                ops += ["lovel=%d" % lv, "hivel=%d" % hv]
            else:
                lv, hv = 0, 127
            z["lowVelocity"] = lv
            z["velocityCount"] = clamp(hv - lv + 1, 1, 128 - lv)
            volume = rng.choice([None, -6, -3.5, 0, 2])
            if volume is not None:
                ops.append("volume=%g" % volume)
            z["gain"] = 2.0 ** ((volume or 0) * 0.16609839)

            start = rng.choice([0, 0, 100, frame_count - 10, frame_count + 500])
            if start:
                ops.append("offset=%d" % start)
            end = rng.choice([None, None, start + 999, frame_count * 2])
            if end is not None:
                ops.append("end=%d" % end)
            last = frame_count - 1 if end is None else end
            length = max(last - start + 1, 1)
            length = min(length, frame_count)
            start = clamp(start, 0, frame_count - length)
            z["trim"] = [start, length]

            mode = rng.choice([None, "no_loop", "one_shot", "loop_continuous", "loop_sustain", "LOOP_SUSTAIN"])
            if mode is not None:
                ops.append(rng.choice(["loop_mode=", "loopmode="]) + mode)
            loop = mode is not None and mode.lower() in ("loop_continuous", "loop_sustain")
            z["loop"] = loop
            z["loopRelease"] = mode is None or mode.lower() != "loop_continuous"
            points = rng.random() < 0.6
            if points:
                ls = rng.randint(0, frame_count)
                le = ls + rng.randint(0, 3000)
                ops += ["loop_start=%d" % ls, "loop_end=%d" % le]
                loop_length = max(min(last, le) - ls + 1, 1)
                # A start on or past the sample's last frame, or after the loop's end, would leave
                # one frame looping: the zone has no loop.
                if ls >= frame_count - 1 or ls > min(last, le):
                    loop = False
                    z["loop"] = False
            else:
                ls, loop_length = start, length
            if loop:
                loop_length = min(loop_length, length)
                ls = clamp(ls, start, start + length - loop_length)
                z["loopRange"] = [ls, loop_length]
            rng.shuffle(ops)
            if rng.random() < 0.2:
                # An earlier occurrence of an opcode loses to the later one.
                ops.insert(0, "HIVEL=%d" % rng.randint(0, 127) if "lovel" in " ".join(ops) else "Tune=7")
            sep = rng.choice([" ", "\t", "\n", "\r\n"])
            lines.append("<region>" + sep + sep.join(ops) + rng.choice(["", " // a region", " /* = */"]))
            g["zones"].append(z)
        groups.append(g)

    with open(os.path.join(folder, "gen.sfz"), "w", newline="") as f:
        f.write(rng.choice(["\n", "\r\n"]).join(lines) + "\n")
    with open(os.path.join(folder, "expected.json"), "w") as f:
        json.dump({"groups": groups}, f)


def differences(expected, actual, path=""):
    if isinstance(expected, dict):
        for key, value in expected.items():
            if key not in actual:
                yield "%s.%s: missing" % (path, key)
            else:
                yield from differences(value, actual[key], "%s.%s" % (path, key))
    elif isinstance(expected, list):
        if len(expected) != len(actual):
            yield "%s: %d items, expected %d" % (path, len(actual), len(expected))
        for i, (e, a) in enumerate(zip(expected, actual)):
            yield from differences(e, a, "%s[%d]" % (path, i))
    elif isinstance(expected, float) or isinstance(actual, float):
        if not math.isclose(expected, actual, rel_tol=2e-3, abs_tol=2e-3):
            yield "%s: %r, expected %r" % (path, actual, expected)
    elif expected != actual:
        yield "%s: %r, expected %r" % (path, actual, expected)


def check(folder):
    with open(os.path.join(folder, "expected.json")) as f:
        expected = json.load(f)
    actual = json.load(sys.stdin)
    found = list(differences(expected, actual))
    print("ok" if not found else "\n".join(found[:20]))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        check(sys.argv[2])
