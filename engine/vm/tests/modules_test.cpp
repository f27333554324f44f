/*
 * Checks the native functions through which scripts reach modules, networks, components and
 * parameters, partly by direct calls from C++ and partly by compiling short scripts. The fixture
 * binds the program names into the inherited environment, a test adds modules to the patch and
 * registers what a script needs under a global name, and then the script is compiled and run.
 * Results come back in two ways: Emit collects values as strings, and See collects object
 * addresses. Many failed lookups are expected to give a shared null instance, so objects are
 * compared by address.
 */
#include "engine/tests/support.h"
#include "engine/vm/library.h"
#include "engine/vm/modules.h"
#include "engine/vm/parameters.h"
#include "engine/vm/product.h"
#include "strova/vm/library/dynamic_array.h"
#include <cstring>
#include "strova/vm/compiler/tests/compiler_fixture.h"
#include "zove/event_stream.h"
#include "zove/ext_in.h"
#include "zove/network.h"
#include "zove/param.h"

#include <gtest/gtest.h>

#include <vector>

using Strova::s32;
using Strova::u32;
using Strova::u8;
namespace VD = Strova::VM::Detail;
using namespace ZoveVM;

namespace
{
// Takes over the raw pointer that a Create function returns, so the object is released when the
// reference leaves scope. The transaction test depends on that moment, because its undo step is
// counted after the reference has gone.
template <class T> Strova::Reference<T, false> Hold(T* made) { return Strova::Reference<T, false>(made); }

// Holds bare addresses for comparison and keeps nothing alive, so objects handed to See must still
// exist when a test looks into them. The list is a function static and carries over between tests
// until it is cleared.
std::vector<const Strova::Object*>& Seen()
{
    static std::vector<const Strova::Object*> seen;
    return seen;
}
void See(Strova::Object& object) { Seen().push_back(&object); }

// A program set over a patch, with "See" recording the objects a script hands it and the
// module "m" of the test.
class ModuleScripts : public CompilerTesting::CompilerFixture
{
protected:
    ModuleScripts()
    {
        TessalineVM::Bind(ZoveVM::kProgramDomain, *environment);
        VD::BindFast<&See>(*environment, "See");
        Seen().clear();
    }
    // Members of this class are destroyed before the base class, so the inherited set would still
    // name modules of the patch after the patch is gone. Swapping in a new set drops those names
    // while the patch exists.
    ~ModuleScripts() override { environment = Strova::VM::TBindings::Create(); }
    VD::Bindings& B() { return *environment; }
    // Registers the module under its base type, found by run-time type index, so a script sees a
    // Probe as a plain Zove::Module. It has to run before the script that uses the name is
    // compiled.
    void Name(const char* name, Zove::Module& module)
    {
        VD::Bindings& b = *environment;
        b.RegisterExternalObject(*b.GetTypeByRTTID(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<Zove::Module>::value)),
                                 Strova::VM::kGlobal, Strova::MakeView(name), module, false);
    }
    // Builds the component on the probe's own access. A script finds it by key, and
    // QueryComponents is expected to walk the sets in the order in which they were added.
    Zove::Param::Component& AddSet(EngineTest::Probe& probe, const char* key)
    {
        auto* set = new (EngineTest::Heap()) Zove::Param::Component(probe.GetOwnAccess(), Strova::Key(std::string_view(key)));
        return *set;
    }

    EngineTest::Patch patch;
    Strova::Reference<Strova::Object> zove = ZoveVM::AquireLibrary();
};

// Stands for "no module". The tree functions return this one object where there is nothing to
// return, so tests compare addresses with it instead of checking for a null pointer.
Zove::Module& Null() { return *Strova::Detail::NullInstance<Zove::Module>::instance; }
} // namespace

TEST_F(ModuleScripts, TreeWalkAndIteration)
{
    EngineTest::Probe& parent = patch.Add();
    std::vector<Zove::Module*> children;
    for (int i = 0; i < 3; ++i)
        children.push_back(&patch.Add(&parent));
    EXPECT_EQ(Modules::GetNumChild(parent), 3);
    EXPECT_EQ(Modules::GetNumChild(*children[0]), 0);
    // With three children the valid indices are 0 to 2, so 3 is one past the end and -1 lies
    // before the start.
    for (s32 i : {3, -1})
        EXPECT_EQ(Modules::GetChild(parent, i), &Null()) << i;
    EXPECT_EQ(Modules::GetChild(parent, 2), children[2]);
    EXPECT_EQ(Modules::GetFirstChild(parent), children[0]);
    EXPECT_EQ(Modules::GetLastChild(parent), children[2]);
    EXPECT_EQ(Modules::GetPrev(*children[0]), &Null());
    EXPECT_EQ(Modules::GetNext(*children[2]), &Null());
    EXPECT_EQ(Modules::GetFirstChild(*children[1]), &Null());

    Name("m", parent);
    // The single 1 comes from the Emit after the loop and shows that the script ran to its end.
    // What the loop visited is checked separately through Seen.
    EXPECT_EQ(Outcome("foreach (c : m) { See(c); } Emit(1);"), std::vector<std::string>{"1"});
    EXPECT_EQ(Seen(), (std::vector<const Strova::Object*>{children[0], children[1], children[2]}));
    // After the last child: 0 and the null module.
    auto iterator = Hold(Modules::OpBegin(parent));
    Strova::Reference<Zove::Module, false> out;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Modules::OpNext(*iterator, out), 1);
    EXPECT_EQ(Modules::OpNext(*iterator, out), 0);
    // The step past the end overwrites the reference, so it no longer holds the last child.
    EXPECT_EQ(out.Get(), &Null());
    // An iterator created without a module is still a usable object; its first step already
    // reports the end.
    auto empty = Hold(static_cast<Strova::VM::Detail::ItemIterator*>(Modules::CreateIterator(nullptr, *B().voidType)));
    EXPECT_EQ(Modules::OpNext(*empty, out), 0);
}

TEST_F(ModuleScripts, NetworkStreamsVariablesAndComponents)
{
    Zove::Core::Network& network = *patch.network;
    Zove::Core::Stream* events = Modules::GetDefaultStream(network, Strova::Key("Event"));
    EXPECT_TRUE(events->IsKindOf(Zove::EventStream::kObjectType));
    // Asking again must give the same stream, not a second one.
    EXPECT_EQ(Modules::GetDefaultStream(network, Strova::Key("Event")), events);
    EXPECT_TRUE(Modules::GetDefaultStream(network, Strova::Key("Stereo"))->IsKindOf(Zove::StereoStream::kObjectType));
    Zove::Core::Stream* null = Strova::Detail::NullInstance<Zove::Core::Stream>::instance;
    EXPECT_EQ(Modules::GetDefaultStream(network, Strova::Key("Other")), null);
    // This network is made on its own, outside the patch. Even the key "Event", which works above,
    // gives the null stream here.
    auto bare = Hold(static_cast<Zove::Core::Network*>(Modules::CreateNetwork(nullptr, *B().voidType)));
    EXPECT_EQ(Modules::GetDefaultStream(*bare, Strova::Key("Event")), null);
    EXPECT_EQ(Modules::GetVariable(network, Strova::Key("NoSuchVariable")).bits, 0u);
    // Here a missing result is a real null pointer, unlike the null instances returned by the
    // stream lookups above.
    EXPECT_EQ(Modules::FindExternalInput(*bare), nullptr);

    // An external input is no product module.
    auto* input = new (EngineTest::Heap()) Zove::ExtIn(*patch.network);
    input->Attach(patch.network->GetRoot().GetOwnAccess());
    // The count is taken before the call so that the test also notices a component that was added
    // although the null instance was returned.
    const u32 components = input->GetComponents().GetCount();
    EXPECT_EQ(Modules::EnableComponent(*input, Zove::Param::Component::kClassID, Strova::Key("x")),
              Strova::Detail::NullInstance<Zove::Component>::instance);
    EXPECT_EQ(input->GetComponents().GetCount(), components);
    EXPECT_EQ(Modules::FindExternalInput(network), input);
}

TEST_F(ModuleScripts, QueryComponentsByClassAndInstance)
{
    EngineTest::Probe& probe = patch.Add();
    Zove::Param::Component& a = AddSet(probe, "a");
    // A component that lives inside another object is never handed to scripts.
    struct Holder
    {
        explicit Holder(Zove::Core::Access& access) : embedded(access, "e") {}
        Zove::Param::Component embedded;
    } holder(probe.GetOwnAccess());
    // Added after the embedded set "e", so a walk that yields a and then b has passed over "e" in
    // the middle.
    Zove::Param::Component& b = AddSet(probe, "b");
    Name("m", probe);
    EXPECT_EQ(Outcome("See(Zove::QueryComponent@Zove::ParameterSet(m, \"b\"));"
                      "See(Zove::QueryComponent@Zove::ParameterSet(m, \"c\"));"
                      "See(Zove::QueryComponent@Zove::ParameterSet(m, \"e\"));"
                      "foreach (s : Zove::QueryComponents@Zove::ParameterSet(m)) { See(s); } Emit(1);"),
              std::vector<std::string>{"1"});
    // The five entries are b for the first query, the null instance for "c" and for "e", then a
    // and b from the loop. Index 2 is the embedded set's answer; once it is checked and erased,
    // the rest are b, null, a, b.
    ASSERT_EQ(Seen().size(), 5u);
    EXPECT_EQ(Seen()[2], Strova::Detail::NullInstance<Zove::Param::Component>::instance);
    Seen().erase(Seen().begin() + 2);
    EXPECT_EQ(Seen()[0], &b);
    EXPECT_EQ(Seen()[1], Strova::Detail::NullInstance<Zove::Param::Component>::instance);
    EXPECT_EQ(Seen()[2], &a);
    EXPECT_EQ(Seen()[3], &b);
    // A type that is no component has no such function.
    EXPECT_EQ(Outcome("See(Zove::QueryComponent@Zove::Table(m, \"b\"));")[0].rfind("compile 0: ", 0), 0u);
}

TEST_F(ModuleScripts, TransactionLeavesOneUndoStep)
{
    EngineTest::Probe& probe = patch.Add();
    Zove::Param::Component& set = AddSet(probe, "a");
    Strova::Reference<Zove::Param::Allocation, false> storage(new (EngineTest::Heap()) Zove::Param::Allocation(1));
    storage->AddParam(probe.GetOwnAccess(), 1, "x",
                      new (EngineTest::Heap()) Zove::Param::Properties(Zove::Param::WText(L"x"), 0.0f, 1.0f, 0.0f, 0.0f, Zove::kAsReal, 3));
    set.Populate(probe.GetOwnAccess(), *storage);
    // Read after Populate, so the set-up cannot count as part of the edit.
    const Strova::s32 before = patch.network->GetNumItem();
    Strova::Reference<Strova::VM::String> label(new (EngineTest::Heap()) Strova::VM::String(Strova::Array<wchar_t>(L"Shape").GetView()));
    {
        // An edit that changes nothing is no step; this one changes a value.
        auto record = Hold(Modules::CreateTransaction(set, *label));
        // Writes the value while the transaction is held. The step is complete once the reference
        // is released at the closing brace, which is why the item count is read after the block.
        set.GetStorage().SetValueMT(0, DSP::Integral32(0.5f));
    }
    EXPECT_EQ(patch.network->GetNumItem(), before + 1);
    // The label is read from the item before the newest one, not from the newest itself.
    const Strova::Array<wchar_t> text = patch.network->GetHistoryDescription(*patch.network->GetNewest()->GetPrev());
    EXPECT_EQ(std::wstring(text.GetData(), text.GetSize()), L"Shape");
}

TEST_F(ModuleScripts, MidiListenersHearTheExternalInput)
{
    auto* input = new (EngineTest::Heap()) Zove::ExtIn(*patch.network);
    input->Attach(patch.network->GetRoot().GetOwnAccess());
    VD::Bindings& b = B();
    b.RegisterExternalObject(*b.GetTypeByRTTID(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<Zove::Core::Network>::value)),
                             Strova::VM::kGlobal, "n", *patch.network, false);
    // Differs from the patch's network in having no external input. A listener can still be
    // created on it, but Never must not run, so 99 must not appear among the emitted values.
    Strova::Reference<Zove::Core::Network> bare(new (EngineTest::Heap()) Zove::Core::Network());
    b.RegisterExternalObject(*b.GetTypeByRTTID(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<Zove::Core::Network>::value)),
                             Strova::VM::kGlobal, "bare", *bare, false);
    Strova::Reference<Strova::VM::Executable> executable = CompileText(
        "void OnNote(Zove::Event e) { Emit(e.type); Emit(e.ivalue); Emit(e.fvalue); Emit(e.position); }\n"
        "void Never(Zove::Event e) { Emit(99); }\n"
        "Object heard = n.CreateEventListener(bind OnNote);\n"
        "Object deaf = bare.CreateEventListener(bind Never);\n");
    ASSERT_TRUE(*executable) << ErrorOf("main.tsc");
    Strova::Reference<Strova::VM::Context> context = executable->CreateContext();
    context->Run();
    // Run executes the top-level statements, which create both listeners. Clearing afterwards
    // leaves just what the notes emit.
    CompilerTesting::Emitted().clear();
    input->midiSignal.Notify(0x00403C91u); // note on, key 60, velocity 64, channel 2
    input->midiSignal.Notify(0x00003C81u); // note off
    // A message that is neither note on nor note off still reaches the listener, as an event with
    // type 0 and zero in its other fields.
    input->midiSignal.Notify(0x007F00E0u); // pitch bend
    char velocity[32];
    // Builds the text that Emit gives for a Float32: 64 / 127 prints as 0.503937 with the suffix
    // f.
    std::snprintf(velocity, sizeof velocity, "%gf", static_cast<double>(64.0f / 127.0f));
    // Three messages with four emitted fields each make twelve strings, in the order type, ivalue,
    // fvalue, position.
    EXPECT_EQ(CompilerTesting::Emitted(), (std::vector<std::string>{"2ub", "60", velocity, "0", "4ub", "60", "0f", "0", "0ub",
                                                                      "0", "0f", "0"}));
}

TEST_F(ModuleScripts, ValuesAreTheSetsOwnStorage)
{
    EngineTest::Probe& probe = patch.Add();
    Zove::Param::Component& set = AddSet(probe, "a");
    Strova::Reference<Zove::Param::Allocation, false> storage(new (EngineTest::Heap()) Zove::Param::Allocation(2));
    for (const char* key : {"x", "y"})
        storage->AddParam(probe.GetOwnAccess(), 1, Strova::Key(std::string_view(key)),
                          new (EngineTest::Heap()) Zove::Param::Properties(Zove::Param::WText(L"x"), 0.0f, 1.0f, 0.0f, 0.0f, Zove::kAsReal, 3));
    set.Populate(probe.GetOwnAccess(), *storage);
    // GetValues takes the record of the native function and a context. The record is looked up by
    // its name within Zove, and the one-line script below serves to provide the context.
    const auto found = B().GetExternalFunctions(Strova::VM::MakeKey(Strova::Key("Zove").value, Strova::MakeView("GetValues")));
    ASSERT_FALSE(found.Empty());
    Strova::Reference<Strova::VM::Executable> executable = CompileText("Emit(1);");
    Strova::Reference<Strova::VM::Context> context = executable->CreateContext();
    using Array = VD::GenericDynamicArray<VD::IntegralOfSize<4>>;
    Strova::Reference<Strova::Object> values(Parameters::GetValues(found[0], *context, set));
    auto& array = static_cast<Array&>(*values);
    ASSERT_EQ(array.size, 2u);
    // Index 1 is "y", the second parameter added. Its range is 0 to 1, so the normalised value
    // 0.25 is also the plain value.
    Strova::Reference<ZoveVM::Parameter, false> y(Parameters::CreateParameter(set, 1));
    Parameters::SetNormalised(*y, 0.25f);
    float seen;
    // The array's elements are four-byte integers that carry the bits of a float, so they are
    // copied as bytes and not converted. Seeing 0.25 here, although the array was made before the
    // write, shows that both share one storage.
    std::memcpy(&seen, &array.At(1), 4);
    EXPECT_EQ(seen, 0.25f);
    // The array keeps the storage alive after the set lets it go.
    EXPECT_GT(set.GetStorage().GetRetainCount(), 1u);
}

// What a script holds a transaction in runs (the variable needs the null edit before it is
// given one), and each of its edits is one step that undoes and redoes; an edit of the null
// component records nothing.
TEST_F(ModuleScripts, AScriptsTransactionsUndoAndRedo)
{
    EngineTest::Probe& probe = patch.Add();
    Zove::Param::Component& set = AddSet(probe, "a");
    Strova::Reference<Zove::Param::Allocation, false> storage(new (EngineTest::Heap()) Zove::Param::Allocation(1));
    storage->AddParam(probe.GetOwnAccess(), 1, "x",
                      new (EngineTest::Heap()) Zove::Param::Properties(Zove::Param::WText(L"x"), -12.0f, 12.0f, 0.0f, 0.0f, Zove::kAsReal, 3));
    set.Populate(probe.GetOwnAccess(), *storage);
    Name("m", probe);
    // Fetches the storage anew on each call and reads the value's bits as a float, so it reflects
    // every edit, undo and redo.
    auto value = [&] {
        float f;
        std::memcpy(&f, &set.GetStorage().values[0], 4);
        return f;
    };
    const s32 before = patch.network->GetNumItem();
    // In Edit the transaction is a local, so it ends with the call and each call gives one step.
    // The range is -12 to 12, so 0.75 becomes -12 + 0.75 * 24 = 6 and 0.25 becomes -6.
    EXPECT_EQ(Outcome("void Edit(Zove::ParameterSet s, String label, Float32 n)\n"
                      "{\n"
                      "    Zove::Transaction t = new Zove::Transaction(s, label);\n"
                      "    Zove::Parameter p = new Zove::Parameter(s, 0);\n"
                      "    p.SetNormalised(n);\n"
                      "}\n"
                      "Zove::ParameterSet s = Zove::QueryComponent@Zove::ParameterSet(m, \"a\");\n"
                      "Edit(s, \"Up\", 0.75f); Edit(s, \"Down\", 0.25f);\n"
                      "Zove::ParameterSet none = Zove::QueryComponent@Zove::ParameterSet(m, \"none\");\n"
                      "Zove::Transaction held = new Zove::Transaction(none, \"Nothing\"); Emit(1);"),
              std::vector<std::string>{"1"});
    EXPECT_EQ(value(), -6.0f);
    // Two steps for the two calls of Edit; the transaction on the null component adds none.
    ASSERT_EQ(patch.network->GetNumItem(), before + 2);
    const Strova::Array<wchar_t> text = patch.network->GetHistoryDescription(*patch.network->GetNewest()->GetPrev());
    EXPECT_EQ(std::wstring(text.GetData(), text.GetSize()), L"Down");
    patch.network->Undo();
    // The first undo takes back "Down" and the second "Up", which returns to the default of 0. The
    // redo then applies "Up" again.
    EXPECT_EQ(value(), 6.0f);
    patch.network->Undo();
    EXPECT_EQ(value(), 0.0f);
    patch.network->Redo();
    EXPECT_EQ(value(), 6.0f);
}
