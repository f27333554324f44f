#include "engine/mp3_loader.h"

#include "dsp/mp3_decoder.h"
#include "dsp/mp3_iterator.h"

#include <cstring>
#include <memory>

namespace Tessaline::Engine
{
bool LoadMP3(Strova::File::InStream& stream, DSP::Sample& sample)
{
    if (stream.remaining > kMaxMP3Bytes) return false;
    const Strova::Array<Strova::u8> bytes = stream.ReadAll();
    const unsigned int size = bytes.GetSize();

    OpenMP3::Library library;
    OpenMP3::Iterator iterator(library, bytes.GetData(), size);
    OpenMP3::Frame frame;
    Strova::u64 total = 0;
    while (iterator.GetNext(frame))
        total += frame.samples;
    // The sample library keeps the text as the reason the sample is silent.
    if (total == 0 && iterator.GetLastError() == OpenMP3::kErrorNotMPEG1)
        throw "MPEG-2 and MPEG-2.5 streams (below 32 kHz) are not read";
    // Both channels count, as the file readers count theirs: a low-rate stream holds many
    // minutes in few bytes, and is refused before its frames are allocated and decoded.
    if (total * 2 > DSP::Sample::kMaxValues) throw "longer than the longest sample taken";
    if (total == 0 || !sample.Allocate(2, static_cast<Strova::u32>(total))) return false;

    // The decoder's state is large: keep it off the stack of whichever thread loads.
    auto decoder = std::make_unique<OpenMP3::Decoder>(library);
    auto output = std::make_unique<float[][1152]>(2);
    float* left = sample.GetChannel(0);
    float* right = sample.GetChannel(1);
    Strova::u32 at = 0, decoded = 0;
    unsigned int rateIndex = 0;
    iterator.Reset();
    while (iterator.GetNext(frame) && at < total)
    {
        const Strova::u32 n = frame.samples < total - at ? frame.samples : static_cast<Strova::u32>(total - at);
        rateIndex = frame.samplerate_index;
        if (n == 0) continue;
        if (decoder->ProcessFrame(frame, output.get()) == 0)
        {
            std::memset(left + at, 0, sizeof(float) * n);
            std::memset(right + at, 0, sizeof(float) * n);
        }
        else
        {
            std::memcpy(left + at, output[0], sizeof(float) * n);
            std::memcpy(right + at, output[1], sizeof(float) * n);
            ++decoded;
        }
        at += n;
    }
    if (decoded == 0) return false;
    sample.SetSampleRate(static_cast<float>(OpenMP3::kSampleRates[rateIndex < 3 ? rateIndex : 0]));
    return true;
}
} // namespace Tessaline::Engine
