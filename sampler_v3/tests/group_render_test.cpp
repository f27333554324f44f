#include "engine/registrations.h"
#include "sampler_v3/tests/group_rig.h"
#include "sampler_v3/tests/kernel_support.h"
#include "testing/allocation_guard.h"
#include "testing/largest_difference.h"
#include "testing/noise.h"
#include "testing/tool_runner.h"
#include "zove/voice_fx.h"

#include "testing/temp_folder.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace SamplerTest
{
using SamplerV3::VoiceBlockImpl;
using F4 = Strova::Vec::F4;

// Without anything to step a span goes in 32-frame chunks; otherwise a step (here the pitch
// variant's engine update) precedes every 4 frames of the block's stream: a span first
// finishes the step an earlier one began, and frames left at its end begin one.
TEST(SamplerGroupRender, SpansGoInChunksOrInControlSteps)
{
    GroupRig rig;
    VoiceBlockImpl& b = rig.Take(0);
    const struct
    {
        u32 variant, phase, frames;
        std::vector<u32> calls;
        u32 steps;
    } cases[] = {{0, 0, 64, {32, 32, 0}, 0}, {0, 0, 37, {32, 5}, 0},
                 {0, 0, 20, {20}, 0},        {0, 0, 0, {0}, 0},
                 {1, 0, 9, {4, 4, 1}, 3},    {1, 0, 3, {3}, 1},
                 {1, 0, 0, {0}, 0},          {1, 0, 32, {4, 4, 4, 4, 4, 4, 4, 4, 0}, 8},
                 {1, 1, 2, {2}, 0},          {1, 1, 3, {3}, 0},
                 {1, 3, 6, {1, 4, 1}, 2},    {1, 2, 0, {0}, 0}};
    for (const auto& c : cases)
    {
        RenderLog::Clear();
        b.stepPhase = c.phase;
        rig.Render(c.variant, c.frames);
        EXPECT_EQ(RenderLog::Get().Frames(), c.calls) << c.variant << " " << c.phase << " " << c.frames;
        EXPECT_EQ(RenderLog::Get().updates, c.steps) << c.variant << " " << c.phase << " " << c.frames;
        EXPECT_EQ(b.stepPhase, (c.phase + c.frames) % 4) << c.variant << " " << c.phase << " " << c.frames;
    }
}

TEST(SamplerGroupRender, PitchRatioAndIncrementKeepTheirDirection)
{
    GroupRig rig;
    VoiceBlockImpl& b = rig.Take(0);
    b.laneSampleRate = F4(44100.0f);
    const struct
    {
        float pitch, ratio;
    } cases[] = {{0.0f, 1.00000262f}, {12.0f, 1.99999487f}, {-12.0f, 0.499998719f}, {24.0f, 4.00001049f}};
    for (const auto& c : cases)
    {
        b.notePitchTarget = b.notePitch = F4(c.pitch);
        b.increment[0] = 1.0;
        b.increment[1] = -1.0;
        b.increment[2] = -0.0;
        b.increment[3] = 0.0;
        RenderLog::Clear();
        rig.Render(0x01, 4);
        ASSERT_EQ(RenderLog::Get().updates, 1u);
        EXPECT_EQ(RenderLog::Get().ratios[0][0], c.ratio) << c.pitch;
        EXPECT_EQ(b.totalPitch[2], c.pitch);
        const float step = ((44100.0f * 1.0f) * b.rateScale) * c.ratio;
        EXPECT_EQ(b.increment[0], static_cast<double>(step));
        EXPECT_EQ(b.increment[1], -static_cast<double>(step));
        EXPECT_EQ(b.increment[2], -static_cast<double>(step)) << "a negative zero plays backwards";
        EXPECT_EQ(b.increment[3], static_cast<double>(step));
    }
}

TEST(SamplerGroupRender, HugePitchesLeaveTheRatioFinite)
{
    GroupRig rig;
    VoiceBlockImpl& b = rig.Take(0);
    b.laneSampleRate = F4(192000.0f);
    b.notePitchTarget = b.notePitch = F4(1536.0f, 1e30f, std::numeric_limits<float>::quiet_NaN(), -3000.0f);
    b.increment[0] = b.increment[1] = b.increment[2] = b.increment[3] = 1.0;
    rig.Render(0x01, 4);
    for (int lane = 0; lane < 4; ++lane)
    {
        EXPECT_TRUE(std::isfinite(RenderLog::Get().ratios[0][lane])) << lane;
        EXPECT_TRUE(std::isfinite(b.increment[lane])) << lane;
        // Reflected about a loop bound as the flip loop does, it stays finite.
        EXPECT_TRUE(std::isfinite(-2.0f * static_cast<float>(b.increment[lane]))) << lane;
    }
    EXPECT_EQ(b.increment[2], 0.0) << "not a number: the lowest ratio";
    EXPECT_EQ(b.increment[3], 0.0);
}

TEST(SamplerGroupRender, PanLawSplitsTheAmplitude)
{
    GroupRig rig;
    VoiceBlockImpl& b = rig.Take(0);
    rig.G().ampValues = F4(1.0f, 0.0f, 0.0f, 0.0f);
    b.groupAmpTarget = b.groupAmp = rig.G().ampValues;
    b.laneGain = F4(0.5f);
    b.lanePan = F4(0.0f, 1.0f, 0.5f, -1.0f);
    rig.Render(0x04, 4);
    const float a = 0.5f;
    EXPECT_FLOAT_EQ(b.panGainLeft[0], a);
    EXPECT_FLOAT_EQ(b.panGainRight[0], a);
    EXPECT_FLOAT_EQ(b.panGainLeft[1], 0.0f);
    EXPECT_FLOAT_EQ(b.panGainRight[1], 4.0f * a / 3.0f);
    EXPECT_NEAR(b.panGainLeft[2], 0.5833333f * a, 1e-6f);
    EXPECT_FLOAT_EQ(b.panGainRight[2], 1.25f * a);
    EXPECT_FLOAT_EQ(b.panGainLeft[3], 4.0f * a / 3.0f);
    EXPECT_FLOAT_EQ(b.panGainRight[3], 0.0f);

    // A note pan of 0.8 and a group pan of 0.5 clamp to the right side.
    rig.G().ampValues = F4(1.0f, 0.5f, 0.0f, 0.0f);
    b.groupAmpTarget = b.groupAmp = rig.G().ampValues;
    b.lanePan = F4(0.8f);
    rig.Render(0x04, 4);
    EXPECT_FLOAT_EQ(b.panGainLeft[0], 0.0f);
    EXPECT_FLOAT_EQ(b.panGainRight[0], 4.0f * a / 3.0f);
}

// A loop of 1000 frames from frame 200 in a trim that ends at frame 1499. Lanes that do not loop
// keep their end; past the trim's end a lane would hold its last frame until the wrap, so a
// longer loop stops there.
TEST(SamplerGroupRender, LoopModulationScalesTheLoopOfLoopingLanes)
{
    const struct
    {
        const char* name;
        F4 factor;
        bool loops[4];
        float length[4], end[4];
    } cases[] = {
        {"scaled", F4(0.5f, 0.0f, 0.5f, 0.0f), {true, true, false, false}, {500, 1, 500, 1}, {699, 200, 1199, 1199}},
        {"at the trim's end",
         F4(2.0f, 1.3f, 1.2f, 2.0f),
         {true, true, true, false},
         {1300, 1300, 1200, 2000},
         {1499, 1499, 1399, 1199}},
    };
    for (const auto& k : cases)
    {
        GroupRig rig;
        VoiceBlockImpl& b = rig.Take(0);
        b.loopLengthBase = F4(1000.0f);
        b.loopStart = F4(200.0f);
        b.loopEnd = F4(1199.0f);
        b.endPos = F4(1499.0f);
        for (int lane = 0; lane < 4; ++lane)
            b.loopOn[lane] = k.loops[lane] ? -1 : 0;
        b.Dest(VoiceBlockImpl::kSlotLoop) = k.factor;
        rig.Render(0x08, 4);
        for (int lane = 0; lane < 4; ++lane)
        {
            EXPECT_EQ(b.loopLength[lane], k.length[lane]) << k.name << " lane " << lane;
            EXPECT_EQ(b.loopEnd[lane], k.end[lane]) << k.name << " lane " << lane;
        }
    }
}

TEST(SamplerGroupRender, ControllersAreSmoothedIntoBroadcastSources)
{
    GroupRig rig;
    VoiceBlockImpl& b = rig.Take(0);
    rig.C().globalControllers[0] = 1.0f;
    rig.C().globalControllers[1] = 0.5f;
    b.Source(VoiceBlockImpl::kSlotPB) = F4(0.3f, 0.0f, 0.0f, 0.0f);
    rig.Render(0x10, 4);
    const float k = rig.C().smoothers[0].glideCoef[0];
    for (int lane = 0; lane < 4; ++lane)
    {
        EXPECT_EQ(b.Source(VoiceBlockImpl::kSlotPB)[lane], 1.0f * k) << lane;
        EXPECT_EQ(b.Source(VoiceBlockImpl::kSlotCC1)[lane], 0.5f * k) << lane;
    }
}

TEST(SamplerGroupRender, SettledValuesDropTheirBitAndRebind)
{
    GroupRig rig;
    SamplerV3::GroupImpl& g = rig.G();
    // A group without blocks clears its pending bits and binds the static variant.
    g.pitchFlags = 0x05;
    g.processFlags = 0x40;
    rig.Render(0x05, 16);
    EXPECT_EQ(g.pitchFlags, 0);
    EXPECT_EQ(g.processKernel, SamplerV3::GetKernels().process[0x40]);

    VoiceBlockImpl& b = rig.Take(0);
    g.processFlags = 0;
    // A pitch edit: pending until every lane is within 0.0072 semitone of the target.
    g.pitchValues = F4(2.0f, 0.0f, 0.0f, 0.0f);
    g.pitchFlags = 0x01;
    u32 spans = 0;
    do
    {
        rig.Render(0x01, 1024);
        ++spans;
    } while (g.pitchFlags && spans < 100);
    EXPECT_EQ(g.pitchFlags, 0);
    EXPECT_LE(std::fabs(b.groupPitch[0] - 2.0f), 0.0072f);
    EXPECT_GT(std::fabs(b.groupPitch[0] - 2.0f), 0.0001f) << "lane 0 settles at its own threshold";
    EXPECT_EQ(g.processKernel, SamplerV3::GetKernels().process[0]);
}

TEST(SamplerGroupRender, AnEditBeforeAShortSpanStillReachesPlayingBlocks)
{
    GroupRig rig;
    SamplerV3::GroupImpl& g = rig.G();
    VoiceBlockImpl& b = rig.Take(0);
    rig.Set(g.mainPage.values + 2, DSP::Integral32(1.0f));
    rig.Update(0x02);
    ASSERT_EQ(g.pitchFlags & 0x04, 0x04);
    rig.Render(0x04, 3);
    EXPECT_EQ(g.pitchFlags & 0x04, 0x04) << "the edit stays pending over a span without a step";
    rig.Render(0x04, 64);
    EXPECT_GT(b.groupAmp[0], 1.0f);
    EXPECT_EQ(b.groupAmpTarget[0], g.ampValues[0]);
}

// The quartic power of two leaves the coefficient about 1e-6 from 1 - 0.01^(1 / steps).
TEST(SamplerGroupRender, TableSmootherCoversAStepIn12Ms)
{
    const struct
    {
        float rate, coefficient;
    } cases[] = {{44100.0f, 0.03286403f}, {48000.0f, 0.03023463f}, {96000.0f, 0.01523334f}};
    for (const auto& c : cases)
    {
        GroupRig rig(c.rate);
        EXPECT_NEAR(rig.C().smoothers[2].glideCoef[0], c.coefficient, 2e-6f) << c.rate;
    }
}

TEST(SamplerGroupRender, EveryVariantWithEverySourceRoutedAllocatesNothing)
{
    GroupRig rig;
    SamplerV3::GroupImpl& g = rig.G();
    g.activeModEnvs = g.activeLfos = g.activeTables = 3;
    for (u32 i = 0; i < 3; ++i)
        rig.Take(i);
    Testing::AllocationGuard guard;
    for (u32 index = 0; index < 256; ++index)
        for (u32 frames : {0u, 3u, 37u, 64u})
            rig.Render(index, frames);
    EXPECT_EQ(guard.GetCount(), 0u);
}
TEST(SamplerGroupRender, EditsReachAPlayingVoiceThroughTheSpanLoop)
{
    Rig rig;
    rig.network->SetVariable(Zove::kSampleRate, 48000.0f);
    Strova::Reference<DSP::Sample, false> sample(MakeSample(48000, 1));
    auto& zone = static_cast<SamplerV3::ZoneImpl&>(
        SamplerV3::Zone::Create(*rig.Component().groups.GetFirst(), *sample));
    zone.SetProperty(Testing::FakeSamplerEngine::kNoteKey.value, DSP::Integral32(60));
    // The core's own voice start and block render, with this folder's update, render, release
    // and retirement.
    const SamplerV3::Kernels& own = SamplerV3::GetKernels();
    const SamplerV3::Kernels installed{own.trigger,
                                       SamplerV3::GetGroupRenderKernels(),
                                       SamplerV3::GetParameterUpdateKernels(),
                                       SamplerV3::GetReleaseKernels(),
                                       own.block,
                                       own.activity};
    SamplerV3::InstallKernels(&installed);
    struct Uninstall
    {
        ~Uninstall() { SamplerV3::InstallKernels(nullptr); }
    } uninstall;
    SamplerV3::ComponentImpl& c = rig.Component();
    auto& g = static_cast<SamplerV3::GroupImpl&>(*c.groups.GetFirst());
    c.PlayNote(60, 1.0f);
    rig.Run();
    ASSERT_FALSE(g.activeBlocks.Empty());
    auto& b = static_cast<SamplerV3::VoiceBlockImpl&>(*g.activeBlocks.GetFirst());
    b.Dest(SamplerV3::VoiceBlockImpl::kSlotAmp) = F4(1.0f);
    // The block may still glide to the group's first values.
    for (int i = 0; i < 1000 && g.pitchFlags; ++i)
        rig.Run();
    ASSERT_EQ(g.pitchFlags, 0);

    // Gain to full: the next span's update raises the levels bit and the render smooths towards it.
    g.parameters->GetStorage().SetValueMT(static_cast<u32>(g.mainPage.values + 2 - g.values),
                                          DSP::Integral32(1.0f));
    rig.Run();
    EXPECT_EQ(g.ampValues[0], 1.99527967f);
    EXPECT_EQ(b.groupAmpTarget[0], g.ampValues[0]);
    EXPECT_GT(b.groupAmp[0], 1.0f);
    EXPECT_EQ(g.pitchFlags, 0x04);
    EXPECT_EQ(g.processKernel, installed.process[g.processFlags | 0x04]);
    for (int i = 0; i < 1000 && g.pitchFlags; ++i)
        rig.Run();
    EXPECT_EQ(g.pitchFlags, 0);
    EXPECT_EQ(g.processKernel, installed.process[g.processFlags]);
    EXPECT_GT(b.panGainLeft[0], 1.9f);

    // A changed byte of 0x80 alone runs the entry that computes nothing, and still rebinds.
    const SamplerV3::Kernels::ProcessFn bound = g.processKernel;
    g.processKernel = installed.process[0x08];
    const Zove::Param::Allocation& set = g.parameters->GetStorage();
    set.values[static_cast<u32>(g.mainPage.values + 2 - g.values)] = DSP::Integral32(0.0f);
    set.changed = 0x80;
    rig.Run();
    EXPECT_EQ(g.ampValues[0], 1.99527967f);
    EXPECT_EQ(g.processKernel, bound);
}
namespace
{
const char* const kPeak = R"(
import sys, numpy as np
x = np.fromfile(sys.argv[1], dtype=np.float32).astype(np.float64)
spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x))))
print(np.argmax(spectrum) * float(sys.argv[2]) / len(x))
)";
} // namespace

TEST(SamplerGroupRender, AnOctaveUpPlaysASineAtTwiceItsFrequency)
{
    Testing::ExpectTool("sox", "sox");
    Testing::ExpectPythonModule("numpy", "python3-numpy");
    Testing::TempFolder scratch("sampler-pitch");
    // Two seconds of a 1 kHz sine recorded at 44.1 kHz and played at 48 kHz; the voice starts
    // at the group's pitch 0 and the render glides it to the new pitch of +12.
    ASSERT_EQ(Testing::RunTool("sox -n -r 44100 -c 1 -t f32 " + scratch / "sine.f32" + " synth 2 sine 1000"),
              0);
    const std::vector<unsigned char> sine = Testing::ReadWholeFile(scratch / "sine.f32");
    KernelRig rig(static_cast<u32>(sine.size() / 4));
    std::memcpy(rig.sample->GetChannelPointers()[0], sine.data(), sine.size());
    SamplerV3::GroupImpl& g = rig.Group();
    SamplerV3::VoiceRef* voice = rig.Start();
    ASSERT_NE(voice, nullptr);
    g.parameters->GetStorage().SetValueMT(static_cast<u32>(g.mainPage.values - g.values),
                                          DSP::Integral32(12.0f));
    SamplerV3::GetParameterUpdateKernels()[g.parameters->GetStorage().TakeChanged() & 0x7F](g);
    g.BindKernels();
    auto& b = KernelRig::BlockOf(voice);
    b.Dest(SamplerV3::VoiceBlockImpl::kSlotAmp) = F4(1.0f);
    b.Dest(SamplerV3::VoiceBlockImpl::kSlotPitch) = F4(0.0f);
    b.ampEnv.phase = F4(2.0f);
    b.ampEnv.multiplier = b.ampEnv.factor = b.ampEnv.target = F4(1.0f);
    b.ampEnv.range = F4(0.0f);
    b.ampEnvParams.holdEnd = F4(1.0f);

    constexpr u32 kFrames = 32768, kSpan = 64;
    std::vector<float> left(kFrames, 0.0f), right(kFrames, 0.0f), aux(kFrames, 0.0f);
    for (u32 at = 0; at < kFrames; at += kSpan)
    {
        const SamplerV3::Slice slice{
            left.data() + at, right.data() + at, aux.data() + at, aux.data() + at,
            aux.data() + at,  aux.data() + at,   kSpan,           rig.Component().scratch};
        g.processKernel(g, slice);
    }
    EXPECT_EQ(g.pitchValues[0], 12.0f);
    // The second half, long after the glide.
    Testing::WriteWholeFile(scratch / "out.f32", left.data() + kFrames / 2, kFrames / 2 * 4);
    Testing::WriteWholeFile(scratch / "peak.py", kPeak, std::strlen(kPeak));
    std::string peak;
    ASSERT_EQ(Testing::RunTool(std::string(Testing::kPython) + " " + scratch / "peak.py" + " " +
                                   scratch / "out.f32" + " 48000",
                               &peak),
              0);
    EXPECT_NEAR(std::stod(peak), 2000.0, 48000.0 / (kFrames / 2));
}
} // namespace SamplerTest

namespace SamplerTest
{
namespace
{
// The main outputs of `blocks` full blocks of one mono zone through the "LP" voice effect,
// 6 spans of 99 frames and one of 6 (so chunks and control steps leave remainders, and spans
// begin inside a step), with block pairs on or off. Index: the group render variant; with bit 1 the effect's "Cutoff" glides towards a
// new value, so the coefficients change at every control step.
std::vector<float> RenderThroughTheFilter(u32 blocks, u32 index, bool pairs)
{
    SamplerV3::Kernels tables = SamplerV3::GetKernels();
    if (!pairs) tables.pair = nullptr;
    SamplerV3::InstallKernels(&tables);
    std::vector<float> out;
    {
        KernelRig rig(4000);
        u32 seed = 1;
        for (u32 i = 0; i < 4000; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            rig.sample->GetChannelPointers()[0][i] = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
        }
        SamplerV3::GroupImpl& g = rig.Group();
        Zove::VoiceFX::SetSlot(*g.voiceFx, 0, Zove::VoiceFX::Slot{Tessaline::Engine::kFxLP12, 1, 0});
        rig.Refresh();
        EXPECT_FALSE(g.currentVoiceFx.IsNull());
        for (u32 v = 0; v < 4 * blocks; ++v)
        {
            SamplerV3::Trigger t;
            t.id = v;
            t.pitch = 0.7f * static_cast<float>(v) - 5.0f;
            EXPECT_NE(rig.Start(t), nullptr);
        }
        u32 count = 0;
        for (auto* item = g.activeBlocks.GetFirst(); item; item = item->GetNext(), ++count)
        {
            auto& b = static_cast<VoiceBlockImpl&>(*item);
            EXPECT_EQ(b.pairKernel != nullptr, pairs);
            // Held at full level, unit pan gains (the matrix and the level steps are not run).
            b.ampEnvParams.attackIncrement = F4(0.0f);
            b.ampEnvParams.holdEnd = F4(1.0f);
            b.ampEnv.phase = F4(2.0f);
            b.ampEnv.multiplier = b.ampEnv.factor = b.ampEnv.target = F4(1.0f);
            b.ampEnv.range = F4(0.0f);
            b.panGainLeft = b.panGainRight = F4(1.0f);
        }
        EXPECT_EQ(count, blocks);
        if (index & 2) g.fxValues[0] = 0.2f;
        std::vector<float> left(600, 0.0f), right(600, 0.0f), aux(600, 0.0f);
        for (u32 at = 0; at < 600; at += 99)
        {
            SamplerV3::Slice slice{left.data() + at, right.data() + at, aux.data() + at, aux.data() + at,
                                   aux.data() + at,  aux.data() + at,   std::min(99u, 600 - at), rig.Component().scratch};
            SamplerV3::GetGroupRenderKernels()[index](g, slice);
        }
        out = left;
        out.insert(out.end(), right.begin(), right.end());
    }
    SamplerV3::InstallKernels(nullptr);
    return out;
}
} // namespace

// Mono blocks with voice effects go through the render two at a time, their filters side by
// side: every output bit is what rendering them one at a time gives, for odd and even counts,
// in chunks and in control steps.
TEST(SamplerGroupRender, BlocksRenderedInPairsSoundAsEachAlone)
{
    for (u32 blocks : {1u, 2u, 3u, 5u})
        for (u32 index : {0x00u, 0x02u})
        {
            const std::vector<float> paired = RenderThroughTheFilter(blocks, index, true);
            const std::vector<float> alone = RenderThroughTheFilter(blocks, index, false);
            ASSERT_EQ(paired.size(), alone.size());
            EXPECT_EQ(std::memcmp(paired.data(), alone.data(), paired.size() * sizeof(float)), 0)
                << blocks << " blocks, variant " << index;
            float peak = 0.0f;
            for (float v : paired)
                peak = std::max(peak, std::fabs(v));
            EXPECT_GT(peak, 0.01f) << blocks << " blocks, variant " << index;
        }
}
} // namespace SamplerTest

namespace SamplerTest
{
namespace
{
// The main left output of one voice on noise over 6000 frames at 48 kHz, the group's bound
// render called in spans of `span` frames: from the first frame the group's pitch glides up a
// fifth, its gain down and the "LP" voice effect's cutoff away, while an LFO and a modulation
// envelope run; then the two sources' values.
std::vector<float> RenderInSpans(u32 span)
{
    constexpr u32 kFrames = 6000;
    KernelRig rig(12000);
    const std::vector<float> noise = Testing::Noise(12000, 0.5f, 7);
    std::copy(noise.begin(), noise.end(), rig.sample->GetChannelPointers()[0]);
    SamplerV3::GroupImpl& g = rig.Group();
    Zove::VoiceFX::SetSlot(*g.voiceFx, 0, Zove::VoiceFX::Slot{Tessaline::Engine::kFxLP12, 1, 0});
    rig.Refresh();
    SamplerV3::VoiceRef* voice = rig.Start();
    EXPECT_NE(voice, nullptr);
    if (!voice) return {};
    auto& b = KernelRig::BlockOf(voice);
    b.Dest(VoiceBlockImpl::kSlotAmp) = F4(1.0f);
    b.Dest(VoiceBlockImpl::kSlotPitch) = F4(0.0f);
    b.ampEnv.phase = F4(2.0f);
    b.ampEnv.multiplier = b.ampEnv.factor = b.ampEnv.target = F4(1.0f);
    b.ampEnv.range = F4(0.0f);
    b.ampEnvParams.holdEnd = F4(1.0f);
    b.lfo[0].lfoIncrement = F4(0.003f);
    b.lfo[0].lfoPhase = F4(0.0f);
    b.modEnvParams[0].attackIncrement = F4(0.002f);
    b.modEnvParams[0].holdEnd = F4(2.0f);
    b.modEnv[0].phase = F4(0.0f);
    b.modEnv[0].factor = b.modEnv[0].multiplier = b.modEnv[0].range = F4(1.0f);
    b.modEnv[0].target = F4(0.0f);

    Zove::Param::Allocation& set = g.parameters->GetStorage();
    set.SetValueMT(static_cast<u32>(g.mainPage.values - g.values), DSP::Integral32(7.0f));
    set.SetValueMT(static_cast<u32>(g.mainPage.values + 2 - g.values), DSP::Integral32(0.3f));
    SamplerV3::GetParameterUpdateKernels()[set.TakeChanged() & 0x7F](g);
    g.fxValues[0] = 0.2f;
    g.activeLfos = g.activeModEnvs = 1;
    g.processFlags |= 0x60;
    g.pitchFlags |= 0x02;
    g.BindKernels();
    EXPECT_EQ(g.pitchFlags & 0x07, 0x07);

    std::vector<float> left(kFrames, 0.0f), right(kFrames, 0.0f), aux(kFrames, 0.0f);
    for (u32 at = 0; at < kFrames; at += span)
    {
        const u32 n = std::min(span, kFrames - at);
        const SamplerV3::Slice slice{left.data() + at, right.data() + at, aux.data() + at, aux.data() + at,
                                     aux.data() + at,  aux.data() + at,   n,               rig.Component().scratch};
        g.processKernel(g, slice);
    }
    EXPECT_GT(b.groupPitch[0], 6.0f) << "spans of " << span;
    left.push_back(b.Source(VoiceBlockImpl::kSlotLfo)[0]);
    left.push_back(b.Source(VoiceBlockImpl::kSlotModEnv)[0]);
    return left;
}
} // namespace

// A block a voice takes in the middle of a control step joins the grid of its group's others,
// so that it can render in pairs with them.
TEST(SamplerGroupRender, ABlockTakenMidStepKeepsItsGroupsGrid)
{
    KernelRig rig;
    SamplerV3::GroupImpl& g = rig.Group();
    std::vector<float> out(8, 0.0f);
    for (u32 v = 0; v < 4; ++v)
        ASSERT_NE(rig.Start(), nullptr);
    const SamplerV3::Slice slice{out.data(), out.data(), nullptr, nullptr, nullptr, nullptr, 3, rig.Component().scratch};
    g.processKernel(g, slice);
    SamplerV3::VoiceRef* fifth = rig.Start();
    ASSERT_NE(fifth, nullptr);
    auto& first = static_cast<VoiceBlockImpl&>(*g.activeBlocks.GetFirst());
    ASSERT_NE(&KernelRig::BlockOf(fifth), &first);
    EXPECT_EQ(first.stepPhase, 3u);
    EXPECT_EQ(KernelRig::BlockOf(fifth).stepPhase, 3u);
}

// Hosts call with any frame count, and events cut spans anywhere: a note whose pitch, level,
// voice effect and sources move sounds the same in spans of one frame as in long ones.
TEST(SamplerGroupRender, ANoteSoundsAlikeInSpansOfOneAndOfMany)
{
    const std::vector<float> whole = RenderInSpans(4096);
    ASSERT_EQ(whole.size(), 6002u);
    for (u32 span : {1u, 2u, 3u, 5u, 17u, 64u})
        EXPECT_EQ(Testing::LargestDifference(RenderInSpans(span), whole), 0.0f) << "spans of " << span;
}
} // namespace SamplerTest
