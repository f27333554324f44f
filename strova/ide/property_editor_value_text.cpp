/*
 * Converts property values between raw bytes and the text a user reads or types. ValueToString
 * picks a formatter by type: numeric types go through Join, which cuts the bytes into fixed-size
 * elements, while binary and string data have their own paths. StringToValue runs the other way,
 * narrowing the typed text to UTF-8 first and then splitting numeric lists at commas. No state is
 * kept between calls, so the two directions agree only as long as their separators, element widths
 * and line-break substitution match.
 */
#include "strova/ide/property_editor_value_text.h"

#include "strova/core/convert.h"
#include "strova/core/text.h"
#include "strova/data/hex.h"

#include <cmath>
#include <cstring>

namespace Strova::IDE::Detail::PropertyEditorText
{
namespace
{
using CView = ArrayViewOfType<const char>;

const CView kInvalid("[Invalid]");

u32 WidthOf(Type type)
{
    switch (type)
    {
    case PropertyEditorInterface::kU8: return 1;
    case PropertyEditorInterface::kU16: return 2;
    case PropertyEditorInterface::kU32:
    case PropertyEditorInterface::kK32:
    case PropertyEditorInterface::kF32: return 4;
    case PropertyEditorInterface::kU64: return 8;
    default: return 0;
    }
}

template <class T> Array<char> Join(ArrayViewOfType<const u8> bytes, Array<char> (*text)(T))
{
    // An empty value counts as invalid too, not as an empty list. Six bytes read as 32-bit
    // elements leave 6 % 4 = 2 over, so the whole value is refused rather than shown in part.
    if (bytes.size == 0 || bytes.size % sizeof(T) != 0) return Array<char>(kInvalid);
    Array<char> out;
    for (u32 at = 0; at < bytes.size; at += sizeof(T))
    {
        T value;
        // Copied rather than read through a cast pointer, since the bytes need not be aligned for
        // T.
        std::memcpy(&value, bytes.data + at, sizeof(T));
        if (at) out.Push(',');
        out.Push(text(value).GetView());
    }
    return out;
}

// The overloads share one name so that &UnsignedText resolves by the T given to Join.
Array<char> UnsignedText(u8 v) { return ToCString(static_cast<u32>(v)); }
Array<char> UnsignedText(u16 v) { return ToCString(static_cast<u32>(v)); }
Array<char> UnsignedText(u32 v) { return ToCString(v); }
Array<char> UnsignedText(u64 v) { return ToCString(v); }
Array<char> FloatText(float v) { return ToCString(v, 2); }

// Truncated toward zero; beyond the signed 32-bit range the 64-bit value is kept, so each
// width takes its low bits (U64 all of them).
s64 Truncate(float value)
{
    // NaN and the infinities become 0, as converting them to an integer is undefined.
    if (!std::isfinite(value)) return 0;
    const double t = std::trunc(static_cast<double>(value));
    // As a double this limit rounds up to 2^63, the first value too large for s64, so the cast
    // below stays defined.
    if (t >= 9223372036854775807.0) return INT64_MAX;
    if (t <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<s64>(t);
}

void PushElement(Array<u8>& out, CView part, u32 width)
{
    if (part.size > 0 && part.data[0] == '$')
    {
        // The exact form counts only when it yields precisely one element's bytes. It is needed
        // for values such as 16777217, which no float holds: "$01000001" stores it in a U32.
        Array<u8> exact = Data::HexToBytes(part.Sub(1, part.size - 1));
        if (exact.GetSize() == width)
        {
            out.Push(exact.GetView());
            return;
        }
    }
    const u64 value = static_cast<u64>(Truncate(ToFloat(part)));
    u8 bytes[8];
    std::memcpy(bytes, &value, sizeof bytes);
    // Taking the first bytes keeps the low ones on a little-endian machine: 300 in a U8 becomes
    // 44, and -1 becomes 255.
    out.Push(ArrayViewOfType<const u8>(bytes, width));
}
} // namespace

template <class T> Array<char> IntegralToString(ArrayViewOfType<const u8> bytes)
{
    return Join<T>(bytes, &UnsignedText);
}
// The header only declares the template, so each element type used from another source file needs
// an instantiation here.
template Array<char> IntegralToString<u32>(ArrayViewOfType<const u8> bytes);

Array<char> ValueToString(Type type, ArrayViewOfType<const u8> bytes, bool multiLine)
{
    switch (type)
    {
    case PropertyEditorInterface::kU8: return Join<u8>(bytes, &UnsignedText);
    case PropertyEditorInterface::kU16: return Join<u16>(bytes, &UnsignedText);
    case PropertyEditorInterface::kU32:
    case PropertyEditorInterface::kK32: return IntegralToString<u32>(bytes);
    case PropertyEditorInterface::kU64: return Join<u64>(bytes, &UnsignedText);
    case PropertyEditorInterface::kF32: return Join<float>(bytes, &FloatText);
    case PropertyEditorInterface::kBin:
        // 64 bytes are still written out in hex; 65 give "[65 bytes]", a summary from which
        // StringToValue cannot rebuild the value.
        if (bytes.size > 64)
        {
            Array<char> out("[");
            out.Push(ToCString(bytes.size).GetView());
            out.Push(CView(" bytes]"));
            return out;
        }
        return Data::BytesToHex(bytes, false);
    case PropertyEditorInterface::kCStr:
    {
        Array<char> out;
        for (u8 c : bytes)
        {
            // Drops control bytes, including stored nulls and line breaks. Bytes from 0x80 up
            // pass, which keeps UTF-8 sequences whole.
            if (c < 0x20) continue;
            out.Push(multiLine && c == ';' ? '\n' : static_cast<char>(c));
        }
        return out;
    }
    default: return Data::BytesToHex(bytes, false);
    }
}

Array<u8> StringToValue(const Array<wchar_t>& wide, Type type)
{
    const Array<char> text = Narrow(wide.GetView());
    Array<u8> out;
    switch (type)
    {
    case PropertyEditorInterface::kU8:
    case PropertyEditorInterface::kU16:
    case PropertyEditorInterface::kU32:
    case PropertyEditorInterface::kU64:
    case PropertyEditorInterface::kK32:
        for (CView part : Explode(text, ','))
            PushElement(out, part, WidthOf(type));
        break;
    case PropertyEditorInterface::kF32:
        for (CView part : Explode(text, ','))
        {
            const float value = ToFloat(part);
            u8 bytes[4];
            std::memcpy(bytes, &value, sizeof bytes);
            out.Push(ArrayViewOfType<const u8>(bytes, 4));
        }
        break;
    case PropertyEditorInterface::kBin: out = Data::HexToBytes(text.GetView()); break;
    case PropertyEditorInterface::kCStr:
        // Undoes the multi-line display; a typed ";" and a line break end up as the same stored
        // byte.
        for (char c : text)
            out.Push(static_cast<u8>(c == '\n' ? ';' : c));
        break;
    default: break;
    }
    return out;
}

Array<wchar_t> Widen(ArrayViewOfType<const char> text)
{
    Array<wchar_t> out;
    DecodeUTF8(text, out);
    return out;
}

Array<char> Narrow(ArrayViewOfType<const wchar_t> text)
{
    Array<char> out;
    EncodeUTF8(text, out);
    return out;
}
} // namespace Strova::IDE::Detail::PropertyEditorText
