#include "sampler/block_render.h"
#include "sampler_v3/kernel_instances.h"

// Block render variants 128 to 191.
namespace Sampler
{
SAMPLERV3_INSTANCES64(SAMPLERV3_INSTANCE8, OnProcessVoiceBlockRtBinder, 128)
} // namespace Sampler
