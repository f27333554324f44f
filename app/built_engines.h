#pragma once
// The instrument engines that are part of this build (CMake defines TESSALINE_<ENGINE>_ENGINE
// when an engine's library and header exist); an absent one is simply left out.
#ifdef TESSALINE_FERRISK_ENGINE
#include "ferrisk/engine.h"
#endif
#ifdef TESSALINE_ORISCA_ENGINE
#include "orisca/engine.h"
#endif
#ifdef TESSALINE_ZIRV_ENGINE
#include "zirv/engine.h"
#endif

namespace Tessaline
{
#ifdef TESSALINE_FERRISK_ENGINE
inline constexpr bool kHasFerrisk = true;
#else
inline constexpr bool kHasFerrisk = false;
#endif
#ifdef TESSALINE_ORISCA_ENGINE
inline constexpr bool kHasOrisca = true;
#else
inline constexpr bool kHasOrisca = false;
#endif
#ifdef TESSALINE_ZIRV_ENGINE
inline constexpr bool kHasZirv = true;
#else
inline constexpr bool kHasZirv = false;
#endif
} // namespace Tessaline
