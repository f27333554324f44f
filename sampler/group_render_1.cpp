#include "sampler/group_render.h"
#include "sampler_v3/kernel_instances.h"

// Group render variants 128 to 255.
namespace Sampler
{
SAMPLERV3_INSTANCES64(SAMPLERV3_INSTANCE8, OnProcessRtBinder, 128)
SAMPLERV3_INSTANCES64(SAMPLERV3_INSTANCE8, OnProcessRtBinder, 192)
} // namespace Sampler
