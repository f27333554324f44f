/*
 * Implements the GL backend over GLX and keeps one instance for the run loop's current X
 * connection. Configurations and contexts pass through the interface as GLX pointers cast to
 * handles, while a drawable's handle points to a heap object that DestroyDrawable frees. Once the
 * connection is lost, creating returns 0 and destroying a drawable only cleans up on this side.
 * GetBackend builds the instance on demand and a close hook deletes it, so callers must not keep
 * the pointer beyond the connection.
 */
#include "platform/gl/gl.h"
#include "platform/runloop/application.h"
#include "platform/runloop/x_connection.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace Platform::Gl
{
namespace
{
using CreateContextAttribs = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);
using SwapInterval = void (*)(Display*, GLXDrawable, int);
using Clear = void (*)(GLbitfield);

// A pbuffer, or a child window with its colormap and GLX window.
struct Drawable
{
    GLXDrawable glx = 0;
    Window window = 0;
    // Kept so that a resize can ask for the parent's present height.
    Window parent = 0;
    Colormap colormap = 0;
    bool pbuffer = false;
    bool doubleBuffered = false;
    // Set once a pbuffer has been made current with a context, so the clear in MakeCurrent happens
    // once.
    bool drawn = false;
};

class GlxBackend final : public Backend
{
public:
    explicit GlxBackend(Runloop::XConnection& x) : m_x(x), m_display(x.GetDisplay())
    {
        Display* display = m_display;
        const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
        // The extension string is checked first because glXGetProcAddressARB may return a non-null
        // pointer even for a function the driver does not support. A pointer left null later
        // selects the fallback.
        if (extensions && std::strstr(extensions, "GLX_ARB_create_context"))
            m_createContext = reinterpret_cast<CreateContextAttribs>(
                glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
        if (extensions && std::strstr(extensions, "GLX_EXT_swap_control"))
            m_swapInterval = reinterpret_cast<SwapInterval>(
                glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")));
    }

    Handle ChooseConfig(bool sampleBuffers, int samples) override
    {
        if (m_x.IsLost()) return 0;
        // Single-buffered first, as the renderer presents with a flush; a server with only
        // double-buffered configurations gets one of those, presented by a swap.
        for (Bool doubleBuffer : {False, True})
            if (GLXFBConfig config = Find(sampleBuffers, samples, doubleBuffer))
                return reinterpret_cast<Handle>(config);
        return 0;
    }

    bool IsDoubleBuffered(Handle config) const override
    {
        int value = 0;
        if (m_x.IsLost()) return false;
        glXGetFBConfigAttrib(m_display, Config(config), GLX_DOUBLEBUFFER, &value);
        return value != 0;
    }

    Handle CreateContext(Handle config, Handle share) override
    {
        if (m_x.IsLost()) return 0;
        GLXContext shared = reinterpret_cast<GLXContext>(share);
        GLXContext context = nullptr;
        if (m_createContext)
        {
            // Version 2.1 with no profile bit: a compatibility context.
            const int attributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 2, GLX_CONTEXT_MINOR_VERSION_ARB, 1, None};
            context = m_createContext(m_display, Config(config), shared, True, attributes);
        }
        else
        {
            // Without the extension no version can be requested, so the driver picks it.
            context = glXCreateNewContext(m_display, Config(config), GLX_RGBA_TYPE, shared, True);
        }
        // Waits for the server to process the request, so that an X error from it is delivered
        // here and not during some later call.
        XSync(m_display, False);
        return reinterpret_cast<Handle>(context);
    }

    void DestroyContext(Handle context) override
    {
        if (context && !m_x.IsLost()) glXDestroyContext(m_display, reinterpret_cast<GLXContext>(context));
    }

    Handle CreatePbuffer(Handle config) override
    {
        if (m_x.IsLost()) return 0;
        const int attributes[] = {GLX_PBUFFER_WIDTH, 1, GLX_PBUFFER_HEIGHT, 1, None};
        GLXPbuffer pbuffer = glXCreatePbuffer(m_display, Config(config), attributes);
        XSync(m_display, False);
        if (!pbuffer) return 0;
        auto* drawable = new Drawable;
        drawable->glx = pbuffer;
        drawable->pbuffer = true;
        // Remembered per drawable, so Present need not ask the server for it.
        drawable->doubleBuffered = IsDoubleBuffered(config);
        return reinterpret_cast<Handle>(drawable);
    }

    Handle CreateChildWindow(Handle config, std::uintptr_t parent) override
    {
        if (m_x.IsLost()) return 0;
        XVisualInfo* visual = glXGetVisualFromFBConfig(m_display, Config(config));
        // A configuration need not have an X visual, and without one no window can be created for
        // it.
        if (!visual) return 0;
        auto drawable = std::make_unique<Drawable>();
        // The configuration's visual may differ from the parent's. A window then needs a colormap
        // made for its own visual and an explicit border pixel; inheriting either from the parent
        // would fail with BadMatch.
        drawable->colormap = XCreateColormap(m_display, static_cast<Window>(parent), visual->visual, AllocNone);
        XSetWindowAttributes attributes{};
        attributes.colormap = drawable->colormap;
        attributes.border_pixel = 0;
        // With no background the server does not paint over the window's contents before they are
        // drawn again.
        attributes.background_pixmap = None;
        // No input: presses go on reaching the content window. Lost pixels are reported
        // here, for the content window's owner to draw again.
        attributes.event_mask = ExposureMask;
        // X counts y downwards from the top, so in a parent 600 high the 1 x 1 window sits at y
        // 599.
        drawable->window = XCreateWindow(m_display, static_cast<Window>(parent), 0, ParentHeight(parent) - 1, 1, 1,
                                         0, visual->depth, InputOutput, visual->visual,
                                         CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &attributes);
        XFree(visual);
        XMapWindow(m_display, drawable->window);
        drawable->parent = static_cast<Window>(parent);
        // Paired with RemoveChildWindow in DestroyDrawable, on both of its paths for a child
        // window.
        m_x.AddChildWindow(drawable->window, drawable->parent);
        drawable->doubleBuffered = IsDoubleBuffered(config);
        drawable->glx = glXCreateWindow(m_display, Config(config), drawable->window, nullptr);
        XSync(m_display, False);
        // The handle takes over ownership here; DestroyDrawable is what deletes the object.
        return reinterpret_cast<Handle>(drawable.release());
    }

    // In a parent 600 high, a drawable 200 high is placed at y 400, while one 601 high would come
    // to -1 and is held at 0. The position depends on the parent's height at the time of the call,
    // so a parent that changes height needs another call even if the drawable's size stays the
    // same.
    void ResizeChildWindow(Handle handle, int width, int height) override
    {
        Drawable* drawable = Get(handle);
        // X rejects a window with a zero width or height, so such sizes are ignored and the old
        // size stays.
        if (!drawable || drawable->pbuffer || width < 1 || height < 1 || m_x.IsLost()) return;
        // Its bottom on the parent's, but a drawable taller than the parent (a content size
        // rounded up to whole points) keeps its top in view and loses the part below.
        XMoveResizeWindow(m_display, drawable->window, 0, std::max(0, ParentHeight(drawable->parent) - height),
                          static_cast<unsigned>(width), static_cast<unsigned>(height));
        XSync(m_display, False);
    }

    std::uintptr_t GetNativeWindow(Handle handle) const override
    {
        const Drawable* drawable = Get(handle);
        // A pbuffer never sets its window, so it answers 0 as a null handle does.
        return drawable ? drawable->window : 0;
    }

    void DestroyDrawable(Handle handle) override
    {
        Drawable* drawable = Get(handle);
        if (!drawable) return;
        // No request can be answered any more, so only the registration and the memory are
        // released.
        if (m_x.IsLost())
        {
            m_x.RemoveChildWindow(drawable->window);
            delete drawable;
            return;
        }
        if (drawable->pbuffer)
        {
            glXDestroyPbuffer(m_display, drawable->glx);
        }
        else
        {
            // Undoes the creation in reverse: the GLX window goes before the X window it was made
            // on, and the colormap last.
            glXDestroyWindow(m_display, drawable->glx);
            m_x.RemoveChildWindow(drawable->window);
            XDestroyWindow(m_display, drawable->window);
            XFreeColormap(m_display, drawable->colormap);
        }
        XSync(m_display, False);
        delete drawable;
    }

    bool MakeCurrent(Handle handle, Handle context) override
    {
        // The driver asks a lost server for drawable sizes, gets no answer and goes on with
        // sizes it never set. Once lost, nothing is made current (a release asks for no
        // size), so that GL calls made still during the shutdown do nothing.
        if (m_x.IsLost())
        {
            if (glXGetCurrentContext()) glXMakeContextCurrent(m_display, None, None, nullptr);
            // A release counts as success; a request to make something current is refused.
            return !handle && !context;
        }
        Drawable* drawable = Get(handle);
        // A null handle becomes drawable 0, which together with a null context releases the
        // current one.
        const GLXDrawable glx = drawable ? drawable->glx : 0;
        if (glXMakeContextCurrent(m_display, glx, glx, reinterpret_cast<GLXContext>(context)) != True) return false;
        // Mesa's software driver keeps about 1 MB for good of a multisampled pbuffer that is
        // destroyed without ever being drawn on, as a renderer made only to release resources
        // is. One clear while its context is still fresh gives that back; nothing reads the pixel.
        if (drawable && drawable->pbuffer && context && !std::exchange(drawable->drawn, true))
        {
            // Looked up on first need, when a context is already current, and kept for later
            // pbuffers.
            if (!m_clear)
                m_clear = reinterpret_cast<Clear>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glClear")));
            if (m_clear) m_clear(GL_COLOR_BUFFER_BIT);
        }
        return true;
    }

    Handle GetCurrentContext() const override { return reinterpret_cast<Handle>(glXGetCurrentContext()); }

    void Present(Handle handle) override
    {
        const Drawable* drawable = Get(handle);
        // A single-buffered drawable needs nothing here, since the caller's flush has already
        // shown the drawing.
        if (drawable && drawable->doubleBuffered && !m_x.IsLost()) glXSwapBuffers(m_display, drawable->glx);
    }

    void SetSwapInterval(Handle handle, int interval) override
    {
        const Drawable* drawable = Get(handle);
        if (drawable && m_swapInterval && !m_x.IsLost()) m_swapInterval(m_display, drawable->glx, interval);
    }

    void* GetProcAddress(const char* name) override
    {
        return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
    }

private:
    static GLXFBConfig Config(Handle config) { return reinterpret_cast<GLXFBConfig>(config); }
    static Drawable* Get(Handle handle) { return reinterpret_cast<Drawable*>(handle); }

    // Asks the server each time. On failure the answer 1 puts a child at the top: 1 - 1 = 0 on
    // creation, and no more than 0 on a resize.
    int ParentHeight(std::uintptr_t parent) const
    {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(m_display, static_cast<Window>(parent), &attributes)) return 1;
        return attributes.height;
    }

    // Returns the first configuration in GLX's own order that is not marked slow, or null when
    // none is left.
    GLXFBConfig Find(bool sampleBuffers, int samples, Bool doubleBuffer)
    {
        // Seven pairs, two more for sample buffers and the terminator use 19 of the 32 places; new
        // pairs must stay within that.
        int attributes[32];
        int n = 0;
        for (int pair : {GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT | GLX_PBUFFER_BIT,
                         GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_STENCIL_SIZE, 8,
                         GLX_DOUBLEBUFFER, doubleBuffer})
            attributes[n++] = pair;
        if (sampleBuffers)
        {
            attributes[n++] = GLX_SAMPLE_BUFFERS;
            attributes[n++] = 1;
            attributes[n++] = GLX_SAMPLES;
            attributes[n++] = samples;
        }
        // glXChooseFBConfig reads up to this terminator, so it must follow the last pair.
        attributes[n] = None;
        int count = 0;
        GLXFBConfig* configs = glXChooseFBConfig(m_display, DefaultScreen(m_display), attributes, &count);
        GLXFBConfig chosen = nullptr;
        for (int i = 0; i < count && !chosen; ++i)
        {
            int caveat = 0;
            glXGetFBConfigAttrib(m_display, configs[i], GLX_CONFIG_CAVEAT, &caveat);
            // The accelerated configurations only.
            if (caveat == GLX_SLOW_CONFIG) continue;
            chosen = configs[i];
        }
        // Frees only the array; the chosen configuration remains valid after it.
        if (configs) XFree(configs);
        return chosen;
    }

    Runloop::XConnection& m_x;
    Display* m_display;
    CreateContextAttribs m_createContext = nullptr;
    SwapInterval m_swapInterval = nullptr;
    Clear m_clear = nullptr;
};

// Not owned: whoever installs a backend keeps it alive until another or null is installed.
Backend* g_installed = nullptr;
// Never destroyed at exit: a renderer released by a late static destructor may still reach it.
GlxBackend* g_glx = nullptr;
// The connection that was last examined, recorded even if it had no GLX. A null g_glx beside a
// matching connection therefore means the question was already answered with no.
Runloop::XConnection* g_glxFor = nullptr;

void OnClosing(Runloop::XConnection& connection, void*)
{
    // A connection other than the examined one may close without touching the present backend.
    if (g_glxFor != &connection) return;
    delete g_glx;
    g_glx = nullptr;
    g_glxFor = nullptr;
}
} // namespace

Backend* GetBackend()
{
    if (g_installed) return g_installed;
    Runloop::XConnection* x = Runloop::GetXConnection();
    if (!x) return nullptr;
    // Examines each new connection once; later calls go straight to the stored result, null
    // included.
    if (g_glxFor != x)
    {
        delete g_glx;
        g_glx = nullptr;
        g_glxFor = x;
        int error = 0, event = 0, major = 0, minor = 0;
        Display* display = x->GetDisplay();
        // Version 1.3 brought the configurations, pbuffers and GLX windows used here, so 1.2 is
        // refused and 1.4 accepted.
        const bool hasGlx = glXQueryExtension(display, &error, &event) && glXQueryVersion(display, &major, &minor) &&
                            (major > 1 || (major == 1 && minor >= 3));
        if (hasGlx) g_glx = new GlxBackend(*x);
        // Added even without GLX: if g_glxFor were not cleared, a later connection at the same
        // address would be taken for this one.
        x->AddCloseHook(OnClosing, nullptr);
    }
    return g_glx;
}

// Replaces only the installed pointer. The GLX instance stays as it is and is returned again after
// null.
void SetBackend(Backend* backend) { g_installed = backend; }
} // namespace Platform::Gl
