// Primitive graphics and their fixed-function draws over the recording OpenGL.
#include "strova/system/gl/primitives.h"
#include "strova/system/gl/tests/fake/fake_gl_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace GlTest
{
namespace
{
using namespace Strova;
using namespace Strova::System;
using Common::ColouredVertex;
using Common::PositionVertex;
using Strings = std::vector<std::string>;

// Checks how vertex lists become graphics and which fixed-function calls their draws make. Make
// goes through CreatePrimitives, which picks one of sixteen builders per vertex type; the vertices
// then sit in an OpenGL buffer, and Render turns a Transform and a Colour into calls that gl
// records. SetUp turns the waiting draws off, so a Render shows up in gl.calls at once; the test
// of waiting draws turns them on again. Tests that compare calls clear gl.calls after building
// their graphics. The recorder writes enums as decimal numbers, which N matches.
std::string N(GLenum value) { return std::to_string(value); }

class FakePrimitivesTest : public FakeGlTest
{
protected:
    void SetUp() override
    {
        FakeGlTest::SetUp();
        renderer = Reference<Renderer>(Renderer::Create(Config({})));
        // The tests rely on this start-up: framebuffers usable (2) and the shader path off (1 not
        // set). ASSERT_EQ ends SetUp on a mismatch, and GoogleTest then skips the test body.
        ASSERT_EQ(Gl().flags, 2);
        // Each draw made at once, as these tests follow it; the waiting draws have their own.
        Gl().waiting.enabled = false;
    }
    void TearDown() override
    {
        renderer = Reference<Renderer>();
        FakeGlTest::TearDown();
    }
    Common::OpenGL& Gl() { return static_cast<Common::OpenGL&>(*renderer); }
    template <class V> Reference<Graphic> Make(const std::vector<V>& vertices, u8 effects = 0, float width = 1.5f,
                                               Primitive primitive = kPrimitiveTriangles)
    {
        return Reference<Graphic>(&renderer->CreatePrimitives(
            primitive, ArrayViewOfType<const V>(vertices.data(), static_cast<u32>(vertices.size())), effects, width));
    }

    Reference<Renderer> renderer;
    const std::vector<PositionVertex> square = {{1, 1}, {2, 1}, {1, 2}, {2, 1}, {2, 2}, {1, 2}};
    // A vertex is 24 bytes, the position first and four colour floats from byte 8, so three make
    // 72. The alphas differ, so a mix-up of vertices would show.
    const std::vector<ColouredVertex> coloured = {ColouredVertex(PositionVertex{0, 0}, Colour{1, 0, 0, 1}),
                                                  ColouredVertex(PositionVertex{4, 0}, Colour{0, 1, 0, 0.5f}),
                                                  ColouredVertex(PositionVertex{0, 4}, Colour{0, 0, 1, 0.25f})};
};

// What the graphic of each table entry is made of: shader, framebuffers, smooth, stipple.
struct Entry
{
    bool shader;
    // The glEnable switches around the draw, in the order they are made; empty means the class
    // without options.
    std::vector<u32> options;
};
// The index is built from bits: 1 for shaders, 2 for usable framebuffers, 4 and 8 for the two
// effects. Multisampling is left out just at 2, 3, 10 and 11, where framebuffers are usable and
// the smooth effect is not asked for; stippling follows bit 8 alone. Entry 14 = 2 + 4 + 8 thus has
// both switches, without shaders.
const Entry kEntries[16] = {
    {false, {GL_MULTISAMPLE}},
    {true, {GL_MULTISAMPLE}},
    {false, {}},
    {true, {}},
    {false, {GL_MULTISAMPLE}},
    {true, {GL_MULTISAMPLE}},
    {false, {GL_MULTISAMPLE}},
    {true, {GL_MULTISAMPLE}},
    {false, {GL_MULTISAMPLE, GL_LINE_STIPPLE}},
    {true, {GL_MULTISAMPLE, GL_LINE_STIPPLE}},
    {false, {GL_LINE_STIPPLE}},
    {true, {GL_LINE_STIPPLE}},
    {false, {GL_MULTISAMPLE, GL_LINE_STIPPLE}},
    {true, {GL_MULTISAMPLE, GL_LINE_STIPPLE}},
    {false, {GL_MULTISAMPLE, GL_LINE_STIPPLE}},
    {true, {GL_MULTISAMPLE, GL_LINE_STIPPLE}},
};

// Finds which of the four classes the graphic is by trying a dynamic_cast to each, since the key
// checked at the end is the same for them all. The casts name V as well, so a graphic built for
// the other vertex type matches none and leaves options null.
template <class V> void CheckEntry(Graphic& graphic, const Entry& entry, unsigned index)
{
    using Common::OpenGL;
    bool shader = false, withOptions = false;
    const Array<u32>* options = nullptr;
    if (auto* g = dynamic_cast<OpenGL::Primitives<V, false, false>*>(&graphic)) options = &g->options;
    if (auto* g = dynamic_cast<OpenGL::Primitives<V, false, true>*>(&graphic)) options = &g->options, withOptions = true;
    if (auto* g = dynamic_cast<OpenGL::Primitives<V, true, false>*>(&graphic)) options = &g->options, shader = true;
    if (auto* g = dynamic_cast<OpenGL::Primitives<V, true, true>*>(&graphic))
        options = &g->options, shader = withOptions = true;
    ASSERT_NE(options, nullptr) << index;
    EXPECT_EQ(shader, entry.shader) << index;
    EXPECT_EQ(withOptions, !entry.options.empty()) << index;
    EXPECT_EQ(std::vector<u32>(options->begin(), options->end()), entry.options) << index;
    EXPECT_EQ(options->GetCapacity(), options->GetSize()) << index;
    EXPECT_EQ(graphic.GetClass().key, Key("System::Graphic"));
}

TEST_F(FakePrimitivesTest, EachTableEntryBuildsItsClassAndOptions)
{
    for (unsigned i = 0; i < 16; ++i)
    {
        // The table is called directly because CreatePrimitives would reach only the entries that
        // fit this renderer's flags. Shader entries can be built here although the renderer runs
        // without shaders, as nothing is drawn. The builder takes the OpenGL mode, not a
        // Primitive.
        Reference<Graphic> position(&Common::kCreatePrimitivesTable<PositionVertex>[i](
            Gl(), GL_LINES, ArrayViewOfType<const PositionVertex>(square.data(), 6), 1));
        CheckEntry<PositionVertex>(*position, kEntries[i], i);
        Reference<Graphic> colour(&Common::kCreatePrimitivesTable<ColouredVertex>[i](
            Gl(), GL_LINES, ArrayViewOfType<const ColouredVertex>(coloured.data(), 3), 1));
        CheckEntry<ColouredVertex>(*colour, kEntries[i], i);
    }
}

TEST_F(FakePrimitivesTest, EffectBitsAboveTheFirstTwoAreDropped)
{
    // Framebuffers usable: index = 2 + 4 x effects.
    const std::pair<u8, unsigned> cases[] = {{0, 2}, {4, 2}, {8, 2}, {255, 14}, {3, 14}, {1, 6}, {2, 10}};
    for (auto [effects, index] : cases)
        CheckEntry<PositionVertex>(*Make(square, effects), kEntries[index], effects);
}

TEST_F(FakePrimitivesTest, KindsMapToTheirModesAndTheBufferHoldsTheBytes)
{
    const std::pair<Primitive, GLenum> kinds[] = {{kPrimitiveLines, GL_LINES},
                                                  {kPrimitiveLineStrip, GL_LINE_STRIP},
                                                  {kPrimitiveTriangles, GL_TRIANGLES},
                                                  {kPrimitiveTriangleStrip, GL_TRIANGLE_STRIP},
                                                  {kPrimitivePoints, GL_POINTS}};
    for (auto [kind, mode] : kinds)
    {
        Reference<Graphic> graphic = Make(square, 0, 2.0f, kind);
        // Effects 0 on this renderer picks entry 2, the class with neither shader nor options, so
        // the cast names that class.
        auto& g = static_cast<Common::OpenGL::Primitives<PositionVertex, false, false>&>(*graphic);
        EXPECT_EQ(g.mode, mode);
        EXPECT_EQ(g.count, 6u);
        EXPECT_EQ(g.width, 2.0f);
        const std::vector<u8>& stored = gl.buffers[g.buffer];
        ASSERT_EQ(stored.size(), 48u);
        EXPECT_EQ(std::memcmp(stored.data(), square.data(), 48), 0);
        // The buffer stays bound.
        EXPECT_EQ(gl.arrayBuffer, g.buffer);
    }
    Reference<Graphic> graphic = Make(coloured);
    auto& g = static_cast<Common::OpenGL::Primitives<ColouredVertex, false, false>&>(*graphic);
    ASSERT_EQ(gl.buffers[g.buffer].size(), 72u);
    EXPECT_EQ(std::memcmp(gl.buffers[g.buffer].data(), coloured.data(), 72), 0);
    EXPECT_EQ(gl.Calls("glBufferData").back(), "glBufferData " + N(GL_ARRAY_BUFFER) + " 72 " + N(GL_STATIC_DRAW));
}

TEST_F(FakePrimitivesTest, AKindOutsideTheTableDrawsNothing)
{
    Reference<Graphic> graphic = Make(square, 0, 1, static_cast<Primitive>(7));
    auto& g = static_cast<Common::OpenGL::Primitives<PositionVertex, false, false>&>(*graphic);
    // Kind 7 has no mode, so the graphic is made with no vertices and mode GL_POINTS. Render still
    // issues its draw, with count 0, so a caller need not look out for such a graphic.
    EXPECT_EQ(g.count, 0u);
    EXPECT_EQ(gl.buffers[g.buffer].size(), 0u);
    gl.calls.clear();
    graphic->Render(Transform{}, Colour{1, 1, 1, 1});
    EXPECT_EQ(gl.Calls("glDrawArrays"), (Strings{"glDrawArrays " + N(GL_POINTS) + " 0 0"}));
}

TEST_F(FakePrimitivesTest, AnEmptyViewMakesAGraphicThatDrawsNoVertices)
{
    Reference<Graphic> graphic(&renderer->CreatePrimitives(kPrimitiveLines, ArrayViewOfType<const PositionVertex>(), 0, 1));
    // Kept for the check at the end, when the graphic is gone. Even an empty graphic takes a real
    // buffer name, uploads 0 bytes and gives the name back on destruction.
    const u32 name = static_cast<Common::OpenGL::Primitives<PositionVertex, false, false>&>(*graphic).buffer;
    EXPECT_NE(name, 0u);
    EXPECT_EQ(gl.Calls("glBufferData").back(), "glBufferData " + N(GL_ARRAY_BUFFER) + " 0 " + N(GL_STATIC_DRAW));
    graphic->Render(Transform{}, Colour{1, 1, 1, 1});
    EXPECT_EQ(gl.Calls("glDrawArrays"), (Strings{"glDrawArrays " + N(GL_LINES) + " 0 0"}));
    graphic = Reference<Graphic>();
    EXPECT_EQ(Gl().buffers.free.GetLast(), name);
}

TEST_F(FakePrimitivesTest, NamesComeBackLastGivenFirst)
{
    Reference<Graphic> a = Make(square);
    Reference<Graphic> b = Make(square);
    auto name = [](Graphic& g) { return static_cast<Common::OpenGL::Primitives<PositionVertex, false, false>&>(g).buffer; };
    const u32 aName = name(*a), bName = name(*b);
    EXPECT_NE(aName, bName);
    // a goes first and b second, so the free list ends with b's name and the next graphic, c,
    // takes it; d then gets a's.
    a = Reference<Graphic>();
    b = Reference<Graphic>();
    gl.calls.clear();
    Reference<Graphic> c = Make(square);
    Reference<Graphic> d = Make(square);
    EXPECT_EQ(name(*c), bName);
    EXPECT_EQ(name(*d), aName);
    // Given back, not deleted, and none generated.
    EXPECT_TRUE(gl.Calls("glGenBuffers").empty());
    EXPECT_TRUE(gl.Calls("glDeleteBuffers").empty());
}

TEST_F(FakePrimitivesTest, AGraphicKeepsAReleasedRendererAlive)
{
    LogLines log;
    Reference<Graphic> graphic = Make(square);
    // The graphic holds a reference of its own, so the destructor's log line waits for the graphic
    // to go. Here that happens inside the test, while the fake backend is still installed.
    renderer = Reference<Renderer>();
    EXPECT_TRUE(log.Starting("~OpenGL").empty());
    graphic = Reference<Graphic>();
    EXPECT_EQ(log.Starting("~OpenGL").size(), 1u);
}

TEST_F(FakePrimitivesTest, DrawWithOptionsInItsOrder)
{
    Reference<Graphic> graphic = Make(square, 3, 2.5f);
    const u32 name = static_cast<Common::OpenGL::Primitives<PositionVertex, false, true>&>(*graphic).buffer;
    gl.calls.clear();
    graphic->Render(Transform{{10, 20}, {2, 2}, 0, 0.5f}, Colour{1, 0.5f, 0.25f, 0.8f});
    // The matrix is written column by column: scale 2 and 2 on the diagonal, offset 10 and 20 in
    // the last column. Alpha is 0.8 x 0.5 = 0.4; the other channels pass through. The line width
    // is set even for triangles, and the switches are undone in the order they were made.
    const Strings expected = {
        "glEnable " + N(GL_MULTISAMPLE),
        "glEnable " + N(GL_LINE_STIPPLE),
        "glBindBuffer " + N(GL_ARRAY_BUFFER) + " " + std::to_string(name),
        "glVertexPointer 2 " + N(GL_FLOAT) + " 8 0",
        "glLineWidth 2.5",
        "glLoadMatrixf 2 0 0 0 0 2 0 0 0 0 1 0 10 20 0 1",
        "glColor4fv 1 0.5 0.25 0.4",
        "glDrawArrays " + N(GL_TRIANGLES) + " 0 6",
        "glDisable " + N(GL_MULTISAMPLE),
        "glDisable " + N(GL_LINE_STIPPLE),
    };
    EXPECT_EQ(gl.calls, expected);
    EXPECT_FALSE(gl.enabled.count(GL_MULTISAMPLE));
    // Unlike the switches, the width is not put back, so a later draw cannot count on OpenGL's
    // default.
    EXPECT_EQ(gl.lineWidth, 2.5f);
}

TEST_F(FakePrimitivesTest, MatricesAreLoadedWholeEachDraw)
{
    Reference<Graphic> graphic = Make(square);
    gl.calls.clear();
    graphic->Render(Transform{{10, 20}, {2, 2}, 0, 1}, Colour{1, 1, 1, 1});
    graphic->Render(Transform{{-3, 4}, {-1, 0.5f}, 0, 0}, Colour{0, 0, 0, 1});
    EXPECT_EQ(gl.Calls("glLoadMatrixf").back(), "glLoadMatrixf -1 0 0 0 0 0.5 0 0 0 0 1 0 -3 4 0 1");
    // Opacity 0 still draws, with alpha 0.
    EXPECT_EQ(gl.colour, (std::array<GLfloat, 4>{0, 0, 0, 0}));
    EXPECT_EQ(gl.Calls("glDrawArrays").size(), 2u);
    // A graphic without options switches nothing.
    EXPECT_TRUE(gl.Calls("glEnable").empty());
    EXPECT_TRUE(gl.Calls("glDisable").empty());
}

TEST_F(FakePrimitivesTest, ColouredVerticesFadeOutWholeBelowThreeQuarters)
{
    Reference<Graphic> graphic = Make(coloured, 1);
    gl.calls.clear();
    // Calls named in quiet are left out of gl.calls; emptying it brings the glGetError before and
    // after the draw into view.
    gl.quiet.clear();
    graphic->Render(Transform{{0, 0}, {1, 1}, 0, 0.5f}, Colour{1, 1, 1, 1});
    EXPECT_EQ(gl.calls, (Strings{"glGetError", "glGetError"}));

    // 0.75 itself still draws, and so does a NaN, since an ordered comparison with NaN is false
    // and it never counts as below the limit.
    for (float opacity : {0.75f, 1.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        gl.calls.clear();
        graphic->Render(Transform{{0, 0}, {1, 1}, 0, opacity}, Colour{0.2f, 0.3f, 0.4f, 1});
        const u32 name = static_cast<Common::OpenGL::Primitives<ColouredVertex, false, true>&>(*graphic).buffer;
        Strings drawn;
        for (const std::string& call : gl.calls)
            if (call.rfind("glColor4fv", 0) != 0) drawn.push_back(call);
        // The colour array is switched on for this draw and off again, so that a following plain
        // graphic takes its colour from glColor4fv instead. Colours start at byte 8 of each
        // 24-byte vertex.
        const Strings expected = {
            "glGetError",
            "glEnable " + N(GL_MULTISAMPLE),
            "glBindBuffer " + N(GL_ARRAY_BUFFER) + " " + std::to_string(name),
            "glVertexPointer 2 " + N(GL_FLOAT) + " 24 0",
            "glColorPointer 4 " + N(GL_FLOAT) + " 24 8",
            "glEnableClientState " + N(GL_COLOR_ARRAY),
            "glLineWidth 1.5",
            "glLoadMatrixf 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1",
            "glDrawArrays " + N(GL_TRIANGLES) + " 0 3",
            "glDisableClientState " + N(GL_COLOR_ARRAY),
            "glDisable " + N(GL_MULTISAMPLE),
            "glGetError",
        };
        EXPECT_EQ(drawn, expected) << opacity;
        EXPECT_FALSE(gl.clientStates.count(GL_COLOR_ARRAY));
    }
}

// Small plain graphics wait and go out as one draw once the mode, a line's width or any other
// operation changes; each vertex in clip coordinates (near OpenGL's own product of the matrices
// and the vertex) with its colour, drawn with both matrices the identity and the projection
// loaded again after.
TEST_F(FakePrimitivesTest, SmallPlainDrawsWaitAndGoOutAsOneDraw)
{
    Gl().waiting.enabled = true;
    Gl().initviewport_down(Gl(), {200, 100}, 1);
    // Taken before anything waits: the expected clip positions are worked out with it, and sending
    // the batch must load it again.
    const std::array<GLfloat, 16> projection = gl.projection;
    Reference<Graphic> box = Make(square);
    Reference<Graphic> shaded = Make(coloured);
    Reference<Graphic> lines[2] = {Make(square, 0, 1, kPrimitiveLines), Make(square, 0, 2, kPrimitiveLines)};
    Reference<Graphic> strip = Make(square, 0, 1, kPrimitiveLineStrip);
    gl.calls.clear();
    const Transform first{{10, 20}, {2, 3}, 0, 0.5f}, second{{-3.5f, 4.25f}, {-1, 0.7f}, 0, 1};
    box->Render(first, Colour{1, 0.5f, 0.25f, 0.8f});
    box->Render(second, Colour{0, 1, 0, 1});
    // Faded out whole, as drawn at once; then in its own colours, whatever the argument.
    shaded->Render(Transform{{0, 0}, {1, 1}, 0, 0.5f}, Colour{1, 1, 1, 1});
    // 15 vertices now wait: 6 and 6 from box and 3 from this draw; the one at opacity 0.5 added
    // none. Plain and coloured graphics share the batch because it carries a colour for each
    // vertex.
    shaded->Render(Transform{{50, 50}, {1, 1}, 0, 1}, Colour{1, 1, 1, 1});
    EXPECT_TRUE(gl.calls.empty());
    // Lines cannot join triangles, so this sends the 15 vertices and then waits itself.
    lines[0]->Render(Transform{}, Colour{1, 1, 1, 1});
    const std::string f = N(GL_FLOAT);
    const Strings drawn = {"glMatrixMode " + N(GL_PROJECTION), "glLoadIdentity", "glMatrixMode " + N(GL_MODELVIEW),
                           "glLoadIdentity", "glVertexPointer 2 " + f + " 24 0", "glColorPointer 4 " + f + " 24 8",
                           "glEnableClientState " + N(GL_COLOR_ARRAY), "glDrawArrays " + N(GL_TRIANGLES) + " 0 15",
                           "glDisableClientState " + N(GL_COLOR_ARRAY), "glMatrixMode " + N(GL_PROJECTION)};
    Strings state;
    for (const std::string& call : gl.calls)
        if (call.rfind("glGe", 0) != 0 && call.rfind("glB", 0) != 0 && call.rfind("glLoadMatrixf", 0) != 0)
            state.push_back(call);
    // Cuts off what follows the return to the projection matrix. The smaller of the two sizes is
    // used so that a list that is too short is not padded with empty strings.
    state.resize(std::min(state.size(), drawn.size()));
    EXPECT_EQ(state, drawn);
    EXPECT_EQ(gl.projection, projection);
    EXPECT_EQ(gl.matrixMode, GLenum(GL_MODELVIEW));
    EXPECT_FALSE(gl.clientStates.count(GL_COLOR_ARRAY));

    // Vertex by vertex: the clip position of p * scale + offset, then the colour.
    const std::vector<u8>& bytes = gl.buffers[Gl().waiting.buffer];
    ASSERT_EQ(bytes.size(), 15u * 24u);
    std::vector<float> got(bytes.size() / 4);
    std::memcpy(got.data(), bytes.data(), bytes.size());
    // Worked out in double as a separate reference. Elements 0 and 5 of the column-major
    // projection scale, 12 and 13 shift. Under first, corner (1, 1) becomes (1 x 2 + 10, 1 x 3 +
    // 20) = (12, 23) before the projection.
    auto clip = [&](PositionVertex p, const Transform& t) {
        const double x = double(p.x) * t.scale.x + t.offset.x, y = double(p.y) * t.scale.y + t.offset.y;
        return std::pair<double, double>{projection[0] * x + projection[12], projection[5] * y + projection[13]};
    };
    for (u32 v = 0; v < 15; ++v)
    {
        SCOPED_TRACE(v);
        const float* at = got.data() + 6 * v;
        // Vertices 0 to 5 are box under first, 6 to 11 box under second, 12 to 14 the coloured
        // triangle moved by (50, 50).
        const Transform& t = v < 6 ? first : v < 12 ? second : Transform{{50, 50}, {1, 1}, 0, 1};
        const PositionVertex p = v < 12 ? square[v % 6] : Get<0>(coloured[v - 12]);
        const auto [x, y] = clip(p, t);
        // Positions have been through a matrix product in float, so they get a tolerance; colours
        // are copied, or have their alpha halved, which is exact, and must be equal.
        EXPECT_NEAR(at[0], x, 1e-6);
        EXPECT_NEAR(at[1], y, 1e-6);
        const Colour c = v < 6 ? Colour{1, 0.5f, 0.25f, 0.4f} : v < 12 ? Colour{0, 1, 0, 1} : Get<1>(coloured[v - 12]);
        EXPECT_EQ((std::array<float, 4>{at[2], at[3], at[4], at[5]}), (std::array<float, 4>{c.red, c.green, c.blue, c.alpha}));
    }

    // What sends the waiting draws: another line width, a strip (drawn at once), a clear.
    gl.calls.clear();
    // Joins the 6 vertices left waiting since the first line draw, as the mode and the width of 1
    // agree.
    lines[0]->Render(Transform{{1, 1}, {1, 1}, 0, 1}, Colour{1, 1, 1, 1});
    EXPECT_TRUE(gl.Calls("glDrawArrays").empty());
    lines[1]->Render(Transform{}, Colour{1, 1, 1, 1});
    EXPECT_EQ(gl.Calls("glDrawArrays"), (Strings{"glDrawArrays " + N(GL_LINES) + " 0 12"}));
    EXPECT_EQ(gl.lineWidth, 1.0f);
    // Strips put end to end would be joined by an extra line, so a strip is not added to a batch:
    // it sends the 6 waiting vertices, then draws itself and leaves its own width of 1 set.
    strip->Render(Transform{}, Colour{1, 1, 1, 1});
    EXPECT_EQ(gl.Calls("glDrawArrays"), (Strings{"glDrawArrays " + N(GL_LINES) + " 0 12", "glDrawArrays " + N(GL_LINES) + " 0 6",
                                                 "glDrawArrays " + N(GL_LINE_STRIP) + " 0 6"}));
    EXPECT_EQ(gl.lineWidth, 1.0f);
    gl.calls.clear();
    box->Render(Transform{}, Colour{1, 1, 1, 1});
    renderer->Clear(Colour{0, 0, 0, 1});
    const Strings order = gl.calls;
    const auto draw = std::find(order.begin(), order.end(), "glDrawArrays " + N(GL_TRIANGLES) + " 0 6");
    const auto cleared = std::find_if(order.begin(), order.end(), [](const std::string& c) { return c.rfind("glClear ", 0) == 0; });
    // A missing draw fails as well, since draw would then be the end iterator, which lies before
    // nothing.
    EXPECT_TRUE(draw < cleared && cleared != order.end());
}

TEST_F(FakePrimitivesTest, ErrorsAreReportedAsRenderAndCreatePrimitives)
{
    LogLines log;
    gl.errors = {GL_INVALID_VALUE, GL_OUT_OF_MEMORY};
    Reference<Graphic> graphic = Make(square);
    gl.errors = {GL_INVALID_OPERATION};
    graphic->Render(Transform{}, Colour{1, 1, 1, 1});
    EXPECT_EQ(log.Get(), (std::vector<std::pair<int, std::string>>{{1, "CreatePrimitives GL_INVALID_VALUE"},
                                                                    {1, "CreatePrimitives GL_OUT_OF_MEMORY"},
                                                                    {1, "Render GL_INVALID_OPERATION"}}));
}
} // namespace
} // namespace GlTest
