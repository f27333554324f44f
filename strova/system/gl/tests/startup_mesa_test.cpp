// Start-up on Mesa: what the log shows, the capabilities and the configuration read back.
#include "strova/system/gl/null_renderer.h"
#include "strova/system/gl/tests/mesa_fixture.h"

#include <unistd.h>


namespace GlTest
{
namespace
{
using Lines = std::vector<std::pair<int, std::string>>;

// The cast is unchecked, so it is only for a renderer that Create built on OpenGL. The null
// renderer's test compares pointers instead.
Common::OpenGL& Gl(Renderer& renderer) { return static_cast<Common::OpenGL&>(renderer); }

TEST_F(MesaTest, EmptyConfigurationLogsTheDriverAsGlxinfoSeesIt)
{
    // The log has to be listening before Create, which writes the lines compared below.
    LogLines log;
    Reference<Renderer> renderer(Renderer::Create(Config({})));
    ASSERT_TRUE(renderer->Status());
    // The whole list is compared, so an additional line, such as the GL_EXTENSIONS one that an old
    // version logs, fails the test too.
    EXPECT_EQ(log.Get(), (Lines{{0, "GL_VERSION \"" + GlxinfoString("OpenGL version string") + "\""},
                                {0, "Vendor: " + GlxinfoString("OpenGL vendor string")},
                                {0, "Renderer: " + GlxinfoString("OpenGL renderer string")}}));
    EXPECT_EQ(renderer->GetType(), 0xC84A868Au);
    // Bit 0, the shader path, is clear because it was not asked for. With 5862769 at 0 the
    // old-version test finds flags 0 instead of 2.
    EXPECT_EQ(Gl(*renderer).flags, 2);
    // Starting at -1 keeps a query that writes nothing from passing for a real 0.
    GLint sampleBuffers = -1;
    glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
    // Whether there are sample buffers depends on the driver, so the expected value is taken from
    // the context itself and not fixed.
    EXPECT_EQ(Items(renderer->GetConfiguration()),
              (std::vector<std::pair<u32, u32>>{
                  {5862119, static_cast<u32>(sampleBuffers)}, {5862302, 1}, {5862353, 0}, {5862620, 0}, {5862769, 1}}));
    // The renderer's context is current, on a compatibility profile.
    EXPECT_EQ(reinterpret_cast<Platform::Gl::Handle>(glXGetCurrentContext()), static_cast<OSX::OpenGL&>(*renderer).context);
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    GLint alignment = 0;
    // Alignment 1 means rows are read back unpadded: at three bytes a pixel, a row of 5 pixels
    // takes 15 bytes, where OpenGL's default of 4 would give 16.
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 1);
}

TEST_F(MesaTest, WithoutAntiAliasingThereAreNoSampleBuffers)
{
    Reference<Renderer> renderer(Renderer::Create(Config({{5862119, 0}})));
    ASSERT_TRUE(renderer->Status());
    GLint sampleBuffers = -1;
    glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
    EXPECT_EQ(sampleBuffers, 0);
    EXPECT_EQ(Items(renderer->GetConfiguration())[0], (std::pair<u32, u32>{5862119, 0}));
}

TEST_F(MesaTest, AnOldVersionLooksForTheExtension)
{
    // Mesa reads the version override once a process: the check runs in a process of its own.
    if (!std::getenv("MESA_GL_VERSION_OVERRIDE"))
    {
        // readlink adds no terminating zero. The zeroed buffer and the size less one make sure
        // that there is one.
        char self[4096] = {};
        ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
        setenv("MESA_GL_VERSION_OVERRIDE", "2.1", 1);
        // The child inherits the variable and so skips this block, which is what ends the
        // recursion. The filter keeps it to this one test.
        const Testing::ToolRun run =
            Testing::RunProgram({self, "--gtest_filter=MesaTest.AnOldVersionLooksForTheExtension"});
        // Left set, the variable would send a repeated run of this test down the child's branch in
        // this process.
        unsetenv("MESA_GL_VERSION_OVERRIDE");
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        return;
    }
    LogLines log;
    Reference<Renderer> renderer(Renderer::Create(Config({{5862769, 0}})));
    ASSERT_TRUE(renderer->Status());
    const Lines lines = log.Get();
    // An old version logs four lines, with the extension list between the version and the vendor.
    ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
    // rfind with position 0 can match only at the start, so a result of 0 means that the line
    // begins with this text.
    EXPECT_EQ(lines[0].second.rfind("GL_VERSION \"2.1 Mesa ", 0), 0u) << lines[0].second;
    EXPECT_EQ(lines[1].second.rfind("GL_EXTENSIONS ", 0), 0u);
    EXPECT_EQ(lines[2].second, "Vendor: " + GlxinfoString("OpenGL vendor string"));
    EXPECT_EQ(lines[3].second, "Renderer: " + GlxinfoString("OpenGL renderer string"));
    // The EXT names were loaded; texture rendering is off, so the default binding does nothing.
    EXPECT_EQ(reinterpret_cast<void*>(Common::OpenGL::glGenFramebuffers),
              Platform::Gl::GetBackend()->GetProcAddress("glGenFramebuffersEXT"));
    EXPECT_EQ(Gl(*renderer).flags, 0);
    // With 5862769 at 0 no resolve framebuffer exists, and binding one goes to a function that
    // stands in for the driver's.
    EXPECT_EQ(Gl(*renderer).resolve_framebuffer, 0u);
    EXPECT_EQ(Common::OpenGL::glBindFramebuffer, &Common::OpenGL::Private::glBindFramebuffer_NULL);
}

TEST_F(MesaTest, OffKeyGivesTheNullRenderer)
{
    LogLines log;
    Reference<Renderer> renderer(Renderer::Create(Config({{5862565, 1}})));
    // The very same shared object is expected, not just one of the same type. The empty log and
    // the absent context show that start-up on OpenGL was never begun.
    EXPECT_EQ(renderer.Get(), &NullRenderer::null.Get());
    EXPECT_TRUE(log.Get().empty());
    EXPECT_EQ(glXGetCurrentContext(), nullptr);
}

TEST_F(MesaTest, TeardownLeavesNoContextCurrent)
{
    {
        // The inner block drops the reference at its closing brace, so the check after it sees the
        // state once the renderer is gone.
        Reference<Renderer> renderer(Renderer::Create(Config({})));
        ASSERT_TRUE(renderer->Status());
    }
    EXPECT_EQ(glXGetCurrentContext(), nullptr);
    // And a second renderer starts as the first did.
    Reference<Renderer> again(Renderer::Create(Config({})));
    EXPECT_TRUE(again->Status());
}

TEST_F(MesaTest, ViewportSetUpLoadsTheOrthographicProjection)
{
    Reference<Renderer> renderer(Renderer::Create(Config({})));
    ASSERT_TRUE(renderer->Status());
    Common::OpenGL& gl = Gl(*renderer);
    // OpenGL returns matrices column by column, so elements 12 and 13 are the x and y translation.
    auto read = [](GLenum name) {
        std::vector<float> m(16);
        glGetFloatv(name, m.data());
        return m;
    };
    auto expectNear = [](const std::vector<float>& got, const std::vector<float>& want) {
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(got[i], want[i], 1e-6) << "element " << i;
    };
    const std::vector<float> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Projection mode is chosen on purpose: finding modelview afterwards proves that the viewport
    // call itself switches back.
    glMatrixMode(GL_PROJECTION);
    // 2 / 800 is 0.0025 and -2 / 600 is -1 / 300, so the point (0, 0) lands at (-1, 1), the top
    // left. Density 2 enlarges only the viewport, to 1600 x 1200.
    gl.initviewport_down(gl, {800, 600}, 2);
    expectNear(read(GL_PROJECTION_MATRIX),
               {0.0025f, 0, 0, 0, 0, -1.0f / 300, 0, 0, 0, 0, -2, 0, -1, 1, -1, 1});
    expectNear(read(GL_MODELVIEW_MATRIX), identity);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, 1600, 1200}));
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);

    // With y up the factor 2 / 128 is positive, and (0, 0) lands at (-1, -1), the bottom left.
    gl.initviewport_up(gl, {256, 128}, 1);
    const std::vector<float> up = read(GL_PROJECTION_MATRIX);
    EXPECT_FLOAT_EQ(up[0], 0.0078125f);
    EXPECT_FLOAT_EQ(up[5], 0.015625f);
    EXPECT_FLOAT_EQ(up[12], -1.0f);
    EXPECT_FLOAT_EQ(up[13], -1.0f);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, 256, 128}));

    // Releasing the matrix state has to leave the vertex array on.
    gl.deinit_matrix(gl);
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
}
} // namespace
} // namespace GlTest
