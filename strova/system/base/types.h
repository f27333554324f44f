#pragma once
#include <cstddef>
#include <cstdint>

namespace Strova
{
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using s8 = std::int8_t;
using s16 = std::int16_t;
using s32 = std::int32_t;
using s64 = std::int64_t;

// Wide text is UTF-32 throughout; file formats rely on it.
static_assert(sizeof(wchar_t) == 4, "wide characters must be 32-bit");
static_assert(static_cast<char>(0x80) < 0,
              "build with -fsigned-char: keys and text order take bytes as signed");
} // namespace Strova
