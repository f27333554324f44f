#pragma once
#include "strova/system/base/types.h"

// The build kind comes from the build options (TESSALINE_APPLICATION_TYPE, TESSALINE_VSTFX);
// a file compiled without them is the standalone instrument.
#ifndef TESSALINE_APPLICATION_TYPE
#define TESSALINE_APPLICATION_TYPE 0
#endif

namespace Strova::System
{
// 0 the standalone program and the validator, 1 the VST builds, 2 the AU builds. Internal
// linkage: a test program may build some files with another kind.
constexpr u32 kApplicationType = TESSALINE_APPLICATION_TYPE;
static_assert(kApplicationType <= 2, "TESSALINE_APPLICATION_TYPE is 0, 1 or 2");
} // namespace Strova::System
