/*
 * Prepares and takes down the process-wide and per-test state that a test drawing through GLX
 * needs. The suite step picks the software driver before a display is used; each test then checks
 * GLX with glxinfo, installs the fake volumes, resets the run loop, retains the application and
 * builds file system, pool and library in that order. Teardown releases them in reverse, since the
 * later ones are built on the earlier. No window is opened here: a test fills `platform` and
 * `window` itself, and teardown copes with both being empty.
 */
#pragma once
// A toolkit library on the GLX renderer and Mesa's software rasteriser under a private X
// server, for the tests that draw or take input from a real window.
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
#include <dlfcn.h>
#include <memory>

// Xlib's macro would hide Renderer::Status.
#undef Status

namespace RazTest
{
class MesaRazFixture : public Testing::X11Fixture
{
protected:
    static void SetUpTestSuite()
    {
        // The final 0 keeps a value already in the environment, so a caller can choose another
        // driver.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        setenv("GALLIUM_DRIVER", "llvmpipe", 0);
        // RTLD_NODELETE keeps the libraries mapped until the process ends, so the returned handles
        // need not be kept.
        for (const char* library : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
            dlopen(library, RTLD_NOW | RTLD_NODELETE);
        Testing::X11Fixture::SetUpTestSuite();
    }
    void SetUp() override
    {
        Testing::X11Fixture::SetUp();
        // A fatal assertion leaves only the function it stands in, so the base's failure has to be
        // checked here.
        if (HasFatalFailure()) return;
        Testing::ToolResult info = Run({"glxinfo", "-B"});
        ASSERT_EQ(info.status, 0) << "glxinfo -B finds no GLX on the test server (packages mesa-utils, "
                                     "libgl1-mesa-dri, libglx-mesa0): "
                                  << info.output;
        Platform::Volumes::SetEnvironment(&machine);
        Platform::Runloop::Application::Shared().Reset();
        Strova::Detail::Retain<Strova::System::OSX::App>(&Strova::System::OSX::App::Acquire());
        holding = true;
        tables = std::make_unique<Testing::FakeRazTables>();
        files = Strova::File::FileSystem::Create(false);
        pool = Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("show"), *files);
        lib = &Strova::RAZ::AquireLibrary(*pool, Strova::RAZ::Core::Configuration());
    }
    void TearDown() override
    {
        // The platform window holds its client: let the toolkit window go while the X window
        // is still there, then the platform window.
        window = nullptr;
        if (platform.Get())
            platform->SetClient(*Strova::Detail::NullInstance<Strova::System::Window::Client>::instance);
        platform = nullptr;
        lib = nullptr;
        pool = nullptr;
        files = nullptr;
        tables.reset();
        // GoogleTest runs TearDown even after SetUp failed; the flag prevents releasing an
        // application that was never retained.
        if (holding) Strova::Detail::Release<Strova::System::OSX::App>(&Strova::System::OSX::App::Acquire());
        holding = false;
        Platform::Runloop::Application::Shared().Reset();
        Platform::Volumes::SetEnvironment(nullptr);
        Testing::X11Fixture::TearDown();
    }
    // Requires `platform` to be set, as it is dereferenced unchecked.
    Platform::Windowing::NativeWindow& Native()
    {
        return *static_cast<Strova::System::OSX::Window&>(*platform).GetView().GetNative();
    }

    Platform::Volumes::Fake machine;
    bool holding = false;
    std::unique_ptr<Testing::FakeRazTables> tables;
    Strova::Reference<Strova::File::FileSystem> files;
    Strova::Reference<Strova::File::ResourcePool> pool;
    Strova::Reference<Strova::RAZ::Library> lib;
    Strova::Reference<Strova::System::Window> platform;
    Strova::Reference<Strova::RAZ::Window, false> window;
};
} // namespace RazTest
