// Engine modules on the product's network: the optional components they switch on come from
// the product's component factory (the dispatcher's "CreateComponent" answer).
#include "app_support.h"
#include "engine/clock.h"
#include "engine/peak_info.h"
#include "engine/tests/support.h"
#include "zove/event.h"
#include "zove/ext_in.h"
#include "zove/param.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using EngineTest::Probe;
using Strova::u32;
using Tessaline::Engine::EmulatedClock;
using Tessaline::Engine::PeakInfoImpl;

namespace
{
struct Seen
{
    Strova::u8 type;
    Strova::u16 time;
    u32 key = 0, tick = 0;
    float tempo = 0;
};

// Writes the events it is given into its module's first output, and the samples into its
// stereo output, once per block.
class Source : public Tessaline::Engine::EngineComponent
{
public:
    Source(Zove::Core::Access& access) : EngineComponent(access, "Source", kTransient) {}
    void OnReset() override {}
    void OnDecode(Strova::u16, Strova::Data::Decoder&, bool) override {}
    Strova::u16 OnEncode(Strova::Data::Encoder&) const override { return 0; }
    void OnRefresh(ProcessFunction& process, Strova::Reference<Strova::Object>&) override { process = &Run; }
    static void Run(ProcessInfo& info)
    {
        auto& self = static_cast<Source&>(*info.component);
        for (u32 o = 0; o < info.numOutputs; ++o)
        {
            Zove::Core::Stream& out = *info.outputs[o];
            if (out.IsKindOf(Zove::EventStream::kObjectType))
            {
                auto& events = static_cast<Zove::EventStream&>(out);
                events.OnClear();
                if (!self.blocks.empty())
                    for (const Zove::ClockEvent& e : self.blocks.front())
                        events.Insert(e);
            }
            else
            {
                auto& stereo = static_cast<Zove::StereoStream&>(out);
                for (u32 i = 0; i < info.frames; ++i)
                {
                    const float v = self.next < self.samples.size() ? self.samples[self.next] : 0.0f;
                    stereo.left[i] = v;
                    stereo.right[i] = -0.5f * v;
                    ++self.next;
                }
            }
        }
        if (!self.blocks.empty()) self.blocks.erase(self.blocks.begin());
    }
    std::vector<std::vector<Zove::ClockEvent>> blocks;
    std::vector<float> samples;
    std::size_t next = 0;
};

// Records what its module's first event input holds in each block.
class Recorder : public Tessaline::Engine::EngineComponent
{
public:
    Recorder(Zove::Core::Access& access) : EngineComponent(access, "Recorder", kTransient) {}
    void OnReset() override {}
    void OnDecode(Strova::u16, Strova::Data::Decoder&, bool) override {}
    Strova::u16 OnEncode(Strova::Data::Encoder&) const override { return 0; }
    void OnRefresh(ProcessFunction& process, Strova::Reference<Strova::Object>&) override { process = &Run; }
    static void Run(ProcessInfo& info)
    {
        auto& self = static_cast<Recorder&>(*info.component);
        self.blocks.emplace_back();
        for (u32 i = 0; i < info.numInputs; ++i)
            if (info.inputs[i]->IsKindOf(Zove::EventStream::kObjectType))
            {
                const auto& in = static_cast<const Zove::EventStream&>(*info.inputs[i]);
                for (u32 e = 0; e < in.GetCount(); ++e)
                {
                    const Zove::Event& event = in.Get(e);
                    Seen seen{event.type, event.time};
                    if (event.type == Zove::kEventClock)
                    {
                        const auto& clock = in.GetAs<Zove::ClockEvent>(e);
                        seen.key = clock.key;
                        seen.tick = clock.tick;
                        seen.tempo = clock.tempo;
                    }
                    self.blocks.back().push_back(seen);
                }
                return;
            }
    }
    std::vector<std::vector<Seen>> blocks;
};

// On the instance's network and its external input: a source module and a module with an
// event input and a stereo output.
struct ClockRig
{
    explicit ClockRig(Tessaline::Instance& instance) : network(instance.GetNetwork()), ext(&instance.GetExtIn())
    {
        network.SetVariable(Zove::kSampleRate, 44100.0f);
        network.SetVariable(Zove::kPPQ, 384u);
        network.SetVariable(Zove::kBufferSize, 512u);
        Probe& from = Add();
        source = new (EngineTest::Heap()) Source(from.GetOwnAccess());
        from.RegisterStaticComponent_(*source);
        Zove::Core::Pin& events = from.AddOutput(false);
        module = &Add();
        module->AddInput(true);
        events.AddDestination(from.GetOwnAccess(), module->AddInput(false));
        recorder = new (EngineTest::Heap()) Recorder(module->GetOwnAccess());
        module->RegisterStaticComponent_(*recorder);
        module->AddOutput(true);
        module->ForceActive(true);
    }
    Probe& Add()
    {
        auto* probe = new (EngineTest::Heap()) Probe(network);
        probe->Attach(network.GetRoot().GetOwnAccess());
        return *probe;
    }
    EmulatedClock& Clock()
    {
        return *static_cast<EmulatedClock*>(module->EnableComponent2(EmulatedClock::kKey, Strova::Key()));
    }
    void Run(u32 frames)
    {
        network.Refresh();
        network.Process(frames);
    }
    std::vector<Seen> Clocks(std::size_t block) const
    {
        std::vector<Seen> out;
        for (const Seen& s : recorder->blocks.at(block))
            if (s.type == Zove::kEventClock) out.push_back(s);
        return out;
    }

    Zove::Network& network;
    Zove::ExtIn* ext;
    Source* source = nullptr;
    Probe* module = nullptr;
    Recorder* recorder = nullptr;
};

Zove::ClockEvent RealClock(Strova::u16 at) { return Zove::ClockEvent(at, 2.0f, 77); }

struct PeakRig : ClockRig
{
    explicit PeakRig(Tessaline::Instance& instance) : ClockRig(instance) { from().AddOutput(true); }
    PeakInfoImpl& Peak()
    {
        return *static_cast<PeakInfoImpl*>(from().EnableComponent2(PeakInfoImpl::kKey, Strova::Key()));
    }
    Probe& from() { return static_cast<Probe&>(source->GetModule()); }
    float PeakOf(const PeakInfoImpl& p, u32 lane) { return p.GetPeakInfo()->peak[lane]; }
};

using ProductComponents = AppTest::Fixture;
using EmulatedClockOnTheProduct = AppTest::Fixture;
using PeakInfoOnTheProduct = AppTest::Fixture;
using ClockAndMeterConcurrent = AppTest::Fixture;
} // namespace

TEST_F(ProductComponents, ModulesMakeTheirOptionalComponentsThroughTheProduct)
{
    ClockRig rig(Create(AddHost()));
    Probe& probe = rig.Add();
    Zove::Component* made = probe.EnableComponent2(Zove::Param::Component::kClassID, Strova::Key(5u));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->IsKindOf(Zove::Param::Component::kObjectType)) << "the product's parameter set, not a placeholder";
    EXPECT_EQ(made->GetKey(), Strova::Key(5u));
    EXPECT_EQ(probe.QueryComponent(Zove::Param::Component::kClassID, Strova::Key(5u)), made);
}

TEST_F(EmulatedClockOnTheProduct, TicksAtTheTempoWhileStopped)
{
    ClockRig rig(Create(AddHost()));
    EmulatedClock& clock = rig.Clock();
    EXPECT_EQ(clock.GetSamplesPerTick(), 57.421875);
    rig.source->blocks = {{}};
    rig.source->blocks[0].push_back(Zove::ClockEvent());
    // A note-on, not a clock: it is carried along with the emulated ticks.
    rig.source->blocks[0][0].type = Zove::kEventNoteOn;
    rig.source->blocks[0][0].length = 12;
    rig.source->blocks[0][0].time = 100;
    rig.Run(512);
    const std::vector<Seen> ticks = rig.Clocks(0);
    const Strova::u16 times[] = {0, 57, 114, 172, 229, 287, 344, 401, 459};
    ASSERT_EQ(ticks.size(), 9u);
    for (u32 i = 0; i < 9; ++i)
    {
        EXPECT_EQ(ticks[i].time, times[i]);
        EXPECT_EQ(ticks[i].tick, i);
        EXPECT_EQ(ticks[i].key, Strova::Key("Emulator").value);
        EXPECT_EQ(ticks[i].tempo, 2.0f);
    }
    ASSERT_EQ(rig.recorder->blocks[0].size(), 10u);
    EXPECT_EQ(rig.recorder->blocks[0][2].type, Zove::kEventNoteOn);
    EXPECT_EQ(clock.GetTickPhase(), 4.796875);
}

TEST_F(EmulatedClockOnTheProduct, ARealClockLeavesTheBlockAloneAndThePhaseWhereItWas)
{
    ClockRig rig(Create(AddHost()));
    EmulatedClock& clock = rig.Clock();
    rig.source->blocks = {{}, {RealClock(3)}, {}};
    rig.Run(512);
    rig.Run(512);
    EXPECT_EQ(clock.GetTickPhase(), 4.796875);
    ASSERT_EQ(rig.recorder->blocks[1].size(), 1u);
    EXPECT_EQ(rig.recorder->blocks[1][0].tick, 77u);
    rig.Run(512);
    const std::vector<Seen> ticks = rig.Clocks(2);
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks[0].time, 4);
    EXPECT_EQ(ticks[0].tick, 9u);
}

TEST_F(EmulatedClockOnTheProduct, FollowsTheTransportThroughTheExternalInput)
{
    ClockRig rig(Create(AddHost()));
    EmulatedClock& clock = rig.Clock();
    rig.Run(64);
    EXPECT_FALSE(rig.Clocks(0).empty());
    // Playing: the module's components see the real input from the next compilation on.
    rig.ext->transportSignal.Notify(true, 4.0f);
    EXPECT_EQ(clock.GetSamplesPerTick(), 57.421875 / 2);
    rig.Run(64);
    EXPECT_TRUE(rig.Clocks(1).empty());
    rig.ext->transportSignal.Notify(false, 4.0f);
    rig.Run(64);
    ASSERT_FALSE(rig.Clocks(2).empty());
    EXPECT_EQ(rig.Clocks(2)[0].tempo, 4.0f);
    // A tempo that makes no tick keeps the last one.
    rig.ext->transportSignal.Notify(false, 0.0f);
    EXPECT_EQ(clock.GetSamplesPerTick(), 57.421875 / 2);
    // One far too fast ticks once a frame from where the last tick left the phase, not many
    // times a frame.
    rig.ext->transportSignal.Notify(false, 1e30f);
    rig.Run(64);
    const std::vector<Seen> fast = rig.Clocks(3);
    ASSERT_GE(fast.size(), 64u - 29u);
    EXPECT_EQ(fast.size(), 64u - fast[0].time);
    for (u32 i = 1; i < fast.size(); ++i)
        EXPECT_EQ(fast[i].time, fast[0].time + i);
}


// A host that never runs the UI clock never sends its transport notices (nor the recompile
// after them): the external input's transport, as the host's blocks set it, still rules each
// block. While the host plays only its own ticks go on (a block short of a tick gets none of
// the emulator's), and a tempo the host changed meanwhile is the one the emulator ticks at after
// the stop.
TEST_F(EmulatedClockOnTheProduct, FollowsTheHostsTransportWithoutItsNotices)
{
    ClockRig rig(Create(AddHost()));
    rig.ext->playing = 0; // the host stopped, as a plug-in's input starts
    EmulatedClock& clock = rig.Clock();
    rig.source->blocks = {{}, {}, {}, {}};
    rig.Run(512);
    ASSERT_EQ(rig.Clocks(0).size(), 9u);
    const double phase = clock.GetTickPhase();
    // The host plays at 4 beats a second; a block of 32 frames holds none of its ticks.
    rig.ext->playing = 1;
    rig.ext->tempo = 4.0f;
    rig.Run(32);
    rig.Run(32);
    EXPECT_TRUE(rig.Clocks(1).empty());
    EXPECT_TRUE(rig.Clocks(2).empty());
    EXPECT_EQ(clock.GetTickPhase(), phase) << "the phase waits while the host plays";
    rig.ext->playing = 0;
    rig.Run(512);
    std::vector<Strova::u16> times, expected;
    for (const Seen& tick : rig.Clocks(3))
    {
        times.push_back(tick.time);
        EXPECT_EQ(tick.tempo, 4.0f);
    }
    for (double at = phase; at < 512.0; at += 57.421875 / 2)
        expected.push_back(Strova::u16(at));
    EXPECT_EQ(times, expected);
}


// A host that changes its rate (or the network its ticks per beat) while the transport is
// stopped: the ticks keep the tempo at once, before any transport notice, which a host that
// never runs the UI clock never delivers. Cases: (rate, ticks per beat, samples per tick at 2
// beats a second).
TEST_F(EmulatedClockOnTheProduct, KeepsTheTempoWhenTheRateOrTheTicksPerBeatChange)
{
    const struct
    {
        float rate;
        u32 ppq;
        double samplesPerTick;
    } cases[] = {{96000.0f, 384, 125.0}, {22050.0f, 384, 28.7109375}, {192000.0f, 96, 1000.0}, {44100.0f, 960, 22.96875}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.ppq << " ticks a beat");
        ClockRig rig(Create(AddHost()));
        EmulatedClock& clock = rig.Clock();
        rig.source->blocks = {{}, {}};
        rig.Run(512);
        rig.network.SetVariable(Zove::kBufferSize, 4096u);
        rig.network.SetVariable(Zove::kSampleRate, c.rate);
        rig.network.SetVariable(Zove::kPPQ, c.ppq);
        EXPECT_EQ(clock.GetSamplesPerTick(), c.samplesPerTick);
        // The tick already due keeps its place; the spacing from there is the new one.
        const double phase = clock.GetTickPhase();
        rig.Run(4096);
        std::vector<Strova::u16> times, expected;
        for (const Seen& tick : rig.Clocks(1))
            times.push_back(tick.time);
        for (double at = phase; at < 4096.0; at += c.samplesPerTick)
            expected.push_back(Strova::u16(at));
        EXPECT_EQ(times, expected);
        ASSERT_FALSE(rig.Clocks(1).empty());
        EXPECT_EQ(rig.Clocks(1)[0].tempo, 2.0f);
    }
}

TEST_F(PeakInfoOnTheProduct, ClipsAboveFullScaleAndCountsDown)
{
    PeakRig rig(Create(AddHost()));
    PeakInfoImpl& peak = rig.Peak();
    rig.source->samples = {1.0f};
    rig.Run(1);
    EXPECT_EQ(peak.GetPeakInfo()->clipCounter[0], 0.0f);
    EXPECT_EQ(rig.PeakOf(peak, 0), 1.0f);
    EXPECT_EQ(rig.PeakOf(peak, 1), 0.5f);
    EXPECT_EQ(peak.GetPeakInfo()->clipHold[0], 22050.0f);

    rig.source->samples = {0.0f, 1.01f};
    rig.source->next = 0;
    rig.Run(2);
    EXPECT_EQ(peak.GetPeakInfo()->clipCounter[0], 22049.0f);
    EXPECT_EQ(peak.GetPeakInfo()->clipCounter[1], 0.0f);
    // While the decaying peak stays above 1.0 the count is held; below it, it counts down by
    // one a frame.
    rig.Run(200);
    const float after = peak.GetPeakInfo()->clipCounter[0];
    EXPECT_LT(after, 22049.0f - 100.0f);
    rig.Run(100);
    EXPECT_EQ(peak.GetPeakInfo()->clipCounter[0], after - 100.0f);
}

TEST_F(PeakInfoOnTheProduct, ImpulseFallsToAHundredthIn500ms)
{
    PeakRig rig(Create(AddHost()));
    PeakInfoImpl& peak = rig.Peak();
    rig.source->samples = {0.8f};
    rig.Run(1);
    EXPECT_EQ(rig.PeakOf(peak, 0), 0.8f);
    for (int i = 0; i < 43; ++i)
        rig.Run(512);
    rig.Run(22050 - 1 - 43 * 512);
    EXPECT_NEAR(rig.PeakOf(peak, 0), 0.008f, 2e-5f);
    EXPECT_NEAR(std::pow(peak.GetDecay(), 22050.0f), 0.01f, 1e-5f);
}


// Views read the meter and the transport retunes the clock on the main thread while blocks run.
TEST_F(ClockAndMeterConcurrent, MainThreadReadsAndRetunesWhileBlocksRun)
{
    PeakRig rig(Create(AddHost()));
    PeakInfoImpl& peak = rig.Peak();
    EmulatedClock& clock = rig.Clock();
    rig.source->samples.assign(64 * 400, 0.25f);
    rig.network.Refresh();
    std::atomic<bool> done{false};
    std::thread audio(
        [&]
        {
            for (int i = 0; i < 400; ++i)
                rig.network.Process(64);
            done = true;
        });
    float seen = 0.0f;
    for (int i = 0; !done.load(); ++i)
    {
        seen = std::max(seen, std::atomic_ref<const float>(peak.GetPeakInfo()->peak[0]).load(std::memory_order_relaxed));
        rig.ext->transportSignal.Notify(false, i % 2 ? 3.0f : 2.0f);
    }
    audio.join();
    EXPECT_LE(seen, 0.25f);
    EXPECT_NEAR(std::atomic_ref<const float>(peak.GetPeakInfo()->peak[0]).load(), 0.25f, 1e-3f);
    EXPECT_GT(clock.GetTickNumber(), 400u);
}

