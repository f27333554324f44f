// The render driver, the synthesis step and the seek.
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

using namespace DrennTest;
using Drenn::FftPlayer;
using Strova::s32;
using Strova::u32;

namespace
{
// The output sample before which each step ran, over calls of the given sizes.
std::vector<u32> StepTimes(double countdown, float outputHop, const std::vector<u32>& calls, u32* written = nullptr)
{
    std::vector<u32> times;
    u32 done = 0;
    for (u32 count : calls)
    {
        const u32 end = done + count;
        Drenn::Detail::DriveRender(countdown, outputHop, count, [&](u32 m) { done += m; },
                                   [&] { times.push_back(done); });
        EXPECT_EQ(done, end) << "a call wrote more or fewer samples than asked";
    }
    if (written) *written = done;
    return times;
}

// A player on a finished analysis, "Quality" set, bound and seeked.
struct Playing
{
    Strova::Reference<FftAnalysis> analysis;
    Strova::Reference<FftPlayer> player;
    Drenn::Player::Bindings bindings;

    Playing(const Audio& audio, const Drenn::Properties& properties, s32 quality, float frequency = 1.0f,
            const Drenn::Properties& playerProperties = {})
        : analysis(Analysed(audio, properties)), player(MakePlayer(playerProperties))
    {
        Set(*player, "SampleRate", 44100.0f);
        Set(*player, "Quality", quality);
        player->SetSample(*analysis, 0.0, audio.Frames());
        Set(*player, "Frequency", frequency);
        player->Bind(bindings);
    }
};

std::vector<float> Tone(u32 frames) { return Sines(frames, 44100.0f, {441.0f, 2205.0f, 7000.0f}); }

// The largest real and imaginary parts of the grain the latest step made (channel 0); only real
// parts are played, so a sound grain has next to no imaginary part.
std::pair<float, float> LatestGrainParts(const FftPlayer& p)
{
    const u32 slot = (p.stepCount - 1) % (4 * p.activeGroups[0].count);
    const FftPlayer::Complex* grain = p.laneGroups[0][slot / 4].ring.GetData() + (slot % 4) * FftPlayer::kN;
    float real = 0.0f, imaginary = 0.0f;
    for (u32 i = 0; i < FftPlayer::kN; ++i)
    {
        real = std::max(real, std::fabs(grain[i].Get<0>()));
        imaginary = std::max(imaginary, std::fabs(grain[i].Get<1>()));
    }
    return {real, imaginary};
}
} // namespace

TEST(DrennRender, StepsFallAfterTheWholeSamplesOfTheirCountdown)
{
    const std::vector<u32> one = StepTimes(0.0, 33.75f, {512});
    const std::vector<u32> expected = {0, 33, 67, 101, 135, 168, 202, 236, 270, 303, 337, 371, 405, 438, 472, 512};
    EXPECT_EQ(one, expected);
    // Smaller calls carry the fraction differently: the last step moves before sample 506.
    std::vector<u32> split = StepTimes(0.0, 33.75f, std::vector<u32>(8, 64));
    ASSERT_EQ(split.size(), expected.size());
    EXPECT_EQ(split.back(), 506u);
    split.pop_back();
    EXPECT_EQ(split, std::vector<u32>(expected.begin(), expected.end() - 1));

    const std::vector<u32> fine = StepTimes(0.0, 8.3f, {512});
    ASSERT_GE(fine.size(), 3u);
    EXPECT_EQ(fine[fine.size() - 2], 481u);
    EXPECT_EQ(fine.back(), 512u);
    for (std::size_t i = 1; i + 1 < fine.size(); ++i)
        EXPECT_TRUE(fine[i] - fine[i - 1] == 8 || fine[i] - fine[i - 1] == 9) << i;

    // Whole-number countdowns place every step alike however the output is cut.
    EXPECT_EQ(StepTimes(5.0, 32.0f, {512}), StepTimes(5.0, 32.0f, {100, 1, 200, 211}));
    // A call of 0 samples runs no step unless one is overdue.
    EXPECT_TRUE(StepTimes(3.0, 10.0f, {0}).empty());
    EXPECT_EQ(StepTimes(-0.5, 10.0f, {0}).size(), 1u);
}

TEST(DrennRender, OverdueStepsRunAtOnceWithoutWritingPastTheBlock)
{
    // A countdown far below -1, as a block much longer than outputHop squared leaves it.
    u32 written = 0;
    const std::vector<u32> times = StepTimes(-25.0, 10.0f, {64}, &written);
    EXPECT_EQ(written, 64u);
    EXPECT_EQ(times, (std::vector<u32>{0, 0, 0, 5, 15, 25, 35, 45, 55}));

    // A real player left far behind keeps within its buffer.
    const Audio audio(Tone(30000), 44100.0f);
    Playing play(audio, {}, 1, 0.25f);
    play.bindings.SetPosition(*play.player, 100.0);
    play.player->hopCountdown = -3000.0;
    std::vector<float> out(64 + 8, 5.0f);
    play.bindings.RenderMono(*play.player, 64, out.data());
    for (u32 i = 64; i < out.size(); ++i)
        EXPECT_EQ(out[i], 5.0f) << i;
    EXPECT_GE(play.player->hopCountdown, 0.0);
}

TEST(DrennRender, FramesAroundAndPastTheSample)
{
    const Audio audio(Tone(20000), 44100.0f);
    struct Case
    {
        double position;
        s32 previous, current;
    };
    // hop 128, overlap 16, 156 frames, span 173
    const Case open[] = {{0, -1, 0},       {-127, -1, 0},   {127, -1, 0},      {128, 0, 1},
                         {-128, -2, -1},   {-2048, -16, -16}, {-1e6, -16, -16}, {173 * 128, 172, 172},
                         {200 * 128, 199, 172}, {1e12, 2147483647 / 128 - 1, 172}};
    const Case looped[] = {{0, 155, 0}, {156 * 128, 155, 0}, {-128, 154, 155}, {157 * 128 + 5, 0, 1}};
    for (int loop = 0; loop < 2; ++loop)
    {
        auto analysis = Build(audio, Props({{"Loop", loop}}));
        ASSERT_EQ(analysis->frameCount, 156u);
        ASSERT_EQ(analysis->frameSpan, 173u);
        auto player = MakePlayer();
        Set(*player, "Quality", 0);
        player->SetSample(*analysis, 0.0, 20000.0);
        for (const Case& c : loop ? std::vector<Case>(std::begin(looped), std::end(looped))
                                  : std::vector<Case>(std::begin(open), std::end(open)))
        {
            player->frameCache.Empty();
            player->frameCache.next = 0;
            player->position = c.position;
            if (loop)
                player->Step<true, false>();
            else
                player->Step<false, false>();
            EXPECT_EQ(player->frameCache.slots[0].frame, c.previous) << c.position;
            EXPECT_EQ(player->frameCache.slots[1].frame, c.previous == c.current ? FftPlayer::kEmptySlot : c.current)
                << c.position;
        }
    }
}

TEST(DrennRender, SeekRunsThePreRollAndPlacesTheGrains)
{
    const Audio audio(Tone(40000), 44100.0f);
    Playing play(audio, Props({{"Loop", 0}}), 0);
    FftPlayer& p = *play.player;
    Set(p, "Speed", 1.5);
    const u32 before = p.stepCount;
    play.bindings.SetPosition(p, 10000.0);
    EXPECT_EQ(p.stepCount, before + 6);
    EXPECT_EQ(p.hopCountdown, p.outputHop);
    EXPECT_TRUE(p.inRegion);
    const u32 lanes = 4 * p.activeGroups[0].count;
    auto readPos = [&](u32 step) { return p.laneGroups[0][(step % lanes) / 4].readPos[step % 4]; };
    EXPECT_EQ(readPos(p.stepCount - 1), 0.0f);
    EXPECT_FLOAT_EQ(readPos(p.stepCount - 2), 256.0f);
    EXPECT_FLOAT_EQ(readPos(p.stepCount - 6), 5 * 256.0f);
    // The grain at the target sounds first; the render moves on from there.
    EXPECT_DOUBLE_EQ(play.bindings.GetPosition(p), 10000.0);
    for (Strova::u16 id : p.bandIds[0])
        EXPECT_NE(id, 0xFFFF);
}

TEST(DrennRender, BeforeTheFirstQualityNothingPlays)
{
    const Audio audio(Tone(20000), 44100.0f);
    auto analysis = Analysed(audio, {});
    auto player = MakePlayer();
    player->SetSample(*analysis, 0.0, 20000.0);
    Drenn::Player::Bindings bindings;
    player->Bind(bindings);
    bindings.SetPosition(*player, 1000.0);
    EXPECT_EQ(player->stepCount, 0u);
    EXPECT_EQ(player->hopCountdown, player->outputHop);
    std::vector<float> left(300, 5.0f), right(300, 5.0f);
    EXPECT_FALSE(bindings.RenderStereo(*player, 300, left.data(), right.data()));
    EXPECT_FALSE(bindings.RenderMono(*player, 300, left.data()));
    EXPECT_EQ(player->stepCount, 0u);
    for (u32 i = 0; i < 300; ++i)
        EXPECT_TRUE(left[i] == 0.0f && right[i] == 0.0f) << i;
}

TEST(DrennRender, OnsetsRestartTheirBinsAndTheirMirrors)
{
    const Audio audio(Tone(20000), 44100.0f);
    auto analysis = Build(audio, {});
    // Records of frames 40 and 41: group 5 gets a new onset, the whole frame keeps its own.
    std::vector<Strova::u16> first(FftPlayer::kBandGroups, 3), second(FftPlayer::kBandGroups, 3);
    second[5] = 41;
    const u32 r = analysis->overlap + 40;
    analysis->frameRecords[r].Publish(first.data(), 7, analysis->unityGains.GetData());
    analysis->frameRecords[r + 1].Publish(second.data(), 7, analysis->unityGains.GetData());
    auto player = MakePlayer();
    // Twice the analysis hop, so an advanced phase differs from the analysed one.
    Set(*player, "Quality", 0);
    player->SetSample(*analysis, 0.0, 20000.0);

    auto phasesOf = [&](s32 frame)
    {
        Strova::Array<float> time(2 * FftPlayer::kN);
        Strova::Array<FftPlayer::Complex> spectrum(FftPlayer::kN);
        analysis->GenerateFrame2(frame, time.GetData(), spectrum.GetData());
        std::vector<float> phases(FftPlayer::kN);
        for (u32 k = 0; k < FftPlayer::kN; ++k)
            phases[k] = spectrum[k].Get<1>();
        return phases;
    };
    // A seek restarts every bin: the first grain carries the analysed phases.
    player->position = 40 * 128;
    player->lastFrameId = 0xFFFF;
    std::fill(player->bandIds[0].begin(), player->bandIds[0].end(), Strova::u16{0xFFFF});
    player->inRegion = true;
    player->Step<true, false>();
    const std::vector<float> at40 = phasesOf(40);
    for (u32 k = 0; k < FftPlayer::kN; k += 97)
        EXPECT_EQ(player->phase[0][k], at40[k]) << k;

    player->position = 41 * 128;
    player->Step<true, false>();
    const std::vector<float> at41 = phasesOf(41);
    // Group 5 restarts, and with it its mirror bins N - 23 .. N - 20.
    for (u32 k = 16; k < 28; ++k)
    {
        EXPECT_EQ(player->phase[0][k] == at41[k], k >= 20 && k < 24) << k;
        EXPECT_EQ(player->phase[0][2048 - k] == at41[2048 - k], k >= 20 && k < 24) << 2048 - k;
    }
    EXPECT_NE(player->phase[0][1500], at41[1500]);
    // So the grain stays a real signal.
    const auto [real, imaginary] = LatestGrainParts(*player);
    EXPECT_GT(real, 0.0f);
    EXPECT_LT(imaginary, 1e-3f * real);

    // A new whole-frame onset restarts the whole frame, the lower half too, though its groups'
    // onsets stay: a restarted mirror beside an advancing bin would break the pair as well.
    std::vector<Strova::u16> third = second;
    analysis->frameRecords[r + 2].Publish(third.data(), 8, analysis->unityGains.GetData());
    player->position = 42 * 128;
    player->Step<true, false>();
    const std::vector<float> at42 = phasesOf(42);
    for (u32 k : {1u, 21u, 100u, 1023u, 1024u, 1300u, 2047u})
        EXPECT_EQ(player->phase[0][k], at42[k]) << k;
    EXPECT_EQ(player->bandIds[0][5], 41);
}

// A finished analysis publishes its records while a note plays: a steady tone meets a new
// whole-frame onset whose lower groups keep theirs, and must come out of it at its level.
TEST(DrennRender, ASteadyToneKeepsItsLevelThroughAWholeFrameOnset)
{
    const Audio audio(Sines(88200, 44100.0f, {441.0f}), 44100.0f);
    auto analysis = Build(audio, {});
    auto player = MakePlayer();
    Set(*player, "SampleRate", 44100.0f);
    Set(*player, "Quality", 0);
    player->SetSample(*analysis, 0.0, audio.Frames());
    Set(*player, "Frequency", 1.68f);
    Drenn::Player::Bindings bindings;
    player->Bind(bindings);
    bindings.SetPosition(*player, 0.0);
    std::vector<float> out(512);
    auto peak = [&](u32 blocks)
    {
        float most = 0.0f;
        for (u32 b = 0; b < blocks; ++b)
        {
            bindings.RenderMono(*player, 512, out.data());
            for (float v : out)
                most = std::max(most, std::fabs(v));
        }
        return most;
    };
    peak(20);
    const float before = peak(20);
    ASSERT_GT(before, 0.1f);
    const u32 from = analysis->overlap + 200;
    for (u32 r = from; r < analysis->GetRecordCount(); ++r)
        analysis->frameRecords[r].Publish(analysis->silentOnsets.GetData(), static_cast<Strova::u16>(from),
                                          analysis->unityGains.GetData());
    peak(40);
    EXPECT_NEAR(peak(20) / before, 1.0f, 0.05f);
}

// Bin N - k advances by N - k times the step's phase advance q: unless N q is a whole number of
// cycles the pair drifts apart by N q's float error every step (at a frequency of 1.68, a held
// tone lost 3 dB in a minute). The grain of a late step must still be a real signal.
TEST(DrennRender, BinPairsStayTogetherOverThousandsOfSteps)
{
    const Audio audio(Tone(30000), 44100.0f);
    for (const float frequency : {1.68f, 1.7f, 0.8f})
    {
        SCOPED_TRACE(frequency);
        Playing play(audio, {}, 0, frequency);
        FftPlayer& p = *play.player;
        Set(p, "Speed", 0.02);
        play.bindings.SetPosition(p, 1000.0);
        std::vector<float> out(512);
        while (p.stepCount < 3000)
            play.bindings.RenderMono(p, 512, out.data());
        const auto [real, imaginary] = LatestGrainParts(p);
        EXPECT_GT(real, 0.0f);
        // Rounding leaves a trace after 3000 steps; a drifting pair leaves a sixth of the grain.
        EXPECT_LT(imaginary, 1e-2f * real);
    }
}

TEST(DrennRender, PhaseSumsStayReducedToTheirFraction)
{
    const Audio audio(Tone(60000), 44100.0f);
    Playing play(audio, {}, 0, 1.3f);
    play.bindings.SetPosition(*play.player, 0.0);
    std::vector<float> out(512);
    for (int block = 0; block < 100; ++block)
        play.bindings.RenderMono(*play.player, 512, out.data());
    for (u32 k = 0; k < FftPlayer::kN; ++k)
        ASSERT_LT(std::fabs(play.player->phase[0][k]), 1.0f) << k;
}

TEST(DrennRender, MonoOfAStereoAnalysisIsTheSumOfTheStereoPair)
{
    const Audio audio(Sines(30000, 44100.0f, {441.0f}), Sines(30000, 44100.0f, {1323.0f}, 3), 44100.0f);
    Playing mono(audio, {}, 0);
    Playing stereo(audio, {}, 0);
    Set(*stereo.player, "Pan", 0.0f);
    mono.bindings.SetPosition(*mono.player, 5000.0);
    stereo.bindings.SetPosition(*stereo.player, 5000.0);
    std::vector<float> out(2000), left(2000), right(2000);
    mono.bindings.RenderMono(*mono.player, 2000, out.data());
    stereo.bindings.RenderStereo(*stereo.player, 2000, left.data(), right.data());
    double level = 0.0;
    for (u32 i = 0; i < 2000; ++i)
    {
        EXPECT_NEAR(out[i], left[i] + right[i], 1e-6f) << i;
        level = std::max(level, static_cast<double>(std::fabs(out[i])));
    }
    EXPECT_GT(level, 0.3);
}

TEST(DrennRender, StrideFourWritesOnlyItsLane)
{
    const Audio audio(Tone(30000), 44100.0f);
    Playing plain(audio, {}, 0, 1.5f);
    Playing laned(audio, {}, 0, 1.5f, Props({{"Stride", 4}}));
    plain.bindings.SetPosition(*plain.player, 3000.0);
    laned.bindings.SetPosition(*laned.player, 3000.0);
    std::vector<float> out(700), lanes(8 * 700, 5.0f), rights(8 * 700, 5.0f);
    plain.bindings.RenderMono(*plain.player, 700, out.data());
    laned.bindings.RenderMono(*laned.player, 700, lanes.data());
    for (u32 i = 0; i < 4 * 700; ++i)
        ASSERT_EQ(lanes[i], i % 4 ? 5.0f : out[i / 4]) << i;

    std::vector<float> left(700), right(700);
    std::fill(lanes.begin(), lanes.end(), 5.0f);
    plain.bindings.RenderStereo(*plain.player, 700, left.data(), right.data());
    laned.bindings.RenderStereo(*laned.player, 700, lanes.data(), rights.data());
    for (u32 i = 0; i < 8 * 700; ++i)
    {
        ASSERT_EQ(lanes[i], i % 8 ? 5.0f : left[i / 8]) << i;
        ASSERT_EQ(rights[i], i % 8 ? 5.0f : right[i / 8]) << i;
    }
}

TEST(DrennRender, LanesReadLinearlyOrWithCatmullRom)
{
    const Audio audio(Tone(20000), 44100.0f);
    auto analysis = Build(audio, Props({{"Loop", 0}}));
    const float y[4] = {0.5f, -1.0f, 2.0f, 4.0f};
    for (int cubic = 0; cubic < 2; ++cubic)
        for (float t : {0.0f, 0.25f, 0.5f})
        {
            auto player = MakePlayer();
            Set(*player, "Quality", -1);
            player->SetSample(*analysis, 0.0, 20000.0);
            player->hopCountdown = 1000.0; // no step in this call
            FftPlayer::LaneGroup& group = player->laneGroups[0][0];
            for (int i = 0; i < 4; ++i)
                group.ring[2048 + 9 + i] = {y[i], 100.0f};
            group.readPos[1] = 10.0f + t;
            float out = 0.0f;
            if (cubic)
                FftPlayer::RenderMono<false, false, true, false>(*player, 1, &out);
            else
                FftPlayer::RenderMono<false, false, false, false>(*player, 1, &out);
            const float c1 = 0.5f * (y[2] - y[0]);
            const float c3 = 0.5f * (y[3] - y[1]) + 2.0f * (y[1] - y[2]) + c1;
            const float expected = cubic ? ((c3 * t - (c1 + (y[1] - y[2]) + c3)) * t + c1) * t + y[1]
                                         : y[1] + (y[2] - y[1]) * t;
            EXPECT_NEAR(out / player->outputGain, expected, 1e-5f) << cubic << " " << t;
            EXPECT_EQ(group.readPos[1], 11.0f + t);
        }
}

TEST(DrennRender, NonLoopedPlayerEndsOnlyAfterItsLastGrain)
{
    const Audio audio(Tone(12000), 44100.0f);
    for (float frequency : {1.0f, 0.5f, 2.0f})
    {
        Playing play(audio, Props({{"Loop", 0}}), 0, frequency);
        play.bindings.SetPosition(*play.player, 0.0);
        std::vector<float> out(256);
        u32 blocks = 0;
        bool sounding = true;
        float lastLevel = 0.0f;
        while (sounding && blocks < 1000)
        {
            sounding = play.bindings.RenderMono(*play.player, 256, out.data());
            ++blocks;
            if (sounding)
                for (float v : out)
                    lastLevel = std::max(lastLevel, std::fabs(v));
        }
        ASSERT_FALSE(sounding) << frequency;
        EXPECT_GT(lastLevel, 0.0f);
        EXPECT_GE(play.player->position, 12000.0);
        // Once it reports the end, nothing is left to hear.
        for (int more = 0; more < 4; ++more)
        {
            EXPECT_FALSE(play.bindings.RenderMono(*play.player, 256, out.data()));
            for (float v : out)
                ASSERT_EQ(v, 0.0f) << frequency;
        }
    }
    Playing looped(audio, Props({{"Loop", 1}}), 0);
    looped.bindings.SetPosition(*looped.player, 0.0);
    std::vector<float> out(4096);
    for (int block = 0; block < 8; ++block)
        EXPECT_TRUE(looped.bindings.RenderMono(*looped.player, 4096, out.data()));
    EXPECT_LT(looped.player->position, 12000.0);
}
