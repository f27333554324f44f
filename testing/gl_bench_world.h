#pragma once
// A benchmark's drawing place: a private Xvfb, the X11 backend, the OpenGL renderer without
// antialiasing and one window's canvas of the given size. Header-only: the benchmarks that
// include it link the renderer and the platform layers.
#include "platform/runloop/application.h"
#include "platform/volumes/volumes.h"
#include "strova/core/reference.h"
#include "strova/system/gl/osx_opengl.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/osx/osx_window.h"
#include "testing/mesa_driver.h"
#include "testing/xvfb.h"

#include <cstdio>
#include <memory>
#include <string>

namespace Testing
{
struct GlBenchWorld
{
    std::unique_ptr<Xvfb> server;
    Platform::Volumes::Fake machine;
    Strova::Reference<Strova::System::Window> window;
    Strova::Reference<Strova::System::Renderer> renderer;
    Strova::Reference<Strova::System::Canvas> canvas;

    // False, with the reason on stderr, when there is no server or no renderer.
    bool Start(const char* screen, int width, int height)
    {
        using namespace Strova::System;
        KeepMesaDriverLoaded();
        server = std::make_unique<Xvfb>(screen);
        if (!server->IsRunning())
        {
            std::fprintf(stderr, "Xvfb did not start: %s\n", server->GetError().c_str());
            return false;
        }
        std::string error;
        if (!Platform::Runloop::SelectBackend(Platform::Runloop::Backend::kX11, server->GetDisplay(), error))
        {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
        Platform::Volumes::SetEnvironment(&machine);
        Strova::Detail::Retain<OSX::App>(&OSX::App::Acquire());
        Renderer::Configuration configuration;
        configuration.Insert(Renderer::kAntiAliasingKey, 0);
        renderer = Strova::Reference<Renderer>(Renderer::Create(configuration));
        if (!renderer->Status())
        {
            std::fprintf(stderr, "no OpenGL renderer on %s\n", server->GetDisplay().c_str());
            return false;
        }
        window = Strova::Reference<Window>(Window::Create(7, false));
        window->SetRect(0, 0, width, height);
        window->SendTop();
        canvas = Strova::Reference<Canvas>(renderer->CreateCanvas(window->GetSystemWindow()));
        canvas->SetSize({width, height}, 1);
        return true;
    }

    void Stop()
    {
        using namespace Strova::System;
        canvas = Strova::Reference<Canvas>();
        renderer = Strova::Reference<Renderer>();
        window = Strova::Reference<Window>();
        Strova::Detail::Release<OSX::App>(&OSX::App::Acquire());
        std::string error;
        Platform::Runloop::SelectBackend(Platform::Runloop::Backend::kHeadless, "", error);
        Platform::Volumes::SetEnvironment(nullptr);
    }
};
} // namespace Testing
