#pragma once
#include "strova/core/array.h"
#include "strova/core/object_of.h"
#include "strova/core/reference.h"
#include "strova/system/base/thread.h"

#include <bit>

namespace Strova
{
// The core library: the default allocator and the null texts. Built by the first
// acquisition, destroyed in place by its last release.
Reference<Object> AquireLibrary();
bool& IsInitalised();
bool IsLibraryAwake();

extern bool* kIsInitalised;
extern System::ThreadID kMainThreadID;
extern u64 kBuildTime;
extern u64 kStartupTime;
inline const float kNanFloat32 = std::bit_cast<float>(0xFFFFFFFFu);
inline const double kNanFloat64 = std::bit_cast<double>(0xFFFFFFFFE0000000ull);

namespace Detail
{
// State of Strova::Random, seeded from the start-up time.
extern u32 gRandomState;
} // namespace Detail
} // namespace Strova
