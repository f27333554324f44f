// The "BandSplit" layer on a recording renderer: the grid lines (the 50 Hz one on the left edge
// left out) and the crossover bars at the columns of the log axis, drawn after the labels.
#include "app/module_views/band_split/band_split_layer.h"
#include "app/module_views/band_split/band_split_scale.h"
#include "strova/glx/tests/raz_fixture.h"

#include <algorithm>
#include <set>

namespace ModuleViewsTest
{
namespace
{
using namespace Strova;
using Tessaline::BandSplitView;
namespace Scale = Tessaline::BandSplitScale;

// Puts two crossovers into a LayerData stored on a 512 x 128 display, lays out and draws the
// layer, then searches the recorded calls for the line and triangle primitives. The x values of
// their points are gathered into sets, so the vertices sharing a column count once, and compared
// with the positions the scale gives.
class BandSplitLayer : public RazTest::RazFixture
{
};

TEST_F(BandSplitLayer, LinesAndBarsSitAtTheAxisColumns)
{
    Reference<RAZ::Detail::Layer, false> layer = MakeLayer("BandSplit(grid-colour: 64; line-colour: 200; from: 40)");
    Reference<RAZ::Object> display = SizedObject(512, 128);
    auto* data = new (*Strova::Detail::kStandardAllocator) BandSplitView::LayerData();
    data->count = 2;
    data->frequencies[0] = 100.0f;
    data->frequencies[1] = 1000.0f;
    display->OnStoreObject(Address(Data::Detail::TypeIndexOf<BandSplitView::LayerData>(), Key()),
                           Reference<Strova::Object>(data));

    const std::vector<Testing::RenderCall> calls = AlignAndDraw(*layer, *display);
    const Testing::RenderCall* lines = nullptr;
    const Testing::RenderCall* bars = nullptr;
    // Each pointer keeps the last matching call and points into calls, which has to stay
    // unchanged. Triangle calls without points are passed over.
    for (const Testing::RenderCall& c : calls)
        if (c.what == "CreatePrimitives" && c.kind == System::kPrimitiveLines) lines = &c;
        else if (c.what == "CreatePrimitives" && c.kind == System::kPrimitiveTriangles && !c.points.empty()) bars = &c;
    ASSERT_NE(lines, nullptr);
    ASSERT_NE(bars, nullptr);

    std::set<float> columns;
    for (const auto& p : lines->points)
        columns.insert(p.x);
    std::set<float> expected;
    // A line runs through the middle of its pixel column: 100 Hz falls at 58, so its points have x
    // = 58.5.
    for (float g : Scale::kGrid)
        if (g != 50.0f) expected.insert(Scale::ToPosition(g, 512.0f) + 0.5f);
    EXPECT_EQ(columns, expected);
    EXPECT_EQ(*expected.begin(), 58.5f);

    std::set<float> barEdges;
    for (const auto& p : bars->points)
        barEdges.insert(p.x);
    // Bars lie on whole pixel edges, two wide: 100 Hz spans 58 to 60, 1000 Hz 251 to 253.
    EXPECT_EQ(barEdges, (std::set<float>{58.0f, 60.0f, 251.0f, 253.0f}));
    EXPECT_EQ(data->draws.size(), 1u + 9u + 2u + 1u);
    // Nine grid frequencies and two crossovers make the eleven texts.
    EXPECT_EQ(data->texts.GetSize(), 11u);
}
} // namespace
} // namespace ModuleViewsTest
