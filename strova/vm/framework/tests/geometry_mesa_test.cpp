// A script's graphic drawn by the GLX renderer on Mesa's software rasteriser, read back from
// the window's canvas.
// The script language's headers before GoogleTest's, whose FAIL macro would hide the VM's.
#include "strova/vm/framework/tests/bound_fixture.h"

#include "strova/glx/tests/mesa_fixture.h"
#include "strova/vm/framework/geometry.h"
#include "strova/vm/framework/value_types.h"

#include <cstdlib>

namespace CompilerTesting
{
namespace
{
// What the script hands to "Keep": the graphic the test draws.
Reference<System::Graphic>& Kept()
{
    static Reference<System::Graphic> graphic;
    return graphic;
}
void Keep(System::Graphic& graphic) { Kept() = Reference<System::Graphic>(&graphic); }

struct DrawingScripts : BoundScripts
{
    DrawingScripts()
    {
        const u32 space = Strova::GLXVM::BindValueTypes(*environment);
        Strova::GLXVM::BindGeometry(*environment, space);
        VD::BindFast<&Keep>(*environment, "Keep");
    }
};

class GeometryMesa : public RazTest::MesaFixture
{
protected:
    void SetUp() override
    {
        configuration.Insert(System::Renderer::kAntiAliasingKey, 0u);
        MesaFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(lib->renderer->Status()) << "the GLX renderer did not start";
        Open(100, 100);
        scripts = std::make_unique<DrawingScripts>();
    }
    void TearDown() override
    {
        Kept() = Reference<System::Graphic>();
        scripts.reset();
        MesaFixture::TearDown();
    }

    // Draws the kept graphic in the colour over black and counts the pixels whose channels
    // differ by more than one from what expect gives.
    int WrongPixels(const System::Colour& colour, std::function<int(int x, int y)> expect)
    {
        return WrongAfterFrame(100, 100, [&](const System::ExportedBitmap&) {
            {
                RAZ::Core::Context access;
                window->GetCanvas().SetCurrent();
                lib->renderer->Clear(System::Colour{0, 0, 0, 1});
                Kept()->Render(System::Transform{}, colour);
                window->GetCanvas().Flush();
            }
            RAZ::Core::Context access;
            const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
            const Array<u8>& bytes = Get<1>(bitmap);
            if (bytes.GetSize() < 100u * 100u * 3u) return -1;
            int wrong = 0;
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 100; ++x)
                {
                    const u8* p = bytes.GetData() + 3 * (y * 100 + x);
                    const int e = expect(x, y);
                    for (int k = 0; k < 3; ++k)
                        if (std::abs(p[k] - e) > 1)
                        {
                            ++wrong;
                            break;
                        }
                }
            return wrong;
        });
    }

    std::unique_ptr<DrawingScripts> scripts;
};

TEST_F(GeometryMesa, ARectanglesGraphicLightsExactlyItsPixels)
{
    ASSERT_EQ(scripts->Outcome("Array@RAZ::Point a; RAZ::Rect r; r.point.x = 10.0f; r.point.y = 10.0f; r.size.w = 20.0f;"
                               "r.size.h = 20.0f; RAZ::AddRect(a, r); Keep(new RAZ::Graphic(a)); Emit(1);"),
              std::vector<std::string>{"1"});
    ASSERT_TRUE(Kept().Get());
    const float grey = 200.0f / 255.0f;
    EXPECT_EQ(WrongPixels(System::Colour{grey, grey, grey, 1},
                          [](int x, int y) { return x >= 10 && x < 30 && y >= 10 && y < 30 ? 200 : 0; }),
              0);
}
} // namespace
} // namespace CompilerTesting
