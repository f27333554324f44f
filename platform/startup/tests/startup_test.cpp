#include "platform/audio/audio.h"
#include "platform/display/display.h"
#include "platform/panels/panels.h"
#include "platform/runloop/application.h"
#include "platform/startup/startup.h"
#include "platform/windowing/offscreen.h"
#include "testing/alsa_probe.h"
#include "testing/xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using namespace Platform;
using Startup::Backends;

std::vector<std::string> DeviceNames(Audio::Hardware& hardware)
{
    std::vector<Audio::DeviceID> devices;
    hardware.GetDevices(devices);
    std::vector<std::string> names;
    for (Audio::DeviceID device : devices)
    {
        char name[256] = {};
        hardware.GetDeviceName(device, name, sizeof name);
        names.emplace_back(name);
    }
    return names;
}

TEST(Startup, ChoosesHeadlessWhenAskedOrWithoutADisplay)
{
    struct Case
    {
        bool headless;
        const char* display; // null: unset
        Backends expected;
    };
    for (const Case& c : {Case{false, ":5", Backends::kDesktop}, Case{true, ":5", Backends::kHeadless},
                          Case{false, "", Backends::kHeadless}, Case{false, nullptr, Backends::kHeadless}})
    {
        if (c.display)
            setenv("DISPLAY", c.display, 1);
        else
            unsetenv("DISPLAY");
        EXPECT_EQ(Startup::ChooseBackends(c.headless), c.expected)
            << "headless " << c.headless << ", DISPLAY " << (c.display ? c.display : "unset");
    }
}

// Even with a display named and ALSA offering a device, headless means no stand-in looks
// for either.
TEST(Startup, HeadlessPicksEveryHeadlessBackend)
{
    Testing::AlsaProbe alsa;
    setenv("DISPLAY", ":987654", 1);
    std::string error;
    ASSERT_TRUE(Startup::SelectBackends(Backends::kHeadless, error)) << error;

    EXPECT_EQ(Runloop::GetXConnection(), nullptr);
    EXPECT_NE(dynamic_cast<Windowing::Offscreen*>(&Windowing::GetBackend()), nullptr);
    EXPECT_NE(dynamic_cast<Display::Headless*>(&Display::GetBackend()), nullptr);
    EXPECT_NE(dynamic_cast<Panels::Headless*>(&Panels::GetBackend()), nullptr);
    EXPECT_EQ(DeviceNames(Audio::GetHardware()), std::vector<std::string>{Audio::kNullDeviceName});

    std::vector<std::string> offered = DeviceNames(*Audio::CreateHardware(Audio::Backend::kAlsa));
    EXPECT_NE(std::find(offered.begin(), offered.end(), Testing::AlsaProbe::kDeviceName), offered.end())
        << "the ALSA configuration of this test is not read";
}

TEST(Startup, ADisplayThatCannotBeOpenedChangesNothing)
{
    std::string error;
    ASSERT_TRUE(Startup::SelectBackends(Backends::kHeadless, error)) << error;
    setenv("DISPLAY", ":987654", 1);
    EXPECT_FALSE(Startup::SelectBackends(Backends::kDesktop, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Runloop::GetSelectedBackend(), Runloop::Backend::kHeadless);
    EXPECT_EQ(Audio::GetSelectedBackend(), Audio::Backend::kHeadless);
    EXPECT_EQ(Panels::GetSelectedBackend(), Panels::Choice::kHeadless);
}

TEST(Startup, DesktopPicksEveryDesktopBackend)
{
    Testing::Xvfb server;
    ASSERT_TRUE(server.IsRunning()) << server.GetError();
    setenv("DISPLAY", server.GetDisplay().c_str(), 1);
    std::string error;
    ASSERT_TRUE(Startup::SelectBackends(Backends::kDesktop, error)) << error;

    EXPECT_NE(Runloop::GetXConnection(), nullptr);
    EXPECT_EQ(dynamic_cast<Windowing::Offscreen*>(&Windowing::GetBackend()), nullptr);
    EXPECT_EQ(dynamic_cast<Display::Headless*>(&Display::GetBackend()), nullptr);
    EXPECT_NE(dynamic_cast<Panels::Desktop*>(&Panels::GetBackend()), nullptr);
    EXPECT_EQ(Audio::GetSelectedBackend(), Audio::Backend::kAlsa);
}
} // namespace
