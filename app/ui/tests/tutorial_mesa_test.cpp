// The guide's veil drawn on Mesa under Xvfb and read back: black at 112/255 over a white
// window everywhere but inside the elliptical spotlight.
#include "app/ui/tutorial.h"

#include "strova/glx/tests/mesa_fixture.h"

#include <cmath>
#include <optional>

namespace
{
using namespace Strova;

class VeilDrawer : public RAZ::Core::Renderer
{
public:
    void OnDraw(RAZ::Core::Matrix& matrix, RAZ::Object&, bool) override
    {
        // Red: the veil ignores the colour it is given.
        graphic->Render(matrix.GetTransform(), System::Colour{1, 0, 0, 1});
    }
    Reference<System::Graphic> graphic;
};

class TutorialMesaTest : public RazTest::MesaFixture
{
protected:
    static constexpr int kSide = 100;

    void SetUp() override
    {
        SetUpUnsmoothed();
        if (HasFatalFailure()) return;
        RAZ::Detail::InstallRenderers();
        RAZ::Detail::InstallLayoutPasses();
        Open(kSide, kSide);
        window->SetBackgroundColour(RAZ::Colour(1, 1, 1, 1));
        RAZ::Core::desktop->OnClock(nullptr);
    }
    void TearDown() override
    {
        if (window.Get()) window->container->SetRenderer(lib->nullRenderer, 0);
        {
            RAZ::Core::Context access;
            drawer.reset();
        }
        guide = nullptr;
        view = nullptr;
        MesaFixture::TearDown();
    }

    Reference<RAZ::Object, false> view;
    Reference<Tessaline::Tutorial, false> guide;
    std::optional<VeilDrawer> drawer;
};

TEST_F(TutorialMesaTest, TheVeilDimsEverythingButTheSpotlight)
{
    view = Reference<RAZ::Object, false>(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    guide = Reference<Tessaline::Tutorial, false>(new (*Strova::Detail::kStandardAllocator) Tessaline::Tutorial(*view, nullptr, false));
    guide->size = RAZ::Size(kSide, kSide);
    guide->spotlight->GetValue() = RAZ::Rect(30, 30, 40, 40);
    drawer.emplace();
    {
        RAZ::Core::Context access;
        drawer->graphic = Reference<System::Graphic>(&Tessaline::Detail::CreateTutorialGraphic(*guide));
    }
    // White under black at alpha a: 255 (1 - a) = 143 outside; 255 inside; the rim is either.
    const int dimmed = static_cast<int>(std::lround(255.0 * (1.0 - 112.0 / 255.0)));
    int inside = 0, outside = 0;
    const int wrong = WrongInFrames(*drawer, kSide, kSide, [&](const System::ExportedBitmap& bitmap) {
        const Array<u8>& bytes = Get<1>(bitmap);
        if (bytes.GetSize() != static_cast<u32>(3 * kSide * kSide)) return -1;
        int off = 0;
        inside = outside = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
            {
                const double r = std::hypot(x + 0.5 - 50, y + 0.5 - 50);
                if (std::abs(r - 20) < 1.5) continue;
                const int want = r < 20 ? 255 : dimmed;
                (r < 20 ? inside : outside) += 1;
                for (int c = 0; c < 3; ++c) off += std::abs(bytes[3 * (y * kSide + x) + c] - want) > 2;
            }
        return off;
    });
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(inside, 1000);
    EXPECT_GT(outside, 8000);
}
} // namespace
