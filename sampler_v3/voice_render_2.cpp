#include "sampler_v3/kernel_instances.h"
#include "sampler_v3/voice_render.h"

// Voice-block render variants 128 to 191, alone and in pairs.
namespace SamplerV3
{
SAMPLERV3_INSTANCES64(SAMPLERV3_INSTANCE8, OnProcessVoiceBlockRtBinder, 128)
SAMPLERV3_INSTANCES64(SAMPLERV3_INSTANCE8, OnProcessVoiceBlockPairRtBinder, 128)
} // namespace SamplerV3
