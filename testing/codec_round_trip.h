#pragma once
// The codec's round trip over outside bytes, for the fuzz targets of the libraries whose types
// the codec carries: each tag picks the form of the next value; what was read is written again
// and read back twice. The decoder must never read outside the input, and a stream it wrote
// must read back to the same bytes (equal keys come back in reverse order, so two more passes
// restore the first). Header only; it stands on strova_data alone.
#include "strova/data/codec.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace Testing
{
using CodecForm = void (*)(Strova::Data::Decoder&, Strova::Data::Encoder&);

template <class T> void PassValue(Strova::Data::Decoder& decoder, Strova::Data::Encoder& encoder)
{
    T value{};
    Strova::Data::Decode(decoder, value);
    if (!decoder.HasFailed()) Strova::Data::Encode(encoder, value);
}

// Returns false when the decoder failed.
inline bool PassForms(const CodecForm* forms, Strova::u8 count, Strova::ArrayViewOfType<const Strova::u8> input,
                      Strova::Array<Strova::u8>& output)
{
    Strova::Data::Decoder decoder(input);
    Strova::Data::Encoder encoder(output);
    while (!decoder.IsAtEnd() && !decoder.HasFailed())
    {
        const Strova::u8 tag = static_cast<Strova::u8>(decoder.Read<Strova::u8>() % count);
        const Strova::u32 before = output.GetSize();
        encoder.Append(tag);
        forms[tag](decoder, encoder);
        if (decoder.HasFailed()) output.SetSize(before);
    }
    return !decoder.HasFailed();
}

// The body of a target's LLVMFuzzerTestOneInput: aborts on a round trip that does not hold.
template <std::size_t N> int RoundTripForms(const CodecForm (&forms)[N], const unsigned char* data, std::size_t size)
{
    static_assert(N > 0 && N < 256);
    if (size > 1u << 20) return 0;
    Strova::Array<Strova::u8> first, second, third;
    PassForms(forms, N, Strova::ArrayViewOfType<const Strova::u8>(data, static_cast<Strova::u32>(size)), first);
    if (!PassForms(forms, N, first, second) || !PassForms(forms, N, second, third)) std::abort();
    if (third.GetSize() != first.GetSize() ||
        (first.GetSize() && std::memcmp(third.GetData(), first.GetData(), first.GetSize()) != 0))
        std::abort();
    return 0;
}
} // namespace Testing
