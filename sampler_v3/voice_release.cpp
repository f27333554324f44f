#include "sampler_v3/group.h"
#include "sampler_v3/voice_block.h"
#include "strova/core/binder.h"

// The voice release: the named lanes of a block leave their held state. Each gets what its
// variant selects: the amplitude envelope's release, the modulation envelopes' releases, the
// end of its loop. Audio thread only; a handful of stores per lane.
namespace SamplerV3
{
namespace
{
using F4 = Strova::Vec::F4;
using Envelope = VoiceBlockImpl::Envelope;

// Beyond any sample (an hour at 44.1 kHz): the play position never meets the loop again.
constexpr float kLoopReleaseBound = 158760000.0f;

// The envelope continues from the level it has reached, falling by its release multiplier.
void Release(const Envelope::Parameters& p, Envelope& e, u32 lane)
{
    const int l = static_cast<int>(lane);
    e.phase.Set(l, p.holdEnd[l]);
    e.multiplier.Set(l, p.releaseMultiplier[l]);
    e.factor.Set(l, 1.0f);
    e.target.Set(l, 0.0f);
    e.range.Set(l, e.level[l]);
}

// A choke or the voice limit put the lane into the fast release: a note-off must not slow it.
bool InFastRelease(const VoiceBlockImpl& b, u32 lane)
{
    const int l = static_cast<int>(lane);
    return b.ampEnv.multiplier[l] == b.ampEnvParams.fastReleaseMultiplier && b.ampEnv.target[l] == 0.0f &&
           b.ampEnvParams.holdEnd[l] <= b.ampEnv.phase[l];
}

void EndLoop(VoiceBlockImpl& b, u32 lane)
{
    const int l = static_cast<int>(lane);
    if (b.laneReverse[lane])
        b.loopStart.Set(l, -kLoopReleaseBound);
    else
        b.loopEnd.Set(l, kLoopReleaseBound);
    b.loopLength = b.loopEnd - b.loopStart + F4(1.0f);
    b.loopOn[lane] = 0;
}
} // namespace

template <bool... kFlags> void OnReleaseRtBinder<kFlags...>::Call(VoiceBlockImpl& b)
{
    static_assert(sizeof...(kFlags) == 8);
    constexpr bool kBit[] = {kFlags...};
    constexpr bool kAmp = kBit[1], kModEnvs = kBit[2], kLoopRelease = kBit[3];
    if constexpr (kBit[4] || kBit[5] || kBit[6] || kBit[7])
    {
        const GroupImpl& g = *b.group;
        for (u32 lane = 0; lane < 4; ++lane)
        {
            if (!kBit[4 + lane]) continue;
            if constexpr (kAmp)
                if (g.ampSustain && !InFastRelease(b, lane)) Release(b.ampEnvParams, b.ampEnv, lane);
            if constexpr (kModEnvs)
                for (u32 j = 0; j < g.activeModEnvs && j < 3; ++j)
                    if (g.modEnvs[j].sustain) Release(b.modEnvParams[j], b.modEnv[j], lane);
            if constexpr (kLoopRelease || !kAmp) EndLoop(b, lane);
        }
    }
}

const Kernels::ReleaseFn* GetReleaseKernels()
{
    return Strova::Detail::TBinder<OnReleaseRtBinder, 8>::kFunctions.data();
}
} // namespace SamplerV3
