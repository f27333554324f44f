/*
 * Works out the range a marker drag leaves, by adding the distance to the pressed range rather
 * than to an earlier result, so errors do not build up over a drag. The three edits share a helper
 * that holds the truncated bounds and the snap radius: it clamps and snaps the moving frame, and
 * the edit then limits the result to a length of at least 1.
 */
#include "dsp/views/marker_ranges.h"

#include <algorithm>
#include <cmath>

namespace DSP::Detail
{
using Strova::s64;

namespace
{
// Signed 64-bit frames throughout: a target left of frame 0 must not wrap to the far end.
struct Frames
{
    Frames(const Sample& s, const FrameRange& bounds, int radius)
        : sample(s), bs(Trunc(Strova::Get<0>(bounds))), bl(Trunc(Strova::Get<1>(bounds))), snap(radius)
    {
    }
    // NaN and infinities become 0, and the clamp to 2^32 either way leaves ample room for the sums
    // made from the results. 12.9 becomes 12.
    static s64 Trunc(double x)
    {
        if (!std::isfinite(x)) return 0;
        return static_cast<s64>(std::clamp(x, -4294967296.0, 4294967296.0));
    }
    s64 End() const { return bs + bl; }
    // The last frame inside the bounds, inclusive. For empty bounds it is their start, as
    // std::clamp needs a low end no higher than the high end.
    s64 Last() const { return std::max(bs, bs + bl - 1); }
    // The clamped target, an end within the radius, or the nearest crossing.
    s64 Snap(s64 t) const
    {
        const s64 clamped = std::clamp(t, bs, Last());
        // A radius of 0 or less turns snapping off but still clamps.
        if (snap <= 0) return clamped;
        return FindZeroX(sample, Strova::Tuple<int, int>(static_cast<int>(bs), static_cast<int>(bl)),
                         static_cast<int>(clamped), snap);
    }

    const Sample& sample;
    s64 bs, bl;
    int snap;
};

FrameRange Result(s64 start, s64 length) { return FrameRange(static_cast<double>(start), static_cast<double>(length)); }
} // namespace

FrameRange SetTrimStart(const Sample& sample, const FrameRange& bounds, const FrameRange& pressed, int snap,
                        double distance)
{
    const Frames f(sample, bounds, snap);
    const s64 s0 = Frames::Trunc(Strova::Get<0>(pressed)), end = s0 + Frames::Trunc(Strova::Get<1>(pressed));
    const s64 n = f.Snap(Frames::Trunc(Strova::Get<0>(pressed) + distance));
    // The start stops one frame before the end: pressed (10, 20) dragged by 50 in bounds (0, 100),
    // unsnapped, gives 29 and a length of 1.
    const s64 start = std::max(f.bs, std::min(n, std::min(f.End(), end) - 1));
    return Result(start, std::max<s64>(1, end - start));
}

FrameRange SetTrimLength(const Sample& sample, const FrameRange& bounds, const FrameRange& pressed, int snap,
                         double distance)
{
    const Frames f(sample, bounds, snap);
    const double s0 = Strova::Get<0>(pressed);
    const s64 start = Frames::Trunc(s0);
    // The last frame is what moves, hence the - 1 here and the + 1 below. Pressed (10, 20) dragged
    // by 5 moves frame 29 to 34, a length of 25.
    const s64 n = f.Snap(Frames::Trunc(s0 + Strova::Get<1>(pressed) - 1.0 + distance));
    const s64 length = std::max<s64>(1, std::min(n - start + 1, f.End() - start));
    return Result(start, length);
}

FrameRange MoveRange(const Sample& sample, const FrameRange& bounds, const FrameRange& pressed, int snap,
                     double distance)
{
    const Frames f(sample, bounds, snap);
    const s64 l0 = Frames::Trunc(Strova::Get<1>(pressed));
    const s64 n = f.Snap(Frames::Trunc(Strova::Get<0>(pressed) + distance));
    // A range longer than its bounds starts at their start.
    const s64 start = std::max(f.bs, std::min(f.End() - l0, std::max(n, f.bs)));
    // Snapping the last frame separately can change the length by a few frames. Unsnapped, (10,
    // 20) dragged by 90 in bounds (0, 100) stops at 80 and keeps its 20.
    const s64 last = f.Snap(start + l0 - 1);
    return Result(start, std::max<s64>(1, last - start + 1));
}
} // namespace DSP::Detail
