// The container walker and the AIFF and AIFC readers on arbitrary bytes; the first byte
// picks the reader.
#include "dsp/sample.h"
#include "strova/file/riff.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Empty input has no byte to pick the reader; the upper bound also keeps size - 1 within u32.
    if (size < 1 || size > (1u << 24)) return 0;
    const bool compressed = data[0] & 1;
    Strova::Data::Dynamic chunks;
    Strova::File::Detail::UnpackChunkViews({data + 1, static_cast<Strova::u32>(size - 1)}, chunks);
    Strova::Reference<DSP::Sample> sample(new (*Strova::Detail::kStandardAllocator)
                                              DSP::Sample(Strova::Array<wchar_t>(), 1.0f, 1, 1));
    try
    {
        if (compressed)
            sample->LoadAIFF<true>(chunks);
        else
            sample->LoadAIFF<false>(chunks);
    }
    catch (const char*)
    {
        // A reader rejects input by throwing a string; the sample is reset here because the loop
        // below reads it either way.
        sample->InitNull();
    }
    float sum = 0.0f;
    // The 16 frames on either side touch the padding too, so the index must be signed.
    for (Strova::u32 c = 0; c < sample->GetChannelCount(); ++c)
        for (Strova::s64 f = -16; f < Strova::s64(sample->GetFrameCount()) + 16; ++f)
            sum += sample->GetChannel(c)[f];
    // Makes the result depend on the sum, so the reads can't be optimised away.
    return sum == 12345.0f;
}
