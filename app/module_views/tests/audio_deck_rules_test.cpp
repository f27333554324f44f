// The audio deck editor's arithmetic against its formulas: the meter, the gain, the pattern's
// width in frames (and none without a sample or tempo), the beat grid labels and the loop length.
#include "app/module_views/audio_deck/audio_deck_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace ModuleViewsTest
{
namespace
{
using namespace Strova;
namespace Rules = Tessaline::AudioDeckRules;

std::wstring W(const Array<wchar_t>& text) { return std::wstring(text.GetData(), text.GetSize()); }

TEST(AudioDeckRules, MeterAndGainFollowTheirScales)
{
    // clamp((20 log10 p + 40) / 52, 0, 1).
    const struct
    {
        float peak, fill;
    } meters[] = {{1.0f, 40.0f / 52.0f}, {0.1f, 20.0f / 52.0f}, {0.01f, 0.0f}, {0.001f, 0.0f}, {4.0f, 1.0f}, {0.0f, 0.0f}};
    for (const auto& m : meters)
        EXPECT_NEAR(Rules::MeterFill(m.peak), m.fill, 1e-6f) << m.peak;
    EXPECT_NEAR(Rules::DecibelsToAmplitude(-6.0f), 0.501187f, 1e-5f);
    EXPECT_NEAR(Rules::DecibelsToAmplitude(12.0f), 3.98107f, 1e-4f);
    EXPECT_EQ(Rules::DecibelsToAmplitude(0.0f), 1.0f);
}

TEST(AudioDeckRules, PatternWidthAndItsGrid)
{
    // A two-second loop at 44.1 kHz under a transport of 2 beats a second, four beats long.
    Rules::PatternTiming audio;
    audio.beats = 4.0f;
    audio.sampleRate = 44100.0;
    audio.regionFrames = 88200.0;
    audio.tempo = 2.0;
    EXPECT_EQ(Rules::PatternWidth(audio), 88200u);
    Rules::PatternTiming free = audio;
    free.drenn = true;
    free.speed = 2.0;
    EXPECT_EQ(Rules::PatternWidth(free), 176400u);
    Rules::PatternTiming sync = free;
    sync.sync = true;
    sync.beats = 8.0f;
    EXPECT_EQ(Rules::PatternWidth(sync), 88200u);
    // No sample, or no tempo: no width, so no grid labels.
    Rules::PatternTiming none = audio;
    none.sampleRate = 0.0;
    none.regionFrames = 0.0;
    EXPECT_EQ(Rules::PatternWidth(none), 0u);
    Rules::PatternTiming still = audio;
    still.tempo = 0.0;
    EXPECT_EQ(Rules::PatternWidth(still), 0u);
    EXPECT_EQ(W(Rules::BeatLabel(100.0f, 0.0f)), L"");

    const struct
    {
        float position;
        const wchar_t* label;
    } labels[] = {{0.0f, L"1:1"}, {999.0f, L"1:1"}, {3999.0f, L"1:4"}, {4500.0f, L"2:1"}, {9000.0f, L"3:2"},
                  // Before the region's start (trimming) the beats still run 1..4.
                  {-1500.0f, L"1:4"}, {-4500.0f, L"0:1"}};
    for (const auto& l : labels)
        EXPECT_EQ(W(Rules::BeatLabel(l.position, 1000.0f)), l.label) << l.position;

    // A click keeps the song position's phase within its step of PPQ ticks.
    const struct
    {
        s64 x;
        u32 ppq, song, moved;
    } clicks[] = {{1000, 384, 50, 768 + 50}, {1000, 384, 384 * 5 + 7, 768 + 7}, {100, 96, 95, 95 + 96}, {-20, 384, 10, 10},
                  {1000, 0, 1, 768 + 1}};
    for (const auto& c : clicks)
        EXPECT_EQ(Rules::TimelineSongPosition(c.x, c.ppq, c.song), c.moved) << c.x << " " << c.ppq;

    EXPECT_EQ(Rules::StoredLoopLength(88200, 88200), 0u);
    EXPECT_EQ(Rules::StoredLoopLength(44100, 88200), 44100u);
}
} // namespace
} // namespace ModuleViewsTest
