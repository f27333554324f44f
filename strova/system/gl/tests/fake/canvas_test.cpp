// Window canvases over the recording OpenGL: sizes, clips, the current canvas and read-back.
#include "strova/system/gl/null_renderer.h"
#include "strova/system/gl/tests/fake/fake_gl_fixture.h"
#include "testing/counting_allocator.h"

#include <gtest/gtest.h>

namespace GlTest
{
namespace
{
using namespace Strova;
using namespace Strova::System;

// Drives window canvases through two recorders and checks what reaches them: gl keeps the OpenGL
// calls and the state they leave, backend keeps the context calls and the context now current.
// SetUp starts a renderer on the fixed-function path, Make gives a test its sized canvases, and
// the tests then clip, flush, export or destroy them. Tests that compare whole call lists clear
// the recorder first, since creation and sizing leave calls behind. The renderer must start after
// the fake backend is installed and go before it is removed.
class FakeCanvasTest : public FakeGlTest
{
protected:
    void SetUp() override
    {
        FakeGlTest::SetUp();
        renderer = Reference<Renderer>(Renderer::Create(Config({})));
        ASSERT_TRUE(renderer->Status());
    }
    void TearDown() override
    {
        // GoogleTest destroys the fixture's members after TearDown, so the renderer is let go here
        // by hand; otherwise its contexts would be destroyed once the fake backend has already
        // been taken out.
        renderer = Reference<Renderer>();
        FakeGlTest::TearDown();
    }
    // The size is in points, with density pixels to a point. A size with area also makes the
    // canvas's own context current, so a test that looks at contexts must allow for that.
    Reference<Canvas> Make(int width, int height, int density)
    {
        Reference<Canvas> canvas(renderer->CreateCanvas(nullptr));
        canvas->SetSize({width, height}, density);
        return canvas;
    }
    // These casts are unchecked, so they hold only while the renderer under test is the OSX one,
    // whose canvases derive from Common::OpenGL::Canvas.
    Common::OpenGL::Canvas& Of(Canvas& canvas) { return static_cast<Common::OpenGL::Canvas&>(canvas); }
    OSX::OpenGL& Platform() { return static_cast<OSX::OpenGL&>(*renderer); }

    Reference<Renderer> renderer;
};

TEST_F(FakeCanvasTest, ClipIsStoredInPixelsAndFlippedForTheScissorBox)
{
    Reference<Canvas> canvas = Make(400, 300, 2);
    canvas->SetCurrent();
    canvas->SetClip(10, 20, 100, 50);
    EXPECT_EQ(Of(*canvas).clip, (Rect<int>{20, 40, 200, 100}));
    // OpenGL counts y from the bottom, so the box starts at the pixel height less the clip's far
    // edge: 600 - (40 + 100) = 460.
    EXPECT_EQ(gl.scissor, (std::array<GLint, 4>{20, 460, 200, 100}));

    canvas->Flush();
    canvas->SetCurrent();
    EXPECT_EQ(gl.viewport, (std::array<GLint, 4>{0, 0, 800, 600}));
    // Flush dropped the clip, and the unclipped box of 32767 on a side goes through the same flip:
    // 600 - 32767 = -32167.
    EXPECT_EQ(gl.scissor, (std::array<GLint, 4>{0, -32167, 32767, 32767}));

    // Only the extent is clamped; x and y stay as given.
    canvas->SetClip(-3, -4, -10, 5);
    // Width -10 becomes 0, as glScissor refuses a negative extent with GL_INVALID_VALUE. The flip
    // then gives 600 - (-8 + 10) = 598.
    EXPECT_EQ(Of(*canvas).clip, (Rect<int>{-6, -8, 0, 10}));
    EXPECT_EQ(gl.scissor, (std::array<GLint, 4>{-6, 598, 0, 10}));
}

TEST_F(FakeCanvasTest, SetCurrentBindsTheWindowAndSetsViewportThenScissor)
{
    Reference<Canvas> canvas = Make(100, 50, 1);
    gl.calls.clear();
    canvas->SetCurrent();
    std::vector<std::string> expected = {
        "glBindFramebuffer " + std::to_string(GL_FRAMEBUFFER) + " 0",
        "glMatrixMode " + std::to_string(GL_PROJECTION),
        "glLoadIdentity",
        "glOrtho 0 100 50 0 0 1",
        "glMatrixMode " + std::to_string(GL_MODELVIEW),
        "glLoadIdentity",
        "glViewport 0 0 100 50",
        "glScissor 0 -32717 32767 32767",
    };
    const std::vector<std::string> unbound = ArraysUnbound();
    expected.insert(expected.begin() + 1, unbound.begin(), unbound.end());
    EXPECT_EQ(gl.calls, expected);
    EXPECT_EQ(renderer->GetCurrent(), canvas.Get());
    // The canvas's own context on its drawable.
    EXPECT_EQ(backend.current, static_cast<OSX::OpenGL::Canvas&>(*canvas).context);
}

TEST_F(FakeCanvasTest, ClipSurvivesASwitchToAnotherCanvasAndBack)
{
    Reference<Canvas> a = Make(400, 300, 2);
    Reference<Canvas> b = Make(200, 100, 1);
    a->SetCurrent();
    a->SetClip(10, 20, 100, 50);
    const std::array<GLint, 4> box = gl.scissor;
    b->SetCurrent();
    EXPECT_EQ(renderer->GetCurrent(), b.Get());
    EXPECT_NE(gl.scissor, box);
    a->SetCurrent();
    // The box is worked out again from the clip that a kept, so b's scissor does not carry over.
    EXPECT_EQ(gl.scissor, box);
}

TEST_F(FakeCanvasTest, SizeWithoutAreaOnlyStoresTheSize)
{
    Reference<Canvas> canvas(renderer->CreateCanvas(nullptr));
    gl.calls.clear();
    backend.calls.clear();
    // Each side is raised to 1, but the choice to touch the context follows the size as given, so
    // 0 x -5 makes no call at all.
    EXPECT_TRUE(canvas->SetSize({0, -5}, 2));
    EXPECT_EQ(canvas->GetSize(), (Size<int>{1, 1}));
    EXPECT_EQ(canvas->GetPixelSize(), (Size<float>{0.5f, 0.5f}));
    EXPECT_EQ(canvas->GetPixelDensity(), 2);
    EXPECT_TRUE(gl.calls.empty());
    EXPECT_TRUE(backend.calls.empty());
    // With an area the context is made current and gets the renderer's drawing state.
    canvas->SetSize({30, 20}, 1);
    EXPECT_EQ(gl.Calls("glEnableClientState"),
              (std::vector<std::string>{"glEnableClientState " + std::to_string(GL_VERTEX_ARRAY)}));
    EXPECT_EQ(gl.Calls("glLineStipple"), (std::vector<std::string>{"glLineStipple 1 21845"}));
}

TEST_F(FakeCanvasTest, NoCanvasIsCurrentAfterFlushEndAccessOrItsDestruction)
{
    Reference<Canvas> a = Make(10, 10, 1);
    Reference<Canvas> b = Make(10, 10, 1);
    a->SetCurrent();
    b->Flush();
    EXPECT_EQ(renderer->GetCurrent(), nullptr);
    EXPECT_EQ(Of(*b).clip, Common::OpenGL::Canvas::kUnclipped);

    a->SetCurrent();
    renderer->EndAccess();
    EXPECT_EQ(renderer->GetCurrent(), nullptr);

    a->SetCurrent();
    // Destroying a canvas clears the current one just when it is that canvas, so losing b leaves a
    // in place.
    b = Reference<Canvas>();
    EXPECT_EQ(renderer->GetCurrent(), a.Get());
    a = Reference<Canvas>();
    EXPECT_EQ(renderer->GetCurrent(), nullptr);
}

TEST_F(FakeCanvasTest, MakingAndDestroyingACanvasLeavesTheRenderersContextCurrent)
{
    Reference<Canvas> canvas(renderer->CreateCanvas(nullptr));
    EXPECT_EQ(backend.current, Platform().context);
    canvas->SetSize({10, 10}, 1);
    EXPECT_NE(backend.current, Platform().context);
    const Platform::Gl::Handle own = static_cast<OSX::OpenGL::Canvas&>(*canvas).context;
    canvas = Reference<Canvas>();
    EXPECT_EQ(backend.current, Platform().context);
    EXPECT_EQ(backend.Calls("DestroyContext " + std::to_string(own)).size(), 1u);
    // It shared the renderer's objects.
    EXPECT_EQ(backend.Calls("CreateContext").back(),
              "CreateContext " + std::to_string(Platform().pixelformat) + " " + std::to_string(Platform().context));
}

TEST_F(FakeCanvasTest, FlushPresentsWithAFlush)
{
    Reference<Canvas> canvas = Make(10, 10, 1);
    canvas->SetCurrent();
    gl.calls.clear();
    canvas->Flush();
    EXPECT_EQ(gl.calls, (std::vector<std::string>{"glFlush"}));
}

TEST_F(FakeCanvasTest, TexturesOfAWindowAreTheNullGraphic)
{
    Reference<Canvas> canvas = Make(10, 10, 1);
    Rect<float> r{0, 0, 1, 1};
    EXPECT_EQ(&canvas->CreateTextures(&r, &r, 1), &NullGraphic::null.Get());
    // The address is compared, so the shared null graphic itself must come back, with or without
    // rectangles.
    EXPECT_EQ(&canvas->CreateTextures(nullptr, nullptr, 0), &NullGraphic::null.Get());
    EXPECT_TRUE(canvas->Is<Canvas>());
    EXPECT_EQ(canvas->GetClass().key, Key("System::Canvas"));
}

TEST_F(FakeCanvasTest, ReadBackTurnsTheRowsTopFirst)
{
    Reference<Canvas> canvas = Make(2, 3, 1);
    // Bottom row first, as OpenGL gives it: rows of 1s, 2s and 3s.
    gl.framebuffer = {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3};
    gl.calls.clear();
    ExportedBitmap bitmap = canvas->ExportBitmap();
    EXPECT_EQ(std::vector<u8>(Get<1>(bitmap).begin(), Get<1>(bitmap).end()),
              (std::vector<u8>{3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(Get<1>(bitmap).GetCapacity(), 18u);
    // Rows here are 2 x 3 = 6 bytes; OpenGL's default pack alignment of 4 would pad them to 8 and
    // run past the 18-byte buffer, so the alignment is set to 1 before the read.
    EXPECT_EQ(gl.calls, (std::vector<std::string>{"glReadBuffer " + std::to_string(GL_FRONT),
                                                  "glPixelStorei " + std::to_string(GL_PACK_ALIGNMENT) + " 1",
                                                  "glReadPixels 0 0 2 3 " + std::to_string(GL_RGB) + " " +
                                                      std::to_string(GL_UNSIGNED_BYTE)}));
}

TEST_F(FakeCanvasTest, ReadBackOfMoreThan2GiBGivesTheEmptyBitmap)
{
    struct Case
    {
        int width, height, density;
    };
    // 3 x 40000 x 40000 wraps to 505032704 in 32 bits; 3 x 26755 x 26755 is just past 2^31 - 1.
    for (Case c : {Case{20000, 20000, 2}, Case{26755, 26755, 1}, Case{1, 0x7FFFFFFF, 1}})
    {
        // The limit applies to pixels after density: 20000 at density 2 is 40000 a side. The 1 x
        // 0x7FFFFFFF canvas wraps too, from 6442450941 to 2147483645, which as a 32-bit result
        // would pass for an allowed size.
        Reference<Canvas> canvas = Make(c.width, c.height, c.density);
        gl.readPixelsCalled = false;
        ExportedBitmap bitmap = canvas->ExportBitmap();
        EXPECT_FALSE(gl.readPixelsCalled) << c.width;
        EXPECT_EQ(Get<0>(bitmap).width, 0);
        EXPECT_EQ(Get<0>(bitmap).height, 0);
        EXPECT_EQ(Get<0>(bitmap).format, 0u);
        EXPECT_EQ(Get<0>(bitmap).density, 0u);
        EXPECT_EQ(Get<1>(bitmap).GetSize(), 0u);
    }
    // Just below the limit it still reads: 3 x 26754 x 26754 = 2147358348.
    Reference<Canvas> canvas = Make(26754, 1, 1);
    gl.readPixelsCalled = false;
    ExportedBitmap bitmap = canvas->ExportBitmap();
    EXPECT_TRUE(gl.readPixelsCalled);
    EXPECT_EQ(Get<1>(bitmap).GetSize(), 3u * 26754u);
}
TEST_F(FakeCanvasTest, ReadBackWithoutMemoryGivesTheEmptyBitmap)
{
    Reference<Canvas> canvas = Make(20, 10, 1);
    Testing::CountingAllocator refusing;
    refusing.FailNext(1);
    // The refusing allocator replaces the global one during the export alone; the canvas was made
    // before, so the refusal falls on the bitmap. The old pointer goes back before the checks, as
    // refusing is a local and must not stay reachable after the test.
    Strova::Detail::Allocator* standard = Strova::Detail::kStandardAllocator;
    Strova::Detail::kStandardAllocator = &refusing;
    gl.readPixelsCalled = false;
    ExportedBitmap bitmap = canvas->ExportBitmap();
    Strova::Detail::kStandardAllocator = standard;
    // Memory is asked for before OpenGL is, so a refusal leaves no read to undo.
    EXPECT_FALSE(gl.readPixelsCalled);
    EXPECT_EQ(Get<0>(bitmap).width, 0);
    EXPECT_EQ(Get<0>(bitmap).density, 0u);
    EXPECT_EQ(Get<1>(bitmap).GetSize(), 0u);
    EXPECT_EQ(refusing.GetLive(), 0u);
}
} // namespace
} // namespace GlTest
