#include "strova/system/osx/tests/app_test_product.h"

#include "strova/system/osx/audio_plugin_standalone.h"

namespace AppTest
{
namespace
{
using Platform::Runloop::Application;
using Platform::Runloop::kModifierCommand;
using Platform::Runloop::MenuAction;

class AppDelegate : public AppFixture
{
protected:
    void Launch()
    {
        Application::Shared().SetDelegate(&delegate);
        EXPECT_EQ(Application::Shared().Main(0, nullptr), 0);
    }
    void TearDown() override
    {
        if (!Application::Shared().IsTerminated()) Application::Shared().Terminate();
        Strova::System::exit();
        AppFixture::TearDown();
    }
    // The application menu as "title/key" entries, separators as "-".
    std::vector<std::string> MenuTable()
    {
        std::vector<std::string> table;
        Platform::Runloop::Menu* bar = Application::Shared().GetMainMenu();
        if (!bar || bar->GetCount() != 1 || !bar->GetItem(0).GetSubmenu()) return {"no application menu"};
        Platform::Runloop::Menu& menu = *bar->GetItem(0).GetSubmenu();
        for (std::size_t i = 0; i < menu.GetCount(); ++i)
        {
            const Platform::Runloop::MenuItem& item = menu.GetItem(i);
            if (item.IsSeparator())
                table.push_back("-");
            else
                table.push_back(item.GetTitle() + "/" + static_cast<char>(item.GetKeyEquivalent()));
        }
        return table;
    }

    NS_AppDelegate delegate;
};

TEST_F(AppDelegate, LaunchRunsTheProductInOrderAndBuildsTheBareMenu)
{
    Launch();
    EXPECT_EQ(Log(), (std::vector<std::string>{"OnInit", "OnOpenEditor"}));
    EXPECT_EQ(MenuTable(), (std::vector<std::string>{"Hide/h", "-", "Quit/q"})) << "no leading separator";
    EXPECT_TRUE(Application::Shared().IsActive());
    EXPECT_TRUE(Application::Shared().IsIgnoringOtherApps());
    ASSERT_EQ(Instance::GetList().GetCount(), 1u);
    Common::Standalone<AudioPlugin>* host = delegate.GetHost();
    EXPECT_EQ(&host->GetLibrary(), &GetApp());
    EXPECT_TRUE(host->Is<AudioPlugin>());
    EXPECT_STREQ(host->GetClass().name, "System::AudioPlugin");
    EXPECT_FALSE(host->GetEditor().IsNull());

    EXPECT_TRUE(Application::Shared().PerformKeyEquivalent(U'h', kModifierCommand));
    EXPECT_TRUE(Application::Shared().IsHidden());
}

struct Chosen
{
    std::string order;
};
Chosen g_chosen;

void OnMenu3(void*) { g_chosen.order += "notified "; }

TEST_F(AppDelegate, ProductEntriesComeFirstAndNotifyBeforeTheirAction)
{
    g_chosen.order.clear();
    g_configure = [](AudioPlugin::Configuration& c)
    {
        c.activate = 0;
        c.menuEntries.Push(AudioPlugin::MenuEntry(
            Array<wchar_t>(L"Preferences"), FnOfType<void()>([] { g_chosen.order += "action"; }), L','));
    };
    Launch();
    EXPECT_EQ(MenuTable(), (std::vector<std::string>{"Preferences/,", "-", "Hide/h", "-", "Quit/q"}));
    EXPECT_FALSE(Application::Shared().IsIgnoringOtherApps());
    EXPECT_EQ(NS_AppDelegate::GetMenuEntries().GetSize(), 1u) << "the menu keeps the entries";

    Reference<Common::Callback> listener = CreateListener(kNotificationMenu1, nullptr, OnMenu3);
    EXPECT_TRUE(Application::Shared().PerformKeyEquivalent(U',', kModifierCommand));
    EXPECT_EQ(g_chosen.order, "notified action");
}

TEST_F(AppDelegate, AnEntryWithoutAnActionDoesNothingWhenChosen)
{
    g_configure = [](AudioPlugin::Configuration& c)
    {
        c.menuEntries.Push(AudioPlugin::MenuEntry(Array<wchar_t>(L"First"), FnOfType<void()>(), L'1'));
        c.menuEntries.Push(AudioPlugin::MenuEntry(Array<wchar_t>(L"Second \U0001D11E"),
                                                  FnOfType<void()>(std::function<void()>()), L'2'));
        c.menuEntries.Push(AudioPlugin::MenuEntry(Array<wchar_t>(L"Third"), FnOfType<void()>(), 0));
    };
    Launch();
    EXPECT_EQ(MenuTable()[1], "Second \xF0\x9D\x84\x9E/2") << "titles are UTF-8";
    g_chosen.order.clear();
    Reference<Common::Callback> listener = CreateListener(kNotificationMenu2, nullptr, OnMenu3);
    EXPECT_NO_THROW(Application::Shared().PerformKeyEquivalent(U'1', kModifierCommand));
    EXPECT_NO_THROW(Application::Shared().PerformKeyEquivalent(U'2', kModifierCommand));
    EXPECT_EQ(g_chosen.order, "notified ");
    // A third entry has no list of its own to notify.
    Platform::Runloop::Menu& menu = *Application::Shared().GetMainMenu()->GetItem(0).GetSubmenu();
    EXPECT_NO_THROW(Application::Shared().Perform(menu.GetItem(2)));
    EXPECT_EQ(menu.GetItem(3).GetAction(), MenuAction::kNone) << "separator";
}

TEST_F(AppDelegate, QuitKeyTakesEverythingDownInReverse)
{
    Launch();
    Log().clear();
    EXPECT_TRUE(Application::Shared().PerformKeyEquivalent(U'q', kModifierCommand));
    EXPECT_TRUE(loop.IsStopping());
    EXPECT_EQ(Log(), (std::vector<std::string>{"window gone", "OnCloseEditor", "OnDeinit", "client gone"}));
    EXPECT_TRUE(Instance::GetList().Empty());
    EXPECT_EQ(delegate.GetHost(), nullptr);
    EXPECT_TRUE(NS_AppDelegate::GetMenuEntries().Empty());
}

TEST_F(AppDelegate, AProductWithoutAClientStillRunsAndQuits)
{
    g_createClient = false;
    Launch();
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(delegate.GetHost()->GetClient(), nullptr);
    Quit();
    loop.Advance(0);
    EXPECT_TRUE(Application::Shared().IsTerminated());
    EXPECT_TRUE(Instance::GetList().Empty());
}
} // namespace
} // namespace AppTest
