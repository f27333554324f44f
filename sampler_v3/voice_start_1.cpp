/*
 * Expands the same binder for the upper half, ending at 192 + 63 = 255.
 */
#include "sampler_v3/kernel_instances.h"
#include "sampler_v3/voice_start.h"

// Voice-start variants 128 to 255.
namespace SamplerV3
{
SAMPLERV3_INSTANCES64(SAMPLERV3_INSTANCE8, OnTriggerRtBinder, 128)
SAMPLERV3_INSTANCES64(SAMPLERV3_INSTANCE8, OnTriggerRtBinder, 192)
} // namespace SamplerV3
