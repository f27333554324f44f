#!/usr/bin/env python3
"""Turns the files a manifest lists into one C++ source of embedded resource items.

Each manifest line is: form variable name file
  form      plain, lzo, scramble=KEY or lzo+scramble=KEY (KEY decimal or 0x hexadecimal)
  variable  the item's C++ name with its namespaces, or - for an item reached by name only
  name      the file name it is found by (%20 for a space), or - for an item only its owner uses
  file      relative to the manifest's folder
Blank lines and lines starting with # are skipped. Items are built in manifest order.
"""
import os
import struct
import sys
import urllib.parse

SCRAMBLER_STEP = 6364136223846793005 & 0xFFFFFFFF


def scramble(key, data):
    """The framework's 32-bit scrambler: keyed XOR over little-endian words, then the tail."""
    out = bytearray(data)
    state = (key * len(out)) & 0xFFFFFFFF
    words = len(out) // 4
    for w in range(words):
        for i in range(4):
            out[4 * w + i] ^= (state >> (8 * i)) & 0xFF
        state = (state * SCRAMBLER_STEP) & 0xFFFFFFFF
    for j in range(len(out) % 4):
        out[4 * words + j] ^= (state >> (8 * j)) & 0xFF
    return bytes(out)


def compress(data):
    """One block: the plain size as u32, then a raw LZO1X-1 stream."""
    try:
        import lzo
    except ImportError:
        sys.exit("embed_resources: compressed items need Debian's python3-lzo")
    return struct.pack("<I", len(data)) + lzo.compress(data, 1, False)


def parse(manifest):
    items = []
    folder = os.path.dirname(os.path.abspath(manifest))
    with open(manifest, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = line.split()
            if len(fields) != 4:
                sys.exit(f"{manifest}:{number}: expected form, variable, name and file")
            form, variable, name, path = fields
            name = urllib.parse.unquote(name)
            compressed = form.startswith("lzo")
            key = 0
            if "scramble=" in form:
                key = int(form.split("scramble=")[1], 0) & 0xFFFFFFFF
                if key == 0:
                    sys.exit(f"{manifest}:{number}: a scramble key of 0 means not scrambled")
            elif form not in ("plain", "lzo"):
                sys.exit(f"{manifest}:{number}: unknown form {form}")
            items.append((compressed, key, variable, name, os.path.join(folder, path)))
    return items


def literal(data):
    rows = []
    for start in range(0, len(data), 24):
        rows.append("    " + ", ".join(str(b) for b in data[start:start + 24]) + ",")
    return "\n".join(rows) if rows else "    0,"


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: embed_resources.py MANIFEST OUTPUT.cpp")
    manifest, output = sys.argv[1], sys.argv[2]
    parts = [
        f"// Made from {os.path.basename(manifest)} by tools/embed_resources.py at build time.",
        '#include "strova/file/resources.h"',
        "",
    ]
    definitions = []
    for index, (compressed, key, variable, name, path) in enumerate(parse(manifest)):
        with open(path, "rb") as source:
            plain = source.read()
        # An unpacked size of 0 means "stored as it is": an empty file can only be stored so.
        compressed = compressed and len(plain) > 0
        stored = compress(plain) if compressed else plain
        if key:
            stored = scramble(key, stored)
        parts += [f"alignas(8) static const unsigned char kItem{index}[] = {{", literal(stored), "};"]
        item_key = "Strova::Key()" if name == "-" else f'Strova::Key("{name}")'
        arguments = f"{item_key}, kItem{index}, {len(stored)}u, {len(plain) if compressed else 0}u, {key}u"
        if variable == "-":
            definitions.append(f"static Strova::Resources::Item g_item{index}({arguments});")
        else:
            space, _, bare = variable.rpartition("::")
            opening = f"namespace {space} {{ " if space else ""
            closing = " }" if space else ""
            definitions.append(f"{opening}Strova::Resources::Item {bare}({arguments});{closing}")
    parts += [""] + definitions + [""]
    text = "\n".join(parts)
    # Rewriting an unchanged file would rebuild everything that depends on it.
    if os.path.exists(output):
        with open(output, encoding="utf-8") as old:
            if old.read() == text:
                return
    with open(output, "w", encoding="utf-8") as out:
        out.write(text)


if __name__ == "__main__":
    main()
