// The editor window's stored record: any bytes give a placement or the defaults, and the
// placement, fitted to the screens, lies on one of them.
#include "quib/kit/window.h"
#include "strova/system/osx/screen.h"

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

    // A small main screen and a taller one right of it, bottoms level.
    const std::vector<System::Rect<int>> screens = {{0, 0, 1024, 600}, {1024, -480, 1920, 1080}};
    const System::Rect<float> fitted = System::FitToScreens({position[0], position[1], size2[0], size2[1]}, true, screens);
    for (float v : {fitted.x, fitted.y, fitted.width, fitted.height})
        if (!std::isfinite(v)) std::abort();
    if (size2[0] < 0 || size2[1] < 0) return 0;
    bool onOne = false;
    for (const System::Rect<int>& s : screens)
    {
        const double slack = 1e-3;
        onOne = onOne || (fitted.x >= s.x && fitted.y >= s.y && double(fitted.x) + fitted.width <= s.x + s.width + slack &&
                          double(fitted.y) + fitted.height <= s.y + s.height + slack);
    }
    if (!onOne) std::abort();
    return 0;
}
