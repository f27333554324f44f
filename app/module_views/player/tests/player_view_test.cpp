// The player view over a product instance: one editor under the header, files opened as the
// whole project in one undo step, the importers' types, and the group views it stands under.
#include "app/module_views/player/player_view.h"

#include "app/editor_init.h"
#include "app/interface/insertion.h"
#include "app/interface/structure.h"
#include "app/ui/shell/tests/shell_instance.h"
#include "app/ui/shell/transport_view.h"
#include "app/views/group_view.h"
#include "engine/groups/group.h"
#include "engine/groups/root.h"
#include "engine/players/event_player.h"
#include "engine/tests/support.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/message.h"
#include "strova/glx/standard_messages.h"
#include "testing/tool_runner.h"
#include "zove/network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using namespace Strova;
using Tessaline::Editor;
using Tessaline::PlayView;

// An editor with one item in its own header, counting the edits and pop-up requests that reach it.
class HeaderedEditor : public Editor
{
public:
    // `item` has its initialiser at its declaration, so it exists before this body runs. Calling
    // EnableHeader is what gives the editor a header to lend from.
    explicit HeaderedEditor(Tessaline::Engine::Module& module) : Editor(module, 0)
    {
        item->SetParent(EnableHeader().left);
    }
    // Counts first and then passes the message on, so the base class still handles it as for any
    // editor.
    bool OnMessage(RAZ::Object& source, RAZ::Msg& message) override
    {
        if (message.key == RAZ::Keys::kTransaction) ++edits;
        if (message.key == RAZ::Keys::kMenuOpen) ++menus;
        return Editor::OnMessage(source, message);
    }
    Reference<RAZ::Object> item{new (*Strova::Detail::kStandardAllocator) RAZ::Object()};
    int edits = 0;
    int menus = 0;
};

// Direct children only, in sibling order, so comparing two results checks identity and order and
// not just the number.
std::vector<RAZ::Object*> Children(RAZ::Object& view)
{
    std::vector<RAZ::Object*> children;
    for (RAZ::Core::Object* c = view.GetFirstChild(); c; c = c->GetNextSibling()) children.push_back(static_cast<RAZ::Object*>(c));
    return children;
}

class PlayerViewTest : public ShellTest::InstanceFixture
{
protected:
    // The base fixture comes first because the view needs its instance. The factory is entered
    // under the class ID of a temporary probe, which replaces whatever editor the table held for
    // that class.
    void SetUp() override
    {
        InstanceFixture::SetUp();
        view = Reference<PlayView, false>(static_cast<PlayView*>(&Tessaline::CreatePlayerView(*instance, Root())));
        Tessaline::InitaliseView(*instance, *view);
        // Probes get an editor with a header of its own.
        view->editorFactories->GetValue().Retrieve(EngineTest::Probe(Network()).GetClass().classID.value) =
            [](Tessaline::Engine::Module& module) -> Strova::Object&
        { return *new (*Strova::Detail::kStandardAllocator) HeaderedEditor(module); };
    }
    void TearDown() override
    {
        // The view goes first, then the modules, and the instance last: the view refers to the
        // root and the modules were built on the network, and both belong to the instance.
        view = nullptr;
        modules.clear();
        InstanceFixture::TearDown();
    }
    Tessaline::Engine::Root& Root() { return instance->GetRoot(); }
    Zove::Network& Network() { return instance->GetNetwork(); }
    Tessaline::iGroup& RootGroup() { return *view->rootGroup; }
    template <class T, class... A> T& Make(A&&... arguments)
    {
        // The fixture keeps its own reference, so the returned one stays usable after the project
        // has dropped the module, or if it was never added to a project at all.
        auto* module = new (*Strova::Detail::kStandardAllocator) T(Network(), std::forward<A>(arguments)...);
        modules.push_back(Reference<Tessaline::Engine::Module>(module));
        return *module;
    }
    std::vector<Zove::Core::Module*> RootModules()
    {
        std::vector<Zove::Core::Module*> found;
        for (Zove::Core::Module* m = Root().GetChildren().GetFirst(); m; m = m->GetNext()) found.push_back(m);
        return found;
    }
    // Two probes in the root, the first focused, and the view brought up to date.
    std::pair<EngineTest::Probe*, EngineTest::Probe*> AddTwoAndFocusTheFirst()
    {
        // Adding the second probe last makes it the one the fallback would choose, so a test that
        // sees the first knows the focus decided it. Calling OnUpdate directly avoids waiting for
        // the signal's update.
        EngineTest::Probe& first = Make<EngineTest::Probe>();
        EngineTest::Probe& second = Make<EngineTest::Probe>();
        Tessaline::Add(RootGroup(), first, false);
        Tessaline::Add(RootGroup(), second, false);
        RootGroup().SetFocus(first);
        view->OnUpdate();
        return {&first, &second};
    }
    std::wstring LastStep()
    {
        // The label is read from the entry before the newest one, so at least two entries must
        // exist in the history.
        const auto label = Network().GetHistoryDescription(*Network().GetNewest()->GetPrev());
        return std::wstring(label.GetData(), label.GetSize());
    }

    Reference<PlayView, false> view;
    std::vector<Reference<Tessaline::Engine::Module>> modules;
};

TEST_F(PlayerViewTest, AnEmptyProjectShowsOnlyTheHeaderWithoutTransportAtTheMinimumSize)
{
    ASSERT_TRUE(RootModules().empty());
    view->OnUpdate();
    // Comparing the whole child list also proves that no editor stands beside the header.
    EXPECT_EQ(Children(*view), (std::vector<RAZ::Object*>{view->playerHeader.Get()}));
    for (RAZ::Object* item : Children(*view->playerHeader))
        EXPECT_EQ(dynamic_cast<Tessaline::TransportView*>(item), nullptr) << "the transport is left out";
    // Looks the bounds up under the same key the view's constructor set them with.
    const auto& bounds = view->SearchMod(Strova::kZeroKey);
    EXPECT_EQ(bounds.min.width, 640.0f);
    EXPECT_EQ(bounds.min.height, 512.0f);
    EXPECT_EQ(bounds.max.width, RAZ::kLarge.width);
}

TEST_F(PlayerViewTest, TheFocusedModulesEditorLendsItsHeaderItemsToThePlayersHeader)
{
    auto [first, second] = AddTwoAndFocusTheFirst();
    // Asserted rather than expected, since everything below reads the editor built for this
    // module.
    ASSERT_EQ(view->shown, first) << "the focus wins over the last module";
    auto* editor = dynamic_cast<HeaderedEditor*>(view->editor.Get());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(Children(*view), (std::vector<RAZ::Object*>{view->playerHeader.Get(), editor}));
    EXPECT_EQ(&editor->item->GetParent(), &view->playerHeader->left) << "moved into the matching area";
    // The header itself stays with its editor and is merely hidden; its items are what moved.
    EXPECT_TRUE(RAZ::Detail::IsHidden(*editor->header));
    // An edit in a moved item still reaches the editor.
    RAZ::Event::Emit(*editor->item, RAZ::Keys::kTransaction, Data::Dynamic());
    EXPECT_EQ(editor->edits, 1);
    // So does a moved pop-up's request for its menu, which the editor fills.
    RAZ::Event::Emit(*editor->item, RAZ::Keys::kMenuOpen, Data::Dynamic());
    EXPECT_EQ(editor->menus, 1);

    // A second update with the focus unchanged must not rebuild the editor, or the user would lose
    // its state on each signal.
    view->OnUpdate();
    EXPECT_EQ(view->editor.Get(), editor) << "the same module keeps its editor";
}

// Each shown editor lends its items, its header's own separator among them; a later editor's
// header must not stand beside what the one before it lent.
TEST_F(PlayerViewTest, ShowingAnotherModuleTakesBackWhatTheEditorBeforeLent)
{
    // Captures both areas as lists of pointers, so they can be compared by count between different
    // editors and by identity against the player's own items.
    auto areas = [this] { return std::make_pair(Children(view->playerHeader->left), Children(view->playerHeader->right)); };
    view->OnUpdate();
    // Taken while the project is empty, so it holds just what the player's header has by itself.
    const auto own = areas();
    auto [first, second] = AddTwoAndFocusTheFirst();
    ASSERT_EQ(view->shown, first);
    const auto lentByFirst = areas();
    // Holds the item beyond the life of its editor, so that its parent can still be asked for
    // after the switch.
    Reference<RAZ::Object> firstItem(static_cast<HeaderedEditor&>(*view->editor).item);

    RootGroup().SetFocus(*second);
    view->OnUpdate();
    ASSERT_EQ(view->shown, second);
    auto* editor = dynamic_cast<HeaderedEditor*>(view->editor.Get());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(&editor->item->GetParent(), &view->playerHeader->left);
    EXPECT_NE(&firstItem->GetParent(), &view->playerHeader->left) << "the first editor's item is gone";
    // The two probes' editors are of the same class and lend equally many items. Anything left
    // behind by the first would make these counts larger.
    EXPECT_EQ(areas().first.size(), lentByFirst.first.size());
    EXPECT_EQ(areas().second.size(), lentByFirst.second.size()) << "no separator of the first editor is left";
    RAZ::Event::Emit(*editor->item, RAZ::Keys::kTransaction, Data::Dynamic());
    EXPECT_EQ(editor->edits, 1) << "the second editor hears its items";

    // An editor without a header of its own leaves only the player's own items.
    Tessaline::Engine::EventPlayer& player = Make<Tessaline::Engine::EventPlayer>();
    // This factory does not call EnableHeader, so SetModule skips the lending and the areas
    // receive nothing new.
    view->editorFactories->GetValue().Retrieve(player.OnGetClassID().value) =
        [](Tessaline::Engine::Module& module) -> Strova::Object& { return *new (*Strova::Detail::kStandardAllocator) Editor(module, 0); };
    Tessaline::Add(RootGroup(), player, false);
    RootGroup().SetFocus(player);
    view->OnUpdate();
    ASSERT_EQ(view->shown, &player);
    // Full equality this time, as the same objects must remain in the same order.
    EXPECT_EQ(areas(), own);
}

// A project emptied under the view (Reset, an undo of the first module) leaves no editor of a
// module that is gone, and none of its header items.
TEST_F(PlayerViewTest, AProjectThatBecomesEmptyShowsOnlyTheHeaderAgain)
{
    // The update comes before the baseline, so that the lists are those of a view that has already
    // settled on an empty project.
    view->OnUpdate();
    const std::vector<RAZ::Object*> own[2] = {Children(view->playerHeader->left), Children(view->playerHeader->right)};
    AddTwoAndFocusTheFirst();
    ASSERT_NE(view->shown, nullptr);
    // Shows that something really was lent; without it the comparisons after the reset would hold
    // even if nothing had ever moved.
    ASSERT_NE(Children(view->playerHeader->left), own[0]);

    Root().Reset();
    ASSERT_TRUE(RootModules().empty());
    // No module is found while `shown` is still set, which is the one case that leads to
    // ClearModule.
    view->OnUpdate();
    EXPECT_EQ(view->shown, nullptr);
    EXPECT_EQ(Children(*view), (std::vector<RAZ::Object*>{view->playerHeader.Get()}));
    EXPECT_EQ(Children(view->playerHeader->left), own[0]);
    EXPECT_EQ(Children(view->playerHeader->right), own[1]);

    // The cleared view must leave its empty state again, here through the last-module fallback
    // because no focus is set explicitly.
    EngineTest::Probe& next = Make<EngineTest::Probe>();
    Tessaline::Add(RootGroup(), next, false);
    view->OnUpdate();
    EXPECT_EQ(view->shown, &next) << "a module added later shows again";
}

// A short editor in the window's smallest size: the room it leaves goes to the editor, and the
// header stays the bar it is.
TEST_F(PlayerViewTest, AShortEditorTakesTheRoomTheHeaderBarLeaves)
{
    EngineTest::Probe& probe = Make<EngineTest::Probe>();
    Tessaline::Add(RootGroup(), probe, false);
    view->OnUpdate();
    ASSERT_EQ(view->shown, &probe);
    auto& editor = static_cast<HeaderedEditor&>(*view->editor);
    // Equal minimum and maximum fix the item at 20 by 24, which gives the bar a known least
    // height.
    RAZ::SetBounds(*editor.item, Key("Test"), RAZ::Size(20, 24), RAZ::Size(20, 24));
    // The editor asks for no more than 200 by 100, far below the window's 640 by 512, so there is
    // spare room to hand out.
    RAZ::SetBounds(editor, Key("Test"), RAZ::Size(200, 100), RAZ::kLarge);
    view->SetSize(PlayView::kMinimumSize);
    {
        // Layout is brought up to date by hand within this scope; the sizes read afterwards depend
        // on it.
        RAZ::Core::Context access;
        RAZ::Core::Object::BringUpToDate(*view);
    }
    const float bar = view->playerHeader->size.height;
    EXPECT_GE(bar, 24.0f);
    EXPECT_LT(bar, 100.0f) << "the header keeps its bar's height";
    // Whatever the bar takes, the editor gets the rest: a bar of 24 would leave 512 - 24 = 488.
    // The upper limit of 100 above catches a header that shares in the spare room.
    EXPECT_EQ(editor.size.height, PlayView::kMinimumSize.height - bar);
    EXPECT_EQ(editor.size.width, PlayView::kMinimumSize.width);
}

TEST_F(PlayerViewTest, WithoutAFocusTheLastModuleIsShown)
{
    EngineTest::Probe& first = Make<EngineTest::Probe>();
    // Both probes go straight into the root and no focus is set, so the view has to fall back to
    // the last child.
    Root().AddModule(first);
    Root().AddModule(Make<EngineTest::Probe>());
    view->OnUpdate();
    ASSERT_NE(view->shown, nullptr);
    EXPECT_EQ(static_cast<Zove::Core::Module*>(view->shown), RootModules().back());
}

TEST_F(PlayerViewTest, OpeningAFileReplacesTheProjectInOneUndoStep)
{
    EngineTest::Probe& before = Make<EngineTest::Probe>();
    Tessaline::Add(RootGroup(), before, false);
    // This player is not added to the project; it only serves to write a valid file, whose
    // extension comes from the module itself.
    Tessaline::Engine::EventPlayer& saved = Make<Tessaline::Engine::EventPlayer>();
    const Array<wchar_t> path = ShellTest::Wide(home.Native("Groove.") + ShellTest::Narrow(saved.OnGetFileExtension()));
    ASSERT_TRUE(saved.Save(path.GetView(), false));

    ASSERT_TRUE(view->OnOpen(path.GetView()));
    const std::vector<Zove::Core::Module*> now = RootModules();
    // The probe added at the start must be gone, so a count of one means replaced and not
    // appended.
    ASSERT_EQ(now.size(), 1u) << "exactly the opened module";
    EXPECT_NE(dynamic_cast<Tessaline::Engine::EventPlayer*>(now[0]), nullptr);
    // The step's label carries the file name with its extension but without the directory.
    EXPECT_EQ(LastStep(), L"Open Groove." + std::wstring(saved.OnGetFileExtension().GetData(), saved.OnGetFileExtension().GetSize()));
    view->OnUpdate();
    EXPECT_EQ(static_cast<Zove::Core::Module*>(view->shown), now[0]);

    Network().Undo();
    const std::vector<Zove::Core::Module*> undone = RootModules();
    ASSERT_EQ(undone.size(), 1u);
    auto* back = dynamic_cast<Zove::Module*>(undone[0]);
    ASSERT_NE(back, nullptr);
    // Compares the class and not the pointer, so the test does not demand that undo returns the
    // very same object.
    EXPECT_EQ(back->OnGetClassID(), before.OnGetClassID()) << "one undo brings the old project back";
}

// An SFZ that polyphone exports from Debian's GM sound font opens as the project's one module.
TEST_F(PlayerViewTest, AnSfzFromDebiansSoundFontOpensAsTheOnlyModule)
{
    const char* const font = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    // A missing tool or sound font fails the test here, with a message, before anything is
    // converted.
    ASSERT_TRUE(Testing::ExpectTool("polyphone", "polyphone"));
    ASSERT_TRUE(std::filesystem::exists(font)) << "install timgm6mb-soundfont";
    // polyphone is a Qt program; it runs without a display this way.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::filesystem::create_directories(home.Native("sfz"));
    // The export has to succeed before its output is searched, since a failed run could leave
    // nothing or only part of the files.
    ASSERT_EQ(Testing::RunProgram({"polyphone", "-3", "-i", font, "-d", home.Native("sfz"), "-o", "tim"}).status, 0);
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.Native("sfz")))
        if (entry.path().extension() == ".sfz") files.push_back(entry.path());
    ASSERT_FALSE(files.empty());
    // Directory iteration has no fixed order, so sorting makes the choice of the first file
    // repeatable.
    std::sort(files.begin(), files.end());
    const std::filesystem::path& file = files.front();

    // Two modules, so that the count after the undo differs from the single opened one.
    Tessaline::Add(RootGroup(), Make<EngineTest::Probe>(), false);
    Tessaline::Add(RootGroup(), Make<EngineTest::Probe>(), false);
    const u32 probe = EngineTest::Probe(Network()).OnGetClassID().value;
    ASSERT_TRUE(view->OnOpen(ShellTest::Wide(file.string()).GetView())) << file;
    const std::vector<Zove::Core::Module*> now = RootModules();
    ASSERT_EQ(now.size(), 1u) << "exactly the opened module";
    auto* opened = dynamic_cast<Zove::Module*>(now[0]);
    ASSERT_NE(opened, nullptr);
    // Rules out that the one module left is an old probe that survived the reset.
    EXPECT_NE(opened->OnGetClassID().value, probe);
    const std::string name = file.filename().string();
    // Widens the name character by character, which is enough for plain ASCII file names.
    EXPECT_EQ(LastStep(), L"Open " + std::wstring(name.begin(), name.end()));
    Network().Undo();
    // Had the reset and the add been separate steps, a single undo would have removed the opened
    // module and left the root empty.
    EXPECT_EQ(RootModules().size(), 2u) << "one step";
}

TEST_F(PlayerViewTest, AFileWithoutImporterChangesNothing)
{
    Tessaline::Add(RootGroup(), Make<EngineTest::Probe>(), false);
    // Remembered before the attempt, as an opening that failed halfway might leave a new step
    // behind even with the module count unchanged.
    const std::wstring step = LastStep();
    const Array<wchar_t> path = ShellTest::Wide(home.Native("notes.xyz"));
    // No module is made and no importer knows the extension, so OnOpen returns false before it
    // reaches the transaction. The file is not created either.
    EXPECT_FALSE(view->OnOpen(path.GetView()));
    EXPECT_EQ(RootModules().size(), 1u);
    EXPECT_EQ(LastStep(), step);
}

TEST_F(PlayerViewTest, FileTypesAreTheProjectsThenEveryImportersInTableOrder)
{
    const Editor::FileTypes types = view->GetSupportedFileTypes();
    const auto& importers = Tessaline::AquireImporters(Network()).GetValue();
    // With fewer than two importers the order check below would prove nothing.
    ASSERT_GT(importers.GetSize(), 1u);
    ASSERT_EQ(types.GetSize(), importers.GetSize() + 1);
    EXPECT_EQ(ShellTest::Narrow(types[0]), ShellTest::Narrow(Root().OnGetFileExtension()));
    // The project's own type takes index 0, so importer i is found at i + 1: the first importer at
    // 1, the second at 2.
    for (u32 i = 0; i < importers.GetSize(); ++i) EXPECT_EQ(ShellTest::Narrow(types[i + 1]), ShellTest::Narrow(importers.GetKey(i)));
}

TEST_F(PlayerViewTest, StartUpInstallsItAndGroupViewsStandOnTheViewTheyWereRegisteredWith)
{
    // Goes through the services table instead of calling CreatePlayerView, which checks that
    // start-up filled in the entry.
    auto make = Tessaline::GetEditorServices().createPlayerView;
    ASSERT_NE(make, nullptr);
    Reference<Strova::Object, false> other(make(*instance, Root()));
    EXPECT_NE(dynamic_cast<PlayView*>(other.Get()), nullptr);

    auto& group = Make<Tessaline::Engine::Group>(u8(1), u8(1), u8(1), u8(1), Tessaline::Engine::kGroupClass);
    Reference<Editor> editor(&Tessaline::CreateView(*view->editorFactories, group));
    auto* groupView = dynamic_cast<Tessaline::GroupView*>(editor.Get());
    ASSERT_NE(groupView, nullptr);
    // The group view must point at the fixture's view, whose factory table made it, and not at the
    // second player view created above.
    EXPECT_EQ(groupView->rootView, view.Get());
    RAZ::Object plain;
    // A plain object is no root view, so the call answers with the shared null object, which is
    // recognised by its address.
    EXPECT_EQ(&Tessaline::GetModuleViewServices().createGroupView(plain, group), &Strova::Detail::gNullObject)
        << "no root view to stand on";
}
} // namespace
