// The "BandSplit" layer drawn on Mesa under Xvfb, "Anti-Aliasing" 0: the grid lines' and the
// crossover bars' pixel columns against the log axis worked out in Python.
#include "app/module_views/band_split/band_split_layer.h"

#include "strova/glx/layer.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/value_parsers.h"
#include "testing/tool_runner.h"

#include <set>
#include <sstream>
#include <string>

namespace
{
using namespace RazTest;
using Tessaline::BandSplitView;

// Renders the layer into a real window and compares one row of the captured pixels with columns
// computed separately by a Python script. The fixture opens the window; the test then builds the
// layer, its display with the crossover data, and the aligned state, and hands them to a renderer
// that draws them in each frame. The script's answer is split into grid and bar columns, from
// which the expected grey of every x follows. The window size is shared by the display, the
// script's input and the pixel indexing, so these must agree.
constexpr int kWidth = 512, kHeight = 128;

// Draws the layer over a display filling the window.
class DisplayDrawer : public Core::Renderer
{
public:
    // Ignores the object it is given and draws for its own display, dereferencing all three
    // references below, so they must be set before the first frame.
    void OnDraw(Core::Matrix& matrix, RAZ::Object&, bool) override { layer->OnDraw(matrix, display->size, *state, false); }
    Reference<RAZ::Detail::Layer, false> layer;
    Reference<RAZ::Object, false> display;
    Reference<Strova::Object, false> state;
};

// The columns x(f) = floor((log2 f - log2 50) W / (log2 22000 - log2 50)) of the grid (50 Hz,
// on the edge, left out) and of the crossovers, each bar two columns wide.
const char* const kModel = R"(
import math, sys
v = sys.stdin.read().split()
W = int(v[0])
x = lambda f: math.floor((math.log2(f) - math.log2(50)) * W / (math.log2(22000) - math.log2(50)))
grid = [x(g) for g in (100, 200, 400, 750, 1500, 3000, 6000, 12000)]
bars = sorted(c for f in map(float, v[1:]) for c in (x(f), x(f) + 1))
print(len(grid), *grid, *bars)
)";

class BandSplitMesa : public MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpUnsmoothed();
        // A fatal assertion inside SetUpUnsmoothed returns only from that function, so SetUp has
        // to stop by itself.
        if (HasFatalFailure()) return;
        RAZ::Detail::InstallRenderers();
        RAZ::Detail::InstallLayoutPasses();
        Open(kWidth, kHeight);
        window->SetBackgroundColour(Colour(0, 0, 0, 1));
        Core::desktop->OnClock(nullptr);
    }
    void TearDown() override
    {
        // The window can be missing when SetUp stopped early. Otherwise its renderer is replaced
        // before the drawer reference is dropped.
        if (window.Get()) window->container->SetRenderer(lib->nullRenderer, 0);
        {
            // The drawer's reference is dropped inside a Context scope, like the one it was filled
            // in, and the braces end that scope before the base teardown.
            Core::Context access;
            drawer = nullptr;
        }
        MesaFixture::TearDown();
    }
    Reference<DisplayDrawer, false> drawer;
};

TEST_F(BandSplitMesa, LinesAndBarsLightTheColumnsOfTheAxis)
{
    const float crossovers[2] = {300.0f, 5000.0f};
    drawer = Reference<DisplayDrawer, false>(new (*Strova::Detail::kStandardAllocator) DisplayDrawer());
    {
        Core::Context access;
        const std::string text = "BandSplit(grid-colour: 64; line-colour: 200)";
        RAZ::Detail::Arguments args;
        const RAZ::Detail::ByteView kind =
            RAZ::Detail::ParseFunction(RAZ::Detail::ByteView(text.data(), static_cast<u32>(text.size())), args);
        drawer->layer = Reference<RAZ::Detail::Layer, false>(
            &RAZ::Detail::Layer::Create(RAZ::Detail::KeyOf(kind), *Strova::Detail::NullInstance<Style>::instance, args));
        drawer->display = Reference<RAZ::Object, false>(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        drawer->display->size = Size(kWidth, kHeight);
        auto* data = new (*Strova::Detail::kStandardAllocator) BandSplitView::LayerData();
        data->count = 2;
        data->frequencies[0] = crossovers[0];
        data->frequencies[1] = crossovers[1];
        drawer->display->OnStoreObject(Address(Data::Detail::TypeIndexOf<BandSplitView::LayerData>(), Key()),
                                       Reference<Strova::Object>(data));
        // The state comes after the size and the crossovers are in place; OnAlign then works on
        // the same state that OnDraw later receives.
        drawer->state = drawer->layer->CreateState(*drawer->display);
        float unused = 0;
        drawer->layer->OnAlign(*drawer->display, drawer->state, unused);
    }

    std::ostringstream request;
    request << kWidth << " " << crossovers[0] << " " << crossovers[1];
    const std::vector<double> model = Testing::PythonNumbers(std::string(kModel), request.str());
    ASSERT_GE(model.size(), 1u);
    const size_t lines = size_t(model[0]);
    // The reply is the grid count, that many grid columns, then two columns for each of two
    // crossovers: 1 + 8 + 4 = 13 numbers. Stopping here on another length keeps the loops below
    // within the vector.
    ASSERT_EQ(model.size(), 1 + lines + 4);
    std::set<int> grid, bars;
    for (size_t i = 0; i < lines; ++i)
        grid.insert(int(model[1 + i]));
    for (size_t i = 0; i < 4; ++i)
        bars.insert(int(model[1 + lines + i]));
    // 100 Hz is one octave above 50 Hz and the axis spans about 8.78 octaves, so 512 / 8.78 =
    // 58.3, floored to 58.
    EXPECT_EQ(*grid.begin(), 58);

    // Along the middle row: grey 64 exactly at the grid's columns, 200 at the bars', black
    // elsewhere.
    const int row = kHeight / 2;
    const int wrong = WrongInFrames(*drawer, kWidth, kHeight, [&](const System::ExportedBitmap& bitmap) {
        const Array<u8>& got = Get<1>(bitmap);
        // A bitmap that is not three bytes per pixel at the window's size gives -1, distinct from
        // a mismatch count, and is never indexed.
        if (got.GetSize() != u32(3 * kWidth * kHeight)) return -1;
        int count = 0;
        for (int x = 0; x < kWidth; ++x)
        {
            // A bar takes precedence where it shares a column with a grid line.
            const int want = bars.count(x) ? 200 : grid.count(x) ? 64 : 0;
            // Compares the first of the pixel's three bytes, allowing a rounding difference of one
            // level.
            count += std::abs(int(got[u32(3 * (row * kWidth + x))]) - want) > 1;
        }
        return count;
    });
    EXPECT_EQ(wrong, 0);
}
} // namespace
