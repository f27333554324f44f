/*
 * Plays the driver's part with one process-wide FakeGl object and draws nothing. The gl* functions
 * and the entry points found through Lookup write their arguments as a line of text, pass it to
 * Record, and then update the few fields that later queries or tests read; glIsEnabled and
 * glGetFloatv alone leave no line. Answers flow the other way, from fields a test sets beforehand
 * into the string, error, limit, link and compile queries. The object outlives a single test, so
 * Reset comes before each fresh script. Nothing is locked: calls and checks belong on one thread.
 */
#pragma once
// A recording OpenGL for the renderer's tests, linked into a test program of its own in place
// of libGL: it answers the texts, limits and errors a test scripts, keeps every call in order
// and the little state the tests read back (boxes, matrices, colour, buffers, capabilities).
// Exactly one source of the program defines TESTING_FAKE_GL_SYMBOLS before including it, and
// gets the gl* symbols; Gl::Fake's lookup is Testing::FakeGl::Lookup.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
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
// Reset assigns a newly built object, so the initial values written here are the defaults it
// returns to; a new field needs an initial value and no further code.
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

    // Each line is the call's name and then its arguments, each after one space, with enums in
    // decimal: glBindBuffer(GL_ARRAY_BUFFER, 3) reads "glBindBuffer 34962 3".
    std::vector<std::string> calls;
    // Calls that are not to be recorded (the error checks), by name.
    std::set<std::string> quiet{"glGetError"};

    // State the tests read back.
    std::set<GLenum> enabled;
    std::set<GLenum> clientStates;
    // x, y, width and height, as the last glScissor gave them; zeros before the first.
    std::array<GLint, 4> scissor{};
    std::array<GLint, 4> viewport{};
    // Chooses the matrix that loads go to. Current() takes any mode but GL_PROJECTION for the
    // modelview matrix.
    GLenum matrixMode = GL_MODELVIEW;
    // Column by column, as OpenGL keeps matrices. Both start as zeros, not as the identity, until
    // a load or glOrtho writes them.
    std::array<GLfloat, 16> projection{};
    std::array<GLfloat, 16> modelview{};
    std::array<GLfloat, 4> colour{1, 1, 1, 1};
    GLfloat lineWidth = 1;
    // The name last bound to GL_ARRAY_BUFFER, which decides where BufferData stores its bytes.
    GLuint arrayBuffer = 0;
    // One counter serves buffers, textures, framebuffers, renderbuffers, shaders and programs, so
    // a name seen in a recorded line belongs to one object only. It starts at 1 because 0 means no
    // object in OpenGL.
    GLuint nextName = 1;
    // Contents by buffer name. An entry appears with the first BufferData, not with GenBuffers,
    // and goes with DeleteBuffers.
    std::map<GLuint, std::vector<std::uint8_t>> buffers;
    // What glReadPixels writes: W x H pixels of RGB, bottom row first, made by the test.
    std::vector<std::uint8_t> framebuffer;
    // Stays true from the first glReadPixels until Reset.
    bool readPixelsCalled = false;
    // Shader path: the programs made so far fail to link from this one on (counting from 1;
    // 0 for none), and that log is what a failed object reports.
    int failLinkFrom = 0;
    // Shared by shaders and programs: both kinds of query return this same text.
    std::string infoLog;
    int programsMade = 0;
    // Each program's place in the order of making, from 1.
    std::map<GLuint, int> programOrdinals;
    GLuint program = 0;
    std::set<GLuint> attribArrays;
    // The key is the location in decimal, which already holds the program: g_offset of program 3
    // is found under "32".
    std::map<std::string, std::vector<GLfloat>> uniforms;
    // Source text by shader name. Deleting a shader leaves its entry, and GetShaderiv takes an
    // entry here as the sign that the shader is known.
    std::map<GLuint, std::string> sources;
    GLuint texture = 0;

    static FakeGl& Get()
    {
        static FakeGl gl;
        return gl;
    }
    // Back to the scripted defaults and no calls.
    static void Reset() { Get() = FakeGl(); }

    void Record(const std::string& call)
    {
        // A call without arguments has no space; find then gives npos and substr takes the whole
        // text as the name.
        const std::string name = call.substr(0, call.find(' '));
        if (!quiet.count(name)) calls.push_back(call);
    }
    // The recorded calls whose text starts with `prefix`, in order.
    std::vector<std::string> Calls(const std::string& prefix) const
    {
        // The prefix need not end at a word: "glEnable" also finds glEnableClientState and
        // glEnableVertexAttribArray, while "glEnable " with the space finds glEnable alone.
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
// Writes one argument and calls itself for the rest, so FakeArgs(1, 0.5f) gives " 1 0.5". The
// overload without parameters ends the recursion and has to be declared above, or the last call
// would not find it.
template <class T, class... R> std::string FakeArgs(T first, R... rest)
{
    std::string text;
    if constexpr (std::is_floating_point_v<T>)
    {
        // %g keeps six significant digits, so 1234567.0 is written as 1.23457e+06; 32 bytes hold
        // any double in this form.
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(first));
        text = buffer;
    }
    else if constexpr (std::is_pointer_v<T>)
    {
        // The address as a decimal number. Where a vertex pointer is really an offset into a bound
        // buffer, the line shows that offset: 8 for the ninth byte, 0 for null.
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
// The name may be a literal or a variable, as in GenNames. With no further arguments the line is
// the bare name. It is undefined again at the end, so the including source does not see it.
#define FAKE_GL_RECORD(name, ...) Testing::FakeGl::Get().Record(std::string(name) + Testing::FakeArgs(__VA_ARGS__))

namespace Testing::FakeGlDetail
{
inline FakeGl& G() { return FakeGl::Get(); }

void APIENTRY GenBuffers(GLsizei n, GLuint* names)
{
    // Only the count is recorded. The names follow from the counter: with nextName at 4, a request
    // for two hands out 4 and 5.
    FAKE_GL_RECORD("glGenBuffers", n);
    for (GLsizei i = 0; i < n; ++i)
        names[i] = G().nextName++;
}
void APIENTRY DeleteBuffers(GLsizei n, const GLuint* names)
{
    // The macro takes a fixed number of arguments, so a list whose length is known only at run
    // time is put together by hand: names 4 and 5 give "glDeleteBuffers 2 4 5".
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
    // Other targets, such as an index buffer, are recorded but not remembered.
    if (target == GL_ARRAY_BUFFER) G().arrayBuffer = name;
}
void APIENTRY BufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage)
{
    FAKE_GL_RECORD("glBufferData", target, size, usage);
    std::vector<std::uint8_t>& store = G().buffers[G().arrayBuffer];
    // Filling with zeros first gives the store its full size even when data is null, which in
    // OpenGL reserves room without contents. It also drops whatever an earlier, larger upload
    // left.
    store.assign(static_cast<std::size_t>(size), 0);
    if (data && size > 0) std::memcpy(store.data(), data, static_cast<std::size_t>(size));
}
// Shared by the calls that only hand out names; the caller passes the name under which the line is
// recorded.
void APIENTRY GenNames(const char* call, GLsizei n, GLuint* names)
{
    FAKE_GL_RECORD(call, n);
    for (GLsizei i = 0; i < n; ++i)
        names[i] = G().nextName++;
}
void APIENTRY GenFramebuffers(GLsizei n, GLuint* names) { GenNames("glGenFramebuffers", n, names); }
// Writes the count and the first name only. names[0] is read whatever n is, so the array must hold
// at least one name.
void APIENTRY DeleteFramebuffers(GLsizei n, const GLuint* names) { FAKE_GL_RECORD("glDeleteFramebuffers", n, names[0]); }
void APIENTRY BindFramebuffer(GLenum target, GLuint name) { FAKE_GL_RECORD("glBindFramebuffer", target, name); }
void APIENTRY DeleteRenderbuffers(GLsizei n, const GLuint* names)
{
    FAKE_GL_RECORD("glDeleteRenderbuffers", n, names[0]);
}
void APIENTRY GenerateMipmap(GLenum target) { FAKE_GL_RECORD("glGenerateMipmap", target); }
void APIENTRY GenRenderbuffers(GLsizei n, GLuint* names) { GenNames("glGenRenderbuffers", n, names); }
void APIENTRY BindRenderbuffer(GLenum target, GLuint name) { FAKE_GL_RECORD("glBindRenderbuffer", target, name); }
void APIENTRY RenderbufferStorage(GLenum target, GLenum format, GLsizei w, GLsizei h)
{
    FAKE_GL_RECORD("glRenderbufferStorage", target, format, w, h);
}
void APIENTRY FramebufferRenderbuffer(GLenum target, GLenum attachment, GLenum kind, GLuint name)
{
    FAKE_GL_RECORD("glFramebufferRenderbuffer", target, attachment, kind, name);
}
void APIENTRY FramebufferTexture2D(GLenum target, GLenum attachment, GLenum kind, GLuint name, GLint level)
{
    FAKE_GL_RECORD("glFramebufferTexture2D", target, attachment, kind, name, level);
}
void APIENTRY BlitFramebuffer(GLint a, GLint b, GLint c, GLint d, GLint e, GLint f, GLint g, GLint h, GLbitfield mask,
                              GLenum filter)
{
    FAKE_GL_RECORD("glBlitFramebuffer", a, b, c, d, e, f, g, h, mask, filter);
}
GLuint APIENTRY CreateProgram()
{
    const GLuint name = G().nextName++;
    // The ordinal is counted apart from the name because other objects draw on nextName too: after
    // two shaders named 1 and 2, the first program is named 3 but has ordinal 1, and failLinkFrom
    // compares with the ordinal.
    G().programOrdinals[name] = ++G().programsMade;
    FAKE_GL_RECORD("glCreateProgram", name);
    return name;
}
// The ordinal is kept and programsMade does not go down, so deleting a program does not shift
// which later ones fail to link.
void APIENTRY DeleteProgram(GLuint name) { FAKE_GL_RECORD("glDeleteProgram", name); }
GLuint APIENTRY CreateShader(GLenum type)
{
    const GLuint name = G().nextName++;
    FAKE_GL_RECORD("glCreateShader", type, name);
    return name;
}
void APIENTRY DeleteShader(GLuint name) { FAKE_GL_RECORD("glDeleteShader", name); }
void APIENTRY ShaderSource(GLuint shader, GLsizei n, const GLchar* const* texts, const GLint* lengths)
{
    // The third number is the length of the first text, or -1 when the caller passed no lengths.
    FAKE_GL_RECORD("glShaderSource", shader, n, lengths ? lengths[0] : -1);
    // Only the first text is kept, cut by its given length, so it needs no terminating null.
    // Without lengths no source is stored, and the shader then counts as unknown to GetShaderiv.
    if (texts && lengths) G().sources[shader] = std::string(texts[0], std::size_t(lengths[0]));
}
void APIENTRY CompileShader(GLuint shader) { FAKE_GL_RECORD("glCompileShader", shader); }
void APIENTRY AttachShader(GLuint program, GLuint shader) { FAKE_GL_RECORD("glAttachShader", program, shader); }
void APIENTRY BindAttribLocation(GLuint program, GLuint index, const GLchar* name)
{
    // The name is appended as text, since FakeArgs would write the pointer's address.
    G().Record("glBindAttribLocation " + std::to_string(program) + " " + std::to_string(index) + " " + name);
}
// Nothing is decided here: GetProgramiv works out the result when it is asked, from the value
// failLinkFrom has at that moment.
void APIENTRY LinkProgram(GLuint program) { FAKE_GL_RECORD("glLinkProgram", program); }
// Locations in the order the renderer reads them: a name's location is its place among them.
GLint APIENTRY GetUniformLocation(GLuint program, const GLchar* name)
{
    // The order gives the locations: each is the program times ten plus the place in this table,
    // so g_scale of program 3 is 33. That keeps programs apart while the table has at most ten
    // names. The loop's bound of 5 has to grow with it.
    static const char* const names[] = {"g_viewport_origin", "g_viewport_size", "g_offset", "g_scale", "g_colour"};
    G().Record("glGetUniformLocation " + std::to_string(program) + " " + name);
    for (GLint i = 0; i < 5; ++i)
        if (std::strcmp(names[i], name) == 0) return GLint(program) * 10 + i;
    // OpenGL's own answer for a name that is no active uniform.
    return -1;
}
// With failLinkFrom set, the programs from that one on, and any name not made, do not link.
void APIENTRY GetProgramiv(GLuint program, GLenum name, GLint* value)
{
    FAKE_GL_RECORD("glGetProgramiv", program, name);
    // Asks count first, because operator[] alone would add an entry for an unknown program.
    // Ordinal 0 stands for such a program.
    const int ordinal = G().programOrdinals.count(program) ? G().programOrdinals[program] : 0;
    // With failLinkFrom at 2, the program of ordinal 1 links, while ordinals 2, 3 and 0 fail. With
    // 0 every program links, even an unknown one.
    const bool fails = G().failLinkFrom > 0 && (ordinal == 0 || ordinal >= G().failLinkFrom);
    if (name == GL_LINK_STATUS) *value = fails ? GL_FALSE : GL_TRUE;
    // The length includes the terminating null, as OpenGL reports it; an empty log therefore gives
    // 1 here.
    if (name == GL_INFO_LOG_LENGTH) *value = GLint(G().infoLog.size()) + 1;
}
void APIENTRY GetShaderiv(GLuint shader, GLenum name, GLint* value)
{
    FAKE_GL_RECORD("glGetShaderiv", shader, name);
    // Shaders compile unless a test asks about one that was never made.
    if (name == GL_COMPILE_STATUS) *value = G().failLinkFrom && !G().sources.count(shader) ? GL_FALSE : GL_TRUE;
    if (name == GL_INFO_LOG_LENGTH) *value = GLint(G().infoLog.size()) + 1;
}
void APIENTRY InfoLog(GLsizei size, GLsizei* written, GLchar* text)
{
    // Leaves room for the null: a log of 10 characters read with size 8 gives 7 characters, a
    // null, and 7 in written. With size 0 or less no text is touched.
    const std::size_t n = std::min<std::size_t>(G().infoLog.size(), size > 0 ? std::size_t(size - 1) : 0);
    std::memcpy(text, G().infoLog.data(), n);
    if (size > 0) text[n] = 0;
    // Counts the characters without the null, unlike the length query.
    if (written) *written = GLsizei(n);
}
void APIENTRY GetProgramInfoLog(GLuint program, GLsizei size, GLsizei* written, GLchar* text)
{
    FAKE_GL_RECORD("glGetProgramInfoLog", program, size);
    InfoLog(size, written, text);
}
void APIENTRY GetShaderInfoLog(GLuint shader, GLsizei size, GLsizei* written, GLchar* text)
{
    FAKE_GL_RECORD("glGetShaderInfoLog", shader, size);
    InfoLog(size, written, text);
}
void APIENTRY UseProgram(GLuint program)
{
    FAKE_GL_RECORD("glUseProgram", program);
    G().program = program;
}
void APIENTRY Uniform2fv(GLint location, GLsizei n, const GLfloat* v)
{
    // The count is recorded, but only the first vector is read and kept, here and in Uniform4fv.
    FAKE_GL_RECORD("glUniform2fv", location, n, v[0], v[1]);
    G().uniforms[std::to_string(location)] = {v[0], v[1]};
}
void APIENTRY Uniform4fv(GLint location, GLsizei n, const GLfloat* v)
{
    FAKE_GL_RECORD("glUniform4fv", location, n, v[0], v[1], v[2], v[3]);
    G().uniforms[std::to_string(location)] = {v[0], v[1], v[2], v[3]};
}
void APIENTRY EnableVertexAttribArray(GLuint index)
{
    FAKE_GL_RECORD("glEnableVertexAttribArray", index);
    // A set, so enabling an index twice still takes a single disable to clear it.
    G().attribArrays.insert(index);
}
void APIENTRY DisableVertexAttribArray(GLuint index)
{
    FAKE_GL_RECORD("glDisableVertexAttribArray", index);
    G().attribArrays.erase(index);
}
void APIENTRY VertexAttrib4fv(GLuint index, const GLfloat* v) { FAKE_GL_RECORD("glVertexAttrib4fv", index, v[0], v[1], v[2], v[3]); }
void APIENTRY VertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalised, GLsizei stride,
                                  const void* pointer)
{
    FAKE_GL_RECORD("glVertexAttribPointer", index, size, type, int(normalised), stride, pointer);
}
} // namespace Testing::FakeGlDetail

void* Testing::FakeGl::Lookup(const char* name)
{
    using namespace FakeGlDetail;
    std::string n(name);
    // Drops an EXT ending, so glGenFramebuffersEXT and glGenFramebuffers give the same function
    // and the same recorded name. The size test keeps the subtraction from wrapping on short
    // names. An ARB ending stays, and such a name is not found.
    if (n.size() > 3 && n.compare(n.size() - 3, 3, "EXT") == 0) n.resize(n.size() - 3);
    // Built at the first lookup and kept. A new entry point needs its function above and a row
    // here under the name without EXT; without the row, Lookup gives null as for an unsupported
    // function.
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
        {"glGenRenderbuffers", reinterpret_cast<void*>(&GenRenderbuffers)},
        {"glBindRenderbuffer", reinterpret_cast<void*>(&BindRenderbuffer)},
        {"glRenderbufferStorage", reinterpret_cast<void*>(&RenderbufferStorage)},
        {"glFramebufferRenderbuffer", reinterpret_cast<void*>(&FramebufferRenderbuffer)},
        {"glFramebufferTexture2D", reinterpret_cast<void*>(&FramebufferTexture2D)},
        {"glBlitFramebuffer", reinterpret_cast<void*>(&BlitFramebuffer)},
        {"glCreateProgram", reinterpret_cast<void*>(&CreateProgram)},
        {"glDeleteProgram", reinterpret_cast<void*>(&DeleteProgram)},
        {"glCreateShader", reinterpret_cast<void*>(&CreateShader)},
        {"glDeleteShader", reinterpret_cast<void*>(&DeleteShader)},
        {"glShaderSource", reinterpret_cast<void*>(&ShaderSource)},
        {"glCompileShader", reinterpret_cast<void*>(&CompileShader)},
        {"glAttachShader", reinterpret_cast<void*>(&AttachShader)},
        {"glBindAttribLocation", reinterpret_cast<void*>(&BindAttribLocation)},
        {"glLinkProgram", reinterpret_cast<void*>(&LinkProgram)},
        {"glGetUniformLocation", reinterpret_cast<void*>(&GetUniformLocation)},
        {"glGetProgramiv", reinterpret_cast<void*>(&GetProgramiv)},
        {"glGetShaderiv", reinterpret_cast<void*>(&GetShaderiv)},
        {"glGetProgramInfoLog", reinterpret_cast<void*>(&GetProgramInfoLog)},
        {"glGetShaderInfoLog", reinterpret_cast<void*>(&GetShaderInfoLog)},
        {"glUseProgram", reinterpret_cast<void*>(&UseProgram)},
        {"glUniform2fv", reinterpret_cast<void*>(&Uniform2fv)},
        {"glUniform4fv", reinterpret_cast<void*>(&Uniform4fv)},
        {"glEnableVertexAttribArray", reinterpret_cast<void*>(&EnableVertexAttribArray)},
        {"glDisableVertexAttribArray", reinterpret_cast<void*>(&DisableVertexAttribArray)},
        {"glVertexAttrib4fv", reinterpret_cast<void*>(&VertexAttrib4fv)},
        {"glVertexAttribPointer", reinterpret_cast<void*>(&VertexAttribPointer)},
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
    // Hands out the scripted pointer itself, not a copy, so a text set by a test must live as long
    // as the code under test reads it.
    return reinterpret_cast<const GLubyte*>(text);
}
GLenum APIENTRY glGetError()
{
    // Dropped by the default quiet set; a test that takes the name out of quiet sees the error
    // checks among its calls.
    FAKE_GL_RECORD("glGetError");
    if (G().errors.empty()) return GL_NO_ERROR;
    // First in, first out: with 1280 and 1282 queued, three calls give 1280, 1282 and then
    // GL_NO_ERROR.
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
// Leaves no line, so code that saves and restores capabilities adds only its glEnable and
// glDisable calls to the list.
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
    // The box queries write four integers, so the caller's array must have room for them.
    case GL_SCISSOR_BOX: std::memcpy(value, G().scissor.data(), sizeof(GLint) * 4); break;
    case GL_VIEWPORT: std::memcpy(value, G().viewport.data(), sizeof(GLint) * 4); break;
    case GL_MATRIX_MODE: *value = static_cast<GLint>(G().matrixMode); break;
    // An unknown query writes nothing, and the caller keeps the value it had put there.
    default: break;
    }
}
void APIENTRY glGetFloatv(GLenum name, GLfloat* value)
{
    // Unlike glGetIntegerv, this query is not recorded. The matrices take sixteen floats of room,
    // the colour four and the line width one.
    switch (name)
    {
    case GL_PROJECTION_MATRIX: std::memcpy(value, G().projection.data(), sizeof(GLfloat) * 16); break;
    case GL_MODELVIEW_MATRIX: std::memcpy(value, G().modelview.data(), sizeof(GLfloat) * 16); break;
    case GL_CURRENT_COLOR: std::memcpy(value, G().colour.data(), sizeof(GLfloat) * 4); break;
    case GL_LINE_WIDTH: *value = G().lineWidth; break;
    default: break;
    }
}
// Written with its full namespace, as the using line above brings in G alone.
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
    // Replaces only the matrix that matrixMode selects; the other keeps its values.
    G().Current() = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}
void APIENTRY glOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f)
{
    // The last four values are the translation. For glOrtho(0, 800, 600, 0, -1, 1) the scales are
    // 0.0025, -0.00333 and -1 and the translation is -1, 1, 0: x = 0 lands on -1, x = 800 on 1,
    // and y = 0 on 1, the top.
    FAKE_GL_RECORD("glOrtho", l, r, b, t, n, f);
    // Onto an identity, as the renderer always loads one first.
    G().Current() = {GLfloat(2 / (r - l)), 0, 0, 0, 0, GLfloat(2 / (t - b)), 0, 0, 0, 0, GLfloat(-2 / (f - n)), 0,
                     GLfloat(-(r + l) / (r - l)), GLfloat(-(t + b) / (t - b)), GLfloat(-(f + n) / (f - n)), 1};
}
void APIENTRY glLoadMatrixf(const GLfloat* m)
{
    // The line carries all sixteen values, each rounded to six digits by FakeArgs; for the exact
    // floats a test reads the stored matrix instead.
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
    // Three bytes a pixel and no padding between rows, whatever glPixelStorei was told: 2 x 2
    // pixels take 12 bytes.
    const std::size_t bytes = std::size_t(w) * std::size_t(h) * 3;
    // Copies from the start of framebuffer; x, y, format and type are only recorded. If the test
    // supplied too few bytes, the caller's pixels stay as they were.
    if (pixels && G().framebuffer.size() >= bytes) std::memcpy(pixels, G().framebuffer.data(), bytes);
}
void APIENTRY glFlush() { FAKE_GL_RECORD("glFlush"); }
// The pointer is written as a number: an offset when a buffer is bound, otherwise an address that
// can change from run to run and is better left out of an exact comparison.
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
void APIENTRY glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer)
{
    FAKE_GL_RECORD("glTexCoordPointer", size, type, stride, pointer);
}
void APIENTRY glBindTexture(GLenum target, GLuint name)
{
    FAKE_GL_RECORD("glBindTexture", target, name);
    // Remembers the last name bound, whatever the target.
    G().texture = name;
}
// The data pointer is written as "data" or "null": which one matters, not where it points.
void APIENTRY glTexImage2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border,
                           GLenum format, GLenum type, const void* data)
{
    // Calls FakeArgs directly so that a word can follow the numbers.
    G().Record("glTexImage2D" + Testing::FakeArgs(target, level, internal, w, h, border, format, type) +
               (data ? " data" : " null"));
}
void APIENTRY glTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format,
                              GLenum type, const void*)
{
    // The data pointer is left out of the line altogether, and no pixels are kept.
    FAKE_GL_RECORD("glTexSubImage2D", target, level, x, y, w, h, format, type);
}
// The stencil calls leave their line and nothing else; no field holds their state, so tests check
// them through calls.
void APIENTRY glStencilFunc(GLenum func, GLint ref, GLuint mask) { FAKE_GL_RECORD("glStencilFunc", func, ref, mask); }
void APIENTRY glStencilOp(GLenum fail, GLenum zfail, GLenum zpass) { FAKE_GL_RECORD("glStencilOp", fail, zfail, zpass); }
}
#undef FAKE_GL_RECORD
#endif
