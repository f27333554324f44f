/*
 * Feeds a crossfade module constant inputs and reads its gains back from the mix, since channel c
 * holds the value c + 1 and a weighted sum therefore shows which channels sound and how loud. The
 * rig keeps a module in a patch, asks its component for a process routine on refresh, then calls
 * that routine block by block and carries over whichever routine the call leaves behind. Around
 * that, the tests check grid lists, gains, the glide of the point, edits, channel limits and
 * stored state. A refresh has to come before the first block.
 */
#include "engine/groups/crossfade.h"
#include "engine/groups/tests/group_support.h"
#include "testing/allocation_guard.h"
#include "testing/largest_difference.h"
#include "zove/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <vector>

using namespace Tessaline::Engine;
using Strova::u32;
using Strova::u64;
using Strova::u8;

namespace
{
// A crossfade whose channel c carries c + 1 on the left and -(c + 1) on the right.
struct Rig
{
    Rig() : fade(*new (EngineTest::Heap()) Xfade(*patch.network))
    {
        fade.Attach(patch.network->GetRoot().GetOwnAccess());
        // The streams hold 64 frames, so Run must not be given more.
        out.OnSetVariable(Zove::kBufferSize, 64u);
    }
    void Set(float x, float y)
    {
        fade.GetParameters().GetStorage().SetValueMT(0, x);
        fade.GetParameters().GetStorage().SetValueMT(1, y);
    }
    // Fills in the process routine and its data. The routine is null until the first call, so Run
    // cannot come earlier.
    void Refresh() { fade.GetComponent().OnRefresh(process, data); }
    // Returns what the routine allocated.
    std::uint64_t Run(u32 frames)
    {
        // Channels added since the last block get their streams here. The size is read after the
        // insertion, so the first stream holds 1 and -1, the third 3 and -3.
        while (inputs.size() < fade.GetNumChannels())
        {
            auto& s = inputs.emplace_back();
            s.OnSetVariable(Zove::kBufferSize, 64u);
            const float v = float(inputs.size());
            for (u32 i = 0; i < 64; ++i)
                s.left[i] = v, s.right[i] = -v;
        }
        std::vector<Zove::Core::Stream*> in;
        for (u32 i = 0; i < fade.GetNumChannels(); ++i)
            in.push_back(&inputs[i]);
        // A marker no mix here produces: a frame still at 99 afterwards was not written by the
        // routine.
        for (u32 i = 0; i < 64; ++i)
            out.left[i] = out.right[i] = 99;
        Zove::Core::Stream* outs[] = {&out};
        iComponent::ProcessInfo info{&fade, in.data(), u32(in.size()), outs, 1, frames, &fade.GetComponent(), process,
                                     data.Get()};
        // Counting starts only now, so the vector built above is not charged to the routine.
        Testing::AllocationGuard guard;
        process(info);
        // The routine may put another in its place, for instance once the point has settled; the
        // next block has to start with that one.
        process = info.process;
        return guard.GetCount();
    }
    // The output once the point has settled.
    float Settled()
    {
        // Eight blocks of 16 frames give 32 glide steps. With no sample rate set one step covers
        // 99 %, so the remainder is far below the tolerances used.
        Refresh();
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(Run(16), 0u);
        EXPECT_EQ(out.right[15], -out.left[15]);
        return out.left[15];
    }
    void SetCurve(float value)
    {
        auto record = fade.CreateTransaction();
        fade.SetCurve(*record, value);
    }

    // Must stay ahead of the module: members are initialised in this order, and the module's
    // initialiser reads the network from here.
    EngineTest::Patch patch;
    Xfade& fade;
    std::deque<Zove::StereoStream> inputs;
    Zove::StereoStream out;
    iComponent::ProcessFunction process = nullptr;
    Strova::Reference<Strova::Object> data;
};

// Unpacks each grid into columns (low 32 bits) and rows (high 32 bits).
std::vector<std::pair<u32, u32>> Grids(const Strova::Array<u64>& list)
{
    std::vector<std::pair<u32, u32>> grids;
    for (const u64 g : list)
        grids.emplace_back(u32(g), u32(g >> 32));
    return grids;
}
} // namespace

TEST(Crossfade, GridListsForTwoToSixteenChannels)
{
    using G = std::vector<std::pair<u32, u32>>;
    // Indexed by channel count. Rows double for as long as the columns divide evenly and at least
    // two remain: 12 gives 12x1, 6x2 and 3x4 and stops at the odd 3, while 16 stops at 2x8. Fewer
    // than two channels have no grid.
    const G expected[17] = {{},
                            {},
                            {{2, 1}},
                            {{3, 1}},
                            {{4, 1}, {2, 2}},
                            {{5, 1}},
                            {{6, 1}, {3, 2}},
                            {{7, 1}},
                            {{8, 1}, {4, 2}, {2, 4}},
                            {{9, 1}},
                            {{10, 1}, {5, 2}},
                            {{11, 1}},
                            {{12, 1}, {6, 2}, {3, 4}},
                            {{13, 1}},
                            {{14, 1}, {7, 2}},
                            {{15, 1}},
                            {{16, 1}, {8, 2}, {4, 4}, {2, 8}}};
    for (u32 n = 0; n <= 16; ++n)
        EXPECT_EQ(Grids(Xfade::Component::MakeGrids(n)), expected[n]) << n << " channels";
}

TEST(Crossfade, SettledGainsFollowThePointGridAndCurve)
{
    struct Case
    {
        u32 channels;
        u32 grid;
        float curve, x, y, output;
    };
    // A neighbour at fraction t weighs t + curve x t x (1 - t), and a grid multiplies the weights
    // of both axes. Three channels at X = 0.75 lie at 1.5 on the row, halfway between channels 2
    // and 3; 2x2 at its centre with curve 1 gives each channel 0.75 x 0.75 = 0.5625.
    const Case cases[] = {
        {2, 0, 1.0f, 0.5f, 0.5f, 0.75f * 1 + 0.75f * 2},
        {2, 0, 1.0f, 0.0f, 0.5f, 1.0f},
        {2, 0, 1.0f, 1.0f, 0.5f, 2.0f},
        {3, 0, 0.0f, 0.75f, 0.5f, 0.5f * 2 + 0.5f * 3},
        {4, 1, 1.0f, 0.0f, 1.0f, 3.0f},
        {4, 1, 1.0f, 0.5f, 0.5f, 0.5625f * (1 + 2 + 3 + 4)},
        {4, 1, 0.0f, 0.5f, 0.5f, 0.25f * (1 + 2 + 3 + 4)},
        {8, 2, 0.0f, 1.0f, 1.0f, 8.0f},
        // 2x4 inside a cell of the second row: (3 x 0.72 + 4 x 0.52) x 0.28 + (5 x 0.72 + 6 x 0.52) x 0.88.
        {8, 2, 0.5f, 0.4f, 0.6f, 7.1008f},
        // A NaN point takes the low end of each axis.
        {2, 0, 1.0f, std::nanf(""), 0.5f, 1.0f},
        {4, 1, 1.0f, std::nanf(""), 1.0f, 3.0f},
        {4, 1, 1.0f, 1.0f, std::nanf(""), 2.0f},
        {4, 1, 1.0f, std::nanf(""), std::nanf(""), 1.0f},
    };
    for (const Case& c : cases)
    {
        Rig rig;
        while (rig.fade.GetNumChannels() < c.channels)
            rig.fade.AddChannel();
        // The channels come first, because an index past the current grid list ends up on its last
        // entry; with two channels only index 0 exists.
        rig.fade.SelectGrid(c.grid);
        rig.SetCurve(c.curve);
        rig.Set(c.x, c.y);
        EXPECT_NEAR(rig.Settled(), c.output, 1e-3f) << c.channels << " channels at " << c.x << ", " << c.y;
    }
}

// With the rate set the glide ends within the settle threshold of the point, not on it; the
// gains it keeps must be the point's own, or a row of 16 at X = 1 still leaks its 15th channel
// at about -50 dB.
TEST(Crossfade, ASettledPointAtAnEdgeLeavesOneChannelAlone)
{
    struct Case
    {
        u32 grid;
        float x, y, output;
    };
    // For 16 channels grid 0 is 16x1 and grid 2 is 4x4. In the latter X = 0, Y = 1 is the first
    // column of the last row, channel 13, and X = 1, Y = 0 is channel 4.
    const Case cases[] = {
        {0, 1.0f, 0.5f, 16.0f}, {0, 0.0f, 0.5f, 1.0f}, {2, 1.0f, 1.0f, 16.0f}, {2, 0.0f, 1.0f, 13.0f}, {2, 1.0f, 0.0f, 4.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "grid " << c.grid << " at " << c.x << ", " << c.y);
        Rig rig;
        while (rig.fade.GetNumChannels() < 16)
            rig.fade.AddChannel();
        rig.fade.SelectGrid(c.grid);
        rig.patch.network->SetVariable(Zove::kSampleRate, 44100.0f);
        rig.Set(0.5f, 0.5f);
        rig.Refresh();
        // From the middle to the edge: a second of blocks, far longer than the glide.
        for (u32 at = 0; at < 44100; at += 64)
            rig.Run(64);
        // No refresh follows: the routine already settled in the middle has to notice the new
        // point by itself and glide again.
        rig.Set(c.x, c.y);
        for (u32 at = 0; at < 44100; at += 64)
            rig.Run(64);
        // The second template argument is true for the grid with several rows. Ending on this
        // instance shows that the glide has finished.
        const iComponent::ProcessFunction settled = c.grid == 0 ? &Xfade::Component::OnProcess<false, false, false>
                                                                : &Xfade::Component::OnProcess<false, true, false>;
        EXPECT_EQ(rig.process, settled);
        EXPECT_FLOAT_EQ(rig.out.left[63], c.output);
    }
}

TEST(Crossfade, ANewCrossfadeAndItsChannelLimits)
{
    Rig rig;
    EXPECT_EQ(rig.fade.GetNumChannels(), 2u);
    EXPECT_EQ(Grids(rig.fade.GetGrids()), (std::vector<std::pair<u32, u32>>{{2, 1}}));
    EXPECT_EQ(rig.fade.GetCurve(), 1.0f);
    EXPECT_EQ(Zove::GetReal(rig.fade.GetParameters(), 0), 0.5f);
    EXPECT_NEAR(rig.Settled(), 2.25f, 1e-3f);

    rig.fade.RemoveChannel(0);
    EXPECT_EQ(rig.fade.GetNumChannels(), 2u);
    rig.fade.AddChannel();
    rig.fade.AddChannel();
    // Four channels have the grids 4x1 and 2x2, so index 7 lands on 2x2. Removing a channel then
    // leaves 3x1 as the only choice.
    rig.fade.SelectGrid(7);
    EXPECT_EQ(rig.fade.GetCurrentGrid(), u64(2) | (u64(2) << 32));
    rig.fade.RemoveChannel(3);
    EXPECT_EQ(rig.fade.GetCurrentGrid(), u64(3) | (u64(1) << 32));
    while (rig.fade.GetNumChannels() < 16)
        rig.fade.AddChannel();
    const u32 position = rig.patch.network->GetPosition();
    rig.fade.AddChannel();
    EXPECT_EQ(rig.fade.GetNumChannels(), 16u);
    EXPECT_EQ(rig.patch.network->GetPosition(), position);
}

TEST(Crossfade, CurveAndGridEditsAreHeardInTheNextBlock)
{
    Rig rig;
    rig.fade.AddChannel();
    rig.fade.AddChannel();
    rig.Set(0.5f, 0.5f);
    EXPECT_NEAR(rig.Settled(), 0.75f * 2 + 0.75f * 3, 1e-3f);

    // Cleared first, so that the bit tested below can only come from the edit.
    rig.fade.changeFlags = 0;
    rig.SetCurve(0.0f);
    EXPECT_TRUE(rig.fade.changeFlags & 2);
    rig.Refresh();
    // One block is enough, as the point has already settled and only the gains change.
    rig.Run(16);
    EXPECT_NEAR(rig.out.left[15], 0.5f * 2 + 0.5f * 3, 1e-3f);

    rig.fade.changeFlags = 0;
    rig.fade.SelectGrid(1);
    EXPECT_TRUE(rig.fade.changeFlags & 2);
    rig.Refresh();
    rig.Run(16);
    EXPECT_NEAR(rig.out.left[15], 0.25f * 10, 1e-3f);
}

TEST(Crossfade, AShortFirstBlockTakesOneStep)
{
    Rig rig;
    rig.Refresh();
    rig.Run(2);
    // One step of 99 % from (0, 0) towards (0.5, 0.5): x = 0.495.
    const float w0 = 0.505f + 0.505f * 0.495f, w1 = 0.495f + 0.495f * 0.505f;
    // Both frames belong to the first group of four and share one step: 0.754975 x 1 + 0.744975 x
    // 2 = 2.244925, which the tolerance still tells apart from the settled 2.25.
    EXPECT_NEAR(rig.out.left[0], w0 * 1 + w1 * 2, 1e-3f);
    EXPECT_NEAR(rig.out.left[1], w0 * 1 + w1 * 2, 1e-3f);
    EXPECT_EQ(rig.out.left[2], 99);
}

// Hosts call with any frame count: the point glides once per four frames of the stream, so
// blocks of one frame blend the channels as blocks of 64 do.
TEST(Crossfade, EveryBlockSizeGlidesAlike)
{
    // Each rendering starts from a new rig, so all glides begin at the same point. The 4096 frames
    // end before the 4410 of the 100 ms glide, so the comparison covers moving gains throughout.
    auto render = [](u32 block)
    {
        Rig rig;
        rig.fade.AddChannel();
        rig.fade.AddChannel();
        rig.patch.network->SetVariable(Zove::kSampleRate, 44100.0f);
        rig.Set(0.9f, 0.3f);
        rig.Refresh();
        std::vector<float> out;
        while (out.size() < 4096)
        {
            EXPECT_EQ(rig.Run(block), 0u);
            out.insert(out.end(), rig.out.left, rig.out.left + block);
        }
        // Blocks of 3, 5 and 17 frames overshoot 4096; the surplus is cut to make the lengths
        // equal.
        out.resize(4096);
        return out;
    };
    const std::vector<float> whole = render(64);
    for (u32 block : {1u, 2u, 3u, 5u, 17u})
        EXPECT_LT(Testing::LargestDifference(render(block), whole), 1e-5f) << "blocks of " << block;
}

TEST(Crossfade, StoredChannelCountsAreKeptWithinTwoToSixteen)
{
    Rig rig;
    for (const auto& [stored, kept] : {std::pair<u8, u32>{0, 2}, {1, 2}, {5, 5}, {40, 16}})
    {
        // The body is the channel count, the selected grid and the four bytes of the curve. Grid 9
        // is past every list here, so the selection has to be brought into range as well.
        const u8 body[] = {stored, 9, 0, 0, 0, 0};
        GroupTest::DecodeBody(rig.fade.GetComponent(), 1, body);
        EXPECT_EQ(rig.fade.GetNumChannels(), kept);
        EXPECT_FALSE(rig.fade.GetGrids().Empty());
        EXPECT_LT(rig.fade.GetComponent().selected, rig.fade.GetGrids().GetSize());
    }
    // Another version is ignored.
    const u8 other[] = {3, 0, 0, 0, 0, 0};
    GroupTest::DecodeBody(rig.fade.GetComponent(), 2, other);
    EXPECT_EQ(rig.fade.GetNumChannels(), 16u);

    // The count is written as kept, 16, not as the 40 that was read.
    Strova::Array<u8> bytes = GroupTest::EncodeBody(rig.fade.GetComponent());
    EXPECT_EQ(bytes.GetSize(), 6u);
    EXPECT_EQ(bytes[0], 16);
}

TEST(Crossfade, OlderModuleChunksAndNewerOnes)
{
    Rig rig;
    // Moves the count and the curve off their defaults, so that finding 2 and 1.0 later proves the
    // decoding reset them.
    rig.fade.AddChannel();
    rig.SetCurve(0.3f);
    // Three legacy chunks with empty bodies: no channel-count property.
    Strova::Array<u8> chunk;
    for (int i = 0; i < 3; ++i)
        for (int b = 0; b < 12; ++b)
            chunk.Push(u8(0));
    Strova::Data::Decoder decoder(chunk.GetView());
    Strova::Array<wchar_t> error;
    EXPECT_TRUE(rig.fade.OnDecodeChunk(2, decoder, false, error));
    EXPECT_EQ(rig.fade.GetNumChannels(), 2u);
    EXPECT_EQ(rig.fade.GetCurve(), 1.0f);
    // A new decoder, because the first one has already been read from.
    Strova::Data::Decoder newer(chunk.GetView());
    EXPECT_FALSE(rig.fade.OnDecodeChunk(4, newer, false, error));
}

TEST(Crossfade, AStoredCurveThatIsNoNumberReadsAsTheDefaultAndTheBlockStaysFinite)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Only NaN and the infinities fall back to 1. Finite curves are kept even when negative: -4
    // weighs each channel 0.5 - 1 = -0.5, so the output is -1.5.
    for (const auto& [stored, kept] : {std::pair{std::numeric_limits<float>::quiet_NaN(), 1.0f}, {inf, 1.0f},
                                       {-inf, 1.0f}, {0.3f, 0.3f}, {-4.0f, -4.0f}})
    {
        Rig rig;
        u8 body[6] = {2, 0};
        std::memcpy(body + 2, &stored, 4);
        GroupTest::DecodeBody(rig.fade.GetComponent(), 1, body);
        EXPECT_EQ(rig.fade.GetCurve(), kept) << stored;
        // Channels 1 and 2 at the midpoint: each weighed 0.5 + k x 0.25.
        EXPECT_FLOAT_EQ(rig.Settled(), (0.5f + kept * 0.25f) * 3.0f) << stored;
    }
}

// With the rate set, the point covers 99 % of its way in 100 ms: one step per four frames, each
// taking 1 - 0.01^(1/steps) of what is left, with steps = rate / 4 x 0.1. With the curve at 0
// the two channels (1 and 2) blend linearly, so the output is 1 + x of the smoothed point.
TEST(Crossfade, ThePointGlidesNinetyNinePercentOfItsWayIn100Milliseconds)
{
    for (const float rate : {48000.0f, 22050.0f})
    {
        SCOPED_TRACE(rate);
        Rig rig;
        rig.patch.network->SetVariable(Zove::kSampleRate, rate);
        rig.SetCurve(0.0f);
        rig.Set(1.0f, 0.5f);
        rig.Refresh();
        // Kept fractional: 48000 Hz gives 1200 steps, but 22050 Hz gives 551.25.
        const double steps = double(rate) / 4.0 * 0.1;
        // The extra 64 frames make sure the last block ends after the 100 ms mark.
        const u32 frames = u32(4 * steps) + 64;
        double worst = 0;
        for (u32 at = 0; at < frames; at += 64)
        {
            ASSERT_EQ(rig.Run(64), 0u);
            for (u32 i = 0; i < 64; ++i)
            {
                // The step is taken before its four frames are rendered, so frames 0 to 3 already
                // count one step and frame 4 counts two.
                const double n = double((at + i) / 4 + 1);
                worst = std::max(worst, std::abs(double(rig.out.left[i]) - (2.0 - std::pow(0.01, n / steps))));
            }
            // Blocks ending before 100 ms must still be short of 1.99, the output at 99 % of the
            // way, so a glide that is too fast fails too.
            if (at + 64 < u32(4 * steps))
            {
                EXPECT_LT(rig.out.left[63], 1.99f) << "at frame " << at + 63;
            }
        }
        EXPECT_LT(worst, 2e-4) << "the glide follows the model";
        EXPECT_GT(rig.out.left[63], 1.99f) << "after 100 ms";
    }
}
