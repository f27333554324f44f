#include "engine/values.h"
#include "sampler_v3/grain_trigger.h"
#include "sampler_v3/tests/engine_support.h"
#include "testing/allocation_guard.h"
#include "testing/fake_clock.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

namespace SamplerTest
{
namespace
{
using SamplerV3::Granular;
using F4 = Strova::Vec::F4;
using GrainBlock = Granular::VoiceBlockX;

// The clock goes in before the engine is made: its time seeds the lanes.
struct WithClock
{
    Testing::FakeClock clock{1000};
};

struct GranularRig : WithClock, EngineRig
{
    GranularRig() : EngineRig(Granular::kKey) {}
    GrainBlock& Lanes(u32 i = 0) const { return static_cast<GrainBlock&>(Element(i)); }
    // A zone of the first group on a new sample of every frame 0.5.
    SamplerV3::ZoneImpl& ZoneOn(u32 frames, u32 channels)
    {
        samples.emplace_back(MakeSample(frames, channels));
        return AddZone(*samples.back());
    }
    std::vector<Strova::Reference<DSP::Sample, false>> samples;
};

void SetValue(SamplerV3::GroupImpl& group, Strova::Key key, DSP::Integral32 value)
{
    auto* bytes = new (Heap()) Strova::File::ByteArray();
    Strova::Reference<Strova::Object> hold(bytes);
    bytes->GetValue().SetSize(4);
    const u32 bits = value.AsUnsigned();
    std::memcpy(bytes->GetValue().GetData(), &bits, 4);
    group.settings->GetSet().OnStoreObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), key), std::move(hold));
    group.settings->CountChange();
    group.settings->Notify();
}

bool SameReader(const DSP::SamplePlayerV4& a, const DSP::SamplePlayerV4& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// What the trigger kernels may write: the four readers and the seeds.
struct Grains
{
    DSP::SamplePlayerV4 readers[4];
    u32 seeds[4];
    explicit Grains(const GrainBlock& e)
    {
        std::memcpy(readers, e.readers, sizeof readers);
        std::memcpy(seeds, e.seeds, sizeof seeds);
    }
    void Into(GrainBlock& e) const
    {
        std::memcpy(e.readers, readers, sizeof readers);
        std::memcpy(e.seeds, seeds, sizeof seeds);
    }
    bool operator==(const Grains& other) const
    {
        return std::memcmp(readers, other.readers, sizeof readers) == 0 && std::memcmp(seeds, other.seeds, sizeof seeds) == 0;
    }
};
} // namespace

TEST(SamplerGranular, TheEngineSeedsItsLanesFromTheClockAndDescribesItsParameters)
{
    GranularRig rig;
    EXPECT_EQ(rig.Engine().alwaysStereo, 1u);
    const GrainBlock& first = rig.Lanes(0);
    EXPECT_EQ(first.seeds[0], 0x3E8u);
    EXPECT_EQ(first.seeds[1], 0x1388u);
    EXPECT_EQ(first.seeds[2], 0x61A8u);
    EXPECT_EQ(first.seeds[3], 0x1E848u);
    EXPECT_EQ(rig.Lanes(1).seeds[0], 0x98968u);
    EXPECT_EQ(first.sampleRate, 48000.0f);
    EXPECT_EQ(first.readers[3].rateReciprocal, 1.0f / 48000.0f);
    // No property yet: Jitter 0, Width 0.25, KeyTrack on.
    EXPECT_EQ(rig.Group().engineValues[0].AsFloat(), 0.0f);
    EXPECT_EQ(rig.Group().engineValues[1].AsFloat(), 0.25f);
    EXPECT_EQ(rig.Group().engineValues[2].AsInt(), 1);

    SamplerV3::Properties slots[3];
    rig.Engine().GetParameters(slots);
    const auto& engine = static_cast<const Granular&>(rig.Engine());
    EXPECT_EQ(slots[0].Get(), engine.speed.Get());
    EXPECT_EQ(slots[1].Get(), engine.size.Get());
    EXPECT_EQ(slots[2].Get(), engine.warp.Get());
    // "Size" shows 1 + 499 v^2 ms, and typed times read back through that curve.
    Zove::Param::WText text;
    engine.size->GetValueLabel(DSP::Integral32(0.5f), text);
    EXPECT_EQ(W(text), W(Tessaline::Engine::MillisecondsToString(125.75f)));
    const float typed = engine.size->FromValueLabel(Zove::Param::WText(Strova::MakeView(L"100 ms"))).AsFloat();
    EXPECT_NEAR(1.0f + 499.0f * typed * typed, 100.0f, 0.01f);
}

TEST(SamplerGranular, StartSetsScanRateAndGrainPeriodFromSpeedSizeAndPitch)
{
    GranularRig rig;
    Strova::Reference<DSP::Sample, false> sample(MakeSample(48000, 1, 44100.0f));
    SamplerV3::ZoneImpl& zone = rig.AddZone(*sample);
    GrainBlock& e = rig.Lanes();
    const float ratio = 44100.0f / 48000.0f;
    struct Case
    {
        float speed, size, pitch;
        float scan;
        Strova::s32 period;
    };
    const Case cases[] = {{0.0f, 0.0f, 1.0f, ratio / 16.0f, 48},
                          {0.5f, 1.0f, 1.0f, ratio, 24000},
                          {1.0f, 1.0f, 2.0f, ratio * 16.0f, 12000}};
    for (const Case& c : cases)
    {
        const float params[3] = {c.speed, c.size, 0.0f};
        rig.Start(1, zone, 100, 40000, c.pitch, params);
        EXPECT_FLOAT_EQ(e.scanIncrement[1], c.scan) << c.speed;
        EXPECT_EQ(e.grainLength[1], c.period) << c.size;
        EXPECT_FLOAT_EQ(e.phaseIncrement[1], c.pitch / (c.period * c.pitch));
        EXPECT_EQ(e.scanPosition[1], 100.0f);
        EXPECT_EQ(e.scanEnd[1], 40000.0f);
        EXPECT_EQ(e.lastFrame[1], 47999.0f);
    }
    // KeyTrack follows the pitch after an update too (reciprocal estimates: within a frame).
    const float params[3] = {0.5f, 1.0f, 0.0f};
    e.update(e, F4(1.0f, 2.0f, 1.0f, 1.0f), params);
    EXPECT_NEAR(e.grainLength[1], 12000, 4);
    EXPECT_NEAR(e.grainLength[0], 24000, 8);
    // Without KeyTrack the period ignores the pitch.
    SetValue(rig.Group(), Granular::kKeyTrack, DSP::Integral32(0));
    rig.Run();
    rig.Start(2, zone, 0, 100, 2.0f, params);
    EXPECT_EQ(e.grainLength[2], 24000);
    e.update(e, F4(4.0f), params);
    EXPECT_NEAR(e.grainLength[2], 24000, 8);
    EXPECT_NEAR(e.grainLength[1], 6000, 2);
}

// A note goes through the voice-start kernel, which hands the engine the group's own values:
// the lane takes the group's Jitter, Width and KeyTrack, not the engine parameters' values.
TEST(SamplerGranular, ANoteStartsWithTheGroupsJitterWidthAndKeyTrack)
{
    GranularRig rig;
    SamplerV3::ZoneImpl& zone = rig.ZoneOn(48000, 1);
    SetValue(rig.Group(), Granular::kJitter, DSP::Integral32(0.2f));
    SetValue(rig.Group(), Granular::kWidth, DSP::Integral32(0.8f));
    SetValue(rig.Group(), Granular::kKeyTrack, DSP::Integral32(0));
    rig.Run();
    const auto started = rig.StartNote(zone);
    ASSERT_NE(started.element, nullptr);
    const auto& e = static_cast<const GrainBlock&>(*started.element);
    const int lane = static_cast<int>(started.lane);
    EXPECT_FLOAT_EQ(e.jitterAmount[lane], 0.2f * 0.2f * 0.2f);
    EXPECT_FLOAT_EQ(e.width[lane], 0.8f);
    EXPECT_FLOAT_EQ(e.widthComplement[lane], 0.2f);
    const float track = e.keyTrack[lane];
    u32 trackBits = 1;
    std::memcpy(&trackBits, &track, 4);
    EXPECT_EQ(trackBits, 0u) << "KeyTrack off";
}

// A damaged file may hold any bits for Jitter and Width; a note takes them within 0 to 1 (a
// value that is no number takes the default), so the output stays bounded.
TEST(SamplerGranular, StoredJitterAndWidthOutsideTheirRangeAreBounded)
{
    GranularRig rig;
    SamplerV3::ZoneImpl& zone = rig.ZoneOn(48000, 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        float jitter, width, amount, kept;
    } cases[] = {{8.0f, -3.0f, 1.0f, 0.0f}, {-1.0f, 1e30f, 0.0f, 1.0f}, {nan, nan, 0.0f, 0.25f}};
    for (const auto& [jitter, width, amount, kept] : cases)
    {
        SCOPED_TRACE(jitter);
        SetValue(rig.Group(), Granular::kJitter, DSP::Integral32(jitter));
        SetValue(rig.Group(), Granular::kWidth, DSP::Integral32(width));
        rig.Run();
        const auto started = rig.StartNote(zone);
        ASSERT_NE(started.element, nullptr);
        const auto& e = static_cast<const GrainBlock&>(*started.element);
        const int lane = static_cast<int>(started.lane);
        EXPECT_EQ(e.jitterAmount[lane], amount);
        EXPECT_EQ(e.width[lane], kept);
        EXPECT_EQ(e.widthComplement[lane], 1.0f - kept);
    }
}

TEST(SamplerGranular, TriggerKernelsStartExactlyTheirGrains)
{
    GranularRig rig;
    SamplerV3::ZoneImpl& zone = rig.ZoneOn(1000, 2);
    GrainBlock& e = rig.Lanes();
    const float params[3] = {0.5f, 0.5f, 0.0f};
    for (u32 lane = 0; lane < 4; ++lane)
        rig.Start(lane, zone, 200.0 + lane, 900, 1.0f, params);
    const GrainBlock::TriggerFn* triggers = GrainBlock::GetTriggers();

    // Index 0 touches nothing.
    Grains before(e);
    triggers[0](e);
    EXPECT_TRUE(Grains(e) == before);

    // Seed 0 steps to 12345; without jitter the grain starts at the scan position.
    e.seeds[0] = 0;
    triggers[1](e);
    EXPECT_EQ(e.seeds[0], 12345u);
    EXPECT_EQ(e.seeds[1], before.seeds[1]);
    EXPECT_EQ(e.readers[0].position[0], 200.0);
    EXPECT_EQ(e.readers[1].lower[0], 200.0f);
    EXPECT_EQ(e.readers[1].upper[0], 999.0f);
    EXPECT_EQ(e.readers[0].dataLeft[0], zone.sample->GetChannel(0));
    EXPECT_EQ(e.readers[1].dataLeft[0], zone.sample->GetChannel(1));
    EXPECT_FLOAT_EQ(static_cast<float>(e.readers[0].increment[0]), 44100.0f / 48000.0f);
    EXPECT_EQ(e.readers[0].position[1], before.readers[0].position[1]);
    EXPECT_TRUE(SameReader(e.readers[2], before.readers[2]));

    // Index 16: grain B of lane 0 alone.
    before = Grains(e);
    triggers[16](e);
    EXPECT_TRUE(SameReader(e.readers[0], before.readers[0]));
    EXPECT_EQ(e.readers[2].position[0], 200.0);
    EXPECT_EQ(e.readers[3].forward[0], 0xFFFFFFFFu);
    EXPECT_EQ(e.readers[2].forward[1], before.readers[2].forward[1]);

    // With jitter the start moves by r x length x jitter, clamped to the sample.
    e.jitterAmount = F4(1.0f);
    e.scanPosition = F4(500.0f, 500.0f, 500.0f, 5000.0f);
    e.seeds[0] = 0;
    triggers[1](e);
    const float r = 12345.0f * 2.32835e-10f;
    EXPECT_FLOAT_EQ(static_cast<float>(e.readers[0].position[0]), r * static_cast<float>(e.grainLength[0]) + 500.0f);
    triggers[8](e);
    EXPECT_EQ(e.readers[0].position[3], 999.0);

    // Index 255 is the eight single starts in flag order.
    const Grains start(e);
    for (u32 flag = 0; flag < 8; ++flag)
        triggers[1u << flag](e);
    const Grains singles(e);
    start.Into(e);
    triggers[255](e);
    EXPECT_TRUE(Grains(e) == singles);
}

TEST(SamplerGranular, DcComesOutWholeAtAnyWidthAndFadesOutBeforeTheEnd)
{
    for (float widthValue : {0.0f, 0.25f, 1.0f})
    {
        GranularRig rig;
        SetValue(rig.Group(), Granular::kWidth, DSP::Integral32(widthValue));
        rig.Run();
        Strova::Reference<DSP::Sample, false> sample(MakeSample(20000, 1));
        SamplerV3::ZoneImpl& zone = rig.AddZone(*sample);
        GrainBlock& e = rig.Lanes();
        // Size 0.1: a period of 48 x (1 + 4.99) frames; the scan crosses 4000 frames in
        // 4000 / (44100 / 48000) output frames.
        const float params[3] = {0.5f, 0.1f, 0.0f};
        rig.Start(0, zone, 1000, 5000, 1.0f, params);
        const u32 period = static_cast<u32>(e.grainLength[0]);
        std::vector<SamplerV3::VoiceBlockX::StereoF4> out(94 * 64);
        u32 done = 0, firstSilent = 0;
        {
            Testing::AllocationGuard guard;
            for (; done < out.size(); done += 64)
            {
                const int mask = e.processStereo(e, 64, out.data() + done).Mask();
                if (!firstSilent && (mask & 1) == 0) firstSilent = done + 64;
            }
            EXPECT_EQ(guard.GetCount(), 0u);
        }
        const float step = 44100.0f / 48000.0f;
        const float fadeFrames = std::max(0.015f * 48000.0f, 1.0f);
        for (u32 i = period / 2; i < out.size(); ++i)
        {
            const float scan = 1000.0f + step * static_cast<float>(i);
            const float fade = std::clamp((5000.0f - scan) / fadeFrames, 0.0f, 1.0f);
            ASSERT_NEAR(out[i].left[0], 0.5f * fade, 2e-4f) << widthValue << " frame " << i;
            ASSERT_NEAR(out[i].right[0], 0.5f * fade, 2e-4f) << widthValue << " frame " << i;
            // Idle lanes read silence.
            ASSERT_EQ(out[i].left[1], 0.0f);
        }
        // The lane reports its end in the block where the scan passes the region's end.
        EXPECT_EQ(firstSilent, (static_cast<u32>(4000.0f / step) / 64 + 1) * 64);
        rig.End(0);
        EXPECT_EQ(e.readers[0].dataLeft[0], DSP::SamplePlayerV4::st_null + 4);
    }
}

TEST(SamplerGranular, TheScanKeepsItsRateDeepIntoALongSample)
{
    // Output at 48 kHz. Far into a long sample one step of the scan is below the spacing of
    // single-precision positions there (or not a whole number of it).
    struct Case
    {
        float sourceRate, speed;
        u32 start;
    };
    const Case cases[] = {{44100.0f, 0.0f, 1100000},   // 25 s in, a sixteenth of the rate
                          {44100.0f, 0.5f, 9000000},   // 3.4 minutes in
                          {96000.0f, 0.0f, 17000000},  // 3 minutes in, an eighth of the rate
                          {44100.0f, 0.5f, 17000000}}; // 6.4 minutes in
    for (const Case& c : cases)
    {
        GranularRig rig;
        Strova::Reference<DSP::Sample, false> sample(MakeSample(c.start + 100000, 1, c.sourceRate));
        SamplerV3::ZoneImpl& zone = rig.AddZone(*sample);
        GrainBlock& e = rig.Lanes();
        const float params[3] = {c.speed, 0.1f, 0.0f};
        rig.Start(0, zone, c.start, c.start + 90000, 1.0f, params);
        const double step = std::exp2(4.0 * (2.0 * c.speed - 1.0) * std::fabs(2.0 * c.speed - 1.0)) *
                            c.sourceRate / 48000.0;
        constexpr u32 kFrames = 94 * 512;
        std::vector<SamplerV3::VoiceBlockX::StereoF4> out(512);
        for (u32 done = 0; done < kFrames; done += 512)
            e.processStereo(e, 512, out.data());
        EXPECT_NEAR(e.scanPosition[0] - static_cast<float>(c.start), step * kFrames, 4.0 + 1e-3 * step * kFrames)
            << c.sourceRate << " Hz, Speed " << c.speed << ", from " << c.start;
    }
}

TEST(SamplerGranular, ANewSampleRateSilencesTheGrainsUntilTheirNextStart)
{
    GranularRig rig;
    SamplerV3::ZoneImpl& zone = rig.ZoneOn(20000, 1);
    GrainBlock& e = rig.Lanes();
    const float params[3] = {0.5f, 0.1f, 0.0f};
    rig.Start(0, zone, 1000, 15000, 1.0f, params);
    SamplerV3::VoiceBlockX::StereoF4 out[64];
    for (u32 i = 0; i < 8; ++i)
        e.processStereo(e, 64, out);
    ASSERT_GT(out[63].left[0], 0.1f);
    const float scan = e.scanPosition[0];
    e.SetSampleRate(48000.0f);
    // Until grain A or B starts again both read silence; the scan runs on.
    e.processStereo(e, 1, out);
    EXPECT_EQ(out[0].left[0], 0.0f);
    EXPECT_GT(e.scanPosition[0], scan);
    for (u32 i = 0; i < 8; ++i)
        e.processStereo(e, 64, out);
    EXPECT_NEAR(out[63].left[0], 0.5f, 1e-5f);
}

// A held granular voice meets the mono renderer once its group switches to an engine that
// renders mono: it ends there, and its last span is silence, not what the buffer held before.
TEST(SamplerGranular, TheMonoRendererEndsItsLanesInSilence)
{
    GranularRig rig;
    SamplerV3::ZoneImpl& zone = rig.ZoneOn(48000, 1);
    const float params[3] = {0.5f, 0.5f, 0.0f};
    rig.Start(0, zone, 0, 47999, 1.0f, params);
    GrainBlock& e = rig.Lanes();
    std::vector<F4> out(64, F4(0.25f));
    EXPECT_EQ(e.processMono(e, 64, out.data()).Mask(), 0);
    float loudest = 0.0f;
    for (const F4& frame : out)
        for (int k = 0; k < 4; ++k)
            loudest = std::max(loudest, std::fabs(frame[k]));
    EXPECT_EQ(loudest, 0.0f);
}

TEST(SamplerGranular, ASampleWithoutFramesAndAVeryShortPeriodStayInRange)
{
    GranularRig rig;
    SamplerV3::ZoneImpl& zone = rig.ZoneOn(0, 1);
    GrainBlock& e = rig.Lanes();
    // Size 0, KeyTrack at pitch 100: a period of half a frame.
    const float params[3] = {0.5f, 0.0f, 0.0f};
    rig.Start(0, zone, 0, 100, 100.0f, params);
    EXPECT_EQ(e.lastFrame[0], 0.0f);
    SamplerV3::VoiceBlockX::StereoF4 out[256];
    e.processStereo(e, 256, out);
    for (const auto& frame : out)
    {
        EXPECT_EQ(frame.left[0], 0.0f);
        EXPECT_EQ(frame.right[0], 0.0f);
    }
    EXPECT_GE(e.phase[0], 0.0f);
    EXPECT_LE(e.phase[0], 1.0f);
}
} // namespace SamplerTest

namespace SamplerTest
{
namespace
{
// One lane as the engine is meant to play it, with float32 clocks: stdin holds the sample's
// two channels, then the engine's left and right output; it prints the largest difference.
const char* const kGrainModel = R"(
import sys, numpy as np
f32 = np.float32
N, FRAMES, RATE, OUT = 20000, 4096, 44100.0, 48000.0
START, END, PITCH, SPEED, SIZE, WIDTH = 1000.0, 15000.0, 1.3, 0.6, 0.3, 0.25
data = np.frombuffer(sys.stdin.buffer.read(), dtype='<f4')
pad = np.zeros(16, dtype=np.float32)
chan = [np.concatenate([pad, data[:N], pad]), np.concatenate([pad, data[N:2 * N], pad])]
got = [data[2 * N:2 * N + FRAMES], data[2 * N + FRAMES:2 * N + 2 * FRAMES]]
def exp2_cubic(x):
    n = np.rint(x); f = f32(x - n)
    return f32(f32(1) + f * (f32(0.693) + f * (f32(0.242) + f * f32(0.056)))) * f32(2.0 ** n)
s = f32(2 * f32(SPEED) - 1)
scan_inc = f32(f32(exp2_cubic(f32(4) * s * abs(s)) * f32(RATE)) / f32(OUT))
period = f32(f32(f32(f32(OUT) * f32(0.001)) * f32(1 + f32(499) * f32(f32(SIZE) * f32(SIZE)))) / f32(PITCH))
phase_inc = f32(1) / period
inc = float(f32(f32(f32(PITCH) * f32(RATE)) * f32(1 / f32(OUT))))
last = f32(N - 1)
fade_rate = f32(1) / f32(max(f32(0.015) * f32(OUT), f32(1)))
def hermite(c, p):
    j = int(p); t = f32(p - f32(j)); y = chan[c][16 + j - 1:16 + j + 3]
    cc = (y[2] - y[0]) * f32(0.5); d = y[1] - y[2]; w1 = cc + d; a = w1 + d + (y[3] - y[1]) * f32(0.5); b = w1 + a
    return ((a * t - b) * t + cc) * t + y[1]
phase, scan, first, second = f32(0), f32(START), False, True
grains = [None, None]  # [start, position] per grain
err = 0.0
for i in range(FRAMES):
    lo = bool(phase < f32(0.5))
    if lo and not first: grains[0] = [min(max(scan, f32(0)), last), float(min(max(scan, f32(0)), last))]
    if not lo and not second: grains[1] = [min(max(scan, f32(0)), last), float(min(max(scan, f32(0)), last))]
    first, second = lo, not lo
    v = [[f32(0), f32(0)], [f32(0), f32(0)]]
    for g in range(2):
        if grains[g] is None: continue
        p = min(max(f32(grains[g][1]), grains[g][0]), last)
        v[g] = [hermite(0, p), hermite(1, p)]
        grains[g][1] += inc
    x = f32(f32(6.28318) * phase - f32(3.14159)); q = x * x
    wa = f32(1) + f32(0.5) * q * ((((f32(-2.605e-7) * q + f32(2.47609e-5)) * q - f32(0.00138884)) * q + f32(0.0416666)) * q - f32(0.499923))
    wb = f32(1) - wa
    (al, ar), (bl, br) = v
    left = f32(WIDTH) * (al * wa + br * wb) + f32(1 - WIDTH) * (al * wa + bl * wb)
    right = f32(WIDTH) * (ar * wa + bl * wb) + f32(1 - WIDTH) * (ar * wa + br * wb)
    fade = min(max((f32(END) - scan) * fade_rate, f32(0)), f32(1))
    err = max(err, abs(float(left * fade) - got[0][i]), abs(float(right * fade) - got[1][i]))
    nxt = f32(phase + phase_inc)
    phase = nxt if nxt <= 1 else f32(nxt - f32(int(nxt)))
    # The scan keeps its rate exactly: the sum of its steps, rounded once.
    scan = f32(START + (i + 1) * float(scan_inc))
print(err)
)";
} // namespace

TEST(SamplerGranular, AStereoSampleSoundsAsTheGrainModelPlaysIt)
{
    GranularRig rig;
    constexpr u32 kFrames = 20000, kOut = 4096;
    Strova::Reference<DSP::Sample, false> sample(MakeSample(kFrames, 2));
    for (u32 i = 0; i < kFrames; ++i)
    {
        sample->GetChannel(0)[i] = static_cast<float>(std::sin(0.031 * i));
        sample->GetChannel(1)[i] = static_cast<float>(0.5 * std::cos(0.0071 * i));
    }
    SamplerV3::ZoneImpl& zone = rig.AddZone(*sample);
    GrainBlock& e = rig.Lanes();
    const float params[3] = {0.6f, 0.3f, 0.0f};
    rig.Start(0, zone, 1000, 15000, 1.3f, params);
    std::vector<SamplerV3::VoiceBlockX::StereoF4> out(kOut);
    for (u32 done = 0; done < kOut; done += 256)
        e.processStereo(e, 256, out.data() + done);
    std::vector<float> input(2 * kFrames + 2 * kOut);
    std::memcpy(input.data(), sample->GetChannel(0), kFrames * 4);
    std::memcpy(input.data() + kFrames, sample->GetChannel(1), kFrames * 4);
    for (u32 i = 0; i < kOut; ++i)
    {
        input[2 * kFrames + i] = out[i].left[0];
        input[2 * kFrames + kOut + i] = out[i].right[0];
    }
    const std::string error = Testing::PythonOutput(
        kGrainModel, std::string_view(reinterpret_cast<const char*>(input.data()), input.size() * 4));
    ASSERT_FALSE(error.empty());
    EXPECT_LT(std::stod(error), 1e-5) << error;
}
// Two instances on two threads (a plug-in's and a batch import's) switch a group to the granular
// engine and add zones at once: each engine's lanes still continue one seed sequence, and every
// zone takes an identity of its own.
TEST(SamplerGranular, ConcurrentEnginesAndZonesMadeOnTwoThreadsShareNothing)
{
    struct Made
    {
        std::vector<u32> seeds;
        std::vector<u16> tids;
    };
    Rig a, b;
    auto work = [](Rig& rig, Made& made)
    {
        rig.network->SetVariable(Zove::kSampleRate, 48000.0f);
        auto& group = static_cast<SamplerV3::GroupImpl&>(*rig.Component().groups.GetFirst());
        group.SetEngine(Granular::kKey.value);
        rig.Run();
        auto& engine = *group.derived.engine;
        for (u32 i = 0; i < engine.blockCount; ++i)
            for (u32 seed : static_cast<GrainBlock&>(engine.GetBlock(i)).seeds)
                made.seeds.push_back(seed);
        Strova::Reference<DSP::Sample, false> sample(MakeSample(16, 1));
        for (int i = 0; i < 300; ++i)
            made.tids.push_back(SamplerV3::Zone::Create(group, *sample).tid);
    };
    Made mine, theirs;
    std::thread other(work, std::ref(b), std::ref(theirs));
    work(a, mine);
    other.join();
    for (const Made* made : {&mine, &theirs})
    {
        ASSERT_GT(made->seeds.size(), 4u);
        for (size_t i = 1; i < made->seeds.size(); ++i)
            EXPECT_EQ(made->seeds[i], made->seeds[i - 1] * 5u) << i;
    }
    mine.tids.insert(mine.tids.end(), theirs.tids.begin(), theirs.tids.end());
    std::sort(mine.tids.begin(), mine.tids.end());
    EXPECT_EQ(std::adjacent_find(mine.tids.begin(), mine.tids.end()), mine.tids.end());
}
} // namespace SamplerTest
