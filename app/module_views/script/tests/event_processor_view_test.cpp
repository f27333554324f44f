/*
 * Tests the event processor's editor at two levels. The first fixture makes views through the
 * factory and checks names, file types, menu, styles and the power button without installing the
 * script language. The second installs the real language and a fake development environment,
 * writes small scripts to a temporary folder and follows the view they build through loading,
 * reloading and a change of program. Both replace or touch state outside the fixture, so their
 * TearDown puts it back.
 */
#include "app/module_views/script/event_processor_view.h"

#include "app/editor_init.h"
#include "app/ui/shell/tests/recording_menu.h"
#include "engine/groups/script_processor.h"
#include "engine/groups/script_seam.h"
#include "engine/tests/support.h"
#include "app/views/panels/script_view.h"
#include "engine/groups/tests/group_support.h"
#include "engine/script/strova_vm.h"
#include "testing/fake_ide_client.h"
#include "quib/kit/tests/kit_world.h"
#include "strova/core/convert.h"
#include "strova/core/weak_reference.h"
#include "strova/glx/message.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/osx/keys.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
namespace RAZ = Strova::RAZ;
using Strova::u8;
using WView = Strova::ArrayViewOfType<const wchar_t>;

class EventProcessorViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KitTest::World::Get();
        content.Write("Arp.txt", "");
    }
    void TearDown() override
    {
        // The modifiers belong to the application object, not to the fixture, so a value left here
        // would reach the next test.
        Strova::System::OSX::App::Acquire().m_modifiers = 0;
        views.clear();
    }
    Tessaline::EventProcessorView& View()
    {
        Tessaline::Engine::Module& module = Tessaline::Engine::Detail::CreateEventProcessor(*patch.network);
        // Attached before the view is made, since the view's constructor searches the module's
        // components once and keeps what it finds.
        module.Attach(patch.network->GetRoot().GetOwnAccess());
        // The factory returns a bare reference to a new object; the Reference stored here takes it
        // over and keeps it until TearDown.
        views.emplace_back(&Tessaline::CreateEventProcessorView(module));
        return static_cast<Tessaline::EventProcessorView&>(*views.back());
    }
    EngineTest::Patch patch;
    Testing::TempFolder content;
    std::vector<Strova::Reference<Strova::Object>> views;
};

TEST(EventProcessorNames, TheProgramIsNamedWithoutFolderOrExtension)
{
    EXPECT_EQ(KitTest::Narrow(Tessaline::ProgramDisplayName(WView(L"/a/b/prog.txt"))), "prog");
    EXPECT_EQ(KitTest::Narrow(Tessaline::ProgramDisplayName(WView(L"plain"))), "plain");
}

TEST(EventProcessorNames, TheContentPathIsStoredAsUtf16UnitsWithoutTerminator)
{
    // wchar_t has 32 bits here, so one element holds the whole character. 0x1F600 less 0x10000 is
    // 0xF600: its upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00. Four
    // characters thus become five units, ten bytes with the low byte first.
    const wchar_t folder[] = {L'/', L'x', static_cast<wchar_t>(0x1F600), L'/'};
    const auto units = Tessaline::EncodeContentPath({folder, 4});
    EXPECT_EQ(std::vector<u8>(units.begin(), units.end()),
              (std::vector<u8>{'/', 0, 'x', 0, 0x3D, 0xD8, 0x00, 0xDE, '/', 0}))
        << "a character past 16 bits is a surrogate pair";
}

TEST_F(EventProcessorViewTest, ItIsTheInstalledFactoryAndTakesItsPresetsAndPrograms)
{
    EXPECT_EQ(Tessaline::GetModuleViewServices().createEventProcessorView, &Tessaline::CreateEventProcessorView);
    Tessaline::EventProcessorView& view = View();
    std::vector<std::string> types;
    for (const auto& type : view.GetSupportedFileTypes())
        types.push_back(KitTest::Narrow(type));
    EXPECT_EQ(types, (std::vector<std::string>{"tsfx", "c"}));
}

TEST_F(EventProcessorViewTest, WithShiftTheMenuEndsWithTheFolderCommands)
{
    Tessaline::EventProcessorView& view = View();
    Strova::Reference<EditorTest::RecordingMenu> plain = KitTest::Make<EditorTest::RecordingMenu>();
    // Shift is passed as an argument, so the result does not depend on the keyboard's state.
    view.PopulateProgramMenu(*plain, false);
    for (const auto& line : plain->Lines())
        EXPECT_TRUE(line != "Open Program..." && line != "-");
    Strova::Reference<EditorTest::RecordingMenu> shifted = KitTest::Make<EditorTest::RecordingMenu>();
    view.PopulateProgramMenu(*shifted, true);
    const auto lines = shifted->Lines();
    // Must stop the test when it fails: with fewer than three lines, end() - 3 below would point
    // before the start.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{"-", "Open Program...", "Select Content Path..."}));
    // Only the counts are compared: with two scripts, say, the plain menu has two lines and the
    // shifted one five.
    EXPECT_EQ(lines.size(), plain->Lines().size() + 3) << "the same scripts above";
}

// The header and its widgets are drawn from the sheet: with the null style they would take no
// room and show nothing.
TEST_F(EventProcessorViewTest, TheHeaderAndItsWidgetsWearTheSheetsStyles)
{
    Tessaline::EventProcessorView& view = View();
    const RAZ::Style* none = Strova::Detail::NullInstance<RAZ::Style>::instance;
    // The reload button can be in this list whatever the feature check gave, because the
    // constructor styles it even when it does not link it.
    const RAZ::Object* parts[] = {view.header.Get(), view.power.Get(), view.reload.Get(), view.popup.Get()};
    for (const RAZ::Object* part : parts) EXPECT_NE(&part->GetStyle(), none);
}

TEST_F(EventProcessorViewTest, ThePopupNamesTheProgramAndPowerFollowsTheModule)
{
    Tessaline::EventProcessorView& view = View();
    ASSERT_NE(view.program, nullptr);
    // No such file has to exist for this test: it looks only at the path the program keeps and the
    // name made from it.
    view.ChooseProgram(WView(L"/a/b/prog.txt"), false);
    EXPECT_EQ(KitTest::Narrow(view.program->GetProgram()), "/a/b/prog.txt");
    view.OnUpdate();
    EXPECT_EQ(KitTest::Narrow(RAZ::GetText(*view.popup)), "prog");

    EXPECT_TRUE(view.power->CheckState(RAZ::Object::kSelected));
    RAZ::Event down(RAZ::Keys::kMouseDown);
    EXPECT_TRUE(view.OnMessage(*view.power, down));
    // The click handler changes the module and not the button itself; the button's selected state
    // is set in OnUpdate.
    view.OnUpdate();
    EXPECT_FALSE(view.power->CheckState(RAZ::Object::kSelected)) << "switched off";
}
// The real script language: the program's view under "main" sits below the header, and a
// "Reload" message makes the next update build it again.
class EventProcessorScriptViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KitTest::World::Get();
        // Installing null is a way to get hold of the creator in place, so that TearDown can
        // restore it; the next line then installs the real one.
        previous = Tessaline::Engine::Script::InstallScriptComponent(nullptr);
        Tessaline::Engine::Detail::InstallStrovaVM();
        previousClient = Tessaline::g_createviewclient;
        // ChooseProgram also shows the program in the development environment, so the client's
        // creator is replaced before any test loads a program.
        Tessaline::g_createviewclient = [](Strova::FnOfType<void()>)
        { return Strova::Reference<Strova::IDE::Client>(new (*Strova::Detail::kStandardAllocator) Testing::FakeIdeClient()); };
        // The program declares the function Build of view.c as its view under 'main', the key the
        // editor asks for. The ID 'made' set by Build is how the tests recognise the result.
        folder.Write("arp.c", "void OnInitalise() { SetView(self, 'main', \"view.c\", \"Build\"); }\n");
        folder.Write("view.c", "RAZ::Object Build() { RAZ::Object o; o.SetID('made'); return o; }\n");
    }
    void TearDown() override
    {
        // The view goes first, while the language and the client it was made with are still
        // installed.
        view = Strova::Reference<Tessaline::EventProcessorView>();
        Tessaline::g_createviewclient = previousClient;
        Tessaline::Engine::Script::InstallScriptComponent(previous);
    }
    Tessaline::Engine::Script::CreateFunction previous;
    Tessaline::CreateViewClient previousClient;
    // Members are destroyed in reverse order, so the network in patch goes before the folder with
    // the scripts it loaded.
    Testing::TempFolder folder;
    GroupTest::GroupPatch patch;
    Strova::Reference<Tessaline::EventProcessorView> view;
};

TEST_F(EventProcessorScriptViewTest, TheScriptsViewSitsBelowTheHeaderAndReloadBuildsItAgain)
{
    Tessaline::Engine::Module& module = Tessaline::Engine::Detail::CreateEventProcessor(patch.network);
    module.Attach(patch.network.GetRoot().GetOwnAccess());
    // Built directly and not through the factory, so that the feature is on whatever the feature
    // check would say.
    view = Strova::Reference<Tessaline::EventProcessorView>(new (*Strova::Detail::kStandardAllocator)
                                                               Tessaline::EventProcessorView(module, true));
    ASSERT_NE(view->script, nullptr) << "the language's own component";
    view->OnUpdate();
    // The header is the only child here, so it is first and last at once; the checks below use the
    // last child to detect a script view.
    EXPECT_EQ(view->GetLastChild(), view->header.Get()) << "no program, no script view";

    view->ChooseProgram(folder.Wide("arp.c").GetView(), false);
    view->OnUpdate();
    ASSERT_NE(view->GetLastChild(), view->header.Get());
    // Held weakly: the view built anew may take the freed address of this one.
    Strova::Detail::WeakReference<RAZ::Object> shown(*static_cast<RAZ::Object*>(view->GetLastChild()));
    EXPECT_EQ(shown->GetID(), Strova::Key("made"));
    EXPECT_EQ(view->GetFirstChild(), view->header.Get()) << "below the header";
    view->OnUpdate();
    EXPECT_EQ(view->GetLastChild(), shown.Get()) << "kept while nothing changed";

    // The message is sent with the view itself as its source, which works because the editor
    // matches it by key alone.
    RAZ::Event reload(Strova::Key("Reload"));
    EXPECT_TRUE(view->OnMessage(*view, reload));
    view->OnUpdate();
    // The cast and the GetID call below need a child to be there.
    ASSERT_NE(view->GetLastChild(), nullptr);
    EXPECT_NE(view->GetLastChild(), shown.Get()) << "built anew";
    // The header as last child would also differ from the old view; the ID shows that this is a
    // view made by Build.
    EXPECT_EQ(static_cast<RAZ::Object*>(view->GetLastChild())->GetID(), Strova::Key("made"));
}
} // namespace

namespace
{
// A view's button may have the program open a preset into its own module, which replaces the
// program; what the view does next reaches the program that runs now, not the freed one.
TEST_F(EventProcessorScriptViewTest, AViewGoesOnReachingTheProgramAfterItOpenedAPresetWithAnother)
{
    Tessaline::Engine::Module& module = Tessaline::Engine::Detail::CreateEventProcessor(patch.network);
    module.Attach(patch.network.GetRoot().GetOwnAccess());
    view = Strova::Reference<Tessaline::EventProcessorView>(new (*Strova::Detail::kStandardAllocator)
                                                               Tessaline::EventProcessorView(module, true));
    const Strova::Array<wchar_t> extension = module.OnGetFileExtension();
    // The extension is narrowed one character at a time, which holds for plain ASCII such as
    // "tsfx", giving "other.tsfx".
    const std::string preset =
        folder.Native("other." + std::string(extension.GetData(), extension.GetData() + extension.GetSize()));
    folder.Write("other.c", "void OnInitalise() { SetView(self, 'main', \"view.c\", \"Build\"); }\n");
    // The preset is saved while other.c is loaded, so opening it later brings that program back in
    // place of arp.c.
    view->ChooseProgram(folder.Wide("other.c").GetView(), false);
    ASSERT_TRUE(module.Save(Strova::Array<wchar_t>(std::wstring(preset.begin(), preset.end()).c_str()).GetView(), false));
    folder.Write("arp.c", "Object OnInvoke(Key32 k, Object v) { module.Open(\"" + preset + "\"); return v; }\n"
                          "void OnInitalise() { SetView(self, 'main', \"view.c\", \"Build\"); }\n");
    // Load first calls the program, whose OnInvoke opens the preset, and then stores a property.
    // The program is thus replaced between two statements of a function that is still running.
    folder.Write("view.c", "RAZ::Object Build() { RAZ::Object o; o.SetID('made'); return o; }\n"
                           "void Load() { self(\"load\", new Zove::Table); SetProperty(self, \"after\", new Zove::Table); }\n");
    view->ChooseProgram(folder.Wide("arp.c").GetView(), false);
    view->OnUpdate();
    Tessaline::ScriptViewState* state = Tessaline::ScriptViewState::Find(*view);
    ASSERT_NE(state, nullptr);
    // This reference keeps the old context alive after its program is replaced. It also keeps its
    // address taken, so the comparison at the end cannot be misled by a new context in the same
    // place.
    Strova::Reference<Strova::VM::Context> shown = state->view;
    const auto* load = Strova::VM::QueryFunction<void>(shown->GetExecutable(), Strova::Key("Load").value, Strova::VM::kGlobal);
    ASSERT_NE(load, nullptr);

    EXPECT_TRUE(shown->DoCall(*load));
    // The editor sets its script pointer only in the constructor, so reading the new path through
    // it shows that the component stayed and only its program changed.
    EXPECT_EQ(view->script->GetProgram().GetView(), folder.Wide("other.c").GetView());
    // Starts as null so that a property that was not found can be told from one that was.
    Strova::Object* stored = nullptr;
    view->script->GetPropertyStore().OnQueryObject(
        Strova::Address(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<Strova::Object>::value), Strova::Key("after")),
        stored);
    EXPECT_NE(stored, nullptr) << "stored for the program that runs now";
    view->OnUpdate();
    // The state is looked up anew after the update, because the one found earlier belongs to the
    // view before the change.
    EXPECT_NE(Tessaline::ScriptViewState::Find(*view)->view.Get(), shown.Get()) << "the view is built again";
}
} // namespace
