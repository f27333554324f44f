// The editor's main view as the program makes it: the dispatcher's product view is the real
// root view, its plug-in browser the side bar's first pane, and the browser's "Manage VST
// Folders" opens the main view's preferences on the File page.
#include "app/constants.h"
#include "app/folders.h"
#include "app/services.h"
#include "app/ui/modules/plugin_browser.h"
#include "app/ui/shell/assignment_pane.h"
#include "app/ui/shell/folder_dialog.h"
#include "app/ui/shell/main_view_impl.h"
#include "app/ui/shell/tests/recording_menu.h"
#include "app/ui/shell/tests/shell_instance.h"
#include "app/utilities.h"
#include "engine/tests/support.h"
#include "zove/network.h"
#include "strova/data/codec.h"
#include "strova/vm/compiler/ide_client.h"
#include "strova/glx/standard_messages.h"
#include "app/views/root_view.h"
#include "quib/kit/prefs_dialog.h"
#include "quib/settings.h"
#include "strova/glx/desktop.h"
#include "strova/glx/window.h"
#include "strova/system/osx/osx_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
using namespace Strova;

// On the process's test world, as the other view tests of this program: a fixture that built
// its own application object could not share the process with them.
class MainViewPanesTest : public ShellTest::InstanceFixture
{
protected:
    void SetUp() override
    {
        InstanceFixture::SetUp();
        window = KitTest::Make<RAZ::Window>(platform, Strova::Detail::gNullObject);
    }
    void TearDown() override
    {
        if (!view.IsNull()) window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        view = Reference<Tessaline::MainView>();
        window = nullptr;
        Tessaline::GetFeatures().entries.clear();
        IDE::Global::SetEnabled(false);
        InstanceFixture::TearDown();
    }
    static File::PropertySet& Settings() { return Quib::Library::Get()->GetSettings(); }
    Tessaline::MainViewImpl& Open()
    {
        view = Tessaline::MainView::Create(*instance, instance->GetRoot());
        window->SetContent(*view);
        return static_cast<Tessaline::MainViewImpl&>(*view);
    }
    static std::vector<std::string> Names(Tessaline::MainViewImpl& impl)
    {
        std::vector<std::string> names;
        for (const Array<char>& name : impl.names)
            names.emplace_back(name.GetData(), name.GetSize());
        return names;
    }

    System::Detail::NullWindow platform;
    Reference<RAZ::Window> window;
    Reference<Tessaline::MainView> view;
};

TEST_F(MainViewPanesTest, TheRootViewsPluginBrowserIsTheFirstOfFivePanesAndShown)
{
    Tessaline::MainViewImpl& impl = Open();
    EXPECT_EQ(Names(impl), (std::vector<std::string>{"PluginBrowser", "Lirrow", "Files", "AsgnMngr", "History"}));
    EXPECT_EQ(impl.tabStrip.GetNumChildren(), 5u);
    ASSERT_EQ(impl.paneStack.GetNumItems(), 5u);
    auto* browser = dynamic_cast<Tessaline::PluginBrowser*>(&impl.paneStack.GetItem(0));
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(impl.paneStack.GetIndex(), 0u);
    EXPECT_NE(dynamic_cast<Tessaline::RootView*>(impl.productView.Get()), nullptr);
    EXPECT_EQ(&browser->rootView, static_cast<RAZ::Object*>(impl.productView.Get())) << "the browser places on the root view";
    ASSERT_NE(impl.GetAssignmentEditor(), nullptr);
    EXPECT_NE(Tessaline::GetAssignmentEditor(*impl.GetAssignmentEditor()), nullptr) << "the real assignment editor";
}

TEST_F(MainViewPanesTest, ManageVstFoldersOpensThePreferencesOnTheFilePage)
{
    Tessaline::MainViewImpl& impl = Open();
    Quib::PrefsDialog* prefs = impl.GetPrefsDialog();
    ASSERT_NE(prefs, nullptr) << "made at the first attachment";
    ASSERT_FALSE(prefs->IsVisible());
    auto* browser = dynamic_cast<Tessaline::PluginBrowser*>(&impl.paneStack.GetItem(0));
    ASSERT_NE(browser, nullptr);
    browser->ManageFolders();
    EXPECT_TRUE(prefs->IsVisible());
    ASSERT_LT(prefs->page, prefs->GetNumPages());
    EXPECT_NE(dynamic_cast<Tessaline::FolderDialog*>(&prefs->GetPage(prefs->page)), nullptr);
}

// The header's buttons act on a left press; a right press goes on, leaving the side bar, its
// pane and the history as they were.
TEST_F(MainViewPanesTest, OnlyALeftPressOnAHeaderButtonActs)
{
    Tessaline::MainViewImpl& impl = Open();
    using Impl = Tessaline::MainViewImpl;
    Zove::Network& network = instance->GetNetwork();
    const struct
    {
        const char* name;
        RAZ::Object& (*button)(Impl&);
        u32 (*state)(Impl&, Zove::Network&);
    } cases[] = {
        {"second pane's tab", [](Impl& v) -> RAZ::Object& { return *v.tabs[1]; },
         [](Impl& v, Zove::Network&) { return v.paneStack.GetIndex(); }},
        {"close browser", [](Impl& v) -> RAZ::Object& { return v.closeBrowser; },
         [](Impl& v, Zove::Network&) { return u32(v.modeBits); }},
        {"open browser", [](Impl& v) -> RAZ::Object& { return v.openBrowser; },
         [](Impl& v, Zove::Network&) { return u32(v.modeBits); }},
        {"undo", [](Impl& v) -> RAZ::Object& { return v.undo; },
         [](Impl&, Zove::Network& n) { return u32(n.CanUndo()) | u32(n.CanRedo()) << 1; }},
        {"redo", [](Impl& v) -> RAZ::Object& { return v.redo; },
         [](Impl&, Zove::Network& n) { return u32(n.CanUndo()) | u32(n.CanRedo()) << 1; }},
    };
    // One step to undo and then redo.
    Reference<Tessaline::Engine::Module> probe(new (*Strova::Detail::kStandardAllocator)
                                                   EngineTest::Probe(network));
    {
        Zove::Transaction step(network, MakeView(L"Add Probe"));
        instance->GetRoot().AddModule(*probe);
    }
    ASSERT_TRUE(network.CanUndo());
    for (const auto& c : cases)
    {
        const u32 before = c.state(impl, network);
        RAZ::MouseDownMsg right(true, false);
        c.button(impl).Emit(right);
        EXPECT_EQ(c.state(impl, network), before) << "a right press on the " << c.name << " button";
        RAZ::MouseDownMsg left(false, false);
        c.button(impl).Emit(left);
        EXPECT_NE(c.state(impl, network), before) << "a left press on the " << c.name << " button";
    }
}

TEST_F(MainViewPanesTest, InPlayerModeThereIsNoPluginBrowser)
{
    const u8 on = 1;
    Quib::Detail::StoreSetting(Settings(), Tessaline::kPlayer, ArrayViewOfType<const u8>(&on, 1));
    Tessaline::MainViewImpl& impl = Open();
    EXPECT_EQ(Names(impl), (std::vector<std::string>{"Lirrow", "Files", "AsgnMngr", "History"}));
}

// Every feature on, the IDE on and the root view's hint file in its store: the whole menu.
TEST_F(MainViewPanesTest, TheApplicationMenuWithEveryFeatureOnAndPlayerModeStoresTheSetting)
{
    auto& features = Tessaline::GetFeatures().entries;
    features = {{Tessaline::kPlayer.value, true}, {Key("ScreenCapture").value, true}};
    std::sort(features.begin(), features.end());
    IDE::Global::SetEnabled(true);
    Tessaline::MainViewImpl& impl = Open();
    Reference<EditorTest::RecordingMenu> menu(new (*Strova::Detail::kStandardAllocator) EditorTest::RecordingMenu());
    impl.PopulateApplicationMenu(*menu);
    std::vector<std::string> lines = menu->Lines();
    const auto player = std::find(lines.begin(), lines.end(), "Player Mode");
    ASSERT_NE(player, lines.end()) << ::testing::PrintToString(lines);
    const std::vector<std::string> editors(lines.begin(), player);
    ASSERT_GE(editors.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(editors.begin(), editors.begin() + 3), (std::vector<std::string>{"Reset", "Open >", "Save"}))
        << "the root view's file entries first";
    EXPECT_EQ(editors.back(), "-");
    std::vector<std::string> ours(player, lines.end());
    std::vector<std::string> want{"Player Mode", "-", "Enable Profiling", "-"};
    if (impl.resizable) want.push_back("Window Size >");
    for (const char* line : {"Start ScreenCapture", "-", "QuickStart Guide", "User Manual", "-", "Install SoundPack",
                             "Setup", "-", "Quit"})
        want.push_back(line);
    EXPECT_EQ(ours, want);

    // "Player Mode" stores the encoded bool under the key of "Player"; the next editor the
    // dispatcher makes is the player's, without the browser.
    RAZ::MouseDownMsg press(false, false);
    menu->Find("Player Mode")->object->Send(press, *menu->Find("Player Mode")->object);
    const ArrayViewOfType<const u8> stored = Quib::Detail::GetSetting(Settings(), Tessaline::kPlayer);
    Array<u8> encoded;
    Data::Encoder encoder(encoded);
    Data::Encode(encoder, true);
    EXPECT_EQ(std::vector<u8>(stored.begin(), stored.end()), std::vector<u8>(encoded.begin(), encoded.end()));
    // The restart runs at the clock's next tick: every host's editor closes and opens again.
    System::OSX::App::Acquire().GetSignal(System::kNotificationClock).Notify();
    window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
    view = Reference<Tessaline::MainView>();
    EXPECT_EQ(Names(Open()), (std::vector<std::string>{"Lirrow", "Files", "AsgnMngr", "History"}));
}

// Player mode switched on, then its optional feature switched off on the Info page: the item
// still leads back, and once back it goes with the feature.
TEST_F(MainViewPanesTest, PlayerModeCanBeLeftAfterItsFeatureIsSwitchedOff)
{
    Tessaline::GetFeatures().entries.clear();
    const u8 on = 1;
    Quib::Detail::StoreSetting(Settings(), Tessaline::kPlayer, ArrayViewOfType<const u8>(&on, 1));
    Tessaline::MainViewImpl& impl = Open();
    auto populate = [&impl] {
        Reference<EditorTest::RecordingMenu> menu(new (*Strova::Detail::kStandardAllocator) EditorTest::RecordingMenu());
        impl.PopulateApplicationMenu(*menu);
        return menu;
    };
    Reference<EditorTest::RecordingMenu> menu = populate();
    ASSERT_NE(menu->Find("Player Mode"), nullptr) << ::testing::PrintToString(menu->Lines());
    RAZ::MouseDownMsg press(false, false);
    menu->Find("Player Mode")->object->Send(press, *menu->Find("Player Mode")->object);
    EXPECT_FALSE(Tessaline::IsPlayer());
    EXPECT_EQ(populate()->Find("Player Mode"), nullptr) << "without the feature, normal mode offers none";
}

// Behind the player view the root view is out of the window while every edit reaches it through
// the root's notices: after the first, a notice marks no more than the shown main view's own
// change, and the root view's waiting update runs once the player view goes.
TEST_F(MainViewPanesTest, BehindThePlayerViewRootNoticesMarkOnlyTheShownViewsChange)
{
    Tessaline::GetFeatures().entries = {{Tessaline::kPlayer.value, true}};
    Tessaline::MainViewImpl& impl = Open();
    impl.TogglePlayerView();
    RAZ::Object& root = *impl.productView;
    ASSERT_FALSE(root.HasWindow());
    RAZ::Core::Object::BringUpToDate(impl);
    RAZ::Core::Object::BringUpToDate(root);
    ASSERT_FALSE(root.IsUpdateWaiting());
    Zove::Module::Notify(instance->GetRoot(), 0);
    EXPECT_TRUE(root.IsUpdateWaiting());
    for (int i = 0; i < 2; ++i)
    {
        RAZ::Core::Object::BringUpToDate(impl);
        const u32 before = *RAZ::Core::desktop->changeWatch;
        Zove::Module::Notify(instance->GetRoot(), 0);
        EXPECT_LE(*RAZ::Core::desktop->changeWatch - before, 1u) << "the main view's own change only";
    }
    impl.TogglePlayerView();
    ASSERT_TRUE(root.HasWindow());
    RAZ::Core::Object::BringUpToDate(impl);
    EXPECT_FALSE(root.IsUpdateWaiting()) << "the waiting update ran once shown";
}
} // namespace
