#pragma once
#include "platform/gl/gl.h"
#include "platform/windowing/windowing.h"
#include "strova/system/gl/opengl_canvas.h"

#include <memory>

namespace Strova::System::OSX
{
class ApptsinV2_OpenGLView;

// The renderer over platform/gl: one configuration, the renderer's own context on a 1 x 1
// pbuffer, and one window canvas per window whose context shares its objects.
class OpenGL final : public Common::OpenGL
{
public:
    class Canvas;

    // Leaves the renderer running with its context current, or GetFailure names the step
    // that failed; such a renderer is only destroyed.
    OpenGL(Platform::Gl::Backend& backend, bool highDensity, bool shaders, bool antiAliasing, bool framebuffers);
    ~OpenGL() override;

    const char* GetFailure() const { return m_failure; }

    Configuration GetConfiguration() const override;
    bool Status() const override { return true; }
    void BeginAccess() override;
    System::Canvas* CreateCanvas(void* nativeView) override;
    std::uintptr_t GetCurrentContext() const override { return backend.GetCurrentContext(); }
    void CorrectStroke(Array<wchar_t>&) override {}

    Platform::Gl::Backend& backend;
    Platform::Gl::Handle pixelformat = 0;
    Platform::Gl::Handle context = 0;
    // The renderer's own drawable.
    Platform::Gl::Handle pbuffer = 0;
    bool retina = false;
    // 1 without anti-aliasing.
    s32 samples = 1;

    // The configuration and samples of window canvases. A single-buffered window of a
    // multisampled configuration is resolved whole at each flush, which a software rasteriser
    // pays for at every frame however little changed: such windows get a single-sampled
    // configuration and draw into a multisampled framebuffer of their own instead, resolved
    // where the frame drew (`windowSamples` above 1). Chosen at the first window canvas.
    Platform::Gl::Handle GetWindowConfig();
    Platform::Gl::Handle windowformat = 0;
    s32 windowSamples = 1;
    // Entries the window canvases' own framebuffers need beyond the framebuffer group, whose
    // binding is a stand-in without texture rendering.
    PFNGLBINDFRAMEBUFFERPROC bindWindowFramebuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC windowSampleStorage = nullptr;

private:
    void LoadEntryPoints();
    bool m_windowChosen = false;

    const char* m_failure = nullptr;
    bool m_started = false;
};

// The view a window canvas shows in: a child window of the content window, drawn through
// the canvas's context. It takes no input, so presses reach the content view.
class ApptsinV2_OpenGLView final : public Platform::Windowing::View
{
public:
    ApptsinV2_OpenGLView(Platform::Gl::Backend& backend, Platform::Gl::Handle config, std::uintptr_t parentWindow);
    ~ApptsinV2_OpenGLView() override;

    // Pixels.
    void SetDrawableSize(int width, int height);
    Platform::Gl::Handle GetDrawable() const { return m_drawable; }

private:
    Platform::Gl::Backend& m_backend;
    Platform::Gl::Handle m_drawable = 0;
};

class OpenGL::Canvas final : public Common::OpenGL::Canvas
{
public:
    Canvas(OpenGL& owner, Platform::Windowing::View* parent);
    ~Canvas() override;

    bool SetSize(const Size<int>& given, int density) override;
    void SetCurrent() override;
    void Flush() override;
    ExportedBitmap ExportBitmap() const override;
    bool KeepsPixels() const override;
    void SetClip(int x, int y, int width, int height) override;

    OpenGL& platform_renderer;
    std::unique_ptr<ApptsinV2_OpenGLView> view;
    Platform::Gl::Handle context = 0;
    // The multisampled framebuffer a window draws into (0 when it draws into the window), and
    // the bounds of the clips set since the last flush, in pixels from the top left.
    GLuint samplesFramebuffer = 0;
    GLuint samplesColour = 0;
    GLuint samplesDepthStencil = 0;
    Rect<int> clipped{0, 0, 0, 0};

private:
    void MakeCurrent() const;
    void ApplyContextState() const;
    void SizeSamples(int width, int height);
    void ResolveSamples(const Rect<int>& area);
};
} // namespace Strova::System::OSX
