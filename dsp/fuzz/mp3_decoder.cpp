// Any bytes through the iterator and the decoder: no crash, every sample within -1 to 1, and no more
// samples than the frames promise.
#include "dsp/mp3_decoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static OpenMP3::Library library;
    static auto decoder = std::make_unique<OpenMP3::Decoder>(library);
    static float output[2][1152];
    decoder->Reset();
    OpenMP3::Iterator it(library, data, static_cast<unsigned int>(size));
    OpenMP3::Frame frame;
    while (it.GetNext(frame))
    {
        if (frame.data < data || frame.data + frame.size > data + size) std::abort();
        unsigned int n = decoder->ProcessFrame(frame, output);
        if (n > frame.samples) std::abort();
        for (unsigned int ch = 0; ch < 2; ++ch)
            for (unsigned int i = 0; i < n; ++i)
                if (!(output[ch][i] >= -1.0f && output[ch][i] <= 1.0f)) std::abort();
    }
    if (it.GetRemainder() > size) std::abort();
    return 0;
}
