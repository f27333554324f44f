// Outside bytes as a RAZ bitmap file; what reads back is written and read again unchanged.
#include "strova/glx/bitmap_codecs.h"

#include <cstring>

using namespace Strova;
using namespace Strova::RAZ::Detail;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    if (size > 1u << 20) return 0;
    const DecodedBitmap d = DecodeGLX(BitmapBytes(data, static_cast<u32>(size)));
    const System::BitmapInfo& info = Get<0>(d);
    if (info.format > 5 || info.density == 0) __builtin_trap();
    if (info.width == 0 && info.height == 0 && info.format == 2 && info.density == 1) return 0;
    const Array<u8> again = EncodeGLX(info, Get<1>(d).GetView());
    const DecodedBitmap back = DecodeGLX(again.GetView());
    if (Get<0>(back).width != info.width || Get<0>(back).height != info.height ||
        Get<0>(back).format != info.format || Get<0>(back).density != info.density ||
        Get<1>(back).GetSize() != Get<1>(d).GetSize() ||
        (Get<1>(d).GetSize() && std::memcmp(Get<1>(back).GetData(), Get<1>(d).GetData(), Get<1>(d).GetSize()) != 0))
        __builtin_trap();
    return 0;
}
