// PNG files from content and the user's folders through the PNG decoder alone, at densities 1
// and 2: a success holds every pixel its size promises, and what it decoded writes as a PNG
// that decodes to the same pixels.
#include "strova/glx/fuzz/decoded_bitmap_check.h"

#include <cstring>

using namespace GlxFuzz;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    if (size > 1u << 20) return 0;
    for (u32 density : {1u, 2u})
    {
        const DecodedBitmap d = DecodePNG(BitmapBytes(data, static_cast<u32>(size)), density);
        if (!CheckDecoded(d)) continue;
        const System::BitmapInfo& info = Get<0>(d);
        const Array<u8>& pixels = Get<1>(d);
        const Array<u8> again = EncodePNG(info, pixels.GetView(), (size & 1) != 0);
        const DecodedBitmap back = DecodePNG(again.GetView(), info.density);
        const System::BitmapInfo& backInfo = Get<0>(back);
        if (backInfo.width != info.width || backInfo.height != info.height || backInfo.format != info.format) __builtin_trap();
        if (Get<1>(back).GetSize() != pixels.GetSize() ||
            std::memcmp(Get<1>(back).GetData(), pixels.GetData(), pixels.GetSize()) != 0)
            __builtin_trap();
    }
    return 0;
}
