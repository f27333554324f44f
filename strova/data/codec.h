#pragma once
#include "strova/core/array.h"
#include "strova/core/object_of.h"
#include "strova/core/reference.h"
#include "strova/core/sequence.h"
#include "strova/core/tuple.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/data/legacy.h"

#include <type_traits>

// The one byte form of every value: Encode (encoder, value) appends it, Decode (decoder,
// value) reads it back. No tags, no padding, no overall length; text carries a 16-bit count,
// arrays, older text and sequences a 32-bit one.
namespace Strova::Data
{
extern const u8 kBool_2_Char[2];
namespace Detail
{
extern const bool kChar_2_Bool[2];

template <class T>
struct IsTextUnit : std::bool_constant<std::is_same_v<T, char> || std::is_same_v<T, wchar_t>>
{
};
template <class T> struct IsLegacyText : std::false_type
{
};
template <class C, int V> struct IsLegacyText<Legacy<Array<C>, V>> : IsTextUnit<C>
{
};
template <class T> struct IsArray : std::false_type
{
};
template <class T> struct IsArray<Array<T>> : std::true_type
{
};
template <class T> struct IsSequence : std::false_type
{
};
template <class K, class V, class C, bool F> struct IsSequence<Sequence<K, V, C, F>> : std::true_type
{
};
template <class T> struct IsValueReference : std::false_type
{
};
template <class T, bool K> struct IsValueReference<Reference<ObjectOf<T>, K>> : std::true_type
{
    using Value = T;
};

template <class T>
concept EncodesItself = requires(const T& value, Encoder& encoder)
{
    value.Encode(encoder);
};
template <class T>
concept DecodesItself = requires(T& value, Decoder& decoder)
{
    value.Decode(decoder);
};

// The fewest bytes a value's form can take; a count read from the input is checked against
// it before storage is reserved for that many values.
template <class T> struct MinimumSize
{
    static constexpr u32 value = []
    {
        if constexpr (PlainImage<T>)
            return static_cast<u32>(sizeof(T));
        else if constexpr (std::is_same_v<T, Strova::Detail::Null>)
            return 0u;
        else if constexpr (IsSequence<T>::value)
            return 4u;
        else if constexpr (std::is_same_v<T, bool>)
            return 1u;
        else if constexpr (IsLegacyText<T>::value)
            return static_cast<u32>(4 + (std::is_same_v<typename T::View::Char, char> ? 1 : 2));
        else if constexpr (IsArray<T>::value)
            return IsTextUnit<std::remove_cv_t<typename T::View::Char>>::value ? 2u : 4u;
        else if constexpr (IsValueReference<T>::value)
            return MinimumSize<typename IsValueReference<T>::Value>::value;
        else
            return 1u; // a record writes something
    }();
};
template <class... T> struct MinimumSize<Tuple<T...>>
{
    static constexpr u32 value = (MinimumSize<T>::value + ... + 0u);
};
template <class T> struct MinimumSize<ArrayViewOfType<T>>
{
    static constexpr u32 value = IsTextUnit<std::remove_cv_t<T>>::value ? 2u : 4u;
};

// A character above U+FFFF takes two 16-bit units (a surrogate pair); anything else one.
template <class C> constexpr bool IsPair(C c)
{
    const u32 code = static_cast<u32>(c);
    return code > 0xFFFFu && code <= 0x10FFFFu;
}

// How many of the characters fit in limit units, a pair never cut.
template <class C> u32 CharactersIn16(const C* text, u32 size, u32 limit, u32& units)
{
    units = 0;
    u32 n = 0;
    for (; n < size; ++n)
    {
        const u32 width = IsPair(text[n]) ? 2u : 1u;
        if (units + width > limit) break;
        units += width;
    }
    return n;
}

// The characters as UTF-16 units, little-endian; one outside Unicode keeps its low 16 bits.
template <class C> void WriteUnits16(Encoder& encoder, const C* text, u32 count, u32 units)
{
    u8* out = encoder.Extend(units * 2u);
    auto put = [&out](u32 unit)
    {
        out[0] = static_cast<u8>(unit);
        out[1] = static_cast<u8>(unit >> 8);
        out += 2;
    };
    for (u32 i = 0; i < count; ++i)
    {
        u32 code = static_cast<u32>(text[i]);
        if (IsPair(text[i]))
        {
            code -= 0x10000u;
            put(0xD800u + (code >> 10));
            put(0xDC00u + (code & 0x3FFu));
        }
        else
        {
            put(code);
        }
    }
}

// The units one by one, as stored (names hashed unit by unit).
inline void ReadUnits16(const u8* in, wchar_t* out, u32 count)
{
    for (u32 i = 0; i < count; ++i)
        out[i] = static_cast<wchar_t>(in[2 * i] | (in[2 * i + 1] << 8));
}

// UTF-16 units back to characters: a surrogate pair joins, a lone surrogate stays itself.
// Returns the number of characters.
inline u32 ReadText16(const u8* in, wchar_t* out, u32 units)
{
    u32 n = 0;
    for (u32 i = 0; i < units; ++i)
    {
        const u32 unit = static_cast<u32>(in[2 * i] | (in[2 * i + 1] << 8));
        const u32 next = i + 1 < units ? static_cast<u32>(in[2 * i + 2] | (in[2 * i + 3] << 8)) : 0u;
        if (unit >= 0xD800u && unit < 0xDC00u && next >= 0xDC00u && next < 0xE000u)
        {
            out[n++] = static_cast<wchar_t>(0x10000u + ((unit - 0xD800u) << 10) + (next - 0xDC00u));
            ++i;
        }
        else
        {
            out[n++] = static_cast<wchar_t>(unit);
        }
    }
    return n;
}

// The next units UTF-16 units of the decoder as characters; empty, the decoder failed, when
// they are not all there.
inline Array<wchar_t> TakeText16(Decoder& decoder, u32 units)
{
    Array<wchar_t> text;
    if (!decoder.CanHold(units, 2)) return text;
    const u8* in = decoder.Take(units * 2u);
    text.SetSize(units);
    text.SetSize(ReadText16(in, text.GetData(), units));
    return text;
}
} // namespace Detail

// Plain values: their image.
template <PlainImage T> void Encode(Encoder& encoder, const T& value) { encoder.Append(value); }
template <PlainImage T> void Decode(Decoder& decoder, T& value) { decoder.Read(value); }

inline void Encode(Encoder& encoder, bool value) { encoder.Append(kBool_2_Char[value ? 1 : 0]); }
inline void Decode(Decoder& decoder, bool& value) { value = Detail::kChar_2_Bool[decoder.Read<u8>() & 1]; }

// Nothing: the value of a set.
inline void Encode(Encoder&, const Strova::Detail::Null&) {}
inline void Decode(Decoder&, Strova::Detail::Null&) {}

// Records with their own members.
template <Detail::EncodesItself T> void Encode(Encoder& encoder, const T& record) { record.Encode(encoder); }
template <Detail::DecodesItself T> void Decode(Decoder& decoder, T& record) { record.Decode(decoder); }

// Views and arrays: text with a 16-bit count; other elements with a 32-bit count, plain
// ones as one block.
template <class T> void Encode(Encoder& encoder, ArrayViewOfType<T> view)
{
    using E = std::remove_cv_t<T>;
    // Text over 65535 units keeps its first 65535: the count must say what follows.
    if constexpr (std::is_same_v<E, char>)
    {
        u32 n = view.size > 0xFFFFu ? 0xFFFFu : view.size;
        encoder.Append(static_cast<u16>(n));
        encoder.Append(view.data, n);
    }
    else if constexpr (std::is_same_v<E, wchar_t>)
    {
        u32 units;
        u32 n = Detail::CharactersIn16(view.data, view.size, 0xFFFFu, units);
        encoder.Append(static_cast<u16>(units));
        Detail::WriteUnits16(encoder, view.data, n, units);
    }
    else if constexpr (PlainImage<E>)
    {
        encoder.Append(view.size);
        encoder.Append(view.data, static_cast<u32>(view.size * sizeof(E)));
    }
    else
    {
        encoder.Append(view.size);
        for (const E& element : view)
            Encode(encoder, element);
    }
}
template <class T> void Encode(Encoder& encoder, const Array<T>& array) { Encode(encoder, array.GetView()); }

template <class T> void Decode(Decoder& decoder, Array<T>& array)
{
    if constexpr (std::is_same_v<T, char> || std::is_same_v<T, wchar_t>)
    {
        u32 n = decoder.Read<u16>();
        if (!decoder.CanHold(n, sizeof(T) == 1 ? 1u : 2u))
        {
            array.Clear();
            return;
        }
        const u8* in = decoder.Take(n * (sizeof(T) == 1 ? 1u : 2u));
        array.SetSize(n);
        if constexpr (std::is_same_v<T, char>)
            std::memcpy(array.GetData(), in, n);
        else
            array.SetSize(Detail::ReadText16(in, array.GetData(), n));
    }
    else
    {
        u32 n = decoder.Read<u32>();
        if (!decoder.CanHold(n, Detail::MinimumSize<T>::value))
        {
            array.Clear();
            return;
        }
        if constexpr (PlainImage<T>)
        {
            array.SetSize(n);
            decoder.Read(array.GetData(), static_cast<u32>(n * sizeof(T)));
        }
        else
        {
            array.SetSize(n);
            for (u32 i = 0; i < n && !decoder.HasFailed(); ++i)
                Decode(decoder, array[i]);
            // As for plain elements: nothing of an array that did not read whole.
            if (decoder.HasFailed()) array.Clear();
        }
    }
}

// A byte view read from the input points into it; nothing is copied.
inline void Decode(Decoder& decoder, ArrayViewOfType<const u8>& view)
{
    u32 n = decoder.Read<u32>();
    const u8* bytes = decoder.Take(n);
    view = bytes ? ArrayViewOfType<const u8>(bytes, n) : ArrayViewOfType<const u8>();
}

// Older text: 32-bit count, the units, then a zero unit that readers skip unseen.
template <class C, int V> void Encode(Encoder& encoder, const Legacy<Array<C>, V>& text)
{
    if constexpr (std::is_same_v<C, char>)
    {
        encoder.Append(text.GetSize());
        encoder.Append(text.GetData(), text.GetSize());
        encoder.Append(u8(0));
    }
    else
    {
        u32 units;
        const u32 n = Detail::CharactersIn16(text.GetData(), text.GetSize(), 0x7FFFFFFFu, units);
        encoder.Append(units);
        Detail::WriteUnits16(encoder, text.GetData(), n, units);
        encoder.Append(u16(0));
    }
}
template <class C, int V> void Decode(Decoder& decoder, Legacy<Array<C>, V>& text)
{
    constexpr u32 kUnit = sizeof(C) == 1 ? 1u : 2u;
    u32 n = decoder.Read<u32>();
    if (!decoder.CanHold(static_cast<u64>(n) + 1u, kUnit))
    {
        text.Clear();
        return;
    }
    const u8* in = decoder.Take(n * kUnit);
    decoder.Skip(kUnit);
    text.SetSize(n);
    if constexpr (std::is_same_v<C, char>)
        std::memcpy(text.GetData(), in, n);
    else
        text.SetSize(Detail::ReadText16(in, text.GetData(), n));
}

namespace Detail
{
// Streams the members of a tuple from member I to the last, in order, through an encoder
// (constant tuple) or a decoder.
template <class T, std::size_t I, bool kFlag = false> struct TupleStreamer
{
    template <class S, class Tp> static void Stream(S& stream, Tp& tuple)
    {
        if constexpr (I < T::kSize)
        {
            if constexpr (std::is_same_v<S, Encoder>)
                Data::Encode(stream, tuple.template Get<I>());
            else
                Data::Decode(stream, tuple.template Get<I>());
            TupleStreamer<T, I + 1, kFlag>::Stream(stream, tuple);
        }
    }
};
} // namespace Detail

// Tuples with compound members: member by member. (Tuples of plain members of one width
// are plain images, which is the same bytes.)
template <class... T>
requires(!PlainImage<Tuple<T...>>) void Encode(Encoder& encoder, const Tuple<T...>& tuple)
{
    Detail::TupleStreamer<Tuple<T...>, 0, false>::Stream(encoder, tuple);
}
template <class... T>
requires(!PlainImage<Tuple<T...>>) void Decode(Decoder& decoder, Tuple<T...>& tuple)
{
    Detail::TupleStreamer<Tuple<T...>, 0, false>::Stream(decoder, tuple);
}

// Sequences: the count of pairs, then key and value of each in stored (key) order.
template <class K, class V, class C, bool F>
void Encode(Encoder& encoder, const Sequence<K, V, C, F>& sequence)
{
    encoder.Append(sequence.GetSize());
    for (const auto& item : sequence)
    {
        Encode(encoder, item.key);
        Encode(encoder, item.value);
    }
}

// Replaces the content. Pairs are inserted one by one, so the result is sorted whatever the
// input's order, and a run of equal keys comes back in the reverse of the written order.
template <class K, class V, class C, bool F> void Decode(Decoder& decoder, Sequence<K, V, C, F>& sequence)
{
    using S = Sequence<K, V, C, F>;
    sequence.Clear();
    u32 count = decoder.Read<u32>();
    if (count > S::kMaxSize ||
        !decoder.CanHold(count, Detail::MinimumSize<K>::value + Detail::MinimumSize<V>::value))
    {
        decoder.Fail();
        return;
    }
    if constexpr (requires { sequence.Reserve(count); }) sequence.Reserve(count);
    for (u32 i = 0; i < count; ++i)
    {
        K key{};
        V value{};
        Decode(decoder, key);
        Decode(decoder, value);
        if (decoder.HasFailed()) return;
        sequence.Insert(key, std::move(value));
    }
}

namespace Detail
{
// Reading a value object always makes a new one; an existing object is never shared or changed.
template <class O> struct ReferenceDecoder
{
    template <bool K> static void Decode(Decoder& decoder, Reference<O, K>& reference)
    {
        using V = typename O::Value;
        O* object;
        if constexpr (std::is_constructible_v<V, Strova::Detail::Allocator&>)
            object = new (*Strova::Detail::kStandardAllocator) O(*Strova::Detail::kStandardAllocator);
        else
            object = new (*Strova::Detail::kStandardAllocator) O();
        reference = object;
        Data::Decode(decoder, object->GetValue());
    }
};
} // namespace Detail

// A value object is stored as its value. A reference that holds no value object of the type
// writes the value type's default.
template <class T, bool K> void Encode(Encoder& encoder, const Reference<ObjectOf<T>, K>& reference)
{
    Object* object = reference.GetObject();
    if (object->Is<ObjectOf<T>>())
        Encode(encoder, static_cast<const ObjectOf<T>*>(object)->GetValue());
    else
        Encode(encoder, T());
}
template <class T, bool K> void Decode(Decoder& decoder, Reference<ObjectOf<T>, K>& reference)
{
    Detail::ReferenceDecoder<ObjectOf<T>>::Decode(decoder, reference);
}
} // namespace Strova::Data
