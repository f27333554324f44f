/*
 * Runs the engine through the network rather than by direct calls, then plays it on one thread
 * while another edits it. The first test follows an event stream through its replacement, from the
 * refresh that reserves a larger one to the release of the old. The second counts allocations in
 * the audio loop and looks for samples that are not finite. Its results are read only after the
 * audio thread has been joined.
 */
#include "ferrisk/tests/support.h"
#include "testing/allocation_guard.h"

#include <atomic>
#include <random>
#include <thread>

namespace FerriskTest
{
TEST(FerriskNetwork, TheModuleRunsThroughTheNetwork)
{
    Rig rig(44100.0f);
    EngineImpl& e = rig.E();
    e.ApplyGateMode(false);
    e.ForceActive(true);
    rig.network->Refresh();
    for (u32 i = 0; i < 4; ++i)
        rig.network->Process(256);
    EXPECT_GT(e.GetClockPosition(), 0u);
    EXPECT_GT(e.grainCount, 0u);
    EXPECT_GE(e.events->GetEntryCapacity(), Zove::EventStream::kInitialEntries + e.GeneratedEventBound());
    // A larger buffer asks for more room: the block takes the new stream, the next refresh
    // frees the old one.
    Zove::EventStream* before = e.events.Get();
    rig.network->SetVariable(Zove::kBufferSize, 8192u);
    Tessaline::Engine::iComponent::ProcessFunction process = nullptr;
    Strova::Reference<Strova::Object> processor;
    e.component->OnRefresh(process, processor);
    rig.Run(256);
    EXPECT_NE(e.events.Get(), before);
    EXPECT_EQ(e.retiredEvents, before);
    e.ReserveEvents(0, 0);
    EXPECT_EQ(e.retiredEvents, nullptr);
}

// Keys, pedal and wheel on the audio thread while the main thread edits parameters, cycles,
// the sample, the gate mode and retriggers: the audio side allocates and waits for nothing.
TEST(FerriskNetwork, ConcurrentPlaybackAndEditsAllocateNothing)
{
    Rig rig(44100.0f, 256);
    EngineImpl& e = rig.E();
    DSP::Sample* a = MakeSample(L"/a.wav", 30000, 2, 44100.0f, [](u32 i) { return float(i % 50) / 50.0f; });
    DSP::Sample* b = MakeSample(L"/b.wav", 700, 1, 22050.0f, [](u32 i) { return (i & 1) ? 0.5f : -0.5f; });
    rig.samples.emplace_back(a);
    rig.samples.emplace_back(b);
    e.ApplySample(*a);
    rig.Set(Ferrisk::kDensity, 1.0f);
    rig.Set(Ferrisk::kSpace, 0.0f);
    // The first block after the setup runs before the audio thread starts, outside the guarded
    // loop.
    rig.Run(256);

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> allocations{0};
    std::atomic<bool> finite{true};
    std::thread audio(
        [&]
        {
            Strova::Reference<Zove::EventStream, false> in(new (Heap()) Zove::EventStream());
            std::vector<float> l(256), r(256);
            // Made after the input stream and the buffers, so that their allocations do not count.
            Testing::AllocationGuard guard;
            // Runs at least 200 blocks even when the edits finish early, and goes on until told to
            // stop.
            for (u32 block = 0; !stop.load(std::memory_order_acquire) || block < 200; ++block)
            {
                in->OnClear();
                const u16 key = u16(48 + block % 24);
                in->Insert(Zove::ControlEvent(Zove::kEventNoteOn, 3, 1, key, 0.8f));
                if (block % 3 == 0) in->Insert(Zove::ControlEvent(Zove::kEventController, 10, 0, 64, float(block % 2)));
                in->Insert(Zove::ControlEvent(Zove::kEventController, 20, 0, 0, float(block % 5) * 0.25f - 0.5f));
                // Releases the key pressed four blocks earlier: block 0 presses 48, and block 4
                // releases 48 + 24 % 24 = 48. So several keys overlap all the time.
                in->Insert(Zove::ControlEvent(Zove::kEventNoteOff, 200, 1, u16(48 + (block + 20) % 24), 0.0f));
                Private::Block(e, 256, *in, l.data(), r.data());
                // The flag is only ever cleared, so one bad sample in any block fails the test.
                for (u32 i = 0; i < 256; ++i)
                    if (!std::isfinite(l[i]) || !std::isfinite(r[i])) finite = false;
            }
            allocations = guard.GetCount();
        });
    // The fixed seed repeats the same edits on each run; how they interleave with the audio thread
    // still varies.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (u32 i = 0; i < 300; ++i)
    {
        // The first 27 parameters run from Retrig to the reverb Mix; the four effect switches
        // after them go through ToggleFX.
        rig.Set(Ferrisk::Parameter(i % 27), unit(random));
        if (i % 7 == 0) e.ToggleFX(Ferrisk::Parameter(Ferrisk::kShapeEnable + i % 4));
        // Multiples of 22 choose the stereo sample and the other multiples of 11 the short mono
        // one, so the two alternate.
        if (i % 11 == 0) e.ApplySample(i % 22 ? *b : *a);
        if (i % 13 == 0) e.SetGateMode(i % 26 == 0);
        if (i % 5 == 0) e.Retrigger();
        if (i % 9 == 0)
        {
            Ferrisk::Cycle c;
            c.SetShape(i % 5);
            c.SetAmount(unit(random) * 2 - 1);
            c.SetSpeed(unit(random));
            Zove::Transaction t(*rig.network, Strova::MakeView(L"Edit"));
            e.GetCycleSet().Set(t, i % 10, c);
        }
        std::this_thread::yield();
    }
    stop = true;
    // The join ends all writes to the results, so the loads below see the final values.
    audio.join();
    EXPECT_EQ(allocations.load(), 0u);
    EXPECT_TRUE(finite.load());
}
} // namespace FerriskTest
