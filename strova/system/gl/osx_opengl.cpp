/*
 * Runs the OpenGL renderer over the platform backend. CreateOpenGL builds it on a context and
 * pbuffer of its own, and each canvas then adds a view and a context that shares the renderer's
 * objects. Since several contexts take turns, code makes the one it needs current before GL work
 * and draws the waiting quads before the switch. In a frame, SetCurrent binds the target, SetClip
 * gathers the bounds of what may be drawn, and Flush resolves that area out of the multisampled
 * framebuffer, if the window has one, and presents it.
 */
#include "strova/system/gl/osx_opengl.h"
#include "strova/system/gl/gl_log.h"
#include "strova/system/gl/null_renderer.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/osx/osx_window.h"
#include "strova/system/osx/screen.h"

#include <algorithm>
#include <string>

namespace Strova::System
{
namespace Detail
{
Renderer* CreateOpenGL(bool retina, bool shaders, bool antiAliasing, bool framebuffers)
{
    Platform::Gl::Backend* backend = Platform::Gl::GetBackend();
    if (!backend)
    {
        LogGl(Debug::kLogWarning, "GLX not available");
        return nullptr;
    }
    auto* renderer = new (*Strova::Detail::kStandardAllocator)
        OSX::OpenGL(*backend, retina, shaders, antiAliasing, framebuffers);
    // The constructor reports trouble through GetFailure instead of throwing. Deleting the
    // half-built renderer is enough, as its destructor frees just the handles that were made.
    if (const char* failure = renderer->GetFailure())
    {
        LogGl(Debug::kLogWarning, std::string("OpenGL could not start: ") + failure);
        delete renderer;
        return nullptr;
    }
    return renderer;
}
} // namespace Detail

namespace OSX
{
namespace
{
s32 GetDensityFactor() { return App::Acquire().GetSmallestBackingScale(); }

// F is deduced from the entry itself, so each pointer is cast to its own signature.
template <class F> void Load(F& entry, Platform::Gl::Backend& backend, const char* name)
{
    entry = reinterpret_cast<F>(backend.GetProcAddress(name));
}
} // namespace

OpenGL::OpenGL(Platform::Gl::Backend& glBackend, bool highDensity, bool shaders, bool antiAliasing, bool framebuffers)
    : backend(glBackend)
{
    // Asking for high density has no effect where the smallest backing scale is 1.
    retina = highDensity && GetDensityFactor() > 1;
    glFlushRender = ::glFlush;
    if (antiAliasing)
    {
        // Density 1 asks for 4 samples and density 2 or more for 2. With g_enableretina off the
        // density counts as 1, so 4 are asked for on a dense screen too.
        const s32 d = g_enableretina ? GetDensityFactor() : 1;
        samples = d < 2 ? 4 : 2;
        pixelformat = backend.ChooseConfig(true, samples);
    }
    if (!pixelformat)
    {
        // A server without multisampled configurations runs without anti-aliasing.
        samples = 1;
        pixelformat = backend.ChooseConfig(false, 1);
    }
    // From here each failing step returns with the earlier handles still in their members and
    // m_started false, which tells the destructor to free them without calling Deinit.
    if (!pixelformat)
    {
        m_failure = "no configuration";
        return;
    }
    context = backend.CreateContext(pixelformat, 0);
    if (!context)
    {
        m_failure = "the context could not be made";
        return;
    }
    pbuffer = backend.CreatePbuffer(pixelformat);
    if (!pbuffer)
    {
        m_failure = "the pbuffer could not be made";
        return;
    }
    // The version and extension queries below need a current context.
    if (!backend.MakeCurrent(pbuffer, context))
    {
        m_failure = "the context could not be made current";
        return;
    }
    LoadEntryPoints();
    const float version = GetVersion();
    bool framebufferEntries = false;
    // Version 3.0 has the framebuffer group in its core, under names without a suffix.
    if (version >= 3.0f)
    {
        Load(glGenFramebuffers, backend, "glGenFramebuffers");
        Load(glDeleteFramebuffers, backend, "glDeleteFramebuffers");
        Load(glBindFramebuffer, backend, "glBindFramebuffer");
        Load(glFramebufferTexture2D, backend, "glFramebufferTexture2D");
        Load(glCheckFramebufferStatus, backend, "glCheckFramebufferStatus");
        Load(glGenRenderbuffers, backend, "glGenRenderbuffers");
        Load(glDeleteRenderbuffers, backend, "glDeleteRenderbuffers");
        Load(glBindRenderbuffer, backend, "glBindRenderbuffer");
        Load(glRenderbufferStorage, backend, "glRenderbufferStorage");
        Load(glFramebufferRenderbuffer, backend, "glFramebufferRenderbuffer");
        Load(glBlitFramebuffer, backend, "glBlitFramebuffer");
        Load(glGenerateMipmap, backend, "glGenerateMipmap");
        framebufferEntries = true;
    }
    else if (CheckExtension("GL_ARB_framebuffer_object"))
    {
        Load(glGenFramebuffers, backend, "glGenFramebuffersEXT");
        Load(glDeleteFramebuffers, backend, "glDeleteFramebuffersEXT");
        Load(glBindFramebuffer, backend, "glBindFramebufferEXT");
        Load(glFramebufferTexture2D, backend, "glFramebufferTexture2DEXT");
        Load(glCheckFramebufferStatus, backend, "glCheckFramebufferStatusEXT");
        Load(glGenRenderbuffers, backend, "glGenRenderbuffersEXT");
        Load(glDeleteRenderbuffers, backend, "glDeleteRenderbuffersEXT");
        Load(glBindRenderbuffer, backend, "glBindRenderbufferEXT");
        Load(glRenderbufferStorage, backend, "glRenderbufferStorageEXT");
        Load(glFramebufferRenderbuffer, backend, "glFramebufferRenderbufferEXT");
        Load(glBlitFramebuffer, backend, "glBlitFramebufferEXT");
        Load(glGenerateMipmap, backend, "glGenerateMipmapEXT");
        framebufferEntries = true;
    }
    else
    {
        // No framebuffer group: Init puts its substitutes in place.
        glGenFramebuffers = nullptr;
        glDeleteFramebuffers = nullptr;
        glBindFramebuffer = nullptr;
        glFramebufferTexture2D = nullptr;
        glCheckFramebufferStatus = nullptr;
        glGenRenderbuffers = nullptr;
        glDeleteRenderbuffers = nullptr;
        glBindRenderbuffer = nullptr;
        glRenderbufferStorage = nullptr;
        glFramebufferRenderbuffer = nullptr;
        glBlitFramebuffer = nullptr;
        glGenerateMipmap = nullptr;
    }
    // Bit 0 is the shader path and bit 1 is rendering to textures, which needs both the request
    // and the entries. Shaders and framebuffers both wanted give 3, or 1 when the framebuffer
    // entries are not there.
    Init(static_cast<u8>((shaders ? 1u : 0u) | (framebufferEntries && framebuffers ? 2u : 0u)));
    // Set only after Init has run, since the destructor takes it as leave to call Deinit.
    m_started = true;
}

// These pointers are static members of the common renderer, so the window canvases call through
// the same ones. They are loaded before Init, whatever the version.
void OpenGL::LoadEntryPoints()
{
    Load(glGenBuffers, backend, "glGenBuffers");
    Load(glDeleteBuffers, backend, "glDeleteBuffers");
    Load(glBindBuffer, backend, "glBindBuffer");
    Load(glBufferData, backend, "glBufferData");
    Load(glBufferSubData, backend, "glBufferSubData");
    Load(glCreateProgram, backend, "glCreateProgram");
    Load(glDeleteProgram, backend, "glDeleteProgram");
    Load(glCreateShader, backend, "glCreateShader");
    Load(glDeleteShader, backend, "glDeleteShader");
    Load(glShaderSource, backend, "glShaderSource");
    Load(glCompileShader, backend, "glCompileShader");
    Load(glAttachShader, backend, "glAttachShader");
    Load(glLinkProgram, backend, "glLinkProgram");
    Load(glGetProgramiv, backend, "glGetProgramiv");
    Load(glGetProgramInfoLog, backend, "glGetProgramInfoLog");
    Load(glGetShaderiv, backend, "glGetShaderiv");
    Load(glGetShaderInfoLog, backend, "glGetShaderInfoLog");
    Load(glUseProgram, backend, "glUseProgram");
    Load(glGetUniformLocation, backend, "glGetUniformLocation");
    Load(glUniform2fv, backend, "glUniform2fv");
    Load(glUniform4fv, backend, "glUniform4fv");
    Load(glUniformMatrix4fv, backend, "glUniformMatrix4fv");
    Load(glEnableVertexAttribArray, backend, "glEnableVertexAttribArray");
    Load(glDisableVertexAttribArray, backend, "glDisableVertexAttribArray");
    Load(glVertexAttrib4fv, backend, "glVertexAttrib4fv");
    Load(glVertexAttribPointer, backend, "glVertexAttribPointer");
    Load(glBindAttribLocation, backend, "glBindAttribLocation");
}

OpenGL::~OpenGL()
{
    if (m_started)
    {
        System::Detail::LogGl(Debug::kLogMessage, "~OpenGL");
        // Deinit has to run in the renderer's own context, and a window's may be current at this
        // point.
        BeginAccess();
        Deinit();
        EndAccess();
    }
    // No context may stay current on what goes.
    if (context && backend.GetCurrentContext() == context) backend.MakeCurrent(0, 0);
    if (pbuffer) backend.DestroyDrawable(pbuffer);
    if (context) backend.DestroyContext(context);
}

void OpenGL::BeginAccess()
{
    // Waiting quads belong to the context current now.
    DrawWaiting();
    // The switch precedes the base call, so that whatever the base does happens in the renderer's
    // context.
    backend.MakeCurrent(pbuffer, context);
    Common::OpenGL::BeginAccess();
}

// Tells what took effect, not what was asked for: if no multisampled configuration was found,
// samples is 1 and the anti-aliasing entry is 0 even though it was requested.
Renderer::Configuration OpenGL::GetConfiguration() const
{
    Configuration configuration;
    configuration.Insert(kRetinaKey, retina ? 1u : 0u);
    configuration.Insert(kAntiAliasingKey, samples > 1 ? 1u : 0u);
    configuration.Insert(kShadersKey, (flags & 1u) ? 1u : 0u);
    configuration.Insert(kTextureRenderingKey, (flags & 2u) ? 1u : 0u);
    configuration.Insert(kTrueFullscreenKey, g_truefullscreen ? 1u : 0u);
    return configuration;
}

// Decides once and then repeats the answer, so that a canvas's window and context get the same
// configuration. The renderer's own configuration with windowSamples 1 is set first, and each
// early return below leaves it standing.
Platform::Gl::Handle OpenGL::GetWindowConfig()
{
    if (m_windowChosen) return windowformat;
    m_windowChosen = true;
    windowformat = pixelformat;
    windowSamples = 1;
    if (samples < 2 || backend.IsDoubleBuffered(pixelformat) || !glGenFramebuffers || !glBlitFramebuffer ||
        !glGenRenderbuffers || !glFramebufferRenderbuffer)
        return windowformat;
    const float version = GetVersion();
    // Follows the names the constructor loads: plain from version 3.0 on, with EXT below it.
    const char* suffix = version >= 3.0f ? "" : "EXT";
    Load(bindWindowFramebuffer, backend, (std::string("glBindFramebuffer") + suffix).c_str());
    Load(windowSampleStorage, backend, (std::string("glRenderbufferStorageMultisample") + suffix).c_str());
    if (!bindWindowFramebuffer || !windowSampleStorage) return windowformat;
    // The limit is read in the renderer's context, whichever window was current before. If 4
    // samples are wanted and the limit is 2, windows keep the renderer's configuration.
    backend.MakeCurrent(pbuffer, context);
    GLint most = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &most);
    if (most < samples) return windowformat;
    const Platform::Gl::Handle plain = backend.ChooseConfig(false, 1);
    // Only a window that keeps its pixels is drawn in part; any other keeps the samples.
    if (!plain || backend.IsDoubleBuffered(plain)) return windowformat;
    // These two change together: the plain configuration has no samples of its own, and a
    // windowSamples above 1 is what makes SetSize build the framebuffer that supplies them.
    windowformat = plain;
    windowSamples = samples;
    return windowformat;
}

// The pointer is cast unchecked, so it must come from a Platform::Windowing::View. Null is allowed
// and gives a canvas that draws on the renderer's pbuffer.
System::Canvas* OpenGL::CreateCanvas(void* nativeView)
{
    return new (*Strova::Detail::kStandardAllocator) Canvas(*this, static_cast<Platform::Windowing::View*>(nativeView));
}

ApptsinV2_OpenGLView::ApptsinV2_OpenGLView(Platform::Gl::Backend& backend, Platform::Gl::Handle config,
                                           std::uintptr_t parentWindow)
    : m_backend(backend)
{
    // With a parent of 0 there is no child window and the drawable stays 0, which the canvas reads
    // as drawing offscreen.
    if (parentWindow) m_drawable = m_backend.CreateChildWindow(config, parentWindow);
}

ApptsinV2_OpenGLView::~ApptsinV2_OpenGLView()
{
    if (m_drawable) m_backend.DestroyDrawable(m_drawable);
}

void ApptsinV2_OpenGLView::SetDrawableSize(int width, int height)
{
    // The frame is kept in step even when there is no child window to resize.
    SetFrame({0, 0, static_cast<double>(width), static_cast<double>(height)});
    if (m_drawable) m_backend.ResizeChildWindow(m_drawable, width, height);
}

namespace
{
// Gives 0 both for no view and for a view that is not in a window yet; either way the canvas gets
// no child window.
std::uintptr_t GetParentWindow(Platform::Windowing::View* parent)
{
    if (!parent) return 0;
    Platform::Windowing::NativeWindow* window = parent->GetWindow();
    return window ? window->GetHandle() : 0;
}

Platform::Gl::Handle CanvasConfig(OpenGL& owner, std::uintptr_t parentWindow)
{
    // A canvas without a window draws on the renderer's drawable, in its configuration.
    return parentWindow ? owner.GetWindowConfig() : owner.pixelformat;
}
} // namespace

OpenGL::Canvas::Canvas(OpenGL& owner, Platform::Windowing::View* parent)
    : Common::OpenGL::Canvas(owner), platform_renderer(owner),
      view(std::make_unique<ApptsinV2_OpenGLView>(owner.backend, CanvasConfig(owner, GetParentWindow(parent)),
                                                  GetParentWindow(parent)))
{
    if (parent) parent->AddSubview(*view);
    // A context can be made current only on a drawable with a compatible configuration, so this
    // repeats the choice made for the view. Passing the renderer's context makes the two share
    // objects such as buffers and textures.
    context = owner.backend.CreateContext(CanvasConfig(owner, GetParentWindow(parent)), owner.context);
    if (!context) System::Detail::LogGl(Debug::kLogWarning, "OpenGL::Canvas has no context of its own");
    if (view->GetDrawable()) owner.backend.SetSwapInterval(view->GetDrawable(), 1);
    // A window can be drawn before its first size arrives (a full-screen start): whatever its
    // context draws then, offscreen bitmaps included, needs the state a sized canvas has.
    MakeCurrent();
    ApplyContextState();
    // Creating a canvas leaves the renderer's context current, not the new window's.
    owner.backend.MakeCurrent(owner.pbuffer, owner.context);
}

// Expects the canvas's context to be current already; the constructor and SetSize both call it
// straight after MakeCurrent.
void OpenGL::Canvas::ApplyContextState() const
{
    glEnableClientState(GL_VERTEX_ARRAY);
    // Attribute arrays belong to each context: the shader path's position array must be
    // on here before the first textured draw, which makes no program switch.
    if (platform_renderer.flags & 1u) glEnableVertexAttribArray(0);
    Common::OpenGL::ApplyDrawingState();
}

// Tears down from the inside out: the objects made in the window's context, then that context,
// then the view with the child window it drew on. The renderer's reference is dropped by the base
// destructor, so platform_renderer stays valid throughout.
OpenGL::Canvas::~Canvas()
{
    platform_renderer.DrawWaiting();
    if (samplesFramebuffer)
    {
        // A framebuffer belongs to the context it was made in.
        MakeCurrent();
        platform_renderer.bindWindowFramebuffer(GL_FRAMEBUFFER, 0);
        Common::OpenGL::glDeleteFramebuffers(1, &samplesFramebuffer);
        const GLuint buffers[2] = {samplesColour, samplesDepthStencil};
        Common::OpenGL::glDeleteRenderbuffers(2, buffers);
    }
    if (context)
    {
        // The passes drawn in this window made their render targets in its context.
        MakeCurrent();
        platform_renderer.DeleteRenderTargets(context);
    }
    Platform::Gl::Backend& backend = platform_renderer.backend;
    // The renderer's context takes over before the window's is destroyed, so neither the context
    // nor the child window is in use when it goes. The base destructor calls DrawWaiting once more
    // and finds this context current.
    backend.MakeCurrent(platform_renderer.pbuffer, platform_renderer.context);
    if (context) backend.DestroyContext(context);
    view.reset();
}

void OpenGL::Canvas::MakeCurrent() const
{
    platform_renderer.DrawWaiting();
    // A canvas without a window of its own draws offscreen, on the renderer's drawable.
    const Platform::Gl::Handle drawable = view->GetDrawable() ? view->GetDrawable() : platform_renderer.pbuffer;
    // If the canvas's own context could not be made, the renderer's stands in for it.
    platform_renderer.backend.MakeCurrent(drawable, context ? context : platform_renderer.context);
}

bool OpenGL::Canvas::SetSize(const Size<int>& given, int density)
{
    // Multiplied in 64 bits, because 65536 x 65536 would wrap to 0 in 32. With an empty size the
    // window is left alone, yet StoreSize still runs: 0 x 400 is kept as 1 x 400.
    if (s64(given.width) * given.height != 0)
    {
        MakeCurrent();
        view->SetDrawableSize(given.width * density, given.height * density);
        // The context is let go and bound again, so that the new binding is made with the window
        // already at its new size.
        platform_renderer.backend.MakeCurrent(0, 0);
        MakeCurrent();
        ApplyContextState();
        // Mesa's software rasteriser takes a window's new size only once a flush of drawn
        // content has gone out: a clear of no pixel, flushed, changes nothing else.
        GLint box[4] = {};
        // A clear is bounded by the scissor box, so the box is emptied before it and the saved one
        // put back after the flush.
        glGetIntegerv(GL_SCISSOR_BOX, box);
        glScissor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glFlush();
        glScissor(box[0], box[1], box[2], box[3]);
        // Needs the window's context current, as it is here, because the framebuffer belongs to
        // that context.
        if (view->GetDrawable() && platform_renderer.windowSamples > 1)
            SizeSamples(given.width * density, given.height * density);
    }
    StoreSize(given, density);
    return true;
}

void OpenGL::Canvas::SizeSamples(int width, int height)
{
    // The names are made once and kept over later resizes; only their storage is allocated anew.
    // After a failure they are 0 again, so the next SetSize makes a fresh attempt.
    if (!samplesFramebuffer)
    {
        Common::OpenGL::glGenFramebuffers(1, &samplesFramebuffer);
        Common::OpenGL::glGenRenderbuffers(1, &samplesColour);
        Common::OpenGL::glGenRenderbuffers(1, &samplesDepthStencil);
    }
    // Both renderbuffers get the same count, since attachments that differ in samples make a
    // framebuffer incomplete.
    const s32 n = platform_renderer.windowSamples;
    platform_renderer.bindWindowFramebuffer(GL_FRAMEBUFFER, samplesFramebuffer);
    Common::OpenGL::glBindRenderbuffer(GL_RENDERBUFFER, samplesColour);
    platform_renderer.windowSampleStorage(GL_RENDERBUFFER, n, GL_RGBA8, width, height);
    Common::OpenGL::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, samplesColour);
    Common::OpenGL::glBindRenderbuffer(GL_RENDERBUFFER, samplesDepthStencil);
    // Depth and stencil share one packed renderbuffer, which is why it is attached twice below.
    platform_renderer.windowSampleStorage(GL_RENDERBUFFER, n, GL_DEPTH24_STENCIL8, width, height);
    Common::OpenGL::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                              samplesDepthStencil);
    Common::OpenGL::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                              samplesDepthStencil);
    Common::OpenGL::glBindRenderbuffer(GL_RENDERBUFFER, 0);
    const bool complete =
        Common::OpenGL::glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    platform_renderer.bindWindowFramebuffer(GL_FRAMEBUFFER, 0);
    if (complete) return;
    // The window is drawn without anti-aliasing rather than not at all.
    System::Detail::LogGl(Debug::kLogWarning, "OpenGL::Canvas: no multisampled framebuffer of that size");
    Common::OpenGL::glDeleteFramebuffers(1, &samplesFramebuffer);
    const GLuint buffers[2] = {samplesColour, samplesDepthStencil};
    Common::OpenGL::glDeleteRenderbuffers(2, buffers);
    // A samplesFramebuffer of 0 is what SetCurrent, Flush and ExportBitmap take to mean that the
    // window is drawn directly.
    samplesFramebuffer = samplesColour = samplesDepthStencil = 0;
}

void OpenGL::Canvas::SetCurrent()
{
    MakeCurrent();
    Common::OpenGL::Canvas::SetCurrent();
    // Has to follow the base call, which binds framebuffer 0. The viewport and scissor set there
    // still hold, as they belong to the context and not to the framebuffer.
    if (samplesFramebuffer) platform_renderer.bindWindowFramebuffer(GL_FRAMEBUFFER, samplesFramebuffer);
}

void OpenGL::Canvas::SetClip(int x, int y, int width, int height)
{
    Common::OpenGL::Canvas::SetClip(x, y, width, height);
    // Whatever a frame drew lies inside one of the clips it set, or inside the last one.
    if (clipped.width <= 0 || clipped.height <= 0)
    {
        clipped = clip;
        return;
    }
    // The far edges are worked out before x and y move. Bounds {10, 10, 50, 20} and a clip {40, 0,
    // 60, 15} give right 100 and bottom 30, hence {10, 0, 90, 30}.
    const int right = std::max(clipped.x + clipped.width, clip.x + clip.width);
    const int bottom = std::max(clipped.y + clipped.height, clip.y + clip.height);
    clipped.x = std::min(clipped.x, clip.x);
    clipped.y = std::min(clipped.y, clip.y);
    clipped.width = right - clipped.x;
    clipped.height = bottom - clipped.y;
}

void OpenGL::Canvas::ResolveSamples(const Rect<int>& area)
{
    const int w = size.width * pixeldensity, h = size.height * pixeldensity;
    // Cuts the area to the window, and since right is never below left the width cannot turn
    // negative. In an 800 x 600 window, {-10, 20, 100, 50} becomes 0 to 90 across and 20 to 70
    // down, so the scissor is (0, 530, 90, 50). The unclipped square comes down to the whole
    // window.
    const int left = std::clamp(area.x, 0, w), right = std::clamp(area.x + area.width, left, w);
    const int top = std::clamp(area.y, 0, h), bottom = std::clamp(area.y + area.height, top, h);
    if (right > left && bottom > top)
    {
        PFNGLBINDFRAMEBUFFERPROC bind = platform_renderer.bindWindowFramebuffer;
        bind(GL_READ_FRAMEBUFFER, samplesFramebuffer);
        bind(GL_DRAW_FRAMEBUFFER, 0);
        // The scissor bounds a blit too.
        glScissor(left, h - bottom, right - left, bottom - top);
        // Source and destination are the same rectangle, since a blit out of a multisampled
        // framebuffer may not scale. The scissor stays on this area until the next SetCurrent or
        // SetClip.
        Common::OpenGL::glBlitFramebuffer(left, h - bottom, right, h - top, left, h - bottom, right, h - top,
                                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    // Done for an empty area too, so that the window itself is bound once the frame is over.
    platform_renderer.bindWindowFramebuffer(GL_FRAMEBUFFER, 0);
}

void OpenGL::Canvas::Flush()
{
    // The clip the frame ended on, beside those it set on the way.
    Rect<int> area = clip;
    // The area is settled before the base Flush, which resets clip to the unclipped square; taken
    // later, it would be the whole window every time.
    if (clipped.width > 0 && clipped.height > 0)
    {
        const int right = std::max(area.x + area.width, clipped.x + clipped.width);
        const int bottom = std::max(area.y + area.height, clipped.y + clipped.height);
        area.x = std::min(area.x, clipped.x);
        area.y = std::min(area.y, clipped.y);
        area.width = right - area.x;
        area.height = bottom - area.y;
    }
    // The next frame gathers its bounds from nothing.
    clipped = {0, 0, 0, 0};
    // Draws the waiting quads, so it must come before the resolve or they would be missing from
    // the window.
    Common::OpenGL::Canvas::Flush();
    if (samplesFramebuffer) ResolveSamples(area);
    glFlush();
    // An offscreen canvas has nothing to present and ends with the flush.
    if (view->GetDrawable()) platform_renderer.backend.Present(view->GetDrawable());
}

bool OpenGL::Canvas::KeepsPixels() const
{
    // A single-buffered window is drawn in place and presented by a flush.
    return view->GetDrawable() && !platform_renderer.backend.IsDoubleBuffered(platform_renderer.pixelformat);
}

ExportedBitmap OpenGL::Canvas::ExportBitmap() const
{
    // Makes this window the one that is read, whichever context was current before.
    MakeCurrent();
    // The window's own pixels, as its last flush left them.
    if (samplesFramebuffer) platform_renderer.bindWindowFramebuffer(GL_FRAMEBUFFER, 0);
    return Common::OpenGL::Canvas::ExportBitmap();
}
} // namespace OSX
} // namespace Strova::System
