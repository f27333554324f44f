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
    void CorrectStroke(Array<wchar_t>&) override {}

    Platform::Gl::Backend& backend;
    Platform::Gl::Handle pixelformat = 0;
    Platform::Gl::Handle context = 0;
    // The renderer's own drawable.
    Platform::Gl::Handle pbuffer = 0;
    bool retina = false;
    // 1 without anti-aliasing.
    s32 samples = 1;

private:
    void LoadEntryPoints();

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

    OpenGL& platform_renderer;
    std::unique_ptr<ApptsinV2_OpenGLView> view;
    Platform::Gl::Handle context = 0;

private:
    void MakeCurrent() const;
};
} // namespace Strova::System::OSX
