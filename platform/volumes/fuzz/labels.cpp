// Volume labels as udev names their links: decoding never grows a name, a name without
// escapes is itself, and any bytes escaped as udev does come back whole.
#include "platform/volumes/volumes.h"

#include <cctype>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string name(reinterpret_cast<const char*>(data), size);
    const std::string decoded = Platform::Volumes::Detail::DecodeLinkName(name);
    if (decoded.size() > name.size()) __builtin_trap();
    if (name.find('\\') == std::string::npos && decoded != name) __builtin_trap();
    std::string escaped;
    static const char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < size; ++i)
    {
        // Upper and lower case digits both occur.
        const bool upper = i & 1;
        escaped += "\\x";
        escaped += upper ? static_cast<char>(std::toupper(kDigits[data[i] >> 4])) : kDigits[data[i] >> 4];
        escaped += upper ? static_cast<char>(std::toupper(kDigits[data[i] & 15])) : kDigits[data[i] & 15];
    }
    if (Platform::Volumes::Detail::DecodeLinkName(escaped) != name) __builtin_trap();
    return 0;
}
