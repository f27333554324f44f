// One frame of a toolkit window on Mesa's software rasteriser under a private X server, read
// back from its canvas.
#include "strova/glx/tests/mesa_fixture.h"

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

class ShowTest : public MesaFixture
{
protected:
    int WrongAfterFrame(int x0, int y0, int x1, int y1)
    {
        return MesaFixture::WrongAfterFrame(64, 32, [&](const System::ExportedBitmap& b) { return Wrong(b, x0, y0, x1, y1); });
    }
    // The pixels that differ from the expected colour inside and outside the block.
    static int Wrong(const System::ExportedBitmap& bitmap, int x0, int y0, int x1, int y1)
    {
        const System::BitmapInfo& info = Get<0>(bitmap);
        const Array<u8>& bytes = Get<1>(bitmap);
        int wrong = 0;
        for (int y = 0; y < info.height; ++y)
            for (int x = 0; x < info.width; ++x)
            {
                const u8* p = bytes.GetData() + 3 * (y * info.width + x);
                const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
                const u8 expected[3] = {static_cast<u8>(inside ? 255 : 51), static_cast<u8>(inside ? 255 : 102),
                                        static_cast<u8>(inside ? 255 : 153)};
                wrong += p[0] != expected[0] || p[1] != expected[1] || p[2] != expected[2];
            }
        return wrong;
    }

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
