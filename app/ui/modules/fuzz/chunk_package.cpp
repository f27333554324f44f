// Chunk packages from outside: every chunk read lies inside the package, items and chunks
// agree in number, and the progress of each item lies in [0, 1).
#include "app/ui/modules/vst_presets.h"

#include <cstddef>
#include <cstdint>

using namespace Strova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    const ArrayViewOfType<const u8> bytes(data, static_cast<u32>(size));
    Tessaline::VstPresets::Package package;
    if (!Tessaline::VstPresets::ReadChunkPackage(bytes, package)) return 0;
    if (package.chunks.GetSize() != package.items.GetSize() * package.keys.GetSize()) __builtin_trap();
    for (const ArrayViewOfType<const u8>& chunk : package.chunks)
        if (chunk.size && (chunk.data < data || chunk.data + chunk.size > data + size)) __builtin_trap();
    for (const auto& item : package.items)
        if (!(Get<1>(item) >= 0.0f && Get<1>(item) < 1.0f)) __builtin_trap();
    return 0;
}
