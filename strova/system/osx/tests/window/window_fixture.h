#pragma once
#include "platform/runloop/application.h"
#include "platform/startup/startup.h"
#include "platform/windowing/offscreen.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/osx/osx_view.h"
#include "strova/system/osx/osx_window.h"
#include "strova/system/osx/screen.h"
#include "strova/system/osx/tests/window/recording_client.h"

#include <gtest/gtest.h>

namespace WindowTest
{
// The application object on fake stand-ins, with the fake window system; windows made
// here report to one recording client each.
class WindowFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A new window with its own recording client; the fake's calls so far are dropped.
    Reference<System::Window> Make(u32 flags = 7, bool onTop = false);
    RecordingClient& ClientOf(System::Window& window);
    OSX::ApptsinV2_View& ViewOf(System::Window& window);
    Platform::Windowing::OffscreenWindow& NativeOf(System::Window& window);
    OSX::App& GetApp() { return OSX::App::Acquire(); }

    // Events as the fake delivers them.
    Platform::Windowing::Event Mouse(Platform::Windowing::EventType type, double x, double y, int clicks = 1,
                                     std::uint64_t flags = 0);
    Platform::Windowing::Event Key(Platform::Windowing::EventType type, std::u32string unmodified,
                                   std::u32string characters, std::uint64_t flags = 0);

    Platform::Startup::Fakes& fakes = Platform::Startup::SelectFakes();
    Platform::Runloop::FakeLoop& loop = fakes.loop;
    Platform::Display::Fake& display = fakes.display;
    Platform::Volumes::Fake& machine = fakes.volumes;
    Platform::Windowing::Fake& windows = fakes.windows;
    double time = 1;

private:
    std::vector<Reference<RecordingClient>> m_clients;
};
} // namespace WindowTest
