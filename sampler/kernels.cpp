#include "sampler/kernels.h"

#include "sampler/component.h"
#include "sampler/engine.h"

#include <array>
#include <atomic>
#include <utility>

namespace Sampler
{
namespace
{
void NullTrigger(GroupImpl&, VoiceBlock&, u32, const Trigger&) {}
void NullRelease(GroupImpl&, VoiceBlock&) {}
void NullRender(GroupImpl&, const BufferInfo&, u32) {}
void NullBlock(GroupImpl&, VoiceBlock&, const BufferInfo&, u32) {}

Kernels MakeNull()
{
    Kernels k{};
    for (u32 i = 0; i < 256; ++i)
    {
        k.trigger[i] = &NullTrigger;
        k.release[i] = &NullRelease;
        k.render[i] = &NullRender;
        k.block[i] = &NullBlock;
    }
    return k;
}

std::atomic<const Kernels*> g_installed{nullptr};

// The sections' flag work: the main page (bit 0) marks pitch, the levels (bit 1) amplitude,
// the effects (bit 2) the effect values; the amp envelope (bit 3) copies its switch into the
// release index.
template <u32 kSections> void ProcessParameters(GroupImpl& g)
{
    if constexpr ((kSections & 1) != 0)
    {
        g.processB |= 0x01;
        static_cast<Engine&>(g.component.GetModule()).OnSetCustomParameters(g, g.mainPage.values + 6);
    }
    if constexpr ((kSections & 2) != 0) g.processB |= 0x04;
    if constexpr ((kSections & 4) != 0) g.processB |= 0x02;
    if constexpr ((kSections & 8) != 0) g.releaseB = u8(g.flags.ampEnvOn ? 0x02 : 0);
}

template <u32... kIndex> constexpr std::array<ParameterKernel, sizeof...(kIndex)> MakeTable(std::integer_sequence<u32, kIndex...>)
{
    return {&ProcessParameters<kIndex>...};
}
} // namespace

const Kernels& NullKernels()
{
    static const Kernels kNull = MakeNull();
    return kNull;
}

const Kernels& GetKernels()
{
    const Kernels* k = g_installed.load(std::memory_order_acquire);
    return k ? *k : NullKernels();
}

void InstallKernels(const Kernels* kernels) { g_installed.store(kernels, std::memory_order_release); }

const std::array<ParameterKernel, 128> kParameterKernels = MakeTable(std::make_integer_sequence<u32, 128>());
} // namespace Sampler
