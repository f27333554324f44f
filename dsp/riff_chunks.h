#pragma once
#include "strova/core/array.h"
#include "strova/core/object_of.h"
#include "strova/data/dynamic.h"

namespace DSP::Detail
{
using ChunkBytes = Strova::ObjectOf<Strova::Array<Strova::u8>>;
// A chunk body left where it lies in the caller's buffer, which must outlive the entry.
using ChunkView = Strova::ObjectOf<Strova::ArrayViewOfType<const Strova::u8>>;

inline constexpr Strova::Key kFormTypeKey{"type"};

// A chunk's four-character code as the key of its entry.
constexpr Strova::Key ChunkKey(const char (&code)[5])
{
    return Strova::Key(Strova::u32(Strova::u8(code[0])) | Strova::u32(Strova::u8(code[1])) << 8 |
                       Strova::u32(Strova::u8(code[2])) << 16 | Strova::u32(Strova::u8(code[3])) << 24);
}

// Splits a RIFF (little-endian sizes) or FORM (big-endian) container into its chunks: each
// body under its code, the form type under "type". The input's length bounds the walk, which
// stops at the first chunk that claims more bytes than remain. Returns whether a form type
// was found. With views the bodies are not copied: the entries point into bytes.
bool UnpackChunks(Strova::ArrayViewOfType<const Strova::u8> bytes, Strova::Data::Dynamic& chunks,
                  bool views = false);

// The chunk's bytes, copied or viewed; empty when it is absent or holds nothing.
Strova::ArrayViewOfType<const Strova::u8> FindChunk(Strova::Data::Dynamic& chunks, Strova::Key code);
} // namespace DSP::Detail
