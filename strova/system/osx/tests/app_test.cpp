#include "strova/system/osx/tests/app_test_product.h"

#include "strova/system/files/app_paths.h"
#include "strova/system/files/system_info.h"
#include "strova/system/base/time.h"
#include "testing/temp_folder.h"

#include <cstdlib>
#include <sys/stat.h>

namespace AppTest
{
namespace
{
using AppClock = AppFixture;

struct Calls
{
    std::string order;
    bool quitInA = false;
};

void ListenerA(void* user)
{
    auto* calls = static_cast<Calls*>(user);
    calls->order += 'A';
    if (calls->quitInA) Quit();
    // Quit only asks: this listener, and B after it, still run this tick.
    calls->order += Platform::Runloop::Application::Shared().IsTerminated() ? '!' : '.';
}

void ListenerB(void* user) { static_cast<Calls*>(user)->order += 'B'; }

TEST_F(AppClock, TicksAt40HzAndCallsListenersInTheOrderMade)
{
    Calls calls;
    Reference<Common::Callback> a = CreateListener(kNotificationClock, &calls, ListenerA);
    Reference<Common::Callback> b = CreateListener(kNotificationClock, &calls, ListenerB);
    loop.Advance(1000);
    EXPECT_EQ(calls.order.size(), 3u * 40u);
    EXPECT_EQ(calls.order.substr(0, 6), "A.BA.B");

    b = Reference<Common::Callback>();
    calls.order.clear();
    loop.Advance(50);
    EXPECT_EQ(calls.order, "A.A.") << "a released listener is detached";
}

TEST_F(AppClock, UptimeFollowsTheClockNotTheTickCount)
{
    // Summing 0.025 per tick drifts (80 ticks gave 1.999999999999997) and runs fast at
    // another refresh rate; the uptime is the time since the clock started.
    loop.Advance(25 * 40);
    EXPECT_EQ(GetUpTime(), 1);
    loop.Advance(25 * 40);
    EXPECT_EQ(GetUpTime(), 2);
    EXPECT_DOUBLE_EQ(GetApp().GetUpTime(), 2.0);

    ASSERT_NE(kSetRefreshRate, nullptr);
    kSetRefreshRate(10);
    EXPECT_EQ(loop.GetInterval(GetApp().GetClockTimer()), 10);
    EXPECT_EQ(loop.GetTimerCount(), 1u) << "the old clock is gone";
    Calls calls;
    Reference<Common::Callback> b = CreateListener(kNotificationClock, &calls, ListenerB);
    loop.Advance(1000);
    EXPECT_EQ(calls.order.size(), 100u);
    EXPECT_EQ(GetUpTime(), 3) << "100 ticks of 10 ms are one second";

    // A main thread that stalls gets one late tick, and the uptime is still right.
    calls.order.clear();
    loop.Jump(5000);
    loop.Advance(0);
    EXPECT_EQ(calls.order, "B");
    EXPECT_EQ(GetUpTime(), 8);
}

TEST_F(AppClock, QuitFromAListenerEndsAfterTheTick)
{
    NS_AppDelegate delegate;
    Platform::Runloop::Application& app = Platform::Runloop::Application::Shared();
    app.SetDelegate(&delegate);
    app.Main(0, nullptr);
    Calls calls;
    calls.quitInA = true;
    Reference<Common::Callback> a = CreateListener(kNotificationClock, &calls, ListenerA);
    Reference<Common::Callback> b = CreateListener(kNotificationClock, &calls, ListenerB);
    loop.Advance(25);
    EXPECT_EQ(calls.order, "A.B");
    EXPECT_TRUE(app.IsTerminated());
    EXPECT_TRUE(Instance::GetList().Empty());
    Strova::System::exit();
}

TEST_F(AppClock, DestructionStopsTheClockAndDetachesListeners)
{
    Calls calls;
    Reference<Common::Callback> a = CreateListener(kNotificationClock, &calls, ListenerA);
    EXPECT_TRUE(GetApp().IsClockRunning());
    Rebuild();
    EXPECT_EQ(a->GetSignal(), nullptr);
    EXPECT_EQ(loop.GetTimerCount(), 1u);
    loop.Advance(100);
    EXPECT_EQ(calls.order, "");
}

using AppMachine = AppFixture;

TEST_F(AppMachine, SystemIdentifierHashesTheVolumeIdentifierAnd3ZeroBytes)
{
    auto djb2 = [](const std::string& text)
    {
        std::string bytes = text;
        bytes.resize(39, '\0');
        u64 h = 5381;
        for (char c : bytes)
            h = h * 33 + static_cast<u64>(static_cast<s64>(static_cast<signed char>(c)));
        return h;
    };
    const std::string uuid = "4F6D3E1A-2B7C-4D8E-9F00-A1B2C3D4E5F6";
    struct Case
    {
        const char* name;
        std::string rootUuid;
        std::string machineId;
        u64 expected;
    } cases[] = {
        {"root UUID, upper-cased", "4f6d3e1a-2b7c-4d8e-9f00-a1b2c3d4e5f6", "0123", djb2(uuid)},
        {"machine-id grouped", "", "4f6d3e1a2b7c4d8e9f00a1b2c3d4e5f6", djb2(uuid)},
        {"neither", "", "", 0},
    };
    for (const Case& c : cases)
    {
        machine.mountInfo = "29 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n";
        machine.uuids.clear();
        if (!c.rootUuid.empty()) machine.uuids[{8, 2}] = c.rootUuid;
        machine.machineId = c.machineId;
        Rebuild();
        EXPECT_EQ(GetApp().GetSystemID(), c.expected) << c.name;
    }
    EXPECT_EQ(Strova::System::Detail::FormatSystemIdentifier("abcd-12ef"), "ABCD-12EF")
        << "other forms are kept";
}

// Every folder comes from the environment, so a test can put them all in one place.
class EnvironmentAt
{
public:
    EnvironmentAt(const char* name, const std::string& value)
        : m_name(name), m_had(std::getenv(name) != nullptr), m_old(m_had ? std::getenv(name) : "")
    {
        setenv(name, value.c_str(), 1);
    }
    ~EnvironmentAt()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    std::string m_old;
};

std::string Narrow(const Array<wchar_t>& wide)
{
    std::string text;
    for (wchar_t c : wide)
        text += static_cast<char>(c);
    return text;
}

TEST_F(AppMachine, FoldersFollowTheUsersBaseFoldersAndSharedDataIsWritable)
{
    Testing::TempFolder root;
    std::string r = root.Native();
    mkdir((r + "/shared").c_str(), 0755);
    EnvironmentAt home("HOME", r + "/home"), cache("XDG_CACHE_HOME", r + "/cache"),
        data("XDG_DATA_HOME", r + "/data"), config("XDG_CONFIG_HOME", r + "/config"),
        dirs("XDG_DATA_DIRS", r + "/missing:relative:" + r + "/shared");
    Rebuild();
    OSX::App& app = GetApp();
    EXPECT_EQ(Narrow(app.GetPath(kPathCaches)), r + "/cache/");
    EXPECT_EQ(Narrow(app.GetPath(kPathDesktop)), r + "/home/Desktop/");
    EXPECT_EQ(Narrow(app.GetPath(kPathDocuments)), r + "/home/Documents/");
    EXPECT_EQ(Narrow(app.GetPath(kPathUserSupport)), r + "/data/");
    EXPECT_EQ(Narrow(app.GetPath(kPathSharedSupport)), r + "/shared/") << "the first writable entry";
    std::string program = Narrow(app.GetPath(kPathApplication));
    EXPECT_FALSE(program.empty());
    EXPECT_NE(program.back(), '/');

    // No writable shared folder: one of the user's own, never the user's data folder itself.
    EnvironmentAt none("XDG_DATA_DIRS", r + "/missing");
    Rebuild();
    std::string shared = Narrow(GetApp().GetPath(kPathSharedSupport));
    EXPECT_EQ(shared, r + "/data/Shared/");
    EXPECT_NE(shared, Narrow(GetApp().GetPath(kPathUserSupport)));
    EXPECT_EQ(access(shared.c_str(), W_OK), 0);
}

TEST(AppText, PlatformTextKeepsCodePointsOutsideTheBasicPlaneWhole)
{
    Array<wchar_t> wide = NSStringToWString("a\xC3\xA9\xF0\x9D\x84\x9E"); // a, é, the G clef
    ASSERT_EQ(wide.GetSize(), 3u);
    EXPECT_EQ(wide[1], 0xE9);
    EXPECT_EQ(wide[2], 0x1D11E);
    EXPECT_EQ(NSStringToWString("").GetSize(), 0u);
}
} // namespace
} // namespace AppTest
