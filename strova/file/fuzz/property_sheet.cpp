// Reads outside text with both built-in sheet formats. A read that succeeds is written; that
// text must read back, and its second writing must be the first exactly.
#include "strova/file/property_sheet_formats.h"

#include <cstdlib>
#include <cstring>

using namespace Strova;
using namespace Strova::File::PropertySheet;

namespace
{
Reference<Data::Dynamic> NewTree()
{
    return Reference<Data::Dynamic>(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
}

void RoundTrip(const FormatImpl& format, ArrayViewOfType<const u8> text)
{
    File::ErrorHandler errors;
    Reference<Data::Dynamic> first = NewTree();
    if (!format.OnUnpack(text, *first, errors)) return;
    Array<u8> written;
    format.OnPack(*first, written);
    Reference<Data::Dynamic> second = NewTree();
    if (!format.OnUnpack(written.GetView(), *second, errors)) std::abort();
    Array<u8> again;
    format.OnPack(*second, again);
    if (again.GetSize() != written.GetSize() ||
        (written.GetSize() && std::memcmp(again.GetData(), written.GetData(), written.GetSize()) != 0))
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    if (size > 1u << 20) return 0;
    ArrayViewOfType<const u8> text(data, static_cast<u32>(size));
    RoundTrip(*kStringFormat, text);
    RoundTrip(*kStandardFormat, text);
    return 0;
}
