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
} // namespace

TEST(NetworkProcessor, BlocksInsertThroughTheNetworkNamesWithoutAllocatingOrLocking)
{
    const Script::CreateFunction previous = Script::InstallScriptComponent(nullptr);
    Detail::InstallStrovaVM();
    const Script::DevelopmentEnvironment previousIde = Script::InstallDevelopmentEnvironment(
        {&Testing::FakeIdeClient::Create, &Testing::FakeIdeClient::SetGroup, &Testing::FakeIdeClient::ClearFiles,
         &Testing::FakeIdeClient::SetOnReload});
    Testing::FakeIdeClient::Created().clear();
    {
        Testing::TempFolder folder;
        GroupTest::GroupPatch p;
        Module& module = Detail::CreateEventProcessor(p.network);
        module.Attach(p.network.GetRoot().GetOwnAccess());
        StrovaVM* vm = nullptr;
        for (Zove::Component& c : module.GetComponents())
            if (auto* found = dynamic_cast<StrovaVM*>(&c)) vm = found;
        ASSERT_NE(vm, nullptr);
        folder.Write("main.c", kProgram);
        folder.Write("proc.c", kProcessor);
        StoreIO(module, {1, 1, 0, 0});
        vm->SetProgram(folder.Wide("main.c").GetView(), Script::Origin::kUser);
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
        ASSERT_NE(&vm->GetProcessorContext(), &Strova::VM::AquireLibrary()->GetNullContext()) << errors;

        std::vector<Zove::Core::Stream*> outputs;
        for (Zove::Core::Pin& pin : module.GetOutputs())
            outputs.push_back(&pin.GetStream());
        ASSERT_EQ(outputs.size(), 1u);
        Strova::Reference<Zove::EventStream> input(new (*Strova::Detail::kStandardAllocator) Zove::EventStream());
        std::vector<Zove::Core::Stream*> inputs{input.Get()};
        iComponent::ProcessFunction process = nullptr;
        Strova::Reference<Strova::Object> processor;
        vm->OnRefresh(process, processor);
        auto run = [&] {
            iComponent::ProcessInfo info{&module, inputs.data(), 1, outputs.data(), 1, 64, vm, process, processor.Get()};
            process(info);
            process = info.process;
        };
        run();
        const auto& out = static_cast<Zove::EventStream&>(*outputs[0]);
        ASSERT_EQ(out.GetCount(), 1u);
        EXPECT_EQ(out.Get(0).type, Zove::kEventNoteOn);
        EXPECT_EQ(out.Get(0).time, 3u);
        EXPECT_EQ(out.GetAs<Zove::ControlEvent>(0).number, 60);
        EXPECT_FLOAT_EQ(out.GetAs<Zove::ControlEvent>(0).value, 1.0f);
        // Later blocks: the held key is choked and played again, nothing allocated, no lock.
        u32 allocations = 0, locks = 0;
        {
            Testing::AllocationGuard guard;
            Testing::LockCounter counter;
            run();
            allocations = static_cast<u32>(guard.GetCount());
            locks = static_cast<u32>(counter.GetCount());
        }
        EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(locks, 0u);
        ASSERT_EQ(out.GetCount(), 2u);
        EXPECT_EQ(out.Get(0).type, Zove::kEventChoke);
        EXPECT_EQ(out.Get(1).type, Zove::kEventNoteOn);
    }
    Script::InstallDevelopmentEnvironment(previousIde);
    Script::InstallScriptComponent(previous);
}
