// Outside bytes through the decoder dispatch (PNG, JPEG, BMP, RAZ) at densities 1 and 2.
#include "strova/glx/bitmap_codecs.h"

using namespace Strova;
using namespace Strova::RAZ::Detail;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    if (size > 1u << 20) return 0;
    for (u32 density : {1u, 2u})
    {
        const DecodedBitmap d = DecodeBitmap(BitmapBytes(data, static_cast<u32>(size)), density);
        const System::BitmapInfo& info = Get<0>(d);
        // A success holds at least what its points promise (more when the pixel size is not a
        // multiple of the density).
        const u64 promised = u64(info.width) * info.height * info.density * info.density *
                             (info.format < 6 ? System::kBPP[info.format] : 0);
        if (info.format < 4 && (data[0] != 0x72) && Get<1>(d).GetSize() < promised) __builtin_trap();
        // What decoded goes back out and in again.
        if (VerifyBitmap(info, Get<1>(d).GetView()))
        {
            const DecodedBitmap half = HalveBitmap(info, Get<1>(d).GetView());
            if (!VerifyBitmap(Get<0>(half), Get<1>(half).GetView()) && Get<0>(half).width) __builtin_trap();
            if (info.format == 0)
            {
                const Array<u8> bmp = EncodeBMP(info, Get<1>(d).GetView());
                const DecodedBitmap back = DecodeBMP(bmp.GetView(), info.density);
                if (Get<1>(back).GetSize() != Get<1>(d).GetSize()) __builtin_trap();
            }
        }
    }
    return 0;
}
