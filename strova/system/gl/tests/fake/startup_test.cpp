// Start-up, capabilities, the error check, the pools and teardown, over the recording OpenGL.
#include "strova/system/gl/null_renderer.h"
#include "strova/system/gl/tests/fake/fake_gl_fixture.h"
#include "strova/system/osx/osx_window.h"
#include "strova/system/osx/screen.h"

#include <gtest/gtest.h>

#include <cmath>

namespace GlTest
{
namespace
{
using namespace Strova;
using namespace Strova::System;
using Lines = std::vector<std::pair<int, std::string>>;

// The cast is unchecked, so pass only a renderer that Create really built on OpenGL. A failed
// start returns the shared NullRenderer, and reading `flags` through this on that object would be
// undefined behaviour.
Common::OpenGL& Gl(Renderer& renderer) { return static_cast<Common::OpenGL&>(renderer); }

TEST_F(FakeGlTest, EmptyConfigurationStartsOnTheFixedFunctionPathWithFramebuffers)
{
    // LogLines notes the queue's line count when it is made, so it has to come before Create or
    // the start-up lines would fall outside its range.
    LogLines log;
    Reference<Renderer> renderer(Renderer::Create(Config({})));
    ASSERT_TRUE(renderer->Status());
    EXPECT_EQ(renderer->GetType(), Key("OpenGL").value);
    EXPECT_EQ(Gl(*renderer).flags, 2);
    EXPECT_NE(Gl(*renderer).resolve_framebuffer, 0u);
    // Anti-aliasing asks for 4 samples, on a single-buffered configuration of the renderer's own.
    EXPECT_EQ(backend.Calls("ChooseConfig"), (std::vector<std::string>{"ChooseConfig 1 4"}));
    // Later tests pick entries out of this list by position, such as [0] for 5862119 and [4] for
    // 5862769, so a change of order here breaks them as well.
    EXPECT_EQ(Items(renderer->GetConfiguration()),
              (std::vector<std::pair<u32, u32>>{{5862119, 1}, {5862302, 1}, {5862353, 0}, {5862620, 0}, {5862769, 1}}));
    // Version 2.1: the extension list is read, and the EXT entries are loaded.
    EXPECT_EQ(log.Get(), (Lines{{0, "GL_VERSION \"2.1 Mesa 22.3.6\""},
                                {0, "GL_EXTENSIONS GL_ARB_framebuffer_object GL_EXT_framebuffer_blit"},
                                {0, "Vendor: Fake"},
                                {0, "Renderer: Recorder"}}));
    // Calls also matches entries longer than the text it is given, so a lookup of the core name
    // would appear in this list too. The single EXT entry shows that 2.1 tries only that name.
    EXPECT_EQ(backend.Calls("GetProcAddress glGenFramebuffers"),
              (std::vector<std::string>{"GetProcAddress glGenFramebuffersEXT"}));
    EXPECT_TRUE(gl.clientStates.count(GL_VERTEX_ARRAY));
    // The renderer's context is current on its pbuffer.
    EXPECT_EQ(backend.current, static_cast<OSX::OpenGL&>(*renderer).context);
    EXPECT_EQ(backend.currentDrawable, static_cast<OSX::OpenGL&>(*renderer).pbuffer);
}

TEST_F(FakeGlTest, StartUpStateIsSetInOrder)
{
    Reference<Renderer> renderer(Renderer::Create(Config({})));
    std::vector<std::string> state;
    // The text and limit queries change no state, so they are left out. What remains is compared
    // as a whole, and an extra, missing or swapped call fails the test.
    for (const std::string& call : gl.calls)
        if (call.rfind("glGetString", 0) != 0 && call.rfind("glGetIntegerv", 0) != 0) state.push_back(call);
    // 21845 is 0x5555, so with a factor of 1 the stipple alternates one pixel on and one off. An
    // alignment of 1 lets pixel rows of any byte width follow each other without padding, where
    // OpenGL's default of 4 would round each row up. The vertex array state comes last and belongs
    // to the fixed-function path.
    const std::vector<std::string> expected = {
        "glDisable " + std::to_string(GL_DEPTH_TEST),
        "glEnable " + std::to_string(GL_SCISSOR_TEST),
        "glEnable " + std::to_string(GL_BLEND),
        "glBlendFunc " + std::to_string(GL_SRC_ALPHA) + " " + std::to_string(GL_ONE_MINUS_SRC_ALPHA),
        "glLineStipple 1 21845",
        "glTexEnvi " + std::to_string(GL_TEXTURE_ENV) + " " + std::to_string(GL_TEXTURE_ENV_MODE) + " " +
            std::to_string(GL_MODULATE),
        "glPixelStorei " + std::to_string(GL_UNPACK_ALIGNMENT) + " 1",
        "glPixelStorei " + std::to_string(GL_PACK_ALIGNMENT) + " 1",
        "glColorMask 1 1 1 1",
        "glGenFramebuffers 1",
        "glEnableClientState " + std::to_string(GL_VERTEX_ARRAY),
    };
    EXPECT_EQ(state, expected);
}

TEST_F(FakeGlTest, VersionTexts)
{
    struct Case
    {
        const char* text;
        float version;
        const char* logged;
    };
    // The number is read where more text follows it, so "2.1 Mesa 22.3.6" gives 2.1, while a bare
    // "3.3" gives 0. The log line quotes the text in either case, which keeps the driver's answer
    // visible even when the version reads as 0.
    const Case cases[] = {
        {"2.1 Mesa 22.3.6", 2.1f, "GL_VERSION \"2.1 Mesa 22.3.6\""},
        {"4.1 Metal - 83.1", 4.1f, "GL_VERSION \"4.1 Metal - 83.1\""},
        {"3.3", 0.0f, "GL_VERSION \"3.3\""},
        {"", 0.0f, "GL_VERSION \"\""},
        // A driver without the text reads as the empty one.
        {nullptr, 0.0f, "GL_VERSION \"\""},
    };
    for (const Case& c : cases)
    {
        LogLines log;
        gl.version = c.text;
        EXPECT_FLOAT_EQ(Common::OpenGL::GetVersion(), c.version) << (c.text ? c.text : "(null)");
        EXPECT_EQ(log.Get(), (Lines{{0, c.logged}}));
    }
}

TEST_F(FakeGlTest, ExtensionSearchIgnoresCaseAndMatchesAnyPart)
{
    struct Case
    {
        const char* list;
        const char* name;
        bool found;
    };
    // The name is looked for inside the whole list as plain text, not word by word. "GL_ARB_frame"
    // is therefore found within GL_ARB_framebuffer_object, but the longer
    // "GL_ARB_framebuffer_objects" is not. An empty name is found in any of these lists, even a
    // null one, so a true result for it says nothing about the driver.
    const Case cases[] = {
        {"GL_EXT_blend GL_ARB_framebuffer_object", "gl_arb_framebuffer_object", true},
        {"GL_EXT_blend GL_ARB_framebuffer_object", "GL_ARB_frame", true},
        {"GL_EXT_blend GL_ARB_framebuffer_object", "", true},
        {"GL_EXT_blend GL_ARB_framebuffer_object", "GL_ARB_framebuffer_objects", false},
        {"GL_EXT_blend", "GL_EXT_blend_minmax", false},
        {nullptr, "GL_EXT_blend", false},
        {nullptr, "", true},
    };
    for (const Case& c : cases)
    {
        LogLines log;
        gl.extensions = c.list;
        EXPECT_EQ(Common::OpenGL::CheckExtension(c.name), c.found) << c.name;
        // The list is logged on each check, whether or not the name is found. A null list is
        // swapped for "" here because adding a null pointer to a std::string is undefined.
        EXPECT_EQ(log.Get(), (Lines{{0, std::string("GL_EXTENSIONS ") + (c.list ? c.list : "")}}));
    }
}

TEST_F(FakeGlTest, FramebuffersNeedBothLimitsAt4096)
{
    struct Case
    {
        GLint texture;
        GLint renderbuffer;
        u8 flags;
    };
    // A renderbuffer limit of 0 stands for a context without the query: the texture limit counts.
    const Case cases[] = {{8192, 2048, 0}, {2048, 8192, 0}, {4096, 4096, 2}, {8192, 0, 2}, {2048, 0, 0}};
    for (const Case& c : cases)
    {
        // Each case resets the fake first and sets its limits afterwards. The renderer of the
        // previous case is already gone by then, since it is released at the end of the loop body.
        Testing::FakeGl::Reset();
        gl.maxTextureSize = c.texture;
        gl.maxRenderbufferSize = c.renderbuffer;
        Reference<Renderer> renderer(Renderer::Create(Config({})));
        EXPECT_EQ(Gl(*renderer).flags, c.flags) << c.texture << " " << c.renderbuffer;
        // The flag and the resolve framebuffer go together: either flags is 2 and the name is
        // non-zero, or both are 0. For 8192 and 2048 the smaller limit is under 4096, so neither
        // is set.
        EXPECT_EQ(Gl(*renderer).resolve_framebuffer != 0, c.flags == 2);
    }
}

TEST_F(FakeGlTest, WithoutFramebuffersTheDefaultBindingMakesNoCall)
{
    // The entries are there, but texture rendering is switched off.
    Reference<Renderer> renderer(Renderer::Create(Config({{5862769, 0}})));
    EXPECT_EQ(Gl(*renderer).flags, 0);
    EXPECT_EQ(Gl(*renderer).resolve_framebuffer, 0u);
    EXPECT_EQ(Gl(*renderer).render_targets.GetCapacity(), 0u);
    // The lookup did take place, which shows that the setting, not a missing entry, is what turned
    // framebuffers off.
    EXPECT_FALSE(backend.Calls("GetProcAddress glBindFramebufferEXT").empty());
    // Start-up has already recorded calls, so they are dropped here and anything in the list
    // afterwards can only come from the bind.
    gl.calls.clear();
    Common::OpenGL::glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_TRUE(gl.calls.empty()) << ::testing::PrintToString(gl.calls);
    EXPECT_EQ(Items(renderer->GetConfiguration())[4], (std::pair<u32, u32>{5862769, 0}));
}

TEST_F(FakeGlTest, NewerVersionsLoadTheCoreNamesAndReadNoExtensions)
{
    LogLines log;
    gl.version = "4.1 Metal - 83.1";
    Reference<Renderer> renderer(Renderer::Create(Config({})));
    // At 4.1 framebuffers are part of core OpenGL, so flags still becomes 2 although the extension
    // list is never read.
    EXPECT_TRUE(log.Starting("GL_EXTENSIONS").empty());
    EXPECT_EQ(backend.Calls("GetProcAddress glGenFramebuffers"),
              (std::vector<std::string>{"GetProcAddress glGenFramebuffers"}));
    EXPECT_EQ(Gl(*renderer).flags, 2);
}

TEST_F(FakeGlTest, OldDriversWithoutTheExtensionGetNoFramebuffers)
{
    gl.extensions = "GL_EXT_blend_minmax";
    Reference<Renderer> renderer(Renderer::Create(Config({})));
    // The list is read but lacks the framebuffer extension, so the entries are not even looked up.
    // Asking for them would prove little, as a driver may return an address for a routine it does
    // not support.
    EXPECT_TRUE(backend.Calls("GetProcAddress glGenFramebuffers").empty());
    EXPECT_EQ(Gl(*renderer).flags, 0);
    // The substitutes stand in for the missing entries.
    EXPECT_EQ(Common::OpenGL::glBindFramebuffer, &Common::OpenGL::Private::glBindFramebuffer_NULL);
    EXPECT_EQ(Common::OpenGL::glGenerateMipmap, &Common::OpenGL::Private::GenerateMipmap);
}

TEST_F(FakeGlTest, AShaderRequestWhoseProgramsDoNotLinkEndsOnTheFixedFunctionPath)
{
    gl.failLinkFrom = 1;
    Reference<Renderer> renderer(Renderer::Create(Config({{5862620, 1}})));
    EXPECT_EQ(Gl(*renderer).flags, 2);
    // All three routines must come from LegacyMatrix. A mix of the two paths would set up matrices
    // one way and tear them down another.
    EXPECT_EQ(Gl(*renderer).deinit_matrix, &Common::OpenGL::LegacyMatrix::Deinit);
    EXPECT_EQ(Gl(*renderer).initviewport_down, &Common::OpenGL::LegacyMatrix::InitViewPort<true>);
    EXPECT_EQ(Gl(*renderer).initviewport_up, &Common::OpenGL::LegacyMatrix::InitViewPort<false>);
    EXPECT_TRUE(gl.clientStates.count(GL_VERTEX_ARRAY));
    // The configuration reports what is in use, not what was asked for: 5862620 went in as 1 and
    // reads back as 0. The framebuffers do not depend on the shaders, so flags above stays at 2.
    EXPECT_EQ(Items(renderer->GetConfiguration())[3], (std::pair<u32, u32>{5862620, 0}));
}

TEST_F(FakeGlTest, ErrorsAreLoggedOnePerCheckWithTheLabel)
{
    struct Case
    {
        std::deque<GLenum> pending;
        Lines logged;
    };
    const Case cases[] = {
        {{0x8031}, {{1, "OpenGL::Init GL_TABLE_TOO_LARGE"}}},
        {{0x0508}, {{1, "OpenGL::Init (unknown)"}}},
        // The entry check takes one, the exit check the next; the third waits for a later check.
        {{0x0500, 0x0501, 0x0502}, {{1, "OpenGL::Init GL_INVALID_ENUM"}, {1, "OpenGL::Init GL_INVALID_VALUE"}}},
        {{0x0503, 0x0504}, {{1, "OpenGL::Init GL_STACK_OVERFLOW"}, {1, "OpenGL::Init GL_STACK_UNDERFLOW"}}},
        {{0x0505, 0x0506}, {{1, "OpenGL::Init GL_OUT_OF_MEMORY"}, {1, "OpenGL::Init GL_INVALID_FRAMEBUFFER_OPERATION"}}},
        {{0x0507}, {{1, "OpenGL::Init GL_CONTEXT_LOST"}}},
    };
    for (const Case& c : cases)
    {
        Testing::FakeGl::Reset();
        // The errors are queued before Create because the first check runs on entry to Init and
        // would otherwise find nothing.
        gl.errors = c.pending;
        LogLines log;
        Reference<Renderer> renderer(Renderer::Create(Config({})));
        // The prefix with its colons keeps only the error check's lines. The version, vendor and
        // renderer lines are logged as well and would upset an exact comparison.
        EXPECT_EQ(log.Starting("OpenGL::"), c.logged);
        // Nothing else follows from an error: the renderer runs.
        EXPECT_TRUE(renderer->Status());
    }
}

TEST_F(FakeGlTest, NullTextsReadAsEmpty)
{
    gl.vendor = nullptr;
    gl.renderer = nullptr;
    gl.version = nullptr;
    gl.extensions = nullptr;
    LogLines log;
    Reference<Renderer> renderer(Renderer::Create(Config({})));
    // A null version reads as 0, which takes the route of old drivers and so reads the extension
    // list. That list is empty too, no framebuffer extension is found, and flags ends at 0.
    EXPECT_EQ(log.Get(), (Lines{{0, "GL_VERSION \"\""}, {0, "GL_EXTENSIONS "}, {0, "Vendor: "}, {0, "Renderer: "}}));
    EXPECT_EQ(Gl(*renderer).flags, 0);
}

TEST_F(FakeGlTest, PoolsHandOutTheLastNameGivenBack)
{
    Common::OpenGL::Objects pool;
    // No renderer owns this pool, so its generate routine is bound by hand to the recorder's
    // glGenBuffers.
    pool.generate_fn = reinterpret_cast<Common::OpenGL::Objects::GenerateFn>(Testing::FakeGl::Lookup("glGenBuffers"));
    gl.nextName = 40;
    // Released names are stacked: 5 then 9 go in, so 9 then 5 come out, with no OpenGL call. Only
    // the third Acquire finds the pool empty and generates a name, which is 40 from nextName.
    // Release takes names the pool never made, which lets the test choose them.
    pool.Release(5);
    pool.Release(9);
    EXPECT_EQ(pool.Acquire(), 9u);
    EXPECT_EQ(pool.Acquire(), 5u);
    EXPECT_TRUE(gl.Calls("glGenBuffers").empty());
    EXPECT_EQ(pool.Acquire(), 40u);
    EXPECT_EQ(gl.Calls("glGenBuffers"), (std::vector<std::string>{"glGenBuffers 1"}));
    // Before Init binds OpenGL's routines the pool makes name 1 and deletes nothing.
    Common::OpenGL::Objects placeholder;
    EXPECT_EQ(placeholder.Acquire(), 1u);
}

TEST_F(FakeGlTest, TeardownDeletesEachPoolInOneCall)
{
    LogLines log;
    {
        // The inner block ends the renderer's life while the log and the recorders are still there
        // to be checked. `r` refers into the renderer and must not be used after it.
        Reference<Renderer> renderer(Renderer::Create(Config({})));
        Common::OpenGL& r = Gl(*renderer);
        r.textures.Release(7);
        r.textures.Release(8);
        r.buffers.Release(3);
        r.buffers.Release(4);
        r.buffers.Release(5);
        // Both records are emptied last, so what they hold after the block is teardown alone.
        gl.calls.clear();
        backend.calls.clear();
    }
    // The first number is the count and the rest are the names: "glDeleteTextures 2 7 8" deletes
    // two textures, 7 and 8, in the order they were released. The framebuffer with name 1 is the
    // one generated at start-up.
    EXPECT_EQ(gl.Calls("glDelete"), (std::vector<std::string>{"glDeleteFramebuffers 1 1", "glDeleteTextures 2 7 8",
                                                              "glDeleteBuffers 3 3 4 5"}));
    EXPECT_EQ(log.Starting("~OpenGL"), (Lines{{0, "~OpenGL"}}));
    // Made current to tear down, then nothing is current and the context and pbuffer go.
    ASSERT_GE(backend.calls.size(), 4u);
    // The assertion above guards this index. OpenGL deletes act on the current context, so the
    // renderer's own must be current before the pools are emptied.
    EXPECT_EQ(backend.calls[0].rfind("MakeCurrent", 0), 0u);
    EXPECT_EQ(backend.current, 0u);
    EXPECT_EQ(backend.Calls("DestroyDrawable").size(), 1u);
    EXPECT_EQ(backend.Calls("DestroyContext").size(), 1u);
}

TEST_F(FakeGlTest, OffKeyGivesTheNullRendererAndKeepsTrueFullscreen)
{
    display.screens = {Platform::Display::Screen{0, 0, 1440, 900, 2}};
    Rebuild();
    g_truefullscreen = false;
    // With 5862565 set, Create never reaches the backend, yet g_enableretina is still worked out.
    // It turns true for the density 2 screen here, and false below where 5862353 is 0.
    // g_truefullscreen keeps the value set above.
    Reference<Renderer> renderer(Renderer::Create(Config({{5862565, 1}, {5862302, 1}})));
    EXPECT_EQ(renderer.Get(), &NullRenderer::null.Get());
    EXPECT_FALSE(renderer->Status());
    EXPECT_EQ(renderer->GetType(), 0u);
    EXPECT_EQ(renderer->GetConfiguration().GetSize(), 0u);
    EXPECT_TRUE(g_enableretina);
    EXPECT_FALSE(g_truefullscreen);
    EXPECT_TRUE(backend.calls.empty());

    Reference<Renderer> second(Renderer::Create(Config({{5862565, 1}, {5862353, 0}})));
    EXPECT_FALSE(g_enableretina);
    // These globals outlive the test, so the value is put back for the tests that run after it.
    g_truefullscreen = true;
}

TEST_F(FakeGlTest, HighDensityScreensHalveTheSamples)
{
    display.screens = {Platform::Display::Screen{0, 0, 1440, 900, 2}};
    Rebuild();
    Reference<Renderer> renderer(Renderer::Create(Config({})));
    // The usual 4 samples are divided by the screen's density of 2, which leaves 2.
    EXPECT_EQ(backend.Calls("ChooseConfig"), (std::vector<std::string>{"ChooseConfig 1 2"}));
    EXPECT_EQ(Items(renderer->GetConfiguration())[2], (std::pair<u32, u32>{5862353, 1}));
    g_enableretina = false;
}

TEST_F(FakeGlTest, WithoutSampleBuffersAntiAliasingReadsOff)
{
    backend.hasSamples = false;
    Reference<Renderer> renderer(Renderer::Create(Config({})));
    ASSERT_TRUE(renderer->Status());
    // The first request with samples finds no match, so a second one asks for none. Start-up
    // succeeds on that, and 5862119 reads back as 0 although it was not switched off.
    EXPECT_EQ(backend.Calls("ChooseConfig"), (std::vector<std::string>{"ChooseConfig 1 4", "ChooseConfig 0 1"}));
    EXPECT_EQ(Items(renderer->GetConfiguration())[0], (std::pair<u32, u32>{5862119, 0}));

    backend.calls.clear();
    Reference<Renderer> plain(Renderer::Create(Config({{5862119, 0}})));
    // With anti-aliasing switched off there is no first attempt with samples, so only the plain
    // request is made.
    EXPECT_EQ(backend.Calls("ChooseConfig"), (std::vector<std::string>{"ChooseConfig 0 1"}));
}

TEST_F(FakeGlTest, AStepThatFailsGivesTheNullRendererAndReleasesWhatWasMade)
{
    struct Case
    {
        const char* name;
        void (*script)(Platform::Gl::Fake&);
        const char* logged;
        size_t contexts;
        size_t drawables;
    };
    // The two counts follow how far start-up got. A failed configuration or context leaves nothing
    // to destroy, a failed pbuffer leaves one context, and a failure to make it current leaves
    // both a context and a pbuffer.
    const Case cases[] = {
        {"no configuration", [](Platform::Gl::Fake& f) { f.hasConfig = false; },
         "OpenGL could not start: no configuration", 0, 0},
        {"context", [](Platform::Gl::Fake& f) { f.contextFails = true; },
         "OpenGL could not start: the context could not be made", 0, 0},
        {"pbuffer", [](Platform::Gl::Fake& f) { f.pbufferFails = true; },
         "OpenGL could not start: the pbuffer could not be made", 1, 0},
        {"current", [](Platform::Gl::Fake& f) { f.makeCurrentFails = true; },
         "OpenGL could not start: the context could not be made current", 1, 1},
    };
    for (const Case& c : cases)
    {
        // Each case has a backend of its own, so neither its failure switch nor its recorded calls
        // reach the next case.
        Platform::Gl::Fake failing;
        failing.lookup = &Testing::FakeGl::Lookup;
        c.script(failing);
        Platform::Gl::SetBackend(&failing);
        Testing::FakeGl::Reset();
        LogLines log;
        Reference<Renderer> renderer(Renderer::Create(Config({})));
        EXPECT_EQ(renderer.Get(), &NullRenderer::null.Get()) << c.name;
        EXPECT_EQ(log.Get(), (Lines{{1, c.logged}})) << c.name;
        // No OpenGL text is read from a context that is not there.
        EXPECT_TRUE(gl.calls.empty()) << c.name << ::testing::PrintToString(gl.calls);
        EXPECT_EQ(failing.Calls("DestroyContext").size(), c.contexts) << c.name;
        EXPECT_EQ(failing.Calls("DestroyDrawable").size(), c.drawables) << c.name;
        // The shared backend goes back before `failing` leaves scope, or the global pointer would
        // dangle. The checks above are EXPECT and not ASSERT, so a failed one still gets here.
        Platform::Gl::SetBackend(&backend);
    }
}

TEST_F(FakeGlTest, TheFactoryStandsInForCreate)
{
    // Being static, it can be used in the lambda below without a capture.
    static Renderer* made = nullptr;
    made = &NullRenderer::null.Get();
    System::Detail::SetRendererFactory([](const Renderer::Configuration& c) -> Renderer* {
        EXPECT_EQ(c.GetSize(), 1u);
        return made;
    });
    Reference<Renderer> renderer(Renderer::Create(Config({{5862620, 1}})));
    EXPECT_EQ(renderer.Get(), made);
    EXPECT_TRUE(backend.calls.empty());
    // The factory stays in place across calls to Create until it is cleared. Left set, it would
    // also answer the next Create and any later test.
    System::Detail::SetRendererFactory(nullptr);
    Reference<Renderer> own(Renderer::Create(Config({})));
    EXPECT_TRUE(own->Status());
}

// The headless loop has no GLX: the null renderer, and a line that says why.
class HeadlessGlTest : public Testing::AppFixture
{
};

TEST_F(HeadlessGlTest, NoDisplayGivesTheNullRenderer)
{
    LogLines log;
    Reference<Renderer> renderer(Renderer::Create(Config({})));
    EXPECT_EQ(renderer.Get(), &NullRenderer::null.Get());
    EXPECT_EQ(log.Get(), (Lines{{1, "GLX not available"}}));
}

TEST_F(HeadlessGlTest, NullObjects)
{
    Renderer& renderer = NullRenderer::null.Get();
    Canvas* canvas = renderer.CreateCanvas(nullptr);
    EXPECT_EQ(canvas, &NullCanvas::null.Get());
    EXPECT_EQ(renderer.CreateBitmap(true, true), canvas);
    // There is no current canvas, and this is a plain null pointer rather than the null canvas, so
    // callers have to check it.
    EXPECT_EQ(renderer.GetCurrent(), nullptr);
    Point<float> points[2] = {{0, 0}, {1, 1}};
    Graphic& graphic = renderer.CreatePrimitives(kPrimitiveLines, ArrayViewOfType<const Point<float>>(points, 2), 0, 1);
    EXPECT_EQ(&graphic, &NullGraphic::null.Get());
    EXPECT_EQ(&canvas->CreateTextures(nullptr, nullptr, 0), &graphic);
    // The null canvas measures 1 by 1 and not 0 by 0, so dividing by its size stays defined. The
    // bitmap exported below is empty all the same, with a size, format and density of 0.
    EXPECT_EQ(canvas->GetSize(), (Size<int>{1, 1}));
    EXPECT_EQ(canvas->GetPixelDensity(), 1);
    EXPECT_EQ(canvas->GetPixelSize(), (Size<float>{1, 1}));
    ExportedBitmap bitmap = canvas->ExportBitmap();
    EXPECT_EQ(Get<0>(bitmap).width, 0);
    EXPECT_EQ(Get<0>(bitmap).height, 0);
    EXPECT_EQ(Get<0>(bitmap).format, 0u);
    EXPECT_EQ(Get<0>(bitmap).density, 0u);
    EXPECT_EQ(Get<1>(bitmap).GetSize(), 0u);
    // Held and let go, the null objects stay.
    {
        // Dropping the last Reference must not destroy these shared objects. The checks after this
        // block use the same pointers and would otherwise read freed memory.
        Reference<Canvas> held(canvas);
        Reference<Graphic> drawn(&graphic);
    }
    EXPECT_TRUE(canvas->Is<Canvas>());
    // The null objects report the class key of the interface they stand for, not one of their own.
    EXPECT_EQ(canvas->GetClass().key, Key("System::Canvas"));
    EXPECT_EQ(graphic.GetClass().key, Key("System::Graphic"));
    EXPECT_EQ(Strova::Detail::NullInstance<Renderer>::instance, &renderer);
    EXPECT_EQ(Strova::Detail::NullInstance<Canvas>::instance, canvas);
    EXPECT_EQ(Strova::Detail::NullInstance<Graphic>::instance, &graphic);
}
} // namespace
} // namespace GlTest
