#include "engine/groups/script_processor.h"
#include "engine/groups/tests/group_support.h"
#include "engine/script/strova_vm.h"
#include "engine/script/tests/script_support.h"
#include "engine/vm/library.h"
#include "strova/vm/library.h"
#include "strova/vm/library/core.h"
#include "strova/vm/library/dynamic_array.h"
#include "strova/vm/compiler/compiler.h"
#include "testing/allocation_guard.h"
#include "testing/fake_ide_client.h"
#include "testing/lock_counter.h"
#include "testing/temp_folder.h"
#include "zove/event_stream.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

using namespace Tessaline::Engine;
using Strova::u32;
using Strova::u8;

namespace
{
using ScriptTest::StoreIO;

// A processor written against the network's names: it keeps its output stream at the
// refresh and plays a note each block, reading a table and an LFO on the way.
constexpr const char* kProcessor = R"(
Zove::EventStream out = new Zove::EventStream;
Zove::Event note = new Zove::Event;
Zove::Table::Reader reader = new Zove::Table::Reader(new Zove::Table, 1ub);
Tessaline::LFOLookup lookup = new Tessaline::LFOLookup;
void Keep(Zove::Streams s) { out = cast@Zove::EventStream(s.opGet(0)); }
void Refresh(Zove::Access a, Zove::ProcessData d, Object o) { Keep(d.outputs); }
void Block(Zove::Access a, Int32 n)
{
    Float32 level;
    reader.Read(n, level);
    lookup.Read(0.25f, level);
    note.type = Zove::kEventTypeControlTrigger;
    note.ivalue = 60;
    note.fvalue = level;
    note.position = 3;
    out.Insert(a, note);
}
)";

constexpr const char* kProgram = R"(
void OnInitalise() { SetProcessor(self, "proc.c", "Refresh", "Block"); }
Object OnUpdate() { return new Tessaline::LFO; }
)";
// An event processor running `processor` from a program like kProgram, with one event input
// and one event output, run block by block by hand.
struct ProcessorRig
{
    explicit ProcessorRig(const char* processor)
        : previous(Script::InstallScriptComponent(nullptr)), previousIde(InstallFakeIde())
    {
        folder.Write("main.c", kProgram);
        folder.Write("proc.c", processor);
        Module& module = Detail::CreateEventProcessor(p.network);
        module.Attach(p.network.GetRoot().GetOwnAccess());
        for (Zove::Component& c : module.GetComponents())
            if (auto* found = dynamic_cast<StrovaVM*>(&c)) vm = found;
        if (!vm) return;
        StoreIO(module, {1, 1, 0, 0});
        vm->SetProgram(folder.Wide("main.c").GetView(), Script::Origin::kUser);
        for (Zove::Core::Pin& pin : module.GetOutputs())
            outputs.push_back(&pin.GetStream());
        self = &module;
    }
    ~ProcessorRig()
    {
        Script::InstallDevelopmentEnvironment(previousIde);
        Script::InstallScriptComponent(previous);
    }
    static Script::DevelopmentEnvironment InstallFakeIde()
    {
        Detail::InstallStrovaVM();
        Testing::FakeIdeClient::Created().clear();
        return Script::InstallDevelopmentEnvironment({&Testing::FakeIdeClient::Create, &Testing::FakeIdeClient::SetGroup,
                                                      &Testing::FakeIdeClient::ClearFiles,
                                                      &Testing::FakeIdeClient::SetOnReload});
    }
    // The errors the environment holds for both files, one a line.
    std::string Errors() const
    {
        std::string errors;
        for (auto& client : Testing::FakeIdeClient::Created())
            for (const char* name : {"main.c", "proc.c"})
            {
                const Strova::IDE::ErrorRecord* found = client->GetError(folder.Wide(name).GetView());
                if (!found) continue;
                const auto& error = found->GetValue();
                errors += std::string(name) + " " + std::to_string(error.Get<1>()) + ": " +
                          std::string(error.Get<3>().GetData(), error.Get<3>().GetSize()) + "\n";
            }
        return errors;
    }
    bool Running() const { return vm && &vm->GetProcessorContext() != &Strova::VM::AquireLibrary()->GetNullContext(); }
    void Refresh() { vm->OnRefresh(process, processor); }
    void Run()
    {
        iComponent::ProcessInfo info{self, inputs.data(), 1, outputs.data(), 1, 64, vm, process, processor.Get()};
        process(info);
        process = info.process;
    }
    const Zove::EventStream& Output() const { return static_cast<Zove::EventStream&>(*outputs.at(0)); }
    // (type, time, key or controller, value) of each output event, in time order.
    using Played = std::tuple<int, u32, int, float>;
    std::vector<Played> Events() const
    {
        std::vector<Played> events;
        for (u32 i = 0; i < Output().GetCount(); ++i)
        {
            const auto& e = Output().GetAs<Zove::ControlEvent>(i);
            events.emplace_back(e.type, e.time, e.number, e.value);
        }
        return events;
    }

    const Script::CreateFunction previous;
    const Script::DevelopmentEnvironment previousIde;
    Testing::TempFolder folder;
    GroupTest::GroupPatch p;
    Module* self = nullptr;
    StrovaVM* vm = nullptr;
    std::vector<Zove::Core::Stream*> outputs;
    Strova::Reference<Zove::EventStream> input{new (*Strova::Detail::kStandardAllocator) Zove::EventStream()};
    std::vector<Zove::Core::Stream*> inputs{input.Get()};
    iComponent::ProcessFunction process = nullptr;
    Strova::Reference<Strova::Object> processor;
};
} // namespace

TEST(NetworkProcessor, BlocksInsertThroughTheNetworkNamesWithoutAllocatingOrLocking)
{
    ProcessorRig r(kProcessor);
    ASSERT_NE(r.vm, nullptr);
    ASSERT_TRUE(r.Running()) << r.Errors();
    ASSERT_EQ(r.outputs.size(), 1u);
    r.Refresh();
    r.Run();
    const Zove::EventStream& out = r.Output();
    EXPECT_EQ(r.Events(), (std::vector<ProcessorRig::Played>{{Zove::kEventNoteOn, 3, 60, 1.0f}}));
    // Later blocks: the held key is choked and played again, nothing allocated, no lock.
    u32 allocations = 0, locks = 0;
    {
        Testing::AllocationGuard guard;
        Testing::LockCounter counter;
        r.Run();
        allocations = static_cast<u32>(guard.GetCount());
        locks = static_cast<u32>(counter.GetCount());
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);
    ASSERT_EQ(out.GetCount(), 2u);
    EXPECT_EQ(out.Get(0).type, Zove::kEventChoke);
    EXPECT_EQ(out.Get(1).type, Zove::kEventNoteOn);
}

// The first thing a user writes: notes from the input an octave up, the release following its
// note. The loop hands each event to the script through an out argument.
TEST(NetworkProcessor, ATransposerPlaysItsInputAnOctaveUp)
{
    ProcessorRig r(R"(
Zove::EventStream in = new Zove::EventStream;
Zove::EventStream out = new Zove::EventStream;
void Keep(Zove::Streams i, Zove::Streams o)
{
    in = cast@Zove::EventStream(i.opGet(0));
    out = cast@Zove::EventStream(o.opGet(0));
}
void Refresh(Zove::Access a, Zove::ProcessData d, Object o) { Keep(d.inputs, d.outputs); }
void Block(Zove::Access a, Int32 n)
{
    foreach (e : in) { e.ivalue = e.ivalue + 12; out.Insert(a, e); }
}
)");
    ASSERT_NE(r.vm, nullptr);
    ASSERT_TRUE(r.Running()) << r.Errors();
    r.Refresh();
    r.input->Insert(Zove::ControlEvent(Zove::kEventNoteOn, 5, 0x8001, 60, 0.75f));
    r.Run();
    EXPECT_EQ(r.Events(), (std::vector<ProcessorRig::Played>{{Zove::kEventNoteOn, 5, 72, 0.75f}}));
    ASSERT_EQ(r.Output().GetCount(), 1u);
    const u32 id = r.Output().GetAs<Zove::ControlEvent>(0).noteId;
    r.input->OnClear();
    r.input->Insert(Zove::ControlEvent(Zove::kEventNoteOff, 9, 0x8001, 60, 0.0f));
    r.Run();
    EXPECT_EQ(r.Events(), (std::vector<ProcessorRig::Played>{{Zove::kEventNoteOff, 9, 72, 0.0f}}));
    ASSERT_EQ(r.Output().GetCount(), 1u);
    EXPECT_EQ(r.Output().GetAs<Zove::ControlEvent>(0).noteId, id);
}

// A processor written for more pins than its module has, or casting what is no stream (the
// program hands it an LFO): what it sends to a stream that is not there goes nowhere, and one
// that is not there brings nothing, block after block.
TEST(NetworkProcessor, StreamsThatAreNotThereCarryNothing)
{
    ProcessorRig r(R"(
Zove::EventStream out = new Zove::EventStream;
Zove::EventStream spare = new Zove::EventStream;
Zove::EventStream missing = new Zove::EventStream;
Zove::EventStream lfo = new Zove::EventStream;
Zove::Event knob = new Zove::Event;
void Keep(Zove::Streams i, Zove::Streams o)
{
    out = cast@Zove::EventStream(o.opGet(0));
    spare = cast@Zove::EventStream(o.opGet(1));
    missing = cast@Zove::EventStream(i.opGet(1));
}
void Refresh(Zove::Access a, Zove::ProcessData d, Object o)
{
    Keep(d.inputs, d.outputs);
    lfo = cast@Zove::EventStream(o);
}
void Block(Zove::Access a, Int32 n)
{
    foreach (e : missing) { out.Insert(a, e); }
    foreach (e : lfo) { out.Insert(a, e); }
    knob.type = Zove::kEventTypeControlController;
    knob.ivalue = 74;
    knob.fvalue = 0.5f;
    spare.Insert(a, knob);
    spare.AllNotesOff(a);
    lfo.Insert(a, knob);
}
)");
    ASSERT_NE(r.vm, nullptr);
    ASSERT_TRUE(r.Running()) << r.Errors();
    r.Refresh();
    for (int block = 0; block < 4; ++block)
    {
        r.Run();
        EXPECT_EQ(r.Output().GetCount(), 0u) << "block " << block;
    }
}
