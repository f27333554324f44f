#include "strova/glx/tests/raz_fixture.h"

namespace RazTest
{
namespace
{
using namespace Strova::RAZ::Core;

struct WindowTest : RazFixture
{
    void TearDown() override
    {
        window = nullptr;
        platform = nullptr;
        RazFixture::TearDown();
    }
    void Open()
    {
        platform = new (*Strova::Detail::kStandardAllocator) System::Detail::NullWindow();
        window = new (*Strova::Detail::kStandardAllocator) RAZ::Window(*platform, Strova::Detail::gNullObject);
    }
    Reference<System::Window> platform;
    Reference<RAZ::Window, false> window;
};

TEST_F(WindowTest, ANewWindowHoldsItsContainerAndACanvasOfItsOwn)
{
    Open();
    EXPECT_EQ(&window->GetContent(), window->container);
    EXPECT_EQ(&window->container->GetWindow(), window.Get());
    EXPECT_TRUE(window->container->options & kOptionAttached);
    EXPECT_EQ(window->GetBackgroundColour(), Colour(0, 0, 0, 1));
    EXPECT_EQ(window->cursor, 1u);
    EXPECT_EQ(window->mousePosition, Point(-1, -1));
    EXPECT_EQ(window->canvasSize.width, 0);
    EXPECT_EQ(window->matrix.canvas, &window->GetCanvas());
    EXPECT_EQ(&window->container->foreground.GetParent(), window->container);
    const auto& calls = Testing::RecordingRenderer::Calls();
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const Testing::RenderCall& c) { return c.what == "CreateCanvas"; }));
    EXPECT_EQ(GetDesktop().GetNumWindow(), 1u);
    // The null window is in no list.
    EXPECT_NE(&GetDesktop().GetWindow(0), Strova::Detail::NullInstance<RAZ::Window>::instance);
}

TEST_F(WindowTest, ReplacedContentIsDetachedAndTheNewOneSizedAndAttached)
{
    Open();
    window->rect = Rect(0, 0, 120, 80);
    Reference<RAZ::Object> container(window->container);
    auto first = Make(), second = Make();
    window->SetContent(*first);
    EXPECT_FALSE(container->HasWindow()) << "the container was detached";
    EXPECT_EQ(first->size, Size(120, 80));
    EXPECT_EQ(&first->GetWindow(), window.Get());
    window->SetContent(*second);
    EXPECT_FALSE(first->HasWindow());
    EXPECT_EQ(&window->GetContent(), second.Get());
    EXPECT_EQ(second->GetRetainCount(), 2u) << "the test and the window";
}

TEST_F(WindowTest, RefreshDrawsTheContentAndKeepsTheStatistics)
{
    Open();
    window->SetBackgroundColour(Colour(0.25f, 0.5f, 0.75f, 1));
    Testing::RecordingRenderer::Calls().clear();
    window->Refresh();
    EXPECT_EQ(window->lastSetLayouts, 2u) << "the container and its foreground";
    EXPECT_EQ(window->lastAccommodates, 2u);
    EXPECT_EQ(window->refreshProfiler.samples, 1u);
    EXPECT_FALSE(window->container->renderFlags & kRenderChanged) << "cleared after drawing";
    std::vector<std::string> calls;
    for (const Testing::RenderCall& c : Testing::RecordingRenderer::Calls())
        calls.push_back(c.what);
    EXPECT_EQ(calls, (std::vector<std::string>{"SetCurrent", "Clear", "Flush"}));
    EXPECT_EQ(Testing::RecordingRenderer::Calls()[1].colour.blue, 0.75f);
    EXPECT_EQ(&Core::Window::GetCurrent(), window.Get());
    EXPECT_EQ(Core::Context::st_count, 0u);
}

TEST_F(WindowTest, DestroyingTheCurrentWindowLeavesTheNullWindowCurrent)
{
    Open();
    window->Refresh();
    ASSERT_EQ(&Core::Window::GetCurrent(), window.Get());
    window = nullptr;
    platform = nullptr;
    EXPECT_EQ(&Core::Window::GetCurrent(), Strova::Detail::NullInstance<RAZ::Window>::instance);
    EXPECT_EQ(GetDesktop().GetNumWindow(), 0u);
}
} // namespace
} // namespace RazTest
