/*
 * Instantiates the voice-start template from the shared header for the upper half of its flag
 * combinations.
 */
#include "sampler/voice_start.h"
#include "sampler_v3/kernel_instances.h"

// Voice-start variants 128 to 255.
namespace Sampler
{
SAMPLERV3_INSTANCES64(SAMPLERV3_INSTANCE8, OnTriggerRtBinder, 128)
SAMPLERV3_INSTANCES64(SAMPLERV3_INSTANCE8, OnTriggerRtBinder, 192)
} // namespace Sampler
