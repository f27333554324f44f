// JPEG files from content and the user's folders through the JPEG decoder alone, at densities
// 1 and 2: a success holds every pixel its size promises, and halves into a bitmap that
// verifies.
#include "strova/glx/fuzz/decoded_bitmap_check.h"

using namespace GlxFuzz;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    if (size > 1u << 20) return 0;
    for (u32 density : {1u, 2u})
    {
        const DecodedBitmap d = DecodeJPG(BitmapBytes(data, static_cast<u32>(size)), density);
        if (!CheckDecoded(d)) continue;
        const DecodedBitmap half = HalveBitmap(Get<0>(d), Get<1>(d).GetView());
        if (Get<0>(half).width && !VerifyBitmap(Get<0>(half), Get<1>(half).GetView())) __builtin_trap();
    }
    return 0;
}
