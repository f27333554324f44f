#pragma once
#include <cstdint>

// OpenGL contexts and drawables for the renderer, in the manner of the desktop framework it
// was written against: a configuration chosen once, contexts that share their objects, a
// small offscreen drawable for the renderer's own context and one child window per window
// canvas. Main thread only.
namespace Platform::Gl
{
// A configuration, context or drawable of a backend; 0 is none.
using Handle = std::uintptr_t;

class Backend
{
public:
    virtual ~Backend() = default;

    // RGBA 8-8-8, stencil 8, for windows and pbuffers, skipping slow configurations; with
    // sample buffers, `samples` samples a pixel. Single-buffered where the server has one.
    virtual Handle ChooseConfig(bool sampleBuffers, int samples) = 0;
    // Presenting a double-buffered drawable swaps its buffers.
    virtual bool IsDoubleBuffered(Handle config) const = 0;
    // An OpenGL 2.1 compatibility context; `share` (or 0) shares its objects with it.
    virtual Handle CreateContext(Handle config, Handle share) = 0;
    virtual void DestroyContext(Handle context) = 0;

    // A 1 x 1 offscreen drawable.
    virtual Handle CreatePbuffer(Handle config) = 0;
    // A child of the native window `parent`, 1 x 1 at its bottom-left corner, taking no input.
    virtual Handle CreateChildWindow(Handle config, std::uintptr_t parent) = 0;
    // Width and height in pixels; the child stays at its parent's bottom-left corner.
    virtual void ResizeChildWindow(Handle drawable, int width, int height) = 0;
    // The native window of a child window drawable; 0 for a pbuffer.
    virtual std::uintptr_t GetNativeWindow(Handle drawable) const = 0;
    virtual void DestroyDrawable(Handle drawable) = 0;

    // 0 and 0 leave no context current. False when the context cannot be made current.
    virtual bool MakeCurrent(Handle drawable, Handle context) = 0;
    virtual Handle GetCurrentContext() const = 0;
    // Shows what was drawn (a double-buffered drawable swaps); the caller has flushed.
    virtual void Present(Handle drawable) = 0;
    virtual void SetSwapInterval(Handle drawable, int interval) = 0;
    // An OpenGL entry point by name.
    virtual void* GetProcAddress(const char* name) = 0;
};

// GLX over the run loop's X connection, or the one a test installed; null when the loop is
// headless or the server has no GLX (1.3 or later).
Backend* GetBackend();
// Null restores the run loop's choice.
void SetBackend(Backend* backend);
} // namespace Platform::Gl
