#include "sampler_v3/kernels.h"

#include "sampler_v3/voice_block.h"
#include "strova/core/binder.h"

#include <array>

namespace SamplerV3
{
namespace
{
void NoProcess(GroupImpl&, const Slice&) {}
void NoParameters(GroupImpl&) {}
void NoRelease(VoiceBlockImpl&) {}

template <class F, std::size_t N> std::array<F, N> Fill(F f)
{
    std::array<F, N> table;
    table.fill(f);
    return table;
}

const std::array<Kernels::ProcessFn, 256> kProcess = Fill<Kernels::ProcessFn, 256>(&NoProcess);
const std::array<Kernels::ParametersFn, 128> kParameters = Fill<Kernels::ParametersFn, 128>(&NoParameters);
const std::array<Kernels::ReleaseFn, 256> kRelease = Fill<Kernels::ReleaseFn, 256>(&NoRelease);

using Strova::Detail::TBinder;
// The families not built yet do nothing.
const Kernels kOwn{TBinder<OnTriggerRtBinder, 8>::kFunctions.data(),
                   kProcess.data(),
                   kParameters.data(),
                   kRelease.data(),
                   TBinder<OnProcessVoiceBlockRtBinder, 8>::kFunctions.data(),
                   TBinder<ProcessActivityBinder, 4>::kFunctions.data()};
const Kernels* g_installed = nullptr;
} // namespace

const Kernels& GetKernels() { return g_installed ? *g_installed : kOwn; }
void InstallKernels(const Kernels* kernels) { g_installed = kernels; }
} // namespace SamplerV3
