// Window canvases on Mesa: the boxes OpenGL holds, the current context and the child window
// the X tools see.
#include "strova/system/gl/tests/mesa_fixture.h"

#include <array>
#include <regex>

namespace GlTest
{
namespace
{
// Suits names that OpenGL answers with up to four integers, such as GL_VIEWPORT and
// GL_SCISSOR_BOX: glGetIntegerv writes as many values as the name has and knows nothing of the
// array's size.
std::array<GLint, 4> Read(GLenum name)
{
    std::array<GLint, 4> box{};
    glGetIntegerv(name, box.data());
    return box;
}

// The children xwininfo lists for a window, as "WxH+X+Y".
std::vector<std::string> Children(const Testing::ToolResult& report)
{
    std::vector<std::string> found;
    // Captures the first geometry on a child's line, which is relative to the parent; the absolute
    // position printed after it is ignored. A minus may follow the sign, so a child left of its
    // parent, printed as 100x50+-5+0, still matches.
    static const std::regex child(R"(^\s+0x[0-9a-f]+ .*:\s+\(.*\)\s+(\d+x\d+[+-]-?\d+[+-]-?\d+))");
    std::size_t start = 0;
    while (start < report.output.size())
    {
        const std::size_t end = report.output.find('\n', start);
        const std::string line = report.output.substr(start, end - start);
        std::smatch match;
        if (std::regex_search(line, match, child)) found.push_back(match[1]);
        // A last line without a newline ends the loop here; going on would make start npos + 1,
        // which is 0, and read the report again without end.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return found;
}

TEST_F(MesaTest, ClipAndViewportAreWhatOpenGLHolds)
{
    Reference<Renderer> renderer(Renderer::Create(Config({})));
    ASSERT_TRUE(renderer->Status());
    Reference<Canvas> canvas = MakeCanvas(*renderer, 400, 300, 2);
    renderer->BeginAccess();
    canvas->SetCurrent();
    canvas->SetClip(10, 20, 100, 50);
    // At density 2 everything doubles, and OpenGL counts y from the bottom: (300 - 20 - 50) * 2 =
    // 460.
    EXPECT_EQ(Read(GL_SCISSOR_BOX), (std::array<GLint, 4>{20, 460, 200, 100}));
    canvas->Flush();
    EXPECT_EQ(renderer->GetCurrent(), nullptr);
    canvas->SetCurrent();
    EXPECT_EQ(Read(GL_VIEWPORT), (std::array<GLint, 4>{0, 0, 800, 600}));
    // The earlier clip is gone after the flush. The box now reaches down from the canvas's top
    // edge, 600 - 32767 = -32167, and so takes in all 800x600 pixels.
    EXPECT_EQ(Read(GL_SCISSOR_BOX), (std::array<GLint, 4>{0, -32167, 32767, 32767}));
    // The canvas draws through its own context.
    EXPECT_EQ(reinterpret_cast<Platform::Gl::Handle>(glXGetCurrentContext()),
              static_cast<OSX::OpenGL::Canvas&>(*canvas).context);
    renderer->EndAccess();
}

TEST_F(MesaTest, MakingAndDestroyingACanvasLeavesTheRenderersContextCurrent)
{
    Reference<Renderer> renderer(Renderer::Create(Config({})));
    ASSERT_TRUE(renderer->Status());
    const auto own = static_cast<OSX::OpenGL&>(*renderer).context;
    System::Window& window = Show(200, 100);
    Reference<Canvas> canvas(renderer->CreateCanvas(window.GetSystemWindow()));
    EXPECT_EQ(reinterpret_cast<Platform::Gl::Handle>(glXGetCurrentContext()), own);
    canvas->SetSize({200, 100}, 1);
    canvas->SetCurrent();
    EXPECT_NE(reinterpret_cast<Platform::Gl::Handle>(glXGetCurrentContext()), own);
    // Drops the test's reference while the canvas's own context is current, so destruction has to
    // bring the renderer's back.
    canvas = Reference<Canvas>();
    EXPECT_EQ(reinterpret_cast<Platform::Gl::Handle>(glXGetCurrentContext()), own);
}

TEST_F(MesaTest, TheCanvasIsAChildOfTheContentWindowSizedInPixels)
{
    Reference<Renderer> renderer(Renderer::Create(Config({})));
    ASSERT_TRUE(renderer->Status());
    System::Window& window = Show(400, 300);
    const std::string content = std::to_string(ContentWindowOf(window));
    Reference<Canvas> canvas(renderer->CreateCanvas(window.GetSystemWindow()));
    canvas->SetSize({200, 150}, 2);
    // At the content's bottom-left corner: 300 - 300 = 0 from the top.
    EXPECT_EQ(Children(Run({"xwininfo", "-children", "-id", content})), (std::vector<std::string>{"400x300+0+0"}));
    // 50 pixels at the bottom of 300 leave 300 - 50 = 250 above the child.
    canvas->SetSize({100, 50}, 1);
    EXPECT_EQ(Children(Run({"xwininfo", "-children", "-id", content})),
              (std::vector<std::string>{"100x50+0+250"}));
    // A side of 0 leaves the window alone and stores 1.
    canvas->SetSize({0, 80}, 1);
    EXPECT_EQ(canvas->GetSize(), (Size<int>{1, 80}));
    EXPECT_EQ(Children(Run({"xwininfo", "-children", "-id", content})),
              (std::vector<std::string>{"100x50+0+250"}));
    canvas = Reference<Canvas>();
    EXPECT_TRUE(Children(Run({"xwininfo", "-children", "-id", content})).empty());
}
} // namespace
} // namespace GlTest
