/*
 * Tests four small byte utilities: checksums, SHA digests, hex text and the XOR scrambler.
 * Expected values come from constants, from a formula worked out in the test, or from Python's
 * hashlib and hex functions. Pattern() supplies repeatable data, so a shorter pattern is a prefix
 * of a longer one, which the scrambler tests depend on. Bytes and Str convert between strings and
 * the library's views and arrays.
 */
#include "strova/data/checksum.h"
#include "strova/data/digest.h"
#include "strova/data/hex.h"
#include "strova/data/scrambler.h"

#include "python_tool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Strova;

namespace
{
// Views the text without copying it, so the characters must outlive the result; string literals
// do.
ArrayViewOfType<const u8> Bytes(std::string_view text)
{
    return {reinterpret_cast<const u8*>(text.data()), static_cast<u32>(text.size())};
}

std::vector<u8> Pattern(u32 n)
{
    std::vector<u8> bytes(n);
    // Restarting from the same seed on each call is what makes Pattern(8) equal the first 8 bytes
    // of Pattern(12).
    u32 s = 12345;
    for (u8& b : bytes)
        b = static_cast<u8>((s = s * 1103515245u + 12345u) >> 23);
    return bytes;
}

std::string Str(const Array<char>& text) { return std::string(text.GetData(), text.GetSize()); }
} // namespace

TEST(Checksum, KnownValuesAndSensitivity)
{
    // The start value 5381 is subtracted at the end, which is why empty input gives 0.
    EXPECT_EQ(Data::CalculateChecksum32(Bytes("")), 0u);
    EXPECT_EQ(Data::CalculateChecksum64(Bytes("")), 0u);
    EXPECT_EQ(Data::CalculateChecksum32(Bytes("abc")), 193480582u);
    // Four bytes form one little-endian word: 5381 * 33 + 0x64636261 - 5381 = 1684407041. "abc" is
    // too short for a word and goes in byte by byte, so both widths agree on it.
    EXPECT_EQ(Data::CalculateChecksum32(Bytes("abcd")), 1684407041u);
    EXPECT_EQ(Data::CalculateChecksum64(Bytes("abc")), 193480582u);
    // With 64 bits a word takes eight bytes, so these four are still a tail: (193480582 + 5381) *
    // 33 + 100 - 5381 = 6385031498.
    EXPECT_EQ(Data::CalculateChecksum64(Bytes("abcd")), 6385031498u);
    // The unrolled loop and the tail must both count: 4 words of each size and a tail.
    EXPECT_NE(Data::CalculateChecksum32(Bytes("0123456789abcdefABCDEFGHx")),
              Data::CalculateChecksum32(Bytes("0123456789abcdefABCDEFGHy")));
    // Swapping two words must change the result, which a plain sum would not notice.
    EXPECT_NE(Data::CalculateChecksum32(Bytes("aaaabbbb")), Data::CalculateChecksum32(Bytes("bbbbaaaa")));
    EXPECT_NE(Data::CalculateChecksum64(Bytes("aaaaaaaabbbbbbbb")),
              Data::CalculateChecksum64(Bytes("bbbbbbbbaaaaaaaa")));
}

TEST(Checksum, EqualsTheFormulaOverLongInput)
{
    std::vector<u8> data = Pattern(1000);
    u32 h = 5381;
    // 1000 is a multiple of 4, so 250 words cover the input and no tail step is needed. The top
    // byte is cast before the shift, because as a promoted int it could overflow into the sign
    // bit.
    for (u32 i = 0; i + 4 <= 1000; i += 4)
        h = h * 33u + (data[i] | data[i + 1] << 8 | data[i + 2] << 16 | static_cast<u32>(data[i + 3]) << 24);
    EXPECT_EQ(Data::CalculateChecksum32({data.data(), 1000}), h - 5381u);
}

TEST(Digest, EqualsHashlibAtBlockBoundaries)
{
    // SHA padding adds one marker byte and an eight-byte length, so 55 bytes still fit one 64-byte
    // block while 56 need a second. The script below must list the same lengths in the same order.
    const u32 lengths[] = {0, 55, 56, 63, 64, 65, 1u << 20};
    std::vector<u8> data = Pattern(1u << 20);
    std::vector<u8> expected = DataTesting::RunPython(
        "import hashlib\nresult = b''\nfor n in (0, 55, 56, 63, 64, 65, 1 << 20):\n"
        "    result += hashlib.sha1(data[:n]).digest() + hashlib.sha256(data[:n]).digest()\n",
        data);
    // Each length yields 20 bytes of SHA-1 and then 32 of SHA-256, so entry i starts at 52 * i.
    // Stopping on a wrong size keeps the iterators below in range.
    ASSERT_EQ(expected.size(), 7u * 52u);
    for (u32 i = 0; i < 7; ++i)
    {
        ArrayViewOfType<const u8> input(data.data(), lengths[i]);
        Array<u8> sha1 = Data::SHA1(input), sha256 = Data::SHA256(input);
        ASSERT_EQ(sha1.GetSize(), 20u);
        ASSERT_EQ(sha256.GetSize(), 32u);
        EXPECT_EQ(std::vector<u8>(sha1.begin(), sha1.end()),
                  std::vector<u8>(expected.begin() + 52 * i, expected.begin() + 52 * i + 20))
            << lengths[i];
        EXPECT_EQ(std::vector<u8>(sha256.begin(), sha256.end()),
                  std::vector<u8>(expected.begin() + 52 * i + 20, expected.begin() + 52 * i + 52))
            << lengths[i];
    }
    EXPECT_EQ(Str(Data::BytesToHex(Data::SHA1(Bytes("")), false)),
              "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Hex, MatchesPythonBothWays)
{
    std::vector<u8> data = Pattern(256);
    for (u32 i = 0; i < 256; ++i)
        data[i] = static_cast<u8>(i); // every byte value once
    std::vector<u8> hex = DataTesting::RunPython("result = data.hex().encode()", data);
    Array<char> lower = Data::BytesToHex({data.data(), 256}, false);
    EXPECT_EQ(std::string(hex.begin(), hex.end()), Str(lower));
    // A zero follows the last digit without being counted in the size, so the data can be read as
    // a C string.
    EXPECT_EQ(lower.GetData()[lower.GetSize()], 0);
    std::string upper = Str(Data::BytesToHex({data.data(), 256}, true));
    std::vector<u8> fromUpper = DataTesting::RunPython("result = bytes.fromhex(data.decode())",
                                                   std::vector<u8>(upper.begin(), upper.end()));
    EXPECT_EQ(fromUpper, data);
    Array<u8> back = Data::HexToBytes(ArrayViewOfType<const char>(upper));
    EXPECT_EQ(std::vector<u8>(back.begin(), back.end()), data);
}

TEST(Hex, ShortAndOddText)
{
    const u8 two[] = {0xAB, 0x01};
    EXPECT_EQ(Str(Data::BytesToHex(two, false)), "ab01");
    EXPECT_EQ(Str(Data::BytesToHex(two, true)), "AB01");
    EXPECT_EQ(Data::BytesToHex({}, false).GetSize(), 0u);
    struct Case
    {
        const char* text;
        std::vector<u8> bytes;
    };
    // A last digit without a partner is dropped: "abc" gives only AB, and "a" gives nothing.
    const Case cases[] = {
        {"AB01", {0xAB, 0x01}}, {"ab01", {0xAB, 0x01}}, {"abc", {0xAB}}, {"a", {}}, {"", {}}};
    for (const Case& c : cases)
    {
        Array<u8> bytes = Data::HexToBytes(MakeView(c.text));
        EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.end()), c.bytes) << c.text;
    }
}

TEST(Scrambler, ChangesWordsAndTailAndRestores)
{
    std::vector<u8> plain = {1, 2, 3, 4, 5, 6, 7};
    std::vector<u8> data = plain;
    Data::EncryptDecrypt32(0x1234567u, {data.data(), 7});
    for (int i = 0; i < 7; ++i)
        EXPECT_NE(data[i], plain[i]) << i;
    // Word first, XORed with key * length, little-endian.
    u32 s = 0x1234567u * 7u;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(data[i], plain[i] ^ static_cast<u8>(s >> (8 * i)));
    // XOR undoes itself, but only with the same key and the same length, since both make up the
    // state.
    Data::EncryptDecrypt32(0x1234567u, {data.data(), 7});
    EXPECT_EQ(data, plain);

    std::vector<u8> wide = Pattern(21), copy = wide;
    // 21 bytes are two 8-byte words and a tail of five.
    Data::EncryptDecrypt64(0xFEEDFACECAFEBEEFull, {wide.data(), 21});
    EXPECT_NE(wide, copy);
    Data::EncryptDecrypt64(0xFEEDFACECAFEBEEFull, {wide.data(), 21});
    EXPECT_EQ(wide, copy);
    // Zero length must be accepted even with a null pointer.
    Data::EncryptDecrypt32(99, {nullptr, 0});
}

TEST(Scrambler, LengthEntersTheStateOnlyInTheNewForm)
{
    std::vector<u8> a = Pattern(8), b = Pattern(12);
    Data::EncryptDecrypt32(77, {a.data(), 8});
    Data::EncryptDecrypt32(77, {b.data(), 12});
    // The plain text starts alike, but 77 * 8 and 77 * 12 give different states, so even the first
    // word differs.
    EXPECT_NE(std::vector<u8>(a.begin(), a.begin() + 4), std::vector<u8>(b.begin(), b.begin() + 4));
    a = Pattern(8), b = Pattern(12);
    Data::Detail::LegacyEncryptDecrypt32(77, {a.data(), 8});
    Data::Detail::LegacyEncryptDecrypt32(77, {b.data(), 12});
    // In the legacy form the length plays no part, so the shared 8 bytes come out the same.
    EXPECT_EQ(std::vector<u8>(a.begin(), a.begin() + 8), std::vector<u8>(b.begin(), b.begin() + 8));
    Data::Detail::LegacyEncryptDecrypt32(77, {b.data(), 12});
    EXPECT_EQ(b, Pattern(12));
}
