// The editor window's stored record: any bytes give a placement or the defaults.
#include "quib/kit/window.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Strova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    u8 mode = 1;
    float position[2] = {128.0f, 64.0f}, size2[2] = {0.0f, 0.0f};
    const bool read = Quib::ReadWindowRecord(ArrayViewOfType<const u8>(data, static_cast<u32>(size)), mode, position, size2);
    if (read && (size != 17 || (mode != 1 && mode != 2))) std::abort();
    for (float v : {position[0], position[1], size2[0], size2[1]})
        if (!std::isfinite(v)) std::abort();
    return 0;
}
