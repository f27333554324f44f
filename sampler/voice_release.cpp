#include "sampler/kernels.h"
#include "sampler/voice_pool.h"
#include "sampler_v3/kernel_instances.h"
#include "sampler_v3/mod_sources.h"

// The voice release: the named lanes of one block leave their held state. Each gets what its
// variant selects: the amp envelope's release, the modulation envelopes' releases, the end of
// its loop. Audio thread only; a handful of stores per lane.
namespace Sampler
{
namespace
{
using F4 = Strova::Vec::F4;
using SamplerV3::kLoopReleaseBound;
using SamplerV3::ReleaseEnvelope;

// A choke, panic or the voice limit put the lane into the fast release: a note-off must not
// slow it down to its own release.
bool InFastRelease(const VoiceBlock& b, u32 lane)
{
    const int l = static_cast<int>(lane);
    return b.ampEnv.multiplier[l] == b.chokeCoefficient && b.ampEnv.target[l] == 0.0f &&
           b.ampEnvParams.holdEnd[l] <= b.ampEnv.phase[l];
}

void EndLoop(VoiceBlock& b, u32 lane)
{
    const int l = static_cast<int>(lane);
    if (b.player.reverse[lane])
        b.loopStart.Set(l, -kLoopReleaseBound);
    else
        b.loopEnd.Set(l, kLoopReleaseBound);
    b.modulatedLoopLength = b.loopEnd - b.loopStart + F4(1.0f);
    b.loopMask[lane] = 0;
}
} // namespace

template <bool... kFlags> void OnReleaseRtBinder<kFlags...>::Call(GroupImpl& g, VoiceBlock& b)
{
    static_assert(sizeof...(kFlags) == 8);
    constexpr bool kBit[] = {kFlags...};
    constexpr bool kAmp = kBit[1], kModEnvs = kBit[2], kLoopRelease = kBit[3];
    if constexpr (kBit[4] || kBit[5] || kBit[6] || kBit[7])
    {
        const GroupFlags& f = g.flags;
        for (u32 lane = 0; lane < 4; ++lane)
        {
            if (!kBit[4 + lane]) continue;
            if constexpr (kAmp)
                if (f.sustainOn && !InFastRelease(b, lane)) ReleaseEnvelope(b.ampEnvParams, b.ampEnv, lane);
            if constexpr (kModEnvs)
                for (u32 i = 0; i < f.modEnvsUsed && i < 3; ++i)
                    if (f.modEnvSustain[i]) ReleaseEnvelope(b.modEnvParams[i], b.modEnv[i], lane);
            if constexpr (kLoopRelease || !kAmp) EndLoop(b, lane);
        }
    }
}

SAMPLERV3_INSTANCES64(SAMPLERV3_INSTANCE8, OnReleaseRtBinder, 0)
SAMPLERV3_INSTANCES64(SAMPLERV3_INSTANCE8, OnReleaseRtBinder, 64)
SAMPLERV3_INSTANCES64(SAMPLERV3_INSTANCE8, OnReleaseRtBinder, 128)
SAMPLERV3_INSTANCES64(SAMPLERV3_INSTANCE8, OnReleaseRtBinder, 192)
} // namespace Sampler
