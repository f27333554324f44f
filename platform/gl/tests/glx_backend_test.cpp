// The GLX backend on a private X server, and no backend without one.
#include "platform/gl/gl.h"
#include "testing/mesa_driver.h"
#include "testing/patience.h"
#include "testing/x11_fixture.h"

#include <gtest/gtest.h>

#include <GL/glx.h>
#include <malloc.h>

extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace
{
using Platform::Gl::Backend;
using Platform::Gl::Handle;

TEST(GlBackend, TheHeadlessLoopHasNone)
{
    std::string error;
    Platform::Runloop::SelectBackend(Platform::Runloop::Backend::kHeadless, "", error);
    EXPECT_EQ(Platform::Gl::GetBackend(), nullptr);
}

class GlxBackend : public Testing::X11Fixture
{
protected:
    static void SetUpTestSuite()
    {
        Testing::KeepMesaDriverLoaded();
        Testing::X11Fixture::SetUpTestSuite();
    }
};

TEST_F(GlxBackend, ContextsShareAndDrawOnPbuffersAndChildWindows)
{
    Backend* gl = Platform::Gl::GetBackend();
    ASSERT_NE(gl, nullptr) << "the test server has no GLX (packages libglx-mesa0, libgl1-mesa-dri)";
    const Handle config = gl->ChooseConfig(false, 1);
    ASSERT_NE(config, 0u);
    EXPECT_FALSE(gl->IsDoubleBuffered(config));
    const Handle first = gl->CreateContext(config, 0);
    const Handle second = gl->CreateContext(config, first);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    const Handle pbuffer = gl->CreatePbuffer(config);
    ASSERT_NE(pbuffer, 0u);
    EXPECT_EQ(gl->GetNativeWindow(pbuffer), 0u);
    EXPECT_TRUE(gl->MakeCurrent(pbuffer, first));
    EXPECT_EQ(gl->GetCurrentContext(), first);
    EXPECT_NE(gl->GetProcAddress("glGenBuffers"), nullptr);

    // A child of a 300 x 200 window, kept at its bottom-left corner.
    Display* display = m_x->GetDisplay();
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 300, 200, 0, 0, 0);
    XMapWindow(display, parent);
    const Handle child = gl->CreateChildWindow(config, parent);
    ASSERT_NE(child, 0u);
    gl->ResizeChildWindow(child, 120, 80);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, gl->GetNativeWindow(child), &attributes);
    EXPECT_EQ(attributes.x, 0);
    EXPECT_EQ(attributes.y, 120);
    EXPECT_EQ(attributes.width, 120);
    EXPECT_EQ(attributes.height, 80);
    // Taller than the parent, it keeps its top in the parent's and loses its last rows.
    gl->ResizeChildWindow(child, 302, 202);
    XGetWindowAttributes(display, gl->GetNativeWindow(child), &attributes);
    EXPECT_EQ(attributes.y, 0);
    EXPECT_EQ(attributes.height, 202);
    // It takes no input: presses go on to the content window. It hears of lost pixels only,
    // which the connection gives the parent while the child lives.
    EXPECT_EQ(attributes.your_event_mask, ExposureMask);
    EXPECT_EQ(m_x->GetParentWindow(gl->GetNativeWindow(child)), parent);
    EXPECT_TRUE(gl->MakeCurrent(child, second));
    gl->SetSwapInterval(child, 1);
    gl->Present(child);

    EXPECT_TRUE(gl->MakeCurrent(0, 0));
    EXPECT_EQ(gl->GetCurrentContext(), 0u);
    const Window childWindow = gl->GetNativeWindow(child);
    gl->DestroyDrawable(child);
    EXPECT_EQ(m_x->GetParentWindow(childWindow), 0u);
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display, parent, &root, &up, &children, &count);
    if (children) XFree(children);
    EXPECT_EQ(count, 0u) << childWindow;
    gl->DestroyDrawable(pbuffer);
    gl->DestroyContext(second);
    gl->DestroyContext(first);
    XDestroyWindow(display, parent);
}

// Bytes the process holds on its heap, the driver's included.
std::size_t HeapInUse()
{
    if (__sanitizer_get_current_allocated_bytes) return __sanitizer_get_current_allocated_bytes();
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A renderer that starts and ends without drawing (a library made only to release resources)
// must give back all it took: a multisampled context that never drew once kept about 1 MB.
TEST_F(GlxBackend, AContextThatNeverDrewLeavesNothingBehind)
{
    Backend* gl = Platform::Gl::GetBackend();
    ASSERT_NE(gl, nullptr) << "the test server has no GLX (packages libglx-mesa0, libgl1-mesa-dri)";
    for (const bool multisampled : {true, false})
    {
        const Handle config = multisampled ? gl->ChooseConfig(true, 4) : gl->ChooseConfig(false, 1);
        ASSERT_NE(config, 0u) << multisampled;
        auto cycle = [&]
        {
            const Handle context = gl->CreateContext(config, 0);
            const Handle pbuffer = gl->CreatePbuffer(config);
            ASSERT_NE(context, 0u);
            ASSERT_NE(pbuffer, 0u);
            EXPECT_TRUE(gl->MakeCurrent(pbuffer, context));
            EXPECT_TRUE(gl->MakeCurrent(0, 0));
            gl->DestroyDrawable(pbuffer);
            gl->DestroyContext(context);
        };
        // The driver's first context builds what it keeps for the process.
        for (int i = 0; i < 3; ++i)
            cycle();
        const std::size_t before = HeapInUse();
        constexpr int kCycles = 20;
        for (int i = 0; i < kCycles; ++i)
            cycle();
        const std::size_t after = HeapInUse();
        EXPECT_LT(after, before + kCycles * 64 * 1024) << multisampled << ": " << (after - before) / kCycles
                                                       << " bytes a context";
    }
}
} // namespace

namespace
{
TEST(GlBackendWithoutGlx, AServerWithoutGlxHasNone)
{
    Testing::Xvfb server("640x480x24", {"-extension", "GLX"});
    ASSERT_TRUE(server.IsRunning()) << server.GetError();
    std::string error;
    ASSERT_TRUE(Platform::Runloop::SelectBackend(Platform::Runloop::Backend::kX11, server.GetDisplay(), error))
        << error;
    EXPECT_EQ(Platform::Gl::GetBackend(), nullptr);
    Platform::Runloop::SelectBackend(Platform::Runloop::Backend::kHeadless, "", error);
}
} // namespace

namespace
{
// The server dropping the connection under a live context (the program's display going
// away): the shutdown after it still releases renderers, and none of that may reach the
// driver, which asks the lost server for drawable sizes and goes on with sizes never set.
TEST(GlBackendLost, ALostConnectionMakesNothingCurrentAndMakesNothingNew)
{
    Testing::KeepMesaDriverLoaded();
    Testing::Xvfb server;
    ASSERT_TRUE(server.IsRunning()) << server.GetError();
    std::string error;
    ASSERT_TRUE(Platform::Runloop::SelectBackend(Platform::Runloop::Backend::kX11, server.GetDisplay(), error))
        << error;
    Platform::Runloop::XConnection* x = Platform::Runloop::GetXConnection();
    Backend* gl = Platform::Gl::GetBackend();
    ASSERT_NE(gl, nullptr) << "the test server has no GLX (packages libglx-mesa0, libgl1-mesa-dri)";
    const Handle config = gl->ChooseConfig(false, 1);
    ASSERT_NE(config, 0u);
    const Handle context = gl->CreateContext(config, 0);
    const Handle pbuffer = gl->CreatePbuffer(config);
    Display* display = x->GetDisplay();
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 64, 0, 0, 0);
    XMapWindow(display, parent);
    const Handle child = gl->CreateChildWindow(config, parent);
    ASSERT_NE(context, 0u);
    ASSERT_NE(pbuffer, 0u);
    ASSERT_NE(child, 0u);
    gl->ResizeChildWindow(child, 64, 64);
    ASSERT_TRUE(gl->MakeCurrent(child, context));
    auto clear = reinterpret_cast<void (*)(GLbitfield)>(gl->GetProcAddress("glClear"));
    ASSERT_NE(clear, nullptr);
    clear(GL_COLOR_BUFFER_BIT);

    {
        Display* other = XOpenDisplay(server.GetDisplay().c_str());
        ASSERT_NE(other, nullptr);
        XKillClient(other, parent);
        XSync(other, False);
        XCloseDisplay(other);
    }
    ASSERT_TRUE(Testing::StepUntil([x] { x->Dispatch(); }, [x] { return x->IsLost(); }));

    EXPECT_EQ(gl->GetCurrentContext(), context);
    EXPECT_FALSE(gl->MakeCurrent(pbuffer, context));
    EXPECT_EQ(gl->GetCurrentContext(), 0u) << "GL calls of the shutdown would reach the driver";
    EXPECT_FALSE(gl->MakeCurrent(child, context));
    EXPECT_TRUE(gl->MakeCurrent(0, 0));
    clear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(gl->ChooseConfig(false, 1), 0u);
    EXPECT_EQ(gl->CreateContext(config, 0), 0u);
    EXPECT_EQ(gl->CreatePbuffer(config), 0u);
    EXPECT_EQ(gl->CreateChildWindow(config, parent), 0u);
    gl->ResizeChildWindow(child, 32, 32);
    gl->Present(child);
    gl->DestroyDrawable(child);
    gl->DestroyDrawable(pbuffer);
    gl->DestroyContext(context);
    Platform::Runloop::SelectBackend(Platform::Runloop::Backend::kHeadless, "", error);
}
} // namespace
