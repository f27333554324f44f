// Drawing on Mesa with "Anti-Aliasing" 0, read back and compared with numpy's picture of the
// scene; and what the draws leave in OpenGL's state.
#include "strova/system/gl/primitives.h"
#include "strova/system/gl/tests/mesa_fixture.h"

#include <cmath>
#include <cstring>

namespace GlTest
{
namespace
{
using Common::ColouredVertex;
using Common::PositionVertex;

// Gives each test a renderer with no canvas yet. Begin makes the canvas and opens the access; End
// reads the frame back and closes it. Tests that need another configuration replace both members,
// the canvas first.
class MesaDrawing : public MesaTest
{
protected:
    void SetUp() override
    {
        MesaTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // looked for here before a renderer is made.
        if (HasFatalFailure()) return;
        renderer = Reference<Renderer>(Renderer::Create(Config({{5862119, 0}})));
        ASSERT_TRUE(renderer->Status());
    }
    void TearDown() override
    {
        // The canvas goes before the renderer, since destroying a canvas makes the renderer's own
        // context current again.
        canvas = Reference<Canvas>();
        renderer = Reference<Renderer>();
        MesaTest::TearDown();
    }
    // A canvas, current and cleared.
    void Begin(int width, int height, int density, Colour background)
    {
        // Width and height are in units of which each is density pixels across. An earlier canvas
        // is released by this assignment, so its pixels can't be read afterwards.
        canvas = MakeCanvas(*renderer, width, height, density);
        renderer->BeginAccess();
        canvas->SetCurrent();
        renderer->Clear(background);
    }
    ExportedBitmap End()
    {
        // Flushing leaves no canvas current, so drawing after End needs BeginAccess and SetCurrent
        // again. The canvas itself lives on and can be resized or drawn to once more.
        canvas->Flush();
        ExportedBitmap bitmap = canvas->ExportBitmap();
        renderer->EndAccess();
        return bitmap;
    }
    template <class V> Reference<Graphic> Make(const std::vector<V>& v, Primitive kind, u8 effects = 0, float width = 1)
    {
        // The Reference takes over the graphic, and letting it go frees the buffer. Callers pass
        // temporary vectors, so the vertices must have been taken over by the time
        // CreatePrimitives returns.
        return Reference<Graphic>(
            &renderer->CreatePrimitives(kind, ArrayViewOfType<const V>(v.data(), static_cast<u32>(v.size())), effects, width));
    }
    static std::vector<PositionVertex> Rectangle(float x0, float y0, float x1, float y1)
    {
        // Two triangles that share the diagonal from (x1, y0) to (x0, y1), six vertices in all, so
        // the result is only right for kPrimitiveTriangles. With whole coordinates it lights the
        // pixels x0 to x1 - 1 and y0 to y1 - 1.
        return {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
    }
    // Every pixel numpy says must be lit has `lit`, every one it says must not has `unlit`.
    static void ExpectCoverage(const ExportedBitmap& bitmap, const std::string& coverage, const u8 lit[3],
                               const u8 unlit[3])
    {
        const Array<u8>& bytes = Get<1>(bitmap);
        // The bitmap has three bytes a pixel and the coverage one character. This check comes
        // first because the loop below indexes the bytes by the coverage's length; on failure it
        // leaves this function but not the calling test.
        ASSERT_EQ(bytes.GetSize(), coverage.size() * 3);
        // The row length in pixels, needed only to turn an index into a position for the message.
        const int w = Get<0>(bitmap).width * static_cast<int>(Get<0>(bitmap).density);
        int wrong = 0;
        for (std::size_t i = 0; i < coverage.size(); ++i)
        {
            // A pixel marked '?' may have either colour.
            if (coverage[i] == '?') continue;
            const u8* want = coverage[i] == 'L' ? lit : unlit;
            // The count rises only on a mismatch, because && stops before it otherwise. The first
            // five are reported one by one and the rest only counted, so a wholly wrong frame
            // doesn't flood the log.
            if (std::memcmp(&bytes[static_cast<u32>(3 * i)], want, 3) != 0 && wrong++ < 5)
                ADD_FAILURE() << "pixel (" << i % w << ", " << i / w << ") should be " << (coverage[i] == 'L' ? "lit" : "unlit");
        }
        EXPECT_EQ(wrong, 0);
    }

    Reference<Renderer> renderer;
    Reference<Canvas> canvas;
};

// Red, green, blue, in the order ExportBitmap gives them.
const u8 kRed[3] = {0xFF, 0, 0};
const u8 kBlue[3] = {0, 0, 0xFF};
const u8 kBlack[3] = {0, 0, 0};

TEST_F(MesaDrawing, TopHalfRedOverBlueReadsTopRowFirst)
{
    Begin(33, 20, 1, Colour{0, 0, 1, 1});
    Reference<Graphic> triangles = Make(Rectangle(0, 0, 33, 10), kPrimitiveTriangles);
    triangles->Render(Transform{}, Colour{1, 0, 0, 1});
    // A pack alignment of 4 would pad rows of 99 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // The alignment set above must not reach the read-back: rows have to follow each other at 33 *
    // 3 = 99 bytes, not 100.
    const ExportedBitmap bitmap = End();
    const BitmapInfo& info = Get<0>(bitmap);
    EXPECT_EQ(info.width, 33);
    EXPECT_EQ(info.height, 20);
    EXPECT_EQ(info.format, 0u);
    EXPECT_EQ(info.density, 1u);
    const Array<u8>& bytes = Get<1>(bitmap);
    ASSERT_EQ(bytes.GetSize(), 1980u);
    EXPECT_EQ(std::memcmp(&bytes[0], kRed, 3), 0);
    // Row 10 starts at byte 10 * 99 = 990 and is the first below the red half. Rows in OpenGL's
    // own bottom-up order would put blue at byte 0.
    EXPECT_EQ(std::memcmp(&bytes[990], kBlue, 3), 0);
    const std::string coverage = Coverage(33, 20, {{0, 0, 33, 0, 33, 10, 0, 10}});
    // The edges lie on whole pixels, half a pixel from the nearest centre, so no pixel may be left
    // undecided and the comparison covers them all.
    ASSERT_EQ(coverage.find('?'), std::string::npos);
    ExpectCoverage(bitmap, coverage, kRed, kBlue);
}

TEST_F(MesaDrawing, TheTransformScalesThenOffsets)
{
    Begin(40, 30, 1, Colour{0, 0, 0, 1});
    // What a draw made at once leaves in OpenGL.
    static_cast<Common::OpenGL&>(*renderer).waiting.enabled = false;
    Reference<Graphic> square = Make(Rectangle(1, 1, 2, 2), kPrimitiveTriangles);
    // The corner at 1 goes to 1 * 2 + 10 = 12 in x and 1 * 2 + 20 = 22 in y. Offsetting first
    // would give (1 + 10) * 2 = 22 in x.
    square->Render(Transform{{10, 20}, {2, 2}, 0, 1}, Colour{1, 0, 0, 1});
    std::array<float, 16> modelview{};
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview.data());
    // OpenGL lists matrices column by column, so the scales stand on the diagonal and the offset
    // in the last four values.
    EXPECT_EQ(modelview, (std::array<float, 16>{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 10, 20, 0, 1}));
    // Pixels x 12 to 13, y 22 to 23, and no others.
    ExpectCoverage(End(), Coverage(40, 30, {{12, 22, 14, 22, 14, 24, 12, 24}}), kRed, kBlack);
}

TEST_F(MesaDrawing, ATriangleLightsThePixelsItCovers)
{
    Begin(33, 20, 1, Colour{0, 0, 0, 1});
    Reference<Graphic> triangle = Make(std::vector<PositionVertex>{{2, 2}, {30, 2}, {2, 18}}, kPrimitiveTriangles);
    triangle->Render(Transform{}, Colour{1, 0, 0, 1});
    // Undecided pixels aren't ruled out here as in the first test, so any '?' along the slanted
    // edge goes unjudged.
    ExpectCoverage(End(), Coverage(33, 20, {{2, 2, 30, 2, 2, 18}}), kRed, kBlack);
}

TEST_F(MesaDrawing, AStippledLineLightsEveryOtherPixel)
{
    Begin(33, 20, 1, Colour{0, 0, 0, 1});
    // At y 5.5 the line runs through the centres of row 5; at 5 it would lie on the border between
    // two rows. Effects 2 asks for the stipple.
    Reference<Graphic> line = Make(std::vector<PositionVertex>{{0, 5.5f}, {33, 5.5f}}, kPrimitiveLines, 2);
    line->Render(Transform{}, Colour{1, 0, 0, 1});
    // Stippling left on would break up the lines of later draws too.
    EXPECT_FALSE(glIsEnabled(GL_LINE_STIPPLE));
    const ExportedBitmap bitmap = End();
    const Array<u8>& bytes = Get<1>(bitmap);
    ASSERT_EQ(bytes.GetSize(), 1980u);
    std::string row;
    // Only the red byte of each pixel is read, and the last pixel of the row, x 32, is left out.
    // The pattern starts lit at x 0.
    for (u32 x = 0; x < 32; ++x)
        row += bytes[(5 * 33 + x) * 3] == 0xFF ? '1' : '0';
    EXPECT_EQ(row, "10101010101010101010101010101010");
    // The rows above and below stay black over their full width, so the line is one pixel thick.
    for (u32 y : {4u, 6u})
        for (u32 x = 0; x < 33; ++x)
            EXPECT_EQ(bytes[(y * 33 + x) * 3], 0) << x << ", " << y;
}

TEST_F(MesaDrawing, SizesOfTheReadBack)
{
    Begin(1, 1, 1, Colour{0.2f, 0.4f, 0.6f, 1});
    ExportedBitmap one = End();
    ASSERT_EQ(Get<1>(one).GetSize(), 3u);
    // 0.2 * 255 = 51, and likewise 102 and 153; the margin of 1 allows for rounding.
    EXPECT_NEAR(Get<1>(one)[0], 51, 1);
    EXPECT_NEAR(Get<1>(one)[1], 102, 1);
    EXPECT_NEAR(Get<1>(one)[2], 153, 1);

    Begin(100, 50, 2, Colour{0, 1, 0, 1});
    const ExportedBitmap dense = End();
    EXPECT_EQ(Get<0>(dense).width, 100);
    EXPECT_EQ(Get<0>(dense).height, 50);
    EXPECT_EQ(Get<0>(dense).format, 0u);
    EXPECT_EQ(Get<0>(dense).density, 2u);
    // The info keeps 100x50, but the bytes are those of 200x100 pixels: 200 * 100 * 3 = 60000. The
    // last three belong to one green pixel, so the last byte is its blue and the one before it its
    // green.
    ASSERT_EQ(Get<1>(dense).GetSize(), 60000u);
    EXPECT_EQ(Get<1>(dense)[59999], 0);
    EXPECT_EQ(Get<1>(dense)[59998], 0xFF);
}

TEST_F(MesaDrawing, AResizedCanvasDrawsAtItsNewSize)
{
    Begin(20, 10, 1, Colour{1, 0, 0, 1});
    End();
    // Resized between two accesses, after a red frame, so any pixel left over from the old size
    // would show up as red. Making the canvas current again is part of drawing at the new size.
    canvas->SetSize({40, 30}, 1);
    renderer->BeginAccess();
    canvas->SetCurrent();
    renderer->Clear(Colour{0, 0, 1, 1});
    const ExportedBitmap bitmap = End();
    ASSERT_EQ(Get<1>(bitmap).GetSize(), 3600u);
    // All 40 * 30 = 1200 pixels are expected lit, here meaning blue; the colour for unlit ones is
    // never compared.
    ExpectCoverage(bitmap, std::string(1200, 'L'), kBlue, kRed);
}

TEST_F(MesaDrawing, OpacityTintsPlainVerticesAndGatesColouredOnes)
{
    Begin(20, 20, 1, Colour{0, 0, 0, 1});
    static_cast<Common::OpenGL&>(*renderer).waiting.enabled = false;
    Reference<Graphic> plain = Make(Rectangle(0, 0, 1, 1), kPrimitiveTriangles, 0, 3);
    plain->Render(Transform{{0, 0}, {1, 1}, 0, 0.5f}, Colour{1, 0.5f, 0.25f, 0.8f});
    std::array<float, 4> current{};
    glGetFloatv(GL_CURRENT_COLOR, current.data());
    // The opacity multiplies the alpha alone: 0.8 * 0.5 = 0.4. Halving a float is exact, so
    // comparing for equality holds.
    EXPECT_EQ(current, (std::array<float, 4>{1, 0.5f, 0.25f, 0.4f}));
    // The line width of a triangles graphic is set all the same, and stays.
    GLfloat width = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(width, 3);

    const Colour green{0, 1, 0, 1};
    std::vector<ColouredVertex> vertices;
    for (const PositionVertex& p : Rectangle(5, 5, 15, 15))
        vertices.emplace_back(p, green);
    Reference<Graphic> coloured = Make(vertices, kPrimitiveTriangles, 1);
    // The same graphic is drawn twice: at opacity 0.5 it must leave no trace, at 0.75 it must
    // appear in full. The red passed here would show if it tinted the vertices.
    coloured->Render(Transform{{0, 0}, {1, 1}, 0, 0.5f}, Colour{1, 0, 0, 1});
    // Drawn only to here: nothing at half opacity.
    ExportedBitmap faded = canvas->ExportBitmap();
    // Pixel (10, 10), in the middle of the square from 5 to 15 and clear of the plain one at the
    // corner.
    EXPECT_EQ(std::memcmp(&Get<1>(faded)[(10 * 20 + 10) * 3], kBlack, 3), 0);

    coloured->Render(Transform{{0, 0}, {1, 1}, 0, 0.75f}, Colour{1, 0, 0, 1});
    EXPECT_FALSE(glIsEnabled(GL_MULTISAMPLE));
    // With the colour array left on, a later plain draw would take its colours from an array
    // instead of the current colour.
    EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
    ExportedBitmap drawn = End();
    // The stored colour, untinted by the colour argument or the opacity.
    const u8 kGreen[3] = {0, 0xFF, 0};
    EXPECT_EQ(std::memcmp(&Get<1>(drawn)[(10 * 20 + 10) * 3], kGreen, 3), 0);
}

// A freed graphic's buffer name comes back from the pool for the next graphic, refilled in
// whichever context is current; the window's context, which last drew the old contents, must
// draw the new ones.
TEST_F(MesaDrawing, ARecycledBufferDrawsItsNewVertices)
{
    // Four rounds: each value of the setting, with the second graphic filled either in the
    // window's context or in the one BeginAccess leaves current.
    for (u32 shaders : {0u, 1u})
        for (bool madeInWindow : {false, true})
        {
            SCOPED_TRACE(::testing::Message() << "shaders " << shaders << ", made in the window's context " << madeInWindow);
            canvas = Reference<Canvas>();
            renderer = Reference<Renderer>(Renderer::Create(Config({{5862119, 0}, {5862620, shaders}})));
            ASSERT_TRUE(renderer->Status());
            Begin(20, 20, 1, Colour{0, 0, 0, 1});
            GLint first = 0;
            {
                Reference<Graphic> square = Make(Rectangle(0, 0, 10, 10), kPrimitiveTriangles);
                // Making a graphic leaves its buffer bound, so the binding read straight
                // afterwards is that graphic's buffer name.
                glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &first);
                square->Render(Transform{}, Colour{1, 0, 0, 1});
                // The square is drawn and flushed before the block ends. Leaving the block then
                // drops its reference and frees the buffer name for reuse.
                End();
            }
            renderer->BeginAccess();
            if (madeInWindow) canvas->SetCurrent();
            const std::vector<PositionVertex> corner = {{12, 12}, {18, 12}, {12, 18}};
            Reference<Graphic> triangle = Make(corner, kPrimitiveTriangles);
            GLint second = 0;
            glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &second);
            // With a different name the test would pass without ever touching a recycled buffer.
            ASSERT_EQ(second, first) << "the pool should hand the freed name out again";
            canvas->SetCurrent();
            // Wipes the first red square. The triangle starts at 12 and the square ended at 10, so
            // old vertices would light pixels that must be black.
            renderer->Clear(Colour{0, 0, 0, 1});
            triangle->Render(Transform{}, Colour{1, 0, 0, 1});
            ExpectCoverage(End(), Coverage(20, 20, {{12, 12, 18, 12, 12, 18}}), kRed, kBlack);
        }
}

// Small plain graphics on the fixed-function path wait and go out together, moved on the CPU as
// OpenGL's matrices round; the frame is the very one of draws made each at once: fractional
// offsets, scales that are no powers of two and negative, lines of two widths, points, vertex
// colours with an opacity that gates them, vertices past the last whole primitive, and a strip,
// a stippled line, a graphic too large to wait, a clip and a textured draw between them, at two
// densities.
TEST_F(MesaDrawing, WaitingPlainDrawsLandOnThePixelsOfOneDrawEach)
{
    std::vector<ColouredVertex> gradient;
    const Colour corners[3] = {{1, 0, 0, 1}, {0, 1, 0, 0.5f}, {0, 0, 1, 1}};
    const PositionVertex triangle[3] = {{0, 0}, {9.5f, 1.25f}, {2.75f, 8}};
    for (int i = 0; i < 3; ++i)
        gradient.emplace_back(triangle[i], corners[i]);
    std::vector<PositionVertex> many;
    for (int i = 0; i < 40; ++i)
    {
        // A grid of 8 by 5 small rectangles, 40 * 6 = 240 vertices, meant to exceed the waiting
        // limit, which is asserted below.
        const std::vector<PositionVertex> r = Rectangle(float(i % 8) * 3.1f, float(i / 8) * 2.3f, float(i % 8) * 3.1f + 2, float(i / 8) * 2.3f + 1.5f);
        many.insert(many.end(), r.begin(), r.end());
    }
    const std::vector<PositionVertex> zigzag = {{0, 0}, {3, 1}, {1, 4}, {5, 3}, {2, 7}};
    // A vertex past the last whole line, and one past the last whole triangle: drawn alone they
    // are left out, so they must not start the next graphic's primitive.
    const std::vector<PositionVertex> segments = {{0, 0}, {7.3f, 2.1f}, {1, 5}, {6, 5.5f}, {3, 0.5f}};
    const std::vector<PositionVertex> ragged = {{0, 0}, {4, 0.5f}, {1, 3}, {5, 1}, {6, 4}, {2, 5}, {9, 9}};
    std::vector<u8> picture(8 * 8 * 4);
    // The product wraps at 256, so neighbouring bytes, the fourth of each pixel included, differ
    // strongly: 7, 60, 113, 166, 219, then 272 - 256 = 16.
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = u8(i * 53 + 7);
    for (int density : {1, 2})
    {
        SCOPED_TRACE(::testing::Message() << "density " << density);
        canvas = Reference<Canvas>();
        renderer = Reference<Renderer>(Renderer::Create(Config({{5862119, 0}})));
        ASSERT_TRUE(renderer->Status());
        Begin(90, 70, density, Colour{0, 0, 0, 1});
        // This bitmap and the graphics below are local to the round, so they are gone before the
        // next round replaces the renderer.
        Reference<Canvas> bitmap(renderer->CreateBitmap(true, false));
        bitmap->SetSize({8, 8}, 1);
        bitmap->Write(BitmapInfo{8, 8, 2, 1}, ArrayViewOfType<const u8>(picture.data(), u32(picture.size())));
        const Rect<float> whole{0, 0, 8, 8};
        Reference<Graphic> image(&bitmap->CreateTextures(&whole, &whole, 1));
        Reference<Graphic> box = Make(Rectangle(0, 0, 3.5f, 2.25f), kPrimitiveTriangles);
        Reference<Graphic> loose = Make(ragged, kPrimitiveTriangles);
        Reference<Graphic> shaded = Make(gradient, kPrimitiveTriangles);
        Reference<Graphic> lines[2] = {Make(segments, kPrimitiveLines, 0, 1), Make(segments, kPrimitiveLines, 0, 2)};
        Reference<Graphic> dots = Make(segments, kPrimitivePoints);
        Reference<Graphic> strip = Make(zigzag, kPrimitiveLineStrip);
        Reference<Graphic> stippled = Make(segments, kPrimitiveLines, 2);
        Reference<Graphic> large = Make(many, kPrimitiveTriangles);
        ASSERT_GT(many.size(), Common::OpenGL::kWaitingVertexLimit);
        // Draws the same 72 steps with waiting on or off and returns the frame's bytes. The switch
        // is set before the first draw, so a whole frame is made in one way.
        auto scene = [&](bool waiting) {
            static_cast<Common::OpenGL&>(*renderer).waiting.enabled = waiting;
            renderer->BeginAccess();
            canvas->SetCurrent();
            renderer->Clear(Colour{0.1f, 0.2f, 0.3f, 1});
            for (int i = 0; i < 72; ++i)
            {
                const float scales[] = {1, 1.5f, 0.37f, -1, 2, 1.1f};
                // Indexed by i % 6 like the switch below, so each kind of graphic keeps its own
                // horizontal scale: 0.37 for the lines, -1 for the points, 2 for the ragged
                // triangles.
                const float s = scales[i % 6];
                // Nine columns and eight rows of offsets, the last at (80.9, 59.65), inside the
                // 90x70 canvas. Every fourth step takes 0.8 as its vertical scale, every fifth an
                // opacity of 0.6.
                const Transform t{{float(i % 9) * 9.7f + 3.3f, float(i / 9) * 8.15f + 2.6f}, {s, i % 4 ? s : 0.8f}, 0,
                                  i % 5 ? 1.0f : 0.6f};
                const Colour colour{float(i % 3) * 0.5f, 1.0f - float(i % 4) * 0.25f, 0.8f, i % 7 ? 1.0f : 0.55f};
                switch (i % 6)
                {
                case 0: box->Render(t, colour); break;
                case 1: shaded->Render(t, colour); break;
                case 2:
                    // Two lines of one width, then one of the other, so draws that can share a
                    // batch are followed by a change of width. At i = 2 that is width 2, 2, 1; at
                    // i = 8 it is 1, 1, 2.
                    lines[i % 12 == 2]->Render(t, colour);
                    lines[i % 12 == 2]->Render(Transform{{t.offset.x, t.offset.y + 3.5f}, t.scale, 0, 1}, colour);
                    lines[i % 12 != 2]->Render(Transform{{t.offset.x + 2.5f, t.offset.y}, t.scale, 0, 1}, colour);
                    break;
                case 3: dots->Render(t, colour); break;
                case 4:
                    // Drawn twice in a row because seven vertices make two triangles and one left
                    // over. If that one were kept, it would form a triangle with the first two
                    // vertices of the second draw.
                    loose->Render(t, colour);
                    loose->Render(Transform{{t.offset.x + 4.5f, t.offset.y + 1}, t.scale, 0, 1}, colour);
                    break;
                default: image->Render(t, colour); break;
                }
                // The strip follows the lines of step 20 directly, so whatever is still waiting
                // must go out first to keep the drawing order.
                if (i == 20) strip->Render(t, colour);
                if (i == 33) stippled->Render(t, colour);
                if (i == 41) large->Render(Transform{{1.6f, 30.4f}, {1.25f, 1}, 0, 1}, colour);
                // Set right after the lines of step 50: those must still land unclipped, and only
                // later steps are cut.
                if (i == 50) canvas->SetClip(5, 4, 70, 50);
            }
            const ExportedBitmap out = End();
            return std::vector<u8>(Get<1>(out).begin(), Get<1>(out).end());
        };
        // The frame of single draws comes first and is the measure for the other.
        const std::vector<u8> one = scene(false);
        // The length is three bytes a pixel, 18900 at density 1 and 75600 at density 2; the byte
        // after it is the background's blue, 0.3 * 255 rounded to 77.
        ExpectSameFrames(one, scene(true), 90u * 70u * 3u * u32(density * density), u8(0.3f * 255 + 0.5f), 5);
    }
}

TEST_F(MesaDrawing, BuffersHoldTheVerticesAsGiven)
{
    using GetBufferSubData = void(APIENTRY*)(GLenum, GLintptr, GLsizeiptr, void*);
    using GetBufferParameteriv = void(APIENTRY*)(GLenum, GLenum, GLint*);
    // Looked up at run time through the backend, as buffer functions are newer than OpenGL 1.1.
    auto read = reinterpret_cast<GetBufferSubData>(Platform::Gl::GetBackend()->GetProcAddress("glGetBufferSubData"));
    auto size = reinterpret_cast<GetBufferParameteriv>(
        Platform::Gl::GetBackend()->GetProcAddress("glGetBufferParameteriv"));
    renderer->BeginAccess();
    const std::vector<PositionVertex> points = {{1.5f, -2}, {3, 4.25f}};
    Reference<Graphic> plain = Make(points, kPrimitivePoints);
    std::vector<u8> stored(16);
    // Reads whatever buffer is bound, so it has to come before the next graphic is made. Two
    // vertices of two floats are 16 bytes.
    read(GL_ARRAY_BUFFER, 0, 16, stored.data());
    EXPECT_EQ(std::memcmp(stored.data(), points.data(), 16), 0);

    const std::vector<ColouredVertex> coloured = {ColouredVertex(PositionVertex{1, 2}, Colour{0.1f, 0.2f, 0.3f, 0.4f})};
    Reference<Graphic> tinted = Make(coloured, kPrimitivePoints);
    stored.assign(24, 0);
    // One position and one colour, 2 + 4 floats, stored next to each other without padding: 24
    // bytes.
    read(GL_ARRAY_BUFFER, 0, 24, stored.data());
    EXPECT_EQ(std::memcmp(stored.data(), coloured.data(), 24), 0);

    Reference<Graphic> empty(&renderer->CreatePrimitives(kPrimitiveLines, ArrayViewOfType<const PositionVertex>(), 0, 1));
    // Starts at -1, so a query that writes nothing can't pass for an empty buffer. No vertices
    // must still give a bound buffer, of size 0.
    GLint bytes = -1;
    size(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &bytes);
    EXPECT_EQ(bytes, 0);
    renderer->EndAccess();
}
} // namespace
} // namespace GlTest
