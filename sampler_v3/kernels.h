#pragma once
#include "sampler_v3/config.h"
#include "zove/voice_manager.h"

namespace SamplerV3
{
class GroupImpl;
class Zone;
class VoiceBlockImpl;
using VoiceRef = Zove::VoiceManagerBase::VoiceRef;
using VoiceManager = Zove::VoiceManager<VoiceBlockImpl>;

// What starts a voice: the note identifier first, then what the trigger kernel reads.
struct Trigger
{
    u16 note = 0;
    float pitch = 0.0f;
    float gain = 1.0f;
    float pan = 0.0f;
    float velocity = 0.0f;
    float poly[2] = {0.0f, 0.0f};
};

// One span of a group's rendering: main, aux 1 and aux 2 outputs (left, right), each already
// advanced to the span's first frame.
struct Slice
{
    float* outputs[6];
    u32 frames;
    u8* sharedRenderState;
};

// The six families of voice kernels, each a table indexed by flag bits. The core computes
// the indices; the voice processing installs its tables at start-up (until then every entry
// does nothing and lanes live on through the activity pass's own test).
struct Kernels
{
    using TriggerFn = void (*)(GroupImpl& group, VoiceRef& voice, const Zone& zone, const Trigger& trigger);
    using ProcessFn = void (*)(GroupImpl& group, Slice& slice);
    using ParametersFn = void (*)(GroupImpl& group);
    using ReleaseFn = void (*)(VoiceBlockImpl& block);
    using BlockFn = void (*)(GroupImpl& group, VoiceBlockImpl& block, Slice& slice);
    // The mask of lanes still playing; 0 when the block went back to the pool.
    using ActivityFn = u32 (*)(VoiceManager& manager, VoiceBlockImpl& block);

    const TriggerFn* trigger;       // 256: triggerFlags | triggerSetupFlags
    const ProcessFn* process;       // 256: processFlags | pitchFlags
    const ParametersFn* parameters; // 128: changed sections & 0x7F
    const ReleaseFn* release;       // 256: playMode >> 8 | releaseFlags | releaseEnvFlags | lanes << 4
    const BlockFn* block;           // 256: blockFlags | playMode & 0xFF
    const ActivityFn* activity;     // 16: busy lanes
};

const Kernels& GetKernels();
// Main thread, before any audio thread runs; null puts the core's own tables back.
void InstallKernels(const Kernels* kernels);
} // namespace SamplerV3
