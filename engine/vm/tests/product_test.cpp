/*
 * Runs whole script programs inside real script modules and checks what they leave behind:
 * properties, parameter sets, files, printed lines and undelivered notes. World installs the
 * script component and a fake development environment, and its Make writes a program to a
 * temporary folder, builds a module around it and starts it, so most effects can be checked as
 * soon as Make returns. ViewScripts adds a second, compiled view script that talks to such a
 * program across contexts. Installed hooks and static lists are shared by the process, so they are
 * restored or cleared between tests.
 */
#include "engine/callback.h"
#include "engine/groups/script_processor.h"
#include "engine/groups/tests/group_support.h"
#include "engine/script/strova_vm.h"
#include "engine/vm/library.h"
#include "engine/vm/product.h"
#include "dsp/table.h"
#include "strova/vm/library.h"
#include "strova/vm/library/core.h"
#include "strova/vm/library/host_link.h"
#include "strova/vm/log.h"
#include "testing/captured_channel.h"
#include "testing/fake_ide_client.h"
#include "strova/vm/compiler/tests/compiler_fixture.h"
#include "strova/vm/compiler/compiler.h"
#include "testing/temp_folder.h"
#include "zove/ext_in.h"
#include "zove/param.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

using namespace Tessaline::Engine;
using Strova::u32;
using Strova::u8;
namespace VD = Strova::VM::Detail;

namespace
{
// Widens byte by byte, which is right for ASCII text; the bytes of a multi-byte character would
// each become a character of their own.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }
Strova::Array<wchar_t> W(const std::string& text) { return Strova::Array<wchar_t>(Wide(text).c_str()); }

// A script module whose component is the real one, with the network's names installed by
// this library; programs live in a temporary folder.
struct World
{
    World()
    {
        // Installing null returns the creator that was in place, which the destructor needs. The
        // next line then installs the real component, so this must come first.
        previous = Script::InstallScriptComponent(nullptr);
        Detail::InstallStrovaVM();
        previousIde = Script::InstallDevelopmentEnvironment(
            {&Testing::FakeIdeClient::Create, &Testing::FakeIdeClient::SetGroup, &Testing::FakeIdeClient::ClearFiles,
             &Testing::FakeIdeClient::SetOnReload});
        // The list of clients is shared by the process. Clearing it keeps errors from earlier
        // tests out of Errors.
        Testing::FakeIdeClient::Created().clear();
    }
    ~World()
    {
        // Undoes the constructor's installs in reverse order and clears the folder list, which one
        // test sets. All of these outlive the object and would otherwise affect later tests. The
        // body runs before the members are destroyed, so the patch goes after the hooks are back.
        Script::InstallDevelopmentEnvironment(previousIde);
        Script::SetTrustedFolders({});
        Script::InstallScriptComponent(previous);
    }
    // Builds a module in a fixed order: attach it, let prepare add what the program expects, find
    // its StrovaVM, write the file, and set the program last. OnInitalise runs during SetProgram,
    // so anything it looks up must be in place by then, including modules it reaches through
    // GetPrev.
    StrovaVM& Make(const std::string& name, const std::string& text, Script::Origin origin = Script::Origin::kUser,
                   const std::function<void(Module&)>& prepare = {})
    {
        Module& module = Detail::CreateEventProcessor(p.network);
        module.Attach(p.network.GetRoot().GetOwnAccess());
        if (prepare) prepare(module);
        modules.push_back(&module);
        StrovaVM* found = nullptr;
        for (Zove::Component& c : module.GetComponents())
            if (auto* vm = dynamic_cast<StrovaVM*>(&c)) found = vm;
        EXPECT_NE(found, nullptr);
        folder.Write(name, text);
        // Recorded before the program is set so that Errors can look up the file if the build
        // fails.
        names.push_back(name);
        found->SetProgram(W(folder.Native(name)).GetView(), origin);
        return *found;
    }
    // Reads the program's property store directly, without a script. The result stays nullptr when
    // nothing is stored under the key, which differs from the global null object that
    // QueryProperty gives a script.
    Strova::Object* Property(StrovaVM& vm, u32 key)
    {
        Strova::Object* found = nullptr;
        vm.GetPropertyStore().OnQueryObject(
            Strova::Address(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<Strova::Object>::value), Strova::Key(key)),
            found);
        return found;
    }
    // Passes the number on as the key itself, so key 3 arrives in the script as case 3 of its
    // switch.
    Strova::Reference<Strova::Object> Invoke(StrovaVM& vm, u32 key, Strova::Object& argument)
    {
        return vm.opInvoke(Strova::Key(key), argument);
    }

    // The first error any client of the environment holds, as "stage line: message".
    std::string Errors()
    {
        // Adds a line for each error record found, over all clients and all recorded programs. An
        // empty string means that none was found.
        std::string all;
        for (auto& client : Testing::FakeIdeClient::Created())
            for (const std::string& name : names)
            {
                const Strova::IDE::ErrorRecord* found = client->GetError(W(folder.Native(name)).GetView());
                if (!found) continue;
                const auto& error = found->GetValue();
                // Field 2 is the stage, field 1 the line and field 3 the message.
                all += std::string(error.Get<2>().GetData(), error.Get<2>().GetSize()) + " " + std::to_string(error.Get<1>()) +
                       ": " + std::string(error.Get<3>().GetData(), error.Get<3>().GetSize()) + "\n";
            }
        return all;
    }

    // Members are destroyed from the bottom up, so the patch and its modules go while the folder
    // and its program files still exist.
    Testing::TempFolder folder;
    std::vector<std::string> names;
    Script::DevelopmentEnvironment previousIde;
    Script::CreateFunction previous;
    GroupTest::GroupPatch p;
    std::vector<Module*> modules;
};

// Lets a test drive the property functions from inside a program: key 1 stores the argument as
// "a", key 2 clears "a", and key 3 copies whatever QueryProperty gives for "a" into "b".
const char* const kProperties = R"(
Object OnInvoke(Key32 k, Object v)
{
    switch (k)
    {
    case 1: SetProperty(self, "a", v); break;
    case 2: ClearProperty(self, "a"); break;
    case 3: SetProperty(self, "b", QueryProperty(self, "a")); break;
    case 4: SetProperty(self, "c", self("d", v)); break;
    }
    return v;
}
void OnInitalise() {}
)";
} // namespace

TEST(ProductScripts, PropertiesInTheProgramAreTheValuesThemselves)
{
    World w;
    StrovaVM& vm = w.Make("props.c", kProperties);
    // A program that did not build leaves the component on the shared null context, so this
    // comparison is the test for success and the message shows the reason.
    ASSERT_NE(&vm.GetContext(), &Strova::VM::AquireLibrary()->GetNullContext()) << w.Errors();
    Zove::Core::Network& network = w.p.network;
    Strova::Reference<DSP::Table> table(new (*Strova::Detail::kStandardAllocator) DSP::Table());

    // Both flag fields are reset and the counter is noted, so what is seen afterwards comes from
    // this one call.
    vm.GetModule().changeFlags = 0;
    network.updateFlags = 0;
    u32 counter = network.changeCounter;
    w.Invoke(vm, 1, *table);
    // Compares addresses: the store holds the very table that was passed in, not a copy.
    EXPECT_EQ(w.Property(vm, Strova::Key("a").value), table.Get());
    EXPECT_NE(vm.GetModule().changeFlags & 2, 0);
    EXPECT_NE(network.updateFlags & 2, 0);
    EXPECT_EQ(network.changeCounter, counter + 1);

    w.Invoke(vm, 3, *table);
    EXPECT_EQ(w.Property(vm, Strova::Key("b").value), table.Get());

    vm.GetModule().changeFlags = 0;
    network.updateFlags = 0;
    counter = network.changeCounter;
    w.Invoke(vm, 2, *table);
    EXPECT_EQ(w.Property(vm, Strova::Key("a").value), nullptr);
    // Clearing a property is quiet: unlike setting one, it neither raises the module's flag nor
    // moves the network's counter.
    EXPECT_EQ(vm.GetModule().changeFlags & 2, 0);
    EXPECT_EQ(network.changeCounter, counter);
    // QueryProperty of an unset key gives the global null object.
    w.Invoke(vm, 3, *table);
    // Key 3 runs after "a" was cleared, so the null object itself is stored under "b". The
    // property exists, and Property does not return nullptr for it.
    EXPECT_EQ(w.Property(vm, Strova::Key("b").value), &Strova::Detail::gNullObject);
}

TEST(ProductScripts, GlobalsPopulateAndLabels)
{
    World w;
    // Has to exist before Make, because the program prints while Make is setting it.
    Testing::CapturedChannel printed(Strova::VM::scriptLog);
    Zove::Param::Component* set = nullptr;
    // The first Populate gets an empty list, and the label printed after it must still be "Old",
    // so an empty list leaves the set as it was. The second list replaces the single old parameter
    // with three new ones.
    StrovaVM& vm = w.Make("populate.c", R"(
void OnInitalise()
{
    Zove::ParameterSet set = Zove::QueryComponent@Zove::ParameterSet(module, "P");
    Array@Zove::ParameterSet::Properties none;
    Zove::Populate(set, none);
    Print(set.GetProperties(0).GetLabel());
    Array@Zove::ParameterSet::Properties list;
    list.Push(new Zove::ParameterSet::Properties("Cut", 0f, 1f, 0f, 0.5f));
    list.Push(new Zove::ParameterSet::Properties("Steps", 0, 8, 2));
    list.Push(new Zove::ParameterSet::Properties("On", 1ub));
    Zove::Populate(set, list);
    Print(GetLabel(module));
    Print(GetLabel(module.GetFirstChild()));
}
)", Script::Origin::kUser, [&](Module& module) {
        // Runs in the prepare step, before the program is set, because OnInitalise looks up the
        // set "P" at once.
        set = new (*Strova::Detail::kStandardAllocator) Zove::Param::Component(module.GetOwnAccess(), "P");
        Strova::Reference<Zove::Param::Allocation, false> storage(new (*Strova::Detail::kStandardAllocator) Zove::Param::Allocation(1));
        storage->AddParam(module.GetOwnAccess(), 1, "Old",
                          new (*Strova::Detail::kStandardAllocator) Zove::Param::Properties(Zove::Param::WText(L"Old"), false, 3));
        set->Populate(module.GetOwnAccess(), *storage);
    });
    ASSERT_NE(&vm.GetContext(), &Strova::VM::AquireLibrary()->GetNullContext()) << w.Errors();
    ASSERT_NE(set, nullptr);
    const Zove::Param::Allocation& storage = set->GetStorage();
    ASSERT_EQ(storage.GetCount(), 3u);
    const char* names[] = {"Cut", "Steps", "On"};
    // The script gives labels but no keys, and each key is expected to be the one made from its
    // label, such as Key("Cut") for the first.
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(storage.keys[i].value, Strova::Key(std::string_view(names[i])).value) << i;
    // "Steps" is built from the integers 0, 8 and 2, and that choice of arguments makes it an
    // integer parameter.
    EXPECT_EQ(storage.GetProperties(1).GetType(), Zove::Param::kInteger);
    const Strova::Array<wchar_t> label = GetLabel(vm.GetModule(), Strova::ArrayViewOfType<const wchar_t>());
    const std::string expected(label.GetData(), label.GetData() + label.GetSize());
    ASSERT_EQ(printed.Get().size(), 3u);
    EXPECT_NE(printed.Get()[0].find("Old"), std::string::npos);
    EXPECT_NE(printed.Get()[1].find(expected), std::string::npos);
    // An empty label would be found in any line, so the search above proves something just because
    // this holds.
    EXPECT_FALSE(expected.empty());
    // A module that is no product module (the null module) has the null String.
    EXPECT_EQ(printed.Get()[2].substr(printed.Get()[2].size() - 2), "] ");
}

TEST(ProductScripts, ProcessorSetsHoldNoComponentNames)
{
    World w;
    Strova::Reference<Strova::VM::Library> library = Strova::VM::AquireLibrary();
    Strova::Reference<Strova::Object> zove = ZoveVM::AquireLibrary();
    StrovaVM* vm = &w.Make("empty.c", "void OnInitalise() {}\n");
    // The dispatcher is asked for the group-level names of every domain, with 12 bytes.
    static std::vector<std::pair<u32, u32>> asked;
    // The replacement dispatcher captures nothing and therefore writes to a static list, which
    // must be emptied on entry.
    asked.clear();
    // Stands in for the installed dispatcher and answers every key with an empty array. For
    // kBindConfig it notes the domain, read from the first four bytes, and the size of the
    // request.
    const auto previous = Tessaline::InstallDispatcher([](Strova::Key key, Strova::ArrayViewOfType<const u8> bytes) {
        if (key == TessalineVM::kBindConfig)
        {
            u32 domain;
            std::memcpy(&domain, bytes.data, 4);
            asked.emplace_back(domain, bytes.size);
        }
        return Strova::Array<u8>();
    });
    for (ZoveVM::Domain domain : {ZoveVM::kProcessorDomain, ZoveVM::kProgramDomain})
    {
        // A new set for each domain, so that names bound for one cannot show up in the checks of
        // the other.
        Strova::Reference<Strova::VM::TBindings> set = Strova::VM::TBindings::Create();
        Strova::VM::BindCore(*set);
        TessalineVM::Bind(domain, *set);
        TessalineVM::BindContextSpecific(domain, *set, *vm);
        const VD::Bindings& b = *set;
        const u32 tessaline = Strova::Key("Tessaline").value;
        const bool program = domain == ZoveVM::kProgramDomain;
        EXPECT_NE(set->GetConstValue(Strova::VM::MakeKey(tessaline, Strova::MakeView("kEventProcessorID"))), nullptr);
        EXPECT_NE(set->GetConstValue(Strova::VM::MakeKey(tessaline, Strova::MakeView("kEmulatedClockTypeID"))), nullptr);
        EXPECT_NE(b.SearchType(Strova::VM::MakeKey(tessaline, Strova::MakeView("LFO"))), nullptr);
        EXPECT_NE(b.SearchType(Strova::VM::MakeKey(tessaline, Strova::MakeView("LFOLookup"))), nullptr);
        // The component's type, like the three global objects below, belongs to the program set
        // and must be absent from the processor set. The checks compare with the flag, so presence
        // and absence are both tested.
        EXPECT_EQ(b.SearchType(Strova::VM::MakeKey(tessaline, Strova::MakeView("StrovaVM"))) != nullptr, program);
        for (const char* name : {"network", "module", "self"})
            EXPECT_EQ(b.GetExternalObjects(Strova::VM::MakeKey(Strova::VM::kGlobal, Strova::MakeView(name))).Empty(), !program)
                << name;
    }
    Tessaline::InstallDispatcher(previous);
    // One request for each domain in the order of the loop: the processor domain first, then the
    // program domain.
    EXPECT_EQ(asked, (std::vector<std::pair<u32, u32>>{{4u, 12u}, {1u, 12u}}));
}

namespace
{
// The program tries to save its own module and then to open a preset into the module made before
// it. Each attempt prints one line, so a run gives two, and a module must already exist in front
// of it.
std::string FileProgram(const std::string& save, const std::string& open)
{
    return "void OnInitalise() {\n"
           "  if (module.Save(\"" + save + "\", 0ub) == 1ub) { Print(\"saved\"); } else { Print(\"save refused\"); }\n"
           "  if (module.GetPrev().Open(\"" + open + "\") == 1ub) { Print(\"opened\"); } else { Print(\"open refused\"); }\n"
           "}\n";
}
// Drops the prefix that the log puts before each message, up to and including the first "] ".
std::vector<std::string> Tails(const Testing::CapturedChannel& printed)
{
    std::vector<std::string> out;
    for (const std::string& line : printed.Get())
        out.push_back(line.substr(line.find("] ") + 2));
    return out;
}
} // namespace

TEST(ProductScripts, ContentProgramsOpenAndSaveOnlyInsideTheirFolder)
{
    World w;
    std::filesystem::create_directories(w.folder.Native("pack"));
    // Presets are written with the module's own extension.
    Module& plain = Detail::CreateEventProcessor(w.p.network);
    const Strova::Array<wchar_t> extension = plain.OnGetFileExtension();
    // This module is made just to learn its file extension and is not attached to the network. The
    // reference releases it at the end of the test.
    Strova::Reference<Module, false> drop(&plain);
    const std::string ext = "." + std::string(extension.GetData(), extension.GetData() + extension.GetSize());
    const std::string outside = w.folder.Native("x" + ext);
    const std::string preset = w.folder.Native("preset" + ext);
    Testing::CapturedChannel printed(Strova::VM::scriptLog);
    // Each program opens into the quiet module made before it.
    auto quiet = [&](const std::string& name) -> Zove::Module& { return w.Make(name, "void OnInitalise() {}\n").GetModule(); };
    // Saves a module that runs a quiet program, which gives the later programs a valid preset to
    // open.
    ASSERT_TRUE(quiet("q0.c").Save(W(preset).GetView(), false));
    ASSERT_TRUE(std::filesystem::exists(preset));
    const std::string user = w.folder.Native("user" + ext);
    quiet("q1.c");
    // A user's program may read and write outside the pack folder.
    w.Make("user.c", FileProgram(user, preset));
    EXPECT_TRUE(std::filesystem::exists(user)) << w.Errors();

    // Content: refused outside the folder, nothing written, the module left as it was.
    Zove::Module& untouched = quiet("q2.c");
    // Keeps the name from before the attempt. This module is the one that GetPrev gives the next
    // program, so an unchanged name shows that the refused Open did not touch it.
    const Strova::Array<wchar_t> before(untouched.GetFileName());
    w.Make("pack/content.c", FileProgram(outside, preset), Script::Origin::kContent);
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_EQ(untouched.GetFileName().GetView(), before.GetView());
    // Inside its folder it may.
    const std::string inside = w.folder.Native("pack/in" + ext);
    const std::string packed = w.folder.Native("pack/preset" + ext);
    // The same preset, now within the program's folder. Its content is equal, so the place alone
    // decides between refusal and success.
    std::filesystem::copy_file(preset, packed);
    quiet("q3.c");
    w.Make("pack/inside.c", FileProgram(inside, packed), Script::Origin::kContent);
    EXPECT_TRUE(std::filesystem::exists(inside));
    // A trusted folder keeps every path.
    const Strova::Array<wchar_t> trusted = W(w.folder.Native("pack/"));
    Script::SetTrustedFolders(Strova::ArrayViewOfType<const Tessaline::Engine::WText>(&trusted, 1));
    quiet("q4.c");
    // Repeats the two paths that were refused for content.c, again with content origin. The list
    // set above makes the difference.
    w.Make("pack/trusted.c", FileProgram(outside, preset), Script::Origin::kContent);
    EXPECT_TRUE(std::filesystem::exists(outside));
    // Two lines each from user.c, content.c, inside.c and trusted.c, in that order; the quiet
    // modules print nothing.
    EXPECT_EQ(Tails(printed), (std::vector<std::string>{"saved", "opened", "save refused", "open refused", "saved", "opened",
                                                        "saved", "opened"}));
}

namespace
{
std::vector<Strova::Reference<Strova::Object>>& Held()
{
    static std::vector<Strova::Reference<Strova::Object>> held;
    return held;
}
// Kept alive: what a script hands over may be a temporary.
void See(Strova::Object& object) { Held().emplace_back(&object); }
// Gives bare addresses in the order of the calls to See. They stay valid until Held is cleared.
std::vector<const Strova::Object*> Seen()
{
    std::vector<const Strova::Object*> seen;
    for (const auto& held : Held())
        seen.push_back(held.Get());
    return seen;
}

// A view's set over a module's program: the core library, the view names and the component's
// copying forms, and "See" recording what a view script hands it.
class ViewScripts : public CompilerTesting::CompilerFixture
{
protected:
    // The view names are bound first and then those that belong to this component, so self in a
    // view script refers to vm. The initialiser of vm uses w, which is why w is declared before
    // it.
    ViewScripts() : vm(w.Make("program.c", "void OnInitalise() {}\n"))
    {
        TessalineVM::Bind(ZoveVM::kViewDomain, *environment);
        TessalineVM::BindContextSpecific(ZoveVM::kViewDomain, *environment, vm);
        VD::BindFast<&See>(*environment, "See");
        Held().clear();
    }
    ~ViewScripts() override
    {
        // The list is static and would keep script objects beyond the world they came from. It is
        // emptied, and the set that refers to vm is replaced, before w is destroyed.
        Held().clear();
        environment = Strova::VM::TBindings::Create();
    }

    World w;
    StrovaVM& vm;
};
} // namespace

TEST_F(ViewScripts, PropertiesCrossBetweenTheViewAndTheProgramAsCopies)
{
    ASSERT_NE(&vm.GetContext(), &Strova::VM::AquireLibrary()->GetNullContext()) << w.Errors();
    Testing::CapturedChannel log(Strova::VM::log);
    // See is called six times: 0 is the table, 1 the table read back, 2 the LFO, 3 the LFO read
    // back, 4 the result for the module, and 5 the answer of the program to self("x", t).
    Strova::Reference<Strova::VM::Executable> executable = CompileText(
        "Zove::Table t = new Zove::Table; t.SetValue(3, 0.5f); Tessaline::LFO l = new Tessaline::LFO;\n"
        "SetProperty(self, \"t\", t); SetProperty(self, \"l\", l); SetProperty(self, \"m\", module);\n"
        "See(t); See(QueryProperty(self, \"t\")); See(l); See(QueryProperty(self, \"l\")); See(QueryProperty(self, \"m\"));\n"
        "See(self(\"x\", t));\n");
    ASSERT_TRUE(*executable) << ErrorOf("main.tsc");
    Strova::Reference<Strova::VM::Context> view = executable->CreateContext();
    view->Run();
    ASSERT_EQ(Seen().size(), 6u);
    // The table went into the program's context as a copy and came back as another.
    Strova::Object* stored = w.Property(vm, Strova::Key("t").value);
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, Seen()[0]);
    // The stored copy belongs to the program's context, so it does not depend on the view's.
    EXPECT_EQ(stored->GetContextId(), vm.GetContext().GetId());
    EXPECT_NE(Seen()[1], Seen()[0]);
    // Neither the view's own table nor the program's copy: each crossing makes a new object, so
    // the two sides share no table.
    EXPECT_NE(Seen()[1], stored);
    ASSERT_TRUE(Seen()[1]->IsKindOf(DSP::Table::kObjectType));
    EXPECT_EQ(static_cast<const DSP::Table*>(Seen()[1])->GetBreakpoints().GetSize(), 3u);
    // A shared type crosses as the very object.
    EXPECT_EQ(Seen()[3], Seen()[2]);
    EXPECT_EQ(w.Property(vm, Strova::Key("l").value), Seen()[2]);
    // A module cannot cross: logged, nothing stored.
    EXPECT_EQ(w.Property(vm, Strova::Key("m").value), nullptr);
    // Reading the property that was not stored gives the script the null object, not a failure.
    EXPECT_EQ(Seen()[4], &Strova::Detail::gNullObject);
    EXPECT_GE(log.Count("cross-context copy failed"), 1);
    // Without an invoke function the program answers the null object.
    EXPECT_EQ(Seen()[5], &Strova::Detail::gNullObject);
}

// A listener handed to another module's program outlives the program that made it: once that
// program is replaced, notes reach nobody (before, the next note ran on the freed context).
TEST(ProductScripts, AListenerKeptByAnotherProgramGoesDeafWhenItsProgramIsReplaced)
{
    World w;
    // Attached before any program runs, so that the network has an input when maker.c creates its
    // listener.
    auto* input = new (*Strova::Detail::kStandardAllocator) Zove::ExtIn(w.p.network);
    input->Attach(w.p.network.GetRoot().GetOwnAccess());
    Testing::CapturedChannel printed(Strova::VM::scriptLog);
    // Made first, so that it is the previous module for maker.c. Its global variable holds on to
    // whatever it is handed, which keeps the listener alive independently of the maker.
    w.Make("keeper.c", "Object kept;\nObject OnInvoke(Key32 k, Object v) { kept = v; return v; }\nvoid OnInitalise() {}\n");
    // Hands the listener over twice, through an invoke and as a property, so two references to it
    // remain outside this program.
    StrovaVM& maker = w.Make("maker.c", R"(
void OnNote(Zove::Event e) { if (e.ivalue == 60) { Print("heard 60"); } else { Print("heard another"); } }
void OnInitalise()
{
    Object listener = network.CreateEventListener(bind OnNote);
    Tessaline::StrovaVM keeper = Zove::QueryComponent@Tessaline::StrovaVM(module.GetPrev(), "main");
    keeper("keep", listener);
    SetProperty(keeper, "listener", listener);
}
)");
    ASSERT_NE(&maker.GetContext(), &Strova::VM::AquireLibrary()->GetNullContext()) << w.Errors();
    // Picks the lines that OnNote prints, from all that was printed so far.
    const auto heard = [&] {
        std::vector<std::string> lines;
        for (const std::string& line : Tails(printed))
            if (line.rfind("heard", 0) == 0) lines.push_back(line);
        return lines;
    };
    input->midiSignal.Notify(0x00403C91u);
    // Shows that the listener works while its program runs; otherwise the silence after the
    // replacement would prove nothing.
    ASSERT_EQ(heard(), std::vector<std::string>{"heard 60"});

    w.folder.Write("other.c", "void OnInitalise() {}\n");
    // Replaces the program whose function the listener is bound to, while the keeper still holds
    // the listener.
    maker.SetProgram(W(w.folder.Native("other.c")).GetView(), Script::Origin::kUser);
    // Byte 0x3E is key 62, so a listener that still ran would add "heard another" and not repeat
    // the first line.
    input->midiSignal.Notify(0x00403E91u);
    EXPECT_EQ(heard(), std::vector<std::string>{"heard 60"});
}

// A program may open a preset into its own module, which builds the preset's program in its
// place: the call that did it runs to its end on its own context, still held to its folder.
TEST(ProductScripts, AProgramThatOpensAPresetIntoItsOwnModuleFinishesItsCall)
{
    // Both ways into the same Swap function: a call through opInvoke and a note from the external
    // input. Each must survive having its program replaced during the call.
    const struct
    {
        const char* name;
        const char* entry; // where the program opens the preset
    } cases[] = {{"OnInvoke", "Object OnInvoke(Key32 k, Object v) { Swap(); return v; }\nvoid OnInitalise() {}\n"},
                 {"listener", "void OnNote(Zove::Event e) { Swap(); }\n"
                              "Object heard = network.CreateEventListener(bind OnNote);\nvoid OnInitalise() {}\n"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        World w;
        std::filesystem::create_directories(w.folder.Native("pack"));
        auto* input = new (*Strova::Detail::kStandardAllocator) Zove::ExtIn(w.p.network);
        input->Attach(w.p.network.GetRoot().GetOwnAccess());
        Testing::CapturedChannel printed(Strova::VM::scriptLog);
        StrovaVM& vm = w.Make("pack/x.c", "void OnInitalise() { Print(\"x runs\"); }\n", Script::Origin::kContent);
        const Strova::Array<wchar_t> extension = vm.GetModule().OnGetFileExtension();
        const std::string ext = "." + std::string(extension.GetData(), extension.GetData() + extension.GetSize());
        const std::string preset = w.folder.Native("pack/preset" + ext), outside = w.folder.Native("outside" + ext);
        // Saved while x.c is the program, so opening this preset later brings x.c back.
        ASSERT_TRUE(vm.GetModule().Save(W(preset).GetView(), false));
        // Swap opens the preset into its own module and then goes on. The local variable shows
        // that its frame is intact after the replacement, and the attempt to save outside the
        // folder shows which limits still apply to the call.
        w.folder.Write("pack/y.c", "void Swap()\n{\n    Int32 kept = 41;\n    module.Open(\"" + preset + "\");\n"
                                   "    if (module.Save(\"" + outside + "\", 0ub) == 1ub) { Print(\"saved outside\"); }\n"
                                   "    Print(\"still\");\n    if (kept == 41) { Print(\"kept\"); }\n}\n" + std::string(c.entry));
        // The file is written and set without Make, so its name is added by hand for Errors.
        w.names.push_back("pack/y.c");
        vm.SetProgram(W(w.folder.Native("pack/y.c")).GetView(), Script::Origin::kContent);
        ASSERT_NE(&vm.GetContext(), &Strova::VM::AquireLibrary()->GetNullContext()) << w.Errors();
        Strova::Reference<Strova::Object> none;
        if (c.name == std::string("OnInvoke")) vm.opInvoke(Strova::Key("go"), *none);
        if (c.name == std::string("listener")) input->midiSignal.Notify(0x00403C91u);
        std::vector<std::string> tails;
        // Keeps the four messages that matter here, so other printed lines do not affect the
        // comparison.
        for (const std::string& line : Tails(printed))
            if (line == "x runs" || line == "still" || line == "kept" || line == "saved outside")
                tails.push_back(line);
        // The first "x runs" comes from Make and the second from the Open inside Swap, before Swap
        // goes on to print "still" and "kept". A successful save would add "saved outside" between
        // them.
        EXPECT_EQ(tails, (std::vector<std::string>{"x runs", "x runs", "still", "kept"}));
        EXPECT_FALSE(std::filesystem::exists(outside));
        // The preset's program is the one that runs now.
        const auto& files = vm.GetContext().GetExecutable().files;
        ASSERT_FALSE(files.Empty());
        // The first file of the executable is the main program: x.c again, although y.c was the
        // last one set by hand.
        EXPECT_EQ(std::wstring(files[0].GetData(), files[0].GetSize()), Wide(w.folder.Native("pack/x.c")));
    }
}
