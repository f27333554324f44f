// Analyses outside bytes as audio: a header picks the rate, length, channels, identity and a
// property list with any keys and values; the rest is sample data (any floats, NaN and
// infinities included), repeated to the length. The analysis must end cleanly.
#include "drenn/fft_analysis.h"
#include "support.h"
#include "strova/system/base/thread.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Strova;

namespace
{
// The keys a property list may hold, and others nothing knows.
const Drenn::PropertyDef* const kDefinitions[] = {
    &Drenn::kBlockSize, &Drenn::kHopSize, &Drenn::kHorizontalAverage, &Drenn::kVerticalAverageWidth,
    &Drenn::kSnap,      &Drenn::kMonoFill, &Drenn::kFill,            &Drenn::kFillDiv,
    &Drenn::kEnhance,   &Drenn::kReference, &Drenn::kLoop,           &Drenn::kThreshold};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    DrennFuzz::StartInScratchCaches();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    if (size > 1u << 16) return 0;
    DrennFuzz::Reader in{data, size};
    float rate = in.Take<float>();
    const u32 frames = 2040 + in.Take<u16>() % 30000;
    const u8 flags = in.Take<u8>();
    const u8 count = in.Take<u8>() % 16;
    Drenn::Properties properties;
    for (u8 i = 0; i < count; ++i)
    {
        const u8 which = in.Take<u8>();
        const s32 value = in.Take<s32>();
        const Key key = which < std::size(kDefinitions) ? kDefinitions[which]->key : Key(in.Take<u32>());
        properties.Retrieve(key) = DSP::Integral32(value);
    }
    // Keep the 44.1 kHz length small enough to analyse quickly; odd rates go through as they are.
    if (std::isfinite(rate) && rate > 0.0f && frames * (44100.0 / rate) > 60000.0)
        rate = static_cast<float>(frames * 44100.0 / 60000.0);

    const std::size_t header = std::min(in.at, size);
    const std::size_t floats = (size - header) / 4;
    const bool stereo = flags & 1;
    std::vector<float> channels[2];
    for (std::vector<float>& channel : channels)
    {
        channel.assign(frames + 4, 0.0f); // readable past the end, as loaded samples are
        for (u32 i = 0; i < frames && floats; ++i)
            std::memcpy(&channel[i], data + header + 4 * ((i + (&channel - channels) * 7) % floats), 4);
    }
    Drenn::Sample sample;
    sample.channels[0] = channels[0].data();
    sample.channels[1] = flags & 2 ? nullptr : channels[1].data();
    sample.stereo = stereo;
    sample.frames = frames;
    sample.sampleRate = rate;
    sample.key = flags & 4 ? 0x12345678u : 5381u;

    Reference<Drenn::Analysis> analysis(Drenn::Analysis::Create(sample, properties));
    if (flags & 8)
        analysis->Cancel();
    while (!analysis->GetProgress().IsDone())
        System::SuspendThread(1);
    if (analysis->GetProgress().GetFraction() != 1.0f) std::abort();
    if (analysis->Is<Drenn::FftAnalysis>())
    {
        const auto& a = static_cast<const Drenn::FftAnalysis&>(*analysis);
        for (u32 r = 0; r < a.GetRecordCount(); ++r)
            if (a.GetRecord(r).GetGroupOnset() == nullptr || a.GetRecord(r).GetGroupGain() == nullptr) std::abort();
    }
    return 0;
}
