#pragma once
// Stands in for the product's WAV metadata writer (the "smpl" and "acid" chunks): records the
// loop and beats it was handed, per call, instead of writing them. Install it with
// Tessaline::SetWavMetaDataWriter(&Testing::RecordWavMetaData).
#include "dsp/sample.h"
#include "strova/data/dynamic.h"
#include "strova/file/riff.h"

#include <mutex>
#include <vector>

namespace Testing
{
struct WavMetaDataCall
{
    float rate = 0.0f;
    Strova::u32 frames = 0;
    double beats = -1.0; // -1 when absent
    bool hasLoop = false;
    Strova::u32 loopStart = 0;
    Strova::u32 loopEnd = 0;
};

inline std::vector<WavMetaDataCall>& WavMetaDataCalls()
{
    static std::vector<WavMetaDataCall> calls;
    return calls;
}

inline std::mutex& WavMetaDataLock()
{
    static std::mutex lock;
    return lock;
}

inline void RecordWavMetaData(Strova::File::Detail::RIFF_Writer&, float rate, Strova::u32 frames,
                              const Strova::Data::Dynamic& metadata)
{
    WavMetaDataCall call;
    call.rate = rate;
    call.frames = frames;
    Strova::Object* found = nullptr;
    metadata.OnQueryObject(DSP::Sample::Beats::AddressOf(DSP::Sample::kBeats), found);
    if (found) call.beats = static_cast<DSP::Sample::Beats*>(found)->GetValue();
    found = nullptr;
    metadata.OnQueryObject(DSP::Sample::Loop::AddressOf(DSP::Sample::kLoop), found);
    if (found)
    {
        const auto& loop = static_cast<DSP::Sample::Loop*>(found)->GetValue();
        call.hasLoop = true;
        call.loopStart = Strova::Get<0>(loop);
        call.loopEnd = Strova::Get<1>(loop);
    }
    std::lock_guard<std::mutex> guard(WavMetaDataLock());
    WavMetaDataCalls().push_back(call);
}
} // namespace Testing
