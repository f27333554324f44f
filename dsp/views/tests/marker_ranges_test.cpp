/*
 * Checks the arithmetic behind marker drags: SetTrimStart, SetTrimLength and MoveRange each take
 * the bounds, the range as pressed, a snap radius and a drag distance in frames, and return a new
 * start and length. SetUp builds a wavy tone and has numpy list its zero crossings; Nearest then
 * predicts where a snapping edge should land. One test goes through hand-worked cases, the other
 * sweeps MoveRange over many distances and checks its limits.
 */
#include "dsp/views/marker_ranges.h"
#include "dsp/views/tests/views_fixture.h"
#include "testing/tool_runner.h"

#include <sstream>

using namespace DspViewsTest;
using DSP::Detail::FrameRange;

namespace
{
class MarkerRangesTest : public ViewsFixture
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, before MakeSample is used.
        ViewsFixture::SetUp();
        // Crossings every 37 to 60 frames, irregularly.
        sample = MakeSample(44100.0f, 1, 4000, [](u32, u32 i) {
            // The inner sine varies the pitch and the 0.05 offset makes positive halves longer
            // than negative ones, so a crossing cannot be predicted from a fixed period.
            const float t = static_cast<float>(i);
            return std::sin(0.07f * t + 0.9f * std::sin(0.003f * t)) + 0.05f;
        });
        std::ostringstream in;
        // Enough digits for numpy to read back the same floats; a rounded value near zero could
        // change sign and move a crossing.
        in.precision(9);
        for (u32 i = 0; i < 4000; ++i) in << sample->GetChannel(0)[i] << ' ';
        // numpy's crossings: the first frame whose sign differs from the frame before.
        for (double c : Testing::PythonNumbers("import sys, numpy as np\n"
                                               "x = np.array(sys.stdin.read().split(), dtype=np.float32)\n"
                                               "print(' '.join(str(i) for i in np.nonzero(np.diff(x < 0))[0] + 1))\n",
                                               in.str()))
            crossings.push_back(static_cast<long>(c));
    }
    // The crossing nearest to t within the radius (the earlier on a tie), else t. The search
    // compares each frame with the one before it, so a crossing exactly radius frames back is
    // outside it.
    long Nearest(long t, long radius) const
    {
        // Starting at radius + 1 lets a crossing exactly radius frames ahead count, and the strict
        // comparison keeps the earlier of two equals. For t = 100 and radius 6, crossings at 95 to
        // 106 qualify and 94 does not.
        long best = t, distance = radius + 1;
        for (long c : crossings)
            if (c - t > -radius && std::labs(c - t) < distance) best = c, distance = std::labs(c - t);
        return best;
    }
    Reference<DSP::Sample> sample;
    // Frame numbers in ascending order, which the tie rule in Nearest depends on.
    std::vector<long> crossings;
};

TEST_F(MarkerRangesTest, DragsSnapClampAndKeepTheOtherEnd)
{
    // Guards the index below and shows that the tone really crosses often.
    ASSERT_GT(crossings.size(), 60u);
    const long c = crossings[20];
    using Fn = FrameRange (*)(const DSP::Sample&, const FrameRange&, const FrameRange&, int, double);
    struct Case
    {
        const char* what;
        Fn fn;
        // Both are start and length, not start and end: {1000, 500} covers frames 1000 to 1499.
        FrameRange bounds, pressed;
        // The radius in frames; 0 turns snapping off.
        int snap;
        // Counted from the pressed range, not from the last result. Fractions are dropped: 0 +
        // 100.7 gives a start of 100, leaving 4000 - 100 = 3900 frames.
        double distance;
        double start, length;
    } cases[] = {
        {"Shift drags the start by whole frames", &DSP::Detail::SetTrimStart, {0, 4000}, {0, 4000}, 0, 100.7, 100, 3900},
        {"near the start snaps to it", &DSP::Detail::SetTrimStart, {0, 4000}, {0, 4000}, 6, 5.0, 0, 4000},
        {"near the last frame gives the full length", &DSP::Detail::SetTrimLength, {0, 4000}, {0, 3000}, 6, 995.0, 0, 4000},
        {"the start past the end leaves one frame", &DSP::Detail::SetTrimStart, {0, 4000}, {1000, 500}, 0, 2000.0, 1499, 1},
        {"the loop start stops at the trim start", &DSP::Detail::SetTrimStart, {1000, 500}, {1100, 200}, 6, -500.0, 1000, 300},
        {"the loop end stops at the trim end", &DSP::Detail::SetTrimLength, {1000, 500}, {1100, 200}, 6, 1000.0, 1100, 400},
        {"to the far right", &DSP::Detail::MoveRange, {0, 4000}, {1000, 500}, 0, 1e6, 3500, 500},
        {"a start onto a crossing", &DSP::Detail::SetTrimStart, {0, 4000}, {0, 4000}, 6, double(c + 3), double(Nearest(c + 3, 6)),
         double(4000 - Nearest(c + 3, 6))},
        {"an end before the start", &DSP::Detail::SetTrimLength, {0, 4000}, {1000, 500}, 0, -550.0, 1000, 1},
        {"a start left of frame 0", &DSP::Detail::SetTrimStart, {0, 4000}, {1000, 500}, 0, -1500.0, 0, 1500},
        {"a start left of frame 0, snapping", &DSP::Detail::SetTrimStart, {0, 4000}, {1000, 500}, 6, -1500.0, 0, 1500},
        {"a move left of frame 0", &DSP::Detail::MoveRange, {0, 4000}, {1000, 500}, 0, -5000.0, 0, 500},
    };
    for (const Case& k : cases)
    {
        // For the loop start, 1100 - 500 = 600 is held at the bound 1000 while the end stays at
        // 1300, which gives a length of 300.
        const FrameRange r = k.fn(*sample, k.bounds, k.pressed, k.snap, k.distance);
        EXPECT_EQ(Get<0>(r), k.start) << k.what;
        EXPECT_EQ(Get<1>(r), k.length) << k.what;
    }
}

TEST_F(MarkerRangesTest, MovedRangesSnapBothEndsAndNeverWrap)
{
    // Every distance over a stretch of crossings, short ranges included.
    for (double l0 : {1.0, 2.0, 5.0, 80.0})
    {
        // The asked start runs from -200 to 2194, so the lower bound of 500 is crossed during the
        // sweep.
        for (double d = -1200.0; d <= 1200.0; d += 7.0)
        {
            const FrameRange r = DSP::Detail::MoveRange(*sample, {500, 2000}, {1000, l0}, 6, d);
            const long start = static_cast<long>(Get<0>(r)), length = static_cast<long>(Get<1>(r));
            // Both ends of a short range can be drawn to the same crossing, yet one frame must
            // remain.
            ASSERT_GE(length, 1) << l0 << " by " << d;
            // Each end may move by at most the radius of 6, so the length grows by 12 at most. A
            // length wrapped around below zero would be huge and fail here.
            ASSERT_LE(length, static_cast<long>(l0) + 12) << l0 << " by " << d;
            ASSERT_GE(start, 500) << l0 << " by " << d;
            ASSERT_LE(start + length, 2500) << l0 << " by " << d;
            const long t = 1000 + static_cast<long>(d);
            // Near a bound the edge itself may attract or stop the start, so Nearest is compared
            // only further in: t = 500 is skipped, t = 507 is checked.
            if (t - 500 >= 6 && t <= 2499 - 6 && t + static_cast<long>(l0) <= 2500)
            {
                EXPECT_EQ(start, Nearest(t, 6)) << l0 << " by " << d;
            }
        }
    }
}
} // namespace
