#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace Platform::Windowing
{
// 8-bit RGBA, rows top first.
struct RgbaImage
{
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint8_t> rgba;
};

// Nothing for bytes that are not a PNG image.
std::optional<RgbaImage> DecodePng(const std::uint8_t* data, std::size_t size);
} // namespace Platform::Windowing
