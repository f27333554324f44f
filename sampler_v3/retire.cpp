#include "sampler_v3/component.h"
#include "sampler_v3/engine_x.h"
#include "sampler_v3/kernel_instances.h"
#include "sampler_v3/lanes.h"
#include "strova/core/binder.h"

namespace SamplerV3
{
namespace
{
using F4 = Strova::Vec::F4;

} // namespace

// Lane retirement for the lanes in use named by the flags: a lane stays while its envelope is
// before its hold end or above the floor, and only while its playback is alive. Ended lanes are
// freed in ascending order; a block left without lanes goes to the tail of the free blocks, and
// a group left without blocks leaves the active groups. Nothing is freed here: the snapshot
// references dropped are also held by the core.
template <bool... kLanes> u32 ProcessActivityBinder<kLanes...>::Call(VoiceManager& manager, VoiceBlockImpl& block)
{
    static_assert(sizeof...(kLanes) == 4);
    constexpr bool kIn[4] = {kLanes...};
    constexpr u32 kSet = (kIn[0] ? 1u : 0u) | (kIn[1] ? 2u : 0u) | (kIn[2] ? 4u : 0u) | (kIn[3] ? 8u : 0u);
    using Envelope = DSP::EnvelopeAHDSR<F4>;
    // Ordered comparisons: a NaN phase or level does not keep a lane.
    const F4 keep = ((block.ampEnv.phase < block.ampEnvParams.holdEnd) | (Envelope::st_floor < block.ampEnv.level)) &
                    Lanes::LoadMask(block.alive);
    const u32 kept = static_cast<u32>(keep.Mask()) & kSet;
    if constexpr (kIn[0]) if (!(kept & 1u)) EndLane(manager, block, 0);
    if constexpr (kIn[1]) if (!(kept & 2u)) EndLane(manager, block, 1);
    if constexpr (kIn[2]) if (!(kept & 4u)) EndLane(manager, block, 2);
    if constexpr (kIn[3]) if (!(kept & 8u)) EndLane(manager, block, 3);
    if (kept) return kept;

    GroupImpl* group = block.group;
    block.Leave();
    manager.freeList.Append(block);
    if (group && group->activeBlocks.Empty()) group->token.Leave();
    block.group = nullptr;
    return 0;
}

template <bool... kLanes> void ProcessActivityBinder<kLanes...>::EndLane(VoiceManager& manager, VoiceBlockImpl& block, u32 lane)
{
    block.OnEndLane(lane);
    --manager.activeCount;
    block.voices[lane].Leave();
}

SAMPLERV3_INSTANCES16(SAMPLERV3_INSTANCE4, ProcessActivityBinder, 0)

u32 RetireLanesRt(VoiceManager& manager, VoiceBlockImpl& block)
{
    const u32 lanes = block.BusyMask();
    return lanes ? Strova::Detail::TBinder<ProcessActivityBinder, 4>::kFunctions[lanes](manager, block) : 0;
}

const Kernels::ActivityFn* GetRetirementTable() { return Strova::Detail::TBinder<ProcessActivityBinder, 4>::kFunctions.data(); }
} // namespace SamplerV3
