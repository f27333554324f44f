/*
 * Hands out the constant table of grain trigger functions bound over eight flags.
 */
#include "sampler_v3/grain_trigger.h"

namespace SamplerV3
{
const Granular::VoiceBlockX::TriggerFn* Granular::VoiceBlockX::GetTriggers()
{
    static constexpr auto kTable = Strova::Detail::TBinder<TriggerBinder, 8>::kFunctions;
    return kTable.data();
}
} // namespace SamplerV3
