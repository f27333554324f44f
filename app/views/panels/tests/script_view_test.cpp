// Script views built from a module's real script component: the program declares views, the
// view scripts are compiled with the view-side names and asked for their object.
#include "app/views/panels/multi_component_view.h"
#include "app/views/panels/script_view.h"

#include "engine/module.h"
#include "engine/script/strova_vm.h"
#include "engine/tests/support.h"
#include "engine/groups/tests/group_support.h"
#include "quib/kit/tests/kit_world.h"
#include "strova/glx/message.h"
#include "strova/vm/compiler/compiler.h"
#include "strova/vm/library/host_link.h"
#include "testing/captured_channel.h"
#include "testing/fake_ide_client.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace
{
namespace RAZ = Strova::RAZ;
using Strova::Key;
using Tessaline::Engine::StrovaVM;
namespace Script = Tessaline::Engine::Script;

// A panel that counts the "Reload" messages it gets.
class Panel : public RAZ::Object
{
public:
    // Returns false for "Reload" too, so counting does not mark the message as handled.
    bool OnMessage(RAZ::Object&, RAZ::Msg& message) override
    {
        if (message.key == Key("Reload")) ++reloads;
        return false;
    }
    int reloads = 0;
};

// The source of a main program that declares one view under 'v', built by the named function of
// view.c. The name is pasted in as it is, so it must be a plain identifier.
std::string Program(const std::string& function)
{
    return "void OnInitalise() { SetView(self, 'v', \"view.c\", \"" + function + "\"); }\n";
}

// Each test writes its scripts, makes a script component on the probe module and asks for the view
// on a panel. Errors are read from a fake IDE client, which replaces the one the views would
// otherwise create.
struct ScriptViewTest : ::testing::Test
{
    void SetUp() override
    {
        KitTest::World::Get();
        previous = Script::InstallScriptComponent(nullptr);
        Tessaline::Engine::Detail::InstallStrovaVM();
        previousClient = Tessaline::g_createviewclient;
        // The client is a static member, so the lambda can store it without a capture. Each call
        // replaces it, and the tests read the one made last.
        Tessaline::g_createviewclient = [](Strova::FnOfType<void()>) {
            client = Strova::Reference<Testing::FakeIdeClient>(new (*Strova::Detail::kStandardAllocator) Testing::FakeIdeClient());
            return Strova::Reference<Strova::IDE::Client>(client.Get());
        };
        // Defaults that give a working view. A test that needs other sources overwrites the files
        // before it makes its script.
        folder.Write("main.c", Program("Build"));
        folder.Write("view.c", "RAZ::Object Build() { RAZ::Object o; o.SetID('made'); return o; }\n");
        module = new (Strova::Detail::Heap()) EngineTest::Probe(patch.network);
        module->Attach(patch.network.GetRoot().GetOwnAccess());
        panel = KitTest::Make<Panel>();
    }
    void TearDown() override
    {
        // The view state is found through the panel, so the panel goes first, while the client its
        // views may have used still exists.
        panel = Strova::Reference<Panel>();
        client = Strova::Reference<Testing::FakeIdeClient>();
        Tessaline::g_createviewclient = previousClient;
        Script::InstallScriptComponent(previous);
    }
    // Starts at "0100", away from the low keys InstantiateScript hands out, and gives each case of
    // a loop a key, and so a component, of its own.
    Key MakeKey() { return Tessaline::MakeID(next++); }
    Strova::u32 next = 100;
    // Adds another script at each call, so a test calls it once and keeps the reference.
    StrovaVM& Script() { return *Tessaline::InstantiateScript(*module, folder.Wide("main.c").GetView()); }

    // Null until a view asks for a client, which is why the tests check it before looking for
    // errors.
    static inline Strova::Reference<Testing::FakeIdeClient> client;
    Script::CreateFunction previous;
    Tessaline::CreateViewClient previousClient;
    Testing::TempFolder folder;
    GroupTest::GroupPatch patch;
    Tessaline::Engine::Module* module = nullptr;
    Strova::Reference<Panel> panel;
};

// A failed build gives the shared null object and not a null pointer, so the address of that
// object is what tells.
bool IsNull(const Strova::Reference<RAZ::Object>& view)
{
    return view.Get() == Strova::Detail::NullInstance<RAZ::Object>::instance;
}

TEST_F(ScriptViewTest, TheDeclaredFunctionBuildsTheView)
{
    StrovaVM& script = Script();
    Strova::Reference<RAZ::Object> view = Tessaline::CreateScriptView(script, *panel, Key("v"));
    ASSERT_FALSE(IsNull(view));
    // The ID is set inside Build, so it proves that the declared function ran and that its object
    // is the one returned.
    EXPECT_EQ(view->GetID(), Key("made"));
    Tessaline::ScriptViewState* state = Tessaline::ScriptViewState::Find(*panel);
    ASSERT_NE(state, nullptr);
    EXPECT_NE(state->view.Get(), &state->bindings->library->GetNullContext()) << "the view's context is kept";
}

TEST_F(ScriptViewTest, NoViewUnderTheKeyGivesTheNullObjectAndANullContext)
{
    StrovaVM& script = Script();
    Strova::Reference<RAZ::Object> view = Tessaline::CreateScriptView(script, *panel, Key("x"));
    EXPECT_TRUE(IsNull(view));
    // The state exists even without a view; its context is then the library's null context and not
    // a null pointer.
    Tessaline::ScriptViewState* state = Tessaline::ScriptViewState::Find(*panel);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->view.Get(), &state->bindings->library->GetNullContext());
}

TEST_F(ScriptViewTest, AMissingFunctionIsReportedAgainstTheViewFile)
{
    // Rewritten before Script() is called, since that is where the program is loaded.
    folder.Write("main.c", Program("Absent"));
    StrovaVM& script = Script();
    EXPECT_TRUE(IsNull(Tessaline::CreateScriptView(script, *panel, Key("v"))));
    ASSERT_FALSE(client.IsNull());
    // Errors are filed by path: the fault is reported on view.c, where the function was looked
    // for, though main.c names it.
    const Strova::IDE::ErrorRecord* error = client->GetError(folder.Wide("view.c").GetView());
    ASSERT_NE(error, nullptr) << "the view file's error";
    const auto& record = error->GetValue();
    // Field 1 is the line, 2 the kind and 3 the text. A function that does not exist has no line,
    // so 0 is given.
    EXPECT_EQ(record.Get<1>(), 0u);
    EXPECT_EQ(std::string(record.Get<2>().GetData(), record.Get<2>().GetSize()), "bind");
    EXPECT_EQ(std::string(record.Get<3>().GetData(), record.Get<3>().GetSize()), "RAZ::Object Absent() not found");
}

// A view that stops shows why on its file, at the line it stopped at, as a program does; a
// view whose global code stopped is not asked to build.
TEST_F(ScriptViewTest, AViewThatStopsShowsTheMessageAndLineOnItsFile)
{
    // Lines count from 0. In the first case Down stands on the third line, so 2. In the second it
    // stands on the second line, so 1, although the call that starts it is on the fifth: the line
    // is where the script stopped.
    const struct
    {
        const char* view;
        Strova::u32 line;
    } cases[] = {
        {"// The builder descends for ever.\n\nInt32 Down(Int32 n) { return Down(n + 1); }\n"
         "RAZ::Object Build() { RAZ::Object o; Down(0); return o; }\n",
         2},
        {"Int32 built = 0;\nInt32 Down(Int32 n) { return Down(n + 1); }\n\n\nDown(0);\n"
         "RAZ::Object Build() { built = 1; RAZ::Object o; o.SetID('made'); return o; }\n",
         1},
    };
    for (const auto& c : cases)
    {
        folder.Write("view.c", c.view);
        auto& script = static_cast<StrovaVM&>(*module->EnableComponent2(StrovaVM::kClassKey, MakeKey()));
        script.SetProgram(folder.Wide("main.c").GetView(), Script::Origin::kUser);
        // A panel for each case, so that no view state is carried over from the case before.
        Strova::Reference<Panel> own = KitTest::Make<Panel>();
        EXPECT_TRUE(IsNull(Tessaline::CreateScriptView(script, *own, Key("v")))) << c.view;
        ASSERT_FALSE(client.IsNull());
        const Strova::IDE::ErrorRecord* error = client->GetError(folder.Wide("view.c").GetView());
        EXPECT_NE(error, nullptr) << c.view;
        // The record is read below, so a missing error skips the rest of this case but still lets
        // the next one run.
        if (!error) continue;
        const auto& record = error->GetValue();
        EXPECT_EQ(record.Get<1>(), c.line) << c.view;
        EXPECT_EQ(std::string(record.Get<2>().GetData(), record.Get<2>().GetSize()), "runtime");
        EXPECT_EQ(std::string(record.Get<3>().GetData(), record.Get<3>().GetSize()), "stack overflow");
    }
}

// A callback of the built view that stops (its clock, a message) shows why on the view's file.
TEST_F(ScriptViewTest, AViewCallbackThatStopsShowsTheMessageAndLineOnItsFile)
{
    const std::string down = "// Descends for ever.\nInt32 Down(Int32 n) { return Down(n + 1); }\n";
    const struct
    {
        const char* name;
        std::string view;
        // Sets off the callback from the host's side, after the view is built.
        std::function<void(RAZ::Object&)> fire;
    } cases[] = {
        {"clock", down + "void Tick(RAZ::Object o, Float32 s) { Down(0); }\n"
                         "RAZ::Object Build() { RAZ::Object o; o.SetOnClock(bind Tick); return o; }\n",
         [](RAZ::Object& view) { view.OnClock(0.25f); }},
        {"invoke", down + "Object Go(RAZ::Object o, Object a) { Down(0); return a; }\n"
                          "RAZ::Object Build() { RAZ::Object o; o.SetOnInvoke(\"go\", bind Go); return o; }\n",
         [](RAZ::Object& view) { view(Key("go"), Strova::Detail::gNullObject); }},
    };
    for (const auto& c : cases)
    {
        folder.Write("view.c", c.view);
        auto& script = static_cast<StrovaVM&>(*module->EnableComponent2(StrovaVM::kClassKey, MakeKey()));
        script.SetProgram(folder.Wide("main.c").GetView(), Script::Origin::kUser);
        Strova::Reference<Panel> own = KitTest::Make<Panel>();
        Strova::Reference<RAZ::Object> view = Tessaline::CreateScriptView(script, *own, Key("v"));
        ASSERT_FALSE(IsNull(view)) << c.name;
        ASSERT_FALSE(client.IsNull());
        // No error yet, so the one found after the callback can only come from the callback.
        EXPECT_EQ(client->GetError(folder.Wide("view.c").GetView()), nullptr) << c.name << ": built cleanly";
        c.fire(*view);
        const Strova::IDE::ErrorRecord* error = client->GetError(folder.Wide("view.c").GetView());
        ASSERT_NE(error, nullptr) << c.name;
        const auto& record = error->GetValue();
        EXPECT_EQ(record.Get<1>(), 1u) << c.name;
        EXPECT_EQ(std::string(record.Get<2>().GetData(), record.Get<2>().GetSize()), "runtime") << c.name;
        EXPECT_EQ(std::string(record.Get<3>().GetData(), record.Get<3>().GetSize()), "stack overflow") << c.name;
    }
}

TEST_F(ScriptViewTest, OnlyANewProgramAsksThePanelToReload)
{
    StrovaVM& script = Script();
    // The returned view is not kept, and the reload request still reaches the panel without it.
    Tessaline::CreateScriptView(script, *panel, Key("v"));
    script.Enable(true);
    module->GetMetaData().GetSignal().Notify(0u);
    EXPECT_EQ(panel->reloads, 0) << "changes that keep the context";
    // Builds a new context for the program, which is what makes the panel's view outdated.
    script.Reload();
    EXPECT_EQ(panel->reloads, 1);
    // The same signal as before: the new context has been reported already, so the count stays at
    // 1.
    module->GetMetaData().GetSignal().Notify(0u);
    EXPECT_EQ(panel->reloads, 1) << "once per new context";
}
} // namespace

namespace
{
// A view of content is held to its component's content folder; the user's own program's view
// and trusted content read everywhere.
TEST_F(ScriptViewTest, AContentViewReadsOnlyInsideItsFolder)
{
    folder.Write("secret", "hidden");
    // The path starts inside the pack folder and leaves it through "..", so comparing the
    // beginning of the text would not be enough to refuse it.
    const std::string outside = folder.Native("pack") + "/../secret";
    folder.Write("pack/main.c", Program("Build"));
    // The view tells its result through its ID: 'read' when the file gave bytes, 'none' when it
    // came back empty. A refused open does not stop the script.
    folder.Write("pack/view.c", "RAZ::Object Build() { Array@UInt8 d = File::Open(\"" + outside +
                                    "\"); RAZ::Object o; if (d.GetSize() > 0) { o.SetID('read'); } else { o.SetID('none'); } return o; }\n");
    // Builds the same view for a given origin, on a fresh component and panel, and returns its ID,
    // or "null" when no view came back.
    const auto made = [&](Script::Origin origin)
    {
        auto& script = static_cast<StrovaVM&>(*module->EnableComponent2(StrovaVM::kClassKey, MakeKey()));
        script.SetProgram(folder.Wide("pack/main.c").GetView(), origin);
        Strova::Reference<Panel> own = KitTest::Make<Panel>();
        Strova::Reference<RAZ::Object> view = Tessaline::CreateScriptView(script, *own, Key("v"));
        return IsNull(view) ? Key("null") : view->GetID();
    };
    EXPECT_EQ(made(Script::Origin::kContent), Key("none")) << "content is refused outside its folder";
    EXPECT_EQ(made(Script::Origin::kUser), Key("read"));
    // The parent of the pack folder, so both the view file and the file it reads lie below it.
    const Strova::Array<wchar_t> trusted[] = {folder.Wide("")};
    Script::SetTrustedFolders(Strova::ArrayViewOfType<const Strova::Array<wchar_t>>(trusted, 1));
    EXPECT_EQ(made(Script::Origin::kContent), Key("read")) << "below a trusted folder";
    // The list is process-wide and is emptied so that later tests start without trusted folders.
    Script::SetTrustedFolders({});
}

// The view's global code runs before the view is built; it is held to the folder already.
TEST_F(ScriptViewTest, AContentViewsGlobalCodeWritesOnlyInsideItsFolder)
{
    folder.Write("pack/main.c", Program("Build"));
    // Two writes from global code, the first outside the pack folder and the second inside it. The
    // order matters: the second file can only appear if the refused write let the script go on.
    folder.Write("pack/view.c", "Dump(\"types\", \"" + folder.Native("dumped") + "\");\n"
                                "Dump(\"types\", \"" + folder.Native("pack/dumped") + "\");\n"
                                "RAZ::Object Build() { RAZ::Object o; return o; }\n");
    auto& script = static_cast<StrovaVM&>(*module->EnableComponent2(StrovaVM::kClassKey, MakeKey()));
    script.SetProgram(folder.Wide("pack/main.c").GetView(), Script::Origin::kContent);
    Strova::Reference<RAZ::Object> view = Tessaline::CreateScriptView(script, *panel, Key("v"));
    // Build still ran, so a refused write does not cost the user the view.
    EXPECT_FALSE(IsNull(view));
    EXPECT_TRUE(std::filesystem::exists(folder.Native("pack/dumped")));
    EXPECT_FALSE(std::filesystem::exists(folder.Native("dumped")));
}
} // namespace

// The user deletes a module while its script view is open: the view's clock still runs until the
// panel builds it again, and what it reads of its module, network and component is still there.
TEST_F(ScriptViewTest, AViewOutlivesTheModuleTheUserDeleted)
{
    // Each tick prints two lines, the module's label and "no children", and touches the network
    // and the component in between without printing.
    folder.Write("view.c", "void Tick(RAZ::Object o, Float32 s)\n"
                           "{\n"
                           "    Print(GetLabel(module));\n"
                           "    module.GetNetwork().GetVariable(\"SampleRate\");\n"
                           "    network.GetVariable(\"SampleRate\");\n"
                           "    if (module.GetNumChild() == 0) { Print(\"no children\"); }\n"
                           "    self(\"x\", o);\n"
                           "}\n"
                           "RAZ::Object Build() { RAZ::Object o; o.SetOnClock(bind Tick); return o; }\n");
    StrovaVM& script = Script();
    Strova::Reference<RAZ::Object> view = Tessaline::CreateScriptView(script, *panel, Key("v"));
    ASSERT_FALSE(IsNull(view));
    Testing::CapturedChannel printed(Strova::VM::scriptLog);
    view->OnClock(0.25f);
    ASSERT_EQ(printed.Get().size(), 2u);
    // A copy from before the deletion, to compare with what the view prints after it.
    const std::string label = printed.Get()[0];

    // Takes the module out of the network as a deletion does; from here on the view side has to
    // keep alive what the script reads.
    module->Detach(patch.network.GetRoot().GetOwnAccess());
    module = nullptr;
    view->OnClock(0.25f);
    // Two more lines, so the second tick ran as far as the first one did.
    ASSERT_EQ(printed.Get().size(), 4u);
    EXPECT_EQ(printed.Get()[2], label);
    EXPECT_EQ(printed.Get()[3], printed.Get()[1]);
    // The call on self comes after the last print, so only the missing error shows that it went
    // through too.
    EXPECT_EQ(client->GetError(folder.Wide("view.c").GetView()), nullptr);
}

// A view may be the last to let go of its module and network (an editor closed after its
// instance): the module goes first, while the network it reports to is still there.
TEST_F(ScriptViewTest, AViewThatOutlivesItsNetworkLetsTheModuleGoFirst)
{
    folder.Write("view.c", "RAZ::Object Build() { RAZ::Object o; o.SetID('made'); return o; }\n");
    // Declared outside the block, together with the view, so that both outlive the patch made
    // inside it.
    Strova::Reference<Panel> own = KitTest::Make<Panel>();
    Strova::Reference<RAZ::Object> view;
    {
        // Ends with the block, before the view and the panel are let go.
        GroupTest::GroupPatch other;
        auto* probe = new (Strova::Detail::Heap()) EngineTest::Probe(other.network);
        probe->Attach(other.network.GetRoot().GetOwnAccess());
        StrovaVM& script = *Tessaline::InstantiateScript(*probe, folder.Wide("main.c").GetView());
        view = Tessaline::CreateScriptView(script, *own, Key("v"));
        ASSERT_FALSE(IsNull(view));
    }
    // Nothing is checked after this point: the test passes when both releases run to their end.
    // The view goes first, then the panel with the view state that is found through it.
    view = Strova::Reference<RAZ::Object>();
    own = Strova::Reference<Panel>();
}
