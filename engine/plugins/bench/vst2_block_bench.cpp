// One block of a hosted VST2 plug-in through the adapter (parameter pass, event walk into the
// VST event list, the plug-in's process function, its MIDI ring), beside calling the plug-in's
// process function directly with the same events, for 0 and 32 events a block. The plug-in
// copies its input.
#include "engine/plugins/vst2.h"
#include "testing/bench_ratio.h"
#include "testing/fake_vst2_effect.h"
#include "engine/plugins/tests/plugin_world.h"

#include <benchmark/benchmark.h>

using namespace Tessaline::Engine;
using namespace Platform::Vst2;

namespace
{
constexpr Strova::u32 kFrames = 128;

struct World
{
    // Builds the adapter straight from the fake library, without the registry. Prepare comes
    // before OnBindRT, which fills in the process function that the timed loop calls.
    World()
    {
        const Strova::u8 id[4] = {1, 2, 3, 4};
        Zove::Core::Access& access = world.network->GetRoot().GetOwnAccess();
        adapter = VST2::Create(access, library, Strova::ArrayViewOfType<const Strova::u8>(id, 4));
        adapter->Prepare(access, 44100.0f, kFrames, 960);
        adapter->OnBindRT(1, process);
    }
    void Fill(Zove::EventStream& stream, Strova::u32 events)
    {
        stream.OnClear();
        // Even events are note-ons and the odd event after each is the note-off of the same note:
        // i = 0 and i = 1 both use 60 + 0 = 60. At 32 events the last offset is 31 * 4 = 124,
        // still inside the 128-frame block.
        for (Strova::u32 i = 0; i < events; ++i)
            stream.Insert(Zove::ControlEvent(i % 2 ? Zove::kEventNoteOff : Zove::kEventNoteOn, Strova::u16(i * 4),
                                             Strova::u16(i), Strova::u16(60 + i / 2), 0.5f));
    }

    Testing::PluginWorld world;
    // Declared before the adapter: members are destroyed in reverse order, so the adapter goes
    // while its library and world still exist.
    Testing::FakeVst2Library library;
    Strova::Reference<PluginProcessor> adapter;
    PluginProcessor::ProcessFunction process = nullptr;
};

World& TheWorld()
{
    static World world;
    return world;
}

void Vst2Block_Ours(benchmark::State& state)
{
    World& w = TheWorld();
    const Strova::u32 events = Strova::u32(state.range(0));
    Zove::EventStream in;
    Zove::Core::Stream* inputs[1] = {&in};
    for (auto _ : state)
    {
        w.Fill(in, events);
        // The output count is 0, so the second use of inputs merely fills the pointer's place.
        iComponent::ProcessInfo info{w.world.module, inputs, 1, inputs, 0, kFrames, nullptr, w.process, w.adapter.Get()};
        w.process(info);
        // A call may put another process function into info; it is carried into the next block.
        w.process = info.process;
    }
}

// The plug-in called as its own host would: the events as VST MIDI, then its process function.
void Vst2Block_Direct(benchmark::State& state)
{
    World& w = TheWorld();
    const Strova::u32 events = Strova::u32(state.range(0));
    // The cast holds because World made the adapter through VST2::Create.
    AEffect& effect = static_cast<VST2&>(*w.adapter).GetEffect();
    Zove::EventStream in;
    // The list stores pointers into these records, so they must outlive the dispatcher call.
    VstMidiEvent records[32]{};
    VstEventsOf<32> list{};
    std::vector<float> buffers[4];
    for (auto& b : buffers)
        b.assign(kFrames, 0.0f);
    float* ins[2] = {buffers[0].data(), buffers[1].data()};
    float* outs[2] = {buffers[2].data(), buffers[3].data()};
    for (auto _ : state)
    {
        w.Fill(in, events);
        list.numEvents = 0;
        // The limit of 32 is the size of both records and list.
        for (Strova::u32 i = 0; i < in.GetCount() && i < 32; ++i)
        {
            const auto& e = in.GetAs<Zove::ControlEvent>(i);
            VstMidiEvent& r = records[list.numEvents];
            r.type = kVstMidiType;
            r.byteSize = 32;
            r.deltaFrames = e.time;
            r.midiData[0] = e.type == Zove::kEventNoteOn ? 0x90 : 0x80;
            r.midiData[1] = Strova::u8(e.number);
            // Scales 0..1 to the MIDI range and truncates: 0.5 * 127 = 63.5 becomes 63.
            r.midiData[2] = Strova::u8(e.value * 127.0f);
            list.events[list.numEvents++] = reinterpret_cast<VstEvent*>(&r);
        }
        effect.dispatcher(&effect, effProcessEvents, 0, 0, &list, 0.0f);
        effect.processReplacing(&effect, ins, outs, kFrames);
        benchmark::DoNotOptimize(outs[0][0]);
    }
}
} // namespace

int main(int argc, char** argv)
{
    // The two ways stand next to each other for each event count, so each pair compares equal
    // input.
    Testing::Alternate({{"Vst2Block_Ours", &Vst2Block_Ours, {0}},
                        {"Vst2Block_Direct", &Vst2Block_Direct, {0}},
                        {"Vst2Block_Ours", &Vst2Block_Ours, {32}},
                        {"Vst2Block_Direct", &Vst2Block_Direct, {32}}});
    return Testing::RunWithRatios(argc, argv);
}
