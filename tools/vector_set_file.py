"""The toolkit's vector-set file: "RAZ" and a zero byte, the key of "VectorSet", a version of 0,
the table's size, then one LZO block of the table (per icon: the key of its name, its design
width and height, its shape records of key/text pairs). Needs Debian's python3-lzo."""
import struct

import lzo


def djb2(text):
    h = 5381
    for b in text.encode():
        h = (h * 33 + (b - 256 if b > 127 else b)) & 0xFFFFFFFF
    return h


def vector_set(entries):
    body = struct.pack('<I', len(entries))
    for name, w, h, records in entries:
        body += struct.pack('<QffI', djb2(name), w, h, len(records))
        for record in records:
            body += struct.pack('<I', len(record))
            for key, text in record:
                t = text.encode()
                body += struct.pack('<QI', djb2(key), len(t)) + t + b'\0'
    return b'RAZ\0' + struct.pack('<III', djb2('VectorSet'), 0, len(body)) + lzo.compress(body, 1, False)
