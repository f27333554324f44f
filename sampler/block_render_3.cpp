#include "sampler/block_render.h"
#include "sampler_v3/kernel_instances.h"

// Block render variants 192 to 255.
namespace Sampler
{
SAMPLERV3_INSTANCES64(SAMPLERV3_INSTANCE8, OnProcessVoiceBlockRtBinder, 192)
} // namespace Sampler
