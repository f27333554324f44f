// Hint sheets come with content as well as with the product: whatever the bytes, the sheet
// parses, every entry has at least one body line, the entries stand in strictly ascending
// key order, and each is found by its key.
#include "app/ui/hints.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1u << 20) return 0;
    using namespace Tessaline;
    const Strova::Reference<HintFile, false> file(&HintFile::Parse(Strova::ArrayViewOfType<const u8>(data, u32(size))));
    for (u32 i = 0; i < file->entries.GetSize(); ++i)
    {
        const HintEntry& entry = file->entries[i];
        if (HintBody(entry).Empty()) std::abort();
        if (i > 0 && !(HintKey(file->entries[i - 1]).value < HintKey(entry).value)) std::abort();
        if (file->Find(HintKey(entry)) != &entry) std::abort();
    }
    return 0;
}
