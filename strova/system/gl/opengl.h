#pragma once
#include "strova/system/gl/renderer.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <string_view>

namespace Strova::System::Common
{
// The platform-independent half of the OpenGL renderer: the entry points, the capability
// bits settled at start-up, the matrix path's routines, the name pools and the current
// canvas. Every canvas and graphic points back to it. Everything runs on the main thread
// with the renderer's (or a canvas's) context current.
class OpenGL : public Renderer
{
public:
    class Canvas;
    class AbstractBitmap;
    template <bool kShader, bool kFramebuffers, bool kSmooth> class Bitmap;
    template <bool kShader> class Texture;
    template <class V, bool kShader, bool kWithOptions> class Primitives;

    // OpenGL object names given back and handed out again, last in first out.
    struct Objects
    {
        using GenerateFn = void (*)(GLsizei count, GLuint* names);
        using DeleteFn = void (*)(GLsizei count, const GLuint* names);

        // Until Init binds OpenGL's: one name, 1, and no deletion.
        static void Generate(GLsizei count, GLuint* names);
        static void Delete(GLsizei count, const GLuint* names);

        Objects() = default;
        Objects(const Objects&) = delete;
        Objects& operator=(const Objects&) = delete;
        ~Objects();

        u32 Acquire();
        void Release(u32 name);
        // Deletes the free names in one call and empties the list.
        void DeleteFree();

        GenerateFn generate_fn = Generate;
        DeleteFn delete_fn = Delete;
        Array<u32> free;
    };

    // An offscreen render target shared by the framebuffer bitmaps.
    struct RenderTarget
    {
        s32 width = 0;
        s32 height = 0;
        u32 framebuffer = 0;
        u32 colour = 0;
        u32 depthstencil = 0;
        u8 inuse = 0;
        // The context it was made in: framebuffer objects belong to one context, and a target
        // is drawn through only there.
        std::uintptr_t context = 0;
    };

    // A program of the shader path: its name and its uniforms' locations, read once after
    // linking (-1 where the linker has none).
    struct ShaderProgram
    {
        u32 program = 0;
        s32 g_viewport_origin = -1;
        s32 g_viewport_size = -1;
        s32 g_offset = -1;
        s32 g_scale = -1;
        s32 g_colour = -1;
    };

    using InitViewPortFn = void (*)(OpenGL& renderer, const Size<int>& size, int density);
    using DeinitFn = void (*)(OpenGL& renderer);

    // The fixed-function path's viewport and projection.
    struct LegacyMatrix
    {
        static bool Init(OpenGL& renderer);
        static void Deinit(OpenGL& renderer);
        // kDown: origin at the top left, y growing downwards (window canvases).
        template <bool kDown> static void InitViewPort(OpenGL& renderer, const Size<int>& size, int density);
    };

    // The shader path: two programs built from one vertex and one fragment text, whose
    // "#IF(name)" and "#IFN(name)" lines Preprocess resolves against a list of defines.
    struct ShaderMatrix
    {
        using Defines = ArrayViewOfType<const std::string_view>;
        // The source resolved, of exactly its length: a kept line's directive turns to blanks,
        // a dropped line's "#IF" to "// ".
        static Array<u8> Preprocess(ArrayViewOfType<const u8> source, Defines defines);
        // Compiled, or 0 when the resolved text is empty.
        static u32 CreateShader(u32 type, ArrayViewOfType<const u8> source, Defines defines);
        // A non-empty name checks a shader's compilation, an empty one a program's link; on
        // failure the log goes to the "System" channel line by line at type 2.
        static bool CheckShader(s32 object, std::wstring_view name);
        // True only when both programs linked; the flat program is current afterwards.
        static bool Init(OpenGL& renderer);
        static void Deinit(OpenGL& renderer);
        template <bool kDown> static void InitViewPort(OpenGL& renderer, const Size<int>& size, int density);
        // Makes the program current when it is not, with attribute array 0 on.
        static void Use(OpenGL& renderer, ShaderProgram& program);
        // The transform's uniforms and the colour, its alpha times the opacity.
        static void SetUniforms(const ShaderProgram& program, const Transform& transform, const Colour& colour);
    };

    struct Private
    {
        static void DeinitNull(OpenGL& renderer);
        static void APIENTRY glBindFramebuffer_NULL(GLenum target, GLuint framebuffer);
        static void APIENTRY GenerateMipmap(GLenum target);
        template <class V> struct CreatePrimitivesBinder;
        template <bool kShader, bool kFramebuffers, bool kSmooth> struct CreateBitmapBinder;
        // The upload format of each BitmapInfo format.
        static const GLenum kImageFormats[6];
    };

    // Reads glGetError once and logs a pending error as "<label> <name>" at type 1.
    static void CheckError(std::string_view label);
    // The check on entry and, however the operation is left, on exit.
    class ErrorCheck
    {
    public:
        explicit ErrorCheck(std::string_view label) : m_label(label) { CheckError(m_label); }
        ~ErrorCheck() { CheckError(m_label); }
        ErrorCheck(const ErrorCheck&) = delete;
        ErrorCheck& operator=(const ErrorCheck&) = delete;

    private:
        std::string_view m_label;
    };
    // The name CheckError writes for an error code.
    static std::string_view GetErrorName(GLenum code);

    OpenGL();
    ~OpenGL() override;

    // The current context's version with one decimal; 0 when the text has no blank.
    static float GetVersion();
    // A plain substring search of the extension list, case ignored.
    static bool CheckExtension(std::string_view name);
    // Once, with the context current and the entry points loaded: settles the capabilities.
    void Init(u8 wanted);
    // The drawing state every context starts a frame with: no depth test, scissor and blending on.
    static void ApplyDrawingState();
    // Once, before the context goes: deletes the renderer's own OpenGL objects.
    void Deinit();
    // The context current now, which the render targets are made in and matched against; the
    // platform half knows it.
    virtual std::uintptr_t GetCurrentContext() const { return 0; }
    // With `context` current, just before it goes: deletes the render targets made in it and
    // drops them from the pool. A driver keeps their storage when they outlive their context.
    void DeleteRenderTargets(std::uintptr_t context);

    u32 GetType() const override { return Key("OpenGL"); }
    void BeginAccess() override {}
    void EndAccess() override
    {
        DrawWaiting();
        current_canvas = nullptr;
    }
    // A new offscreen bitmap, not yet retained: the caller takes the first retain. Alpha gives
    // an RGBA texture, smooth linear filtering with mipmaps.
    System::Canvas* CreateBitmap(bool alpha, bool smooth) override;
    Graphic& CreatePrimitives(Primitive primitive, const ArrayViewOfType<const Point<float>>& vertices, u8 effects,
                              float width) override;
    Graphic& CreatePrimitives(Primitive primitive,
                              const ArrayViewOfType<const Tuple<Point<float>, Colour>>& vertices, u8 effects,
                              float width) override;
    void Clear(const Colour& colour) override;
    void EnableBlend(bool on) override;
    // The stencil of the current canvas: the shape's fragments mark 1; drawing then reaches
    // the marked pixels (or, inverse, the others). ClearMask zeroes it within the clip.
    void SetMask(const Graphic& shape, const Transform& transform, bool inverse) override;
    void ClearMask() override;
    System::Canvas* GetCurrent() override { return current_canvas; }

    // Bit 0: the shader path; bit 1: framebuffer objects. Fixed after Init.
    u8 flags = 0;
    InitViewPortFn initviewport_up = nullptr;
    InitViewPortFn initviewport_down = nullptr;
    DeinitFn deinit_matrix = Private::DeinitNull;
    ShaderProgram flat_program;
    ShaderProgram texture_program;
    ShaderProgram* current_program = &flat_program;
    Objects buffers;
    u32 resolve_framebuffer = 0;
    Array<RenderTarget> render_targets;
    Objects textures;
    // Not retained.
    System::Canvas* current_canvas = nullptr;
    // The textures' vertices on their way to a buffer.
    Array<Point<float>> scratch;
    // The fixed-function path's projection as OpenGL holds it, read at each viewport set-up.
    float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Transparent white (bytes FF FF FF 00), the first contents of RGBA bitmaps; only grows.
    Array<u32> fill_pixels;
    // GL_MAX_TEXTURE_SIZE: no storage past it has mipmap levels to drop.
    GLint texture_limit = 0;

    // Draws that follow one another with the same state wait here and go out as one draw: a
    // draw's set-up costs far more than its few vertices. On the shader path these are textured
    // quads of one texture and one colour; on the fixed-function path small plain graphics of one
    // mode (and, for lines, one width) and textured ones of one texture, each vertex with its
    // colour. Their positions are transformed here (on the shader path by scales that are powers
    // of two), so each lands where the matrix or the shader would have put it. Every other
    // drawing or state change draws them first.
    struct WaitingQuads
    {
        // What each waiting vertex holds, in points of two floats.
        enum Layout : u8
        {
            // Position, texture coordinate.
            kShaderTextured,
            // Position, colour (two points).
            kFixedPlain,
            // Position, texture coordinate, colour (two points).
            kFixedTextured,
        };
        Layout layout = kShaderTextured;
        u32 mode = GL_TRIANGLES;
        // Of plain lines.
        float width = 0.0f;
        u32 texture = 0;
        System::Canvas* canvas = nullptr;
        // Of the shader path's quads.
        GLfloat colour[4] = {};
        Array<Point<float>> vertices;
        // The stream buffer, taken from the pool at the first draw.
        u32 buffer = 0;
        // Off: each draw is made at once and on its own, binding and switching what it needs
        // and leaving nothing on (the tests' model).
        bool enabled = true;
        // The texture the textured draws since the last other operation left bound, 0 when not
        // known: binding a texture again, even the same, costs Mesa far more than the draw.
        u32 bound = 0;
        // The fixed-function path's texturing, left on from one textured draw to the next.
        bool texturing = false;
    };
    // A plain graphic of at most this many vertices joins the waiting draws on the fixed-function
    // path; a larger one keeps its vertices in its buffer alone and draws through the matrix.
    static constexpr u32 kWaitingVertexLimit = 96;
    WaitingQuads waiting;
    // Before any operation but a textured draw: draws the waiting quads, if any, switches the
    // fixed-function texturing off and forgets the bound texture (the operation may bind
    // another, or make another context current).
    void DrawWaiting()
    {
        if (!waiting.vertices.Empty()) DrawWaitingQuads();
        if (waiting.texturing) EndTexturing();
        waiting.bound = 0;
    }
    void DrawWaitingQuads();
    void EndTexturing();
    // Room for `count` more fixed-function vertices of the layout, after drawing the waiting
    // ones when their mode, line width, texture or canvas differ.
    Point<float>* WaitFixed(WaitingQuads::Layout layout, u32 mode, float width, u32 texture, u32 count);
    // Whether x * scale is exact for every x, so that x * scale + offset rounds once whether
    // the GPU fuses the two or not: a power of two, or 0.
    static bool ExactScale(float scale);
    // A fixed-function draw's vertices in clip coordinates, rounded as OpenGL rounds them
    // through the product of the projection and the draw's matrix (each element a product
    // rounded, then the sum), so that a waiting draw, sent with both matrices the identity,
    // lands on the very pixels of the draw made at once.
    struct FixedTransform
    {
        float sx, sy, ox, oy;
        Point<float> operator()(const Point<float>& p) const { return {p.x * sx + ox, p.y * sy + oy}; }
    };
    FixedTransform GetFixedTransform(const Transform& transform) const
    {
        return {projection[0] * transform.scale.x, projection[5] * transform.scale.y,
                projection[0] * transform.offset.x + projection[12], projection[5] * transform.offset.y + projection[13]};
    }
    // For textured draws.
    void BindTexture(u32 texture)
    {
        if (waiting.bound == texture) return;
        glBindTexture(GL_TEXTURE_2D, texture);
        waiting.bound = texture;
    }

    // Entry points beyond OpenGL 1.x, loaded by the platform half; named as OpenGL names them.
    static PFNGLGENBUFFERSPROC glGenBuffers;
    static PFNGLDELETEBUFFERSPROC glDeleteBuffers;
    static PFNGLBINDBUFFERPROC glBindBuffer;
    static PFNGLBUFFERDATAPROC glBufferData;
    static PFNGLBUFFERSUBDATAPROC glBufferSubData;
    static PFNGLCREATEPROGRAMPROC glCreateProgram;
    static PFNGLDELETEPROGRAMPROC glDeleteProgram;
    static PFNGLCREATESHADERPROC glCreateShader;
    static PFNGLDELETESHADERPROC glDeleteShader;
    static PFNGLSHADERSOURCEPROC glShaderSource;
    static PFNGLCOMPILESHADERPROC glCompileShader;
    static PFNGLATTACHSHADERPROC glAttachShader;
    static PFNGLLINKPROGRAMPROC glLinkProgram;
    static PFNGLGETPROGRAMIVPROC glGetProgramiv;
    static PFNGLGETPROGRAMINFOLOGPROC glGetProgramInfoLog;
    static PFNGLGETSHADERIVPROC glGetShaderiv;
    static PFNGLGETSHADERINFOLOGPROC glGetShaderInfoLog;
    static PFNGLUSEPROGRAMPROC glUseProgram;
    static PFNGLGETUNIFORMLOCATIONPROC glGetUniformLocation;
    static PFNGLUNIFORM2FVPROC glUniform2fv;
    static PFNGLUNIFORM4FVPROC glUniform4fv;
    static PFNGLUNIFORMMATRIX4FVPROC glUniformMatrix4fv;
    static PFNGLENABLEVERTEXATTRIBARRAYPROC glEnableVertexAttribArray;
    static PFNGLDISABLEVERTEXATTRIBARRAYPROC glDisableVertexAttribArray;
    static PFNGLVERTEXATTRIB4FVPROC glVertexAttrib4fv;
    static PFNGLVERTEXATTRIBPOINTERPROC glVertexAttribPointer;
    static PFNGLBINDATTRIBLOCATIONPROC glBindAttribLocation;
    static PFNGLGENFRAMEBUFFERSPROC glGenFramebuffers;
    static PFNGLDELETEFRAMEBUFFERSPROC glDeleteFramebuffers;
    static PFNGLBINDFRAMEBUFFERPROC glBindFramebuffer;
    static PFNGLFRAMEBUFFERTEXTURE2DPROC glFramebufferTexture2D;
    static PFNGLCHECKFRAMEBUFFERSTATUSPROC glCheckFramebufferStatus;
    static PFNGLGENRENDERBUFFERSPROC glGenRenderbuffers;
    static PFNGLDELETERENDERBUFFERSPROC glDeleteRenderbuffers;
    static PFNGLBINDRENDERBUFFERPROC glBindRenderbuffer;
    static PFNGLRENDERBUFFERSTORAGEPROC glRenderbufferStorage;
    static PFNGLFRAMEBUFFERRENDERBUFFERPROC glFramebufferRenderbuffer;
    static PFNGLBLITFRAMEBUFFERPROC glBlitFramebuffer;
    static PFNGLGENERATEMIPMAPPROC glGenerateMipmap;
    // Flushes the current drawable's pending rendering.
    static void(APIENTRY* glFlushRender)();

    // The fixed-function draws' modelview matrix, column-major; only 0, 5, 12 and 13 change.
    static float st_matrixcache[16];
    static const u32 kPrimitiveTypes[5];
    static u32 st_options_buffer[2];
};

// Whether the bytes are exactly the picture the info describes; a format outside the table,
// a negative side or a density of 0 never is.
bool VerifyBitmap(const BitmapInfo& info, const ArrayViewOfType<const u8>& pixels);
} // namespace Strova::System::Common
