// Outside bytes as an older slicer state through the sampler core's chunk hook: the first byte
// picks the version (even 0x601, odd 0x4601), the rest is the chunk. Whatever it answers, the
// model keeps its promises, and a refused state leaves the slices as they were.
#include "zirv/fuzz/rig.h"

#include <cstdint>
#include <vector>

// The engine and its network, made once outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ZirvFuzz::World::Get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1u << 20)) return 0;
    ZirvFuzz::World& world = ZirvFuzz::World::Fresh();
    std::vector<Strova::s32> before;
    for (const auto& item : world.engine->GetSlices().slices)
        before.push_back(item.value.start);
    Strova::Data::Decoder decoder(data + 1, Strova::u32(size - 1));
    Strova::Array<wchar_t> error;
    const bool read = world.engine->OnDecodeChunk((data[0] & 1) ? 0x4601u : 0x601u, decoder, false, error);
    if (!read)
    {
        std::vector<Strova::s32> after;
        for (const auto& item : world.engine->GetSlices().slices)
            after.push_back(item.value.start);
        if (after != before) std::abort();
    }
    world.Check();
    return 0;
}
