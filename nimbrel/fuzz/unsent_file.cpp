// The ".unsent" file beside a cloud database's table file.
#include "nimbrel/cloud.h"

#include <cstddef>
#include <cstdint>

using namespace Strova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Array<Array<u8>> buffers;
    const bool read = Nimbrel::Cloud::DecodeUnsent(ArrayViewOfType<const u8>(data, static_cast<u32>(size)), buffers);
    u64 sum = read ? 1 : 0;
    for (const Array<u8>& buffer : buffers)
        sum += buffer.GetSize();
    // What was read writes back to the same bytes.
    if (read && !(Nimbrel::Cloud::EncodeUnsent(buffers.GetView()).GetView() ==
                  ArrayViewOfType<const u8>(data, static_cast<u32>(size))))
        __builtin_trap();
    return sum == 7 ? 1 : 0;
}
