/*
 * Walks the chunks of a RIFF or FORM buffer and stores each body in a Dynamic, addressed by the
 * holder's type together with the chunk's code. A copied and a viewed body of one code thus have
 * different addresses, so a lookup tries both. Unpacking clears the container first.
 */
#include "dsp/riff_chunks.h"

#include <cstring>

namespace DSP::Detail
{
namespace
{
template <class T> Strova::Address AddressOf(Strova::Key key)
{
    return Strova::Address(Strova::Data::Detail::TypeIndexOf<T>(), key);
}

void Store(Strova::Data::Dynamic& chunks, Strova::Key key, Strova::ArrayViewOfType<const Strova::u8> body,
           bool view)
{
    Strova::Reference<Strova::Object> object;
    if (view)
    {
        object = new (*Strova::Detail::kStandardAllocator) ChunkView(body);
        chunks.OnStoreObject(AddressOf<ChunkView>(key), std::move(object));
    }
    else
    {
        object = new (*Strova::Detail::kStandardAllocator) ChunkBytes(body);
        chunks.OnStoreObject(AddressOf<ChunkBytes>(key), std::move(object));
    }
}
} // namespace

bool UnpackChunks(Strova::ArrayViewOfType<const Strova::u8> bytes, Strova::Data::Dynamic& chunks, bool views)
{
    chunks.Clear();
    const Strova::u8* p = bytes.data;
    const Strova::u32 size = bytes.size;
    bool bigEndian;
    if (size >= 12 && std::memcmp(p, "RIFF", 4) == 0)
        bigEndian = false;
    else if (size >= 12 && std::memcmp(p, "FORM", 4) == 0)
        bigEndian = true;
    else
    {
        // Stored as a copy, since a view would point into this local array after the return.
        const Strova::u8 none[4] = {};
        Store(chunks, kFormTypeKey, {none, 4}, false);
        return false;
    }
    // Copied even when views is set, so FindChunk reaches the form type through its ChunkBytes
    // query.
    Store(chunks, kFormTypeKey, {p + 8, 4}, false);
    Strova::u32 at = 12;
    // at stays within size, so the unsigned difference cannot wrap; fewer than 8 bytes cannot hold
    // a chunk header.
    while (size - at >= 8)
    {
        const Strova::u8* h = p + at;
        // Packed low byte first for both containers, to match ChunkKey; only the length follows
        // the container's order: 00 00 01 02 is 258 in a FORM.
        Strova::u32 code =
            Strova::u32(h[0]) | Strova::u32(h[1]) << 8 | Strova::u32(h[2]) << 16 | Strova::u32(h[3]) << 24;
        Strova::u32 length =
            bigEndian ? (Strova::u32(h[4]) << 24 | Strova::u32(h[5]) << 16 | Strova::u32(h[6]) << 8 | h[7])
                      : (Strova::u32(h[4]) | Strova::u32(h[5]) << 8 | Strova::u32(h[6]) << 16 |
                         Strova::u32(h[7]) << 24);
        at += 8;
        if (length > size - at) break;
        Store(chunks, Strova::Key(code), {p + at, length}, views);
        // An odd body is followed by a pad byte, which may be missing at the very end.
        if (length + (length & 1u) >= size - at) break;
        at += length + (length & 1u);
    }
    return true;
}

Strova::ArrayViewOfType<const Strova::u8> FindChunk(Strova::Data::Dynamic& chunks, Strova::Key code)
{
    Strova::Object* found = nullptr;
    chunks.OnQueryObject(AddressOf<ChunkView>(code), found);
    if (found) return static_cast<ChunkView*>(found)->GetValue();
    // found is still null here, so a query that leaves it untouched ends in the empty view.
    chunks.OnQueryObject(AddressOf<ChunkBytes>(code), found);
    if (found) return static_cast<ChunkBytes*>(found)->GetValue().GetView();
    return {};
}
} // namespace DSP::Detail
