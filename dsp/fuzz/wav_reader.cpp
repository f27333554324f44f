// The container walker and the WAV reader on arbitrary bytes.
#include "dsp/sample.h"
#include "dsp/waveform.h"
#include "strova/file/riff.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 24)) return 0;
    Strova::Data::Dynamic chunks;
    Strova::File::Detail::UnpackChunkViews({data, static_cast<Strova::u32>(size)}, chunks);
    Strova::Reference<DSP::Sample> sample(new (*Strova::Detail::kStandardAllocator)
                                              DSP::Sample(Strova::Array<wchar_t>(), 1.0f, 1, 1));
    try
    {
        sample->LoadWAVE(chunks);
    }
    catch (const char*)
    {
        sample->InitNull();
    }
    // Every frame and the padding around it must be readable.
    float sum = 0.0f;
    for (Strova::u32 c = 0; c < sample->GetChannelCount(); ++c)
        for (Strova::s64 f = -16; f < Strova::s64(sample->GetFrameCount()) + 16; ++f)
            sum += sample->GetChannel(c)[f];
    DSP::Waveform::Aquire(*sample, 0);
    return sum == 12345.0f;
}
