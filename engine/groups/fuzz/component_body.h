#pragma once
// Frames outside bytes as one component chunk of the given version and reads it.
#include "zove/component.h"

namespace GroupFuzz
{
inline void DecodeBody(Zove::Component& component, Strova::u16 version, Strova::ArrayViewOfType<const Strova::u8> body)
{
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    encoder.Append(body.GetSize());
    encoder.Append(version);
    encoder.Append(body.GetData(), body.GetSize());
    Strova::Data::Decoder decoder(bytes.GetView());
    component.Decode(decoder, false);
}

inline Strova::Array<Strova::u8> EncodeBody(const Zove::Component& component)
{
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    component.Encode(encoder);
    return Strova::Array<Strova::u8>(Strova::ArrayViewOfType<const Strova::u8>(bytes.GetData() + 6, bytes.GetSize() - 6));
}

// What the first component writes, the second reads back and writes the same.
inline void CheckRoundTrip(const Zove::Component& first, Zove::Component& second, Strova::u16 version)
{
    const Strova::Array<Strova::u8> body = EncodeBody(first);
    DecodeBody(second, version, body.GetView());
    if (EncodeBody(second).GetView() != body.GetView()) __builtin_trap();
}
} // namespace GroupFuzz
