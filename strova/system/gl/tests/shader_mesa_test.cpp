// The shader path on Mesa: its programs, their viewport uniforms, the fallback when a text
// does not compile, and a scene drawn on both paths.
#include "strova/file/platform_items.h"
#include "strova/system/gl/primitives.h"
#include "strova/system/gl/tests/mesa_fixture.h"
#include "strova/system/gl/texture.h"

#include <cstdlib>
#include <cstring>

namespace GlTest
{
namespace
{
using Common::ColouredVertex;
using Common::PositionVertex;
using M = Common::OpenGL::ShaderMatrix;
using GetUniformfv = void(APIENTRY*)(GLuint, GLint, GLfloat*);
using GetVertexAttribiv = void(APIENTRY*)(GLuint, GLenum, GLint*);

Common::OpenGL& Gl(Renderer& renderer) { return static_cast<Common::OpenGL&>(renderer); }

// Two triangles that share the diagonal from (x1, y0) to (x0, y1). Rectangle(2, 2, 30, 20) gives
// (2, 2), (30, 2), (2, 20), then (30, 2), (30, 20), (2, 20).
std::vector<PositionVertex> Rectangle(float x0, float y0, float x1, float y1)
{
    return {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
}

TEST_F(MesaTest, AShaderRequestBuildsBothProgramsAndTheirViewports)
{
    // Key 5862620 asks for the shader path, and bit 0 of flags tells whether it was taken. The
    // ASSERT stops the test here if not, as the program fields read below belong to that path.
    Reference<Renderer> renderer(Renderer::Create(Config({{5862620, 1}})));
    Common::OpenGL& gl = Gl(*renderer);
    ASSERT_EQ(gl.flags & 1, 1);
    // Entry 3 is 5862620 because the configuration reads back as 5862119, 5862302, 5862353,
    // 5862620, 5862769. A key added before it would shift the index.
    EXPECT_EQ(Items(renderer->GetConfiguration())[3], (std::pair<u32, u32>{5862620, 1}));
    renderer->BeginAccess();
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(u32(program), gl.flat_program.program);
    GLint enabled = 0;
    Proc<GetVertexAttribiv>("glGetVertexAttribiv")(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, 1);
    // OpenGL gives location -1 for a uniform that the linked program does not use, so these five
    // have to be live in both programs, not merely declared.
    for (const Common::OpenGL::ShaderProgram* p : {&gl.flat_program, &gl.texture_program})
        for (s32 location : {p->g_viewport_origin, p->g_viewport_size, p->g_offset, p->g_scale, p->g_colour})
            EXPECT_GE(location, 0);

    // The viewport is in pixels, size times density, while origin and span stay in points and
    // ignore density. Origin is minus half the size; span is half the size, with y negative when y
    // runs down. For 800 x 600, adding origin and dividing by span takes (0, 0) to (-1, 1) and
    // (800, 600) to (1, -1).
    struct Case
    {
        bool down;
        Size<int> size;
        int density;
        std::array<GLint, 4> viewport;
        std::array<GLfloat, 2> origin;
        std::array<GLfloat, 2> span;
    };
    // The odd width of 801 shows that halving is done in floating point: integer division would
    // give 400, not 400.5.
    const Case cases[] = {
        {true, {800, 600}, 2, {0, 0, 1600, 1200}, {-400, -300}, {400, -300}},
        {true, {801, 600}, 1, {0, 0, 801, 600}, {-400.5f, -300}, {400.5f, -300}},
        {false, {256, 128}, 1, {0, 0, 256, 128}, {-128, -64}, {128, 64}},
    };
    const auto read = Proc<GetUniformfv>("glGetUniformfv");
    for (const Case& c : cases)
    {
        (c.down ? gl.initviewport_down : gl.initviewport_up)(gl, c.size, c.density);
        std::array<GLint, 4> viewport{};
        glGetIntegerv(GL_VIEWPORT, viewport.data());
        EXPECT_EQ(viewport, c.viewport);
        // Uniform values belong to one program, so a single call has to write them into both;
        // checking one would not show that the other was reached.
        for (const Common::OpenGL::ShaderProgram* p : {&gl.flat_program, &gl.texture_program})
        {
            std::array<GLfloat, 2> origin{}, span{};
            read(p->program, p->g_viewport_origin, origin.data());
            read(p->program, p->g_viewport_size, span.data());
            EXPECT_EQ(origin, c.origin);
            EXPECT_EQ(span, c.span);
        }
        // glUniform writes to the current program, so setting both means switching between them.
        // The texture program is the one left current, and the renderer's own record has to agree
        // with the driver.
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        EXPECT_EQ(u32(program), gl.texture_program.program);
        EXPECT_EQ(gl.current_program, &gl.texture_program);
    }
    renderer->EndAccess();
}

TEST_F(MesaTest, AVertexTextThatDoesNotCompileFallsBackToTheMatrixPath)
{
    // This item is shared by the whole process, so its pointer and size are saved here and put
    // back once the renderer has been created.
    Resources::Item& item = Common::vertex_shader;
    const u8* data = item.data;
    const u32 size = item.size;
    static const char kBroken[] = "#version 120\nvoid main() { gl_Position = undeclared; }\n";
    item.data = reinterpret_cast<const u8*>(kBroken);
    // The size leaves out the literal's terminating zero.
    item.size = sizeof kBroken - 1;
    LogLines log;
    Reference<Renderer> renderer(Renderer::Create(Config({{5862620, 1}})));
    // Restored before the first check, so that a failing expectation cannot leave the broken text
    // to later tests.
    item.data = data;
    item.size = size;
    Common::OpenGL& gl = Gl(*renderer);
    EXPECT_EQ(gl.flags & 1, 0);
    // The viewport and matrix hooks have to point at the fixed-function versions; otherwise later
    // calls would set uniforms of programs that never linked.
    EXPECT_EQ(gl.initviewport_down, &Common::OpenGL::LegacyMatrix::InitViewPort<true>);
    EXPECT_EQ(gl.initviewport_up, &Common::OpenGL::LegacyMatrix::InitViewPort<false>);
    EXPECT_EQ(gl.deinit_matrix, &Common::OpenGL::LegacyMatrix::Deinit);
    // The configuration reports what was obtained, 0, and not the 1 that was asked for.
    EXPECT_EQ(Items(renderer->GetConfiguration())[3], (std::pair<u32, u32>{5862620, 0}));
    renderer->BeginAccess();
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
    renderer->EndAccess();
    // Each program's link log, in the driver's words at type 2 (Mesa's names the uncompiled
    // shader); making the unlinked program current is reported by Init's closing check.
    int linkLines = 0;
    for (const auto& [type, text] : log.Get())
        if (type == 2 && text.find("uncompiled") != std::string::npos) ++linkLines;
    // One line for the flat program and one for the texture program: both are linked with the
    // broken vertex text.
    EXPECT_EQ(linkLines, 2) << ::testing::PrintToString(log.Get());
    EXPECT_EQ(log.Starting("Init "), (std::vector<std::pair<int, std::string>>{{1, "Init GL_INVALID_OPERATION"}}));
}

// One scene on one path, read back.
class PathParity : public MesaTest
{
protected:
    // Draws with key 5862620 set to `shaders`, which has to be 0 or 1 because it is compared with
    // bit 0 of flags. Key 5862119 is 0, so there are no sample buffers to soften edges. Only the
    // triangle with vertex colours uses `colouredOpacity`. The renderer is declared first and so
    // is released after the graphics and canvases made from it.
    Array<u8> Draw(u32 shaders, float colouredOpacity)
    {
        Reference<Renderer> renderer(Renderer::Create(Config({{5862119, 0}, {5862620, shaders}})));
        EXPECT_EQ(Gl(*renderer).flags & 1, shaders);
        Reference<Canvas> canvas = MakeCanvas(*renderer, 64, 48, 1);
        renderer->BeginAccess();
        // A 4 x 4 picture of distinct texels, some translucent.
        Reference<Canvas> bitmap(renderer->CreateBitmap(true, false));
        bitmap->SetSize({4, 4}, 1);
        std::vector<u8> texels(64);
        // Texel 3, for example, is (48, 207, 255, 128). The periods of 2 and 3 differ, so a
        // swapped row, column or channel shows up in the comparison.
        for (u32 i = 0; i < 16; ++i)
        {
            texels[4 * i] = u8(16 * i);
            texels[4 * i + 1] = u8(255 - 16 * i);
            texels[4 * i + 2] = u8(i % 2 ? 255 : 40);
            texels[4 * i + 3] = u8(i % 3 ? 255 : 128);
        }
        bitmap->Write(BitmapInfo{4, 4, 2, 1}, ArrayViewOfType<const u8>(texels.data(), 64));
        // The source is in texels and covers the whole picture; the destination is a unit square,
        // so the transform's scale is the drawn size in points.
        const Rect<float> source{0, 0, 4, 4}, destination{0, 0, 1, 1};
        Reference<Graphic> texture(&bitmap->CreateTextures(&source, &destination, 1));
        Reference<Graphic> fill(&renderer->CreatePrimitives(kPrimitiveTriangles, View(Rectangle(2, 2, 30, 20)), 0, 1));
        std::vector<ColouredVertex> coloured;
        const Colour corners[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 0.5f}};
        const PositionVertex at[3] = {{34, 2}, {62, 2}, {34, 30}};
        for (int i = 0; i < 3; ++i)
            coloured.emplace_back(at[i], corners[i]);
        Reference<Graphic> shaded(&renderer->CreatePrimitives(kPrimitiveTriangles, View(coloured), 0, 1));
        // y = 44.5 is the centre line of pixel row 44, which keeps the line off a row boundary
        // where the two paths could pick different rows.
        const std::vector<PositionVertex> line = {{0, 44.5f}, {64, 44.5f}};
        Reference<Graphic> stipple(&renderer->CreatePrimitives(kPrimitiveLines, View(line), 2, 1));

        canvas->SetCurrent();
        renderer->Clear(Colour{0.1f, 0.1f, 0.1f, 1});
        fill->Render(Transform{{0, 0}, {1, 1}, 0, 0.8f}, Colour{0.2f, 0.6f, 0.9f, 1});
        shaded->Render(Transform{{0, 0}, {1, 1}, 0, colouredOpacity}, Colour{1, 1, 1, 1});
        stipple->Render(Transform{}, Colour{1, 1, 0, 1});
        // Texels 4 x 4 points each, tinted.
        texture->Render(Transform{{4, 24}, {16, 16}, 0, 1}, Colour{1, 1, 1, 1});
        // Scales 16 and 8 are powers of two, so the shader path can let both textured draws wait.
        // The new colour then makes it draw the first before storing the second, whereas the fixed
        // path keeps colours per vertex.
        texture->Render(Transform{{40, 32}, {8, 8}, 0, 0.5f}, Colour{1, 0.5f, 1, 1});
        canvas->Flush();
        ExportedBitmap out = canvas->ExportBitmap();
        renderer->EndAccess();
        return std::move(Get<1>(out));
    }
    template <class V> static ArrayViewOfType<const V> View(const std::vector<V>& v)
    {
        // The view owns nothing. For the temporary that Rectangle returns it is valid only until
        // the end of the statement that makes it.
        return ArrayViewOfType<const V>(v.data(), static_cast<u32>(v.size()));
    }
    // The pixels where the two pictures differ by more than 1 in a channel.
    static int Differences(const Array<u8>& a, const Array<u8>& b, int& firstAt)
    {
        // The loop runs over the size of `a`, three bytes a pixel, so `b` must be at least as
        // long. `firstAt` is a pixel index, or -1 when nothing differs.
        int n = 0;
        firstAt = -1;
        for (u32 i = 0; i < a.GetSize(); i += 3)
            for (u32 k = 0; k < 3; ++k)
                if (std::abs(int(a[i + k]) - int(b[i + k])) > 1)
                {
                    if (firstAt < 0) firstAt = int(i / 3);
                    ++n;
                    // A pixel counts once, however many of its channels differ.
                    break;
                }
        return n;
    }
};

TEST_F(PathParity, BothPathsDrawTheSceneAlike)
{
    const Array<u8> legacy = Draw(0, 1.0f);
    const Array<u8> shader = Draw(1, 1.0f);
    ASSERT_EQ(legacy.GetSize(), 64u * 48u * 3u);
    ASSERT_EQ(shader.GetSize(), legacy.GetSize());
    int at = 0;
    EXPECT_EQ(Differences(legacy, shader, at), 0) << "first at (" << at % 64 << ", " << at / 64 << ")";
    // The scene is not empty: the fill, blended at 0.8, and a texel.
    EXPECT_NEAR(legacy[(10 * 64 + 10) * 3 + 2], int(0.9f * 0.8f * 255 + 0.1f * 0.2f * 255 + 0.5f), 1);
    // Pixel (6, 26) lies in the first textured square, which spans (4, 24) to (20, 40), and pixel
    // (10, 10) in the fill. Equal greens would suggest that the texture was not drawn.
    EXPECT_NE(legacy[(26 * 64 + 6) * 3 + 1], legacy[(10 * 64 + 10) * 3 + 1]);
}

TEST_F(PathParity, OnlyTheShaderPathDrawsVertexColoursBelowThreeQuarters)
{
    const Array<u8> legacy = Draw(0, 0.5f);
    const Array<u8> shader = Draw(1, 0.5f);
    // Inside the shaded triangle the fixed-function path left the background.
    const u32 inside = (8 * 64 + 40) * 3;
    // The background's red is 0.1 * 255, or 26 when rounded. Pixel (40, 8) is well inside the
    // triangle; with corner colours interpolated and blended as the fill is, red has weight 0.54
    // and alpha is 0.44, which gives about 75, clear of the limit of 60.
    EXPECT_NEAR(legacy[inside], 26, 1);
    EXPECT_GT(shader[inside], 60);
    int at = 0;
    EXPECT_GT(Differences(legacy, shader, at), 0);
}

// No primitive is created in this test, so the textured draw has to set up for itself all the
// state it needs in the second window.
TEST_F(MesaTest, ATexturedDrawInANewWindowShowsBeforeAnyPrimitives)
{
    Reference<Renderer> renderer(Renderer::Create(Config({{5862119, 0}, {5862620, 1}})));
    ASSERT_EQ(Gl(*renderer).flags & 1, 1);
    Reference<Canvas> first = MakeCanvas(*renderer, 16, 16, 1);
    renderer->BeginAccess();
    first->SetCurrent();
    renderer->Clear(Colour{0, 0, 0, 1});
    first->Flush();
    Reference<Canvas> bitmap(renderer->CreateBitmap(false, false));
    bitmap->SetSize({2, 2}, 1);
    const u8 red[12] = {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0};
    bitmap->Write(BitmapInfo{2, 2, 0, 1}, ArrayViewOfType<const u8>(red, 12));
    // A rectangle is x, y, width, height: the destination covers 4 to 12 both ways, the same
    // square as the polygon given to Coverage.
    const Rect<float> source{0, 0, 2, 2}, destination{4, 4, 8, 8};
    Reference<Graphic> texture(&bitmap->CreateTextures(&source, &destination, 1));
    renderer->EndAccess();

    Reference<Canvas> second = MakeCanvas(*renderer, 16, 16, 1);
    renderer->BeginAccess();
    second->SetCurrent();
    renderer->Clear(Colour{0, 0, 0, 1});
    texture->Render(Transform{}, Colour{1, 1, 1, 1});
    second->Flush();
    const ExportedBitmap out = second->ExportBitmap();
    renderer->EndAccess();
    const Array<u8>& bytes = Get<1>(out);
    ASSERT_EQ(bytes.GetSize(), 768u);
    const std::string coverage = Coverage(16, 16, {{4, 4, 12, 4, 12, 12, 4, 12}});
    for (u32 i = 0; i < 256; ++i)
    {
        // Here each centre is at least half a pixel from the edges: 4.5 is 0.5 inside the edge at
        // 4, and 3.5 is 0.5 outside it. The skip matters only if the square is moved off whole
        // pixels.
        if (coverage[i] == '?') continue;
        ASSERT_EQ(bytes[3 * i], coverage[i] == 'L' ? 255 : 0) << "pixel (" << i % 16 << ", " << i / 16 << ")";
    }
}
} // namespace
} // namespace GlTest
