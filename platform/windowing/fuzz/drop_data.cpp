#include "platform/windowing/input_map.h"

#include <cstddef>
#include <cstdint>
#include <string>

// What another program drops on a window: a file list, or text. The paths of a list, written
// as a list again, read back the same.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> paths = Platform::Windowing::ParseUriList(bytes);
    for (const std::string& path : paths)
        if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) __builtin_trap();
    if (Platform::Windowing::ParseUriList(Platform::Windowing::MakeUriList(paths)) != paths) __builtin_trap();
    std::u32string text = Platform::Windowing::DecodeUtf8(bytes);
    if (text.size() > bytes.size()) __builtin_trap();
    // Every valid text comes back as it was.
    std::string again = Platform::Windowing::EncodeUtf8(
        Platform::Windowing::DecodeUtf8(Platform::Windowing::EncodeUtf8(text)));
    if (again != Platform::Windowing::EncodeUtf8(text)) __builtin_trap();
    return 0;
}
