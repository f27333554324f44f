#include "sampler_v3/kernel_instances.h"
#include "sampler_v3/voice_render.h"

// Voice-block render variants 64 to 127, alone and in pairs.
namespace SamplerV3
{
SAMPLERV3_INSTANCES64(SAMPLERV3_INSTANCE8, OnProcessVoiceBlockRtBinder, 64)
SAMPLERV3_INSTANCES64(SAMPLERV3_INSTANCE8, OnProcessVoiceBlockPairRtBinder, 64)
} // namespace SamplerV3
