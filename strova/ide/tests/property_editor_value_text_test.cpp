/*
 * Checks the conversion between a property's raw bytes and the text shown for it, in both
 * directions, with tables of type, bytes and text. Show and Read wrap the two conversions in
 * standard containers, so that results compare directly with the table entries. Multi-byte numbers
 * written out as bytes have the low byte first, while Image copies values in the machine's own
 * byte order, so the tables agree with each other on a little-endian machine.
 */
#include "strova/ide/property_editor_value_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace Strova;
using namespace Strova::IDE::Detail;
using I = PropertyEditorInterface;
using Bytes = std::vector<u8>;

std::string Show(I::Type type, const Bytes& bytes, bool multiLine = false)
{
    Array<char> text = PropertyEditorText::ValueToString(type, ArrayViewOfType<const u8>(bytes.data(), bytes.size()),
                                                         multiLine);
    // The fallback keeps a null pointer away from std::string when the text has no buffer.
    return std::string(text.GetData() ? text.GetData() : "", text.GetSize());
}

Bytes Read(const std::wstring& text, I::Type type)
{
    Array<u8> bytes = PropertyEditorText::StringToValue(
        Array<wchar_t>(ArrayViewOfType<const wchar_t>(text.data(), static_cast<u32>(text.size()))), type);
    return Bytes(bytes.begin(), bytes.end());
}

// Copies each value's memory as it stands; on a little-endian machine the u32 value 7 becomes 07
// 00 00 00.
template <class T> Bytes Image(std::initializer_list<T> values)
{
    Bytes out;
    for (T v : values)
    {
        u8 b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        out.insert(out.end(), b, b + sizeof(T));
    }
    return out;
}

TEST(PropertyEditorValueText, ShowsEachTypeAndRefusesWhatDoesNotFit)
{
    struct Case
    {
        I::Type type;
        Bytes bytes;
        bool multiLine;
        std::string text;
    };
    // These sit on either side of a limit: 64 bytes are still shown as hex, 65 only as a byte
    // count.
    Bytes bin64(64), bin65(65);
    for (u32 i = 0; i < 65; ++i)
    {
        // The cast keeps the low byte: for i = 63, 441 becomes 185. High digits above 9 therefore
        // occur as well.
        if (i < 64) bin64[i] = static_cast<u8>(i * 7);
        bin65[i] = static_cast<u8>(i);
    }
    std::string hex64;
    for (u8 b : bin64)
    {
        const char* digits = "0123456789abcdef";
        hex64 += digits[b >> 4];
        hex64 += digits[b & 15];
    }
    // A number list needs a non-zero byte count that divides by the element size, so three bytes
    // of kU16 are invalid while four give "1,2". Empty kBin is valid and shows nothing. In text,
    // ";" turns into a line break only in multi-line form; the single-line form drops the newline,
    // the tab and the closing zero.
    const Case cases[] = {
        {I::kU8, {0x01, 0xff}, false, "1,255"},
        {I::kU8, {}, false, "[Invalid]"},
        {I::kU16, {0x01, 0x00, 0x02}, false, "[Invalid]"},
        {I::kU16, {0x01, 0x00, 0x02, 0x00}, false, "1,2"},
        {I::kU32, {0x01, 0x00, 0x00}, false, "[Invalid]"},
        {I::kU64, Image<u64>({18446744073709551615ull, 3}), false, "18446744073709551615,3"},
        {I::kK32, {0x07, 0xbd, 0x9e, 0x7c}, false, "2090777863"},
        {I::kF32, Image<float>({1.5f}), false, "1.50"},
        {I::kF32, Image<float>({1.0f, -2.25f}), false, "1.00,-2.25"},
        {I::kF32, {1, 2, 3}, false, "[Invalid]"},
        {I::kBin, bin64, false, hex64},
        {I::kBin, bin65, false, "[65 bytes]"},
        {I::kBin, {}, false, ""},
        {I::kCStr, {'a', ';', 'b'}, false, "a;b"},
        {I::kCStr, {'a', ';', 'b'}, true, "a\nb"},
        {I::kCStr, {'a', '\n', '\t', 'b', 0}, false, "ab"},
        {I::kCStr, {0xc3, 0xa9}, false, "\xc3\xa9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Show(c.type, c.bytes, c.multiLine), c.text) << "type " << c.type << " -> " << c.text;
    ASSERT_EQ(hex64.size(), 128u);
}

TEST(PropertyEditorValueText, ReadsTypedTextBack)
{
    struct Case
    {
        std::wstring text;
        I::Type type;
        Bytes bytes;
    };
    // An empty part between commas reads as 0, but a trailing comma adds nothing. After "$" the
    // digits are bytes in memory order, so "$0100" as kU16 is 1, not 256. Decimals truncate toward
    // zero: -2.9 becomes -2, stored as fe ff ff ff. 16777217 rounds to 16777216, which only the
    // "$" form avoids. kBin drops an odd last digit, and an unknown type yields no bytes.
    const Case cases[] = {
        {L"1,,3", I::kU8, {0x01, 0x00, 0x03}},
        {L"1,2,", I::kU8, {0x01, 0x02}},
        {L"", I::kU8, {}},
        {L"$ff", I::kU8, {0xff}},
        {L"$0100", I::kU16, {0x01, 0x00}},
        // One byte is not a U16: the whole part reads as decimal, "$" and all.
        {L"$ff", I::kU16, {0x00, 0x00}},
        {L"-1", I::kU8, {0xff}},
        {L"-1", I::kU16, {0xff, 0xff}},
        {L"-1", I::kU64, Bytes(8, 0xff)},
        {L"2.9", I::kU32, {0x02, 0x00, 0x00, 0x00}},
        {L"-2.9", I::kU32, {0xfe, 0xff, 0xff, 0xff}},
        // Single precision: 16777217 is not a float.
        {L"16777217", I::kU32, {0x00, 0x00, 0x00, 0x01}},
        {L"$01000001", I::kU32, {0x01, 0x00, 0x00, 0x01}},
        {L"3000000000", I::kU32, Image<u32>({3000000000u})},
        {L"3000000000", I::kK32, Image<u32>({3000000000u})},
        {L"4294967296", I::kU64, Image<u64>({4294967296ull})},
        {L"1.5,-2.25", I::kF32, Image<float>({1.5f, -2.25f})},
        {L"a\nb", I::kCStr, {'a', ';', 'b'}},
        {L"\x00e9", I::kCStr, {0xc3, 0xa9}},
        {L"0A0b", I::kBin, {0x0a, 0x0b}},
        {L"abc", I::kBin, {0xab}},
        {L"a", I::kBin, {}},
        {L"1,2", static_cast<I::Type>(9), {}},
    };
    for (const Case& c : cases)
    {
        // Narrowing the wide text character by character serves the failure message only; the
        // comparison uses the bytes.
        EXPECT_EQ(Read(c.text, c.type), c.bytes)
            << "type " << c.type << " text " << std::string(c.text.begin(), c.text.end());
    }
}

TEST(PropertyEditorValueText, IntegralTextIsThirtyTwoBitLists)
{
    // Eight bytes make two elements. The second has all bits set and must print as an unsigned
    // number, not as -1.
    const Bytes bytes = Image<u32>({7, 4294967295u});
    Array<char> text = PropertyEditorText::IntegralToString<u32>(ArrayViewOfType<const u8>(bytes.data(), 8));
    EXPECT_EQ(std::string(text.GetData(), text.GetSize()), "7,4294967295");
}
} // namespace
