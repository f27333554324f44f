// The editor window built as a plug-in (VST) kind: closing it leaves the run loop to the host.
#include "quib/kit/tests/kit_world.h"
#include "quib/kit/window.h"

#include "platform/runloop/application.h"
#include "platform/runloop/fake.h"
#include "quib/tests/library_fixture.h"
#include "strova/core/convert.h"
#include "strova/system/base/build_kind.h"
#include "strova/system/files/system_info.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

namespace KitTest
{
namespace
{
// The test below is about the plug-in kind only, so a build configured for another kind must stop
// here rather than run it.
static_assert(System::kApplicationType == 1, "this program builds the window as the VST kind");

// Closes a window through its own handler, lets the loop run what is due, then asks the shared
// application whether it was told to end.
TEST(PluginKindWindow, ClosingLeavesTheRunLoopRunning)
{
    World::Get();
    Testing::TempFolder home("kitvst");
    const std::string support = home.Native("support/");
    System::Detail::SetPath(System::kPathUserSupport, ToWString(ArrayViewOfType<const char>(support.c_str())).GetView());
    QuibTest::FakeHost host;
    Reference<QuibTest::TestInstance> instance = Make<QuibTest::TestInstance>(host);
    {
        Reference<System::Window> platform(System::Window::Create(3u, false));
        Reference<Quib::Window> window = Make<Quib::Window>(*platform, *World::Get().library, *instance);
        window->OnClose();
        // A termination might be queued rather than immediate, so the loop advances by zero time
        // first; checking right after OnClose could pass too early.
        static_cast<Platform::Runloop::FakeLoop&>(Platform::Runloop::GetMainLoop()).Advance(0);
        EXPECT_FALSE(Platform::Runloop::Application::Shared().IsTerminated());
        // The window was built on the platform window and the instance, so it is released before
        // either of them.
        window = Reference<Quib::Window>();
    }
    instance = Reference<QuibTest::TestInstance>();
    Platform::Runloop::Application::Shared().Reset();
}
} // namespace
} // namespace KitTest
