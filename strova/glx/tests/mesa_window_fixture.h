#pragma once
// A toolkit window on Mesa's software rasteriser under a private X server, read back from
// its canvas.
#include "platform/volumes/volumes.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/glx.h"
#include "strova/system/gl/renderer.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/osx/osx_view.h"
#include "strova/system/osx/osx_window.h"
#include "testing/fake_raz_tables.h"
#include "testing/tool_runner.h"
#include "testing/x11_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <dlfcn.h>
#include <unistd.h>

// Xlib's macro would hide Renderer::Status.
#undef Status

namespace RazTest
{
using namespace Strova;
using namespace Strova::RAZ;

class MesaWindowTest : public Testing::X11Fixture
{
protected:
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
    // What count finds wrong in the canvas once the server shows the frame (-1 for a canvas of
    // another size): the front buffer may lag the swap on a loaded machine, so it is read
    // again for a while.
    int WrongInFrame(const std::function<int(const System::ExportedBitmap&)>& count)
    {
        int wrong = -1;
        for (int attempt = 0; attempt < 50 && wrong != 0; ++attempt)
        {
            if (attempt) usleep(20000);
            Pump();
            Core::Context access;
            wrong = count(window->GetCanvas().ExportBitmap());
            if (wrong < 0) return wrong;
        }
        return wrong;
    }
    int WrongAfterFrame(int x0, int y0, int x1, int y1)
    {
        return WrongInFrame([&](const System::ExportedBitmap& bitmap)
                            {
                                if (Get<0>(bitmap).width != 64 || Get<0>(bitmap).height != 32) return -1;
                                return Wrong(bitmap, x0, y0, x1, y1);
                            });
    }
    // The pixels that differ from the expected colour inside and outside the block.
    static int Wrong(const System::ExportedBitmap& bitmap, int x0, int y0, int x1, int y1)
    {
        const System::BitmapInfo& info = Get<0>(bitmap);
        const Array<u8>& bytes = Get<1>(bitmap);
        int wrong = 0;
        for (int y = 0; y < info.height; ++y)
            for (int x = 0; x < info.width; ++x)
            {
                const u8* p = bytes.GetData() + 3 * (y * info.width + x);
                const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
                const u8 expected[3] = {static_cast<u8>(inside ? 255 : 51), static_cast<u8>(inside ? 255 : 102),
                                        static_cast<u8>(inside ? 255 : 153)};
                wrong += p[0] != expected[0] || p[1] != expected[1] || p[2] != expected[2];
            }
        return wrong;
    }

    // What the library is built with; tests set it before SetUp.
    Core::Configuration configuration;
    Platform::Volumes::Fake machine;
    bool holding = false;
    std::unique_ptr<Testing::FakeRazTables> tables;
    Reference<File::FileSystem> files;
    Reference<File::ResourcePool> pool;
    Reference<Library> lib;
    Reference<System::Window> platform;
    Reference<RAZ::Window, false> window;
};

} // namespace RazTest
