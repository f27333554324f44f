// Offscreen bitmaps and masks on Mesa: texture storage read back with glGetTexImage, drawing
// into a bitmap and showing it, and the stencil a mask leaves.
#include "strova/system/gl/primitives.h"
#include "strova/system/gl/tests/mesa_fixture.h"
#include "strova/system/gl/texture.h"

#include <algorithm>
#include <cstring>

namespace GlTest
{
namespace
{
using Common::PositionVertex;
using Common::OpenGL;

// Two triangles sharing the diagonal from (x1, y0) to (x0, y1), six vertices for separate
// triangles. The arguments are corners, not a size.
std::vector<PositionVertex> Rectangle(float x0, float y0, float x1, float y1)
{
    return {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Holds one renderer with access open between Start and TearDown. Tests that go through both
// drawing paths close the access themselves before calling Start again.
class MesaBitmap : public MesaTest
{
protected:
    void Start(u32 shaders)
    {
        renderer = Reference<Renderer>(Renderer::Create(Config({{5862119, 0}, {5862620, shaders}})));
        // Antialiasing is switched off by its key and texture rendering keeps its default of on,
        // so bit 1 must be set and bit 0 follows the shader setting. A driver without framebuffer
        // objects fails here.
        ASSERT_EQ(static_cast<OpenGL&>(*renderer).flags, 2 | shaders);
        renderer->BeginAccess();
    }
    void TearDown() override
    {
        // Access ends while the renderer still exists, and the renderer goes before the base
        // fixture cleans up. The test covers a case that never reached Start.
        if (renderer.Get()) renderer->EndAccess();
        renderer = Reference<Renderer>();
        MesaTest::TearDown();
    }
    Reference<Graphic> Fill(float x0, float y0, float x1, float y1)
    {
        const std::vector<PositionVertex> v = Rectangle(x0, y0, x1, y1);
        // No effects are asked for, so with framebuffers on the graphic has no options; on the
        // fixed-function path it can then join the waiting draws.
        return Reference<Graphic>(&renderer->CreatePrimitives(kPrimitiveTriangles, ArrayViewOfType<const PositionVertex>(v.data(), 6), 0, 1));
    }
    static u32 TextureOf(Canvas& bitmap) { return static_cast<OpenGL::AbstractBitmap&>(bitmap).texture; }
    // Asks about the texture bound to GL_TEXTURE_2D at the moment, so the wanted one has to be
    // bound first.
    static GLint Level(GLenum name, int level = 0)
    {
        GLint value = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, name, &value);
        return value;
    }
    static GLint Parameter(GLenum name)
    {
        GLint value = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
        return value;
    }

    Reference<Renderer> renderer;
};

TEST_F(MesaBitmap, SizingGivesTransparentWhiteStorageAndWritesLandFromRowZero)
{
    Start(0);
    Reference<Canvas> bitmap(renderer->CreateBitmap(true, true));
    bitmap->SetSize({100, 50}, 2);
    std::vector<u8> texels = ReadTexture(TextureOf(*bitmap));
    // 100 x 50 points at density 2 are 200 x 100 pixels, and the storage is the next power of two
    // each way: 256 x 128.
    EXPECT_EQ(Level(GL_TEXTURE_WIDTH), 256);
    EXPECT_EQ(Level(GL_TEXTURE_HEIGHT), 128);
    EXPECT_EQ(Level(GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA);
    EXPECT_EQ(Parameter(GL_TEXTURE_MIN_FILTER), 0x2701);
    EXPECT_EQ(Parameter(GL_TEXTURE_MAG_FILTER), 0x2601);
    ASSERT_EQ(texels.size(), 256u * 128u * 4u);
    // White with zero alpha, not black: linear filtering at the edge of a picture then mixes in no
    // dark colour.
    for (std::size_t i = 0; i < texels.size(); i += 4)
        ASSERT_EQ(std::memcmp(&texels[i], "\xFF\xFF\xFF\x00", 4), 0) << i / 4;

    // A 2 x 2 point picture at density 2: rows of distinct bytes, the first row first.
    std::vector<u8> picture(4 * 4 * 4);
    // The 64 bytes run from 1 to 190 in steps of 3 without wrapping, so a swapped row or channel
    // cannot go unseen.
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = u8(i * 3 + 1);
    bitmap->Write(BitmapInfo{2, 2, 2, 2}, ArrayViewOfType<const u8>(picture.data(), u32(picture.size())));
    texels = ReadTexture(TextureOf(*bitmap));
    // A texture row is 256 * 4 bytes, a picture row only 16, so the two are stepped separately.
    for (u32 row = 0; row < 4; ++row)
        EXPECT_EQ(std::memcmp(&texels[row * 256 * 4], &picture[row * 16], 16), 0) << row;
    // The fifth texel of row 0 lies just right of the picture and must keep its initial value.
    EXPECT_EQ(std::memcmp(&texels[4 * 4], "\xFF\xFF\xFF\x00", 4), 0);
    // Fresh mipmaps: level 1 averages the written texels.
    const std::vector<u8> half = ReadTexture(TextureOf(*bitmap), 1);
    ASSERT_EQ(half.size(), 128u * 64u * 4u);
    // The first texel of level 1 covers a 2 x 2 block: bytes 0 and 4 of the first row, 16 and 20
    // of the second. Their values 1, 13, 49 and 61 average 31.
    const int average = (picture[0] + picture[4] + picture[16] + picture[20]) / 4;
    EXPECT_NEAR(half[0], average, 1);
    EXPECT_EQ(Parameter(GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
}

// Mesa keeps a level's former storage while the level keeps its former size: the widths of
// levels 1 to 10 show whether the mipmaps of an earlier, larger size are still held.
TEST_F(MesaBitmap, MipmapsOfAnEarlierSizeLeaveNeitherTheBitmapNorItsRecycledName)
{
    Start(0);
    const u8 pixel[4] = {1, 2, 3, 4};
    const ArrayViewOfType<const u8> bytes(pixel, 4);
    // Binds the texture itself, so it does not depend on earlier calls. A level without storage
    // reports width 0.
    auto widths = [&](Canvas& bitmap) {
        glBindTexture(GL_TEXTURE_2D, TextureOf(bitmap));
        std::vector<GLint> w;
        for (int level = 1; level <= 10; ++level)
            w.push_back(Level(GL_TEXTURE_WIDTH, level));
        return w;
    };
    // A smooth bitmap of 256 x 256 pixels with its mipmaps, made by a write or by a pass.
    auto large = [&](bool drawn, int density) {
        Reference<Canvas> bitmap(renderer->CreateBitmap(true, true));
        // Dividing by the density keeps the storage at 256 x 256 pixels in each case.
        bitmap->SetSize({256 / density, 256 / density}, density);
        if (drawn)
        {
            bitmap->SetCurrent();
            renderer->Clear(Colour{0, 0, 1, 1});
            bitmap->Flush();
        }
        else
            bitmap->Write(BitmapInfo{1, 1, 2, 1}, bytes);
        // 256 halves eight times down to 1, so levels 1 to 8 exist while 9 and 10 report 0.
        EXPECT_EQ(widths(*bitmap), (std::vector<GLint>{128, 64, 32, 16, 8, 4, 2, 1, 0, 0}));
        return bitmap;
    };

    // The same bitmap made smaller: its new mipmaps reach three levels, and no further.
    Reference<Canvas> bitmap = large(false, 1);
    bitmap->SetSize({8, 8}, 1);
    bitmap->Write(BitmapInfo{1, 1, 2, 1}, bytes);
    // 8 pixels give levels of 4, 2 and 1. Anything from level 4 on would be left over from the
    // 256-pixel storage.
    EXPECT_EQ(widths(*bitmap), (std::vector<GLint>{4, 2, 1, 0, 0, 0, 0, 0, 0, 0}));

    // How the large bitmap got its mipmaps and at what density, then the bitmap that follows under
    // the same name and the level widths it must show.
    struct Case
    {
        bool drawn;
        int largeDensity;
        bool smooth;
        Size<int> size;
        int density;
        std::vector<GLint> widths;
    };
    const Case cases[] = {
        {true, 1, false, {4, 4}, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {false, 1, false, {4, 4}, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {false, 1, true, {16, 16}, 1, {8, 4, 2, 1, 0, 0, 0, 0, 0, 0}},
        // Levels count pixels: 128 points at density 2 have 8 levels, 8 points at density 2
        // have 4.
        {true, 2, true, {8, 8}, 2, {8, 4, 2, 1, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        // The next bitmap takes the name the large one gave back.
        u32 name = 0;
        {
            // The inner scope drops the large bitmap, so its texture name is back before the next
            // bitmap is created.
            Reference<Canvas> gone = large(c.drawn, c.largeDensity);
            name = TextureOf(*gone);
        }
        Reference<Canvas> next(renderer->CreateBitmap(true, c.smooth));
        // The case depends on this reuse: under a fresh name no old levels could be found and the
        // widths would prove nothing.
        ASSERT_EQ(TextureOf(*next), name);
        next->SetSize(c.size, c.density);
        // Writing makes the mipmaps of a smooth bitmap. One that is not smooth is checked straight
        // after sizing and must show no levels.
        if (c.smooth) next->Write(BitmapInfo{1, 1, 2, 1}, bytes);
        EXPECT_EQ(widths(*next), c.widths) << "drawn " << c.drawn << ", smooth " << c.smooth;
    }

    // Storage past the driver's limit is refused and has no levels: its end asks for none
    // (levels past the driver's last are an error).
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    Reference<Canvas> huge(renderer->CreateBitmap(true, true));
    // At density 2 the width is twice the driver's limit in pixels.
    huge->SetSize({limit, 2}, 2);
    // Collecting starts after the refused sizing, so only what the bitmap's end logs is counted.
    LogLines log;
    huge = Reference<Canvas>();
    // The streamed message is evaluated only when the expectation fails, so indexing the first
    // line is not reached with an empty log.
    EXPECT_TRUE(log.Get().empty()) << log.Get()[0].second;
}

TEST_F(MesaBitmap, ABgraPictureInAnRgbBitmapStaysRgb)
{
    Start(0);
    Reference<Canvas> bitmap(renderer->CreateBitmap(false, false));
    bitmap->SetSize({2, 1}, 1);
    const u8 bgra[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    bitmap->Write(BitmapInfo{2, 1, 3, 1}, ArrayViewOfType<const u8>(bgra, 8));
    const std::vector<u8> texels = ReadTexture(TextureOf(*bitmap));
    EXPECT_EQ(Level(GL_TEXTURE_INTERNAL_FORMAT), GL_RGB);
    EXPECT_EQ(Parameter(GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(Parameter(GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    // Bytes 10, 20, 30, 40 are blue, green, red and alpha, so they read back as 30, 20, 10. The
    // alpha of 40 is dropped, and an RGB texture reads as 255 there.
    EXPECT_EQ(std::vector<u8>(texels.begin(), texels.begin() + 8), (std::vector<u8>{30, 20, 10, 255, 70, 60, 50, 255}));
    // A short view is not read at all.
    const std::vector<u8> before = ReadTexture(TextureOf(*bitmap));
    // Two pixels at 4 bytes need 8 bytes and only 6 are given. White differs from the stored
    // texels, so even a partial copy would show.
    const u8 white[6] = {255, 255, 255, 255, 255, 255};
    bitmap->Write(BitmapInfo{2, 1, 2, 1}, ArrayViewOfType<const u8>(white, 6));
    EXPECT_EQ(ReadTexture(TextureOf(*bitmap)), before);
}

TEST_F(MesaBitmap, WhatIsDrawnAtYZeroLandsInRowZeroAndShowsInAWindow)
{
    for (u32 shaders : {0u, 1u})
    {
        SCOPED_TRACE(shaders);
        // In the second round the access opened by the first Start is still open, and it has to
        // end before Start replaces the renderer.
        if (renderer.Get()) renderer->EndAccess();
        Start(shaders);
        Reference<Canvas> bitmap(renderer->CreateBitmap(true, false));
        bitmap->SetSize({16, 8}, 1);
        // Covers the full width and the first two of the eight rows, so a vertical flip would put
        // red in rows 6 and 7 instead.
        Reference<Graphic> bar = Fill(0, 0, 16, 2);
        bitmap->SetCurrent();
        renderer->Clear(Colour{0, 0, 1, 1});
        bar->Render(Transform{}, Colour{1, 0, 0, 1});
        bitmap->Flush();
        // No canvas was current before the bitmap, so ending its pass leaves none.
        EXPECT_EQ(renderer->GetCurrent(), nullptr);
        const std::vector<u8> texels = ReadTexture(TextureOf(*bitmap));
        ASSERT_EQ(texels.size(), 16u * 8u * 4u);
        // A row is 16 texels of 4 bytes, 64 in all; the first texel of each row is compared.
        for (u32 row = 0; row < 8; ++row)
            EXPECT_EQ(std::memcmp(&texels[row * 64], row < 2 ? "\xFF\x00\x00\xFF" : "\x00\x00\xFF\xFF", 4), 0) << row;

        // Shown 2 points a texel at (4, 6) in a window: row 0 on top.
        renderer->EndAccess();
        Reference<Canvas> canvas = MakeCanvas(*renderer, 40, 30, 1);
        renderer->BeginAccess();
        // The destination is a unit square, so the scale of the transform is the drawn size in
        // points. A scale of 32 x 16 for 16 x 8 texels gives 2 points a texel.
        const Rect<float> source{0, 0, 16, 8}, destination{0, 0, 1, 1};
        Reference<Graphic> texture(&bitmap->CreateTextures(&source, &destination, 1));
        canvas->SetCurrent();
        renderer->Clear(Colour{0, 0, 0, 1});
        texture->Render(Transform{{4, 6}, {32, 16}, 0, 1}, Colour{1, 1, 1, 1});
        canvas->Flush();
        const ExportedBitmap out = canvas->ExportBitmap();
        const Array<u8>& bytes = Get<1>(out);
        ASSERT_EQ(bytes.GetSize(), 40u * 30u * 3u);
        // The two red rows take 4 points from y = 6 to 10, and the six blue ones follow from 10 to
        // 22.
        const std::string red = Coverage(40, 30, {{4, 6, 36, 6, 36, 10, 4, 10}});
        const std::string blue = Coverage(40, 30, {{4, 10, 36, 10, 36, 22, 4, 22}});
        int wrong = 0;
        for (u32 i = 0; i < 1200; ++i)
        {
            u8 want[3] = {0, 0, 0};
            // Pixels that either mask marks '?' are left out of the comparison.
            if (red[i] == '?' || blue[i] == '?') continue;
            if (red[i] == 'L') want[0] = 255;
            if (blue[i] == 'L') want[2] = 255;
            for (u32 k = 0; k < 3; ++k)
                if (std::abs(int(bytes[3 * i + k]) - int(want[k])) > 1 && wrong++ < 5)
                    ADD_FAILURE() << "pixel (" << i % 40 << ", " << i / 40 << ") channel " << k;
        }
        EXPECT_EQ(wrong, 0);
    }
}

// A window can be drawn before the system reports its size (a full-screen start): a bitmap drawn
// while that window's context is current holds what was drawn, for it is shown again later
// without being drawn anew.
TEST_F(MesaBitmap, ABitmapDrawnWhileAnUnsizedWindowIsCurrentHoldsItsDrawing)
{
    for (u32 shaders : {0u, 1u})
    {
        SCOPED_TRACE(shaders);
        if (renderer.Get()) renderer->EndAccess();
        Start(shaders);
        renderer->EndAccess();
        // Made directly from the system window and given no size here, which is the state the test
        // is about.
        Reference<Canvas> window(renderer->CreateCanvas(Show(40, 30).GetSystemWindow()));
        renderer->BeginAccess();
        Reference<Canvas> bitmap(renderer->CreateBitmap(true, false));
        bitmap->SetSize({16, 8}, 1);
        Reference<Graphic> bar = Fill(0, 0, 16, 2);
        // Making the window current first means the bitmap's pass runs while that window's context
        // is current.
        window->SetCurrent();
        bitmap->SetCurrent();
        renderer->Clear(Colour{0, 0, 1, 1});
        bar->Render(Transform{}, Colour{1, 0, 0, 1});
        bitmap->Flush();
        // The window takes over again and finishes before the texture is read, so the drawing has
        // to survive that change as well.
        window->SetCurrent();
        window->Flush();
        const std::vector<u8> texels = ReadTexture(TextureOf(*bitmap));
        ASSERT_EQ(texels.size(), 16u * 8u * 4u);
        for (u32 row = 0; row < 8; ++row)
            EXPECT_EQ(std::memcmp(&texels[row * 64], row < 2 ? "\xFF\x00\x00\xFF" : "\x00\x00\xFF\xFF", 4), 0) << row;
    }
}

// Each editor window that opens and closes makes its passes through its own context: the render
// buffers made there go with it (the driver keeps their storage otherwise), while a window that
// stays keeps reusing its own.
TEST_F(MesaBitmap, AWindowThatGoesTakesTheRenderBuffersMadeInItsContext)
{
    // Fetched by name as an extension entry point; it answers whether a name still denotes a
    // render buffer.
    const auto isRenderbuffer = Proc<PFNGLISRENDERBUFFERPROC>("glIsRenderbuffer");
    for (u32 shaders : {0u, 1u})
    {
        SCOPED_TRACE(shaders);
        if (renderer.Get()) renderer->EndAccess();
        Start(shaders);
        OpenGL& gl = static_cast<OpenGL&>(*renderer);
        renderer->EndAccess();
        Reference<Canvas> kept = MakeCanvas(*renderer, 40, 30, 1);
        renderer->BeginAccess();
        Reference<Canvas> bitmap(renderer->CreateBitmap(true, true));
        bitmap->SetSize({32, 16}, 1);
        // One pass nested in a window's drawing: the window is current first, the bitmap draws and
        // flushes, and then the window resumes and finishes.
        auto pass = [&](Canvas& window, const Colour& colour)
        {
            window.SetCurrent();
            bitmap->SetCurrent();
            renderer->Clear(colour);
            bitmap->Flush();
            window.SetCurrent();
            window.Flush();
        };
        // The first and last texel stand for the whole picture, enough for a bitmap cleared to one
        // colour.
        auto expectTexels = [&](const char* rgba)
        {
            const std::vector<u8> texels = ReadTexture(TextureOf(*bitmap));
            ASSERT_EQ(texels.size(), 32u * 16u * 4u);
            EXPECT_EQ(std::memcmp(&texels[0], rgba, 4), 0);
            EXPECT_EQ(std::memcmp(&texels[texels.size() - 4], rgba, 4), 0);
        };
        for (int cycle = 0; cycle < 30; ++cycle)
        {
            SCOPED_TRACE(cycle);
            renderer->EndAccess();
            Reference<Canvas> editor = MakeCanvas(*renderer, 60, 40, 1);
            renderer->BeginAccess();
            // Names held before the editor's pass. Targets that appear only afterwards were made
            // in its context, so they are the ones expected to go with it.
            std::vector<u32> before;
            for (const OpenGL::RenderTarget& target : gl.render_targets)
                before.push_back(target.colour);
            pass(*editor, Colour{0, 1, 0, 1});
            std::vector<u32> made;
            for (const OpenGL::RenderTarget& target : gl.render_targets)
                if (std::find(before.begin(), before.end(), target.colour) == before.end())
                    made.insert(made.end(), {target.colour, target.depthstencil});
            // The editor is dropped outside the access, and the checks run once access is open
            // again.
            renderer->EndAccess();
            editor = Reference<Canvas>();
            renderer->BeginAccess();
            // The drawing lives in the bitmap's texture, so green must still be there after the
            // editor's context has gone.
            expectTexels("\x00\xFF\x00\xFF");
            for (u32 name : made)
                EXPECT_FALSE(isRenderbuffer(name)) << name;
            // The window that stayed draws after each departure, in red, so a pass that copied
            // nothing would leave green behind.
            pass(*kept, Colour{1, 0, 0, 1});
            expectTexels("\xFF\x00\x00\xFF");
            // One broken cycle tends to break those after it, so the loop stops at the first
            // failure.
            if (HasFailure()) break;
        }
        // A window that goes mid-pass takes the buffer it lent: the pass ends copying nothing,
        // and no OpenGL error.
        const LogLines log;
        renderer->EndAccess();
        Reference<Canvas> editor = MakeCanvas(*renderer, 60, 40, 1);
        renderer->BeginAccess();
        editor->SetCurrent();
        bitmap->SetCurrent();
        renderer->Clear(Colour{0, 0, 1, 1});
        renderer->EndAccess();
        // The bitmap's pass is still open at this point: it was made current and cleared, but not
        // yet flushed.
        editor = Reference<Canvas>();
        renderer->BeginAccess();
        bitmap->Flush();
        // Red comes from the last pass through the kept window. The blue clear was lost with the
        // editor's buffer and must not appear.
        expectTexels("\xFF\x00\x00\xFF");
        EXPECT_TRUE(log.Get().empty());
        // A later pass has to work normally after the interrupted one.
        pass(*kept, Colour{0, 1, 0, 1});
        expectTexels("\x00\xFF\x00\xFF");
        // Only the window that stayed holds one, reused at every pass.
        ASSERT_EQ(gl.render_targets.GetSize(), 1u);
        EXPECT_TRUE(isRenderbuffer(gl.render_targets[0].colour));
    }
}

// Quads waiting to go out as one draw (shader path), or drawn one after another on the texturing
// and binding the first left (fixed-function path), land on the very pixels of draws made each on
// its own: nearest and linear filters, fractional offsets, scales that are powers of two, colours
// and textures that split the waiting draws, a scale that is no power of two between them, and
// two densities.
TEST_F(MesaBitmap, WaitingQuadsLandOnThePixelsOfOneDrawEach)
{
    std::vector<u8> picture(16 * 16 * 4);
    // i / 64 is the row, as a row takes 16 * 4 bytes. Each row is shifted by 75 against the one
    // above: byte 0 is 0 and byte 64 is 2379 & 255 = 75. A piece taken one texel off therefore
    // differs.
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = u8((i * 37 + i / 64 * 11) & 255);
    for (u32 shaders : {0u, 1u})
        for (bool smooth : {false, true})
            for (int density : {1, 2})
            {
                SCOPED_TRACE(testing::Message() << "shaders " << shaders << " smooth " << smooth << " density " << density);
                if (renderer.Get()) renderer->EndAccess();
                Start(shaders);
                // Both bitmaps get the same picture but are separate textures, so going from one
                // to the other has to split the waiting quads.
                Reference<Canvas> bitmaps[2] = {Reference<Canvas>(renderer->CreateBitmap(true, smooth)),
                                                Reference<Canvas>(renderer->CreateBitmap(true, smooth))};
                for (Reference<Canvas>& bitmap : bitmaps)
                {
                    bitmap->SetSize({16, 16}, 1);
                    bitmap->Write(BitmapInfo{16, 16, 2, 1}, ArrayViewOfType<const u8>(picture.data(), u32(picture.size())));
                }
                // Glyph-like pieces of the bitmap on fractional places.
                const Rect<float> sources[3] = {{0, 0, 5, 7}, {5, 2, 6, 9}, {11, 0, 5, 16}};
                // Same sizes as the sources but at fractional positions, one of them negative, so
                // a rounding difference between the two ways of drawing shows at the edges.
                const Rect<float> destinations[3] = {{0, 0, 5, 7}, {5.5f, 0.25f, 6, 9}, {12.75f, -1.5f, 5, 16}};
                renderer->EndAccess();
                Reference<Canvas> canvas = MakeCanvas(*renderer, 120, 90, density);
                renderer->BeginAccess();
                Reference<Graphic> textures[2] = {Reference<Graphic>(&bitmaps[0]->CreateTextures(sources, destinations, 3)),
                                                  Reference<Graphic>(&bitmaps[1]->CreateTextures(sources, destinations, 2))};
                // Plain drawing between the textured draws must find texturing off.
                Reference<Graphic> bar = Fill(0, 0, 30, 4);
                // Draws the same frame with waiting switched on or off and returns its pixels;
                // nothing else differs between the two calls.
                auto scene = [&](bool waiting) {
                    static_cast<OpenGL&>(*renderer).waiting.enabled = waiting;
                    canvas->SetCurrent();
                    renderer->Clear(Colour{0.1f, 0.2f, 0.3f, 1});
                    for (int i = 0; i < 60; ++i)
                    {
                        const float scales[] = {1, 2, 0.5f, 1, -1, 4};
                        // Includes a halving and a mirroring scale. Each fourth draw keeps a
                        // vertical scale of 1, so the two axes also differ.
                        const float s = scales[i % 6];
                        // Sixty draws in ten columns and six rows; the last offset is (108.8,
                        // 76.95), still inside the 120 x 90 canvas.
                        const Transform t{{float(i % 10) * 11.3f + 7.1f, float(i / 10) * 13.7f + 8.45f}, {s, i % 4 ? s : 1}, 0,
                                          i % 7 ? 1.0f : 0.6f};
                        // Colours change after runs of 5 and 4, textures after 9 and 4, so the
                        // breaks fall at different draws.
                        const Colour colour = i % 9 < 5 ? Colour{1, 1, 1, 1} : Colour{0.5f, 0.75f, 1, 0.8f};
                        textures[i % 13 < 9 ? 0 : 1]->Render(t, colour);
                        // The one scale that is no power of two, placed in the middle so that
                        // waiting draws lie on both sides of it.
                        if (i == 31) textures[0]->Render(Transform{{40.2f, 20.6f}, {1.5f, 3}, 0, 1}, colour);
                        // Happens at draws 16, 33 and 50. The bar is partly transparent, so a
                        // wrong order against the quads changes the colour.
                        if (i % 17 == 16) bar->Render(Transform{{float(i), 5.5f}, {1, 1}, 0, 1}, Colour{0, 1, 0, 0.7f});
                    }
                    canvas->Flush();
                    const ExportedBitmap out = canvas->ExportBitmap();
                    return std::vector<u8>(Get<1>(out).begin(), Get<1>(out).end());
                };
                // The frame drawn one by one serves as the reference for the waiting one.
                const std::vector<u8> one = scene(false);
                ExpectSameFrames(one, scene(true), 120u * 90u * 3u * u32(density * density), u8(0.3f * 255 + 0.5f), 10);
            }
}

TEST_F(MesaBitmap, ANestedPassLeavesTheOuterDrawingInPlace)
{
    Start(0);
    Reference<Canvas> a(renderer->CreateBitmap(true, false));
    Reference<Canvas> b(renderer->CreateBitmap(true, false));
    a->SetSize({8, 8}, 1);
    b->SetSize({8, 8}, 1);
    Reference<Graphic> all = Fill(0, 0, 8, 8);
    a->SetCurrent();
    renderer->Clear(Colour{0, 0, 0, 0});
    all->Render(Transform{}, Colour{1, 0, 0, 1});
    // Made current while the pass of a is still open, which is the nesting under test.
    b->SetCurrent();
    renderer->Clear(Colour{0, 1, 0, 1});
    b->Flush();
    // Resumes the outer pass with no new clear or drawing, so the red read below must be what was
    // there before b began.
    a->SetCurrent();
    a->Flush();
    const std::vector<u8> outer = ReadTexture(TextureOf(*a));
    const std::vector<u8> inner = ReadTexture(TextureOf(*b));
    EXPECT_EQ(std::memcmp(&outer[0], "\xFF\x00\x00\xFF", 4), 0);
    EXPECT_EQ(std::memcmp(&outer[outer.size() - 4], "\xFF\x00\x00\xFF", 4), 0);
    EXPECT_EQ(std::memcmp(&inner[0], "\x00\xFF\x00\xFF", 4), 0);
}

// Adds a window canvas to the bitmap fixture and turns its stencil and its red pixels into strings
// of 660 marks, first row at the top, so that a test compares whole pictures at once.
class MesaMask : public MesaBitmap
{
protected:
    void TearDown() override
    {
        // The canvas goes first, while the renderer's access is still open; the base fixture then
        // closes that access and drops the renderer.
        canvas = Reference<Canvas>();
        MesaBitmap::TearDown();
    }
    void Begin(u32 shaders)
    {
        Start(shaders);
        renderer->EndAccess();
        canvas = MakeCanvas(*renderer, 33, 20, 1);
        renderer->BeginAccess();
        canvas->SetCurrent();
        renderer->Clear(Colour{0, 0, 0, 1});
        // The marks are compared exactly, so the stencil has to start at zero. The canvas must be
        // current by then, as these are plain GL calls on its context.
        ClearStencil();
    }
    void ClearStencil()
    {
        glClearStencil(0);
        glClear(GL_STENCIL_BUFFER_BIT);
    }
    // The stencil values, first row at the top, as '1' and '0'.
    static std::string Stencil()
    {
        std::vector<u8> values(33 * 20);
        // Rows are 33 bytes wide; the default alignment of 4 would pad each to 36 and overrun the
        // vector.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, 33, 20, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, values.data());
        std::string marks;
        // glReadPixels returns the bottom row first, so counting down from 19 puts the top row
        // first.
        for (int y = 19; y >= 0; --y)
            for (int x = 0; x < 33; ++x)
                marks += values[std::size_t(y * 33 + x)] ? '1' : '0';
        return marks;
    }
    // Red pixels of the canvas as '1'.
    std::string Red()
    {
        canvas->Flush();
        const ExportedBitmap out = canvas->ExportBitmap();
        // The flush ended the drawing, so the canvas is made current again and the test can go on.
        canvas->SetCurrent();
        std::string marks;
        for (u32 i = 0; i < Get<1>(out).GetSize(); i += 3)
            marks += Get<1>(out)[i] == 255 ? '1' : '0';
        return marks;
    }
    // '1' inside the pixel rectangles given, '0' elsewhere.
    static std::string Inside(std::vector<Rect<int>> rects)
    {
        // 33 * 20 marks. The rectangles are position and size, whereas Fill takes two corners:
        // Fill(10, 10, 20, 15) matches {10, 10, 10, 5}.
        std::string marks(660, '0');
        for (const Rect<int>& r : rects)
            for (int y = r.y; y < r.y + r.height; ++y)
                for (int x = r.x; x < r.x + r.width; ++x)
                    marks[std::size_t(y * 33 + x)] = '1';
        return marks;
    }
    static std::string Invert(std::string marks)
    {
        for (char& c : marks)
            c = c == '1' ? '0' : '1';
        return marks;
    }

    Reference<Canvas> canvas;
};

TEST_F(MesaMask, DrawingReachesOnlyTheMarkedPixelsOrOnlyTheOthers)
{
    for (u32 shaders : {0u, 1u})
    {
        SCOPED_TRACE(shaders);
        if (renderer.Get()) renderer->EndAccess();
        Begin(shaders);
        Reference<Graphic> shape = Fill(10, 10, 20, 15);
        // Covers the whole canvas, so the red left visible shows exactly where the mask lets
        // drawing through.
        Reference<Graphic> all = Fill(0, 0, 33, 20);
        const std::string inside = Inside({{10, 10, 10, 5}});
        renderer->SetMask(*shape, Transform{}, false);
        EXPECT_EQ(Stencil(), inside);
        all->Render(Transform{}, Colour{1, 0, 0, 1});
        // A second graphic under the same mask leaves the mask as it was.
        all->Render(Transform{}, Colour{1, 0, 0, 1});
        EXPECT_EQ(Stencil(), inside);
        EXPECT_EQ(Red(), inside);
        renderer->ClearMask();
        // Clearing the mask must also erase its marks, or the next mask would add to them.
        EXPECT_EQ(Stencil(), std::string(660, '0'));

        // Paints the first half's red over, as it would otherwise still show inside the shape and
        // spoil the inverse check.
        renderer->Clear(Colour{0, 0, 0, 1});
        renderer->SetMask(*shape, Transform{}, true);
        all->Render(Transform{}, Colour{1, 0, 0, 1});
        EXPECT_EQ(Red(), Invert(inside));
        renderer->ClearMask();
    }
}

TEST_F(MesaMask, ASecondMaskAddsItsShapeAndItsInverseFlagDecides)
{
    Begin(0);
    Reference<Graphic> left = Fill(2, 2, 6, 6);
    Reference<Graphic> right = Fill(20, 10, 30, 12);
    Reference<Graphic> all = Fill(0, 0, 33, 20);
    renderer->SetMask(*left, Transform{}, false);
    // Set without clearing the first mask. The marks add up, and the inverse flag given here then
    // holds for both shapes.
    renderer->SetMask(*right, Transform{}, true);
    const std::string both = Inside({{2, 2, 4, 4}, {20, 10, 10, 2}});
    EXPECT_EQ(Stencil(), both);
    all->Render(Transform{}, Colour{1, 0, 0, 1});
    // The first mask was not inverse, yet drawing is now kept out of its shape too.
    EXPECT_EQ(Red(), Invert(both));
    renderer->ClearMask();
}

TEST_F(MesaMask, MarksOutsideAShrunkClipSurviveTheClear)
{
    Begin(0);
    Reference<Graphic> shape = Fill(10, 10, 20, 15);
    renderer->SetMask(*shape, Transform{}, false);
    // The shape spans x from 10 to 20 and the clip now ends at 15, so clearing reaches columns 10
    // to 14 only. Columns 15 to 19 keep their marks, the 5 x 5 block expected below.
    canvas->SetClip(0, 0, 15, 20);
    renderer->ClearMask();
    EXPECT_EQ(Stencil(), Inside({{15, 10, 5, 5}}));
}

TEST_F(MesaMask, TransparentTexelsOfATexturedMaskCountAsInside)
{
    Begin(1);
    Reference<Canvas> bitmap(renderer->CreateBitmap(true, false));
    bitmap->SetSize({2, 2}, 1);
    // Zero alpha throughout: a mask that followed what the texture visibly paints would mark
    // nothing.
    const u8 clear[16] = {};
    bitmap->Write(BitmapInfo{2, 2, 2, 1}, ArrayViewOfType<const u8>(clear, 16));
    const Rect<float> source{0, 0, 2, 2}, destination{4, 4, 8, 6};
    Reference<Graphic> texture(&bitmap->CreateTextures(&source, &destination, 1));
    canvas->SetCurrent();
    renderer->SetMask(*texture, Transform{}, false);
    // The full destination rectangle counts, 8 x 6 pixels at (4, 4), whatever the texels hold.
    EXPECT_EQ(Stencil(), Inside({{4, 4, 8, 6}}));
    renderer->ClearMask();
}
} // namespace
} // namespace GlTest
