// The keyboard in a toolkit window drawn by the GLX renderer on Mesa under Xvfb, played with
// xdotool through the real input routing.
#include "app/ui/keyboard.h"

#include "strova/glx/layout_passes.h"
#include "strova/glx/renderers.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/utilities.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace Strova;
using namespace Strova::RAZ;

// Holds the window, viewport and keyboard for tests against a real X server, where window changes
// and input arrive asynchronously and have to be waited for.
class KeyboardX11Test : public RazTest::MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpUnsmoothed();
        // A fatal assertion in the helper only returns from the helper, so it is checked here
        // before anything is built on the failed setup.
        if (HasFatalFailure()) return;
        RAZ::Detail::InstallRenderers();
        RAZ::Detail::InstallLayoutPasses();
    }
    void TearDown() override
    {
        // The port is null if the test stopped before creating it. Otherwise it is detached first
        // and then released, matching the Retain in the test.
        if (port)
        {
            port->Detach();
            Strova::Detail::Release<Core::Object>(port);
        }
        port = nullptr;
        keyboard = nullptr;
        Core::Window::Processor::self = Core::Window::Processor();
        MesaFixture::TearDown();
    }
    Platform::Windowing::NativeWindow& Native()
    {
        return *static_cast<System::OSX::Window&>(*platform).GetView().GetNative();
    }
    // One turn of the application: take in pending X events, bring the layout up to date, then run
    // the desktop clock. The inner block ends the access context before the clock runs.
    void Frame()
    {
        Pump();
        {
            Core::Context access;
            Core::Object::BringUpToDate(*window->container);
        }
        Core::desktop->OnClock(nullptr);
    }

    // Retained by hand: no RAZ reference may exist before the library does.
    ViewPort* port = nullptr;
    // Not retained here: the viewport holds it as its content, so the pointer must not be used
    // once the port is released.
    Tessaline::Keyboard* keyboard = nullptr;
    std::vector<std::string> log;
};

TEST_F(KeyboardX11Test, AClickOnAKeyFoundByGeometryPlaysThatNote)
{
    Core::Window::Processor::self = Core::Window::Processor();
    Core::Window::InstallMouseUpdate(true);
    platform = System::Window::Create(7, false);
    window = new (*Strova::Detail::kStandardAllocator) RAZ::Window(*platform, Strova::Detail::gNullObject);
    // The platform reports a new window as minimised until it is shown in a mode.
    window->SetDisplayMode(System::kWindowNormal);
    platform->SetRect(50, 50, 640, 100);
    platform->SendTop();
    // Showing and focusing depend on the server, so both are polled; input sent earlier could miss
    // the window.
    ASSERT_TRUE(Wait([&] { return Native().IsVisible() && Native().IsKeyWindow(); }));
    ASSERT_TRUE(Wait([&] { return window->canvasSize.width == 640; })) << "the size report resizes the canvas";

    port = new (*Strova::Detail::kStandardAllocator) ViewPort(true, false, false);
    Strova::Detail::Retain<Core::Object>(port);
    keyboard = new (*Strova::Detail::kStandardAllocator) Tessaline::Keyboard();
    port->EnableViewBars(false, false);
    port->SetAlignment(kPositioningFloat, kOrientationFit, kOrientationFit);
    port->SetContent(*keyboard);
    port->SetParent(*window->container);
    Frame();
    port->GetView().SetView(Point(0, 0), Size(128, 1));
    Frame();
    // Hears messages of different types, so the type is tested before the cast; false is returned
    // for those it does not take.
    window->container->SetDelegate(Key(1u), [this](RAZ::Object&, Msg& m) {
        if (!m.Is<Tessaline::PlayNoteMsg>()) return false;
        const auto& play = static_cast<Tessaline::PlayNoteMsg&>(m);
        log.push_back((play.Arg1() ? "on " : "off ") + std::to_string(play.Arg2()));
        return true;
    });
    ASSERT_GT(keyboard->scale.x, 4.0f) << "the keyboard spans the window ";

    // The middle of E3's column, in window points.
    const Point at = GetAbs(*keyboard);
    // Note 64 plus half a column; at 5 pixels a note that is 322.5 from the keyboard's left edge,
    // rounded to a whole pixel for xdotool.
    const int x = static_cast<int>(std::lround(at.x + 64.5f * keyboard->scale.x));
    const int y = static_cast<int>(std::lround(at.y + 0.2f * keyboard->size.height));
    const std::string id = std::to_string(Native().GetHandle());
    Do({"mousemove", "--window", id, std::to_string(x), std::to_string(y)});
    // Lets the toolkit take in the movement before the button goes down.
    Frame();
    Do({"click", "1"});
    // A click is a press and a release, hence two entries. Each poll runs a frame, since the
    // events are only handled there.
    EXPECT_TRUE(Wait([&] {
        Frame();
        return log.size() >= 2;
    }));
    EXPECT_EQ(log, (std::vector<std::string>{"on 64", "off 64"}));
}
} // namespace
