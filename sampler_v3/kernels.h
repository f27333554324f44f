#pragma once
#include "sampler_v3/config.h"
#include "zove/voice_manager.h"

namespace SamplerV3
{
class GroupImpl;
class ComponentImpl;
class Zone;
class ZoneImpl;
class VoiceBlockImpl;
using VoiceRef = Zove::VoiceManagerBase::VoiceRef;
using VoiceManager = Zove::VoiceManager<VoiceBlockImpl>;

// What starts a voice: the note identifier first, then what the trigger kernel reads.
struct Trigger
{
    u32 id = 0; // 16 bits used; release by identifier compares it
    float pitch = 0.0f;
    float gain = 1.0f;
    float pan = 0.0f;
    float velocity = 0.0f;
    float poly1 = 0.0f;
    float poly2 = 0.0f;
};

// One render call of a group or a block: main, aux 1 and aux 2 outputs, each already
// advanced to the call's first frame; at most 32 frames per block call; the component's
// working buffer of 256 floats (16-byte aligned).
struct Slice
{
    float* mainLeft;
    float* mainRight;
    float* aux1Left;
    float* aux1Right;
    float* aux2Left;
    float* aux2Right;
    u32 frames;
    float* scratch;
};

// The six families of voice kernels, each a table indexed by flag bits. The core computes
// the indices; the voice processing installs its tables at start-up (until then every entry
// does nothing and lanes live on through the activity pass's own test).
struct Kernels
{
    using TriggerFn = void (*)(GroupImpl& group, VoiceRef& voice, const ZoneImpl& zone, const Trigger& trigger);
    using ProcessFn = void (*)(GroupImpl& group, const Slice& slice);
    using ParametersFn = void (*)(GroupImpl& group);
    using ReleaseFn = void (*)(VoiceBlockImpl& block);
    using BlockFn = void (*)(GroupImpl& group, VoiceBlockImpl& block, Slice& slice);
    // Two blocks of one variant in one call, each with its own slice: the same as a's call and
    // then b's.
    using BlockPairFn = void (*)(GroupImpl& group, VoiceBlockImpl& a, Slice& sliceA, VoiceBlockImpl& b, Slice& sliceB);
    // The mask of lanes still in use; 0 when the block went back to the pool.
    using ActivityFn = u32 (*)(VoiceManager& manager, VoiceBlockImpl& block);

    const TriggerFn* trigger;       // 256: triggerFlags | triggerSetupFlags
    const ProcessFn* process;       // 256: processFlags | pitchFlags
    const ParametersFn* parameters; // 128: changed sections & 0x7F
    const ReleaseFn* release;       // 256: playMode >> 8 | releaseFlags | releaseEnvFlags | lanes << 4
    const BlockFn* block;           // 256: blockFlags | playMode & 0xFF
    const ActivityFn* activity;     // 16: busy lanes
    const BlockPairFn* pair = nullptr; // 256, as block; null: blocks render one at a time
};

// The families' binders: Binder<b0, ..., bN-1>::Call is the variant whose flag k is bit k of
// its table index (Strova::Detail::TBinder).
template <bool... kFlags> struct OnTriggerRtBinder
{
    static void Call(GroupImpl& group, VoiceRef& voice, const ZoneImpl& zone, const Trigger& trigger);
};
template <bool... kFlags> struct OnReleaseRtBinder
{
    static void Call(VoiceBlockImpl& block);
};
template <bool... kFlags> struct OnProcessParametersRtBinder
{
    static void Call(GroupImpl& group);
};
template <bool... kFlags> struct OnProcessRtBinder
{
    static void Call(GroupImpl& group, const Slice& slice);
};
template <bool... kFlags> struct OnProcessVoiceBlockRtBinder
{
    static void Call(GroupImpl& group, VoiceBlockImpl& block, Slice& slice);
};
template <bool... kFlags> struct OnProcessVoiceBlockPairRtBinder
{
    static void Call(GroupImpl& group, VoiceBlockImpl& a, Slice& sliceA, VoiceBlockImpl& b, Slice& sliceB);
};
template <bool... kFlags> struct ProcessActivityBinder
{
    static u32 Call(VoiceManager& manager, VoiceBlockImpl& block);
    static void EndLane(VoiceManager& manager, VoiceBlockImpl& block, u32 lane);
};

// The lane-retirement table (16 entries, by lane set) and one retirement pass over a block;
// returns the lanes still in use.
const Kernels::ActivityFn* GetRetirementTable();
u32 RetireLanesRt(VoiceManager& manager, VoiceBlockImpl& block);

// The tables of the parameter update (128 entries), the group render (256) and the voice
// release (256).
const Kernels::ParametersFn* GetParameterUpdateKernels();
const Kernels::ProcessFn* GetGroupRenderKernels();
const Kernels::ReleaseFn* GetReleaseKernels();

const Kernels& GetKernels();
// Main thread, before any audio thread runs; null puts the core's own tables back.
void InstallKernels(const Kernels* kernels);
} // namespace SamplerV3
