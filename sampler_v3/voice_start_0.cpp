/*
 * Expands the voice-start binder over two adjacent blocks of 64 indices, the second starting at
 * 64.
 */
#include "sampler_v3/kernel_instances.h"
#include "sampler_v3/voice_start.h"

// Voice-start variants 0 to 127.
namespace SamplerV3
{
SAMPLERV3_INSTANCES64(SAMPLERV3_INSTANCE8, OnTriggerRtBinder, 0)
SAMPLERV3_INSTANCES64(SAMPLERV3_INSTANCE8, OnTriggerRtBinder, 64)
} // namespace SamplerV3
