#pragma once
#include "sampler/engine_x.h"
#include "sampler_v3/registrations.h"

namespace Sampler
{
namespace Detail
{
// The output buses' labels, in bus order ("1+2" .. "15+16").
using SamplerV3::Detail::kOutputLabels;
} // namespace Detail
} // namespace Sampler
