#include "sampler_v3/kernels.h"

#include "sampler_v3/voice_block.h"

#include <array>

namespace SamplerV3
{
namespace
{
void NoTrigger(GroupImpl&, VoiceRef&, const ZoneImpl&, const Trigger&) {}
void NoProcess(GroupImpl&, const Slice&) {}
void NoParameters(GroupImpl&) {}
void NoRelease(VoiceBlockImpl&) {}
void NoBlock(GroupImpl&, VoiceBlockImpl&, Slice&) {}
u32 Activity(VoiceManager& manager, VoiceBlockImpl& block) { return VoiceManager::ProcessActivity<true>::Run(manager, block); }

template <class F, std::size_t N> std::array<F, N> Fill(F f)
{
    std::array<F, N> table;
    table.fill(f);
    return table;
}

const std::array<Kernels::TriggerFn, 256> kTrigger = Fill<Kernels::TriggerFn, 256>(&NoTrigger);
const std::array<Kernels::ProcessFn, 256> kProcess = Fill<Kernels::ProcessFn, 256>(&NoProcess);
const std::array<Kernels::ParametersFn, 128> kParameters = Fill<Kernels::ParametersFn, 128>(&NoParameters);
const std::array<Kernels::ReleaseFn, 256> kRelease = Fill<Kernels::ReleaseFn, 256>(&NoRelease);
const std::array<Kernels::BlockFn, 256> kBlock = Fill<Kernels::BlockFn, 256>(&NoBlock);
const std::array<Kernels::ActivityFn, 16> kActivity = Fill<Kernels::ActivityFn, 16>(&Activity);

const Kernels kOwn{kTrigger.data(), kProcess.data(), kParameters.data(), kRelease.data(), kBlock.data(), kActivity.data()};
const Kernels* g_installed = nullptr;
} // namespace

const Kernels& GetKernels() { return g_installed ? *g_installed : kOwn; }
void InstallKernels(const Kernels* kernels) { g_installed = kernels; }
} // namespace SamplerV3
