# Builds the slicer's older states (chunk versions 0x601 and 0x4601) as the sampler core hands
# them on: a run of sub-chunks (u32 length, u64 key, payload). Prints "name version hex", one
# state a line. The first argument is the sample path the zones name.
import struct, sys

PATH = sys.argv[1] if len(sys.argv) > 1 else 'loop.wav'

def units(text): return b''.join(struct.pack('<H', ord(c)) for c in text)
def settings(trim, loop): return struct.pack('<iifIiif', trim[0], trim[1], 0.0, 0, loop[0], loop[1], 0.0)
def zone(path, trim=(0, 1000), loop=(0, 1000), pairs=()):
    out = struct.pack('<I', len(path)) + units(path) + b'\0\0' + b'\0' + settings(trim, loop)
    out += struct.pack('<I', len(pairs)) + b''.join(struct.pack('<II', k, v) for k, v in pairs)
    return out
assert len(zone('abc')) == 45

def chunks(*payloads):
    return b''.join(struct.pack('<IQ', len(p), 0x1000 + i) + p for i, p in enumerate(payloads))
def component(body, version=0): return struct.pack('<IH', len(body), version) + body

STANDARD = b'\0' * 12
VOICE_FX = component(b'\0' * 4)
MATRIX = component(b'\0\0')
CODES = {'AEnvOn': 0x00006E4F766E4541, 'AEnvGate': 0x65746147766E4541, 'MEnvGate': 0x65746147766E454D}
for name, code in CODES.items():
    assert code == int.from_bytes(name.encode().ljust(8, b'\0'), 'little')
def parameters(switches):
    names = sorted(switches)
    body = struct.pack('<H', len(names)) + b''.join(struct.pack('<Q', CODES[n]) for n in names)
    return component(body + b''.join(struct.pack('<I', switches[n]) for n in names))

def group601(output, position, text=''):
    out = b'\0\0' + struct.pack('<II', output, position) + b'\0' * 12 + struct.pack('<I', len(text)) + units(text) + b'\0\0'
    assert len(out) == 28 + 2 * len(text)
    return out
def state601(root, groups, switches=None, outputs=4, polyphony=7, trim=(0, 1000), cut=None):
    record = b'\1\2\3' + struct.pack('<B', root) + zone(PATH, trim) + b'\0' * 4
    record += struct.pack('<BHH', outputs, polyphony, len(groups)) + b''.join(group601(*g) for g in groups) + b'\0\0'
    parts = [STANDARD, record[:cut] if cut else record]
    for i, _ in enumerate(groups):
        parts += [parameters(switches[i] if switches else {}), VOICE_FX, MATRIX]
    return chunks(*parts)

def pairs(items): return struct.pack('<I', len(items)) + b''.join(struct.pack('<II', k, v) for k, v in items)
def group4601(output, text=''):
    out = struct.pack('<BH', output, len(text)) + units(text) + b'\0\0'
    assert len(out) == 5 + 2 * len(text)
    return out
def state4601(zones, groups, engine=(), properties=None, outputs=3, polyphony=9):
    record = b'\0' * 5 + struct.pack('<BHH', outputs, polyphony, len(zones)) + b''.join(zones)
    record += struct.pack('<H', len(groups)) + b'\0\0' + b''.join(group4601(*g) for g in groups)
    parts = [STANDARD, record, pairs(engine)]
    for i, _ in enumerate(groups):
        parts += [pairs(properties[i] if properties else ()), component(b'\0\0'), VOICE_FX, MATRIX]
    return chunks(*parts)

def djb2(text):
    h = 5381
    for c in text.encode(): h = (h * 33 + (c if c < 128 else c - 256)) & 0xFFFFFFFF
    return h
POSITION, ROOT = djb2('Position'), djb2('RootKey')

cases = {
    'v601': (0x601, state601(48, [(2, 0, 'Kick'), (0x103, 300), (1, 600, 'Hat')],
                              [{'AEnvOn': 1, 'AEnvGate': 0, 'MEnvGate': 0x100}, {'AEnvOn': 0, 'AEnvGate': 1}, {}])),
    'v601empty': (0x601, state601(40, [])),
    'v4601': (0x4601, state4601([zone('first.wav'), zone(PATH, (100, 800))], [(1, 'A'), (2, '')],
                                [(ROOT, 50)], [[(POSITION, 100)], [(POSITION, 500)]])),
    'v4601nogroups': (0x4601, state4601([zone(PATH)], [])),
    'v4601nozones': (0x4601, state4601([], [(0, '')], properties=[[(POSITION, 0)]])),
    # One group short of what the record announces.
    'v601short': (0x601, state601(48, [(0, 0), (0, 500)])[:-(12 + len(MATRIX))]),
    # The second group's record ends inside its text.
    'v601cut': (0x601, state601(48, [(0, 0), (0, 500, 'Snare')], cut=-6)),
    'v4601short': (0x4601, state4601([zone(PATH)], [(0, ''), (1, '')])[:-(12 + len(MATRIX))]),
}
for name, (version, data) in cases.items(): print(name, version, data.hex())
