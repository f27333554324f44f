// The "XyPad" layer drawn on Mesa under Xvfb, "Anti-Aliasing" 0, against a numpy model of the
// cells and their blend of the from and to colours.
#include "app/ui/xy_pad.h"

#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/value_parsers.h"
#include "testing/tool_runner.h"

#include <sstream>
#include <string>

namespace
{
using namespace RazTest;
using Tessaline::XyPad;

constexpr int kWidth = 220, kHeight = 120, kAt = 10;

// Draws one layer over a pad placed at (kAt, kAt).
class PadDrawer : public Core::Renderer
{
public:
    void Set(RAZ::Detail::Layer& made, XyPad& target)
    {
        layer = Reference<RAZ::Detail::Layer, false>(&made);
        pad = Reference<XyPad, false>(&target);
        state = layer->CreateState(*pad);
        float unused = 0;
        layer->OnAlign(*pad, state, unused);
    }
    void OnDraw(Core::Matrix& matrix, RAZ::Object&, bool) override
    {
        const Point offset = matrix.offset;
        matrix.offset = Point(offset.x + kAt * matrix.scale.x, offset.y + kAt * matrix.scale.y);
        layer->OnDraw(matrix, pad->size, *state, false);
        matrix.offset = offset;
    }
    Reference<RAZ::Detail::Layer, false> layer;
    Reference<XyPad, false> pad;
    Reference<Strova::Object, false> state;
};

// Reads "W H at gx gy pw ph from(3) to(3)" and then the weight of every cell; writes the
// expected RGB rows: black, and each cell's rectangle (a 2-point gap, whole-point cells from
// the top-left corner) in from * (1 - weight) + to * weight.
const char* const kModel = R"(
import sys
import numpy as np
v = sys.stdin.read().split()
W, H, at, gx, gy, pw, ph = map(int, v[:7])
c0 = np.array(list(map(float, v[7:10])))
c1 = np.array(list(map(float, v[10:13])))
weights = list(map(float, v[13:]))
img = np.zeros((H, W, 3))
cw, ch = int(pw / gx + 1e-4), int(ph / gy + 1e-4)
for r in range(gy):
    for c in range(gx):
        w = weights[r * gx + c]
        x, y = at + 1 + c * cw, at + 1 + r * ch
        img[y:y + ch - 2, x:x + cw - 2] = c0 * (1 - w) + c1 * w
print(' '.join(str(int(round(p))) for p in img.reshape(-1)))
)";

class XyPadMesaTest : public MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpUnsmoothed();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
        RAZ::Detail::InstallRenderers();
        RAZ::Detail::InstallLayoutPasses();
        Open(kWidth, kHeight);
        window->SetBackgroundColour(Colour(0, 0, 0, 1));
        Core::desktop->OnClock(nullptr);
        drawer = Reference<PadDrawer, false>(new (*Strova::Detail::kStandardAllocator) PadDrawer());
    }
    void TearDown() override
    {
        if (window.Get()) window->container->SetRenderer(lib->nullRenderer, 0);
        if (drawer.Get())
        {
            Core::Context access;
            drawer = nullptr;
        }
        MesaFixture::TearDown();
    }
    // The pixels off the model by more than 1 in a channel, for a 200 x 100 pad.
    int Wrong(XyPad::Grid grid, Point position, const std::vector<float>& weights)
    {
        Reference<XyPad, false> pad = XyPad::Create();
        pad->size = Size(200, 100);
        pad->SetGrid(grid);
        for (u32 i = 0; i < u32(grid.x * grid.y); ++i)
            pad->SetCellInfo(i, true, RAZ::kWhite, Array<wchar_t>());
        pad->SetPosition(position);
        {
            Core::Context access;
            layerText = "XyPad(bg-from: 40,80,160; bg-to: 200,120,40)";
            RAZ::Detail::Arguments args;
            const RAZ::Detail::ByteView kind = RAZ::Detail::ParseFunction(
                RAZ::Detail::ByteView(layerText.data(), static_cast<u32>(layerText.size())), args);
            drawer->Set(RAZ::Detail::Layer::Create(RAZ::Detail::KeyOf(kind), *Strova::Detail::NullInstance<Style>::instance, args),
                        *pad);
        }
        std::ostringstream request;
        request << kWidth << " " << kHeight << " " << kAt << " " << grid.x << " " << grid.y << " 200 100 40 80 160 200 120 40";
        for (float w : weights)
            request << " " << w;
        const std::vector<double> want = Testing::PythonNumbers(std::string(kModel), request.str());
        if (want.size() != static_cast<size_t>(3 * kWidth * kHeight)) return -1;
        return WrongInFrames(*drawer, kWidth, kHeight,
                             [&](const System::ExportedBitmap& bitmap)
                             {
                                 const Array<u8>& got = Get<1>(bitmap);
                                 if (got.GetSize() != want.size()) return -1;
                                 int wrong = 0;
                                 for (u32 i = 0; i < got.GetSize(); i += 3)
                                     wrong += std::abs(got[i] - want[i]) > 1 || std::abs(got[i + 1] - want[i + 1]) > 1 ||
                                              std::abs(got[i + 2] - want[i + 2]) > 1;
                                 return wrong;
                             });
    }

    Reference<PadDrawer, false> drawer;
    std::string layerText;
};

TEST_F(XyPadMesaTest, CellsAndTheirTintMatchTheModel)
{
    // 66 x 50-point cells; the first in the to colour.
    EXPECT_EQ(Wrong(XyPad::Grid{3, 2}, Point(0, 0), {1, 0, 0, 0, 0, 0}), 0);
    // Between the first two cells of a row: both half way.
    EXPECT_EQ(Wrong(XyPad::Grid{3, 1}, Point(0.25f, 0), {0.5f, 0.5f, 0}), 0);
}
} // namespace
