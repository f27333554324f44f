/*
 * Checks that one call moves every interface to its headless, desktop or fake backend together,
 * and that a failed choice moves none. The choice and DISPLAY belong to the process and outlast a
 * test, so each test first sets those it relies on. Since the interfaces hide their backends, a
 * backend is recognised by its dynamic type, its address or the device names it lists; ExpectOn
 * and ExpectHeadless do this for all nine interfaces. Tests that need a working display start
 * their own Xvfb server, while the others name one that cannot be opened.
 */
#include "platform/audio/audio.h"
#include "platform/http/http.h"
#include "platform/midi/midi.h"
#include "platform/display/display.h"
#include "platform/panels/panels.h"
#include "platform/runloop/application.h"
#include "platform/startup/startup.h"
#include "platform/windowing/offscreen.h"
#include "platform/windowing/windowing.h"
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

// Returns the names in the order the hardware lists its devices, so callers can compare the whole
// list and notice an extra device too.
std::vector<std::string> DeviceNames(Audio::Hardware& hardware)
{
    std::vector<Audio::DeviceID> devices;
    hardware.GetDevices(devices);
    std::vector<std::string> names;
    for (Audio::DeviceID device : devices)
    {
        // Zeroed for each device, so a call that writes nothing gives an empty name and not the
        // previous device's.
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
    // Only the first row leads to the desktop. The second shows that asking for headless outweighs
    // a named display, the third that an empty DISPLAY counts as none. No display is opened here:
    // ChooseBackends just reads the variable.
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
    // Would fail, or leave an X connection behind, if the headless choice tried the display named
    // above.
    ASSERT_TRUE(Startup::SelectBackends(Backends::kHeadless, error)) << error;

    EXPECT_EQ(Runloop::GetXConnection(), nullptr);
    EXPECT_NE(dynamic_cast<Windowing::Offscreen*>(&Windowing::GetBackend()), nullptr);
    EXPECT_NE(dynamic_cast<Display::Headless*>(&Display::GetBackend()), nullptr);
    EXPECT_NE(dynamic_cast<Panels::Headless*>(&Panels::GetBackend()), nullptr);
    EXPECT_EQ(DeviceNames(Audio::GetHardware()), std::vector<std::string>{Audio::kNullDeviceName});

    // The counter-check: asked directly, ALSA does list the probe's device, so its absence above
    // comes from the headless choice and not from a configuration that was never read.
    std::vector<std::string> offered = DeviceNames(*Audio::CreateHardware(Audio::Backend::kAlsa));
    EXPECT_NE(std::find(offered.begin(), offered.end(), Testing::AlsaProbe::kDeviceName), offered.end())
        << "the ALSA configuration of this test is not read";
}

TEST(Startup, ADisplayThatCannotBeOpenedChangesNothing)
{
    std::string error;
    // Puts the process in a known state first, so that "nothing changed" can be told from what an
    // earlier test left.
    ASSERT_TRUE(Startup::SelectBackends(Backends::kHeadless, error)) << error;
    setenv("DISPLAY", ":987654", 1);
    // SelectBackends tries the run loop before anything else and returns when that fails, so audio
    // and panels are never reached.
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
    // Windows and screens are only checked for not being the headless kind, whereas the panels are
    // checked for the desktop type itself.
    EXPECT_EQ(dynamic_cast<Windowing::Offscreen*>(&Windowing::GetBackend()), nullptr);
    EXPECT_EQ(dynamic_cast<Display::Headless*>(&Display::GetBackend()), nullptr);
    EXPECT_NE(dynamic_cast<Panels::Desktop*>(&Panels::GetBackend()), nullptr);
    // Asks for the choice and not for device names, which would depend on the machine.
    EXPECT_EQ(Audio::GetSelectedBackend(), Audio::Backend::kAlsa);
}

// Each interface's current backend, as the code under test would reach it.
struct Current
{
    // These initialisers run whenever a Current is made, so each object is a snapshot of that
    // moment. The pointers are untyped because only their addresses are compared.
    const void* loop = &Runloop::GetMainLoop();
    const void* windows = &Windowing::GetBackend();
    const void* clipboard = &Windowing::GetClipboard();
    const void* display = &Display::GetBackend();
    const void* audio = &Audio::GetHardware();
    const void* midi = &Midi::GetServices();
    const void* panels = &Panels::GetBackend();
    const void* http = &Http::GetBackend();
    const void* volumes = &Volumes::GetEnvironment();
};

// Expects each interface to answer with the matching member of this very set; another set of the
// same types would fail. `which` names the stage of the test in the failure message.
void ExpectOn(const Startup::Fakes& fakes, const char* which)
{
    const Current now;
    EXPECT_EQ(now.loop, &fakes.loop) << which;
    EXPECT_EQ(now.windows, &fakes.windows) << which;
    EXPECT_EQ(now.clipboard, &fakes.clipboard) << which;
    EXPECT_EQ(now.display, &fakes.display) << which;
    EXPECT_EQ(now.audio, &fakes.audio) << which;
    EXPECT_EQ(now.midi, &fakes.midi) << which;
    EXPECT_EQ(now.panels, &fakes.panels) << which;
    EXPECT_EQ(now.http, &fakes.http) << which;
    EXPECT_EQ(now.volumes, &fakes.volumes) << which;
}

// Expects the state without fakes: no X connection, and each interface on its headless backend
// where it has one.
void ExpectHeadless()
{
    EXPECT_EQ(Runloop::GetXConnection(), nullptr);
    EXPECT_EQ(dynamic_cast<Runloop::FakeLoop*>(&Runloop::GetMainLoop()), nullptr);
    Windowing::Backend& windows = Windowing::GetBackend();
    EXPECT_NE(dynamic_cast<Windowing::Offscreen*>(&windows), nullptr);
    EXPECT_EQ(dynamic_cast<Windowing::Fake*>(&windows), nullptr);
    EXPECT_NE(dynamic_cast<Windowing::MemoryClipboard*>(&Windowing::GetClipboard()), nullptr);
    EXPECT_NE(dynamic_cast<Display::Headless*>(&Display::GetBackend()), nullptr);
    EXPECT_NE(dynamic_cast<Panels::Headless*>(&Panels::GetBackend()), nullptr);
    EXPECT_EQ(DeviceNames(Audio::GetHardware()), std::vector<std::string>{Audio::kNullDeviceName});
    // Midi, http and volumes fall back to their real backends and have no headless one, so all
    // that can be asked is that the fake is gone.
    EXPECT_EQ(dynamic_cast<Midi::Fake*>(&Midi::GetServices()), nullptr);
    EXPECT_EQ(dynamic_cast<Http::Fake*>(&Http::GetBackend()), nullptr);
    EXPECT_EQ(dynamic_cast<Volumes::Fake*>(&Volumes::GetEnvironment()), nullptr);
}

// With ALSA offering a device, a display named and nothing chosen before, no interface
// reaches a real backend once the fakes are chosen, a setter still overrides one, and
// null then falls back to the headless backend, never to ALSA or the display.
TEST(Startup, FakesAnswerForEveryInterfaceAndSettersStillOverride)
{
    Testing::AlsaProbe alsa;
    setenv("DISPLAY", ":987654", 1);
    // The reference points into the set that startup owns and holds only until the next choice
    // that replaces or drops the fakes.
    Startup::Fakes& fakes = Startup::SelectFakes();
    EXPECT_EQ(Startup::GetFakes(), &fakes);
    ExpectOn(fakes, "chosen");

    // The handles drive what the code under test sees.
    fakes.loop.Advance(250);
    // The fake loop starts at 0, so the time seen through the interface is exactly what the handle
    // advanced.
    EXPECT_EQ(Runloop::GetMainLoop().Now(), 250);
    Audio::Fake::Description scripted;
    scripted.name = "Scripted";
    fakes.audio.AddDevice(scripted);
    // The scripted device is the whole list: the fake adds neither the Null Device nor the one the
    // probe offers.
    EXPECT_EQ(DeviceNames(Audio::GetHardware()), std::vector<std::string>{"Scripted"});
    fakes.panels.answers.push_back({true, "/tmp/a.wav"});
    EXPECT_EQ(Panels::GetBackend().Run({}).path, "/tmp/a.wav");

    // A second set, made by the test and unknown to startup. Installing it changes what the
    // interfaces answer with, but GetFakes still returns the chosen set.
    Startup::Fakes overrides;
    Runloop::SetMainLoop(&overrides.loop);
    Windowing::SetBackend(&overrides.windows);
    Windowing::SetClipboard(&overrides.clipboard);
    Display::SetBackend(&overrides.display);
    Audio::SetHardware(&overrides.audio);
    Midi::SetServices(&overrides.midi);
    Panels::SetBackend(&overrides.panels);
    Http::SetBackend(&overrides.http);
    Volumes::SetEnvironment(&overrides.volumes);
    ExpectOn(overrides, "overridden");
    EXPECT_EQ(Startup::GetFakes(), &fakes);

    // Null does not bring the chosen fakes back: they were installed through these same setters,
    // so the overrides took their place. Each one must also be cleared before `overrides` goes out
    // of scope, or an interface would point at a dead local.
    Runloop::SetMainLoop(nullptr);
    Windowing::SetBackend(nullptr);
    Windowing::SetClipboard(nullptr);
    Display::SetBackend(nullptr);
    Audio::SetHardware(nullptr);
    Midi::SetServices(nullptr);
    Panels::SetBackend(nullptr);
    Http::SetBackend(nullptr);
    Volumes::SetEnvironment(nullptr);
    ExpectHeadless();

    // Choosing again starts from a fresh set, with nothing left of the old one's script.
    Startup::Fakes& again = Startup::SelectFakes();
    // The first set is destroyed by now, so `fakes` must not be used any more.
    ExpectOn(again, "chosen again");
    EXPECT_EQ(again.loop.Now(), 0);
    // Not even the Null Device is listed, unlike on the headless backend.
    EXPECT_TRUE(DeviceNames(Audio::GetHardware()).empty());
    EXPECT_TRUE(again.panels.answers.empty());
}

TEST(Startup, LeavingTheFakesPutsEveryInterfaceBackOnItsChoice)
{
    Testing::AlsaProbe alsa;
    Startup::SelectFakes();
    // Put in after the fakes and owned by the test. Leaving the fakes passes null to every setter,
    // whoever used it last, so this one is dropped too, and before it goes out of scope.
    Panels::Fake installedSince;
    Panels::SetBackend(&installedSince);
    std::string error;
    ASSERT_TRUE(Startup::SelectBackends(Backends::kHeadless, error)) << error;
    EXPECT_EQ(Startup::GetFakes(), nullptr);
    ExpectHeadless();
}

TEST(Startup, ADisplayThatCannotBeOpenedKeepsTheFakes)
{
    Startup::Fakes& fakes = Startup::SelectFakes();
    setenv("DISPLAY", ":987654", 1);
    std::string error;
    // The run loop's failure comes before the step that would take the fakes out, so the same set
    // stays installed and its reference stays good.
    EXPECT_FALSE(Startup::SelectBackends(Backends::kDesktop, error));
    EXPECT_EQ(Startup::GetFakes(), &fakes);
    ExpectOn(fakes, "after the failed choice");
}

// Fakes chosen after the desktop leave no X connection beneath them.
TEST(Startup, FakesAfterTheDesktopCloseTheDisplay)
{
    Testing::Xvfb server;
    ASSERT_TRUE(server.IsRunning()) << server.GetError();
    setenv("DISPLAY", server.GetDisplay().c_str(), 1);
    std::string error;
    ASSERT_TRUE(Startup::SelectBackends(Backends::kDesktop, error)) << error;
    ASSERT_NE(Runloop::GetXConnection(), nullptr);

    // The fake choice leaves the run loop's backend alone only if it is headless already. After
    // the desktop it selects the headless one first, and the X connection goes with that.
    ExpectOn(Startup::SelectFakes(), "after the desktop");
    // These ask for the choices beneath the fakes, which is where an interface lands when its
    // setter is given null.
    EXPECT_EQ(Runloop::GetSelectedBackend(), Runloop::Backend::kHeadless);
    EXPECT_EQ(Runloop::GetXConnection(), nullptr);
    EXPECT_EQ(Panels::GetSelectedBackend(), Panels::Choice::kHeadless);
    EXPECT_EQ(Audio::GetSelectedBackend(), Audio::Backend::kHeadless);
}

// A plug-in's start-up choice. In a process where nobody chose (a host of another maker's, here
// a fresh copy of this program) it chooses once: headless without a display (the desktop on the
// host's display is shown by the plug-ins' foreign host test). Where a host of ours chose, even
// headless or its fakes, it changes nothing.
TEST(StartupDeathTest, APluginChoosesOnlyWhereNobodyHas)
{
    // In this style the child runs the program anew, so it starts with no backend chosen. A plain
    // fork would inherit the choices of the tests before it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child alone, so neither the unset variable nor the choice reaches this
    // process. Only the exit code comes back: 0 when every condition held, 1 when one did not.
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            const bool fresh = !Runloop::IsBackendChosen();
            const bool chose = Startup::SelectBackendsUnlessChosen();
            const bool once = !Startup::SelectBackendsUnlessChosen();
            std::exit(fresh && chose && once && Runloop::IsBackendChosen() && Runloop::GetXConnection() == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");

    // This display can be opened, so a plug-in that wrongly chose again would take the desktop and
    // show up as an X connection.
    Testing::Xvfb server;
    ASSERT_TRUE(server.IsRunning()) << server.GetError();
    setenv("DISPLAY", server.GetDisplay().c_str(), 1);
    for (Backends host : {Backends::kHeadless, Backends::kFake})
    {
        std::string error;
        ASSERT_TRUE(Startup::SelectBackends(host, error)) << error;
        EXPECT_FALSE(Startup::SelectBackendsUnlessChosen());
        EXPECT_EQ(Runloop::GetXConnection(), nullptr) << "the host's choice stays";
        // Checks both directions: no fakes appear under a headless host, and the fakes of a fake
        // host are not dropped.
        EXPECT_EQ(Startup::GetFakes() != nullptr, host == Backends::kFake);
    }
    std::string error;
    // The last pass left the fakes installed; this destroys them and leaves the process headless.
    Startup::SelectBackends(Backends::kHeadless, error);
}
} // namespace
