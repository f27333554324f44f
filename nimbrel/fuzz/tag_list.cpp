// Tag lists of metadata fields: decoded, encoded again and decoded once more.
#include "nimbrel/metadata.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Strova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Array<u8> bytes(ArrayViewOfType<const u8>(data, static_cast<u32>(size)));
    Nimbrel::TagList tags;
    Nimbrel::Detail::DecodeTags(bytes, tags, {});
    Array<u8> again;
    Nimbrel::Detail::EncodeTags(tags.GetView(), again, {});
    Nimbrel::TagList back;
    Nimbrel::Detail::DecodeTags(again, back, {});
    if (back.GetSize() != tags.GetSize()) std::abort();
    return 0;
}
