#include "platform/display/display.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The root window's resources come from whichever program set them last.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    double scale = Platform::Display::ScaleFromResources({reinterpret_cast<const char*>(data), size});
    if (!std::isfinite(scale) || !(scale >= 1)) __builtin_trap();
    return 0;
}
