// Offscreen bitmaps, their render buffers and textures, and the masks, over the recording
// OpenGL.
#include "strova/system/gl/primitives.h"
#include "strova/system/gl/tests/fake/fake_gl_fixture.h"
#include "strova/system/gl/texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <typeinfo>

namespace GlTest
{
namespace
{
using namespace Strova;
using namespace Strova::System;
using Lines = std::vector<std::pair<int, std::string>>;
using Strings = std::vector<std::string>;
using Common::OpenGL;

// The fixture records each OpenGL call as text with its arguments in decimal, so expected lines
// are built from the named constants through this rather than from literal numbers.
std::string N(GLenum value) { return std::to_string(value); }

// Each test runs against its own renderer, made in SetUp over the recording OpenGL, and checks
// both the objects' fields and the exact calls recorded in gl.calls.
class FakeBitmapTest : public FakeGlTest
{
protected:
    // The new renderer is created before the assignment lets go of the one held, so a test that
    // restarts must empty the field first if the two are not to overlap.
    void Start(std::initializer_list<std::pair<u32, u32>> items = {})
    {
        renderer = Reference<Renderer>(Renderer::Create(Config(items)));
    }
    void SetUp() override
    {
        // The base goes first here and last in TearDown, so the fixture is in place for the
        // renderer's whole life.
        FakeGlTest::SetUp();
        Start();
        // Bit 1 alone is the state the other tests count on: bitmaps have render buffers, and
        // textures take the fixed-function layout because bit 0 is clear.
        ASSERT_EQ(Gl().flags, 2);
    }
    void TearDown() override
    {
        // Ending the renderer before the base teardown keeps the recording available to whatever
        // the renderer does as it ends.
        renderer = Reference<Renderer>();
        FakeGlTest::TearDown();
    }
    // The cast is unchecked, so it holds only while Renderer::Create yields the OpenGL renderer.
    OpenGL& Gl() { return static_cast<OpenGL&>(*renderer); }
    // A width of 0 means leave the bitmap unsized, which keeps it at its initial 1 x 1. A test of
    // sizing to 0 therefore has to call SetSize itself.
    Reference<Canvas> Make(bool alpha, bool smooth, Size<int> size = {0, 0}, int density = 1)
    {
        Reference<Canvas> bitmap(renderer->CreateBitmap(alpha, smooth));
        if (size.width) bitmap->SetSize(size, density);
        return bitmap;
    }
    static OpenGL::AbstractBitmap& Base(Canvas& canvas) { return static_cast<OpenGL::AbstractBitmap&>(canvas); }
    // A field of the bitmap whatever its class.
    template <class F> static auto Field(Canvas& canvas, F field)
    {
        // The result type comes from applying the accessor to the all-false class inside decltype,
        // where nothing is evaluated. The braces zero the value, so a canvas matching none of the
        // eight classes reads as 0.
        decltype(field(std::declval<OpenGL::Bitmap<false, false, false>&>())) value{};
        // The three flags are template parameters of the class, so the field can be reached only
        // through the right instantiation. Each probe tries one by dynamic_cast and leaves value
        // alone when the cast fails.
        auto probe = [&]<bool A, bool B, bool C>() {
            if (auto* b = dynamic_cast<OpenGL::Bitmap<A, B, C>*>(&canvas)) value = field(*b);
        };
        // No argument lets the compiler deduce the flags, so they are named explicitly on
        // operator(). All eight combinations have to be listed, or a missing class would silently
        // read as 0.
        probe.template operator()<false, false, false>();
        probe.template operator()<true, false, false>();
        probe.template operator()<false, true, false>();
        probe.template operator()<true, true, false>();
        probe.template operator()<false, false, true>();
        probe.template operator()<true, false, true>();
        probe.template operator()<false, true, true>();
        probe.template operator()<true, true, true>();
        return value;
    }
    // Zero means that the bitmap holds no render buffer, which is its state before the first
    // SetCurrent and after a Flush.
    static u32 Fb(Canvas& canvas)
    {
        return Field(canvas, [](auto& b) { return b.framebuffer; });
    }
    static GLenum Format(Canvas& canvas)
    {
        return Field(canvas, [](auto& b) { return b.format; });
    }

    // References local to a test body are destroyed before TearDown runs, so bitmaps and textures
    // end while this renderer is still alive.
    Reference<Renderer> renderer;
};

TEST_F(FakeBitmapTest, TheRenderersFlagsAndSmoothChooseTheClass)
{
    struct Case
    {
        u8 flags;
        bool smooth;
        const std::type_info& type;
    };
    // Bit 0 of the flags gives the first template argument, smooth the second and bit 1 the third.
    // Flags 2 with smooth thus gives false, true, true.
    const Case cases[] = {
        {0, false, typeid(OpenGL::Bitmap<false, false, false>)},
        {3, true, typeid(OpenGL::Bitmap<true, true, true>)},
        {2, true, typeid(OpenGL::Bitmap<false, true, true>)},
        {1, false, typeid(OpenGL::Bitmap<true, false, false>)},
        // Bits above the two capabilities change nothing.
        {0xFC | 1, true, typeid(OpenGL::Bitmap<true, false, true>)},
    };
    // The loop overwrites the live flags, so the value found at creation is kept and put back
    // before the renderer is torn down.
    const u8 flags = Gl().flags;
    for (const Case& c : cases)
    {
        Gl().flags = c.flags;
        for (bool alpha : {false, true})
        {
            // The class is chosen from the flags as they stand at this call, which is why changing
            // them between bitmaps is enough to switch it.
            Reference<Canvas> bitmap(renderer->CreateBitmap(alpha, c.smooth));
            EXPECT_EQ(typeid(*bitmap), c.type);
            EXPECT_EQ(bitmap->GetRetainCount(), 1u);
            // The format is a field of every class at the same place.
            EXPECT_EQ(Format(*bitmap), alpha ? GLenum(GL_RGBA) : GLenum(GL_RGB));
        }
    }
    Gl().flags = flags;
}

TEST_F(FakeBitmapTest, ANewBitmapIsOnePointWithAPooledTextureName)
{
    Reference<Canvas> a = Make(true, false);
    Reference<Canvas> b = Make(true, false);
    EXPECT_EQ(a->GetSize(), (Size<int>{1, 1}));
    EXPECT_EQ(a->GetPixelDensity(), 1);
    EXPECT_EQ(a->GetPixelSize(), (Size<float>{1.0f, 1.0f}));
    EXPECT_EQ(Base(*a).extent, (Size<int>{1, 1}));
    // No clip is in force on an unsized bitmap; sizing replaces this with a rectangle over the
    // whole storage.
    EXPECT_EQ(Base(*a).clip, OpenGL::Canvas::kUnclipped);
    EXPECT_EQ(Fb(*a), 0u);
    // The texture name is generated when the bitmap is created, before any storage exists for it.
    EXPECT_EQ(gl.Calls("glGenTextures").size(), 2u);
    const u32 first = Base(*a).texture;
    const u32 second = Base(*b).texture;
    EXPECT_NE(first, second);
    // Given back first then second: second comes out first.
    a = Reference<Canvas>();
    b = Reference<Canvas>();
    Reference<Canvas> c = Make(true, false);
    Reference<Canvas> d = Make(true, false);
    EXPECT_EQ(Base(*c).texture, second);
    EXPECT_EQ(Base(*d).texture, first);
    // The free list works last in, first out, and names on it are neither deleted nor generated
    // again, so four bitmaps have used two names.
    EXPECT_EQ(gl.Calls("glGenTextures").size(), 2u);
    EXPECT_TRUE(gl.Calls("glDeleteTextures").empty());
}

TEST_F(FakeBitmapTest, OnlyTheCurrentBitmapsEndClearsTheCurrentCanvas)
{
    Reference<Canvas> a = Make(false, false, {4, 4});
    Reference<Canvas> b = Make(false, false, {4, 4});
    a->SetCurrent();
    // This bitmap ends while the other is current, so its end must compare itself with the current
    // canvas before clearing the pointer.
    b = Reference<Canvas>();
    EXPECT_EQ(renderer->GetCurrent(), a.Get());
    a = Reference<Canvas>();
    EXPECT_EQ(renderer->GetCurrent(), nullptr);
}

TEST_F(FakeBitmapTest, ExportIsRefusedWithALineEachCall)
{
    Reference<Canvas> bitmap = Make(true, true, {8, 8});
    LogLines log;
    // The second round shows that the message is logged per call rather than once per bitmap or
    // per run.
    for (int i = 0; i < 2; ++i)
    {
        const ExportedBitmap out = bitmap->ExportBitmap();
        const BitmapInfo& info = Get<0>(out);
        // All four header fields are gathered as u32 so that one comparison covers them; a refused
        // export gives zeros throughout, not the bitmap's real size.
        EXPECT_EQ((std::vector<u32>{u32(info.width), u32(info.height), info.format, info.density}), (std::vector<u32>{0, 0, 0, 0}));
        EXPECT_EQ(Get<1>(out).GetSize(), 0u);
        EXPECT_EQ(Get<1>(out).GetCapacity(), 0u);
    }
    EXPECT_EQ(log.Get(), (Lines{{1, "OpenGL::Bitmap::ExportBitmap not supported"},
                                {1, "OpenGL::Bitmap::ExportBitmap not supported"}}));
    // The refusal comes without reading any pixels back from OpenGL.
    EXPECT_FALSE(gl.readPixelsCalled);
}

// The byte count must equal width x height x density squared x bytes per pixel, and the header
// itself must make sense, even where a bad header would multiply out to a matching count.
TEST(VerifyBitmap, TheViewMustHoldExactlyThePicture)
{
    struct Case
    {
        BitmapInfo info;
        u32 bytes;
        bool ok;
    };
    // At 10 x 10, density 2 and four bytes, 20 x 20 x 4 is 1600, so one byte either way fails. Two
    // sides of -2 multiply to 4 pixels, or 12 bytes in format 0, so signs need their own check. A
    // density of 0 would likewise match an empty view. Format 6 is past the last of the six
    // formats and is refused at any length.
    const Case cases[] = {
        {{10, 10, 2, 2}, 1600, true},
        {{10, 10, 2, 2}, 1599, false},
        {{10, 10, 2, 2}, 1601, false},
        {{3, 1, 0, 1}, 9, true},
        {{3, 1, 1, 1}, 9, true},
        {{3, 1, 4, 1}, 3, true},
        {{3, 1, 5, 1}, 6, true},
        {{0, 10, 2, 1}, 0, true},
        {{0, 10, 2, 1}, 1, false},
        // 2^32 pixels of one byte count 0 in 32 bits.
        {{65536, 65536, 4, 1}, 0, false},
        {{10, 10, 6, 1}, 100, false},
        {{10, 10, 6, 1}, 0, false},
        {{-2, -2, 0, 1}, 12, false},
        {{2, 2, 0, 0}, 0, false},
    };
    // One byte more than the largest valid case, so each view in the table stays inside the array.
    std::vector<u8> bytes(1601);
    for (const Case& c : cases)
        EXPECT_EQ(Common::VerifyBitmap(c.info, ArrayViewOfType<const u8>(bytes.data(), c.bytes)), c.ok)
            << c.info.width << " x " << c.info.height << " format " << c.info.format << " density " << c.info.density
            << ", " << c.bytes << " bytes";
}

TEST_F(FakeBitmapTest, SizingGivesPowerOfTwoStorageStartingTransparentWhite)
{
    Reference<Canvas> bitmap = Make(true, false);
    gl.calls.clear();
    // Each side is rounded up in points and then multiplied by the density: 100 becomes 128 and is
    // stored as 256 pixels, 50 becomes 64 and is stored as 128. The extent keeps the rounded
    // points and GetSize the size asked for.
    EXPECT_TRUE(bitmap->SetSize({100, 50}, 2));
    EXPECT_EQ(bitmap->GetSize(), (Size<int>{100, 50}));
    EXPECT_EQ(Base(*bitmap).extent, (Size<int>{128, 64}));
    EXPECT_EQ(Base(*bitmap).clip, (Rect<int>{0, 0, 256, 128}));
    // A pixel is one over the density in points, so density 2 gives a half.
    EXPECT_EQ(bitmap->GetPixelSize(), (Size<float>{0.5f, 0.5f}));
    const std::string t = N(GL_TEXTURE_2D);
    EXPECT_EQ(gl.calls, (Strings{"glBindTexture " + t + " " + std::to_string(Base(*bitmap).texture),
                                 "glTexImage2D " + t + " 0 " + N(GL_RGBA) + " 256 128 0 " + N(GL_RGBA) + " " + N(GL_UNSIGNED_BYTE) + " data",
                                 "glTexParameteri " + t + " " + N(GL_TEXTURE_MIN_FILTER) + " " + N(GL_NEAREST),
                                 "glTexParameteri " + t + " " + N(GL_TEXTURE_MAG_FILTER) + " " + N(GL_NEAREST)}));
    // The array belongs to the renderer and is shared by its bitmaps. It holds one u32 for each
    // stored pixel, here 256 x 128.
    Array<u32>& fill = Gl().fill_pixels;
    ASSERT_EQ(fill.GetSize(), 256u * 128u);
    // Comparing bytes rather than a u32 value makes the check independent of the machine's byte
    // order: red, green and blue are full and alpha is 0.
    for (u32 pixel : fill)
        ASSERT_EQ(std::memcmp(&pixel, "\xFF\xFF\xFF\x00", 4), 0);

    // A smaller picture takes the array as it is, without filling it again.
    fill[0] = 0x12345678u;
    // The same address shows that the array was not reallocated, and the altered first pixel shows
    // that it was not refilled.
    const u32* storage = fill.GetData();
    Reference<Canvas> small = Make(true, true);
    gl.calls.clear();
    small->SetSize({3, 3}, 1);
    EXPECT_EQ(fill.GetData(), storage);
    EXPECT_EQ(fill[0], 0x12345678u);
    EXPECT_EQ(gl.Calls("glTexImage2D"), (Strings{"glTexImage2D " + t + " 0 " + N(GL_RGBA) + " 4 4 0 " + N(GL_RGBA) + " " + N(GL_UNSIGNED_BYTE) + " data"}));
    // The smooth minifying filter samples mipmap levels, so a smooth bitmap needs its mipmaps
    // regenerated after a Write or a Flush.
    EXPECT_EQ(gl.Calls("glTexParameteri"), (Strings{"glTexParameteri " + t + " " + N(GL_TEXTURE_MIN_FILTER) + " " + N(GL_LINEAR_MIPMAP_NEAREST),
                                                    "glTexParameteri " + t + " " + N(GL_TEXTURE_MAG_FILTER) + " " + N(GL_LINEAR)}));

    struct Case
    {
        bool alpha;
        Size<int> size;
        int density;
        Size<int> logical;
        std::string storage;
    };
    // Because rounding is done in points, 3 x 2 at density 3 goes to 4 x 2 and then to 12 x 6,
    // which need not be powers of two in pixels.
    const Case cases[] = {
        // Sides of 0 or below are 1, stored on 2.
        {true, {0, -5}, 1, {1, 1}, " 2 2 "},
        {true, {3, 2}, 3, {3, 2}, " 12 6 "},
        // An exact fit, or no alpha, starts undefined.
        {true, {128, 64}, 1, {128, 64}, " 128 64 "},
        {false, {100, 50}, 2, {100, 50}, " 256 128 "},
    };
    for (const Case& c : cases)
    {
        Reference<Canvas> b = Make(c.alpha, false);
        gl.calls.clear();
        b->SetSize(c.size, c.density);
        EXPECT_EQ(b->GetSize(), c.logical);
        const Strings images = gl.Calls("glTexImage2D");
        ASSERT_EQ(images.size(), 1u);
        // The stored numbers carry a space on both sides, so a longer number that merely contains
        // the same digits cannot match.
        EXPECT_NE(images[0].find(c.storage), std::string::npos) << images[0];
        // Initial pixels are passed only when there is alpha and the picture leaves part of its
        // storage uncovered. With an exact fit or no alpha the upload is null and OpenGL leaves
        // the contents undefined.
        const bool data = c.alpha && (c.logical.width != Base(*b).extent.width || c.logical.height != Base(*b).extent.height);
        EXPECT_EQ(images[0].substr(images[0].size() - 4), data ? "data" : "null") << images[0];
    }
}

TEST_F(FakeBitmapTest, StorageNoArrayCouldFillStartsUndefined)
{
    Reference<Canvas> bitmap = Make(true, false);
    gl.calls.clear();
    // The sides round to 16384 and double to 32768, so the storage is 2^30 pixels, or 2^32 bytes
    // at four each, which 32 bits cannot count. The width is one short of a power of two so that
    // the exact-fit rule is not what makes the upload null.
    EXPECT_TRUE(bitmap->SetSize({16383, 16384}, 2));
    EXPECT_EQ(gl.Calls("glTexImage2D"), (Strings{"glTexImage2D " + N(GL_TEXTURE_2D) + " 0 " + N(GL_RGBA) + " 32768 32768 0 " +
                                                 N(GL_RGBA) + " " + N(GL_UNSIGNED_BYTE) + " null"}));
    // The shared array must not have been grown at all, not even in part.
    EXPECT_TRUE(Gl().fill_pixels.Empty());
}

TEST_F(FakeBitmapTest, AnErrorPendingBeforeSizingIsLoggedUnderItsScope)
{
    Reference<Canvas> bitmap = Make(true, false);
    // The error is queued before SetSize makes any call of its own, so it stands for something
    // left over from earlier work.
    gl.errors = {GL_OUT_OF_MEMORY};
    LogLines log;
    EXPECT_TRUE(bitmap->SetSize({10, 10}, 1));
    EXPECT_EQ(log.Get(), (Lines{{1, "WritableBitmap::SetSize GL_OUT_OF_MEMORY"}}));
    // A pending error is reported but does not stop the sizing, which also still returns true.
    EXPECT_EQ(gl.Calls("glTexImage2D").size(), 1u);
}

TEST_F(FakeBitmapTest, WriteUploadsInThePicturesFormatAndRefusesAShortView)
{
    std::vector<u8> bytes(1600);
    const std::string t = N(GL_TEXTURE_2D);
    Reference<Canvas> rgb = Make(false, false, {10, 10}, 2);
    gl.calls.clear();
    // The bitmap was made without alpha, yet the upload uses the format in the picture's header,
    // here 3 for GL_BGRA. The 1600 bytes are 20 x 20 pixels of four.
    rgb->Write(BitmapInfo{10, 10, 3, 2}, ArrayViewOfType<const u8>(bytes.data(), 1600));
    EXPECT_EQ(gl.calls, (Strings{"glBindTexture " + t + " " + std::to_string(Base(*rgb).texture),
                                 "glPixelStorei " + N(GL_UNPACK_ALIGNMENT) + " 1",
                                 "glTexSubImage2D " + t + " 0 0 0 20 20 " + N(GL_BGRA) + " " + N(GL_UNSIGNED_BYTE),
                                 "glTexParameteri " + t + " " + N(GL_TEXTURE_WRAP_S) + " " + N(GL_CLAMP_TO_EDGE),
                                 "glTexParameteri " + t + " " + N(GL_TEXTURE_WRAP_T) + " " + N(GL_CLAMP_TO_EDGE),
                                 "glTexParameteri " + t + " " + N(GL_TEXTURE_MIN_FILTER) + " " + N(GL_NEAREST),
                                 "glTexParameteri " + t + " " + N(GL_TEXTURE_MAG_FILTER) + " " + N(GL_NEAREST),
                                 "glFlush"}));
    // Each format goes up in its own OpenGL format.
    const GLenum formats[6] = {GL_RGB, GL_BGR, GL_RGBA, GL_BGRA, GL_ALPHA, GL_LUMINANCE_ALPHA};
    for (u32 f = 0; f < 6; ++f)
    {
        gl.calls.clear();
        // Four pixels times the format's bytes per pixel gives exactly the length the check
        // demands. A two-pixel RGB row is 6 bytes, which OpenGL's default alignment of 4 would
        // read as 8, hence the unpack alignment of 1 set by Write.
        rgb->Write(BitmapInfo{2, 2, f, 1}, ArrayViewOfType<const u8>(bytes.data(), 4 * kBPP[f]));
        EXPECT_EQ(gl.Calls("glTexSubImage2D"), (Strings{"glTexSubImage2D " + t + " 0 0 0 2 2 " + N(formats[f]) + " " + N(GL_UNSIGNED_BYTE)}));
    }
    Reference<Canvas> smooth = Make(true, true, {10, 10}, 1);
    gl.calls.clear();
    smooth->Write(BitmapInfo{10, 10, 2, 1}, ArrayViewOfType<const u8>(bytes.data(), 400));
    // Uploading changes only level 0, so the smaller levels that the smooth filter reads have to
    // be rebuilt from it.
    EXPECT_EQ(gl.Calls("glGenerateMipmap"), (Strings{"glGenerateMipmap " + t}));

    struct Refused
    {
        BitmapInfo info;
        u32 bytes;
    };
    // In the last case the height of 0 makes the byte count agree, but the width is 2^20 x 2^12 =
    // 2^32 pixels, so sides must be checked on their own and without wrapping.
    const Refused refused[] = {{{10, 10, 2, 2}, 1599},
                               {{10, 10, 6, 1}, 1600},
                               {{65536, 65536, 4, 1}, 1600},
                               // No bytes, but a side OpenGL cannot be given.
                               {{1 << 20, 0, 2, 1 << 12}, 0}};
    for (const Refused& r : refused)
    {
        LogLines log;
        gl.calls.clear();
        smooth->Write(r.info, ArrayViewOfType<const u8>(bytes.data(), r.bytes));
        // A refused write must stop before its first OpenGL call, leaving even the texture binding
        // as it was.
        EXPECT_TRUE(gl.calls.empty()) << gl.calls.size();
        EXPECT_EQ(log.Get(), (Lines{{1, "Write refused"}}));
    }
}

TEST_F(FakeBitmapTest, RenderBuffersArePooledFirstFit)
{
    // The calls that make a render buffer, and the size it gets.
    auto made = [&] { return gl.Calls("glRenderbufferStorage " + N(GL_RENDERBUFFER) + " " + N(GL_RGBA8)); };
    Reference<Canvas> a = Make(true, false, {100, 50}, 2);
    gl.calls.clear();
    // The render buffer is obtained here, on becoming current, and not when the bitmap is sized.
    a->SetCurrent();
    EXPECT_EQ(made(), (Strings{"glRenderbufferStorage " + N(GL_RENDERBUFFER) + " " + N(GL_RGBA8) + " 256 128"}));
    ASSERT_EQ(Gl().render_targets.GetSize(), 1u);
    // This is a copy, not a reference, because the array gains a second entry later in the test
    // and may move its elements.
    const OpenGL::RenderTarget first = Gl().render_targets[0];
    EXPECT_EQ(Fb(*a), first.framebuffer);
    // One renderbuffer serves both depth and stencil and is attached at both points. The
    // projection spans 128 x 64 points while the viewport and scissor span 256 x 128 pixels, so
    // drawing code works in points at any density.
    Strings expected{"glGenFramebuffers 1",
                     "glGenRenderbuffers 1",
                     "glGenRenderbuffers 1",
                     "glBindFramebuffer " + N(GL_FRAMEBUFFER) + " " + std::to_string(first.framebuffer),
                     "glBindRenderbuffer " + N(GL_RENDERBUFFER) + " " + std::to_string(first.colour),
                     "glRenderbufferStorage " + N(GL_RENDERBUFFER) + " " + N(GL_RGBA8) + " 256 128",
                     "glFramebufferRenderbuffer " + N(GL_FRAMEBUFFER) + " " + N(GL_COLOR_ATTACHMENT0) + " " +
                         N(GL_RENDERBUFFER) + " " + std::to_string(first.colour),
                     "glBindRenderbuffer " + N(GL_RENDERBUFFER) + " " + std::to_string(first.depthstencil),
                     "glRenderbufferStorage " + N(GL_RENDERBUFFER) + " " + N(GL_DEPTH24_STENCIL8) +
                         " 256 128",
                     "glFramebufferRenderbuffer " + N(GL_FRAMEBUFFER) + " " + N(GL_DEPTH_ATTACHMENT) + " " +
                         N(GL_RENDERBUFFER) + " " + std::to_string(first.depthstencil),
                     "glFramebufferRenderbuffer " + N(GL_FRAMEBUFFER) + " " + N(GL_STENCIL_ATTACHMENT) + " " +
                         N(GL_RENDERBUFFER) + " " + std::to_string(first.depthstencil),
                     "glMatrixMode " + N(GL_PROJECTION),
                     "glLoadIdentity",
                     "glOrtho 0 128 0 64 0 1",
                     "glMatrixMode " + N(GL_MODELVIEW),
                     "glLoadIdentity",
                     "glViewport 0 0 256 128",
                     "glScissor 0 0 256 128"};
    const Strings unbound = ArraysUnbound();
    // The last seven lines are the projection, modelview, viewport and scissor calls, so the array
    // unbinding is expected after the attachments and before those.
    expected.insert(expected.end() - 7, unbound.begin(), unbound.end());
    EXPECT_EQ(gl.calls, expected);
    EXPECT_EQ(renderer->GetCurrent(), a.Get());
    gl.calls.clear();
    // Flush attaches the texture to a separate framebuffer and blits the pass into it. It copies
    // the 200 x 100 pixels of the picture, not the 256 x 128 of storage, and then releases the
    // entry, the clip and the current canvas.
    a->Flush();
    const std::string copy = std::to_string(Gl().resolve_framebuffer);
    const std::string t = N(GL_TEXTURE_2D);
    EXPECT_EQ(gl.calls, (Strings{"glBindFramebuffer " + N(GL_FRAMEBUFFER) + " " + copy,
                                 "glFramebufferTexture2D " + N(GL_FRAMEBUFFER) + " " + N(GL_COLOR_ATTACHMENT0) + " " + t + " " + std::to_string(Base(*a).texture) + " 0",
                                 "glBindFramebuffer " + N(GL_READ_FRAMEBUFFER) + " " + std::to_string(first.framebuffer),
                                 "glBindFramebuffer " + N(GL_DRAW_FRAMEBUFFER) + " " + copy, "glFlush",
                                 "glBlitFramebuffer 0 0 200 100 0 0 200 100 " + N(GL_COLOR_BUFFER_BIT) + " " + N(GL_NEAREST),
                                 "glBindTexture " + t + " " + std::to_string(Base(*a).texture), "glFlush"}));
    EXPECT_EQ(Gl().render_targets[0].inuse, 0);
    EXPECT_EQ(Fb(*a), 0u);
    EXPECT_EQ(Base(*a).clip, OpenGL::Canvas::kUnclipped);
    EXPECT_EQ(renderer->GetCurrent(), nullptr);

    // 120 x 60 at density 2 is stored on 256 x 128 too; 200 x 50 needs 512 x 128.
    Reference<Canvas> b = Make(true, false, {120, 60}, 2);
    // The released entry is exactly large enough, so it is taken again and the pool stays at one.
    b->SetCurrent();
    EXPECT_EQ(Gl().render_targets.GetSize(), 1u);
    EXPECT_EQ(Fb(*b), first.framebuffer);
    Reference<Canvas> c = Make(true, false, {200, 50}, 2);
    gl.calls.clear();
    // The first entry is still held by the previous bitmap and is also too narrow, so a second one
    // is made.
    c->SetCurrent();
    EXPECT_EQ(made(), (Strings{"glRenderbufferStorage " + N(GL_RENDERBUFFER) + " " + N(GL_RGBA8) + " 512 128"}));
    // The larger entry is released first and the smaller one last. Neither order matters to the
    // next search, which goes by place in the array, unlike the free list of texture names.
    c->Flush();
    b->Flush();
    // First fit: 64 x 64 takes the first free entry, though the second is the larger.
    Reference<Canvas> d = Make(true, false, {64, 64}, 1);
    d->SetCurrent();
    EXPECT_EQ(Fb(*d), first.framebuffer);
    d->Flush();
}

TEST_F(FakeBitmapTest, NestedPassesKeepTheOuterBuffer)
{
    Reference<Canvas> a = Make(true, false, {16, 16});
    Reference<Canvas> b = Make(true, false, {16, 16});
    a->SetCurrent();
    const u32 held = Fb(*a);
    // The outer pass has not been flushed, so its entry is still in use and the inner bitmap must
    // get another, though the sizes are equal.
    b->SetCurrent();
    EXPECT_NE(Fb(*b), held);
    b->Flush();
    gl.calls.clear();
    // Becoming current again with a buffer still held only binds it, so what the outer pass has
    // already drawn is kept.
    a->SetCurrent();
    EXPECT_EQ(gl.Calls("glBindFramebuffer"), (Strings{"glBindFramebuffer " + N(GL_FRAMEBUFFER) + " " + std::to_string(held)}));
    EXPECT_TRUE(gl.Calls("glGen").empty());
    ASSERT_EQ(Gl().render_targets.GetSize(), 2u);
    EXPECT_EQ(Gl().render_targets[0].inuse, 1);
    EXPECT_EQ(Gl().render_targets[1].inuse, 0);
    a->Flush();
}

TEST_F(FakeBitmapTest, ABitmapEndedOrResizedMidPassGivesItsBufferBack)
{
    Reference<Canvas> a = Make(false, false, {16, 16});
    a->SetCurrent();
    // Destroying the bitmap mid-pass has to release the pool entry as well as clear the current
    // canvas, or the entry would stay in use for good.
    a = Reference<Canvas>();
    EXPECT_EQ(renderer->GetCurrent(), nullptr);
    EXPECT_EQ(Gl().render_targets[0].inuse, 0);
    Reference<Canvas> b = Make(false, false, {16, 16});
    b->SetCurrent();
    // Sizing drops the held buffer, since the new storage may not match it.
    b->SetSize({8, 8}, 1);
    EXPECT_EQ(Gl().render_targets[0].inuse, 0);
    EXPECT_EQ(Fb(*b), 0u);
    EXPECT_EQ(Gl().render_targets.GetSize(), 1u);
    // A flush with no buffer held copies nothing and still ends the pass.
    Reference<Canvas> smooth = Make(false, true, {8, 8});
    smooth->SetCurrent();
    // The size is unchanged, yet the buffer is still given back: sizing does so whatever the new
    // dimensions.
    smooth->SetSize({8, 8}, 1);
    gl.calls.clear();
    smooth->Flush();
    EXPECT_TRUE(gl.Calls("glBlitFramebuffer").empty());
    EXPECT_TRUE(gl.Calls("glBindFramebuffer").empty());
    // The mipmaps are rebuilt even though nothing was copied, because that step belongs to ending
    // the pass and not to the blit.
    EXPECT_EQ(gl.Calls("glGenerateMipmap"), (Strings{"glGenerateMipmap " + N(GL_TEXTURE_2D)}));
    EXPECT_EQ(renderer->GetCurrent(), nullptr);
}

TEST_F(FakeBitmapTest, RenderBuffersStopAt16384Pixels)
{
    // The storage would be 32768 x 8 pixels at density 2. Only the width is over the limit, so it
    // is cut to 16384 and the height stays 8.
    Reference<Canvas> wide = Make(false, false, {16384, 4}, 2);
    wide->SetCurrent();
    EXPECT_EQ(gl.Calls("glRenderbufferStorage " + N(GL_RENDERBUFFER) + " " + N(GL_RGBA8)),
              (Strings{"glRenderbufferStorage " + N(GL_RENDERBUFFER) + " " + N(GL_RGBA8) + " 16384 8"}));
    wide->Flush();
}

TEST_F(FakeBitmapTest, TheClipIsInPixelsFromTheFirstRow)
{
    Reference<Canvas> bitmap = Make(false, false, {100, 100}, 2);
    bitmap->SetCurrent();
    // The arguments are left, top, width and height in points, each multiplied by the density of
    // 2. The top is passed on without being flipped against the bitmap's height.
    bitmap->SetClip(10, 20, 30, 40);
    EXPECT_EQ(Base(*bitmap).clip, (Rect<int>{20, 40, 60, 80}));
    EXPECT_EQ(gl.scissor, (std::array<GLint, 4>{20, 40, 60, 80}));
    // A negative width becomes 0, since glScissor rejects negative sizes; the other three values
    // are scaled as usual.
    bitmap->SetClip(5, 5, -3, 4);
    EXPECT_EQ(Base(*bitmap).clip, (Rect<int>{10, 10, 0, 8}));
    bitmap->Flush();
    EXPECT_EQ(Base(*bitmap).clip, OpenGL::Canvas::kUnclipped);
}

TEST_F(FakeBitmapTest, WithoutFramebuffersAPassSaysSoTwiceAndCopiesNothing)
{
    // The first renderer is let go here so that the second is not created while it is still alive.
    renderer = Reference<Renderer>();
    Start({{5862769, 0}});
    // The rest of the test depends on bit 1 being clear, so it stops here if the configuration
    // item did not have that effect.
    ASSERT_EQ(Gl().flags, 0);
    Reference<Canvas> bitmap = Make(true, true, {10, 10});
    LogLines log;
    gl.calls.clear();
    bitmap->SetCurrent();
    EXPECT_EQ(renderer->GetCurrent(), bitmap.Get());
    // The pass still begins without a framebuffer: the bitmap becomes current and the viewport
    // covers its storage, 10 rounded up to 16.
    EXPECT_EQ(gl.viewport, (std::array<GLint, 4>{0, 0, 16, 16}));
    bitmap->Flush();
    EXPECT_EQ(log.Get(), (Lines{{2, "Bitmap RB not supported"}, {2, "Bitmap RB not supported"}}));
    EXPECT_TRUE(gl.Calls("glBlitFramebuffer").empty());
    EXPECT_TRUE(gl.Calls("glBindFramebuffer").empty());
    EXPECT_EQ(gl.Calls("glGenerateMipmap"), (Strings{"glGenerateMipmap " + N(GL_TEXTURE_2D)}));
    EXPECT_EQ(renderer->GetCurrent(), nullptr);
}

// The recording keeps buffer contents as bytes. Copying them into floats avoids reading through a
// misaligned or wrongly typed pointer; a tail shorter than four bytes is dropped.
std::vector<float> Floats(const std::vector<std::uint8_t>& bytes)
{
    std::vector<float> floats(bytes.size() / 4);
    std::memcpy(floats.data(), bytes.data(), floats.size() * 4);
    return floats;
}

TEST_F(FakeBitmapTest, TextureCoordinatesAreSourcePointsOverTheExtent)
{
    struct Case
    {
        Size<int> size;
        int density;
        Rect<float> source;
        std::vector<float> st;
    };
    // Each row lists left, right, top and bottom. Over an extent of 16 x 32, left is 3/16 =
    // 0.1875, right 13/16 = 0.8125, top 5/32 = 0.15625 and bottom 25/32 = 0.78125. Density does
    // not enter, because source and extent are both in points. The divisors are powers of two, so
    // the floats can be compared exactly.
    const Case cases[] = {
        {{100, 50}, 1, {0, 0, 100, 50}, {0, 0.78125f, 0, 0.78125f}},
        {{100, 50}, 3, {0, 0, 100, 50}, {0, 0.78125f, 0, 0.78125f}},
        {{16, 32}, 1, {3, 5, 10, 20}, {0.1875f, 0.8125f, 0.15625f, 0.78125f}},
        // Never sized: extent 1 x 1.
        {{0, 0}, 1, {3, 5, 10, 20}, {3, 13, 5, 25}},
    };
    const Rect<float> destination{2, 4, 6, 8};
    for (const Case& c : cases)
    {
        Reference<Canvas> bitmap = Make(true, false, c.size, c.density);
        Reference<Graphic> texture(&bitmap->CreateTextures(&c.source, &destination, 1));
        const auto& t = static_cast<const OpenGL::Texture<false>&>(*texture);
        EXPECT_EQ(t.count, 6u);
        // Creating a texture leaves its buffer bound, which later tests use to learn the buffer's
        // name.
        EXPECT_EQ(gl.arrayBuffer, t.buffer);
        const float s0 = c.st[0], s1 = c.st[1], t0 = c.st[2], t1 = c.st[3];
        // Fixed-function vertices: texture coordinate, then position.
        EXPECT_EQ(Floats(gl.buffers[t.buffer]), (std::vector<float>{s0, t0, 2, 4, s1, t0, 8, 4, s0, t1, 2, 12,
                                                                    s0, t1, 2, 12, s1, t1, 8, 12, s1, t0, 8, 4}));
    }
    // The shader path's textures hold the halves the other way round.
    Gl().flags |= 1;
    Reference<Canvas> bitmap = Make(true, false, {16, 32});
    // The bit is needed only while the bitmap is created. The texture made afterwards still has
    // the shader layout, so its class follows the bitmap's and not the flags at that moment.
    Gl().flags &= static_cast<u8>(~1u);
    const Rect<float> source{3, 5, 10, 20};
    Reference<Graphic> texture(&bitmap->CreateTextures(&source, &destination, 1));
    const auto& t = static_cast<const OpenGL::Texture<true>&>(*texture);
    const std::vector<float> floats = Floats(gl.buffers[t.buffer]);
    ASSERT_EQ(floats.size(), 24u);
    // The first eight floats are two whole vertices, each with its position before its texture
    // coordinate.
    EXPECT_EQ(std::vector<float>(floats.begin(), floats.begin() + 8), (std::vector<float>{2, 4, 0.1875f, 0.15625f, 8, 4, 0.8125f, 0.15625f}));
}

TEST_F(FakeBitmapTest, TextureBuffersCycleAndTheLastTextureEndsItsBitmap)
{
    Reference<Canvas> bitmap = Make(true, false, {8, 8});
    const Rect<float> r{0, 0, 1, 1};
    // A count of 0 is allowed and still yields a texture object with a buffer name of its own,
    // only with no data in it.
    Reference<Graphic> none(&bitmap->CreateTextures(&r, &r, 0));
    EXPECT_EQ(static_cast<const OpenGL::Texture<false>&>(*none).count, 0u);
    EXPECT_EQ(gl.buffers[gl.arrayBuffer].size(), 0u);
    EXPECT_EQ(gl.arrayBuffer, static_cast<const OpenGL::Texture<false>&>(*none).buffer);
    Reference<Graphic> t1(&bitmap->CreateTextures(&r, &r, 1));
    Reference<Graphic> t2(&bitmap->CreateTextures(&r, &r, 1));
    const u32 n1 = static_cast<const OpenGL::Texture<false>&>(*t1).buffer;
    const u32 n2 = static_cast<const OpenGL::Texture<false>&>(*t2).buffer;
    // The empty texture used up a name too, so three have been generated for three textures.
    EXPECT_EQ(gl.Calls("glGenBuffers").size(), 3u);
    t1 = Reference<Graphic>();
    t2 = Reference<Graphic>();
    Reference<Graphic> t3(&bitmap->CreateTextures(&r, &r, 1));
    Reference<Graphic> t4(&bitmap->CreateTextures(&r, &r, 1));
    // Buffer names are reused last in, first out, like texture names, so the one released second
    // comes back first.
    EXPECT_EQ(static_cast<const OpenGL::Texture<false>&>(*t3).buffer, n2);
    EXPECT_EQ(static_cast<const OpenGL::Texture<false>&>(*t4).buffer, n1);
    EXPECT_EQ(gl.Calls("glGenBuffers").size(), 3u);

    // Held only by its textures, the bitmap goes with the last of them, its name back first.
    const u32 name = Base(*bitmap).texture;
    // One reference is the test's own, and each of the three living textures holds another.
    EXPECT_EQ(bitmap->GetRetainCount(), 4u);
    bitmap = Reference<Canvas>();
    none = Reference<Graphic>();
    t3 = Reference<Graphic>();
    // One texture is still alive and keeps the bitmap with it, so the texture name must not be
    // back in the pool yet.
    EXPECT_TRUE(Gl().textures.free.Empty());
    // The buffer name is read now because the next line destroys the texture that holds it.
    const u32 last = static_cast<const OpenGL::Texture<false>&>(*t4).buffer;
    t4 = Reference<Graphic>();
    ASSERT_EQ(Gl().textures.free.GetSize(), 1u);
    EXPECT_EQ(Gl().textures.free[0], name);
    EXPECT_EQ(Gl().buffers.free.GetLast(), last);
}

// Made at once, a textured draw switches off what it switched on. Waiting, textured draws of one
// texture go out as one draw when the texture changes, with texturing switched on once and left
// on for the next textured draw; the next other operation switches it off.
TEST_F(FakeBitmapTest, TheFixedFunctionTextureDrawSwitchesOffWhatItSwitchedOn)
{
    // With waiting off, each Render issues its draw at once, so the state changes around a single
    // draw can be seen.
    Gl().waiting.enabled = false;
    Reference<Canvas> bitmap = Make(true, false, {8, 8});
    const Rect<float> r{0, 0, 8, 8};
    Reference<Graphic> texture(&bitmap->CreateTextures(&r, &r, 1));
    gl.calls.clear();
    // Scale goes on the matrix diagonal and the offset in its last column. The transform's alpha
    // multiplies only the colour's alpha, 0.8 x 0.5 = 0.4.
    texture->Render(Transform{{10, 20}, {2, 3}, 0, 0.5f}, Colour{1, 0.5f, 0.25f, 0.8f});
    const std::string t = N(GL_TEXTURE_2D);
    const std::string f = N(GL_FLOAT);
    const std::string buffer = "glBindBuffer " + N(GL_ARRAY_BUFFER) + " " + std::to_string(gl.arrayBuffer);
    const Strings off = {"glDisable " + t, "glDisableClientState " + N(GL_TEXTURE_COORD_ARRAY)};
    // A vertex is four floats, giving a stride of 16 bytes with the coordinate at 0 and the
    // position at 8.
    Strings first = {"glLoadMatrixf 2 0 0 0 0 3 0 0 0 0 1 0 10 20 0 1", "glColor4fv 1 0.5 0.25 0.4",
                     "glEnable " + t, "glEnableClientState " + N(GL_TEXTURE_COORD_ARRAY),
                     "glBindTexture " + t + " " + std::to_string(Base(*bitmap).texture), buffer,
                     "glVertexPointer 2 " + f + " 16 8", "glTexCoordPointer 2 " + f + " 16 0",
                     "glDrawArrays " + N(GL_TRIANGLES) + " 0 6"};
    first.insert(first.end(), off.begin(), off.end());
    EXPECT_EQ(gl.calls, first);

    Gl().waiting.enabled = true;
    Reference<Canvas> other = Make(true, false, {8, 8});
    Reference<Graphic> textures[2] = {texture, Reference<Graphic>(&other->CreateTextures(&r, &r, 1))};
    gl.calls.clear();
    // The first two draws share a texture and merge into 12 vertices. The third changes texture
    // and sends them out, the fourth changes back and sends out the third's 6, and the fourth
    // itself is left waiting.
    for (int i : {0, 0, 1, 0})
        textures[i]->Render(Transform{{float(i), 2}, {1, 1}, 0, 1}, Colour{1, 1, 1, 1});
    const std::string draw = "glDrawArrays " + N(GL_TRIANGLES) + " 0 ";
    EXPECT_EQ(gl.Calls("glDrawArrays"), (Strings{draw + "12", draw + "6"}));
    EXPECT_EQ(gl.Calls("glEnable"), (Strings{"glEnable " + t, "glEnableClientState " + N(GL_TEXTURE_COORD_ARRAY),
                                             "glEnableClientState " + N(GL_COLOR_ARRAY),
                                             "glEnableClientState " + N(GL_COLOR_ARRAY)}));
    EXPECT_EQ(gl.Calls("glBindTexture"), (Strings{"glBindTexture " + t + " " + std::to_string(Base(*bitmap).texture),
                                                  "glBindTexture " + t + " " + std::to_string(Base(*other).texture)}));
    // The trailing space keeps glDisableClientState out of the match, so this checks only that
    // texturing itself was left on.
    EXPECT_TRUE(gl.Calls("glDisable ").empty());
    gl.calls.clear();
    // A state change has to send out the waiting draw first, or that draw would be made under the
    // new blend setting.
    renderer->EnableBlend(true);
    EXPECT_EQ(gl.Calls("glDrawArrays"), (Strings{draw + "6"}));
    Strings after = gl.Calls("glDisable");
    // Texturing is switched off after the last draw, as the final two disabling calls, and only
    // then does the blend call go out.
    EXPECT_EQ(Strings(after.end() - 2, after.end()), off);
    EXPECT_EQ(gl.calls.back(), "glEnable " + N(GL_BLEND));
    // The binding is forgotten with it.
    gl.calls.clear();
    texture->Render(Transform{}, Colour{1, 1, 1, 1});
    renderer->EnableBlend(true);
    // This is the same texture that was drawn last, so a remembered binding would have given no
    // call here.
    EXPECT_EQ(gl.Calls("glBindTexture").size(), 1u);
}

TEST_F(FakeBitmapTest, AMaskMarksWithoutColourThenTestsAgainstItsMark)
{
    const std::vector<Common::PositionVertex> square = {{0, 0}, {1, 0}, {0, 1}};
    Reference<Graphic> shape(&renderer->CreatePrimitives(kPrimitiveTriangles, ArrayViewOfType<const Common::PositionVertex>(square.data(), 3), 0, 1));
    // Inverse changes only the value tested at the end; the marking steps are the same either way.
    for (bool inverse : {false, true})
    {
        gl.calls.clear();
        renderer->SetMask(*shape, Transform{}, inverse);
        Strings state;
        // SetMask makes other calls as well, so only those that decide the masking are kept, in
        // their order.
        for (const std::string& call : gl.calls)
            if (call.rfind("glEnable ", 0) == 0 || call.rfind("glColorMask", 0) == 0 || call.rfind("glStencil", 0) == 0 ||
                call.rfind("glDrawArrays", 0) == 0)
                state.push_back(call);
        // With colour writes off, the always-passing test and the replace operation write 1
        // wherever the shape covers. Later drawing then passes where the stencil equals 1, inside
        // the shape, or 0 for the inverse. The last number is a mask with all 32 bits set.
        EXPECT_EQ(state, (Strings{"glEnable " + N(GL_STENCIL_TEST), "glColorMask 0 0 0 0",
                                  "glStencilFunc " + N(GL_ALWAYS) + " 1 4294967295",
                                  "glStencilOp " + N(GL_KEEP) + " " + N(GL_KEEP) + " " + N(GL_REPLACE),
                                  "glDrawArrays " + N(GL_TRIANGLES) + " 0 3",
                                  "glColorMask 1 1 1 1",
                                  "glStencilFunc " + N(GL_EQUAL) + (inverse ? " 0" : " 1") + " 4294967295"}));
    }
    gl.calls.clear();
    renderer->ClearMask();
    // Disabling the test alone would leave the marks in the buffer, where the next mask would meet
    // them, so the stencil is cleared too.
    EXPECT_EQ(gl.calls, (Strings{"glDisable " + N(GL_STENCIL_TEST), "glClear " + N(GL_STENCIL_BUFFER_BIT)}));
}
} // namespace
} // namespace GlTest
