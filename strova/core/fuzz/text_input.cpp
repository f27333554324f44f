/*
 * Feeds one fuzz input through UTF-8 decoding, number parsing, splitting, joining and replacing,
 * and aborts when a checked result leaves its bounds or fails to rebuild its source.
 */
#include "strova/core/convert.h"
#include "strova/core/text.h"

#include <cstdlib>

using namespace Strova;

// Texts from files and scripts: decoding, parsing and splitting must stay inside the input.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    if (size > 1 << 16) return 0;
    ArrayViewOfType<const char> bytes(reinterpret_cast<const char*>(data), static_cast<u32>(size));
    Array<wchar_t> decoded;
    DecodeUTF8(bytes, decoded);
    // Decoding may merge bytes into one character but must not add any: 5 bytes give at most 5
    // characters.
    if (decoded.GetSize() > size) std::abort();
    for (wchar_t c : decoded)
        if (c < 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) std::abort();
    Array<char> encoded;
    EncodeUTF8(decoded.GetView(), encoded);
    // Every decoded character, bytes that stood for themselves included, survives a round trip.
    Array<wchar_t> again;
    DecodeUTF8(encoded.GetView(), again);
    if (!(again == decoded.GetView())) std::abort();

    (void)ToInt(bytes);
    (void)ToFloat(bytes);
    (void)ToInt(decoded.GetView());
    (void)ToFloat(decoded.GetView());

    Array<ArrayViewOfType<const char>> fields = Explode(bytes, ',');
    // An empty field may point one past the last byte, since both comparisons are strict.
    for (const auto& field : fields)
        if (field.data < bytes.data || field.data + field.size > bytes.data + bytes.size) std::abort();
    Array<Key> keys;
    Explode(bytes, ArrayViewOfType<const char>("::"), keys);
    Array<char> joined = Merge(fields, ArrayViewOfType<const char>(","));
    // The size test comes first because size - 1 would wrap at 0. Input ending in a comma is not
    // compared; "a,b" must come back unchanged.
    if (size != 0 && bytes.data[size - 1] != ',' && !(joined == bytes)) std::abort();
    (void)Replace(bytes, ArrayViewOfType<const char>("a"), ArrayViewOfType<const char>("bcd"));
    return 0;
}
