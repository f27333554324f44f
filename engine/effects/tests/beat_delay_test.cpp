#include "engine/effects/beat_delay.h"
#include "fx_support.h"
#include "strova/system/osx/osx_app.h"
#include "zove/ext_in.h"
#include "zove/network.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using namespace Tessaline::Engine;
using EffectsTest::Add;
using EffectsTest::Block;
using EngineTest::Patch;
using Strova::u32;

constexpr float kRate = 44100.0f;
constexpr u32 kFrames = 512;

std::size_t FirstAbove(const std::vector<float>& v, std::size_t from, float level)
{
    for (std::size_t i = from; i < v.size(); ++i)
        if (std::fabs(v[i]) > level) return i;
    return v.size();
}

// A beat delay after the network's external input, run block by block as the compiled network
// runs them: the input's routine first, then the delay's. Echoes only ("Mix" 1, no feedback,
// no colour), so that an impulse comes back once on each side.
struct DelayRig
{
    explicit DelayRig(bool plugin)
    {
        Zove::Detail::g_applicationType = plugin ? 1 : 0;
        Zove::Network& network = *patch.network;
        network.SetVariable(Zove::kSampleRate, kRate);
        network.SetVariable(Zove::kBufferSize, kFrames);
        in = &Add(patch, new (*Strova::Detail::kStandardAllocator) Zove::ExtIn(network));
        in->EnableExternalSync(plugin);
        in->ForceActive(true);
        fx = &Add(patch, CreateBeatDelay(network));
        const Zove::Param::Allocation& p = fx->AquireParameters().GetStorage();
        p.SetValueMT(3, DSP::Integral32(0.0f)); // Feedback
        p.SetValueMT(4, DSP::Integral32(0.0f)); // X-Over
        p.SetValueMT(6, DSP::Integral32(0.0f)); // Res
        p.SetValueMT(7, DSP::Integral32(1.0f)); // Mix
        block = std::make_unique<Block>(*fx);
        block->TakeRoutine(*fx);
    }
    ~DelayRig() { Zove::Detail::g_applicationType = 0; }

    // One block at the host's tempo, an impulse at its first frame when asked.
    void Run(double beatsPerSecond, bool impulse)
    {
        Strova::System::AudioPlugin::EventBuffer host;
        host.playing = 1;
        host.tempo = beatsPerSecond;
        host.position = beat;
        in->SetHostEvents(host);
        patch.network->Refresh();
        patch.network->Process(kFrames);
        for (u32 i = 0; i < kFrames; ++i)
            block->in.left[i] = block->in.right[i] = impulse && i == 0 ? 1.0f : 0.0f;
        block->Run(kFrames);
        left.insert(left.end(), block->out[0].left, block->out[0].left + kFrames);
        right.insert(right.end(), block->out[0].right, block->out[0].right + kFrames);
        beat += kFrames * beatsPerSecond / kRate;
    }

    Patch patch;
    Strova::Reference<Zove::ExtIn, false> in;
    FxBase* fx = nullptr;
    std::unique_ptr<Block> block;
    std::vector<float> left, right;
    double beat = 0.0;
};

// "1/16" x 2 is half a beat on the left, "x2" a beat on the right, at whatever tempo the host
// plays: a host that never lets the plug-in's UI clock tick (no editor open, a render from the
// command line) still changes the echoes' tempo, from the first block and mid-take.
TEST(BeatDelayModule, EchoesFollowTheHostsTempoWithoutTheUiClock)
{
    // A host tempo that is no tempo keeps the last good one.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double before, after, heard; // beats per second
    } cases[] = {{2.0, 1.0, 1.0}, {1.0, 1.0, 1.0}, {1.0, 3.0, 3.0}, {2.0, 1.5, 1.5},
                 {1.5, nan, 1.5},   {1.0, 0.0, 1.0}, {1.0, -2.0, 1.0}, {1.0, inf, 1.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.before * 60 << " -> " << c.after * 60 << " bpm");
        DelayRig rig(true);
        ASSERT_EQ(static_cast<Zove::ExtIn*>(Zove::RetrieveModule(*rig.patch.network)), rig.in.Get());
        for (int i = 0; i < 8; ++i)
            rig.Run(c.before, false);
        // A block at the new tempo before the impulse: the change itself may take one.
        rig.Run(c.after, false);
        const std::size_t at = rig.left.size();
        rig.Run(c.after, true);
        const std::size_t echo = std::size_t(std::lround(kRate * 0.5 / c.heard));
        while (rig.left.size() < at + 2 * echo + 4 * kFrames)
            rig.Run(c.after, false);
        EXPECT_EQ(FirstAbove(rig.left, at, 0.01f) - at, echo + 1);
        EXPECT_EQ(FirstAbove(rig.right, at, 0.01f) - at, 2 * echo + 1);
    }
}

// With its own transport (the standalone program), the tempo the user sets reaches the echoes
// through the UI clock, as before.
TEST(BeatDelayModule, EchoesFollowTheOwnTransportsTempo)
{
    DelayRig rig(false);
    rig.Run(2.0, false);
    rig.in->SetBPS(1.0);
    Strova::System::OSX::App::Acquire().GetSignal(Strova::System::kNotificationClock).Notify();
    rig.Run(1.0, false);
    const std::size_t at = rig.left.size();
    rig.Run(1.0, true);
    while (rig.left.size() < at + 44100 + 4 * kFrames)
        rig.Run(1.0, false);
    EXPECT_EQ(FirstAbove(rig.left, at, 0.01f) - at, 22050u + 1);
    EXPECT_EQ(FirstAbove(rig.right, at, 0.01f) - at, 44100u + 1);
}
} // namespace
