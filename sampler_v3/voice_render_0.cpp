#include "sampler_v3/kernel_instances.h"
#include "sampler_v3/voice_render.h"

// Voice-block render variants 0 to 63, alone and in pairs.
namespace SamplerV3
{
SAMPLERV3_INSTANCES64(SAMPLERV3_INSTANCE8, OnProcessVoiceBlockRtBinder, 0)
SAMPLERV3_INSTANCES64(SAMPLERV3_INSTANCE8, OnProcessVoiceBlockPairRtBinder, 0)
} // namespace SamplerV3
