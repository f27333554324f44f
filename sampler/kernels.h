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
// variant for index i. The voice start, release and render families are installed by the
// voice code; until then every entry does nothing.
struct Kernels
{
    using Trigger = TriggerKernel;
    using Release = void (*)(GroupImpl& group, VoiceBlock& block);
    using Render = void (*)(GroupImpl& group, const BufferInfo& info, u32 frames);
    using Block = void (*)(GroupImpl& group, VoiceBlock& block, const BufferInfo& info, u32 frames);

    Trigger trigger[256];
    Release release[256];
    Render render[256];
    Block block[256];
};

const Kernels& GetKernels();
// Installs tables for the process (the voice code at start-up; tests for a scope). Null puts
// the do-nothing tables back.
void InstallKernels(const Kernels* kernels);
// The do-nothing tables.
const Kernels& NullKernels();

// The group parameter kernels, one per set of changed sections (7 bits).
using ParameterKernel = void (*)(GroupImpl& group);
extern const std::array<ParameterKernel, 128> kParameterKernels;
} // namespace Sampler
