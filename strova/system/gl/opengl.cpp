/*
 * Starts and stops the OpenGL renderer and handles its name pools, clearing, masking and
 * fixed-function viewport. Init settles the matrix path and framebuffer support once, in function
 * pointers and flag bits that later calls follow. Object names circulate through two pools until
 * Deinit deletes the free ones. Draws may be waiting in a queue, so clearing, blending and mask
 * changes send them out first, under the state they were made for.
 */
#include "strova/system/gl/opengl.h"
#include "strova/core/compare.h"
#include "strova/core/convert.h"
#include "strova/core/text.h"
#include "strova/system/gl/gl_log.h"
#include "strova/system/gl/null_renderer.h"

#include <cmath>
#include <cstring>

namespace Strova::System::Common
{
// Null until the platform half loads them. Init later replaces glBindFramebuffer when framebuffers
// are off, and glGenerateMipmap when it was not found.
PFNGLGENBUFFERSPROC OpenGL::glGenBuffers = nullptr;
PFNGLDELETEBUFFERSPROC OpenGL::glDeleteBuffers = nullptr;
PFNGLBINDBUFFERPROC OpenGL::glBindBuffer = nullptr;
PFNGLBUFFERDATAPROC OpenGL::glBufferData = nullptr;
PFNGLBUFFERSUBDATAPROC OpenGL::glBufferSubData = nullptr;
PFNGLCREATEPROGRAMPROC OpenGL::glCreateProgram = nullptr;
PFNGLDELETEPROGRAMPROC OpenGL::glDeleteProgram = nullptr;
PFNGLCREATESHADERPROC OpenGL::glCreateShader = nullptr;
PFNGLDELETESHADERPROC OpenGL::glDeleteShader = nullptr;
PFNGLSHADERSOURCEPROC OpenGL::glShaderSource = nullptr;
PFNGLCOMPILESHADERPROC OpenGL::glCompileShader = nullptr;
PFNGLATTACHSHADERPROC OpenGL::glAttachShader = nullptr;
PFNGLLINKPROGRAMPROC OpenGL::glLinkProgram = nullptr;
PFNGLGETPROGRAMIVPROC OpenGL::glGetProgramiv = nullptr;
PFNGLGETPROGRAMINFOLOGPROC OpenGL::glGetProgramInfoLog = nullptr;
PFNGLGETSHADERIVPROC OpenGL::glGetShaderiv = nullptr;
PFNGLGETSHADERINFOLOGPROC OpenGL::glGetShaderInfoLog = nullptr;
PFNGLUSEPROGRAMPROC OpenGL::glUseProgram = nullptr;
PFNGLGETUNIFORMLOCATIONPROC OpenGL::glGetUniformLocation = nullptr;
PFNGLUNIFORM2FVPROC OpenGL::glUniform2fv = nullptr;
PFNGLUNIFORM4FVPROC OpenGL::glUniform4fv = nullptr;
PFNGLUNIFORMMATRIX4FVPROC OpenGL::glUniformMatrix4fv = nullptr;
PFNGLENABLEVERTEXATTRIBARRAYPROC OpenGL::glEnableVertexAttribArray = nullptr;
PFNGLDISABLEVERTEXATTRIBARRAYPROC OpenGL::glDisableVertexAttribArray = nullptr;
PFNGLVERTEXATTRIB4FVPROC OpenGL::glVertexAttrib4fv = nullptr;
PFNGLVERTEXATTRIBPOINTERPROC OpenGL::glVertexAttribPointer = nullptr;
PFNGLBINDATTRIBLOCATIONPROC OpenGL::glBindAttribLocation = nullptr;
PFNGLGENFRAMEBUFFERSPROC OpenGL::glGenFramebuffers = nullptr;
PFNGLDELETEFRAMEBUFFERSPROC OpenGL::glDeleteFramebuffers = nullptr;
PFNGLBINDFRAMEBUFFERPROC OpenGL::glBindFramebuffer = nullptr;
PFNGLFRAMEBUFFERTEXTURE2DPROC OpenGL::glFramebufferTexture2D = nullptr;
PFNGLCHECKFRAMEBUFFERSTATUSPROC OpenGL::glCheckFramebufferStatus = nullptr;
PFNGLGENRENDERBUFFERSPROC OpenGL::glGenRenderbuffers = nullptr;
PFNGLDELETERENDERBUFFERSPROC OpenGL::glDeleteRenderbuffers = nullptr;
PFNGLBINDRENDERBUFFERPROC OpenGL::glBindRenderbuffer = nullptr;
PFNGLRENDERBUFFERSTORAGEPROC OpenGL::glRenderbufferStorage = nullptr;
PFNGLFRAMEBUFFERRENDERBUFFERPROC OpenGL::glFramebufferRenderbuffer = nullptr;
PFNGLBLITFRAMEBUFFERPROC OpenGL::glBlitFramebuffer = nullptr;
PFNGLGENERATEMIPMAPPROC OpenGL::glGenerateMipmap = nullptr;
void(APIENTRY* OpenGL::glFlushRender)() = nullptr;

float OpenGL::st_matrixcache[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Indexed by Primitive, so the order must follow that enum: kPrimitiveTriangles is 2 and finds
// GL_TRIANGLES.
const u32 OpenGL::kPrimitiveTypes[5] = {GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_POINTS};
u32 OpenGL::st_options_buffer[2] = {};

namespace
{
// OpenGL's texts as views; a text OpenGL does not give reads as empty.
std::string_view GetText(GLenum name)
{
    const GLubyte* text = glGetString(name);
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

constexpr u32 kPoolRoom = 1024;
constexpr u32 kRenderTargetRoom = 8;
constexpr GLint kFramebufferMinimum = 4096;
} // namespace

void OpenGL::Objects::Generate(GLsizei, GLuint* names) { names[0] = 1; }
void OpenGL::Objects::Delete(GLsizei, const GLuint*) {}

OpenGL::Objects::~Objects() { DeleteFree(); }

// Takes the most recently released name, or generates one when none is free: after releases of 5
// and then 7, the next call gives 7. A reused name was never deleted, so it keeps its former
// storage and parameters until the caller sets them again.
u32 OpenGL::Objects::Acquire()
{
    if (!free.Empty())
    {
        const u32 name = free.GetLast();
        free.SetSize(free.GetSize() - 1);
        return name;
    }
    GLuint name = 0;
    generate_fn(1, &name);
    return name;
}

// Makes no OpenGL call; deletion waits for DeleteFree. The caller must give up the name: released
// twice, it would be handed to two owners.
void OpenGL::Objects::Release(u32 name) { free.Push(std::move(name)); }

void OpenGL::Objects::DeleteFree()
{
    // With an empty list no OpenGL call is made, so the destructor needs no context once Deinit
    // has emptied the pools and no name has come back since.
    if (free.Empty()) return;
    delete_fn(static_cast<GLsizei>(free.GetSize()), free.GetData());
    free.Clear();
}

std::string_view OpenGL::GetErrorName(GLenum code)
{
    switch (code)
    {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_STACK_OVERFLOW: return "GL_STACK_OVERFLOW";
    case GL_STACK_UNDERFLOW: return "GL_STACK_UNDERFLOW";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_CONTEXT_LOST: return "GL_CONTEXT_LOST";
    case GL_TABLE_TOO_LARGE: return "GL_TABLE_TOO_LARGE";
    default: return "(unknown)";
    }
}

void OpenGL::CheckError(std::string_view label)
{
    const GLenum code = glGetError();
    if (code == GL_NO_ERROR) return;
    std::string line(label);
    line += ' ';
    line += GetErrorName(code);
    Detail::LogGl(Debug::kLogWarning, line);
}

OpenGL::OpenGL()
{
    // Indices 0, 5, 10 and 15 are the diagonal of the 4 x 4 matrix, so this yields the identity
    // whatever an earlier renderer left in the shared static.
    for (u32 i = 0; i < 16; ++i)
        st_matrixcache[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

OpenGL::~OpenGL() = default;

float OpenGL::GetVersion()
{
    const std::string_view text = GetText(GL_VERSION);
    std::string line = "GL_VERSION \"";
    line += text;
    line += '"';
    Detail::LogGl(Debug::kLogMessage, line);
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos) return 0.0f;
    const float v = ToFloat(ArrayViewOfType<const char>(text.data(), static_cast<u32>(blank)));
    // A text of "2.1 Mesa" is cut at the blank, scaled to 21, rounded and brought back to about
    // 2.1.
    return static_cast<float>(std::lround(v * 10.0f)) * 0.1f;
}

bool OpenGL::CheckExtension(std::string_view name)
{
    const std::string_view text = GetText(GL_EXTENSIONS);
    std::string line = "GL_EXTENSIONS ";
    line += text;
    Detail::LogGl(Debug::kLogMessage, line);
    if (text.size() < name.size()) return false;
    for (std::size_t at = 0; at + name.size() <= text.size(); ++at)
    {
        std::size_t i = 0;
        while (i < name.size() && Strova::Detail::kLowerCase[static_cast<u8>(text[at + i])] == Strova::Detail::kLowerCase[static_cast<u8>(name[i])])
            ++i;
        if (i == name.size()) return true;
    }
    return false;
}

void OpenGL::ApplyDrawingState()
{
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_SCISSOR_TEST);
    glEnable(GL_BLEND);
    // Colours are not premultiplied, so alpha weighs them here: 0.25 gives a quarter of the new
    // colour and three quarters of the old.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineStipple(1, 0x5555);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

void OpenGL::Init(u8 wanted)
{
    ErrorCheck check("OpenGL::Init");
    Detail::LogGl(Debug::kLogMessage, std::string("Vendor: ") + std::string(GetText(GL_VENDOR)));
    Detail::LogGl(Debug::kLogMessage, std::string("Renderer: ") + std::string(GetText(GL_RENDERER)));
    flags = wanted;

    ApplyDrawingState();
    // Rows are packed without gaps: three RGB pixels take 9 bytes, where OpenGL's default
    // alignment of 4 would expect 12.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

    // One integer for both queries: a context that does not know the second leaves the
    // first limit in it.
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    const GLint textureLimit = limit;
    texture_limit = textureLimit;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &limit);
    // Both limits must reach 4096, or bit 1 goes: 8192 for textures with 2048 for renderbuffers
    // turns flags 3 into 1.
    if (std::min(textureLimit, limit) < kFramebufferMinimum) flags &= static_cast<u8>(~2u);

    buffers.generate_fn = glGenBuffers;
    buffers.delete_fn = glDeleteBuffers;
    buffers.free.DoAllocate<false>(kPoolRoom);
    textures.generate_fn = ::glGenTextures;
    textures.delete_fn = ::glDeleteTextures;
    textures.free.DoAllocate<false>(kPoolRoom);

    if (flags & 2)
    {
        glGenFramebuffers(1, &resolve_framebuffer);
        render_targets.DoAllocate<false>(kRenderTargetRoom);
    }
    else
    {
        glBindFramebuffer = Private::glBindFramebuffer_NULL;
    }
    if (!glGenerateMipmap) glGenerateMipmap = Private::GenerateMipmap;

    if (flags & 1)
    {
        initviewport_up = ShaderMatrix::InitViewPort<false>;
        initviewport_down = ShaderMatrix::InitViewPort<true>;
        deinit_matrix = ShaderMatrix::Deinit;
        // Success returns with bit 0 still set. On failure the shader path's Deinit runs first, so
        // it must accept a partial start, and the fixed-function path below then takes over the
        // pointers.
        if (ShaderMatrix::Init(*this)) return;
        deinit_matrix(*this);
    }
    flags &= static_cast<u8>(~1u);
    initviewport_up = LegacyMatrix::InitViewPort<false>;
    initviewport_down = LegacyMatrix::InitViewPort<true>;
    deinit_matrix = LegacyMatrix::Deinit;
    LegacyMatrix::Init(*this);
}

void OpenGL::Deinit()
{
    ErrorCheck check("OpenGL::Deinit");
    // The context goes: quads still waiting have nowhere to be seen.
    waiting.vertices.SetSize(0);
    // Goes back to the pool before DeleteFree below, which deletes it with the others.
    if (waiting.buffer != 0) buffers.Release(waiting.buffer);
    waiting.buffer = 0;
    for (const RenderTarget& target : render_targets)
    {
        glDeleteRenderbuffers(1, &target.depthstencil);
        glDeleteRenderbuffers(1, &target.colour);
        glDeleteFramebuffers(1, &target.framebuffer);
    }
    if (resolve_framebuffer != 0) glDeleteFramebuffers(1, &resolve_framebuffer);
    textures.DeleteFree();
    buffers.DeleteFree();
    deinit_matrix(*this);
}

void OpenGL::DeleteRenderTargets(std::uintptr_t context)
{
    ErrorCheck check("DeleteRenderTargets");
    u32 kept = 0;
    for (u32 i = 0; i < render_targets.GetSize(); ++i)
    {
        const RenderTarget target = render_targets[i];
        if (target.context != context)
        {
            // Survivors move down over removed entries: with contexts A, B, A and A going, B lands
            // at index 0 and the size becomes 1. The write index never passes i, so no unread
            // entry is overwritten.
            render_targets[kept++] = target;
            continue;
        }
        glDeleteRenderbuffers(1, &target.depthstencil);
        glDeleteRenderbuffers(1, &target.colour);
        glDeleteFramebuffers(1, &target.framebuffer);
    }
    render_targets.SetSize(kept);
}

void OpenGL::Clear(const Colour& colour)
{
    // Queued draws belong before the clear; sent later, they would appear on top of it. The
    // scissor test confines the clear to the clip.
    DrawWaiting();
    glClearColor(colour.red, colour.green, colour.blue, colour.alpha);
    glClear(GL_COLOR_BUFFER_BIT);
}

void OpenGL::EnableBlend(bool on)
{
    DrawWaiting();
    if (on)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
}

void OpenGL::SetMask(const Graphic& shape, const Transform& transform, bool inverse)
{
    ErrorCheck check("SetMask");
    DrawWaiting();
    glEnable(GL_STENCIL_TEST);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glStencilFunc(GL_ALWAYS, 1, ~0u);
    // Each fragment of the shape writes 1. Existing marks are not cleared here, so a second mask
    // without ClearMask adds to the first.
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    // The colour never reaches the canvas.
    shape.Render(transform, Colour{1.0f, 1.0f, 1.0f, 1.0f});
    // Render may only have queued the shape; it has to go out while colour writes are off and the
    // stencil still records.
    DrawWaiting();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // GL_REPLACE stays set, but a pixel that passes already holds the reference value, so later
    // drawing leaves the mask unchanged.
    glStencilFunc(GL_EQUAL, inverse ? 0 : 1, ~0u);
}

void OpenGL::ClearMask()
{
    DrawWaiting();
    glDisable(GL_STENCIL_TEST);
    glClear(GL_STENCIL_BUFFER_BIT);
}

void OpenGL::Private::DeinitNull(OpenGL&) {}
void APIENTRY OpenGL::Private::glBindFramebuffer_NULL(GLenum, GLuint) {}
void APIENTRY OpenGL::Private::GenerateMipmap(GLenum target) { glTexParameteri(target, GL_GENERATE_MIPMAP, GL_TRUE); }

bool OpenGL::LegacyMatrix::Init(OpenGL&)
{
    glEnableClientState(GL_VERTEX_ARRAY);
    return true;
}

// The vertex array stays enabled for the context's life.
void OpenGL::LegacyMatrix::Deinit(OpenGL&) {}

template <bool kDown> void OpenGL::LegacyMatrix::InitViewPort(OpenGL& renderer, const Size<int>& size, int density)
{
    const double w = size.width;
    const double h = size.height;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // For a height of 100 points downwards, y 0 maps to 1 and y 100 to -1; upwards the two are
    // exchanged.
    if constexpr (kDown)
        glOrtho(0.0, w, h, 0.0, 0.0, 1.0);
    else
        glOrtho(0.0, w, 0.0, h, 0.0, 1.0);
    // GetFixedTransform multiplies with these elements, so they are read back to carry OpenGL's
    // own rounding rather than computed a second time.
    glGetFloatv(GL_PROJECTION_MATRIX, renderer.projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The viewport is in pixels while the projection is in points: 200 x 100 at density 2 gives
    // 400 x 200.
    glViewport(0, 0, size.width * density, size.height * density);
}
template void OpenGL::LegacyMatrix::InitViewPort<false>(OpenGL&, const Size<int>&, int);
template void OpenGL::LegacyMatrix::InitViewPort<true>(OpenGL&, const Size<int>&, int);


} // namespace Strova::System::Common
