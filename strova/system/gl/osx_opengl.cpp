#include "strova/system/gl/osx_opengl.h"
#include "strova/system/gl/gl_log.h"
#include "strova/system/gl/null_renderer.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/osx/osx_window.h"
#include "strova/system/osx/screen.h"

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

template <class F> void Load(F& entry, Platform::Gl::Backend& backend, const char* name)
{
    entry = reinterpret_cast<F>(backend.GetProcAddress(name));
}
} // namespace

OpenGL::OpenGL(Platform::Gl::Backend& glBackend, bool highDensity, bool shaders, bool antiAliasing, bool framebuffers)
    : backend(glBackend)
{
    retina = highDensity && GetDensityFactor() > 1;
    glFlushRender = ::glFlush;
    if (antiAliasing)
    {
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
    if (!backend.MakeCurrent(pbuffer, context))
    {
        m_failure = "the context could not be made current";
        return;
    }
    LoadEntryPoints();
    const float version = GetVersion();
    bool framebufferEntries = false;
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
    Init(static_cast<u8>((shaders ? 1u : 0u) | (framebufferEntries && framebuffers ? 2u : 0u)));
    m_started = true;
}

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
    backend.MakeCurrent(pbuffer, context);
    Common::OpenGL::BeginAccess();
}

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

System::Canvas* OpenGL::CreateCanvas(void* nativeView)
{
    return new (*Strova::Detail::kStandardAllocator) Canvas(*this, static_cast<Platform::Windowing::View*>(nativeView));
}

ApptsinV2_OpenGLView::ApptsinV2_OpenGLView(Platform::Gl::Backend& backend, Platform::Gl::Handle config,
                                           std::uintptr_t parentWindow)
    : m_backend(backend)
{
    if (parentWindow) m_drawable = m_backend.CreateChildWindow(config, parentWindow);
}

ApptsinV2_OpenGLView::~ApptsinV2_OpenGLView()
{
    if (m_drawable) m_backend.DestroyDrawable(m_drawable);
}

void ApptsinV2_OpenGLView::SetDrawableSize(int width, int height)
{
    SetFrame({0, 0, static_cast<double>(width), static_cast<double>(height)});
    if (m_drawable) m_backend.ResizeChildWindow(m_drawable, width, height);
}

namespace
{
std::uintptr_t GetParentWindow(Platform::Windowing::View* parent)
{
    if (!parent) return 0;
    Platform::Windowing::NativeWindow* window = parent->GetWindow();
    return window ? window->GetHandle() : 0;
}
} // namespace

OpenGL::Canvas::Canvas(OpenGL& owner, Platform::Windowing::View* parent)
    : Common::OpenGL::Canvas(owner), platform_renderer(owner),
      view(std::make_unique<ApptsinV2_OpenGLView>(owner.backend, owner.pixelformat, GetParentWindow(parent)))
{
    if (parent) parent->AddSubview(*view);
    context = owner.backend.CreateContext(owner.pixelformat, owner.context);
    if (!context) System::Detail::LogGl(Debug::kLogWarning, "OpenGL::Canvas has no context of its own");
    if (view->GetDrawable()) owner.backend.SetSwapInterval(view->GetDrawable(), 1);
    owner.backend.MakeCurrent(owner.pbuffer, owner.context);
}

OpenGL::Canvas::~Canvas()
{
    platform_renderer.DrawWaiting();
    Platform::Gl::Backend& backend = platform_renderer.backend;
    backend.MakeCurrent(platform_renderer.pbuffer, platform_renderer.context);
    if (context) backend.DestroyContext(context);
    view.reset();
}

void OpenGL::Canvas::MakeCurrent() const
{
    platform_renderer.DrawWaiting();
    // A canvas without a window of its own draws offscreen, on the renderer's drawable.
    const Platform::Gl::Handle drawable = view->GetDrawable() ? view->GetDrawable() : platform_renderer.pbuffer;
    platform_renderer.backend.MakeCurrent(drawable, context ? context : platform_renderer.context);
}

bool OpenGL::Canvas::SetSize(const Size<int>& given, int density)
{
    if (s64(given.width) * given.height != 0)
    {
        MakeCurrent();
        view->SetDrawableSize(given.width * density, given.height * density);
        platform_renderer.backend.MakeCurrent(0, 0);
        MakeCurrent();
        glEnableClientState(GL_VERTEX_ARRAY);
        // Attribute arrays belong to each context: the shader path's position array must be
        // on here before the first textured draw, which makes no program switch.
        if (platform_renderer.flags & 1u) glEnableVertexAttribArray(0);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_SCISSOR_TEST);
        // Mesa's software rasteriser takes a window's new size only once a flush of drawn
        // content has gone out: a clear of no pixel, flushed, changes nothing else.
        GLint box[4] = {};
        glGetIntegerv(GL_SCISSOR_BOX, box);
        glScissor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glFlush();
        glScissor(box[0], box[1], box[2], box[3]);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glLineStipple(1, 0x5555);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    StoreSize(given, density);
    return true;
}

void OpenGL::Canvas::SetCurrent()
{
    MakeCurrent();
    Common::OpenGL::Canvas::SetCurrent();
}

void OpenGL::Canvas::Flush()
{
    Common::OpenGL::Canvas::Flush();
    glFlush();
    if (view->GetDrawable()) platform_renderer.backend.Present(view->GetDrawable());
}

bool OpenGL::Canvas::KeepsPixels() const
{
    // A single-buffered window is drawn in place and presented by a flush.
    return view->GetDrawable() && !platform_renderer.backend.IsDoubleBuffered(platform_renderer.pixelformat);
}

ExportedBitmap OpenGL::Canvas::ExportBitmap() const
{
    MakeCurrent();
    return Common::OpenGL::Canvas::ExportBitmap();
}
} // namespace OSX
} // namespace Strova::System
