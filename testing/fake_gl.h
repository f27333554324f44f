#pragma once
// A recording OpenGL for the renderer's tests, linked into a test program of its own in place
// of libGL: it answers the texts, limits and errors a test scripts, keeps every call in order
// and the little state the tests read back (boxes, matrices, colour, buffers, capabilities).
// Exactly one source of the program defines TESTING_FAKE_GL_SYMBOLS before including it, and
// gets the gl* symbols; Gl::Fake's lookup is Testing::FakeGl::Lookup.
#include <GL/gl.h>
#include <GL/glext.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace Testing
{
struct FakeGl
{
    // Scripted answers; a null text is what a driver without it gives.
    const char* version = "2.1 Mesa 22.3.6";
    const char* extensions = "GL_ARB_framebuffer_object GL_EXT_framebuffer_blit";
    const char* vendor = "Fake";
    const char* renderer = "Recorder";
    GLint maxTextureSize = 8192;
    GLint maxRenderbufferSize = 8192;
    // Handed out by glGetError, one a call, then GL_NO_ERROR.
    std::deque<GLenum> errors;

    std::vector<std::string> calls;
    // Calls that are not to be recorded (the error checks), by name.
    std::set<std::string> quiet{"glGetError"};

    // State the tests read back.
    std::set<GLenum> enabled;
    std::set<GLenum> clientStates;
    std::array<GLint, 4> scissor{};
    std::array<GLint, 4> viewport{};
    GLenum matrixMode = GL_MODELVIEW;
    std::array<GLfloat, 16> projection{};
    std::array<GLfloat, 16> modelview{};
    std::array<GLfloat, 4> colour{1, 1, 1, 1};
    GLfloat lineWidth = 1;
    GLuint arrayBuffer = 0;
    GLuint nextName = 1;
    std::map<GLuint, std::vector<std::uint8_t>> buffers;
    // What glReadPixels writes: W x H pixels of RGB, bottom row first, made by the test.
    std::vector<std::uint8_t> framebuffer;
    bool readPixelsCalled = false;

    static FakeGl& Get()
    {
        static FakeGl gl;
        return gl;
    }
    // Back to the scripted defaults and no calls.
    static void Reset() { Get() = FakeGl(); }

    void Record(const std::string& call)
    {
        const std::string name = call.substr(0, call.find(' '));
        if (!quiet.count(name)) calls.push_back(call);
    }
    // The recorded calls whose text starts with `prefix`, in order.
    std::vector<std::string> Calls(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& call : calls)
            if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
        return found;
    }
    std::array<GLfloat, 16>& Current() { return matrixMode == GL_PROJECTION ? projection : modelview; }

    // The looked-up entry points by name (core and EXT names alike); null for the others.
    static void* Lookup(const char* name);
};

// Numbers as the recorded calls write them: integers plainly, floats with %g.
inline std::string FakeArgs() { return ""; }
template <class T, class... R> std::string FakeArgs(T first, R... rest)
{
    std::string text;
    if constexpr (std::is_floating_point_v<T>)
    {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(first));
        text = buffer;
    }
    else if constexpr (std::is_pointer_v<T>)
    {
        text = std::to_string(reinterpret_cast<std::uintptr_t>(first));
    }
    else
    {
        text = std::to_string(first);
    }
    return " " + text + FakeArgs(rest...);
}
} // namespace Testing

#ifdef TESTING_FAKE_GL_SYMBOLS
#define FAKE_GL_RECORD(name, ...) Testing::FakeGl::Get().Record(std::string(name) + Testing::FakeArgs(__VA_ARGS__))

namespace Testing::FakeGlDetail
{
inline FakeGl& G() { return FakeGl::Get(); }

void APIENTRY GenBuffers(GLsizei n, GLuint* names)
{
    FAKE_GL_RECORD("glGenBuffers", n);
    for (GLsizei i = 0; i < n; ++i)
        names[i] = G().nextName++;
}
void APIENTRY DeleteBuffers(GLsizei n, const GLuint* names)
{
    std::string text = "glDeleteBuffers " + std::to_string(n);
    for (GLsizei i = 0; i < n; ++i)
    {
        text += " " + std::to_string(names[i]);
        G().buffers.erase(names[i]);
    }
    G().Record(text);
}
void APIENTRY BindBuffer(GLenum target, GLuint name)
{
    FAKE_GL_RECORD("glBindBuffer", target, name);
    if (target == GL_ARRAY_BUFFER) G().arrayBuffer = name;
}
void APIENTRY BufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage)
{
    FAKE_GL_RECORD("glBufferData", target, size, usage);
    std::vector<std::uint8_t>& store = G().buffers[G().arrayBuffer];
    store.assign(static_cast<std::size_t>(size), 0);
    if (data && size > 0) std::memcpy(store.data(), data, static_cast<std::size_t>(size));
}
void APIENTRY GenNames(const char* call, GLsizei n, GLuint* names)
{
    FAKE_GL_RECORD(call, n);
    for (GLsizei i = 0; i < n; ++i)
        names[i] = G().nextName++;
}
void APIENTRY GenFramebuffers(GLsizei n, GLuint* names) { GenNames("glGenFramebuffers", n, names); }
void APIENTRY DeleteFramebuffers(GLsizei n, const GLuint* names) { FAKE_GL_RECORD("glDeleteFramebuffers", n, names[0]); }
void APIENTRY BindFramebuffer(GLenum target, GLuint name) { FAKE_GL_RECORD("glBindFramebuffer", target, name); }
void APIENTRY DeleteRenderbuffers(GLsizei n, const GLuint* names)
{
    FAKE_GL_RECORD("glDeleteRenderbuffers", n, names[0]);
}
void APIENTRY GenerateMipmap(GLenum target) { FAKE_GL_RECORD("glGenerateMipmap", target); }
} // namespace Testing::FakeGlDetail

void* Testing::FakeGl::Lookup(const char* name)
{
    using namespace FakeGlDetail;
    std::string n(name);
    if (n.size() > 3 && n.compare(n.size() - 3, 3, "EXT") == 0) n.resize(n.size() - 3);
    static const std::map<std::string, void*> entries = {
        {"glGenBuffers", reinterpret_cast<void*>(&GenBuffers)},
        {"glDeleteBuffers", reinterpret_cast<void*>(&DeleteBuffers)},
        {"glBindBuffer", reinterpret_cast<void*>(&BindBuffer)},
        {"glBufferData", reinterpret_cast<void*>(&BufferData)},
        {"glGenFramebuffers", reinterpret_cast<void*>(&GenFramebuffers)},
        {"glDeleteFramebuffers", reinterpret_cast<void*>(&DeleteFramebuffers)},
        {"glBindFramebuffer", reinterpret_cast<void*>(&BindFramebuffer)},
        {"glDeleteRenderbuffers", reinterpret_cast<void*>(&DeleteRenderbuffers)},
        {"glGenerateMipmap", reinterpret_cast<void*>(&GenerateMipmap)},
    };
    auto found = entries.find(n);
    return found == entries.end() ? nullptr : found->second;
}

extern "C" {
using Testing::FakeGlDetail::G;

const GLubyte* APIENTRY glGetString(GLenum name)
{
    FAKE_GL_RECORD("glGetString", name);
    const char* text = nullptr;
    switch (name)
    {
    case GL_VERSION: text = G().version; break;
    case GL_EXTENSIONS: text = G().extensions; break;
    case GL_VENDOR: text = G().vendor; break;
    case GL_RENDERER: text = G().renderer; break;
    default: break;
    }
    return reinterpret_cast<const GLubyte*>(text);
}
GLenum APIENTRY glGetError()
{
    FAKE_GL_RECORD("glGetError");
    if (G().errors.empty()) return GL_NO_ERROR;
    const GLenum code = G().errors.front();
    G().errors.pop_front();
    return code;
}
void APIENTRY glEnable(GLenum cap)
{
    FAKE_GL_RECORD("glEnable", cap);
    G().enabled.insert(cap);
}
void APIENTRY glDisable(GLenum cap)
{
    FAKE_GL_RECORD("glDisable", cap);
    G().enabled.erase(cap);
}
GLboolean APIENTRY glIsEnabled(GLenum cap) { return G().enabled.count(cap) ? GL_TRUE : GL_FALSE; }
void APIENTRY glEnableClientState(GLenum array)
{
    FAKE_GL_RECORD("glEnableClientState", array);
    G().clientStates.insert(array);
}
void APIENTRY glDisableClientState(GLenum array)
{
    FAKE_GL_RECORD("glDisableClientState", array);
    G().clientStates.erase(array);
}
void APIENTRY glBlendFunc(GLenum s, GLenum d) { FAKE_GL_RECORD("glBlendFunc", s, d); }
void APIENTRY glLineStipple(GLint factor, GLushort pattern) { FAKE_GL_RECORD("glLineStipple", factor, pattern); }
void APIENTRY glTexEnvi(GLenum target, GLenum name, GLint value) { FAKE_GL_RECORD("glTexEnvi", target, name, value); }
void APIENTRY glTexParameteri(GLenum target, GLenum name, GLint value)
{
    FAKE_GL_RECORD("glTexParameteri", target, name, value);
}
void APIENTRY glPixelStorei(GLenum name, GLint value) { FAKE_GL_RECORD("glPixelStorei", name, value); }
void APIENTRY glColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a)
{
    FAKE_GL_RECORD("glColorMask", int(r), int(g), int(b), int(a));
}
void APIENTRY glGetIntegerv(GLenum name, GLint* value)
{
    FAKE_GL_RECORD("glGetIntegerv", name);
    switch (name)
    {
    case GL_MAX_TEXTURE_SIZE: *value = G().maxTextureSize; break;
    // 0 stands for a context that does not know the query: the value is left alone.
    case GL_MAX_RENDERBUFFER_SIZE:
        if (G().maxRenderbufferSize) *value = G().maxRenderbufferSize;
        break;
    case GL_SCISSOR_BOX: std::memcpy(value, G().scissor.data(), sizeof(GLint) * 4); break;
    case GL_VIEWPORT: std::memcpy(value, G().viewport.data(), sizeof(GLint) * 4); break;
    case GL_MATRIX_MODE: *value = static_cast<GLint>(G().matrixMode); break;
    default: break;
    }
}
void APIENTRY glGetFloatv(GLenum name, GLfloat* value)
{
    switch (name)
    {
    case GL_PROJECTION_MATRIX: std::memcpy(value, G().projection.data(), sizeof(GLfloat) * 16); break;
    case GL_MODELVIEW_MATRIX: std::memcpy(value, G().modelview.data(), sizeof(GLfloat) * 16); break;
    case GL_CURRENT_COLOR: std::memcpy(value, G().colour.data(), sizeof(GLfloat) * 4); break;
    case GL_LINE_WIDTH: *value = G().lineWidth; break;
    default: break;
    }
}
void APIENTRY glGenTextures(GLsizei n, GLuint* names) { Testing::FakeGlDetail::GenNames("glGenTextures", n, names); }
void APIENTRY glDeleteTextures(GLsizei n, const GLuint* names)
{
    std::string text = "glDeleteTextures " + std::to_string(n);
    for (GLsizei i = 0; i < n; ++i)
        text += " " + std::to_string(names[i]);
    G().Record(text);
}
void APIENTRY glMatrixMode(GLenum mode)
{
    FAKE_GL_RECORD("glMatrixMode", mode);
    G().matrixMode = mode;
}
void APIENTRY glLoadIdentity()
{
    FAKE_GL_RECORD("glLoadIdentity");
    G().Current() = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}
void APIENTRY glOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f)
{
    FAKE_GL_RECORD("glOrtho", l, r, b, t, n, f);
    // Onto an identity, as the renderer always loads one first.
    G().Current() = {GLfloat(2 / (r - l)), 0, 0, 0, 0, GLfloat(2 / (t - b)), 0, 0, 0, 0, GLfloat(-2 / (f - n)), 0,
                     GLfloat(-(r + l) / (r - l)), GLfloat(-(t + b) / (t - b)), GLfloat(-(f + n) / (f - n)), 1};
}
void APIENTRY glLoadMatrixf(const GLfloat* m)
{
    std::string text = "glLoadMatrixf";
    for (int i = 0; i < 16; ++i)
        text += Testing::FakeArgs(m[i]);
    G().Record(text);
    std::memcpy(G().Current().data(), m, sizeof(GLfloat) * 16);
}
void APIENTRY glViewport(GLint x, GLint y, GLsizei w, GLsizei h)
{
    FAKE_GL_RECORD("glViewport", x, y, w, h);
    G().viewport = {x, y, w, h};
}
void APIENTRY glScissor(GLint x, GLint y, GLsizei w, GLsizei h)
{
    FAKE_GL_RECORD("glScissor", x, y, w, h);
    G().scissor = {x, y, w, h};
}
void APIENTRY glClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { FAKE_GL_RECORD("glClearColor", r, g, b, a); }
void APIENTRY glClear(GLbitfield mask) { FAKE_GL_RECORD("glClear", mask); }
void APIENTRY glReadBuffer(GLenum mode) { FAKE_GL_RECORD("glReadBuffer", mode); }
void APIENTRY glReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* pixels)
{
    FAKE_GL_RECORD("glReadPixels", x, y, w, h, format, type);
    G().readPixelsCalled = true;
    const std::size_t bytes = std::size_t(w) * std::size_t(h) * 3;
    if (pixels && G().framebuffer.size() >= bytes) std::memcpy(pixels, G().framebuffer.data(), bytes);
}
void APIENTRY glFlush() { FAKE_GL_RECORD("glFlush"); }
void APIENTRY glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer)
{
    FAKE_GL_RECORD("glVertexPointer", size, type, stride, pointer);
}
void APIENTRY glColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer)
{
    FAKE_GL_RECORD("glColorPointer", size, type, stride, pointer);
}
void APIENTRY glLineWidth(GLfloat width)
{
    FAKE_GL_RECORD("glLineWidth", width);
    G().lineWidth = width;
}
void APIENTRY glColor4fv(const GLfloat* c)
{
    FAKE_GL_RECORD("glColor4fv", c[0], c[1], c[2], c[3]);
    G().colour = {c[0], c[1], c[2], c[3]};
}
void APIENTRY glDrawArrays(GLenum mode, GLint first, GLsizei count) { FAKE_GL_RECORD("glDrawArrays", mode, first, count); }
}
#undef FAKE_GL_RECORD
#endif
