/*
 * Gives each test a fresh application object on fakes and takes it down again, checking that
 * nothing outlives the test. SetUp holds one reference to the application and TearDown gives it
 * back, so it stays the same object while windows come and go. Make pairs a window with a
 * recording client, and the ...Of helpers reach from that window to its client, view and fake
 * native window. Mouse and Key build events on one shared, rising clock.
 */
#include "strova/system/osx/tests/window/window_fixture.h"

namespace WindowTest
{
void WindowFixture::SetUp()
{
    loop.Jump(1000); // a clock that has run a while
    Platform::Runloop::Application::Shared().Reset();
    display.screens = {Platform::Display::Screen{0, 0, 1920, 1080, 1}};
    ASSERT_FALSE(OSX::App::IsAwake()) << "an earlier test left the application object alive";
    Strova::Detail::Retain<OSX::App>(&OSX::App::Acquire());
}

void WindowFixture::TearDown()
{
    m_clients.clear();
    // Gives back the reference SetUp took. If something else still held one, the check below would
    // fail.
    Strova::Detail::Release<OSX::App>(&OSX::App::Acquire());
    EXPECT_FALSE(OSX::App::IsAwake());
    EXPECT_FALSE(OSX::Window::Global::IsAwake()) << "a window outlived its test";
    // Tests may turn this global on, so it is put back for the next one.
    g_enableretina = false;
    Platform::Runloop::Application::Shared().Reset();
    std::string error;
    Platform::Startup::SelectBackends(Platform::Startup::Backends::kHeadless, error);
}

Reference<System::Window> WindowFixture::Make(u32 flags, bool onTop)
{
    Reference<System::Window> window(System::Window::Create(flags, onTop));
    Reference<RecordingClient> client(new (*Strova::Detail::kStandardAllocator) RecordingClient());
    window->SetClient(*client);
    m_clients.push_back(client);
    // Creating the window makes calls of its own; without this they would stand before the ones a
    // test expects.
    windows.calls.clear();
    return window;
}

RecordingClient& WindowFixture::ClientOf(System::Window& window)
{
    // The cast is unchecked, so this is for windows from Make, whose client is a RecordingClient.
    return static_cast<RecordingClient&>(window.GetClient());
}

OSX::ApptsinV2_View& WindowFixture::ViewOf(System::Window& window)
{
    return static_cast<OSX::Window&>(window).GetView();
}

Platform::Windowing::OffscreenWindow& WindowFixture::NativeOf(System::Window& window)
{
    return static_cast<Platform::Windowing::OffscreenWindow&>(*ViewOf(window).GetNative());
}

Platform::Windowing::Event WindowFixture::Mouse(Platform::Windowing::EventType type, double x, double y,
                                                int clicks, std::uint64_t flags)
{
    Platform::Windowing::Event e;
    e.type = type;
    // Moves the shared time on, so the first event is at 1.01 and no two carry the same timestamp.
    e.timestamp = time += 0.01;
    // In the native window's terms, with y counted up from the bottom edge.
    e.location = {x, y};
    e.clickCount = clicks;
    e.modifierFlags = flags;
    return e;
}

Platform::Windowing::Event WindowFixture::Key(Platform::Windowing::EventType type, std::u32string unmodified,
                                              std::u32string characters, std::uint64_t flags)
{
    Platform::Windowing::Event e;
    e.type = type;
    e.timestamp = time += 0.01;
    e.charactersIgnoringModifiers = std::move(unmodified);
    e.characters = std::move(characters);
    e.modifierFlags = flags;
    return e;
}
} // namespace WindowTest
