/*
 * Ends, fades out or silences single lanes of a four-voice block, starting with all four parked at
 * construction.
 */
#include "sampler_v3/voice_block.h"

#include "sampler_v3/engine_x.h"

namespace SamplerV3
{
VoiceBlockImpl::VoiceBlockImpl() { ParkLanes(); }

void VoiceBlockImpl::OnEndLane(u32 lane)
{
    lane &= 3;
    laneBusy[lane] = 0;
    SetLane(lane, false);
    if (engineBlock) engineBlock->End(lane);
    // The lane's pointers are cleared before the reference is dropped, so the lane no longer
    // points at a snapshot this release may free.
    const Strova::Object* processor = laneProcessor[lane];
    laneProcessor[lane] = nullptr;
    laneZone[lane] = nullptr;
    laneZoneData[lane] = nullptr;
    if (processor) processor->ReleaseAtomic();
}

void VoiceBlockImpl::FastRelease(u32 lanes)
{
    for (u32 lane = 0; lane < 4; ++lane)
    {
        if (!(lanes & (1u << lane))) continue;
        const int l = static_cast<int>(lane);
        // At the hold's end the multiplier acts from the next step. Factor 1, target 0 and range
        // equal to the level make the fall start where the lane stands.
        ampEnv.phase.Set(l, ampEnvParams.holdEnd[l]);
        ampEnv.multiplier.Set(l, ampEnvParams.fastReleaseMultiplier);
        ampEnv.factor.Set(l, 1.0f);
        ampEnv.target.Set(l, 0.0f);
        ampEnv.range.Set(l, ampEnv.level[l]);
    }
}

void VoiceBlockImpl::ParkLane(u32 lane)
{
    lane &= 3;
    const int l = static_cast<int>(lane);
    // Interpolation reads one frame before the index, so the pointer lies past the buffer's start.
    sampleData[0][lane] = DSP::SamplePlayerV4::st_null + 4;
    sampleData[1][lane] = DSP::SamplePlayerV4::st_null + 4;
    forward[lane] = 0;
    startPos.Set(l, 0.0f);
    endPos.Set(l, 1.0f);
    increment[lane] = 0.0;
    position[lane] = 0.0;
}

void VoiceBlockImpl::ParkLanes()
{
    for (u32 lane = 0; lane < 4; ++lane)
        ParkLane(lane);
}
} // namespace SamplerV3
