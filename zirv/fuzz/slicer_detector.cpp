// Any floats through the attack detector: a 16-byte header (rate, region start and length, block size
// whose low bit is the snap flag), then the frames.
#include "zirv/slicer_transients.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
struct Frames
{
    std::vector<float> x;
    static const float* Fetch(void* user, Slicer::u32 first, Slicer::u32 count)
    {
        const Frames& f = *static_cast<Frames*>(user);
        // The sum is made in size_t because two u32 values can wrap: with a 64-bit size_t, first
        // 0xFFFFFFF0 and count 0x20 stay out of range here, where a u32 sum of 0x10 could pass.
        if (std::size_t(first) + count > f.x.size()) std::abort(); // asked past the signal
        return f.x.data() + first;
    }
};

struct Check
{
    Slicer::u32 frames, start, end;
    static void Deliver(void* user, const Slicer::Transient* first, Slicer::u32 count)
    {
        const Check& c = *static_cast<Check*>(user);
        // A delivery must hold at least one transient, the first on the region's start frame with
        // a strength of exactly 1.
        if (count == 0 || Slicer::u32(first[0].position) != c.start || first[0].strength != 1.0f) std::abort();
        for (Slicer::u32 i = 1; i < count; ++i)
            if (first[i].position < first[i - 1].position || Slicer::u32(first[i].position) >= c.end)
                std::abort();
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 16 || size > (1u << 20)) return 0;
    float rate;
    Slicer::u32 start, length, block;
    std::memcpy(&rate, data, 4);
    std::memcpy(&start, data + 4, 4);
    std::memcpy(&length, data + 8, 4);
    std::memcpy(&block, data + 12, 4);
    Frames f;
    // One to three bytes after the last whole float are ignored, and 16 bytes of input make an
    // empty signal.
    f.x.resize((size - 16) / 4);
    if (!f.x.empty()) std::memcpy(f.x.data(), data + 16, f.x.size() * 4);
    const Slicer::u32 frames = Slicer::u32(f.x.size());
    // The + 1 lets a region start right at the end of the signal and avoids a division by zero
    // when there are no frames.
    start %= frames + 1;
    // The detector gets the raw length; only this bound caps it, so that the sum cannot wrap.
    Check c{frames, start, start + std::min(length, frames)};
    const Slicer::Input input{&f, &Frames::Fetch, frames, rate, start, length};
    // The block size keeps its low bit: 513 means blocks of 513 with snap on, 512 means snap off.
    Slicer::Slice(input, {&c, &Check::Deliver}, block, block & 1);
    return 0;
}
