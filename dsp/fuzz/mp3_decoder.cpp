// Any bytes through the iterator and the decoder: no crash, every sample within -1 to 1, and no more
// samples than the frames promise.
#include "dsp/mp3_decoder.h"
#include "testing/fuzz_set_up.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace
{
// The decoder's tables and state, made once.
struct Rig
{
    OpenMP3::Library library;
    std::unique_ptr<OpenMP3::Decoder> decoder = std::make_unique<OpenMP3::Decoder>(library);
    float output[2][1152] = {};
};
} // namespace

// Outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Once<Rig>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Rig& rig = Testing::Once<Rig>();
    OpenMP3::Library& library = rig.library;
    std::unique_ptr<OpenMP3::Decoder>& decoder = rig.decoder;
    float (&output)[2][1152] = rig.output;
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
