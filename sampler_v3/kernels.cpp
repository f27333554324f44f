#include "sampler_v3/kernels.h"

#include "sampler_v3/voice_block.h"
#include "strova/core/binder.h"

#include <array>

namespace SamplerV3
{
namespace
{
void NoBlock(GroupImpl&, VoiceBlockImpl&, Slice&) {}

template <class F, std::size_t N> std::array<F, N> Fill(F f)
{
    std::array<F, N> table;
    table.fill(f);
    return table;
}

const std::array<Kernels::BlockFn, 256> kBlock = Fill<Kernels::BlockFn, 256>(&NoBlock);

using Strova::Detail::TBinder;
// The block render is not built yet and does nothing.
const Kernels kOwn{TBinder<OnTriggerRtBinder, 8>::kFunctions.data(), GetGroupRenderKernels(), GetParameterUpdateKernels(),
                   GetReleaseKernels(), kBlock.data(), TBinder<ProcessActivityBinder, 4>::kFunctions.data()};
const Kernels* g_installed = nullptr;
} // namespace

const Kernels& GetKernels() { return g_installed ? *g_installed : kOwn; }
void InstallKernels(const Kernels* kernels) { g_installed = kernels; }
} // namespace SamplerV3
