// Drawing on Mesa's llvmpipe under a private Xvfb: 10,000 rectangles a frame through the
// renderer beside SDL2's OpenGL renderer (SDL_RenderGeometry) and beside the same fixed-function
// calls made directly, without the error checks; and graphics made and dropped through the
// name pools beside a glGenBuffers/glDeleteBuffers pair per graphic.
#include "platform/runloop/application.h"
#include "platform/volumes/volumes.h"
#include "strova/core/reference.h"
#include "strova/system/gl/osx_opengl.h"
#include "strova/system/gl/primitives.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/osx/osx_view.h"
#include "strova/system/osx/osx_window.h"
#include "testing/bench_ratio.h"
#include "testing/mesa_driver.h"
#include "testing/xvfb.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace
{
using namespace Strova;
using namespace Strova::System;

constexpr int kWidth = 800;
constexpr int kHeight = 600;

struct World
{
    std::unique_ptr<Testing::Xvfb> server;
    Platform::Volumes::Fake machine;
    Reference<System::Window> window;
    Reference<Renderer> renderer;
    Reference<Canvas> canvas;
    Reference<Graphic> rectangle;
    SDL_Window* sdlWindow = nullptr;
    SDL_Renderer* sdl = nullptr;
};
World* g_world = nullptr;

const std::vector<Point<float>> kRectangle = {{0, 0}, {4, 0}, {0, 3}, {4, 0}, {4, 3}, {0, 3}};

Transform At(int i)
{
    return Transform{{static_cast<float>(i % 200) * 4.0f, static_cast<float>(i / 200) * 3.0f}, {1, 1}, 0, 1};
}

void Rectangles_Ours(benchmark::State& state)
{
    World& w = *g_world;
    const Colour red{1, 0, 0, 1};
    for (auto _ : state)
    {
        w.renderer->BeginAccess();
        w.canvas->SetCurrent();
        w.renderer->Clear(Colour{0, 0, 0, 1});
        for (int i = 0; i < state.range(0); ++i)
            w.rectangle->Render(At(i), red);
        w.canvas->Flush();
        glFinish();
        w.renderer->EndAccess();
    }
}

// The same draws, as the fixed-function path makes them, with no error check and no classes.
void Rectangles_RawGL(benchmark::State& state)
{
    World& w = *g_world;
    const u32 buffer = static_cast<Common::OpenGL::Primitives<Point<float>, false, false>&>(*w.rectangle).buffer;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float red[4] = {1, 0, 0, 1};
    for (auto _ : state)
    {
        w.renderer->BeginAccess();
        w.canvas->SetCurrent();
        w.renderer->Clear(Colour{0, 0, 0, 1});
        for (int i = 0; i < state.range(0); ++i)
        {
            Common::OpenGL::glBindBuffer(GL_ARRAY_BUFFER, buffer);
            glVertexPointer(2, GL_FLOAT, 8, nullptr);
            glLineWidth(1);
            const Transform t = At(i);
            matrix[12] = t.offset.x;
            matrix[13] = t.offset.y;
            glLoadMatrixf(matrix);
            glColor4fv(red);
            glDrawArrays(GL_TRIANGLES, 0, 6);
        }
        w.canvas->Flush();
        glFinish();
        w.renderer->EndAccess();
    }
}

void Rectangles_SDL2(benchmark::State& state)
{
    World& w = *g_world;
    std::vector<SDL_Vertex> vertices(6);
    for (auto _ : state)
    {
        SDL_SetRenderDrawColor(w.sdl, 0, 0, 0, 255);
        SDL_RenderClear(w.sdl);
        for (int i = 0; i < state.range(0); ++i)
        {
            const Transform t = At(i);
            for (int v = 0; v < 6; ++v)
                vertices[v] = SDL_Vertex{{kRectangle[v].x + t.offset.x, kRectangle[v].y + t.offset.y},
                                         {255, 0, 0, 255}, {0, 0}};
            SDL_RenderGeometry(w.sdl, nullptr, vertices.data(), 6, nullptr, 0);
        }
        SDL_RenderFlush(w.sdl);
        SDL_RenderPresent(w.sdl);
    }
}

void Graphics_Ours(benchmark::State& state)
{
    World& w = *g_world;
    w.renderer->BeginAccess();
    for (auto _ : state)
        for (int i = 0; i < state.range(0); ++i)
        {
            Reference<Graphic> graphic(&w.renderer->CreatePrimitives(
                kPrimitiveTriangles, ArrayViewOfType<const Point<float>>(kRectangle.data(), 6), 0, 1));
            benchmark::DoNotOptimize(graphic.Get());
        }
    w.renderer->EndAccess();
}

void Graphics_GenDelete(benchmark::State& state)
{
    World& w = *g_world;
    w.renderer->BeginAccess();
    for (auto _ : state)
        for (int i = 0; i < state.range(0); ++i)
        {
            GLuint name = 0;
            Common::OpenGL::glGenBuffers(1, &name);
            Common::OpenGL::glBindBuffer(GL_ARRAY_BUFFER, name);
            Common::OpenGL::glBufferData(GL_ARRAY_BUFFER, 48, kRectangle.data(), GL_STATIC_DRAW);
            Common::OpenGL::glDeleteBuffers(1, &name);
        }
    w.renderer->EndAccess();
}

bool Start(World& w)
{
    Testing::KeepMesaDriverLoaded();
    w.server = std::make_unique<Testing::Xvfb>("1920x1080x24");
    if (!w.server->IsRunning())
    {
        std::fprintf(stderr, "Xvfb did not start: %s\n", w.server->GetError().c_str());
        return false;
    }
    std::string error;
    if (!Platform::Runloop::SelectBackend(Platform::Runloop::Backend::kX11, w.server->GetDisplay(), error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    Platform::Volumes::SetEnvironment(&w.machine);
    Strova::Detail::Retain<OSX::App>(&OSX::App::Acquire());
    Renderer::Configuration configuration;
    configuration.Insert(Renderer::kAntiAliasingKey, 0);
    w.renderer = Reference<Renderer>(Renderer::Create(configuration));
    if (!w.renderer->Status())
    {
        std::fprintf(stderr, "no OpenGL renderer on %s\n", w.server->GetDisplay().c_str());
        return false;
    }
    w.window = Reference<System::Window>(System::Window::Create(7, false));
    w.window->SetRect(0, 0, kWidth, kHeight);
    w.window->SendTop();
    w.canvas = Reference<Canvas>(w.renderer->CreateCanvas(w.window->GetSystemWindow()));
    w.canvas->SetSize({kWidth, kHeight}, 1);
    w.rectangle = Reference<Graphic>(&w.renderer->CreatePrimitives(
        kPrimitiveTriangles, ArrayViewOfType<const Point<float>>(kRectangle.data(), 6), 0, 1));

    setenv("DISPLAY", w.server->GetDisplay().c_str(), 1);
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    w.sdlWindow = SDL_CreateWindow("peer", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL);
    w.sdl = w.sdlWindow ? SDL_CreateRenderer(w.sdlWindow, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    if (!w.sdl)
    {
        std::fprintf(stderr, "SDL2's OpenGL renderer did not start: %s\n", SDL_GetError());
        return false;
    }
    return true;
}

void Stop(World& w)
{
    if (w.sdl) SDL_DestroyRenderer(w.sdl);
    if (w.sdlWindow) SDL_DestroyWindow(w.sdlWindow);
    SDL_Quit();
    w.rectangle = Reference<Graphic>();
    w.canvas = Reference<Canvas>();
    w.renderer = Reference<Renderer>();
    w.window = Reference<System::Window>();
    Strova::Detail::Release<OSX::App>(&OSX::App::Acquire());
    std::string error;
    Platform::Runloop::SelectBackend(Platform::Runloop::Backend::kHeadless, "", error);
    Platform::Volumes::SetEnvironment(nullptr);
}
} // namespace

int main(int argc, char** argv)
{
    World world;
    g_world = &world;
    if (!Start(world)) return 1;
    auto milliseconds = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); };
    Testing::Alternate({{"Rectangles_Ours", Rectangles_Ours, {10000}},
                        {"Rectangles_RawGL", Rectangles_RawGL, {10000}},
                        {"Rectangles_SDL2", Rectangles_SDL2, {10000}},
                        {"Graphics_Ours", Graphics_Ours, {100000}},
                        {"Graphics_GenDelete", Graphics_GenDelete, {100000}}},
                       milliseconds);
    const int result = Testing::RunWithRatios(argc, argv);
    Stop(world);
    return result;
}
