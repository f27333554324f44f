// Outside bytes as the console's two settings records: whatever they hold, the place read back
// is finite and within a window's reach, and what is written from it reads back the same.
#include "strova/ide/console.h"

#include <cmath>

using namespace Strova;
using namespace Strova::IDE::Detail;

namespace
{
// Both bounds are inclusive, so 32767 passes and 32768 fails. The finiteness test has to stand
// beside them because a NaN compares false with either bound and would slip through.
bool Sane(float x, float y, float w, float h)
{
    for (float v : {x, y, w, h})
        if (!std::isfinite(v) || v < -32767.0f || v > 32767.0f) return false;
    return w >= 0 && h >= 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    if (size > 4096) return 0;
    const ArrayViewOfType<const u8> bytes(data, static_cast<u32>(size));
    // The fallback place passes Sane itself, so a decode that hands it back unchanged is a good
    // result too.
    ConsoleRecord defaults;
    defaults.x = 1472;
    defaults.y = 48;
    defaults.width = 448;
    defaults.height = 984;
    const ConsoleRecord console = DecodeConsoleRecord(bytes, defaults);
    if (!Sane(console.x, console.y, console.width, console.height)) __builtin_trap();
    const Array<u8> written = EncodeConsoleRecord(console);
    if (written.GetSize() != 24) __builtin_trap();
    // The second decode falls back to a default record, not to the one above, so a field that the
    // encoding lost can't be filled in from the same defaults and look right.
    const ConsoleRecord again = DecodeConsoleRecord(written.GetView(), ConsoleRecord());
    // The comparison is exact, and Sane has already ruled out NaN, which would differ even from
    // itself.
    if (again.x != console.x || again.y != console.y || again.width != console.width || again.height != console.height ||
        again.selected != console.selected || again.undocked != console.undocked)
        __builtin_trap();

    const UndockedRecord undocked = DecodeUndockedRecord(bytes, UndockedRecord());
    if (!Sane(undocked.x, undocked.y, undocked.width, undocked.height)) __builtin_trap();
    const Array<u8> out = EncodeUndockedRecord(undocked);
    const UndockedRecord back = DecodeUndockedRecord(out.GetView(), UndockedRecord());
    if (out.GetSize() != 16 || back.x != undocked.x || back.y != undocked.y || back.width != undocked.width ||
        back.height != undocked.height)
        __builtin_trap();
    return 0;
}
