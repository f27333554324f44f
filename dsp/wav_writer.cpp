/*
 * Writes audio into a RIFF "WAVE" file in steps that must come in order. A create function makes
 * the writer and writes the format chunk, the data chunk is then opened on that writer, and the
 * function picked for the bit width scales, converts and appends block after block. No state ties
 * these steps together, so the caller has to give the same bit width to the format and to the
 * conversion.
 */
#include "dsp/wav_writer.h"

#include <cmath>
#include <cstring>

namespace DSP
{
namespace
{
using Strova::File::Detail::RIFF_Writer;

void PutU16(Strova::u8* p, unsigned v)
{
    p[0] = static_cast<Strova::u8>(v);
    p[1] = static_cast<Strova::u8>(v >> 8);
}
void PutU32(Strova::u8* p, Strova::u32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<Strova::u8>(v >> (8 * i));
}

float ClampGain(float gain)
{
    const float least = 0.000001f;
    // The negated test also catches NaN, which fails the comparison and so becomes the least gain.
    if (!(gain >= least)) return least;
    return gain > 1.0f ? 1.0f : gain;
}

// y times full scale, rounded to nearest even, within +-full scale (NaN gives 0).
Strova::s32 ToInteger(float y, double fullScale)
{
    double v = std::nearbyint(static_cast<double>(y) * fullScale);
    if (!(v == v)) return 0;
    // Clipped before the cast, since converting a double outside the s32 range is undefined. With
    // 16 bits, y = 1.5 gives 49150 and leaves as 32767.
    if (v > fullScale)
        v = fullScale;
    else if (v < -fullScale)
        v = -fullScale;
    return static_cast<Strova::s32>(v);
}

template <unsigned kBits, bool kStereo>
void WriteSamples(RIFF_Writer::Chunk& chunk, float gain, Strova::ArrayViewOfType<float> values)
{
    if (values.size == 0) return;
    gain = ClampGain(gain);
    float* v = values.data;
    auto* out = reinterpret_cast<Strova::u8*>(v);
    // Each result is no wider than its source, so the packing runs front to back in place.
    for (Strova::u32 i = 0; i < values.size; ++i)
    {
        const float y = v[i] * gain;
        // For 32 bits this store is the whole conversion. For the narrower widths it lands past
        // the packed bytes: at i = 2 with 24 bits, bytes 0 to 5 are packed and the store covers 8
        // to 11.
        v[i] = y;
        if constexpr (kBits == 16)
        {
            const Strova::s32 s = ToInteger(y, 32767.0);
            out[2 * i] = static_cast<Strova::u8>(s);
            out[2 * i + 1] = static_cast<Strova::u8>(s >> 8);
        }
        else if constexpr (kBits == 24)
        {
            const Strova::s32 s = ToInteger(y, 8388607.0);
            out[3 * i] = static_cast<Strova::u8>(s);
            out[3 * i + 1] = static_cast<Strova::u8>(s >> 8);
            out[3 * i + 2] = static_cast<Strova::u8>(s >> 16);
        }
    }
    chunk.Write(out, values.size * (kBits / 8));
}

// The format chunk, written and closed on a new writer.
Strova::Reference<RIFF_Writer> WriteFormat(RIFF_Writer* made, unsigned channels, float rate, unsigned bits)
{
    Strova::Reference<RIFF_Writer> writer(made);
    // Converting NaN, a negative or a too large float to u32 is undefined, so these are sorted out
    // first: NaN fails both tests and gives 0.
    const Strova::u32 integerRate = rate >= 4294967295.0f ? 0xFFFFFFFFu
                                    : rate > 0.0f         ? static_cast<Strova::u32>(rate)
                                                          : 0u;
    const unsigned bytes = bits / 8;
    Strova::u8 format[16];
    PutU16(format, bits == 32 ? 3 : 1);
    PutU16(format + 2, channels);
    PutU32(format + 4, integerRate);
    // Bytes per second: 48000 Hz, 2 channels and 24 bits give 48000 * 3 * 2 = 288000.
    PutU32(format + 8, integerRate * bytes * channels);
    PutU16(format + 12, bytes * channels);
    PutU16(format + 14, bytes * 8);
    {
        // Closed as it goes out of scope, which also stops it being the current chunk.
        RIFF_Writer::Chunk chunk(*writer, Strova::File::MakeID("fmt "));
        chunk.Write(format, sizeof format);
    }
    return writer;
}
} // namespace

Strova::Reference<RIFF_Writer> CreateWavWriter(const Strova::Array<wchar_t>& path, unsigned channels,
                                               float rate, unsigned bits)
{
    return WriteFormat(new (*Strova::Detail::kStandardAllocator)
                           RIFF_Writer(path.GetView(), Strova::File::MakeID("WAVE")),
                       channels, rate, bits);
}

Strova::Reference<RIFF_Writer> CreateWavWriter(Strova::Reference<Strova::System::File> file,
                                               unsigned channels, float rate, unsigned bits)
{
    return WriteFormat(new (*Strova::Detail::kStandardAllocator)
                           RIFF_Writer(std::move(file), Strova::File::MakeID("WAVE")),
                       channels, rate, bits);
}

// The chunk lives on the heap, unlike the format chunk, so it stays open across many writes until
// its last reference goes.
Strova::Reference<RIFF_Writer::Chunk> CreateWavDataWriter(RIFF_Writer& writer)
{
    return Strova::Reference<RIFF_Writer::Chunk>(
        new (*Strova::Detail::kStandardAllocator) RIFF_Writer::Chunk(writer, Strova::File::MakeID("data")));
}

WriteSamplesFn GetWavWriteSamplesFn(unsigned bits, bool stereo)
{
    switch (bits)
    {
    case 16:
        return stereo ? &WriteSamples<16, true> : &WriteSamples<16, false>;
    case 24:
        return stereo ? &WriteSamples<24, true> : &WriteSamples<24, false>;
    case 32:
        return stereo ? &WriteSamples<32, true> : &WriteSamples<32, false>;
    default:
        return nullptr;
    }
}
} // namespace DSP
