/*
 * Decodes PNG bytes with lodepng and copies the pixels into a vector, so callers have no C buffer
 * to free.
 */
#include "platform/windowing/cursor_image.h"

#include <lodepng.h>

#include <cstdlib>

namespace Platform::Windowing
{
std::optional<RgbaImage> DecodePng(const std::uint8_t* data, std::size_t size)
{
    if (!data || size == 0) return std::nullopt;
    unsigned char* out = nullptr;
    RgbaImage image;
    unsigned error = lodepng_decode32(&out, &image.width, &image.height, data, size);
    if (error || !out)
    {
        std::free(out);
        return std::nullopt;
    }
    // Widened before multiplying: 40000 x 40000 x 4 would overflow 32 bits.
    image.rgba.assign(out, out + static_cast<std::size_t>(image.width) * image.height * 4);
    std::free(out);
    return image;
}
} // namespace Platform::Windowing
