#pragma once
// What the codec targets ask of every decoded record: a failure has width 0; a success names a
// format, has no negative size and holds every pixel its points promise at its density.
#include "strova/glx/bitmap_codecs.h"

namespace GlxFuzz
{
using namespace Strova;
using namespace Strova::RAZ::Detail;

// True for a success that verifies as a whole bitmap (its pixel size a multiple of the
// density); traps on a record that breaks the promise.
inline bool CheckDecoded(const DecodedBitmap& d)
{
    const System::BitmapInfo& info = Get<0>(d);
    const Array<u8>& pixels = Get<1>(d);
    if (info.width == 0) return false;
    if (info.format >= 6 || info.width < 0 || info.height < 0) __builtin_trap();
    const u64 promised = u64(info.width) * u64(info.height) * info.density * info.density * System::kBPP[info.format];
    if (pixels.GetSize() < promised) __builtin_trap();
    return VerifyBitmap(info, pixels.GetView());
}
} // namespace GlxFuzz
