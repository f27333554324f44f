// Drawing on Mesa's llvmpipe under a private Xvfb: 10,000 rectangles a frame through the
// renderer beside SDL2's OpenGL renderer (SDL_RenderGeometry) and beside the same fixed-function
// calls made directly, without the error checks; and graphics made and dropped through the
// name pools beside a glGenBuffers/glDeleteBuffers pair per graphic; 10,000 textured quads a
// frame on both paths beside SDL2's SDL_RenderCopy; a 1024 x 1024 Write beside a raw
// glTexSubImage2D; and 1000 drawing passes into a bitmap on pooled render buffers beside a
// framebuffer made and deleted per pass.
#include "platform/runloop/application.h"
#include "platform/volumes/volumes.h"
#include "strova/core/reference.h"
#include "strova/system/gl/osx_opengl.h"
#include "strova/system/gl/primitives.h"
#include "strova/system/gl/texture.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/osx/osx_view.h"
#include "strova/system/osx/osx_window.h"
#include "testing/bench_ratio.h"
#include "testing/gl_bench_world.h"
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

struct World : Testing::GlBenchWorld
{
    Reference<Graphic> rectangle;
    SDL_Window* sdlWindow = nullptr;
    SDL_Renderer* sdl = nullptr;
    SDL_Texture* sdlTexture = nullptr;
    // Both paths' textured quads: a bitmap and its texture per renderer.
    struct Path
    {
        Reference<System::Window> window;
        Reference<Renderer> renderer;
        Reference<Canvas> canvas;
        Reference<Canvas> bitmap;
        Reference<Graphic> texture;
    };
    Path paths[2];
    std::vector<u8> picture;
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

void Quads(benchmark::State& state, World::Path& path)
{
    for (auto _ : state)
    {
        path.renderer->BeginAccess();
        path.canvas->SetCurrent();
        path.renderer->Clear(Colour{0, 0, 0, 1});
        for (int i = 0; i < state.range(0); ++i)
            path.texture->Render(At(i), Colour{1, 1, 1, 1});
        path.canvas->Flush();
        glFinish();
        path.renderer->EndAccess();
    }
}
void TexturedQuads_Ours(benchmark::State& state) { Quads(state, g_world->paths[0]); }
void ShaderQuads_Ours(benchmark::State& state) { Quads(state, g_world->paths[1]); }

void Quads_SDL2(benchmark::State& state)
{
    World& w = *g_world;
    for (auto _ : state)
    {
        SDL_SetRenderDrawColor(w.sdl, 0, 0, 0, 255);
        SDL_RenderClear(w.sdl);
        for (int i = 0; i < state.range(0); ++i)
        {
            const Transform t = At(i);
            const SDL_FRect to{t.offset.x, t.offset.y, 4, 3};
            SDL_RenderCopyF(w.sdl, w.sdlTexture, nullptr, &to);
        }
        SDL_RenderFlush(w.sdl);
        SDL_RenderPresent(w.sdl);
    }
}

void Write_Ours(benchmark::State& state)
{
    World& w = *g_world;
    World::Path& path = w.paths[0];
    path.renderer->BeginAccess();
    Reference<Canvas> bitmap(path.renderer->CreateBitmap(true, false));
    bitmap->SetSize({1024, 1024}, 1);
    const ArrayViewOfType<const u8> bytes(w.picture.data(), static_cast<u32>(w.picture.size()));
    for (auto _ : state)
    {
        bitmap->Write(BitmapInfo{1024, 1024, 2, 1}, bytes);
        glFinish();
    }
    path.renderer->EndAccess();
}

void Write_RawGL(benchmark::State& state)
{
    World& w = *g_world;
    World::Path& path = w.paths[0];
    path.renderer->BeginAccess();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1024, 1024, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    for (auto _ : state)
    {
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1024, 1024, GL_RGBA, GL_UNSIGNED_BYTE, w.picture.data());
        glFinish();
    }
    glDeleteTextures(1, &texture);
    path.renderer->EndAccess();
}

void Passes_Ours(benchmark::State& state)
{
    World::Path& path = g_world->paths[0];
    path.renderer->BeginAccess();
    Reference<Canvas> bitmap(path.renderer->CreateBitmap(true, false));
    bitmap->SetSize({64, 64}, 1);
    for (auto _ : state)
    {
        for (int i = 0; i < state.range(0); ++i)
        {
            bitmap->SetCurrent();
            path.renderer->Clear(Colour{0, 0, 0, 0});
            bitmap->Flush();
        }
        glFinish();
    }
    path.renderer->EndAccess();
}

// The same pass with its framebuffer and renderbuffers made and deleted each time.
void Passes_FramebufferPerPass(benchmark::State& state)
{
    using G = Common::OpenGL;
    World::Path& path = g_world->paths[0];
    path.renderer->BeginAccess();
    Reference<Canvas> bitmap(path.renderer->CreateBitmap(true, false));
    bitmap->SetSize({64, 64}, 1);
    const u32 texture = static_cast<G::AbstractBitmap&>(*bitmap).texture;
    GLuint copy = 0;
    G::glGenFramebuffers(1, &copy);
    for (auto _ : state)
    {
        for (int i = 0; i < state.range(0); ++i)
        {
            GLuint framebuffer = 0, buffers[2] = {};
            G::glGenFramebuffers(1, &framebuffer);
            G::glGenRenderbuffers(2, buffers);
            G::glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            G::glBindRenderbuffer(GL_RENDERBUFFER, buffers[0]);
            G::glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 64, 64);
            G::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers[0]);
            G::glBindRenderbuffer(GL_RENDERBUFFER, buffers[1]);
            G::glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 64, 64);
            G::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, buffers[1]);
            G::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, buffers[1]);
            G& gl = static_cast<G&>(*path.renderer);
            gl.initviewport_up(gl, {64, 64}, 1);
            glScissor(0, 0, 64, 64);
            path.renderer->Clear(Colour{0, 0, 0, 0});
            G::glBindFramebuffer(GL_FRAMEBUFFER, copy);
            G::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
            G::glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
            G::glBindFramebuffer(GL_DRAW_FRAMEBUFFER, copy);
            G::glBlitFramebuffer(0, 0, 64, 64, 0, 0, 64, 64, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            G::glDeleteRenderbuffers(2, buffers);
            G::glDeleteFramebuffers(1, &framebuffer);
        }
        glFinish();
    }
    G::glDeleteFramebuffers(1, &copy);
    path.renderer->EndAccess();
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
    if (!w.Start("1920x1080x24", kWidth, kHeight)) return false;
    w.rectangle = Reference<Graphic>(&w.renderer->CreatePrimitives(
        kPrimitiveTriangles, ArrayViewOfType<const Point<float>>(kRectangle.data(), 6), 0, 1));

    // A 4 x 4 picture shown on 4 x 3 points, through each path.
    std::vector<u8> small(64);
    for (std::size_t i = 0; i < small.size(); ++i)
        small[i] = u8(i * 37);
    const Rect<float> source{0, 0, 4, 4}, destination{0, 0, 4, 3};
    for (u32 shaders : {0u, 1u})
    {
        World::Path& path = w.paths[shaders];
        Renderer::Configuration c;
        c.Insert(Renderer::kAntiAliasingKey, 0);
        c.Insert(Renderer::kShadersKey, shaders);
        path.renderer = Reference<Renderer>(Renderer::Create(c));
        if ((static_cast<Common::OpenGL&>(*path.renderer).flags & 3u) != (2u | shaders))
        {
            std::fprintf(stderr, "the renderer did not start with shaders %u and framebuffers\n", shaders);
            return false;
        }
        path.window = Reference<System::Window>(System::Window::Create(7, false));
        path.window->SetRect(0, 0, kWidth, kHeight);
        path.window->SendTop();
        path.canvas = Reference<Canvas>(path.renderer->CreateCanvas(path.window->GetSystemWindow()));
        path.canvas->SetSize({kWidth, kHeight}, 1);
        path.renderer->BeginAccess();
        path.bitmap = Reference<Canvas>(path.renderer->CreateBitmap(true, false));
        path.bitmap->SetSize({4, 4}, 1);
        path.bitmap->Write(BitmapInfo{4, 4, 2, 1}, ArrayViewOfType<const u8>(small.data(), 64));
        path.texture = Reference<Graphic>(&path.bitmap->CreateTextures(&source, &destination, 1));
        path.renderer->EndAccess();
    }
    w.picture.resize(1024u * 1024u * 4u);
    for (std::size_t i = 0; i < w.picture.size(); ++i)
        w.picture[i] = u8(i * 13);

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
    w.sdlTexture = SDL_CreateTexture(w.sdl, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, 4, 4);
    if (!w.sdlTexture) return false;
    SDL_UpdateTexture(w.sdlTexture, nullptr, small.data(), 16);
    SDL_SetTextureBlendMode(w.sdlTexture, SDL_BLENDMODE_BLEND);
    return true;
}

void Stop(World& w)
{
    if (w.sdlTexture) SDL_DestroyTexture(w.sdlTexture);
    if (w.sdl) SDL_DestroyRenderer(w.sdl);
    if (w.sdlWindow) SDL_DestroyWindow(w.sdlWindow);
    SDL_Quit();
    for (World::Path& path : w.paths)
        path = World::Path();
    w.rectangle = Reference<Graphic>();
    w.GlBenchWorld::Stop();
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
                        {"Graphics_GenDelete", Graphics_GenDelete, {100000}},
                        {"TexturedQuads_Ours", TexturedQuads_Ours, {10000}},
                        {"TexturedQuads_SDL2", Quads_SDL2, {10000}},
                        {"ShaderQuads_Ours", ShaderQuads_Ours, {10000}},
                        {"ShaderQuads_SDL2", Quads_SDL2, {10000}},
                        {"Write_Ours", Write_Ours, {1024}},
                        {"Write_RawGL", Write_RawGL, {1024}},
                        {"Passes_Ours", Passes_Ours, {1000}},
                        {"Passes_FramebufferPerPass", Passes_FramebufferPerPass, {1000}}},
                       milliseconds);
    const int result = Testing::RunWithRatios(argc, argv);
    Stop(world);
    return result;
}
