/*
 * Converts between numbers and text, and between narrow, wide and UTF-8 text. Formatting writes
 * into a local char buffer, which FromBuffer then copies into an array of the wanted character
 * type. Parsing runs from the last character to the first and skips what it does not recognise, so
 * it reports no errors. The public overloads mostly forward to templates shared by both character
 * types. Random and SetRandomSeed work on one common state, gRandomState.
 */
#include "strova/core/convert.h"

#include "strova/core/library.h"
#include "strova/core/utf8.h"

#include <charconv>
#include <cmath>
#include <type_traits>

namespace Strova
{
namespace
{
constexpr double kRoundingSteps[10] = {1.0, 0.1, 0.01, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9};
// The index is the number of decimals; the same powers split a rounded integer into whole part and
// fraction.
constexpr u64 kPowersOfTen[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
constexpr float kDigitValues[10] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f};
// The largest u64, 18446744073709551615, has 20 digits.
constexpr u32 kMaxDigits = 20;
// Fixed-point texts never grow past twelve integer digits.
constexpr u64 kLargestWhole = 999999999999ull;
// A fraction of more digits cannot change a float, and would overflow its multiplier.
constexpr u32 kMaxFractionDigits = 30;

// Copies the characters into an array of exactly their number. Widening by a cast is enough
// because the formatters write plain ASCII.
template <class C> Array<C> FromBuffer(const char* begin, const char* end)
{
    u32 n = static_cast<u32>(end - begin);
    Array<C> result(n);
    for (u32 i = 0; i < n; ++i)
        result[i] = static_cast<C>(begin[i]);
    return result;
}

// Writes the digits right-aligned into the buffer and returns where they begin.
char* FormatInteger(char* end, u64 magnitude, bool negative, u32 minDigits)
{
    // Limiting the count to 20 keeps digits and sign within 21 characters, which the callers'
    // buffers can hold. The sign is not counted: magnitude 42, negative, with minDigits 4 gives
    // -0042.
    if (minDigits == 0) minDigits = 1;
    if (minDigits > kMaxDigits) minDigits = kMaxDigits;
    char* p = end;
    u32 count = 0;
    do
    {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
        ++count;
    } while (magnitude != 0);
    while (count < minDigits)
    {
        *--p = '0';
        ++count;
    }
    if (negative) *--p = '-';
    return p;
}

template <class T> bool IsNegative(T value)
{
    if constexpr (std::is_signed_v<T>)
        return value < 0;
    else
        return false;
}

template <class T> u64 Magnitude(T value)
{
    // Negating in unsigned arithmetic keeps the most negative value defined.
    const u64 bits = static_cast<u64>(value);
    // For the s32 -2147483648, bits is 2^64 - 2147483648, and subtracting that from 0 leaves
    // 2147483648.
    return IsNegative(value) ? 0ull - bits : bits;
}

template <class C, class T> Array<C> IntegerText(T value, u32 minDigits)
{
    char buffer[32];
    char* end = buffer + sizeof buffer;
    return FromBuffer<C>(FormatInteger(end, Magnitude(value), IsNegative(value), minDigits), end);
}

// Returns the text's end; buffer must hold 400 characters.
char* FormatFixed(char* buffer, double value, u32 decimals)
{
    char* p = buffer;
    if (std::isnan(value))
    {
        for (char c : {'n', 'a', 'n'})
            *p++ = c;
        return p;
    }
    // Rounding position and printed length are separate. Three decimals give 3 and 3; nine round
    // to the ninth place but print eight; twelve give rounding 2 and printed 8, so two computed
    // digits are followed by six zeros.
    const u32 rounding = decimals % 10;
    const u32 printed = decimals < 8 ? decimals : 8;
    const u64 unit = kPowersOfTen[rounding];
    // Anything larger, infinities included, is written as the largest magnitude.
    bool negative = value < 0;
    u64 whole = kLargestWhole;
    u64 fraction = 0;
    // With 3 decimals, 3.14159 becomes 3142, later split into whole 3 and fraction 142. Under the
    // default rounding mode ties go to the even neighbour, so 2.5 without decimals becomes 2.
    const double scaled = std::nearbyint(value / kRoundingSteps[rounding]);
    // The bound lies below 2^63, about 9.22e18, so the cast to s64 is defined. Infinities fail
    // this test and the next one, and keep the largest whole.
    if (std::fabs(scaled) < 9.0e18)
    {
        // Digits come from the rounded integer, never from the double, so none is lost.
        const s64 rounded = static_cast<s64>(scaled);
        const u64 magnitude = Magnitude(rounded);
        // Taking the sign from the rounded integer avoids a negative zero: -0.0004 with 3 decimals
        // gives 0.000.
        negative = rounded < 0;
        // The largest whole is accepted only with a zero fraction; 999999999999.5 with one decimal
        // is written as 999999999999.0. For units of 1e8 and more the product wraps, but then the
        // first test already holds, since the magnitude is at most 9.0e18.
        if (magnitude / unit < kLargestWhole || magnitude == kLargestWhole * unit)
        {
            whole = magnitude / unit;
            fraction = magnitude % unit;
        }
    }
    else if (std::fabs(value) <= static_cast<double>(kLargestWhole))
    {
        // Steps too fine for 64-bit integers: the double is coarser than the step.
        if (negative)
        {
            value = -value;
            *p++ = '-';
        }
        // Reached, for instance, by 1.0e11 with 8 decimals, which scales to 1.0e19. At most 12
        // whole digits get here, so the text stays far below 400 characters.
        return std::to_chars(p, buffer + 400, value, std::chars_format::fixed, static_cast<int>(printed)).ptr;
    }
    if (negative) *p++ = '-';
    char digits[24];
    char* digitsEnd = digits + sizeof digits;
    char* first = FormatInteger(digitsEnd, whole, false, 1);
    while (first != digitsEnd)
        *p++ = *first++;
    if (printed == 0) return p;
    *p++ = '.';
    for (u32 k = 0; k < printed; ++k)
    {
        // Takes the digits from the highest place down, which keeps leading zeros: fraction 5 with
        // rounding 3 uses steps 100, 10 and 1 and gives 005. Past the rounded places the index
        // would wrap, so zeros are written instead.
        if (k < rounding)
        {
            const u64 step = kPowersOfTen[rounding - 1 - k];
            *p++ = static_cast<char>('0' + fraction / step);
            fraction %= step;
        }
        else
        {
            *p++ = '0';
        }
    }
    return p;
}

template <class C> Array<C> FixedText(double value, u32 decimals)
{
    char buffer[400];
    return FromBuffer<C>(buffer, FormatFixed(buffer, value, decimals));
}

template <class C> s32 ParseInt(ArrayViewOfType<const C> text)
{
    // Empty text gives 0. A minus counts only as the first character, and other unknown characters
    // are skipped, so 1a2 reads as 12.
    if (text.size == 0) return 0;
    u32 start = 0;
    u32 sign = 1;
    if (text.data[0] == '-')
    {
        start = 1;
        // This is -1 modulo 2^32. For -12 the loop adds 2 times -1, then 1 times -10, and the
        // final cast yields -12.
        sign = ~0u;
    }
    // Unsigned arithmetic: overflow wraps instead of being undefined.
    u32 result = 0;
    u32 multiplier = sign;
    for (u32 i = text.size; i-- > start;)
    {
        C c = text.data[i];
        if (c >= '0' && c <= '9')
        {
            result += static_cast<u32>(c - '0') * multiplier;
            multiplier *= 10u;
        }
        else if (c == '.')
        {
            // What has been summed so far stood to the right of the point, so it is dropped: 12.7
            // gives 12. With several points, the digits before the first one remain.
            result = 0;
            multiplier = sign;
        }
    }
    return static_cast<s32>(result);
}

// Digits of text[from, to), last first; zeros add nothing (and could meet an infinite multiplier).
template <class C> float SumDigits(const C* text, u32 from, u32 to, float& multiplier, float start)
{
    float value = start;
    for (u32 i = to; i-- > from;)
    {
        C c = text[i];
        if (c < '0' || c > '9') continue;
        if (c != '0') value += kDigitValues[c - '0'] * multiplier;
        // Grows for zeros too, so that they hold their place. The caller gets it back as ten to
        // the number of digits seen.
        multiplier *= 10.0f;
    }
    return value;
}

template <class C> float ParseFloat(ArrayViewOfType<const C> text)
{
    if (text.size == 0) return 0.0f;
    u32 start = 0;
    bool negative = false;
    if (text.data[0] == '-')
    {
        start = 1;
        negative = true;
    }
    // The text's size stands for no point found; the whole text is then read as the integer part.
    u32 point = text.size;
    for (u32 i = start; i < text.size; ++i)
    {
        if (text.data[i] == '.')
        {
            point = i;
            break;
        }
    }
    float fraction = 0.0f;
    if (point < text.size)
    {
        u32 end = point + 1;
        // Counts digits, not characters, up to 30. The multiplier therefore stays at or below
        // 1e30, within the range of a float.
        for (u32 digits = 0; end < text.size && digits < kMaxFractionDigits; ++end)
        {
            C c = text.data[end];
            if (c >= '0' && c <= '9') ++digits;
        }
        float m = 1.0f;
        fraction = SumDigits(text.data, point + 1, end, m, 0.0f);
        // For the digits 25 the sum is 25 and m is 100, which gives 0.25.
        fraction /= m;
    }
    float m = 1.0f;
    // Starting from the fraction adds the small terms before the large ones: 12.5 is summed as 0.5
    // + 2 + 10.
    float value = SumDigits(text.data, start, point, m, fraction);
    return negative ? -value : value;
}

void AppendUnit(Array<char>& output, u32 unit) { output.Push(static_cast<char>(unit)); }

// Appends one code as one to four UTF-8 bytes. 0xE9 takes the second branch and becomes 0xC3 0xA9.
void EncodeOne(u32 c, Array<char>& output)
{
    if (c <= 0x7F)
    {
        AppendUnit(output, c);
    }
    else if (c <= 0x7FF)
    {
        AppendUnit(output, 0xC0 | (c >> 6));
        AppendUnit(output, 0x80 | (c & 0x3F));
    }
    else if (c <= 0xFFFF)
    {
        AppendUnit(output, 0xE0 | (c >> 12));
        AppendUnit(output, 0x80 | ((c >> 6) & 0x3F));
        AppendUnit(output, 0x80 | (c & 0x3F));
    }
    else
    {
        // The mask keeps the lead byte well-formed; bits above the lowest 21 are lost.
        AppendUnit(output, 0xF0 | ((c >> 18) & 7));
        AppendUnit(output, 0x80 | ((c >> 12) & 0x3F));
        AppendUnit(output, 0x80 | ((c >> 6) & 0x3F));
        AppendUnit(output, 0x80 | (c & 0x3F));
    }
}
} // namespace

Array<char> ToCString(ArrayViewOfType<const wchar_t> text)
{
    Array<char> result;
    if (text.size > Array<char>::kDefaultCapacity) result.Reserve(text.size);
    u32 n = 0;
    // Counts first and copies after, dropping codes above 255. Both loops must apply the same
    // test, or the copy would not match the size set here. The comparison is signed, so where
    // wchar_t is a signed 32-bit type, negative codes are kept as well.
    for (u32 i = 0; i < text.size; ++i)
        n += static_cast<s32>(text.data[i]) <= 255;
    result.SetSize(n);
    char* out = result.GetData();
    for (u32 i = 0; i < text.size; ++i)
    {
        if (static_cast<s32>(text.data[i]) <= 255) *out++ = static_cast<char>(text.data[i]);
    }
    return result;
}

Array<char> ToCString(const Array<wchar_t>& text) { return ToCString(text.GetView()); }

Array<wchar_t> ToWString(ArrayViewOfType<const char> text)
{
    Array<wchar_t> result;
    if (text.size > Array<wchar_t>::kDefaultCapacity) result.Reserve(text.size);
    result.SetSize(text.size);
    wchar_t* out = result.GetData();
    // The cast through signed char gives one result whether plain char is signed or not: byte 0xE9
    // becomes -23 where wchar_t is signed.
    for (u32 i = 0; i < text.size; ++i)
        out[i] = static_cast<wchar_t>(static_cast<signed char>(text.data[i]));
    return result;
}

Array<wchar_t> ToWString(const Array<char>& text) { return ToWString(text.GetView()); }

void EncodeUTF8(ArrayViewOfType<const wchar_t> text, Array<char>& output)
{
    // Text is appended to what output already holds. Two bytes per character is an estimate, which
    // Push can outgrow; summing in 64 bits keeps large sizes from wrapping before they are
    // checked.
    u64 room = static_cast<u64>(output.GetSize()) + 2ull * text.size + 2ull;
    Detail::CheckArraySize(room);
    if (output.GetCapacity() < room) output.Reserve(static_cast<u32>(room));
    for (u32 i = 0; i < text.size; ++i)
    {
        u32 c = static_cast<u32>(text.data[i]);
        if (c >= 0xD800 && c <= 0xDFFF)
        {
            // Text that came from UTF-16: a pair is one character, a lone half is dropped.
            if (c <= 0xDBFF && i + 1 < text.size)
            {
                u32 low = static_cast<u32>(text.data[i + 1]);
                if (low >= 0xDC00 && low <= 0xDFFF)
                {
                    // The pair 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
                    // step of i then passes over the second half.
                    EncodeOne(0x10000u + ((c - 0xD800u) << 10) + (low - 0xDC00u), output);
                    ++i;
                }
            }
            continue;
        }
        EncodeOne(c, output);
    }
}

void DecodeUTF8(ArrayViewOfType<const char> bytes, Array<wchar_t>& output)
{
    // Replaces the previous content, whereas EncodeUTF8 appends.
    output.Clear();
    const u8* data = reinterpret_cast<const u8*>(bytes.data);
    const u32 n = bytes.size;
    u32 i = 0;
    while (i < n)
    {
        bool cut = false;
        // The loop has no step of its own and relies on this call to move i forward.
        const u32 c = DecodeOneUTF8(data, n, i, &cut);
        if (cut)
        {
            // A sequence cut short by the end of the text.
            output.Push(wchar_t(0));
            return;
        }
        output.Push(static_cast<wchar_t>(c));
    }
}

Array<char> ToCString(u32 value, u32 minDigits) { return IntegerText<char>(value, minDigits); }
Array<char> ToCString(u64 value, u32 minDigits) { return IntegerText<char>(value, minDigits); }
Array<char> ToCString(s32 value, u32 minDigits) { return IntegerText<char>(value, minDigits); }
Array<char> ToCString(s64 value, u32 minDigits) { return IntegerText<char>(value, minDigits); }
Array<wchar_t> ToWString(u32 value, u32 minDigits) { return IntegerText<wchar_t>(value, minDigits); }
Array<wchar_t> ToWString(u64 value, u32 minDigits) { return IntegerText<wchar_t>(value, minDigits); }
Array<wchar_t> ToWString(s32 value, u32 minDigits) { return IntegerText<wchar_t>(value, minDigits); }
Array<wchar_t> ToWString(s64 value, u32 minDigits) { return IntegerText<wchar_t>(value, minDigits); }

Array<char> ToCString(float value, u32 decimals)
{
    // Widening to double is exact, so the printed digits are those of the float itself.
    return FixedText<char>(static_cast<double>(value), decimals);
}
Array<char> ToCString(double value, u32 decimals) { return FixedText<char>(value, decimals); }
Array<wchar_t> ToWString(float value, u32 decimals)
{
    return FixedText<wchar_t>(static_cast<double>(value), decimals);
}
Array<wchar_t> ToWString(double value, u32 decimals) { return FixedText<wchar_t>(value, decimals); }

s32 ToInt(ArrayViewOfType<const char> text) { return ParseInt(text); }
s32 ToInt(ArrayViewOfType<const wchar_t> text) { return ParseInt(text); }
float ToFloat(ArrayViewOfType<const char> text) { return ParseFloat(text); }
float ToFloat(ArrayViewOfType<const wchar_t> text) { return ParseFloat(text); }

bool CompareStart(const Array<wchar_t>& text, ArrayViewOfType<const wchar_t> prefix)
{
    // This test keeps the indexing below within the text. An empty prefix matches every text, and
    // case matters.
    if (text.GetSize() < prefix.size) return false;
    for (u32 i = 0; i < prefix.size; ++i)
    {
        if (text[i] != prefix.data[i]) return false;
    }
    return true;
}

void SetRandomSeed(s32 seed) { Detail::gRandomState = static_cast<u32>(seed); }

s32 Random()
{
    // The product and sum wrap modulo 2^32, and the new state is itself the result, so a seed
    // fixes the whole sequence. Results cover negative numbers too: after seed 0 the first is
    // -740551042.
    Detail::gRandomState = Detail::gRandomState * 3265436265u + 3554416254u;
    return static_cast<s32>(Detail::gRandomState);
}
} // namespace Strova
