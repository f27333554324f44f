#pragma once
#include "sampler/group_impl.h"
#include "sampler/voice_pool.h"

#include <array>

namespace Sampler
{
class ComponentImpl;

// What the block loop hands a group's render kernel for one event span: the tempo, the effect
// scratch and the group's three output pairs at the span's first frame.
struct BufferInfo
{
    Strova::Vec::F4 tempo;
    u8* effectScratch;
    float* mainLeft;
    float* mainRight;
    float* aux1Left;
    float* aux1Right;
    float* aux2Left;
    float* aux2Right;
};

// The real-time kernel families the core binds by flag bytes: entry i of a table is the
// variant for index i. The core's own tables (`GetKernels` without an install) hold the voice
// start, release, group render and block render kernels.
struct Kernels
{
    using Trigger = TriggerKernel;
    using Release = void (*)(GroupImpl& group, VoiceBlock& block);
    using Render = void (*)(GroupImpl& group, const BufferInfo& info, u32 frames);
    using Block = BlockKernel;

    Trigger trigger[256];
    Release release[256];
    Render render[256];
    Block block[256];
};

// The families' binders: Binder<b0, ..., b7>::Call is the variant whose flag k is bit k of its
// table index (Strova::Detail::TBinder).
template <bool... kFlags> struct OnTriggerRtBinder
{
    static void Call(GroupImpl& group, Zove::VoiceManagerBase::VoiceRef& voice, const SampleRef& ref,
                     const Trigger& trigger);
};
template <bool... kFlags> struct OnProcessRtBinder
{
    static void Call(GroupImpl& group, const BufferInfo& info, u32 frames);
};
template <bool... kFlags> struct OnReleaseRtBinder
{
    static void Call(GroupImpl& group, VoiceBlock& block);
};
// Flags: stereo, fade-out, loop mode low and high bit, engine render, voice effects, send 1,
// send 2. The frames are at most 32; the outputs it writes move on by them.
template <bool... kFlags> struct OnProcessVoiceBlockRtBinder
{
    static void Call(GroupImpl& group, VoiceBlock& block, BufferInfo& info, u32 frames);
};

const Kernels& GetKernels();
// Installs tables for the process (tests for a scope). Null puts the core's own tables back.
void InstallKernels(const Kernels* kernels);
// The core's own tables.
const Kernels& OwnKernels();
// The do-nothing tables.
const Kernels& NullKernels();

// The group parameter kernels, one per set of changed sections (7 bits).
using ParameterKernel = void (*)(GroupImpl& group);
extern const std::array<ParameterKernel, 128> kParameterKernels;
} // namespace Sampler
