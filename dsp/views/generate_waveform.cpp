/*
 * Fills a bitmap's byte array with one channel of a sample, drawn as a vertical bar per pixel
 * column from the lowest to the highest frame value in that column. The array is sized first, then
 * painted with the background colour, then the bars go over it, so an early exit after the
 * background leaves a plain picture. Column ends come from a running position, which makes
 * neighbouring columns meet without gaps or shared frames.
 */
#include "dsp/views/waveform_display.h"

#include <algorithm>
#include <cmath>

namespace DSP
{
using namespace Strova;

namespace
{
// The cast drops the fraction, so 0.5 gives 127 and 1.0 gives 255; components are expected within
// 0 to 1.
inline u8 Byte(float component) { return static_cast<u8>(component * 255.0f); }

// Makes bytes exactly count long; an allocation that fails leaves it empty.
bool SizeBytes(Array<unsigned char>& bytes, u64 count)
{
    // The array's sizes stop below 2^31.
    if (count >= 0x80000000ull)
    {
        bytes.Clear();
        return false;
    }
    // Growing needs new memory, so the allocator is asked for a block of that size first and the
    // block handed straight back. A refusal then shows up here as null, before the array is
    // resized.
    if (bytes.GetCapacity() < count)
    {
        Strova::Detail::Allocator& allocator = bytes.GetAllocator();
        void* probe = allocator.Allocate(count, Strova::Detail::AllocInfo());
        if (!probe)
        {
            bytes.Clear();
            return false;
        }
        allocator.OnFree(probe);
    }
    bytes.SetSizeForOverwrite(static_cast<u32>(count));
    return true;
}

// Writes the fourth byte just for 4-byte pixels, so that a 3-byte pixel does not spill into its
// neighbour.
void Put(unsigned char* p, u32 bpp, const u8 (&rgba)[4])
{
    p[0] = rgba[0];
    p[1] = rgba[1];
    p[2] = rgba[2];
    if (bpp == 4) p[3] = rgba[3];
}
} // namespace

void GenerateWaveform(const Sample& sample, unsigned channel, float start, float length,
                      const System::Colour& background, const System::Colour& waveform,
                      Tuple<System::BitmapInfo, Array<unsigned char>>& bitmap)
{
    const System::BitmapInfo& info = bitmap.Get<0>();
    Array<unsigned char>& bytes = bitmap.Get<1>();
    // An unknown format has no pixel size: the bytes stay as they were.
    if (info.format >= 6) return;
    const u32 bpp = System::kBPP[info.format];
    if (info.width <= 0 || info.height <= 0)
    {
        bytes.Clear();
        return;
    }
    // Stride and total size are worked out in 64 bits, so a large width times height cannot wrap
    // before SizeBytes checks it.
    const u64 stride = u64(info.width) * bpp;
    if (!SizeBytes(bytes, stride * u64(info.height))) return;
    if (bpp < 3) return;
    const u8 bg[4] = {Byte(background.red), Byte(background.green), Byte(background.blue), Byte(background.alpha)};
    const u8 fg[4] = {Byte(waveform.red), Byte(waveform.green), Byte(waveform.blue), Byte(waveform.alpha)};
    unsigned char* data = bytes.GetData();
    for (u64 i = 0; i < stride * u64(info.height); i += bpp)
        Put(data + i, bpp, bg);
    // Another channel than the sample's eight draws only the background.
    if (channel >= Sample::kMaxChannels) return;
    const float* frames = sample.GetChannel(channel);
    const s64 count = sample.GetFrameCount();
    const s64 height = info.height;
    const float step = length / static_cast<float>(info.width);
    double p = start;
    // Frames before 0 are not in the channel.
    s64 from = std::clamp<s64>(std::isfinite(start) ? static_cast<s64>(start) : 0, 0, count);
    for (s32 j = 0; j < info.width; ++j)
    {
        // Column j ends at start plus (j + 1) steps, truncated. With start 0, length 10 and width
        // 4 the step is 2.5, the ends are 2, 5, 7 and 10, and the columns take 2, 3, 2 and 3
        // frames.
        p += step;
        const double end = std::isfinite(p) ? std::clamp(std::trunc(p), 0.0, static_cast<double>(count)) : 0.0;
        const s64 to = static_cast<s64>(end);
        // Starting from the zero line keeps silence visible: at height 64, hi is 0.03125 and a
        // silent column fills row 32.
        float lo = 0.0f, hi = 2.0f / static_cast<float>(height);
        for (s64 i = from; i < to; ++i)
        {
            lo = std::min(lo, frames[i]);
            hi = std::max(hi, frames[i]);
        }
        // The start moves forward only, so a column whose end lies before it reads no frames.
        from = std::max(from, to);
        // Values beyond full scale stop at the bitmap's edges.
        const double h = static_cast<double>(height);
        // Maps -1 to row 0 and +1 to the height; at height 64 a value of 0.5 ends at row 48.
        const s64 r0 = static_cast<s64>(std::clamp(std::trunc((lo + 1.0) * h / 2.0), 0.0, h));
        const s64 r1 = static_cast<s64>(std::clamp(std::trunc((hi + 1.0) * h / 2.0), 0.0, h));
        for (s64 r = r0; r < r1; ++r)
            Put(data + u64(r) * stride + u64(j) * bpp, bpp, fg);
    }
}
} // namespace DSP
