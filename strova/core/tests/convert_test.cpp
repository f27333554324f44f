/*
 * Pins down how numbers become text, how text becomes numbers, and how narrow, wide and UTF-8 text
 * convert into one another, along with prefix comparison and the random generator. Tables of exact
 * cases fix rounding, limits and lenient parsing, and seeded random loops then compare results
 * with the C library. The UTF-8 tests at the end take a Python process as their reference. Small
 * helpers turn the library's arrays into standard strings and vectors, so both sides of a
 * comparison have the same type.
 */
#include "strova/core/convert.h"
#include "strova/core/library.h"
#include "strova/core/tests/python_oracle.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace Strova;

namespace
{
// The length comes from GetSize, not from a terminator, so text with zero bytes inside, such as
// the 256-byte round trip below, is compared whole.
std::string Str(const Array<char>& t) { return std::string(t.GetData(), t.GetSize()); }

// The wide text must hold the same characters as the narrow one.
std::string WideStr(const Array<wchar_t>& t)
{
    std::string s;
    // The cast keeps only the low byte, which is enough for ASCII number text; a character like
    // 0x141 would pass for 'A'.
    for (wchar_t c : t)
        s += static_cast<char>(c);
    // The terminating zero sits one past the counted characters, so it is read through the raw
    // pointer.
    EXPECT_EQ(t.GetData()[t.GetSize()], 0);
    return s;
}

// The attribute lets the compiler check arguments against the format; GCC takes it on a
// declaration, not on the definition.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}
} // namespace

TEST(NumberText, FixedPointExamples)
{
    // Ties go to the even digit: 2.5 gives "2" but 3.5 gives "4". A result that rounds to zero
    // loses its minus sign, at most eight decimals are printed, and from 999999999999 upwards the
    // magnitude is held there with a fraction of zeros.
    struct Case
    {
        double value;
        u32 decimals;
        const char* text;
    } cases[] = {
        {2.5, 0, "2"},
        {3.5, 0, "4"},
        {-2.5, 0, "-2"},
        {1.25, 1, "1.2"},
        {3.14159, 2, "3.14"},
        {5, 3, "5.000"},
        {99.995, 2, "100.00"},
        {0.5, 9, "0.50000000"},
        {0.5, 10, "0.00000000"},
        {-0.001, 2, "0.00"},
        {4.10, 2, "4.10"},
        {0.29, 2, "0.29"},
        {0.1, 1, "0.1"},
        {1e-9, 9, "0.00000000"},
        {12.0, 1, "12.0"},
        {0.25, 4, "0.2500"},
        {0.99999, 4, "1.0000"},
        {-2.5, 4, "-2.5000"},
        {1.0, 1, "1.0"},
        {0, 0, "0"},
        {0.7, 12, "0.70000000"},
        {2147483648.0, 0, "2147483648"},
        {-1e15, 1, "-999999999999.0"},
        {1e13, 2, "999999999999.00"},
        {999999999999.4, 0, "999999999999"},
        {999999999999.6, 0, "999999999999"},
        {999999999999.5, 1, "999999999999.0"},
        {5e11, 9, "500000000000.00000000"},
        {HUGE_VAL, 0, "999999999999"},
        {-HUGE_VAL, 2, "-999999999999.00"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Str(ToCString(c.value, c.decimals)), c.text) << c.value << " with " << c.decimals;
        EXPECT_EQ(WideStr(ToWString(c.value, c.decimals)), c.text);
    }
    // Float values go through the same path after widening.
    EXPECT_EQ(Str(ToCString(0.25f, 4)), "0.2500");
    EXPECT_EQ(Str(ToCString(std::nanf(""), 2)), "nan");
    EXPECT_EQ(Str(ToCString(-HUGE_VALF, 2)), "-999999999999.00");
    EXPECT_EQ(Str(ToCString(HUGE_VALF, 0)), "999999999999");
    EXPECT_EQ(WideStr(ToWString(1e13f, 2)), "999999999999.00");
    // The result is sized exactly.
    Array<char> text = ToCString(3.14159, 2);
    // Equal capacity and size mean that no spare room was reserved.
    EXPECT_EQ(text.GetCapacity(), text.GetSize());
}

TEST(NumberText, FixedPointMatchesPrintfAwayFromTies)
{
    std::mt19937_64 random(7);
    for (int i = 0; i < 200000; ++i)
    {
        // Stays within 0 to 8, because printf would go on past the eight decimals that ToCString
        // prints.
        u32 decimals = static_cast<u32>(random() % 9);
        // Magnitudes up to 1e12 cross the 32-bit range and still leave the fraction exact.
        u64 whole = random() % (i % 3 == 0 ? 1000000000000ull : 100000ull);
        // A fraction of a last digit well away from one half, so rounding is unambiguous.
        double part = 0.1 + 0.3 * static_cast<double>(random() % 1000) / 1000.0;
        // The part now lies in 0.1 to 0.4 or in 0.6 to 0.9, which covers rounding both down and
        // up.
        if (random() & 1) part += 0.5;
        double scaled = static_cast<double>(whole) + part;
        // Dividing puts the part just behind the last printed digit: whole 12345, part 0.25 and
        // two decimals give 123.4525, printed as "123.45".
        double value = scaled / std::pow(10.0, decimals);
        if (random() & 1) value = -value;
        // ASSERT ends the test at the first mismatch, where EXPECT could report up to 200000 of
        // them.
        ASSERT_EQ(Str(ToCString(value, decimals)), Printf("%.*f", static_cast<int>(decimals), value))
            << "value " << value << " decimals " << decimals;
    }
    // Far outside the 64-bit range the magnitude is limited to twelve digits.
    for (double value : {1e19, -3.5e21, 1.7976931348623157e308, 12345678901234567890.0})
        for (u32 decimals : {0u, 2u, 8u})
            EXPECT_EQ(Str(ToCString(value, decimals)), Printf("%.*f", static_cast<int>(decimals), value < 0 ? -999999999999.0 : 999999999999.0));
}

TEST(NumberText, IntegersWithMinimumDigits)
{
    // The minimum counts digits without the sign, so -5 with 3 gives "-005". Zero prints one digit
    // even for a minimum of 0, and a minimum above 20 counts as 20.
    struct Case
    {
        s64 value;
        u32 minDigits;
        const char* text;
    } cases[] = {
        {7, 3, "007"}, {1234, 2, "1234"}, {7, 25, "00000000000000000007"},   {-5, 3, "-005"},
        {0, 0, "0"},   {0, 1, "0"},       {-2147483648ll, 1, "-2147483648"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Str(ToCString(c.value, c.minDigits)), c.text);
        EXPECT_EQ(WideStr(ToWString(c.value, c.minDigits)), c.text);
        // The narrower overloads run only for values they can hold. The unsigned branch below
        // checks just the sign, so a new row above 4294967295 would be cut by its cast.
        if (c.value >= INT_MIN && c.value <= INT_MAX)
        {
            EXPECT_EQ(Str(ToCString(static_cast<s32>(c.value), c.minDigits)), c.text);
        }
        if (c.value >= 0)
        {
            EXPECT_EQ(Str(ToCString(static_cast<u32>(c.value), c.minDigits)), c.text);
        }
    }
    // The lowest value of a signed type has no positive counterpart in that type, so a plain
    // negation before printing would overflow.
    EXPECT_EQ(Str(ToCString(INT_MIN)), "-2147483648");
    EXPECT_EQ(Str(ToCString(static_cast<s64>(LLONG_MIN))), "-9223372036854775808");
    EXPECT_EQ(Str(ToCString(~u64(0))), "18446744073709551615");
    EXPECT_EQ(WideStr(ToWString(~0u)), "4294967295");

    std::mt19937_64 random(11);
    for (int i = 0; i < 100000; ++i)
    {
        // The random shift spreads the values over all lengths; unshifted 64-bit numbers would
        // nearly all have 19 or 20 digits.
        u64 bits = random() >> (random() % 64);
        u32 minDigits = static_cast<u32>(random() % 22);
        // Repeats the limits of ToCString for printf, whose precision 0 would print nothing at all
        // for the value zero.
        int precision = static_cast<int>(minDigits == 0 ? 1 : minDigits > 20 ? 20 : minDigits);
        s64 value = static_cast<s64>(bits);
        ASSERT_EQ(Str(ToCString(bits, minDigits)),
                  Printf("%.*llu", precision, static_cast<unsigned long long>(bits)));
        ASSERT_EQ(Str(ToCString(value, minDigits)),
                  Printf("%.*lld", precision, static_cast<long long>(value)));
        ASSERT_EQ(Str(ToCString(static_cast<s32>(value), minDigits)),
                  Printf("%.*d", precision, static_cast<int>(static_cast<s32>(value))));
        ASSERT_EQ(WideStr(ToWString(static_cast<u32>(bits), minDigits)),
                  Printf("%.*u", precision, static_cast<unsigned>(bits)));
    }
}

TEST(NumberText, ToIntReadsLeniently)
{
    // A minus counts only as the first character, so " -5" gives 5. Other non-digits are skipped,
    // which turns "1,000" into 1000 and "0x1F" into 1, and a point ends the number. The last row
    // keeps the low 32 bits of 99999999999, which is 1215752191.
    struct Case
    {
        const char* text;
        s32 value;
    } cases[] = {
        {"", 0},
        {"-", 0},
        {"123", 123},
        {"-12.7", -12},
        {"1,000", 1000},
        {" -5", 5},
        {"1.2.3", 1},
        {"0x1F", 1},
        {"abc", 0},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        // 32-bit arithmetic wraps.
        {"2147483648", INT_MIN},
        {"4294967296", 0},
        {"99999999999", static_cast<s32>(99999999999ull & 0xFFFFFFFFu)},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ToInt(MakeView(c.text)), c.value) << c.text;
        Array<wchar_t> wide = ToWString(MakeView(c.text));
        EXPECT_EQ(ToInt(wide.GetView()), c.value) << c.text;
    }

    std::mt19937 random(5);
    for (int i = 0; i < 100000; ++i)
    {
        s32 value = static_cast<s32>(random());
        std::string text = std::to_string(value);
        ASSERT_EQ(ToInt(ArrayViewOfType<const char>(text)), std::strtol(text.c_str(), nullptr, 10));
    }
}

TEST(NumberText, ToFloatReadsLeniently)
{
    // Unlike in ToInt, a second point is skipped and the digits after it continue the fraction:
    // "1.2.5" gives 1.25. There are no exponents, so "1e5" reads as 15.
    struct Case
    {
        const char* text;
        float value;
    } cases[] = {
        {"", 0.0f},    {"2.5", 2.5f},    {"-0.25", -0.25f}, {".5", 0.5f}, {"1e5", 15.0f},
        {"12", 12.0f}, {"1.2.5", 1.25f}, {"-.5", -0.5f},    {"3.", 3.0f},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ToFloat(MakeView(c.text)), c.value) << c.text;
        Array<wchar_t> wide = ToWString(MakeView(c.text));
        EXPECT_EQ(ToFloat(wide.GetView()), c.value) << c.text;
    }
    // Negative zero compares equal to 0, so only signbit can show that the minus was kept.
    float minusZero = ToFloat(ArrayViewOfType<const char>("-"));
    EXPECT_EQ(minusZero, 0.0f);
    EXPECT_TRUE(std::signbit(minusZero));
    // Long runs of digits stay numbers.
    std::string zeros(60, '0');
    EXPECT_EQ(ToFloat(ArrayViewOfType<const char>(zeros + "1.5")), 1.5f);
    // Ten to the power of 50 is beyond the largest float, about 3.4e38, so a divisor that simply
    // grew with each digit would reach infinity.
    EXPECT_NEAR(ToFloat(ArrayViewOfType<const char>("0." + std::string(50, '3'))), 1.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(ToFloat(ArrayViewOfType<const char>("0." + zeros + "7")), 0.0f, 1e-30f);

    std::mt19937 random(3);
    for (int i = 0; i < 100000; ++i)
    {
        // The width pads with zeros, so 37 at width 4 becomes "0037" and fractions with leading
        // zeros occur too.
        std::string text =
            Printf("%s%u.%0*u", (random() & 1) ? "-" : "", static_cast<unsigned>(random() % 1000000),
                   static_cast<int>(1 + random() % 6), static_cast<unsigned>(random() % 1000000));
        float expected = std::strtof(text.c_str(), nullptr);
        float got = ToFloat(ArrayViewOfType<const char>(text));
        // 32-bit arithmetic: within a couple of units in the last place.
        ASSERT_NEAR(got, expected, std::fabs(expected) * 2.5e-7f + 1e-7f) << text;
    }
}

TEST(TextForms, NarrowAndWide)
{
    // 0x100 does not fit in a byte and is dropped, not replaced.
    const wchar_t mixed[] = {0x41, 0x100, 0x42};
    Array<char> narrow = ToCString(ArrayViewOfType<const wchar_t>(mixed, 3));
    EXPECT_EQ(Str(narrow), "AB");
    EXPECT_EQ(narrow.GetCapacity(), 16u);

    Array<wchar_t> wide = ToWString(ArrayViewOfType<const char>("\xE9"));
    ASSERT_EQ(wide.GetSize(), 1u);
    // With a signed char, byte 0xE9 is 233 - 256 = -23, and widening keeps that value instead of
    // 233. Narrowing must accept it again to restore the byte.
    EXPECT_EQ(wide[0], -23);
    EXPECT_EQ(Str(ToCString(wide)), "\xE9");

    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    Array<wchar_t> all = ToWString(ArrayViewOfType<const char>(bytes));
    EXPECT_EQ(all.GetCapacity(), 256u);
    EXPECT_EQ(Str(ToCString(all)), bytes);
    EXPECT_EQ(ToCString(all).GetCapacity(), 256u);
}

TEST(TextForms, CompareStartAndRandom)
{
    Array<wchar_t> hello = ToWString(ArrayViewOfType<const char>("Hello"));
    EXPECT_TRUE(CompareStart(hello, L"He"));
    EXPECT_FALSE(CompareStart(hello, L"he"));
    EXPECT_FALSE(CompareStart(hello, L"Hello!"));
    EXPECT_TRUE(CompareStart(hello, L"Hello"));
    EXPECT_TRUE(CompareStart(hello, L""));

    // The generator state is global, so it is put back at the end for whatever runs next.
    u32 saved = Detail::gRandomState;
    SetRandomSeed(0);
    // From state 0 the product vanishes and only the addend remains: 3554416254, which is
    // -740551042 as a signed number. The next call multiplies that state by 3265436265 and adds
    // the same number, modulo 2^32.
    EXPECT_EQ(Random(), -740551042);
    EXPECT_EQ(static_cast<u32>(Random()), 3554416254u * 3265436265u + 3554416254u);
    Detail::gRandomState = saved;
}

namespace
{
Array<wchar_t> Wide(std::initializer_list<u32> units)
{
    Array<wchar_t> text;
    for (u32 u : units)
        text.Push(static_cast<wchar_t>(u));
    return text;
}

std::string Encode(const Array<wchar_t>& text)
{
    Array<char> out;
    EncodeUTF8(text.GetView(), out);
    return Str(out);
}

// Code units are returned as numbers, so zeros and surrogates in a result can be compared and
// printed.
std::vector<u32> Decode(const std::string& bytes)
{
    Array<wchar_t> out;
    DecodeUTF8(ArrayViewOfType<const char>(bytes), out);
    EXPECT_EQ(out.GetData()[out.GetSize()], 0);
    return std::vector<u32>(out.begin(), out.end());
}
} // namespace

TEST(UTF8, EncodesAndDecodesExamples)
{
    EXPECT_EQ(Encode(Wide({0xE9})), "\xC3\xA9");
    EXPECT_EQ(Encode(Wide({0x20AC})), "\xE2\x82\xAC");
    EXPECT_EQ(Encode(Wide({0x1F600})), "\xF0\x9F\x98\x80");
    // UTF-16 halves: a pair is one character, a lone half is left out.
    EXPECT_EQ(Encode(Wide({0xD83D, 0xDE00})), "\xF0\x9F\x98\x80");
    // Here a high half is followed by a letter and the low halves have no high half before them,
    // so none of them pairs up.
    EXPECT_EQ(Encode(Wide({'a', 0xD83D, 'b', 0xDE00, 'c', 0xDC2F})), "abc");

    // The output keeps what it held and reserves two bytes per character up front.
    Array<char> out(ArrayViewOfType<const char>("x"));
    // The temporary array lives until the end of the full expression, which keeps the view valid
    // during the call.
    EncodeUTF8(Wide({'y', 'z'}).GetView(), out);
    EXPECT_EQ(Str(out), "xyz");
    EXPECT_EQ(out.GetCapacity(), 1u + 4u + 2u);

    using V = std::vector<u32>;
    EXPECT_EQ(Decode("\xC3\xA9"), V{0xE9});
    EXPECT_EQ(Decode("a\xF0\x9F\x98\x80"
                     "b"),
              (V{'a', 0x1F600, 'b'}));
    EXPECT_EQ(Decode("\xC3"), V{0});
    // Both bytes of the unfinished sequence together give a single 0.
    EXPECT_EQ(Decode("ab\xE2\x82"), (V{'a', 'b', 0}));
    // Overlong forms and surrogates stand for their bytes, never for '/' or NUL.
    EXPECT_EQ(Decode("\xC0\xAF"), (V{0xC0, 0xAF}));
    EXPECT_EQ(Decode("\xC0\x80"), (V{0xC0, 0x80}));
    EXPECT_EQ(Decode("\xE0\x80\xAF"), (V{0xE0, 0x80, 0xAF}));
    EXPECT_EQ(Decode("\xED\xA0\x80"), (V{0xED, 0xA0, 0x80}));
    // Decoded plainly this would be 0x110000, one past the last code point.
    EXPECT_EQ(Decode("\xF4\x90\x80\x80"), (V{0xF4, 0x90, 0x80, 0x80}));
    // A lead followed by a plain character does not swallow it.
    EXPECT_EQ(Decode("\xC3"
                     "A"),
              (V{0xC3, 'A'}));
    // The output is replaced, not appended to.
    Array<wchar_t> wide = Wide({'q'});
    DecodeUTF8(ArrayViewOfType<const char>("r"), wide);
    EXPECT_EQ(wide.GetSize(), 1u);
    EXPECT_EQ(wide[0], L'r');
}

TEST(UTF8, EveryCodePointMatchesPython)
{
    // Surrogates are left out because the strict Python encoder refuses them and EncodeUTF8 would
    // drop or join them.
    Array<wchar_t> all;
    for (u32 c = 0; c <= 0x10FFFF; ++c)
        if (c < 0xD800 || c > 0xDFFF) all.Push(static_cast<wchar_t>(c));
    const std::string reference =
        Testing::PythonOutput("import sys\n"
                           "s = ''.join(chr(c) for c in range(0x110000) if not 0xD800 <= c <= 0xDFFF)\n"
                           "sys.stdout.buffer.write(s.encode('utf-8'))\n",
                           "");
    ASSERT_FALSE(reference.empty());
    Array<char> encoded;
    EncodeUTF8(all.GetView(), encoded);
    ASSERT_EQ(encoded.GetSize(), reference.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing more than four million bytes.
    EXPECT_TRUE(Str(encoded) == reference);

    Array<wchar_t> decoded;
    DecodeUTF8(ArrayViewOfType<const char>(reference), decoded);
    ASSERT_EQ(decoded.GetSize(), all.GetSize());
    // The size check above must come first, since memcmp reads as many elements from both arrays.
    EXPECT_EQ(std::memcmp(decoded.GetData(), all.GetData(), sizeof(wchar_t) * all.GetSize()), 0);
}

TEST(UTF8, MalformedBytesMatchPython)
{
    // Python's strict decoder finds the same invalid bytes; each stands for itself, and a
    // sequence cut off by the end gives a 0 and ends the text.
    std::vector<std::string> inputs;
    // Second bytes are tried one by one from 0x70 to 0xC7, around the limits of continuation
    // bytes, and in steps of 7 elsewhere.
    for (int a = 0x80; a < 0x100; ++a)
        for (int b = 0; b < 0x100; b += (b >= 0x70 && b < 0xC8) ? 1 : 7)
            inputs.push_back({static_cast<char>(a), static_cast<char>(b)});
    std::mt19937 random(9);
    const unsigned char interesting[] = {0x00, 0x2F, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F,
                                         0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1,
                                         0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xF8, 0xFF};
    for (int i = 0; i < 30000; ++i)
    {
        std::string s;
        // Lengths run from 0 to 8, so empty input is covered as well.
        for (u32 n = random() % 9; n > 0; --n)
            s += static_cast<char>((random() & 3) ? interesting[random() % sizeof interesting]
                                                  : random() & 0xFF);
        inputs.push_back(s);
    }
    // Hex keeps line feeds and zero bytes in the data from breaking the one-line-per-input
    // exchange.
    std::string input;
    for (const std::string& s : inputs)
        input += Testing::ToHex(s.data(), s.size()) + "\n";
    // The handler returns a replacement and the position to resume at. The end of the object stops
    // decoding after a cut sequence; otherwise one byte is consumed and the next is tried afresh,
    // so C0 AF gives two characters.
    const std::string output =
        Testing::PythonOutput("import sys, codecs\n"
                           "def handler(e):\n"
                           "    if e.reason == 'unexpected end of data':\n"
                           "        return ('\\0', len(e.object))\n"
                           "    return (chr(e.object[e.start]), e.start + 1)\n"
                           "codecs.register_error('bytewise', handler)\n"
                           "for line in sys.stdin:\n"
                           "    text = bytes.fromhex(line.strip()).decode('utf-8', 'bytewise')\n"
                           "    print(' '.join('%x' % ord(c) for c in text))\n",
                           input);
    std::istringstream lines(output);
    std::string line;
    // Replies are matched to inputs by order alone; an empty input still has its own empty line.
    for (const std::string& s : inputs)
    {
        ASSERT_TRUE(std::getline(lines, line));
        std::vector<u32> expected;
        std::istringstream codes(line);
        for (std::string code; codes >> code;)
            expected.push_back(static_cast<u32>(std::stoul(code, nullptr, 16)));
        ASSERT_EQ(Decode(s), expected) << Testing::ToHex(s.data(), s.size());
    }
}
