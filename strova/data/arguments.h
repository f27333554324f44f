#pragma once
#include "strova/data/codec.h"

#include <concepts>

namespace Strova::Data
{
namespace Detail
{
// A view whose state is saved as a versioned chunk (the editor's Streamable panels).
template <class T>
concept StreamableState = requires(const T& view, Encoder& encoder)
{
    {
        view.OnEncode(encoder)
        } -> std::convertible_to<u16>;
};

// Appends the values' forms back to back.
template <class... T> void EncodeArgumentsR(Encoder& encoder, const T&... values)
{
    (Encode(encoder, values), ...);
}

// Reads the values in order; the caller tests the decoder's failure once afterwards.
template <class... T> void DecodeArgumentsR(Decoder& decoder, T&... values)
{
    (Decode(decoder, values), ...);
}

inline Array<u8> MakeRecordArray()
{
    Array<u8> bytes(*Strova::Detail::kStandardAllocator);
    bytes.DoAllocate<false>(12);
    return bytes;
}

// One value in a byte array. The raw form (kRaw, for wide text) is the characters' low 16 bits
// with no count; the other form is the value's encoded form.
template <class T, bool kRaw> struct Packer
{
    static Array<u8> Pack(const T& value);
    // False when the bytes end before the value they announce.
    static bool Unpack(const ArrayViewOfType<const u8> bytes, T& value);
};

template <> struct Packer<Array<wchar_t>, true>
{
    static Array<u8> Pack(const Array<wchar_t>& text)
    {
        Array<u8> bytes;
        Encoder encoder(bytes);
        u32 units;
        const u32 n = CharactersIn16(text.GetData(), text.GetSize(), 0x7FFFFFFFu, units);
        WriteUnits16(encoder, text.GetData(), n, units);
        return bytes;
    }
    static bool Unpack(const ArrayViewOfType<const u8> bytes, Array<wchar_t>& text)
    {
        u32 n = bytes.size / 2u; // an odd last byte is no character
        text.SetSize(n);
        text.SetSize(ReadText16(bytes.data, text.GetData(), n));
        return true;
    }
};

template <class T> struct Packer<T, false>
{
    static Array<u8> Pack(const T& value)
    {
        Array<u8> bytes = MakeRecordArray();
        Encoder encoder(bytes);
        Encode(encoder, value);
        return bytes;
    }
    static bool Unpack(const ArrayViewOfType<const u8> bytes, T& value)
    {
        Decoder decoder(bytes);
        Decode(decoder, value);
        return !decoder.HasFailed();
    }
};
} // namespace Detail

// The argument record of the values: their forms back to back in a new array.
template <class... T>
requires(!(sizeof...(T) == 1 &&
           (Detail::StreamableState<T> && ...))) Array<u8> EncodeArguments(const T&... values)
{
    Array<u8> bytes = Detail::MakeRecordArray();
    Encoder encoder(bytes);
    Detail::EncodeArgumentsR(encoder, values...);
    return bytes;
}

// A view's state chunk: u32 body size, u16 version, then the body its OnEncode writes.
template <Detail::StreamableState T> Array<u8> EncodeArguments(const T& view)
{
    Array<u8> bytes = Detail::MakeRecordArray();
    Encoder encoder(bytes);
    encoder.Append(u32(0));
    encoder.Append(u16(0));
    u16 version = view.OnEncode(encoder);
    u32 body = bytes.GetSize() - 6u;
    std::memcpy(bytes.GetData(), &body, 4);
    std::memcpy(bytes.GetData() + 4, &version, 2);
    return bytes;
}
} // namespace Strova::Data
