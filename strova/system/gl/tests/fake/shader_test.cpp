// The shader path over the recording OpenGL: preprocessing, the link log, the programs'
// start-up, and the calls its draws make.
#include "strova/file/platform_items.h"
#include "strova/system/gl/primitives.h"
#include "strova/system/gl/texture.h"
#include "strova/system/gl/tests/fake/fake_gl_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace GlTest
{
namespace
{
using namespace Strova;
using namespace Strova::System;
using Lines = std::vector<std::pair<int, std::string>>;
using Strings = std::vector<std::string>;
using M = Common::OpenGL::ShaderMatrix;

// Checks the shader path in three steps: the text pass that turns one source into a flat and a
// textured variant, the building of the two programs, and the calls their draws make. Resolve runs
// the pass on strings and needs no renderer; the fixture's tests call Start, which makes one with
// shaders on or off. Both programs belong to the renderer, whose current_program says which is in
// use, so a draw switches just when it needs the other one. Textured quads may wait to be drawn
// together, while primitives on this path draw at once.
std::string Resolve(const std::string& text, std::vector<std::string_view> defines)
{
    const Array<u8> out =
        M::Preprocess(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(text.data()), static_cast<u32>(text.size())),
                      M::Defines(defines.data(), static_cast<u32>(defines.size())));
    return std::string(reinterpret_cast<const char*>(out.GetData()), out.GetSize());
}

TEST(Preprocess, ResolvesEachDirectiveOnItsOwnLine)
{
    struct Case
    {
        std::string text;
        std::vector<std::string_view> defines;
        std::string resolved;
    };
    // A directive is overwritten where it stands, so no byte moves. With TX defined, the 7 bytes
    // of "#IF(TX)" become 7 blanks and x is kept; without it, "#IF" becomes "// " and the rest of
    // the line is a comment. "#IFN(TX)" turns the choice round and has 8 bytes to blank.
    const Case cases[] = {
        {"#IF(TX)x", {}, "// (TX)x"},
        {"#IF(TX)x", {"TX"}, "       x"},
        {"#IFN(TX)x", {}, "        x"},
        {"#IFN(TX)x", {"TX"}, "// N(TX)x"},
        {"#IF()x", {""}, "     x"},
        {"#IF()x", {}, "// ()x"},
        // Names match whole and case-sensitively.
        {"#IF(T)x", {"TX"}, "// (T)x"},
        {"#IF(TXX)x", {"TX"}, "// (TXX)x"},
        {"#IF(tx)x", {"TX"}, "// (tx)x"},
        {"#IF(TX)x", {"A", "TX", "B"}, "       x"},
        {"#IFN(TX)x", {"A", "TX", "B"}, "// N(TX)x"},
        // The name runs to the first ")" even past the line's end.
        {"#IF(T\nX)y", {"T\nX"}, "        y"},
        // Every directive of a line and of the text is visited; the indentation stays.
        {"\t#IF(TX)a #IF(TX)b\n#IFN(TX)c\n", {}, "\t// (TX)a // (TX)b\n        c\n"},
        // One left open is dropped, and the pass ends.
        {"#IF(TX x", {"TX"}, "// (TX x"},
        {"#IFN(TX", {}, "// N(TX"},
        // Shorter than a directive: unchanged; four bytes go through the "#IF(" pass only.
        {"#IF", {}, "#IF"},
        {"#IF(", {}, "// ("},
        {"#IFN", {}, "#IFN"},
        {"", {}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Resolve(c.text, c.defines), c.resolved) << c.text;
}

// The lines whose first non-blank bytes are `start`.
int CountLinesStarting(const std::string& text, const std::string& start)
{
    int n = 0;
    std::size_t at = 0;
    while (at <= text.size())
    {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        const std::size_t first = line.find_first_not_of(" \t");
        // A blank line gives npos, which compare would answer with an exception, so it is tested
        // first. A line shorter than start compares unequal.
        if (first != std::string::npos && line.compare(first, start.size(), start) == 0) ++n;
        at = end + 1;
    }
    return n;
}

TEST(Preprocess, OurTextsKeepTheirLengthAndResolveTheirMarkedLines)
{
    struct Case
    {
        const Resources::Item* item;
        int ifLines;
        int ifnLines;
    };
    const Case cases[] = {{&Common::vertex_shader, 4, 2}, {&Common::fragment_shader, 3, 1}};
    for (const Case& c : cases)
    {
        const std::string text(reinterpret_cast<const char*>(c.item->data), c.item->size);
        // Makes sure the texts hold marked lines at all, or the counts after the pass would prove
        // little. "#IF(TX)" does not match an "#IFN(TX)" line, as the fourth byte differs.
        ASSERT_EQ(CountLinesStarting(text, "#IF(TX)"), c.ifLines);
        ASSERT_EQ(CountLinesStarting(text, "#IFN(TX)"), c.ifnLines);
        const std::string flat = Resolve(text, {});
        const std::string textured = Resolve(text, {"TX"});
        EXPECT_EQ(flat.size(), text.size());
        EXPECT_EQ(textured.size(), text.size());
        // Dropped lines are comments that still name their directive; kept ones lost it to blanks.
        EXPECT_EQ(CountLinesStarting(flat, "// (TX)"), c.ifLines);
        EXPECT_EQ(CountLinesStarting(flat, "// N(TX)"), 0);
        EXPECT_EQ(CountLinesStarting(textured, "// N(TX)"), c.ifnLines);
        EXPECT_EQ(CountLinesStarting(textured, "// (TX)"), 0);
        for (const std::string* resolved : {&flat, &textured})
            EXPECT_EQ(resolved->find("#IF"), std::string::npos);
    }
    const std::string vertex(reinterpret_cast<const char*>(Common::vertex_shader.data), Common::vertex_shader.size);
    // "#IFN(TX)" leaves 8 blanks and "#IF(TX)" leaves 7, so the flat text keeps the colour
    // attribute and the textured one the texcoord.
    EXPECT_NE(Resolve(vertex, {}).find("        attribute vec4 colour;"), std::string::npos);
    EXPECT_NE(Resolve(vertex, {"TX"}).find("       attribute vec2 texcoord;"), std::string::npos);
    EXPECT_EQ(Common::vertex_shader.key, Key(""));
    EXPECT_EQ(Common::fragment_shader.key, Key(""));
}

// Has no SetUp of its own: a test calls Start first, with shaders on or off, and Gl() must not be
// used before that.
class FakeShaderTest : public FakeGlTest
{
protected:
    // Key 5862620 set to 1 puts the renderer on the shader path and 0 keeps it off; nothing is
    // asserted here, so a test that depends on the outcome checks flags itself.
    void Start(u32 shaders)
    {
        renderer = Reference<Renderer>(Renderer::Create(Config({{5862620, shaders}})));
    }
    void TearDown() override
    {
        renderer = Reference<Renderer>();
        FakeGlTest::TearDown();
    }
    Common::OpenGL& Gl() { return static_cast<Common::OpenGL&>(*renderer); }
    Reference<Renderer> renderer;
};

TEST_F(FakeShaderTest, AFailedObjectsLogGoesOutLineByLine)
{
    Start(0);
    struct Case
    {
        std::string log;
        Lines logged;
    };
    // Lines are trimmed of blanks and of the carriage return at their end. An empty line in the
    // middle is kept, a closing newline opens no further line, a log of blanks gives one empty
    // line and an empty log gives none.
    const Case cases[] = {
        {"a\n\nb\n", {{2, "a"}, {2, ""}, {2, "b"}}},
        {" \t a \r\nb", {{2, "a"}, {2, "b"}}},
        {"   ", {{2, ""}}},
        {"", {}},
    };
    gl.failLinkFrom = 1;
    for (const Case& c : cases)
    {
        // One name leads to a program's link status, the other to a shader's compile status; a
        // failure of either is logged alike.
        for (const wchar_t* name : {L"", L"vertex"})
        {
            gl.infoLog = c.log;
            LogLines log;
            EXPECT_FALSE(M::CheckShader(7, name));
            EXPECT_EQ(log.Get(), c.logged) << c.log;
        }
    }
    gl.failLinkFrom = 0;
    LogLines log;
    gl.calls.clear();
    EXPECT_TRUE(M::CheckShader(7, L""));
    EXPECT_TRUE(M::CheckShader(7, L"vertex"));
    EXPECT_EQ(gl.calls, (Strings{"glGetProgramiv 7 " + std::to_string(GL_LINK_STATUS),
                                 "glGetShaderiv 7 " + std::to_string(GL_COMPILE_STATUS)}));
    EXPECT_TRUE(log.Get().empty());
}

TEST_F(FakeShaderTest, BothProgramsAreBuiltAndTheFlatOneIsCurrent)
{
    Start(1);
    ASSERT_EQ(Gl().flags, 3);
    EXPECT_EQ(Items(renderer->GetConfiguration())[3], (std::pair<u32, u32>{5862620, 1}));
    EXPECT_EQ(Gl().initviewport_down, &M::InitViewPort<true>);
    EXPECT_EQ(Gl().initviewport_up, &M::InitViewPort<false>);
    EXPECT_EQ(Gl().deinit_matrix, &M::Deinit);
    const Common::OpenGL::ShaderProgram& flat = Gl().flat_program;
    const Common::OpenGL::ShaderProgram& textured = Gl().texture_program;
    EXPECT_EQ(Gl().current_program, &Gl().flat_program);
    EXPECT_EQ(gl.program, flat.program);
    EXPECT_TRUE(gl.attribArrays.count(0));
    // Uniform locations in the recorder are the program x 10 plus a slot: program 3 would have 30
    // to 34. The two programs therefore share none, and a location stored in the wrong field
    // shows.
    const s32 f = s32(flat.program) * 10;
    EXPECT_EQ((std::vector<s32>{flat.g_viewport_origin, flat.g_viewport_size, flat.g_offset, flat.g_scale, flat.g_colour}),
              (std::vector<s32>{f, f + 1, f + 2, f + 3, f + 4}));
    EXPECT_EQ(textured.g_colour, s32(textured.program) * 10 + 4);
    // Locations are bound before the link; the shaders go once the program holds them, each
    // given its text with its byte count.
    const std::string p = std::to_string(textured.program);
    Strings steps;
    // Keeps the calls that name the textured program, without its uniform look-ups, so that the
    // positions in steps give their order.
    for (const std::string& call : gl.calls)
        if (call.find(" " + p) != std::string::npos && call.rfind("glGetUniformLocation", 0) != 0) steps.push_back(call);
    ASSERT_EQ(steps.size(), 7u);
    // glBindAttribLocation takes effect at the next link, so a bind made after glLinkProgram would
    // not reach this program.
    EXPECT_EQ(steps[3], "glBindAttribLocation " + p + " 0 position");
    EXPECT_EQ(steps[4], "glBindAttribLocation " + p + " 1 texcoord");
    EXPECT_EQ(steps[5], "glLinkProgram " + p);
    EXPECT_EQ(steps[6], "glGetProgramiv " + p + " " + std::to_string(GL_LINK_STATUS));
    // Slot 1 is the colour in the flat program and the texcoord in the textured one, so a draw
    // needs its own program in use for what it feeds to slot 1.
    EXPECT_EQ(gl.Calls("glBindAttribLocation " + std::to_string(flat.program) + " 1"),
              (Strings{"glBindAttribLocation " + std::to_string(flat.program) + " 1 colour"}));
    // Two shaders for each of two programs. OpenGL keeps a deleted shader alive while it is
    // attached, so the programs lose nothing by this.
    EXPECT_EQ(gl.Calls("glDeleteShader").size(), 4u);
    ASSERT_EQ(gl.sources.size(), 4u);
    for (const auto& [shader, text] : gl.sources)
        EXPECT_TRUE(text.size() == Common::vertex_shader.size || text.size() == Common::fragment_shader.size);
}

TEST_F(FakeShaderTest, OnlyTheTexturedProgramFailingStillLeavesTheFlatOneCurrent)
{
    Start(0);
    ASSERT_EQ(Gl().flags & 1, 0);
    // The second program from here on does not link.
    gl.failLinkFrom = gl.programsMade + 2;
    gl.infoLog = "error: texcoord\n";
    LogLines log;
    // Init reports the failure yet leaves the flat program set up and in use; Deinit below is what
    // clears up, and it deletes the program that did not link as well.
    EXPECT_FALSE(M::Init(Gl()));
    EXPECT_EQ(log.Get(), (Lines{{2, "error: texcoord"}}));
    EXPECT_EQ(Gl().current_program, &Gl().flat_program);
    EXPECT_EQ(gl.program, Gl().flat_program.program);
    EXPECT_EQ(Gl().flat_program.g_colour, s32(Gl().flat_program.program) * 10 + 4);
    EXPECT_TRUE(gl.attribArrays.count(0));
    gl.calls.clear();
    M::Deinit(Gl());
    EXPECT_EQ(gl.calls, (Strings{"glDisableVertexAttribArray 0", "glDeleteProgram " + std::to_string(Gl().flat_program.program),
                                 "glDeleteProgram " + std::to_string(Gl().texture_program.program)}));
}

TEST_F(FakeShaderTest, ViewportSetUpFeedsBothProgramsFlatFirst)
{
    Start(1);
    struct Case
    {
        bool down;
        Size<int> size;
        int density;
        std::vector<GLint> viewport;
        std::vector<GLfloat> origin;
        std::vector<GLfloat> span;
    };
    // The viewport is in pixels, the uniforms in points: 800 at density 2 gives a viewport of 1600
    // but still -400 and 400. Halves are taken in floats, so 801 gives 400.5. The y span is
    // negative for down and positive for up, which is the whole difference between the two set-ups
    // here.
    const Case cases[] = {
        {true, {800, 600}, 2, {0, 0, 1600, 1200}, {-400, -300}, {400, -300}},
        {true, {801, 600}, 1, {0, 0, 801, 600}, {-400.5f, -300}, {400.5f, -300}},
        {false, {256, 128}, 1, {0, 0, 256, 128}, {-128, -64}, {128, 64}},
    };
    for (const Case& c : cases)
    {
        gl.calls.clear();
        (c.down ? Gl().initviewport_down : Gl().initviewport_up)(Gl(), c.size, c.density);
        EXPECT_EQ(std::vector<GLint>(gl.viewport.begin(), gl.viewport.end()), c.viewport);
        for (const Common::OpenGL::ShaderProgram* p : {&Gl().flat_program, &Gl().texture_program})
        {
            EXPECT_EQ(gl.uniforms[std::to_string(p->g_viewport_origin)], c.origin);
            EXPECT_EQ(gl.uniforms[std::to_string(p->g_viewport_size)], c.span);
        }
        // glUniform writes to the program in use, so each program has to be made current to
        // receive its pair.
        EXPECT_EQ(gl.Calls("glUseProgram"), (Strings{"glUseProgram " + std::to_string(Gl().flat_program.program),
                                                     "glUseProgram " + std::to_string(Gl().texture_program.program)}));
        // The program fed last stays current, so the next primitives draw has to switch to the
        // flat one.
        EXPECT_EQ(Gl().current_program, &Gl().texture_program);
        EXPECT_TRUE(gl.Calls("glEnableVertexAttribArray").empty());
    }
}

TEST_F(FakeShaderTest, APrimitivesDrawSwitchesToTheFlatProgramOnce)
{
    Start(1);
    const std::vector<Common::PositionVertex> square = {{0, 0}, {1, 0}, {0, 1}};
    const std::vector<Common::ColouredVertex> coloured = {
        Common::ColouredVertex(Common::PositionVertex{0, 0}, Colour{1, 0, 0, 1}),
        Common::ColouredVertex(Common::PositionVertex{4, 0}, Colour{0, 1, 0, 1}),
        Common::ColouredVertex(Common::PositionVertex{0, 4}, Colour{0, 0, 1, 1})};
    Reference<Graphic> plain(&renderer->CreatePrimitives(kPrimitiveTriangles, ArrayViewOfType<const Common::PositionVertex>(square.data(), 3), 0, 2.5f));
    Reference<Graphic> mixed(&renderer->CreatePrimitives(kPrimitiveTriangles, ArrayViewOfType<const Common::ColouredVertex>(coloured.data(), 3), 0, 1));
    Reference<Canvas> bitmap(renderer->CreateBitmap(true, false));
    const Rect<float> unit{0, 0, 1, 1};
    Reference<Graphic> texture(&bitmap->CreateTextures(&unit, &unit, 1));
    Gl().initviewport_down(Gl(), {100, 100}, 1);
    const std::string flat = std::to_string(Gl().flat_program.program);
    const std::string textured = std::to_string(Gl().texture_program.program);
    const std::string colour = std::to_string(Gl().flat_program.g_colour);

    gl.calls.clear();
    // Primitives do not wait on this path, so the calls can be read right after Render.
    plain->Render(Transform{{10, 20}, {2, 2}, 0, 0.0f}, Colour{1.0f, 0.5f, 0.25f, 0.8f});
    EXPECT_EQ(gl.Calls("glUseProgram"), (Strings{"glUseProgram " + flat}));
    EXPECT_EQ(gl.Calls("glEnableVertexAttribArray"), (Strings{"glEnableVertexAttribArray 0"}));
    // Opacity 0 still draws, with alpha 0; the constant colour is white.
    EXPECT_EQ(gl.Calls("glVertexAttrib4fv"), (Strings{"glVertexAttrib4fv 1 1 1 1 1"}));
    EXPECT_EQ(gl.Calls("glUniform"), (Strings{"glUniform2fv " + std::to_string(Gl().flat_program.g_offset) + " 1 10 20",
                                              "glUniform2fv " + std::to_string(Gl().flat_program.g_scale) + " 1 2 2",
                                              "glUniform4fv " + colour + " 1 1 0.5 0.25 0"}));
    EXPECT_EQ(gl.Calls("glDrawArrays"), (Strings{"glDrawArrays " + std::to_string(GL_TRIANGLES) + " 0 3"}));
    EXPECT_EQ(gl.lineWidth, 2.5f);

    gl.calls.clear();
    mixed->Render(Transform{}, Colour{1, 1, 1, 1});
    EXPECT_TRUE(gl.Calls("glUseProgram").empty());
    EXPECT_EQ(gl.Calls("glVertexAttribPointer 1"), (Strings{"glVertexAttribPointer 1 4 " + std::to_string(GL_FLOAT) + " 0 24 8"}));
    EXPECT_EQ(gl.Calls("glEnableVertexAttribArray"), (Strings{"glEnableVertexAttribArray 1"}));
    // Slot 1 is switched off after the draw; left on, the array would override the constant colour
    // of the next plain graphic.
    EXPECT_EQ(gl.Calls("glDisableVertexAttribArray"), (Strings{"glDisableVertexAttribArray 1"}));

    // A scale that is no power of two draws at once.
    gl.calls.clear();
    texture->Render(Transform{{0, 0}, {3, 1}, 0, 1}, Colour{1, 1, 1, 0.5f});
    EXPECT_EQ(gl.Calls("glUseProgram"), (Strings{"glUseProgram " + textured}));
    EXPECT_EQ(Gl().current_program, &Gl().texture_program);
    const auto& t = static_cast<const Common::OpenGL::Texture<true>&>(*texture);
    const std::string f = std::to_string(GL_FLOAT);
    EXPECT_EQ(gl.calls.back(), "glDisableVertexAttribArray 1");
    EXPECT_EQ(gl.Calls("glBindTexture"), (Strings{"glBindTexture " + std::to_string(GL_TEXTURE_2D) + " " +
                                                  std::to_string(static_cast<Common::OpenGL::AbstractBitmap&>(*bitmap).texture)}));
    // A corner is 16 bytes: two position floats, then two texture coordinate floats at byte 8.
    EXPECT_EQ(gl.Calls("glVertexAttribPointer"),
              (Strings{"glVertexAttribPointer 0 2 " + f + " 0 16 0", "glVertexAttribPointer 1 2 " + f + " 0 16 8"}));
    EXPECT_EQ(gl.Calls("glDrawArrays"), (Strings{"glDrawArrays " + std::to_string(GL_TRIANGLES) + " 0 6"}));
    EXPECT_EQ(gl.arrayBuffer, t.buffer);
    EXPECT_FALSE(gl.attribArrays.count(1));
}
// Textured quads of one texture and one colour wait and go out as one draw, positions moved
// here, before anything else reaches OpenGL; another texture, another colour or a scale that is
// no power of two sends them first.
TEST_F(FakeShaderTest, TexturedQuadsOfOneTextureAndColourGoOutAsOneDraw)
{
    Start(1);
    Reference<Canvas> bitmaps[2] = {Reference<Canvas>(renderer->CreateBitmap(true, false)),
                                    Reference<Canvas>(renderer->CreateBitmap(true, false))};
    const Rect<float> unit{0, 0, 1, 1};
    Reference<Graphic> a(&bitmaps[0]->CreateTextures(&unit, &unit, 1));
    Reference<Graphic> b(&bitmaps[1]->CreateTextures(&unit, &unit, 1));
    const std::string draw = "glDrawArrays " + std::to_string(GL_TRIANGLES) + " 0 ";
    const Common::OpenGL::ShaderProgram& program = Gl().texture_program;
    const Colour white{1, 1, 1, 1};
    gl.calls.clear();
    // This quad and the next can wait together: same texture, same colour, and their scales 1, 2
    // and 0.5 are powers of two.
    a->Render(Transform{{10, 20}, {1, 1}, 0, 1}, white);
    a->Render(Transform{{30, 40}, {2, 0.5f}, 0, 1}, white);
    EXPECT_TRUE(gl.calls.empty());
    // Another texture sends a's two quads, 2 x 6 = 12 vertices, before b starts to wait in their
    // place.
    b->Render(Transform{}, white);
    EXPECT_EQ(gl.Calls("glDrawArrays"), (Strings{draw + "12"}));
    // 12 corners of 4 floats, 192 bytes, with the transform already applied: the second quad's far
    // corner is (1 x 2 + 30, 1 x 0.5 + 40) = (32, 40.5), while texture coordinates stay 0 and 1.
    const std::vector<std::uint8_t>& bytes = gl.buffers[Gl().waiting.buffer];
    std::vector<float> floats(bytes.size() / 4);
    std::memcpy(floats.data(), bytes.data(), bytes.size());
    // Position, then texture coordinate, corner by corner.
    EXPECT_EQ(floats, (std::vector<float>{10, 20, 0, 0, 11, 20, 1, 0, 10, 21, 0, 1, 10, 21, 0, 1, 11, 21, 1, 1, 11, 20, 1, 0,
                                          30, 40, 0, 0, 32, 40, 1, 0, 30, 40.5f, 0, 1, 30, 40.5f, 0, 1, 32, 40.5f, 1, 1, 32, 40, 1, 0}));
    // Offset 0 and scale 1, since the positions were moved beforehand; a graphic's own transform
    // here would move them twice.
    EXPECT_EQ(gl.uniforms[std::to_string(program.g_offset)], (std::vector<float>{0, 0}));
    EXPECT_EQ(gl.uniforms[std::to_string(program.g_scale)], (std::vector<float>{1, 1}));
    EXPECT_EQ(gl.Calls("glBindTexture"), (Strings{"glBindTexture " + std::to_string(GL_TEXTURE_2D) + " " +
                                                  std::to_string(static_cast<Common::OpenGL::AbstractBitmap&>(*bitmaps[0]).texture)}));

    gl.calls.clear();
    // The red quad differs from b's in texture and colour, so the 6 vertices drawn here are b's
    // and the red ones now wait.
    a->Render(Transform{}, Colour{1, 0, 0, 1});
    EXPECT_EQ(gl.Calls("glDrawArrays"), (Strings{draw + "6"}));
    gl.calls.clear();
    // Scale 3 is no power of two: the waiting red quad goes first, then this one at once, its
    // scale left to the uniform.
    a->Render(Transform{{0, 0}, {3, 1}, 0, 1}, white);
    EXPECT_EQ(gl.Calls("glDrawArrays"), (Strings{draw + "6", draw + "6"}));
    EXPECT_EQ(gl.uniforms[std::to_string(program.g_scale)], (std::vector<float>{3, 1}));

    gl.calls.clear();
    a->Render(Transform{}, white);
    renderer->Clear(Colour{0, 0, 0, 1});
    const Strings order = gl.calls;
    const auto drawn = std::find(order.begin(), order.end(), draw + "6");
    const auto cleared = std::find_if(order.begin(), order.end(), [](const std::string& c) { return c.rfind("glClear ", 0) == 0; });
    // The clear must find the quad already drawn, or the quad would be painted afterwards over the
    // cleared picture.
    EXPECT_TRUE(drawn < cleared);
    EXPECT_TRUE(cleared != order.end());
}
} // namespace
} // namespace GlTest
