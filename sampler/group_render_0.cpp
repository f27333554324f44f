#include "sampler/group_render.h"
#include "sampler_v3/kernel_instances.h"

// Group render variants 0 to 127.
namespace Sampler
{
SAMPLERV3_INSTANCES64(SAMPLERV3_INSTANCE8, OnProcessRtBinder, 0)
SAMPLERV3_INSTANCES64(SAMPLERV3_INSTANCE8, OnProcessRtBinder, 64)
} // namespace Sampler
