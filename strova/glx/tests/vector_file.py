# Writes vector set files from a description, with struct and python3-lzo, for the tests.
# write(path, entries, ...) where entries is a list of (name, width, height, records) and each
# record a list of (property name, text) pairs.
import struct
import lzo


def djb2(text):
    h = 5381
    for b in text.encode():
        h = (h * 33 + (b - 256 if b > 127 else b)) & 0xFFFFFFFF
    return h


def payload(entries, upper=0):
    out = struct.pack('<I', len(entries))
    for name, w, h, records in entries:
        out += struct.pack('<QffI', djb2(name) | (upper << 32), w, h, len(records))
        for record in records:
            out += struct.pack('<I', len(record))
            for key, text in record:
                t = text.encode()
                out += struct.pack('<QI', djb2(key) | (upper << 32), len(t)) + t + b'\0'
    return out


def file_bytes(entries, version=0, type_key=None, upper=0, cut=None, declared=None):
    body = payload(entries, upper)
    if cut is not None:
        body = body[:cut]
    size = len(body) if declared is None else declared
    head = b'RAZ\0' + struct.pack('<III', djb2('VectorSet') if type_key is None else type_key, version,
                                  size & 0xFFFFFFFF)
    return head + lzo.compress(body, 1, False)


def write(path, entries, **options):
    open(path, 'wb').write(file_bytes(entries, **options))
