#pragma once
#include "sampler_v3/config.h"

namespace SamplerV3
{
// The key of a group's label in its settings.
inline constexpr Strova::Key kGroupLabel{"Label"};

namespace Detail
{
extern const WView kOutputLabels[8];
} // namespace Detail
} // namespace SamplerV3
