#pragma once
#include "strova/core/array.h"
#include "strova/core/key.h"
#include "strova/file/stream.h"

namespace Strova
{
namespace Resources
{
// One block of bytes compiled into the program. Items register themselves before main, in
// the order their units build them, and are never removed.
struct Item
{
    Item* next = nullptr;
    // The djb2 key of the file name; the empty name's key for items only their owner uses.
    Key key;
    const u8* data;
    u32 size;
    // 0 for stored bytes; otherwise they are one LZO block unpacking to this many bytes.
    u32 unpackedSize;
    // 0 for bytes stored in the clear; otherwise the scrambler's key. A block that is both
    // was compressed first.
    u32 scrambleKey;

    Item(Key key, const void* data, u32 size, u32 unpackedSize, u32 scrambleKey);
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;

    // The first item registered under the key; never one without a name.
    static const Item* Retrieve(Key key);
};

// The item's plain bytes.
Array<u8> Extract(const Item& item);

namespace Detail
{
// Points the stream at the item's plain bytes: stored ones are read in place.
void Open(const Item& item, File::InStream& stream);
} // namespace Detail
} // namespace Resources

namespace Detail
{
template <class T> struct StaticItem
{
    static inline T* st_first = nullptr;
    static inline T* st_previous = nullptr;
};
} // namespace Detail
} // namespace Strova
