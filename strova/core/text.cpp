/*
 * Builds joined, replaced and enclosed texts from one set of templates, with a thin overload for
 * each character width. Joining and replacing first work out the exact length in 64 bits and have
 * it checked before it is narrowed to u32, then fill the result through an advancing pointer. The
 * writing pass must produce exactly as many units as were counted, since the pointer itself is not
 * checked.
 */
#include "strova/core/text.h"

namespace Strova
{
namespace
{
template <class C> void Append(C*& out, ArrayViewOfType<const C> text)
{
    // The caller must have made room. An empty view may carry a null pointer, which memcpy must
    // not be given even for zero bytes.
    if (text.size) std::memcpy(out, text.data, sizeof(C) * text.size);
    out += text.size;
}

template <class C>
Array<C> MergeOf(const Array<ArrayViewOfType<const C>>& parts, ArrayViewOfType<const C> separator)
{
    Array<C> result;
    if (parts.Empty()) return result;
    // The early return keeps the subtraction from wrapping at zero parts. Three parts of one unit
    // joined by ", " need 2 * 2 + 3 = 7 units.
    u64 length = static_cast<u64>(separator.size) * (parts.GetSize() - 1);
    for (const auto& part : parts)
        length += part.size;
    Detail::CheckArraySize(length);
    result.SetSize(static_cast<u32>(length));
    C* out = result.GetData();
    for (u32 i = 0; i < parts.GetSize(); ++i)
    {
        if (i) Append(out, separator);
        Append(out, parts[i]);
    }
    return result;
}

template <class C>
Array<C> ReplaceOf(ArrayViewOfType<const C> text, ArrayViewOfType<const C> pattern,
                   ArrayViewOfType<const C> replacement)
{
    u64 count = 0;
    for (u32 p = Detail::FindFrom(text, pattern, 0); p < text.size; p = Detail::FindFrom(text, pattern, p))
    {
        ++count;
        // Stepping over the whole match rules out overlaps and must agree with how from advances
        // below, or the two passes would find different matches.
        p += pattern.size;
    }
    if (count == 0) return Array<C>(text);
    // Adding before subtracting keeps the unsigned sum from dipping below zero. For "aaaaa" with
    // "aa" replaced by "b" it is 5 + 2 * 1 - 2 * 2 = 3.
    u64 length = text.size + count * replacement.size - count * pattern.size;
    Detail::CheckArraySize(length);
    Array<C> result(static_cast<u32>(length));
    C* out = result.GetData();
    u32 from = 0;
    for (u32 p = Detail::FindFrom(text, pattern, 0); p < text.size; p = Detail::FindFrom(text, pattern, from))
    {
        Append(out, text.Sub(from, p - from));
        Append(out, replacement);
        from = p + pattern.size;
    }
    Append(out, text.Sub(from, text.size - from));
    return result;
}

template <class C> Array<C> EncloseOf(Array<C> text, C open, C close)
{
    // Room for both characters at once, so neither step reallocates.
    text.Reserve(text.GetSize() + 2);
    text.Push(close);
    text.Insert(0, open);
    return text;
}
} // namespace

Array<char> Merge(const Array<ArrayViewOfType<const char>>& parts, ArrayViewOfType<const char> separator)
{
    return MergeOf(parts, separator);
}

Array<wchar_t> Merge(const Array<ArrayViewOfType<const wchar_t>>& parts,
                     ArrayViewOfType<const wchar_t> separator)
{
    return MergeOf(parts, separator);
}

Array<char> Replace(ArrayViewOfType<const char> text, ArrayViewOfType<const char> pattern,
                    ArrayViewOfType<const char> replacement)
{
    return ReplaceOf(text, pattern, replacement);
}

Array<wchar_t> Replace(ArrayViewOfType<const wchar_t> text, ArrayViewOfType<const wchar_t> pattern,
                       ArrayViewOfType<const wchar_t> replacement)
{
    return ReplaceOf(text, pattern, replacement);
}

Array<char> Enclose(Array<char> text, char open, char close)
{
    // Moving passes on the buffer the parameter already owns, so the text is not copied again
    // here.
    return EncloseOf(std::move(text), open, close);
}

Array<wchar_t> Enclose(Array<wchar_t> text, wchar_t open, wchar_t close)
{
    return EncloseOf(std::move(text), open, close);
}

Array<Array<wchar_t>> ToArray(const Sequence<Array<wchar_t>, Detail::Null, CaseInsensitive>& keys)
{
    Array<Array<wchar_t>> result;
    // Sizing first creates the elements that the loop assigns to and avoids growing step by step.
    result.SetSize(keys.GetSize());
    for (u32 i = 0; i < keys.GetSize(); ++i)
        result[i] = keys.GetKey(i);
    return result;
}
} // namespace Strova
