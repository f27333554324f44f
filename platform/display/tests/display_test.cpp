/*
 * Checks the conversion to screens and the parsing of the scale as plain functions, then the
 * headless, fake and XRandR backends through GetBackend. The backend tests change process-wide
 * state, so they select the run loop backend they need and put back what they installed. The last
 * test needs a running Xvfb server.
 */
#include "platform/display/display.h"
#include "platform/runloop/application.h"
#include "platform/runloop/x_connection.h"
#include "testing/xvfb.h"

#include <gtest/gtest.h>
// After gtest: Xlib defines Bool and Status as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace Platform::Display
{
namespace
{
TEST(Display, MonitorsBecomeScreensAboveTheMainScreensBottomLeft)
{
    // Primary 1920x1080 at (1280, 0); a 1280x1024 monitor to its left, tops aligned.
    std::vector<Monitor> monitors = {{1280, 0, 1920, 1080}, {0, 0, 1280, 1024}};
    std::vector<Screen> at1 = ToScreens(monitors, 1);
    ASSERT_EQ(at1.size(), 2u);
    EXPECT_EQ(at1[0], (Screen{0, 0, 1920, 1080, 1}));
    // The left monitor ends at x 0, so it starts at -1280. Its bottom is at pixel row 1024 against
    // the main screen's 1080, which leaves it 56 above the origin.
    EXPECT_EQ(at1[1], (Screen{-1280, 56, 1280, 1024, 1}));
    std::vector<Screen> at2 = ToScreens(monitors, 2);
    // At scale 2 the offsets are divided as well as the sizes: -1280 becomes -640 and 56 becomes
    // 28.
    EXPECT_EQ(at2[1], (Screen{-640, 28, 640, 512, 2}));
    EXPECT_TRUE(ToScreens({}, 1).empty());
}

TEST(Display, ScaleComesFromWholeXftDpiLines)
{
    struct Case
    {
        const char* resources;
        double scale;
    } cases[] = {
        {"", 1},
        {"Xft.dpi:\t96\n", 1},
        {"Xft.antialias:\t1\nXft.dpi:\t192\n", 2},
        {"Xft.dpi: 144\n", 1}, // 1.5: no fractional factors
        {"Xft.dpi:\t288\n", 3},
        {"Xft.dpi:\t48\n", 1},
        {"MyApp.Xft.dpi:\t192\n", 1},
        {"Xft.dpi:\tlarge\n", 1},
        {"Xft.dpi: inf\n", 1},
        {"Xft.dpi: nan\n", 1},
        {"Xft.dpi: -192\n", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScaleFromResources(c.resources), c.scale) << c.resources;
}

TEST(Display, HeadlessWithoutAConnectionAndFakeCallsBack)
{
    std::string error;
    ASSERT_TRUE(Runloop::SelectBackend(Runloop::Backend::kHeadless, "", error));
    std::vector<Screen> screens = GetBackend().GetScreens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0], (Screen{0, 0, 1920, 1080, 1}));

    Fake fake;
    // The fake is a local that stays installed until SetBackend(nullptr) below, which has to run
    // before it goes out of scope.
    SetBackend(&fake);
    int calls = 0;
    auto count = [](std::uint32_t, std::uint32_t, void* c) { ++*static_cast<int*>(c); };
    GetBackend().AddReconfigurationCallback(count, &calls);
    fake.Reconfigure({Screen{0, 0, 800, 600, 2}});
    GetBackend().RemoveReconfigurationCallback(count, &calls);
    // Comes after the removal, so the count must stay at 1.
    fake.Reconfigure({});
    EXPECT_EQ(calls, 1);
    SetBackend(nullptr);
}

TEST(Display, XRandRReportsTheServersScreenAndItsResourceScale)
{
    Testing::Xvfb server("1600x1200x24");
    ASSERT_TRUE(server.IsRunning()) << server.GetError();
    std::string error;
    ASSERT_TRUE(Runloop::SelectBackend(Runloop::Backend::kX11, server.GetDisplay(), error)) << error;
    std::vector<Screen> screens = GetBackend().GetScreens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0], (Screen{0, 0, 1600, 1200, 1}));

    // Desktops publish their scale this way (xrdb); the next look sees it.
    ::Display* display = Runloop::GetXConnection()->GetDisplay();
    const char resources[] = "Xft.dpi:\t192\n";
    // Format 8 makes the length a count of bytes, and the backend reads the scale only from a
    // property of that format. The terminating null is left out of the length.
    XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources), sizeof resources - 1);
    XSync(display, False);
    screens = GetBackend().GetScreens();
    // 192 / 96 gives 2, so the same 1600 x 1200 pixels become 800 x 600 points.
    EXPECT_EQ(screens[0], (Screen{0, 0, 800, 600, 2}));
    // Leaves the X11 backend while the server is still running, as the local server object is
    // destroyed when the test ends.
    ASSERT_TRUE(Runloop::SelectBackend(Runloop::Backend::kHeadless, "", error));
}
} // namespace
} // namespace Platform::Display
