// A save of the settings over a "prefs" that another process wrote since this one read it:
// the input is the file as read, the file now and this process's settings, each after a
// 16-bit length (the last takes the rest).
#include "quib/library.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace Strova;

namespace
{
ArrayViewOfType<const u8> Take(const uint8_t*& data, size_t& size, bool last)
{
    size_t length = size;
    if (!last)
    {
        length = size >= 2 ? std::min<size_t>(size - 2, data[0] | (size_t(data[1]) << 8)) : 0;
        const size_t skip = std::min<size_t>(size, 2);
        data += skip, size -= skip;
    }
    ArrayViewOfType<const u8> part(data, static_cast<u32>(length));
    data += length, size -= length;
    return part;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ArrayViewOfType<const u8> read = Take(data, size, false);
    const ArrayViewOfType<const u8> now = Take(data, size, false);
    const ArrayViewOfType<const u8> own = Take(data, size, true);
    File::PropertySet ours;
    Data::Decoder decoder(own);
    ours.Decode(decoder);
    File::PropertySet merged;
    if (!Quib::Detail::MergeSavedMeanwhile(ours, read, now, merged)) return 0;
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    merged.Encode(encoder);
    return bytes.GetSize() == 1 ? 1 : 0;
}
