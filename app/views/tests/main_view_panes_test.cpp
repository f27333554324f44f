// The editor's main view as the program makes it: the dispatcher's product view is the real
// root view, its plug-in browser the side bar's first pane, and the browser's "Manage VST
// Folders" opens the main view's preferences on the File page.
#include "app/constants.h"
#include "app/services.h"
#include "app/ui/modules/plugin_browser.h"
#include "app/ui/shell/assignment_pane.h"
#include "app/ui/shell/folder_dialog.h"
#include "app/ui/shell/main_view_impl.h"
#include "app/ui/shell/tests/windowed_instance_fixture.h"
#include "app/views/root_view.h"
#include "quib/kit/prefs_dialog.h"
#include "quib/settings.h"
#include "strova/glx/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace Strova;

class MainViewPanesTest : public ShellTest::WindowedInstanceFixture
{
protected:
    void TearDown() override
    {
        if (!view.IsNull()) window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        view = Reference<Tessaline::MainView>();
        WindowedInstanceFixture::TearDown();
    }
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

TEST_F(MainViewPanesTest, InPlayerModeThereIsNoPluginBrowser)
{
    const u8 on = 1;
    Quib::Detail::StoreSetting(Settings(), Tessaline::kPlayer, ArrayViewOfType<const u8>(&on, 1));
    Tessaline::MainViewImpl& impl = Open();
    EXPECT_EQ(Names(impl), (std::vector<std::string>{"Lirrow", "Files", "AsgnMngr", "History"}));
}
} // namespace
