#pragma once
#include "platform/volumes/volumes.h"
#include "strova/core/convert.h"
#include "strova/glx/animation.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/glx.h"
#include "strova/glx/layout_passes.h"
#include "strova/glx/renderers.h"
#include "strova/glx/utilities.h"
#include "strova/system/files/system_info.h"
#include "strova/system/gl/renderer.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/osx/osx_view.h"
#include "strova/system/osx/osx_window.h"
#include "testing/fake_raz_tables.h"
#include "testing/tool_runner.h"
#include "testing/x11_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <dlfcn.h>
#include <unistd.h>

// Xlib's macro would hide Renderer::Status.
#undef Status

// Mesa's libraries are opened at run time, so their thread-local blocks come from malloc. The
// leak checker of g++ 12 guesses such a block's bounds from the 16 bytes before it when it
// starts 16 bytes into a page; under ASan those are the allocator's chunk header, and the
// check at exit then scans a wild range and dies after every test passed, at random. Without
// tracking those blocks it only loses them as roots: it may report more, never hide a leak.
extern "C" __attribute__((used, visibility("default"))) inline const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}

namespace RazTest
{
using namespace Strova;
using namespace Strova::RAZ;

// Draws one layer over an object of its own at (10, 10), with the object's state.
class LayerDrawer : public Core::Renderer
{
public:
    // The layer over a new object of w x h, aligned when it keeps state; call it with the
    // renderer's context current (the last layer's graphics go here).
    void Set(RAZ::Detail::Layer& made, float w, float h)
    {
        state = Reference<Strova::Object, false>();
        layer = Reference<RAZ::Detail::Layer, false>(&made);
        target = Reference<RAZ::Object>(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        target->size = Size(w, h);
        if (!layer->stateful) return;
        state = layer->CreateState(*target);
        float value = 0;
        layer->OnAlign(*target, state, value);
    }
    void OnDraw(Core::Matrix& matrix, RAZ::Object&, bool) override
    {
        const Point offset = matrix.offset;
        matrix.offset = Point(offset.x + 10 * matrix.scale.x, offset.y + 10 * matrix.scale.y);
        layer->OnDraw(matrix, target->size, layer->stateful ? *state : Strova::Detail::gNullObject, false);
        matrix.offset = offset;
    }

    Reference<RAZ::Detail::Layer, false> layer;
    Reference<RAZ::Object> target;
    Reference<Strova::Object, false> state;
};

// A toolkit window on Mesa's software rasteriser under a private X server, the library on the
// GLX renderer built with the given configuration.
class MesaFixture : public Testing::X11Fixture
{
protected:
    Core::Configuration configuration;

    static void SetUpTestSuite()
    {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        setenv("GALLIUM_DRIVER", "llvmpipe", 0);
        for (const char* library : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
            dlopen(library, RTLD_NOW | RTLD_NODELETE);
        Testing::X11Fixture::SetUpTestSuite();
    }
    void SetUp() override
    {
        Testing::X11Fixture::SetUp();
        if (HasFatalFailure()) return;
        Testing::ToolResult info = Run({"glxinfo", "-B"});
        ASSERT_EQ(info.status, 0) << "glxinfo -B finds no GLX on the test server (packages mesa-utils, "
                                     "libgl1-mesa-dri, libglx-mesa0): "
                                  << info.output;
        Platform::Volumes::SetEnvironment(&machine);
        Platform::Runloop::Application::Shared().Reset();
        Strova::Detail::Retain<System::OSX::App>(&System::OSX::App::Acquire());
        holding = true;
        tables = std::make_unique<Testing::FakeRazTables>();
        files = File::FileSystem::Create(false);
        pool = File::ResourcePool::Create(ArrayViewOfType<const char>("show"), *files);
        lib = &AquireLibrary(*pool, configuration);
    }
    void TearDown() override
    {
        // The platform window holds its client: let the toolkit window go while the X window
        // is still there, then the platform window.
        window = nullptr;
        if (platform.Get()) platform->SetClient(*Strova::Detail::NullInstance<System::Window::Client>::instance);
        platform = nullptr;
        lib = nullptr;
        pool = nullptr;
        files = nullptr;
        tables.reset();
        if (holding) Strova::Detail::Release<System::OSX::App>(&System::OSX::App::Acquire());
        holding = false;
        Platform::Runloop::Application::Shared().Reset();
        Platform::Volumes::SetEnvironment(nullptr);
        Testing::X11Fixture::TearDown();
    }
    // SetUp with "Anti-Aliasing" 0, failing when the GLX renderer did not start.
    void SetUpUnsmoothed()
    {
        configuration.Insert(System::Renderer::kAntiAliasingKey, 0u);
        MesaFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(lib->renderer->Status()) << "the GLX renderer did not start";
    }
    // Without anti-aliasing, on the real renderers and layout passes, with a black window of
    // 100 x 100 points open.
    void SetUpBlackWindow()
    {
        SetUpUnsmoothed();
        if (HasFatalFailure()) return;
        RAZ::Detail::InstallRenderers();
        RAZ::Detail::InstallLayoutPasses();
        Open(100, 100);
        window->SetBackgroundColour(Colour(0, 0, 0, 1));
    }
    // A canvas of width x height points at the density; the platform window holds its pixels.
    void Open(int width, int height, int density = 1)
    {
        platform = System::Window::Create(7, false);
        platform->SetRect(50, 50, width * density, height * density);
        platform->SendTop();
        auto& native = *static_cast<System::OSX::Window&>(*platform).GetView().GetNative();
        ASSERT_TRUE(Wait([&] { return native.IsVisible(); }));
        window = new (*Strova::Detail::kStandardAllocator) RAZ::Window(*platform, Strova::Detail::gNullObject);
        // Resizing from the platform's reports comes with the input routing; size it here.
        Core::Context access;
        window->GetCanvas().SetSize({width, height}, density);
    }
    // The wrong pixels of the canvas once the server shows the frame: the front buffer may
    // lag the swap on a loaded machine, so it is read again until none is wrong, for as long
    // as a loaded machine may take (or `seconds`).
    template <class Count> int WrongAfterFrame(int width, int height, Count&& wrongIn, double seconds = Testing::kPatience)
    {
        int wrong = -1;
        m_tools->Wait([&] {
            if (wrong > 0) usleep(20000);
            Pump();
            Core::Context access;
            const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
            if (Get<0>(bitmap).width != width || Get<0>(bitmap).height != height) return true;
            // Below zero: the count cannot be made, which reading again does not change.
            wrong = wrongIn(bitmap);
            return wrong <= 0;
        }, seconds);
        return wrong;
    }

    // Shows the content as the window's and counts the wrong pixels of the frame: a swap can
    // be lost on a loaded server, so the frame is drawn again, read for a second each time,
    // until none is wrong or a loaded machine's time has passed.
    template <class Count> int WrongInFrames(Core::Renderer& content, int width, int height, Count&& wrongIn)
    {
        window->container->SetRenderer(lib->nullRenderer, 0);
        window->container->SetRenderer(content, 0);
        int wrong = -1;
        m_tools->Wait([&] {
            // An unchanged window is not drawn again: the counter makes the frame draw.
            Core::desktop->IncrementState();
            Core::desktop->OnClock(nullptr);
            wrong = WrongAfterFrame(width, height, wrongIn, 1);
            return wrong <= 0;
        });
        return wrong;
    }

    // For input tests: without anti-aliasing, on the real renderers, layout passes, modifier
    // steps and input routing.
    void SetUpInteractive()
    {
        SetUpUnsmoothed();
        if (HasFatalFailure()) return;
        RAZ::Detail::InstallRenderers();
        RAZ::Detail::InstallLayoutPasses();
        RAZ::Detail::InstallModifySteps(true);
        Core::Window::Processor::self = Core::Window::Processor();
        Core::Window::InstallMouseUpdate(true);
    }

    // For programs of the kit's dialogs: interactive, with the embedded and standard items
    // served and the user's support folder there. The kit's styles stay on the first toolkit
    // library of the process, so such a program runs one test per process (as ctest does).
    void SetUpKitDialogs(const std::string& support)
    {
        static int tests = 0;
        ASSERT_EQ(tests++, 0) << "run one test of this program per process (as ctest does)";
        SetUpInteractive();
        if (HasFatalFailure()) return;
        {
            File::FileSystem::Lock lock(*files);
            File::CreateResourceLocator()->Attach(lock, false);
            File::CreateStandardLocator()->Attach(lock, false);
        }
        System::Detail::SetPath(System::kPathUserSupport, ToWString(ArrayViewOfType<const char>(support.c_str())).GetView());
    }

    struct Shown
    {
        Reference<System::Window> platform;
        Reference<RAZ::Window, false> window;
    };
    // A toolkit window shown in the normal mode at width x height, its canvas sized by the
    // platform's report. The first becomes the fixture's window; CloseShown lets them go.
    Shown& OpenShown(int width, int height)
    {
        Shown s;
        s.platform = System::Window::Create(7, false);
        s.window = new (*Strova::Detail::kStandardAllocator) RAZ::Window(*s.platform, Strova::Detail::gNullObject);
        s.window->SetDisplayMode(System::kWindowNormal);
        s.platform->SetRect(50, 50, width, height);
        s.platform->SendTop();
        auto& native = *static_cast<System::OSX::Window&>(*s.platform).GetView().GetNative();
        EXPECT_TRUE(Wait([&] { return native.IsVisible(); }));
        RAZ::Window& w = *s.window;
        EXPECT_TRUE(Wait([&] { return w.canvasSize.width == width && w.canvasSize.height == height; }));
        if (shown.empty())
        {
            platform = s.platform;
            window = s.window;
        }
        shown.push_back(s);
        return shown.back();
    }
    void CloseShown()
    {
        window = nullptr;
        platform = nullptr;
        for (Shown& s : shown)
        {
            s.window = nullptr;
            if (s.platform.Get()) s.platform->SetClient(*Strova::Detail::NullInstance<System::Window::Client>::instance);
            s.platform = nullptr;
        }
        shown.clear();
    }

    // One frame: the X events, then the desktop's clock.
    void Frame()
    {
        Pump();
        Core::desktop->OnClock(nullptr);
    }
    // Frames until done, for a while.
    bool Until(const std::function<bool()>& done)
    {
        return Wait([&] {
            Frame();
            return done();
        });
    }
    // Frames until what was sent to the server before has been handled: a pointer move of one
    // point, sent after it, reaches the window last. A test shows that an earlier event did
    // nothing once this holds, however late a loaded machine delivers it.
    bool Delivered()
    {
        Pump();
        const Point at = window->GetMousePosition();
        const long x = std::lround(at.x) + (at.x >= 1 ? -1 : 1), y = std::lround(at.y);
        Do({"mousemove", "--window", WindowId(), std::to_string(x), std::to_string(y)});
        return Until(
            [&]
            {
                const Point now = window->GetMousePosition();
                return std::lround(now.x) == x && std::lround(now.y) == y;
            });
    }
    // The fixture's window as xdotool names it.
    std::string WindowId() const
    {
        return std::to_string(static_cast<System::OSX::Window&>(*platform).GetView().GetNative()->GetHandle());
    }
    // The canvas's RGB bytes once it is `width` wide, no scene runs and two reads a frame apart
    // agree: a scene can hold one look for two frames on its way.
    std::string SettledCanvas(int width)
    {
        std::string last, now;
        EXPECT_TRUE(Until([&] {
            if (Animation::GetNumActive() != 0) return false;
            Core::Context access;
            const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
            if (Get<0>(bitmap).width != width) return false;
            last = std::move(now);
            now.assign(reinterpret_cast<const char*>(Get<1>(bitmap).GetData()), Get<1>(bitmap).GetSize());
            return !now.empty() && now == last;
        }));
        return now;
    }
    // A press at (x, y), the pointer coming onto it from 30 points above as a hand does, dragged
    // along x to `to` in steps of two points and let go there. Checking that the pointer has come
    // moves it one point left (see Delivered) before the press.
    void DragAlong(int x, int y, int to)
    {
        Do({"mousemove", "--window", WindowId(), std::to_string(x), std::to_string(y - 30)});
        EXPECT_TRUE(Delivered());
        Do({"mousemove", "--window", WindowId(), std::to_string(x), std::to_string(y)});
        EXPECT_TRUE(Delivered());
        Do({"mousedown", "1"});
        const int stride = to > x ? 2 : -2;
        for (int at = x + stride; stride > 0 ? at < to : at > to; at += stride)
            Do({"mousemove", "--window", WindowId(), std::to_string(at), std::to_string(y)});
        Do({"mousemove", "--window", WindowId(), std::to_string(to), std::to_string(y)});
        EXPECT_TRUE(Until([&] { return std::lround(window->GetMousePosition().x) == to; })) << "the pointer is there";
        Do({"mouseup", "1"});
        EXPECT_TRUE(Delivered());
    }
    // A click at the middle of the object, in window points.
    void ClickOn(const RAZ::Object& object)
    {
        const Rect at = GetAbsRect(object);
        Do({"mousemove", "--window", WindowId(), std::to_string(int(at.origin.x + at.size.width / 2)),
            std::to_string(int(at.origin.y + at.size.height / 2)), "click", "1"});
    }

    Platform::Volumes::Fake machine;
    bool holding = false;
    std::unique_ptr<Testing::FakeRazTables> tables;
    Reference<File::FileSystem> files;
    Reference<File::ResourcePool> pool;
    Reference<Library> lib;
    Reference<System::Window> platform;
    Reference<RAZ::Window, false> window;
    std::deque<Shown> shown;
};
} // namespace RazTest
