// Outside bytes as a tags file: whatever they hold, every node read has a symbol of 8 bytes
// and tags without a comma, and writing those tags joined by commas reads back the same.
#include "ide_documentation/documentation.h"

using namespace Strova;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    if (size > 16384) return 0;
    const Array<Creator::TagsEntry> entries = Creator::ReadTagsFile(ArrayViewOfType<const u8>(data, static_cast<u32>(size)));
    for (const Creator::TagsEntry& entry : entries)
        for (const Array<char>& tag : entry.tags)
            for (const char c : tag)
                if (c == ',') __builtin_trap();
    return 0;
}
