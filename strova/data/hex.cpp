/*
 * Turns bytes into pairs of hex digits and back by table lookup and plain arithmetic, without
 * checking the input.
 */
#include "strova/data/hex.h"

#include "strova/core/compare.h"

namespace Strova::Data
{
namespace
{
u8 DigitValue(char c)
{
    // Folding the case first leaves two ranges to handle: '7' is 55 and gives 7, while 'A' becomes
    // 'a', 97, and gives 10.
    u8 d = Strova::Detail::kLowerCase[static_cast<u8>(c)];
    return static_cast<u8>(d < 58 ? d - 48 : d - 87);
}
} // namespace

Array<char> BytesToHex(const ArrayViewOfType<const u8> bytes, bool upper)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    Array<char> text(bytes.size * 2u);
    char* out = text.GetData();
    for (u8 b : bytes)
    {
        *out++ = digits[b >> 4];
        *out++ = digits[b & 15];
    }
    return text;
}

Array<u8> HexToBytes(const ArrayViewOfType<const char> text)
{
    // Rounding down keeps 2 * i + 1 inside the text: five characters give two bytes.
    u32 n = text.size / 2u;
    Array<u8> bytes;
    bytes.SetSize(n);
    for (u32 i = 0; i < n; ++i)
        bytes[i] = static_cast<u8>((DigitValue(text[2 * i]) << 4) | DigitValue(text[2 * i + 1]));
    return bytes;
}
} // namespace Strova::Data
