#include "engine/effects/beat_delay_core.h"
#include "engine/effects/scope_core.h"
#include "testing/allocation_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using Strova::u32;
using Tessaline::Engine::BeatDelayCore;
using Tessaline::Engine::EventMonitorCore;
using Tessaline::Engine::ScopeCore;

constexpr float kRate = 44100.0f;

// Where the echo starts.
std::size_t FirstAbove(const std::vector<float>& v, float level)
{
    for (std::size_t i = 0; i < v.size(); ++i)
        if (std::fabs(v[i]) > level) return i;
    return v.size();
}

TEST(BeatDelayCore, EchoesOnTheBeat)
{
    BeatDelayCore delay;
    EXPECT_EQ(delay.GetMaster().GetBufferSize(), 524288);
    delay.SetSampleRate(kRate);
    ASSERT_TRUE(delay.SetTempo(2.0f)); // 120 BPM
    BeatDelayCore::Settings s;         // "1/16", Time 2, "x2"
    s.feedback = 0.0f;
    s.crossOver = 0.0f;
    s.resonance = 0.0f;
    s.mix = 1.0f;
    delay.SetParameters(s);
    std::vector<float> impulse(30000, 0.0f), outL(30000), outR(30000);
    impulse[0] = 1.0f;
    Testing::AllocationGuard guard;
    for (u32 i = 0; i < 30000; i += 1000)
        delay.Process(1000, &impulse[i], &impulse[i], &outL[i], &outR[i]);
    EXPECT_EQ(guard.GetCount(), 0u);
    EXPECT_EQ(outL[0], 0.0f) << "Mix 1: no dry signal";
    EXPECT_EQ(FirstAbove(outL, 0.01f), 11025u + 1);
    EXPECT_EQ(FirstAbove(outR, 0.01f), 22050u + 1);
    double energy = 0;
    for (std::size_t i = 11026; i < 11040; ++i)
        energy += outL[i] * outL[i];
    EXPECT_GT(energy, 0.5) << "the echo filters smear it over a few samples";
    // Mix 0 passes the input unchanged.
    s.mix = 0.0f;
    delay.SetParameters(s);
    std::vector<float> noise(1000), outN(1000);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = std::sin(0.2f * i);
    delay.Process(1000, noise.data(), noise.data(), outN.data(), outN.data());
    EXPECT_EQ(outN, noise);
}

TEST(BeatDelayCore, MappingEdges)
{
    BeatDelayCore delay;
    delay.SetSampleRate(kRate);
    BeatDelayCore::Settings s;
    s.feedback = 1.0f;
    s.crossOver = 0.75f;
    delay.SetParameters(s);
    EXPECT_NEAR(delay.feedbackMatrix[2], 0.9503f, 1e-4) << "all feedback crosses";
    EXPECT_EQ(delay.feedbackMatrix[0], 0.0f);
    EXPECT_NEAR(delay.echoWeights[1], 0.4706f, 1e-4);
    s.crossOver = 0.25f;
    delay.SetParameters(s);
    EXPECT_FLOAT_EQ(delay.feedbackMatrix[0], delay.feedbackMatrix[2]) << "half crosses";
    EXPECT_EQ(delay.echoWeights[1], 1.0f);
    s.crossOver = 1.0f;
    s.mix = 0.5f;
    delay.SetParameters(s);
    EXPECT_FLOAT_EQ(delay.echoWeights[1], 0.25f);
    EXPECT_EQ(delay.dry[0], 1.0f);
    EXPECT_FLOAT_EQ(delay.wet[0], 0.75f);
    EXPECT_NEAR(delay.band.resonance[0], 0.6875f, 1e-6);

    // "1/16T" is a twelfth of a beat; times beyond the lines are held at their end.
    ASSERT_TRUE(delay.SetTempo(1.0f));
    s.unit = 0;
    s.time = 3;
    delay.SetParameters(s);
    EXPECT_NEAR(delay.reads[0].whole, 11025, 1);
    s.unit = 2;
    s.time = 16;
    s.offset = 4;
    delay.SetParameters(s);
    EXPECT_EQ(delay.reads[0].whole, 4 * 44100);
    EXPECT_EQ(delay.reads[1].whole, BeatDelayCore::kLineSize - 4);
    EXPECT_FALSE(delay.SetTempo(0.0f));
    EXPECT_FALSE(delay.SetTempo(NAN));
    EXPECT_EQ(delay.secondsPerBeat, 1.0f);
}

TEST(BeatDelayCore, FullFeedbackStaysBounded)
{
    BeatDelayCore delay;
    delay.SetSampleRate(kRate);
    BeatDelayCore::Settings s;
    s.feedback = 1.0f;
    s.crossOver = 0.5f;
    s.resonance = 1.0f;
    s.time = 1;
    delay.SetParameters(s);
    std::vector<float> loud(44100 * 2, 0.0f), outL(loud.size()), outR(loud.size());
    std::mt19937 random(2);
    std::uniform_real_distribution<float> d(-4, 4);
    for (std::size_t i = 0; i < 4410; ++i)
        loud[i] = d(random);
    delay.Process(static_cast<u32>(loud.size()), loud.data(), loud.data(), outL.data(), outR.data());
    for (float v : outL)
        ASSERT_LT(std::fabs(v), 20.0f);
}

TEST(ScopeCore, PassesBitForBitAndRecordsColumns)
{
    ScopeCore scope;
    scope.SetSampleRate(kRate);
    std::vector<float> l(44100, 0.5f), r(44100, 0.0f), outL(44100), outR(44100);
    l[7] = NAN;
    l[8] = -0.0f;
    scope.Process(44100, l.data(), r.data(), outL.data(), outR.data());
    EXPECT_EQ(std::memcmp(l.data(), outL.data(), l.size() * 4), 0);
    EXPECT_EQ(std::memcmp(r.data(), outR.data(), r.size() * 4), 0);
    EXPECT_EQ(scope.columnCounter, 128u) << "1024 columns over 8 s";
    EXPECT_EQ(scope.left[5][0], 0.5f);
    EXPECT_EQ(scope.left[5][1], 0.0f);
    EXPECT_EQ(scope.right[5][0], 0.0f);
    EXPECT_EQ(scope.right[5][1], 0.0f);

    EXPECT_FALSE(scope.SetWindowSize(0.0f));
    EXPECT_FALSE(scope.SetWindowSize(-1.0f));
    ASSERT_TRUE(scope.SetWindowSize(2.0f));
    scope.Process(4410, r.data(), r.data(), outL.data(), outR.data());
    EXPECT_EQ(scope.left[5][0], 0.0f) << "restarted from zeros";
    EXPECT_NEAR(scope.columnCounter, 128 + 51, 1);
}

TEST(ScopeCore, StateBlob)
{
    ScopeCore scope;
    scope.mode = 3;
    scope.SetWindowSize(4.0f);
    const Strova::Array<Strova::u8> blob = scope.Store();
    ASSERT_EQ(blob.GetSize(), 6u);
    ScopeCore back;
    EXPECT_TRUE(back.Restore(blob.GetView()));
    EXPECT_EQ(back.mode, 3);
    EXPECT_EQ(back.windowSize, 4.0f);
    const Strova::u8 shortBlob[5] = {1, 2, 0, 0, 0};
    const Strova::u8 version0[6] = {0, 2, 0, 0, 0x80, 0x40};
    const Strova::u8 noWindow[6] = {1, 2, 0, 0, 0, 0};
    for (Strova::ArrayViewOfType<const Strova::u8> bad :
         {Strova::ArrayViewOfType<const Strova::u8>{shortBlob, 5},
          Strova::ArrayViewOfType<const Strova::u8>{version0, 6},
          Strova::ArrayViewOfType<const Strova::u8>{noWindow, 6}})
    {
        EXPECT_FALSE(back.Restore(bad));
        EXPECT_EQ(back.mode, 3);
        EXPECT_EQ(back.windowSize, 4.0f);
    }
}

TEST(EventMonitorCore, KeepsTheLastThirtyTwoEvents)
{
    EventMonitorCore monitor;
    EXPECT_EQ(monitor.ring[31][0], 12);
    Zove::EventStream in, out;
    for (Strova::u16 k = 1; k <= 40; ++k)
    {
        in.Insert(Zove::ControlEvent(Zove::kEventNoteOn, k, k, 60, 1.0f));
        if (k == 20) in.Insert(Zove::ClockEvent(k, 2.0f, 0));
    }
    monitor.Process(in, out);
    EXPECT_EQ(monitor.GetCounter(), 40u);
    EXPECT_EQ(out.GetCount(), 41u) << "clock events pass without counting";
    Zove::ControlEvent entry;
    std::memcpy(&entry, monitor.ring[8], 12);
    EXPECT_EQ(entry.noteId, 9);
    std::memcpy(&entry, monitor.ring[7], 12);
    EXPECT_EQ(entry.noteId, 40);
    // Again into the same output: it is emptied and refilled within what it holds.
    Testing::AllocationGuard guard;
    monitor.Process(in, out);
    EXPECT_EQ(guard.GetCount(), 0u);
    EXPECT_EQ(out.GetCount(), 41u);
    EXPECT_EQ(monitor.GetCounter(), 80u);
}
} // namespace
