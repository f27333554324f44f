#include "sampler/voice_start.h"
#include "sampler_v3/kernel_instances.h"

// Voice-start variants 0 to 127.
namespace Sampler
{
SAMPLERV3_INSTANCES64(SAMPLERV3_INSTANCE8, OnTriggerRtBinder, 0)
SAMPLERV3_INSTANCES64(SAMPLERV3_INSTANCE8, OnTriggerRtBinder, 64)
} // namespace Sampler
