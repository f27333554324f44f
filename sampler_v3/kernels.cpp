/*
 * Hands out the voice kernel tables: the built-in set, or the installed one while there is one.
 */
#include "sampler_v3/kernels.h"

#include "sampler_v3/voice_block.h"
#include "strova/core/binder.h"

namespace SamplerV3
{
namespace
{
using Strova::Detail::TBinder;
// The entries must follow the member order of Kernels.
const Kernels kOwn{TBinder<OnTriggerRtBinder, 8>::kFunctions.data(),
                   GetGroupRenderKernels(),
                   GetParameterUpdateKernels(),
                   GetReleaseKernels(),
                   TBinder<OnProcessVoiceBlockRtBinder, 8>::kFunctions.data(),
                   TBinder<ProcessActivityBinder, 4>::kFunctions.data(),
                   TBinder<OnProcessVoiceBlockPairRtBinder, 8>::kFunctions.data()};
const Kernels* g_installed = nullptr;
} // namespace

const Kernels& GetKernels() { return g_installed ? *g_installed : kOwn; }
// Only the pointer is kept, so the tables must outlive their last use.
void InstallKernels(const Kernels* kernels) { g_installed = kernels; }
} // namespace SamplerV3
