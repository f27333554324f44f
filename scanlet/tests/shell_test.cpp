// The small-application shell: start-up properties, the instance, the menu and activation.
#include "scanlet/micro_app.h"
#include "scanlet/tests/test_application.h"
#include "testing/app_fixture.h"
#include "testing/temp_folder.h"

#include "platform/runloop/menu.h"
#include "quib/library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

// Null between tests; a launch that finds it null inserts no properties, which the view tests
// without a window rely on.
void (*ScanletTest::g_onStart)(MicroApp::Properties& properties) = nullptr;

namespace
{
using ScanletTest::g_onStart;

// The shell's library keeps its settings in the user's folders: this program's are its own,
// fixed before anything asks for them.
struct OwnHome
{
    // Runs during static initialization, so the new home stands before main starts a test. The XDG
    // variables go because they would take precedence over HOME.
    OwnHome()
    {
        setenv("HOME", folder.Path().c_str(), 1);
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DESKTOP_DIR"})
            unsetenv(name);
    }
    Testing::TempFolder folder{"scanlet-tests-home"};
} g_home;
} // namespace

void MicroApp::OnStart(Properties& properties)
{
    if (g_onStart) g_onStart(properties);
}

namespace
{
using namespace Strova;

int g_mainRuns = 0;
int g_factoryRuns = 0;
// Global because the start hook is a plain function pointer, so the lambda that inserts this byte
// cannot capture it.
u8 g_activate = 0;
void CountMain() { ++g_mainRuns; }
Object& CountFactory(MicroApp::Instance&)
{
    ++g_factoryRuns;
    // No view is made: the shared null object satisfies the reference the signature asks for.
    return Strova::Detail::gNullObject;
}

class ShellTest : public Testing::AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        g_mainRuns = g_factoryRuns = 0;
    }
    void TearDown() override
    {
        // A test that ended its own launch clears launched, so termination is not sent twice.
        if (launched) delegate.ApplicationWillTerminate();
        // A hook left behind would feed its properties to a later test's launch.
        g_onStart = nullptr;
        AppFixture::TearDown();
    }
    // Installs the hook before launching, since its properties are taken up during the launch, and
    // returns the instance the host holds as its client.
    MicroApp::Instance& Launch(void (*onStart)(MicroApp::Properties&))
    {
        g_onStart = onStart;
        delegate.ApplicationDidFinishLaunching();
        launched = true;
        return *static_cast<MicroApp::Instance*>(delegate.GetHost()->GetClient());
    }
    static std::string Text(const Array<char>& text) { return std::string(text.GetData(), text.GetSize()); }

    MicroApp::Delegate delegate;
    bool launched = false;
};

TEST_F(ShellTest, WithoutPropertiesTheDefaultsHold)
{
    MicroApp::Instance& instance = Launch([](MicroApp::Properties&) {});
    EXPECT_EQ(instance.GetLibrary().GetProductID(), 5381u);
    EXPECT_EQ(Text(instance.GetLibrary().GetMakerName()), "Morvaine");
    EXPECT_EQ(Text(instance.GetLibrary().GetProductName()), "");
    EXPECT_FALSE(instance.HasEditor());
    EXPECT_TRUE(delegate.GetHost()->IsNullWindow());
    EXPECT_TRUE(Platform::Runloop::Application::Shared().IsIgnoringOtherApps());
}

TEST_F(ShellTest, TheNamesAndKeyComeFromTheProperties)
{
    MicroApp::Instance& instance = Launch(
        [](MicroApp::Properties& properties)
        {
            // The property takes raw bytes, so the number goes in as four bytes in the machine's
            // own order and must come back as the same number.
            const u32 key = 0x12345678;
            MicroApp::SetProperty(properties, MicroApp::kProductKey,
                                  ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&key), 4));
            MicroApp::SetText(properties, MicroApp::kMakerName, ArrayViewOfType<const wchar_t>(L"Maker"));
            MicroApp::SetText(properties, MicroApp::kProductName, ArrayViewOfType<const wchar_t>(L"Probe"));
            MicroApp::SetAddress(properties, MicroApp::kMainFunction, &CountMain);
        });
    EXPECT_EQ(instance.GetLibrary().GetProductID(), 0x12345678u);
    EXPECT_EQ(Text(instance.GetLibrary().GetMakerName()), "Maker");
    EXPECT_EQ(Text(instance.GetLibrary().GetProductName()), "Probe");
    EXPECT_EQ(g_mainRuns, 1);
}

TEST_F(ShellTest, ActivationIgnoresOtherApplicationsByBitZero)
{
    // Bits other than zero must not count: 2 and 0xfe (binary 11111110) give false, 1 and 3 give
    // true.
    for (u8 byte : {u8(0), u8(1), u8(2), u8(3), u8(0xfe)})
    {
        g_activate = byte;
        Launch(
            [](MicroApp::Properties& properties)
            { MicroApp::SetProperty(properties, MicroApp::kActivate, ArrayViewOfType<const u8>(&g_activate, 1)); });
        EXPECT_EQ(Platform::Runloop::Application::Shared().IsIgnoringOtherApps(), (byte & 1) != 0) << int(byte);
        // Each byte needs a launch of its own, so this one ends here; TearDown must then not end
        // it again.
        delegate.ApplicationWillTerminate();
        launched = false;
    }
}

TEST_F(ShellTest, WithAViewFactoryTheMainFunctionNeverRuns)
{
    MicroApp::Instance& instance = Launch(
        [](MicroApp::Properties& properties)
        {
            // Both are set, so the zero count below shows that the factory takes the place of the
            // main function.
            MicroApp::SetAddress(properties, MicroApp::kMainFunction, &CountMain);
            MicroApp::SetAddress(properties, MicroApp::kViewFactory, &CountFactory);
        });
    EXPECT_EQ(g_mainRuns, 0);
    EXPECT_TRUE(instance.HasEditor());
    EXPECT_EQ(instance.GetViewFactory(), &CountFactory);
    // The graphics map gains the HD key.
    const Quib::Library::GraphicsConfiguration graphics = instance.GetLibrary().GetGraphicsConfiguration();
    // Search gives a signed index, negative when the key is absent; the check must come before the
    // cast, which would turn -1 into 4294967295.
    const s32 hd = graphics.Search(5862353u);
    ASSERT_GE(hd, 0);
    EXPECT_EQ(graphics.GetValue(u32(hd)), 1u);
}

TEST_F(ShellTest, MenuEndsWithHideAndQuitAndItsEntriesNotifyTheInstance)
{
    MicroApp::Instance& instance = Launch([](MicroApp::Properties&) {});
    std::vector<u32> heard;
    SignalListener<Key> listener(instance.GetSignal(), [&heard](Key key) { heard.push_back(key.value); });
    Platform::Runloop::Menu* bar = Platform::Runloop::Application::Shared().GetMainMenu();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetCount(), 1u);
    Platform::Runloop::Menu* menu = bar->GetItem(0).GetSubmenu();
    ASSERT_NE(menu, nullptr);
    // An empty title stands for a separator and a 0 for no shortcut.
    const std::vector<std::pair<std::string, char32_t>> expected{
        {"About", 0}, {"Preferences", U','}, {"", 0}, {"Hide", U'h'}, {"", 0}, {"Quit", U'q'}};
    // Stops the test on a wrong count, before the loop asks for an item past the end.
    ASSERT_EQ(menu->GetCount(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        const Platform::Runloop::MenuItem& item = menu->GetItem(i);
        EXPECT_EQ(item.IsSeparator(), expected[i].first.empty()) << i;
        if (item.IsSeparator()) continue;
        EXPECT_EQ(item.GetTitle(), expected[i].first);
        EXPECT_EQ(item.GetKeyEquivalent(), expected[i].second) << i;
    }
    Platform::Runloop::Application::Shared().Perform(menu->GetItem(0));
    Platform::Runloop::Application::Shared().Perform(menu->GetItem(1));
    // About and Preferences are heard in the order performed, one key each; Hide and Quit are not
    // performed.
    EXPECT_EQ(heard, (std::vector<u32>{0x0cceddc0u, 0xec7232f7u}));
}
} // namespace
