// The player's record: creation, parameters, attaching analyses, binding and the frame cache.
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace DrennTest;
using Drenn::FftPlayer;

namespace
{
// The address pairs the type index of float with a key, so a read depends on both. The same type
// under the key "Hop" finds nothing.
Strova::Address HopAddress()
{
    return Strova::Address(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<float>::value),
                           Strova::Key("PlaybackHopSize"));
}

// Starts from -1, which no hop can be, so a read the player leaves unanswered comes back as -1 and
// not as a plausible size.
float ReadHop(FftPlayer& player)
{
    float hop = -1.0f;
    player.OnGetProperty2(HopAddress(), &hop);
    return hop;
}
} // namespace

TEST(DrennPlayer, OnlyStrideFourInterleaves)
{
    struct Case
    {
        bool present;
        Strova::s32 stride;
        // The flag asks for exactly 4: 8 is a multiple of 4 and still leaves it clear.
        bool stride4;
    } cases[] = {{false, 0, false}, {true, 1, false}, {true, 2, false}, {true, 3, false},
                 {true, 4, true},   {true, 5, false}, {true, 8, false}};
    for (const Case& c : cases)
    {
        auto player = c.present ? MakePlayer(Props({{"Stride", c.stride}})) : MakePlayer();
        EXPECT_EQ((player->flags & FftPlayer::kStride4) != 0, c.stride4) << c.stride;
        EXPECT_EQ(player->flags & ~FftPlayer::kStride4, 0) << c.stride;
    }
}

TEST(DrennPlayer, CreatedDetachedWithNothingActive)
{
    auto player = MakePlayer();
    Drenn::Library& library = Drenn::Detail::GetLibrary();
    EXPECT_EQ(&player->GetSample(), &library.nullAnalysis);
    EXPECT_EQ(player->fftSetup, &library.plan);
    // The hop already has the value of quality 0, but no lane group is active until "Quality" is
    // set, and without one nothing sounds.
    EXPECT_EQ(player->activeGroups[0].count, 0u);
    EXPECT_EQ(player->hop, 256u);
    EXPECT_EQ(ReadHop(*player), 256.0f);
    for (const auto& slot : player->frameCache.slots)
    {
        EXPECT_EQ(slot.frame, FftPlayer::kEmptySlot);
        EXPECT_EQ(slot.entries.GetSize(), 2 * FftPlayer::kN);
    }
    ASSERT_EQ(player->laneGroups[1].GetSize(), 4u);
    const FftPlayer::LaneGroup& group = player->laneGroups[1][3];
    // Four lanes of 2048 entries share one ring, 8192 entries plus 2 more. Lane 3 therefore starts
    // at 6144, and the mask 8191 covers the four lanes but not the extra two.
    EXPECT_EQ(group.ring.GetSize(), 4 * 2048u + 2);
    EXPECT_EQ(group.laneOffset[3], 3 * 2048);
    EXPECT_EQ(group.mask[0], 8191);
    EXPECT_EQ(group.frameLength[2], 2048.0f);

    // Other addresses, and a null output, leave everything alone.
    float out = -1.0f;
    player->OnGetProperty2(Strova::Address(HopAddress().GetTypeIndex(), Strova::Key("Hop")), &out);
    EXPECT_EQ(out, -1.0f);
    player->OnGetProperty2(HopAddress(), nullptr);
}

// Quality is limited to -1..1 before it selects a row, so -7 and the smallest s32 give the row of
// -1, and 2 gives the row of 1. The numbers of a row hang together: grains of 2048 at a hop of 256
// overlap 8 deep, which takes 2 groups of 4 lanes, and halving the hop doubles both the groups and
// the divisor of the gain.
TEST(DrennPlayer, QualityRowsAreClampedToTheThreeTables)
{
    struct Case
    {
        Strova::s32 quality;
        Strova::u32 hop, preRoll, groups;
        float gain;
    } cases[] = {
        {-1, 512, 4, 1, 0.9172752f / 4096},   {0, 256, 6, 2, 0.8413936f / 8192},
        {1, 128, 10, 4, 0.7079433f / 16384},  {-7, 512, 4, 1, 0.9172752f / 4096},
        {2, 128, 10, 4, 0.7079433f / 16384},  {std::numeric_limits<Strova::s32>::min(), 512, 4, 1, 0.9172752f / 4096},
    };
    for (const Case& c : cases)
    {
        auto player = MakePlayer();
        Set(*player, "Quality", c.quality);
        EXPECT_EQ(player->hop, c.hop) << c.quality;
        EXPECT_EQ(player->preRoll, c.preRoll) << c.quality;
        EXPECT_FLOAT_EQ(player->outputGain, c.gain) << c.quality;
        for (Strova::u32 ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ(player->activeGroups[ch].count, c.groups) << c.quality;
            EXPECT_EQ(player->activeGroups[ch].first, player->laneGroups[ch].GetData());
        }
        // Only "Frequency" recomputes the output hop.
        EXPECT_EQ(player->outputHop, 256.0f) << c.quality;
    }
    // The corrections are -0.75, -1.5 and -3 dB.
    const float decibels[3] = {-0.75f, -1.5f, -3.0f};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(FftPlayer::kGainCorrection[i], std::pow(10.0f, decibels[i] / 20.0f), 1e-5f);
}

// The output hop is the hop divided by the frequency step, so a step of 0.5 spreads 256 to 512
// output samples. A lower frequency thus runs fewer steps for the same output.
TEST(DrennPlayer, FrequencySetsTheOutputHopAndTheCubicFlag)
{
    auto player = MakePlayer();
    Set(*player, "SampleRate", 44100.0f);
    Set(*player, "Frequency", 1.1f);
    EXPECT_EQ(player->flags & FftPlayer::kCubic, 0);
    // The next float above 1.1 must already turn cubic reading on, which pins the comparison as
    // strictly greater.
    Set(*player, "Frequency", std::nextafter(1.1f, 2.0f));
    EXPECT_NE(player->flags & FftPlayer::kCubic, 0);
    Set(*player, "Frequency", 0.5f);
    EXPECT_EQ(player->flags & FftPlayer::kCubic, 0);
    EXPECT_EQ(player->outputHop, 512.0f);
    // The property reports the output hop, 512 here, and not the hop of the quality, which is
    // still 256.
    EXPECT_EQ(ReadHop(*player), 512.0f);
    // A new quality keeps the old hop's output hop until the next "Frequency".
    Set(*player, "Quality", 1);
    EXPECT_EQ(player->outputHop, 512.0f);
    Set(*player, "Frequency", 0.5f);
    EXPECT_EQ(player->outputHop, 256.0f);

    Set(*player, "Speed", 3.0);
    Set(*player, "SampleRate", 48000.0f);
    // A new sample rate sets both steps back to the bare ratio, 44100 / 48000 = 0.91875. The
    // frequency of 0.5 and the speed of 3 set before it are lost, while the output hop stays, so
    // both have to be set again after a change of rate.
    EXPECT_FLOAT_EQ(player->outputRateRatio, 0.91875f);
    EXPECT_FLOAT_EQ(player->frequencyStep, 0.91875f);
    EXPECT_FLOAT_EQ(static_cast<float>(player->speedStep), 0.91875f);
    EXPECT_EQ(player->outputHop, 256.0f);
}

TEST(DrennPlayer, RatesThatCannotPlayAreIgnored)
{
    const float bad[] = {0.0f, -0.0f, -44100.0f, std::nanf(""), std::numeric_limits<float>::infinity()};
    for (float v : bad)
    {
        auto player = MakePlayer();
        Set(*player, "SampleRate", 48000.0f);
        Set(*player, "Frequency", 2.0f);
        const float ratio = player->outputRateRatio, step = player->frequencyStep, hop = player->outputHop;
        Set(*player, "SampleRate", v);
        Set(*player, "Frequency", v);
        // Nor a ratio that would ask for more than one step per output sample.
        Set(*player, "Frequency", 256.0f / 0.91875f * 1.01f);
        // The value just before gives a step of 256 * 1.01 and so an output hop of about 0.99,
        // under the limit of 1. This one is finite too, but far past the same limit.
        Set(*player, "Frequency", 1e30f);
        EXPECT_EQ(player->outputRateRatio, ratio) << v;
        EXPECT_EQ(player->frequencyStep, step) << v;
        EXPECT_EQ(player->outputHop, hop) << v;
        EXPECT_NE(player->flags & FftPlayer::kCubic, 0) << v;
    }
    auto player = MakePlayer();
    // The limit itself is allowed: with the default ratio of 1, a hop of 256 over a step of 256
    // leaves one output sample per step.
    Set(*player, "Frequency", 256.0f);
    EXPECT_EQ(player->outputHop, 1.0f);
}

TEST(DrennPlayer, SpeedPanAndAmp)
{
    auto player = MakePlayer();
    Set(*player, "SampleRate", 48000.0f);
    const double ratio = 0.91875;
    struct Case
    {
        float normalised;
        // These factors fit 2 to the power 4x|x| with x = 2v - 1: for 0.75, x is 0.5, the exponent
        // 1 and the factor 2, where an exponent linear in v would give 4.
        double factor;
    } cases[] = {{0.0f, 1.0 / 16}, {0.5f, 1.0}, {1.0f, 16.0}, {0.75f, std::pow(2.0, 1.0)}};
    for (const Case& c : cases)
    {
        Set(*player, "SpeedNormalised", c.normalised);
        EXPECT_NEAR(player->speedStep / (ratio * c.factor), 1.0, 0.002) << c.normalised;
    }
    // Values far outside 0..1 give the limits of the float range; NaN changes nothing.
    Set(*player, "SpeedNormalised", 1e30f);
    EXPECT_TRUE(std::isinf(player->speedStep));
    Set(*player, "SpeedNormalised", -1e30f);
    EXPECT_EQ(player->speedStep, 0.0);
    Set(*player, "SpeedNormalised", std::nanf(""));
    EXPECT_EQ(player->speedStep, 0.0);
    Set(*player, "Speed", 0.25);
    EXPECT_DOUBLE_EQ(player->speedStep, static_cast<double>(0.91875f) * 0.25);
    Set(*player, "Speed", 2.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(player->speedStep), 0.91875f * 2.0f);
    // Speed is taken as a double or a float. An s32 is neither, so the step stays at twice the
    // ratio.
    Set(*player, "Speed", Strova::s32{5});
    EXPECT_FLOAT_EQ(static_cast<float>(player->speedStep), 0.91875f * 2.0f);

    struct Pan
    {
        float pan, left, right;
    } pans[] = {{0.0f, 1.0f, 1.0f}, {-1.0f, 4.0f / 3.0f, 0.0f}, {1.0f, 0.0f, 4.0f / 3.0f}};
    for (const Pan& p : pans)
    {
        // The centre leaves both sides at 1; a full pan silences one side and raises the other to
        // 4/3.
        Set(*player, "Pan", p.pan);
        EXPECT_FLOAT_EQ(player->panLeft, p.left) << p.pan;
        EXPECT_FLOAT_EQ(player->panRight, p.right) << p.pan;
    }
    Set(*player, "Amp", 0.25f);
    EXPECT_EQ(player->amp, 0.25f);
    // A known key with another type, and unknown keys, change nothing.
    Set(*player, "Amp", 0.5);
    Set(*player, "Quality", 1.0f);
    Set(*player, "Volume", 0.5f);
    EXPECT_EQ(player->amp, 0.25f);
    EXPECT_EQ(player->hop, 256u);
}

TEST(DrennPlayer, SetSampleAttachesAndDetaches)
{
    const Audio audio(Sines(22050, 22050.0f, {441.0f}), Sines(22050, 22050.0f, {882.0f}), 22050.0f);
    auto analysis = Build(audio, Props({{"Loop", 1}}));
    auto player = MakePlayer();
    Set(*player, "Quality", 0);
    Set(*player, "Frequency", 1.5f);
    player->SetSample(*analysis, 100.0, 1000.0);
    EXPECT_EQ(&player->GetSample(), analysis.Get());
    EXPECT_EQ(analysis->GetRetainCount(), 2u);
    // The region arrives in frames of the 22050 Hz audio and is kept at 44100 Hz, so 100 becomes
    // 200 and 1000 becomes 2000.
    EXPECT_EQ(player->regionStart, 200.0);
    EXPECT_EQ(player->regionLength, 2000.0);
    // Loop and stereo come from the analysis; kCubic was set by "Frequency" earlier and must
    // survive the attach.
    EXPECT_EQ(player->flags, FftPlayer::kHasAnalysis | FftPlayer::kLoop | FftPlayer::kStereo | FftPlayer::kCubic);
    // Every sounding grain falls silent.
    for (Strova::u32 c = 0; c < 2; ++c)
        for (Strova::u32 g = 0; g < player->activeGroups[c].count; ++g)
            for (float readPos : player->activeGroups[c].first[g].readPos)
                EXPECT_EQ(readPos, 8192.0f);

    Drenn::Player::Bindings bindings;
    player->Bind(bindings);
    // Bind picks the instantiation that matches the flags of the moment: loop, stereo and cubic
    // are true, stride 4 is false. Bindings do not follow later changes of the flags, so those
    // need another Bind.
    EXPECT_EQ(bindings.RenderStereo, (&FftPlayer::RenderStereo<true, true, true, false>));
    EXPECT_EQ(bindings.SetPosition, (&FftPlayer::SetPosition<true, true>));

    // The null analysis detaches and keeps the region.
    player->SetSample(Drenn::Detail::GetLibrary().nullAnalysis, 5.0, 5.0);
    // Only kHasAnalysis is cleared: loop and stereo stay although the analysis that set them is
    // gone, and the two 5.0 arguments are ignored.
    EXPECT_EQ(player->flags, FftPlayer::kLoop | FftPlayer::kStereo | FftPlayer::kCubic);
    EXPECT_EQ(player->regionStart, 200.0);
    EXPECT_EQ(analysis->GetRetainCount(), 1u);
    // Operations still bound for the analysis play nothing of what is no longer there.
    float left[4] = {5, 5, 5, 5}, right[4] = {5, 5, 5, 5};
    // These are still the looped stereo functions bound above, so they have to notice the missing
    // analysis themselves, clear the output and return false.
    EXPECT_FALSE(bindings.RenderStereo(*player, 4, left, right));
    EXPECT_EQ(left[3], 0.0f);
    EXPECT_EQ(right[0], 0.0f);
    EXPECT_EQ(bindings.GetPosition(*player), 0.0);
    bindings.SetPosition(*player, 10.0);
    // A seek on an attached player runs its pre-roll steps; a count of 0 shows that this one ran
    // none.
    EXPECT_EQ(player->stepCount, 0u);
    player->Bind(bindings);
    EXPECT_EQ(bindings.RenderMono, &FftPlayer::NullRenderMono<false>);
    EXPECT_EQ(bindings.GetPosition(*player), 0.0);

    player->SetSample(*analysis, 0.0, 10.0);
    player->ClearSample();
    EXPECT_EQ(&player->GetSample(), &Drenn::Detail::GetLibrary().nullAnalysis);
    // Unlike attaching the null analysis, ClearSample also resets the region, to start 0 and
    // length 1.
    EXPECT_EQ(player->regionStart, 0.0);
    EXPECT_EQ(player->regionLength, 1.0);
    EXPECT_EQ(player->flags & FftPlayer::kHasAnalysis, 0);
}

TEST(DrennPlayer, NullRendersWriteOnlyTheirLane)
{
    auto player = MakePlayer(Props({{"Stride", 4}}));
    Drenn::Player::Bindings bindings;
    player->Bind(bindings);
    float left[24], right[24];
    std::fill(left, left + 24, 7.0f);
    std::fill(right, right + 24, 7.0f);
    EXPECT_FALSE(bindings.RenderStereo(*player, 3, left, right));
    for (int i = 0; i < 24; ++i)
    {
        // Stereo with stride 4 puts its samples 8 floats apart, so three samples clear 0, 8 and
        // 16. Mono puts them 4 apart and clears 0, 4 and 8. The 7s show that nothing else was
        // written.
        EXPECT_EQ(left[i], i % 8 == 0 && i <= 16 ? 0.0f : 7.0f) << i;
        EXPECT_EQ(right[i], i % 8 == 0 && i <= 16 ? 0.0f : 7.0f) << i;
    }
    std::fill(left, left + 24, 7.0f);
    EXPECT_FALSE(bindings.RenderMono(*player, 3, left));
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(left[i], i % 4 == 0 && i <= 8 ? 0.0f : 7.0f) << i;
}

TEST(DrennPlayer, FrameCacheFillsSlotsInTurnOnMisses)
{
    const Audio audio(Sines(20000, 44100.0f, {300.0f}), 44100.0f);
    auto analysis = Build(audio, {});
    auto player = MakePlayer();
    FftPlayer::FrameCache& cache = player->frameCache;
    // A mono frame fills N entries and leaves the other N as they were.
    const FftPlayer::Complex marker{9.0f, 9.0f};
    std::fill(cache.slots[0].entries.begin(), cache.slots[0].entries.end(), marker);

    const FftPlayer::Complex* first = cache.Fetch(*analysis, 3);
    EXPECT_EQ(first, cache.slots[0].entries.GetData());
    EXPECT_EQ(cache.slots[0].frame, 3);
    EXPECT_EQ(cache.next, 1);
    EXPECT_NE(first[10].Get<0>(), 9.0f);
    EXPECT_EQ(first[FftPlayer::kN].Get<0>(), 9.0f);
    EXPECT_EQ(cache.Fetch(*analysis, 3), first);
    EXPECT_EQ(cache.next, 1);

    for (Strova::s32 f : {4, 5, 6, 7})
        cache.Fetch(*analysis, f);
    // Frame 3 took slot 0 and frames 4, 5 and 6 took slots 1 to 3, so 7 wraps round and replaces
    // 3.
    EXPECT_EQ(cache.slots[0].frame, 7);
    EXPECT_EQ(cache.slots[1].frame, 4);
    EXPECT_EQ(cache.next, 1);

    // Hits never fill a slot, so no frame is held twice.
    for (Strova::s32 f : {5, 7, 6, 4, 8, 5, 9, 9})
        cache.Fetch(*analysis, f);
    // The slots began as 7, 4, 5, 6 with next at 1. Frame 8 replaces 4, then 9 replaces 5 although
    // 5 was hit just before: slots are reused in the order of filling, not of use. They end as 7,
    // 8, 9, 6.
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            EXPECT_NE(cache.slots[a].frame, cache.slots[b].frame);
}

TEST(DrennPlayer, AnotherAnalysisEmptiesTheFrameCache)
{
    const Audio one(Sines(20000, 44100.0f, {300.0f}), 44100.0f);
    const Audio two(Sines(20000, 44100.0f, {1200.0f}), 44100.0f);
    auto a = Build(one, {});
    auto b = Build(two, {});
    auto player = MakePlayer();
    player->SetSample(*a, 0.0, 20000.0);
    player->frameCache.Fetch(*a, 2);
    // The same analysis again keeps its frames.
    player->SetSample(*a, 0.0, 10000.0);
    EXPECT_EQ(player->frameCache.slots[0].frame, 2);
    // A slot is looked up by its frame number, so without emptying the cache frame 2 of the first
    // analysis would be served as frame 2 of the second.
    player->SetSample(*b, 0.0, 20000.0);
    for (const auto& slot : player->frameCache.slots)
        EXPECT_EQ(slot.frame, FftPlayer::kEmptySlot);
    // So the next fetch of frame 2 is frame 2 of the new analysis.
    Strova::Array<float> time(2 * FftPlayer::kN);
    Strova::Array<FftPlayer::Complex> expected(FftPlayer::kN);
    b->GenerateFrame2(2, time.GetData(), expected.GetData());
    const FftPlayer::Complex* got = player->frameCache.Fetch(*b, 2);
    // With N = 2048 at 44100 Hz a bin is about 21.5 Hz wide, so the tones at 300 and 1200 Hz lie
    // near bins 14 and 56. The first 64 bins are enough to tell the two analyses apart.
    for (Strova::u32 k = 0; k < 64; ++k)
        EXPECT_EQ(got[k].Get<0>(), expected[k].Get<0>()) << k;
}
