// One frame of a toolkit window on Mesa's software rasteriser under a private X server, read
// back from its canvas.
#include "strova/glx/tests/mesa_window_fixture.h"

namespace RazTest
{
namespace
{
// Draws the library's unit rectangle at (8, 8), scaled (16, 8), in white.
class UnitBlock : public Core::Renderer
{
public:
    void OnDraw(Core::Matrix&, RAZ::Object&, bool) override
    {
        System::Transform t;
        t.offset = {8.0f, 8.0f};
        t.scale = {16.0f, 8.0f};
        RAZ::Detail::kSolidRectangle->Render(t, System::Colour{1.0f, 1.0f, 1.0f, 1.0f});
    }
};

class ShowTest : public MesaWindowTest
{
};

TEST_F(ShowTest, OneFrameClearsTheCanvasAndTheUnitRectangleLightsItsBlock)
{
    ASSERT_TRUE(lib->renderer->Status()) << "the GLX renderer did not start";
    Open(64, 32);
    window->SetBackgroundColour(Colour(0.2f, 0.4f, 0.6f, 1.0f));
    Core::desktop->OnClock(nullptr);
    EXPECT_EQ(WrongAfterFrame(0, 0, 0, 0), 0) << "every pixel of the 64 x 32 canvas is the background";
    UnitBlock block;
    window->container->SetRenderer(block, 0);
    Core::desktop->OnClock(nullptr);
    EXPECT_EQ(WrongAfterFrame(8, 8, 24, 16), 0) << "exactly the block is lit";
    window->container->SetRenderer(lib->nullRenderer, 0);
}
} // namespace
} // namespace RazTest
