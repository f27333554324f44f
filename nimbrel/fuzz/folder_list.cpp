// Folder-list files of the local back end.
#include "nimbrel/local.h"

#include <cstddef>
#include <cstdint>

using namespace Strova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    u32 revision = 0;
    Nimbrel::Local::DecodePaths(ArrayViewOfType<const u8>(data, static_cast<u32>(size)), revision);
    return 0;
}
