#pragma once
// Python says what the right answer is for conversions and text routines.
#include "testing/tool_runner.h"

#include <cstddef>
#include <string>

namespace Testing
{
inline std::string ToHex(const void* data, std::size_t size)
{
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < size; ++i)
    {
        unsigned b = static_cast<const unsigned char*>(data)[i];
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}
} // namespace Testing
