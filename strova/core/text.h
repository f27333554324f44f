#pragma once
#include "strova/core/array.h"
#include "strova/core/convert.h"
#include "strova/core/key.h"
#include "strova/core/object_of.h"
#include "strova/core/sequence.h"

#include <type_traits>

namespace Strova
{
namespace Detail
{
// Every text kind the routines take, read as a view of its units.
template <class C> ArrayViewOfType<const C> TextViewOf(ArrayViewOfType<const C> text) { return text; }
template <class C> ArrayViewOfType<const C> TextViewOf(ArrayViewOfType<C> text) { return text; }
template <class C>
requires IsTextChar<C> ArrayViewOfType<const C> TextViewOf(const Array<C>& text) { return text.GetView(); }
template <class C, std::size_t N>
requires IsTextChar<C> ArrayViewOfType<const C> TextViewOf(const C (&text)[N])
{
    return ArrayViewOfType<const C>(text);
}

template <class Text> using TextCharOf = typename decltype(TextViewOf(std::declval<const Text&>()))::Char;

// A field as the output asks for it: a view into the text, its key, or its number.
template <class Out, class C> Out MakeField(ArrayViewOfType<const C> field)
{
    if constexpr (std::is_same_v<Out, ArrayViewOfType<const C>>)
    {
        return field;
    }
    else if constexpr (std::is_same_v<Out, Key>)
    {
        return Key(Djb2(std::basic_string_view<C>(field.data, field.size)));
    }
    else
    {
        return Out(ToInt(field));
    }
}

template <class Out, class C> void PushField(Array<Out>& output, const C* data, u32 from, u32 to)
{
    output.Push(MakeField<Out, C>(ArrayViewOfType<const C>(data + from, to - from)));
}

template <class C, class Out>
Array<Out>& ExplodeAt(ArrayViewOfType<const C> text, C separator, Array<Out>& output)
{
    u32 f = 0;
    for (u32 i = 0; i < text.size; ++i)
    {
        if (text.data[i] == separator)
        {
            PushField(output, text.data, f, i);
            f = i + 1;
        }
    }
    if (f < text.size) PushField(output, text.data, f, text.size);
    return output;
}

template <class C> bool MatchesAt(const C* text, ArrayViewOfType<const C> pattern)
{
    for (u32 k = 0; k < pattern.size; ++k)
    {
        if (text[k] != pattern.data[k]) return false;
    }
    return true;
}

// Lowest position from `from` where the pattern starts, or the text's size.
template <class C> u32 FindFrom(ArrayViewOfType<const C> text, ArrayViewOfType<const C> pattern, u32 from)
{
    if (pattern.size == 0 || pattern.size > text.size) return text.size;
    for (u32 p = from; p + pattern.size <= text.size; ++p)
    {
        if (MatchesAt(text.data + p, pattern)) return p;
    }
    return text.size;
}

template <class C, class Out>
Array<Out>& ExplodeAt(ArrayViewOfType<const C> text, ArrayViewOfType<const C> separator, Array<Out>& output)
{
    u32 f = 0;
    // An empty separator never matches, so the whole text is one field.
    if (separator.size != 0)
    {
        while (text.size - f >= separator.size)
        {
            u32 p = FindFrom(text, separator, f);
            if (p == text.size) break;
            PushField(output, text.data, f, p);
            f = p + separator.size;
        }
    }
    if (f < text.size) PushField(output, text.data, f, text.size);
    return output;
}
} // namespace Detail

// Splits text at every separator and appends one element per field to output: a view into
// the text (valid while the text lives unchanged), the field's key or its number. A
// separator at the very end gives no empty last field; an empty text gives none at all.
template <class Text, class Out>
Array<Out>& Explode(const Text& text, Detail::TextCharOf<Text> separator, Array<Out>& output)
{
    return Detail::ExplodeAt(Detail::TextViewOf(text), separator, output);
}
template <class Text, class Out>
Array<Out>& Explode(const Text& text, ArrayViewOfType<const Detail::TextCharOf<Text>> separator,
                    Array<Out>& output)
{
    return Detail::ExplodeAt(Detail::TextViewOf(text), separator, output);
}
// The fields as views, in an array of exactly their number.
template <class Text>
Array<ArrayViewOfType<const Detail::TextCharOf<Text>>> Explode(const Text& text,
                                                               Detail::TextCharOf<Text> separator)
{
    Array<ArrayViewOfType<const Detail::TextCharOf<Text>>> fields;
    Explode(text, separator, fields);
    return decltype(fields)(fields.GetView());
}

// The parts joined by one separator between neighbours.
Array<char> Merge(const Array<ArrayViewOfType<const char>>& parts, ArrayViewOfType<const char> separator);
Array<wchar_t> Merge(const Array<ArrayViewOfType<const wchar_t>>& parts,
                     ArrayViewOfType<const wchar_t> separator);

// Every occurrence of pattern replaced, left to right and without overlap; replaced text is
// not searched again. An empty pattern matches nowhere.
Array<char> Replace(ArrayViewOfType<const char> text, ArrayViewOfType<const char> pattern,
                    ArrayViewOfType<const char> replacement);
Array<wchar_t> Replace(ArrayViewOfType<const wchar_t> text, ArrayViewOfType<const wchar_t> pattern,
                       ArrayViewOfType<const wchar_t> replacement);

// The text between open and close, added whatever it already starts or ends with.
Array<char> Enclose(Array<char> text, char open, char close);
Array<wchar_t> Enclose(Array<wchar_t> text, wchar_t open, wchar_t close);

// The keys of a set of wide texts, in the set's order, each with its own letter case.
Array<Array<wchar_t>> ToArray(const Sequence<Array<wchar_t>, Detail::Null, CaseInsensitive>& keys);
} // namespace Strova
