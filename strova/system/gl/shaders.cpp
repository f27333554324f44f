/*
 * Builds the two shader programs, flat and textured, from one pair of sources, and keeps their
 * uniforms and the record of the program in use. Directives in the source are resolved in place
 * for each program's defines before compiling. Init must succeed before the viewport or a draw can
 * use the programs. Use skips a switch when the record already names the wanted program, so code
 * that calls glUseProgram directly has to update current_program as well.
 */
#include "strova/core/text.h"
#include "strova/file/platform_items.h"
#include "strova/system/gl/gl_log.h"
#include "strova/system/gl/opengl.h"

#include <cstring>

namespace Strova::System::Common
{
namespace
{
constexpr std::string_view kTextured[] = {"TX"};

// One pass over the directive `pattern`: a matching name keeps the line when `keepOnMatch`.
void ResolvePass(Array<u8>& text, std::string_view pattern, OpenGL::ShaderMatrix::Defines defines, bool keepOnMatch)
{
    // Edits happen in place and never change the length, so this bound holds for the whole pass.
    const u32 length = text.GetSize();
    const u32 n = static_cast<u32>(pattern.size());
    if (length < n) return;
    u8* b = text.GetData();
    for (;;)
    {
        // The search can restart at the top because a handled directive no longer contains the
        // pattern.
        u32 p = 0;
        while (p + n <= length && std::memcmp(b + p, pattern.data(), n) != 0)
            ++p;
        if (p + n > length) return;
        u32 q = p + n;
        while (q < length && b[q] != ')')
            ++q;
        bool match = false;
        // A directive left open is dropped, so the pass ends.
        if (q < length)
        {
            // The name is compared byte for byte up to the bracket, so a space inside the brackets
            // prevents a match.
            const std::string_view name(reinterpret_cast<const char*>(b + p + n), q - p - n);
            for (const std::string_view& define : defines)
                if (define == name) match = true;
        }
        // With TX defined, "#IF(TX)" becomes seven spaces and the rest of its line stays. Without
        // it the first three bytes change, giving "// (TX)", which comments the line out.
        if (q < length && match == keepOnMatch)
            std::memset(b + p, ' ', q - p + 1);
        else
            std::memcpy(b + p, "// ", 3);
    }
}

// Valid only after linking. A uniform the program does not use gets location -1, which glUniform
// calls ignore.
void GetLocations(OpenGL::ShaderProgram& record)
{
    const u32 id = record.program;
    record.g_viewport_origin = OpenGL::glGetUniformLocation(id, "g_viewport_origin");
    record.g_viewport_size = OpenGL::glGetUniformLocation(id, "g_viewport_size");
    record.g_offset = OpenGL::glGetUniformLocation(id, "g_offset");
    record.g_scale = OpenGL::glGetUniformLocation(id, "g_scale");
    record.g_colour = OpenGL::glGetUniformLocation(id, "g_colour");
}

ArrayViewOfType<const u8> ViewOf(const Resources::Item& item) { return {item.data, item.size}; }

// Builds one program; true when it linked.
bool BuildProgram(OpenGL::ShaderProgram& record, OpenGL::ShaderMatrix::Defines defines, const char* attribute1)
{
    using M = OpenGL::ShaderMatrix;
    record.program = OpenGL::glCreateProgram();
    const u32 vertex = M::CreateShader(GL_VERTEX_SHADER, ViewOf(vertex_shader), defines);
    const u32 fragment = M::CreateShader(GL_FRAGMENT_SHADER, ViewOf(fragment_shader), defines);
    OpenGL::glAttachShader(record.program, vertex);
    OpenGL::glAttachShader(record.program, fragment);
    // Attribute bindings take effect at the next link, so they come before it. Fixed slots 0 and 1
    // let drawing code set arrays without asking for locations.
    OpenGL::glBindAttribLocation(record.program, 0, "position");
    OpenGL::glBindAttribLocation(record.program, 1, attribute1);
    OpenGL::glLinkProgram(record.program);
    GetLocations(record);
    // The empty name selects the program query. Compile status is not queried here; a shader that
    // failed to compile shows up as a failed link.
    const bool linked = M::CheckShader(static_cast<s32>(record.program), {});
    // A shader still attached is only marked for deletion and goes when its program is deleted.
    OpenGL::glDeleteShader(vertex);
    OpenGL::glDeleteShader(fragment);
    return linked;
}

// Leaves record's program in use, since glUniform calls need it current; the caller has to record
// that.
void SetViewport(OpenGL::ShaderProgram& record, const GLfloat origin[2], const GLfloat span[2])
{
    OpenGL::glUseProgram(record.program);
    OpenGL::glUniform2fv(record.g_viewport_origin, 1, origin);
    OpenGL::glUniform2fv(record.g_viewport_size, 1, span);
}
} // namespace

Array<u8> OpenGL::ShaderMatrix::Preprocess(ArrayViewOfType<const u8> source, Defines defines)
{
    Array<u8> text(source);
    // The shortest directive opening, "#IF(", takes 4 bytes, so a shorter text holds none.
    if (text.GetSize() < 4) return text;
    // The two patterns differ at their fourth byte, so neither pass sees the other's directives.
    ResolvePass(text, "#IF(", defines, true);
    ResolvePass(text, "#IFN(", defines, false);
    return text;
}

u32 OpenGL::ShaderMatrix::CreateShader(u32 type, ArrayViewOfType<const u8> source, Defines defines)
{
    const Array<u8> text = Preprocess(source, defines);
    if (text.Empty()) return 0;
    const u32 shader = glCreateShader(type);
    const GLchar* data = reinterpret_cast<const GLchar*>(text.GetData());
    // An explicit length means the text needs no terminating zero.
    const GLint length = static_cast<GLint>(text.GetSize());
    glShaderSource(shader, 1, &data, &length);
    glCompileShader(shader);
    return shader;
}

// A name that is not empty marks object as a shader, an empty one as a program. On failure the
// driver's log is written out line by line and false returned.
bool OpenGL::ShaderMatrix::CheckShader(s32 object, std::wstring_view name)
{
    const bool shader = !name.empty();
    const auto query = shader ? glGetShaderiv : glGetProgramiv;
    GLint status = 0;
    query(static_cast<GLuint>(object), shader ? GL_COMPILE_STATUS : GL_LINK_STATUS, &status);
    if (status != 0) return true;
    GLint length = 0;
    query(static_cast<GLuint>(object), GL_INFO_LOG_LENGTH, &length);
    if (length < 0) length = 0;
    Array<char> log;
    // The extra byte keeps the buffer non-empty when the driver reports a log length of 0.
    log.SetSize(static_cast<u32>(length) + 1);
    GLsizei written = 0;
    (shader ? glGetShaderInfoLog : glGetProgramInfoLog)(static_cast<GLuint>(object), length, &written, log.GetData());
    if (written < 0 || written > length) written = 0;
    Array<ArrayViewOfType<const char>> lines;
    Explode(ArrayViewOfType<const char>(log.GetData(), static_cast<u32>(written)), '\n', lines);
    for (ArrayViewOfType<const char> line : lines)
    {
        u32 from = 0;
        u32 to = line.GetSize();
        // The cast keeps bytes above 127 from comparing as negative and being trimmed as blanks.
        while (from < to && static_cast<u8>(line[from]) <= 32)
            ++from;
        while (to > from && static_cast<u8>(line[to - 1]) <= 32)
            --to;
        Detail::LogGl(Debug::kLogError, std::string_view(line.GetData() + from, to - from));
    }
    return false;
}

bool OpenGL::ShaderMatrix::Init(OpenGL& renderer)
{
    ErrorCheck check("Init");
    const bool flat = BuildProgram(renderer.flat_program, {}, "colour");
    // Built into its own variable so that it is also attempted, and its errors logged, when the
    // flat program failed.
    const bool textured = BuildProgram(renderer.texture_program, Defines(kTextured, 1), "texcoord");
    renderer.current_program = &renderer.flat_program;
    glUseProgram(renderer.flat_program.program);
    glEnableVertexAttribArray(0);
    return flat && textured;
}

void OpenGL::ShaderMatrix::Deinit(OpenGL& renderer)
{
    glDisableVertexAttribArray(0);
    glDeleteProgram(renderer.flat_program.program);
    glDeleteProgram(renderer.texture_program.program);
}

// The GL viewport counts pixels, the uniforms points: 100 x 50 at density 2 gives a 200 x 100
// viewport, origin (-50, -25) and span (50, 25). kDown makes the vertical span -25.
template <bool kDown> void OpenGL::ShaderMatrix::InitViewPort(OpenGL& renderer, const Size<int>& size, int density)
{
    glViewport(0, 0, size.width * density, size.height * density);
    const GLfloat half[2] = {static_cast<float>(size.width) * 0.5f, static_cast<float>(size.height) * 0.5f};
    const GLfloat origin[2] = {-half[0], -half[1]};
    const GLfloat span[2] = {half[0], kDown ? -half[1] : half[1]};
    SetViewport(renderer.flat_program, origin, span);
    renderer.current_program = &renderer.flat_program;
    SetViewport(renderer.texture_program, origin, span);
    // Matches the program SetViewport bound last; a stale record would make Use skip a switch that
    // is needed.
    renderer.current_program = &renderer.texture_program;
}
// The template body is in this source file, so both variants are instantiated here for callers
// elsewhere.
template void OpenGL::ShaderMatrix::InitViewPort<false>(OpenGL&, const Size<int>&, int);
template void OpenGL::ShaderMatrix::InitViewPort<true>(OpenGL&, const Size<int>&, int);

void OpenGL::ShaderMatrix::Use(OpenGL& renderer, ShaderProgram& program)
{
    if (renderer.current_program == &program) return;
    renderer.current_program = &program;
    glUseProgram(program.program);
    glEnableVertexAttribArray(0);
}

// The program must already be in use. Opacity scales alpha alone: alpha 0.8 at opacity 0.5 is sent
// as 0.4.
void OpenGL::ShaderMatrix::SetUniforms(const ShaderProgram& program, const Transform& transform, const Colour& colour)
{
    const GLfloat offset[2] = {transform.offset.x, transform.offset.y};
    const GLfloat scale[2] = {transform.scale.x, transform.scale.y};
    const GLfloat c[4] = {colour.red, colour.green, colour.blue, colour.alpha * transform.opacity};
    glUniform2fv(program.g_offset, 1, offset);
    glUniform2fv(program.g_scale, 1, scale);
    glUniform4fv(program.g_colour, 1, c);
}
} // namespace Strova::System::Common
