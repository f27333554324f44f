// The user's library and VST folder lists, as the settings hold them.
#include "app/folders.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Strova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Tessaline::FolderList folders =
        Tessaline::DecodeFolderList(ArrayViewOfType<const u8>(data, static_cast<u32>(size)));
    // What was read writes back to the same list.
    const Strova::Array<u8> bytes = Tessaline::EncodeFolderList(folders);
    if (!(Tessaline::DecodeFolderList(bytes.GetView()) == folders)) std::abort();
    return 0;
}
