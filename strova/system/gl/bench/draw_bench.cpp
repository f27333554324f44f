// Drawing on Mesa's llvmpipe under a private Xvfb: 10,000 rectangles a frame through the
// renderer beside SDL2's default renderer (SDL_RenderGeometry, SDL's batching as it comes) and
// beside the same fixed-function calls made directly, without the error checks; and graphics
// made and dropped through the name pools beside a glGenBuffers/glDeleteBuffers pair per
// graphic; 10,000 textured quads a frame on both paths beside SDL2's SDL_RenderCopyF; a
// 1024 x 1024 Write beside a raw glTexSubImage2D; and 1000 drawing passes into a bitmap on
// pooled render buffers beside a framebuffer made and deleted per pass.
//
// SDL2 draws in its own window and context, made current before its cases. After every
// drawing case its last frame is read back; the peer's must agree with ours (at most 2% of
// the pixels more than 2 levels apart), or the case fails. Each side's lit pixels show in the
// "lit" column.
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

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace
{
using namespace Strova;
using namespace Strova::System;

constexpr int kWidth = 800;
constexpr int kHeight = 600;
// Apart on the screen, so that no window hides another's pixels.
constexpr int kGap = 40;

// A frame as read back: RGB, top row first.
using Frame = std::vector<u8>;

// What the cases share. Start fills it once, the cases draw with it and leave their frames in it,
// and Stop empties it before the base class stops.
struct World : Testing::GlBenchWorld
{
    Reference<Graphic> rectangle;
    SDL_Window* sdlWindow = nullptr;
    SDL_Renderer* sdl = nullptr;
    SDL_GLContext sdlContext = nullptr;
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
    // The index is the value given for kShadersKey: 0 is the path without shaders, 1 the path with
    // them.
    Path paths[2];
    // The bytes both Write cases upload: 1024 x 1024 pixels of 4 bytes.
    std::vector<u8> picture;
    // Our last frame of each drawing case, by group ("Rectangles", ...), for the peer to match.
    std::map<std::string, Frame> ours;
};
// Benchmark functions receive nothing but their state, so they reach the world through this
// pointer, which main sets before any case runs.
World* g_world = nullptr;

// Two triangles that make up a rectangle 4 wide and 3 high. The raw cases rely on there being six
// points of two floats, 48 bytes.
const std::vector<Point<float>> kRectangle = {{0, 0}, {4, 0}, {0, 3}, {4, 0}, {4, 3}, {0, 3}};

// Lays the shapes out in rows of 200 cells, 4 x 3 each, so that they touch without overlapping: i
// = 201 lands at (4, 3). 10,000 of them fill 50 rows, 800 x 150 or 120,000 pixels, the full width
// of the frame.
Transform At(int i)
{
    return Transform{{static_cast<float>(i % 200) * 4.0f, static_cast<float>(i / 200) * 3.0f}, {1, 1}, 0, 1};
}

// Pixels with any channel above black.
std::size_t Lit(const Frame& frame)
{
    std::size_t lit = 0;
    for (std::size_t i = 0; i + 2 < frame.size(); i += 3)
        lit += (frame[i] | frame[i + 1] | frame[i + 2]) != 0;
    return lit;
}

// Pixels of which some channel differs by more than 2 levels; every pixel when the sizes differ.
std::size_t Unlike(const Frame& a, const Frame& b)
{
    // The sizes are in bytes, three to a pixel. An empty frame from a failed read thus counts as
    // 480,000 unlike pixels against a full one.
    if (a.size() != b.size()) return std::max(a.size(), b.size()) / 3;
    std::size_t unlike = 0;
    for (std::size_t i = 0; i + 2 < a.size(); i += 3)
    {
        bool differs = false;
        // Levels 255 and 253 still agree, 255 and 252 do not; a pixel counts once however many of
        // its channels differ.
        for (std::size_t k = 0; k < 3; ++k)
            differs |= std::abs(int(a[i + k]) - int(b[i + k])) > 2;
        unlike += differs;
    }
    return unlike;
}

// Callers hold the renderer's access around this call. The bitmap is kept in a local so that both
// iterators belong to one object that lives until the copy is made.
Frame Export(Canvas& canvas)
{
    const ExportedBitmap out = canvas.ExportBitmap();
    return Frame(Get<1>(out).begin(), Get<1>(out).end());
}

// Ours: the frame's pixels and lit count kept for the peer's case of the group.
void KeepOurs(benchmark::State& state, const std::string& group, Renderer& renderer, Canvas& canvas)
{
    renderer.BeginAccess();
    Frame frame = Export(canvas);
    renderer.EndAccess();
    state.counters["lit"] = double(Lit(frame));
    // A repeated run of the case replaces the frame of the run before.
    g_world->ours[group] = std::move(frame);
}

// The peer: its frame against ours; a frame that does not agree fails the case.
void Compare(benchmark::State& state, const std::string& group, const Frame& frame)
{
    state.counters["lit"] = double(Lit(frame));
    const auto found = g_world->ours.find(group);
    // With ours filtered out on the command line there is nothing to compare with, and the peer's
    // case stands with its lit count alone.
    if (found == g_world->ours.end()) return;
    const std::size_t unlike = Unlike(found->second, frame);
    state.counters["unlike"] = double(unlike);
    // 2% of 800 x 600 is 9,600 pixels: that many still pass, 9,601 fail the case.
    if (double(unlike) > 0.02 * double(kWidth * kHeight))
    {
        const std::string why = group + ": " + std::to_string(unlike) + " pixels unlike ours (lit " +
                                std::to_string(Lit(frame)) + ", ours " + std::to_string(Lit(found->second)) + ")";
        state.SkipWithError(why.c_str());
    }
}

// SDL's context is made current through SDL, which otherwise takes it for current still
// after our cases made theirs current.
void EnterSdl(World& w)
{
    // SDL skips a call that names the context it believes to be current. Releasing it first makes
    // the second call take effect.
    SDL_GL_MakeCurrent(w.sdlWindow, nullptr);
    SDL_GL_MakeCurrent(w.sdlWindow, w.sdlContext);
}

// One frame of SDL's, read back before it is presented.
template <class Draw> Frame SdlFrame(World& w, Draw draw)
{
    EnterSdl(w);
    draw();
    Frame frame(std::size_t(kWidth) * kHeight * 3);
    SDL_RenderFlush(w.sdl);
    // The stride is 800 x 3 = 2,400 bytes, rows without padding as in our frames. A failed read
    // empties the frame, so that Compare sees two sizes and fails the case instead of judging a
    // black picture. Presenting comes last because the back buffer's content is undefined after
    // it.
    if (SDL_RenderReadPixels(w.sdl, nullptr, SDL_PIXELFORMAT_RGB24, frame.data(), kWidth * 3) != 0) frame.clear();
    SDL_RenderPresent(w.sdl);
    return frame;
}

void DrawRectangles(World& w, int n)
{
    const Colour red{1, 0, 0, 1};
    w.renderer->BeginAccess();
    w.canvas->SetCurrent();
    w.renderer->Clear(Colour{0, 0, 0, 1});
    for (int i = 0; i < n; ++i)
        w.rectangle->Render(At(i), red);
    w.canvas->Flush();
    // Waits until the driver has drawn everything, so that the iteration is charged for the
    // drawing and not merely for queuing it.
    glFinish();
    w.renderer->EndAccess();
}

void Rectangles_Ours(benchmark::State& state)
{
    World& w = *g_world;
    for (auto _ : state)
        DrawRectangles(w, int(state.range(0)));
    // Read back after the timed loop, so the export costs the measurement nothing.
    KeepOurs(state, "Rectangles", *w.renderer, *w.canvas);
}

// The same draws, as the fixed-function path makes them one by one, with no error check and no
// classes.
void DrawRectanglesRaw(World& w, int n)
{
    // The cast is unchecked: it holds as long as Start makes w.rectangle from plain points through
    // CreatePrimitives. A graphic of another class would give a meaningless buffer name here.
    const u32 buffer = static_cast<Common::OpenGL::Primitives<Point<float>, false, false>&>(*w.rectangle).buffer;
    // An identity matrix stored by columns, as glLoadMatrixf reads it; elements 12 and 13 are the
    // x and y offset and the only ones changed per rectangle.
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float red[4] = {1, 0, 0, 1};
    w.renderer->BeginAccess();
    w.canvas->SetCurrent();
    w.renderer->Clear(Colour{0, 0, 0, 1});
    for (int i = 0; i < n; ++i)
    {
        // The buffer must be bound before glVertexPointer, which ties the pointer to whatever is
        // bound at that moment. The null pointer then means the buffer's first byte, and 8 is the
        // size of one point.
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

void Rectangles_RawGL(benchmark::State& state)
{
    World& w = *g_world;
    for (auto _ : state)
        DrawRectanglesRaw(w, int(state.range(0)));
    w.renderer->BeginAccess();
    const Frame frame = Export(*w.canvas);
    w.renderer->EndAccess();
    Compare(state, "Rectangles", frame);
}

void DrawRectanglesSdl(World& w, int n)
{
    SDL_Vertex vertices[6];
    SDL_SetRenderDrawColor(w.sdl, 0, 0, 0, 255);
    SDL_RenderClear(w.sdl);
    for (int i = 0; i < n; ++i)
    {
        const Transform t = At(i);
        // SDL_RenderGeometry takes final positions and no transform, so the offset is added to
        // each corner here, within the time measured.
        for (int v = 0; v < 6; ++v)
            vertices[v] = SDL_Vertex{{kRectangle[v].x + t.offset.x, kRectangle[v].y + t.offset.y}, {255, 0, 0, 255}, {0, 0}};
        SDL_RenderGeometry(w.sdl, nullptr, vertices, 6, nullptr, 0);
    }
}

void Rectangles_SDL2(benchmark::State& state)
{
    World& w = *g_world;
    const int n = int(state.range(0));
    EnterSdl(w);
    for (auto _ : state)
    {
        DrawRectanglesSdl(w, n);
        // Presenting sends out what SDL has batched, so the queued draws are paid for inside the
        // iteration.
        SDL_RenderPresent(w.sdl);
    }
    // One more frame is drawn outside the timing, since those of the loop were presented and can
    // no longer be read.
    Compare(state, "Rectangles", SdlFrame(w, [&] { DrawRectanglesSdl(w, n); }));
}

// Serves both paths alike; only the renderer and the texture handed in with the path decide how
// the quads are drawn.
void DrawQuads(World::Path& path, int n)
{
    path.renderer->BeginAccess();
    path.canvas->SetCurrent();
    path.renderer->Clear(Colour{0, 0, 0, 1});
    for (int i = 0; i < n; ++i)
        path.texture->Render(At(i), Colour{1, 1, 1, 1});
    path.canvas->Flush();
    glFinish();
    path.renderer->EndAccess();
}

// The group is the key under which the frame is stored. The SDL2 case must pass the same text, or
// it finds no frame and compares nothing.
void Quads(benchmark::State& state, World::Path& path, const std::string& group)
{
    for (auto _ : state)
        DrawQuads(path, int(state.range(0)));
    KeepOurs(state, group, *path.renderer, *path.canvas);
}
void TexturedQuads_Ours(benchmark::State& state) { Quads(state, g_world->paths[0], "TexturedQuads"); }
void ShaderQuads_Ours(benchmark::State& state) { Quads(state, g_world->paths[1], "ShaderQuads"); }

void DrawQuadsSdl(World& w, int n)
{
    SDL_SetRenderDrawColor(w.sdl, 0, 0, 0, 255);
    SDL_RenderClear(w.sdl);
    for (int i = 0; i < n; ++i)
    {
        const Transform t = At(i);
        // The same 4 x 3 points at the same offset as the destination rectangle in Start; a change
        // to one must be made to the other or the frames disagree.
        const SDL_FRect to{t.offset.x, t.offset.y, 4, 3};
        SDL_RenderCopyF(w.sdl, w.sdlTexture, nullptr, &to);
    }
}

void Quads_SDL2(benchmark::State& state, const std::string& group)
{
    World& w = *g_world;
    const int n = int(state.range(0));
    EnterSdl(w);
    for (auto _ : state)
    {
        DrawQuadsSdl(w, n);
        SDL_RenderPresent(w.sdl);
    }
    Compare(state, group, SdlFrame(w, [&] { DrawQuadsSdl(w, n); }));
}
void TexturedQuads_SDL2(benchmark::State& state) { Quads_SDL2(state, "TexturedQuads"); }
// Runs the same SDL code as the case above; only the frame it is held against differs.
void ShaderQuads_SDL2(benchmark::State& state) { Quads_SDL2(state, "ShaderQuads"); }

void Write_Ours(benchmark::State& state)
{
    World& w = *g_world;
    World::Path& path = w.paths[0];
    path.renderer->BeginAccess();
    // The bitmap is made and sized before the loop, so that the iterations time the upload alone.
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
    // Null data reserves the storage without filling it. The loop then replaces the content
    // through glTexSubImage2D and never allocates again.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1024, 1024, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    for (auto _ : state)
    {
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1024, 1024, GL_RGBA, GL_UNSIGNED_BYTE, w.picture.data());
        glFinish();
    }
    // Deleted before EndAccess, while the context that owns the name is still current.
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
            // SetCurrent, Clear and Flush make up one pass. The glFinish after the inner loop is
            // shared by all 1000 passes and adds little to each.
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
    // The framebuffer that receives the result is made once, outside the timing; what the case
    // measures is making and deleting the one drawn into.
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
            // One buffer holds 24 bits of depth and 8 of stencil, which is why buffers[1] is
            // attached at both points below.
            G::glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 64, 64);
            G::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, buffers[1]);
            G::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, buffers[1]);
            G& gl = static_cast<G&>(*path.renderer);
            // This pass does not go through SetCurrent, so the viewport and the scissor box are
            // set here to the 64 x 64 target.
            gl.initviewport_up(gl, {64, 64}, 1);
            glScissor(0, 0, 64, 64);
            path.renderer->Clear(Colour{0, 0, 0, 0});
            // Binding to GL_FRAMEBUFFER sets both the read and the draw target. The texture is
            // attached to copy first, then the two targets are split, so that the blit reads the
            // pass's framebuffer and writes the bitmap's texture.
            G::glBindFramebuffer(GL_FRAMEBUFFER, copy);
            G::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
            G::glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
            G::glBindFramebuffer(GL_DRAW_FRAMEBUFFER, copy);
            G::glBlitFramebuffer(0, 0, 64, 64, 0, 0, 64, 64, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            G::glDeleteRenderbuffers(2, buffers);
            // Still bound for reading at this point; OpenGL sets that binding back to 0 when the
            // name is deleted, so the next round starts without it.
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
            // The reference is dropped at the end of each round, so a round times making a graphic
            // and giving it up, as the peer's times generating and deleting a buffer.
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
            // 48 bytes are six points of two 4-byte floats, the same data our graphic gets.
            Common::OpenGL::glBufferData(GL_ARRAY_BUFFER, 48, kRectangle.data(), GL_STATIC_DRAW);
            Common::OpenGL::glDeleteBuffers(1, &name);
        }
    w.renderer->EndAccess();
}

bool Start(World& w)
{
    // Two windows side by side with the gap take 2 x 800 + 40 = 1,640 by 2 x 600 + 40 = 1,240
    // points, which the 1720 x 1320 screen holds with 80 to spare each way.
    if (!w.Start("1720x1320x24", kWidth, kHeight)) return false;
    w.rectangle = Reference<Graphic>(&w.renderer->CreatePrimitives(
        kPrimitiveTriangles, ArrayViewOfType<const Point<float>>(kRectangle.data(), 6), 0, 1));

    // A 4 x 4 picture shown on 4 x 3 points, through each path.
    std::vector<u8> small(64);
    // 4 x 4 pixels of 4 bytes. The product wraps at 256 (i = 7 gives 259, stored as 3), so
    // neighbouring pixels differ and a flipped or shifted picture shows in the comparison.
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
        // What was asked for is not taken for granted: bit 1 must be set on both paths and bit 0
        // must equal the shaders asked for, so the two low bits read 2 on path 0 and 3 on path 1.
        if ((static_cast<Common::OpenGL&>(*path.renderer).flags & 3u) != (2u | shaders))
        {
            std::fprintf(stderr, "the renderer did not start with shaders %u and framebuffers\n", shaders);
            return false;
        }
        path.window = Reference<System::Window>(System::Window::Create(7, false));
        // Path 0 goes to (840, 0) and path 1 to (0, 640). SDL's window takes (840, 640), which
        // leaves the corner at (0, 0) free.
        path.window->SetRect(shaders ? 0 : kWidth + kGap, shaders ? kHeight + kGap : 0, kWidth, kHeight);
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

    // Must be set before SDL_Init, which connects to the display named here.
    setenv("DISPLAY", w.server->GetDisplay().c_str(), 1);
    // SDL's defaults: the renderer it picks first and its batching; naming a driver would turn
    // the batching off.
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    w.sdlWindow = SDL_CreateWindow("peer", kWidth + kGap, kHeight + kGap, kWidth, kHeight, 0);
    w.sdl = w.sdlWindow ? SDL_CreateRenderer(w.sdlWindow, -1, 0) : nullptr;
    SDL_RendererInfo info{};
    // Tests for a prefix, so both "opengl" and "opengles2" are accepted; a software renderer is
    // refused, as it would be no like for like.
    if (!w.sdl || SDL_GetRendererInfo(w.sdl, &info) != 0 || std::string_view(info.name).rfind("opengl", 0) != 0)
    {
        std::fprintf(stderr, "SDL2 did not start an OpenGL renderer: %s\n", w.sdl ? info.name : SDL_GetError());
        return false;
    }
    // Creating the renderer left its context current, and this is where it is picked up for
    // EnterSdl to restore later.
    w.sdlContext = SDL_GL_GetCurrentContext();
    const char* batching = SDL_GetHint(SDL_HINT_RENDER_BATCHING);
    std::printf("SDL2 %s renderer, batching hint %s\n", info.name, batching ? batching : "unset (on)");
    // On a little-endian machine this format lies in memory as R, G, B, A, the order of the bytes
    // in small. The 16 given below is the length of a row, 4 pixels of 4 bytes.
    w.sdlTexture = SDL_CreateTexture(w.sdl, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, 4, 4);
    if (!w.sdlTexture) return false;
    SDL_UpdateTexture(w.sdlTexture, nullptr, small.data(), 16);
    // The picture is partly transparent (its first alpha is 3 x 37 = 111), so the blend mode
    // changes the colours that are compared.
    SDL_SetTextureBlendMode(w.sdlTexture, SDL_BLENDMODE_BLEND);
    return true;
}

// Whether each of our drawing cases shows the same frame with its draws waiting to go out
// together as with each draw made at once; the differing bytes are printed.
bool SameFramesBatched(World& w)
{
    struct Scene
    {
        const char* name;
        Renderer& renderer;
        Canvas& canvas;
        std::function<void()> draw;
    };
    const Scene scenes[] = {{"rectangles", *w.renderer, *w.canvas, [&] { DrawRectangles(w, 10000); }},
                            {"textured quads", *w.paths[0].renderer, *w.paths[0].canvas, [&] { DrawQuads(w.paths[0], 10000); }},
                            {"shader quads", *w.paths[1].renderer, *w.paths[1].canvas, [&] { DrawQuads(w.paths[1], 10000); }}};
    bool same = true;
    for (const Scene& scene : scenes)
    {
        Frame frames[2];
        // The flag doubles as the index: frames[0] has each draw made at once, frames[1] has them
        // batched. The order matters beyond this check, as the last round leaves batching on for
        // the timed cases.
        for (bool batched : {false, true})
        {
            static_cast<Common::OpenGL&>(scene.renderer).waiting.enabled = batched;
            scene.draw();
            scene.renderer.BeginAccess();
            frames[batched] = Export(scene.canvas);
            scene.renderer.EndAccess();
        }
        // Frames of two sizes count as differing in the larger number of bytes, and the loop
        // below, which would read past the shorter one, does not run.
        std::size_t differing = frames[0].size() == frames[1].size() ? 0 : std::max(frames[0].size(), frames[1].size());
        for (std::size_t i = 0; frames[0].size() == frames[1].size() && i < frames[0].size(); ++i)
        {
            // Only the first ten are printed. Byte 2405 is channel 2 of pixel 801, which is shown
            // as 1,1.
            if (frames[0][i] != frames[1][i] && differing < 10)
                std::printf("  at %zu,%zu ch %zu: %d %d\n", i / 3 % kWidth, i / 3 / kWidth, i % 3, frames[0][i], frames[1][i]);
            differing += frames[0][i] != frames[1][i];
        }
        std::printf("%s, batched beside one draw each: %zu bytes differ, %zu pixels lit\n", scene.name, differing,
                    Lit(frames[1]));
        // Two failed exports would be equal, so an empty frame is counted as a failure too. A
        // scene that fails does not stop the ones after it from being drawn and printed.
        same = same && differing == 0 && !frames[0].empty();
    }
    return same;
}

void Stop(World& w)
{
    if (w.sdlTexture) SDL_DestroyTexture(w.sdlTexture);
    if (w.sdl) SDL_DestroyRenderer(w.sdl);
    if (w.sdlWindow) SDL_DestroyWindow(w.sdlWindow);
    SDL_Quit();
    // Assigning empty values drops the graphics, canvases, renderers and windows while the display
    // server still runs; the base class is stopped last.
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
    // The frame check needs a started world and so runs second. If batching changes a single byte,
    // no timing is made at all.
    if (!Start(world) || !SameFramesBatched(world)) return 1;
    auto milliseconds = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); };
    // Each group lists ours first, since Compare needs the frame that KeepOurs stored. The number
    // is the count of shapes, graphics or passes per iteration; the Write cases do not read theirs
    // and have 1024 x 1024 built in.
    Testing::Alternate({{"Rectangles_Ours", Rectangles_Ours, {10000}},
                        {"Rectangles_RawGL", Rectangles_RawGL, {10000}},
                        {"Rectangles_SDL2", Rectangles_SDL2, {10000}},
                        {"Graphics_Ours", Graphics_Ours, {100000}},
                        {"Graphics_GenDelete", Graphics_GenDelete, {100000}},
                        {"TexturedQuads_Ours", TexturedQuads_Ours, {10000}},
                        {"TexturedQuads_SDL2", TexturedQuads_SDL2, {10000}},
                        {"ShaderQuads_Ours", ShaderQuads_Ours, {10000}},
                        {"ShaderQuads_SDL2", ShaderQuads_SDL2, {10000}},
                        {"Write_Ours", Write_Ours, {1024}},
                        {"Write_RawGL", Write_RawGL, {1024}},
                        {"Passes_Ours", Passes_Ours, {1000}},
                        {"Passes_FramebufferPerPass", Passes_FramebufferPerPass, {1000}}},
                       milliseconds);
    // The result is held back until Stop has run, because the world must be emptied after the last
    // case and before main returns.
    const int result = Testing::RunWithRatios(argc, argv);
    Stop(world);
    return result;
}
