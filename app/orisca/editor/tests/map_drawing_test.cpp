/*
 * Checks what the map content works out before it paints: colours read from style number lists,
 * triangle lists and label widths for zones, and the draw variant for markers and the selection
 * band. The first two tests need no content. The other two build one through ContentRig, then
 * change zones or band fields directly and call Align again before they read the results, since
 * those reflect the last layout.
 */
#include "app/orisca/editor/tests/map_fixture.h"

#include <gtest/gtest.h>

namespace OriscaViewTest
{
namespace
{
using OriscaX::MapContent;
namespace RAZ = Strova::RAZ;

} // namespace

TEST(OriscaMapDrawing, ColourLists)
{
    // The count of numbers picks the form: one is an opaque grey, two a grey with alpha, three an
    // opaque RGB and four RGB with alpha. An empty list, a list of five and no list at all give
    // opaque black.
    struct Case
    {
        std::vector<float> numbers;
        bool given;
        RAZ::Colour colour;
    } cases[] = {
        {{200}, true, {200 / 255.0f, 200 / 255.0f, 200 / 255.0f, 1}},
        {{255, 0, 0, 128}, true, {1, 0, 0, 128 / 255.0f}},
        {{128, 64}, true, {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 64 / 255.0f}},
        {{245, 127, 32}, true, {245 / 255.0f, 127 / 255.0f, 32 / 255.0f, 1}},
        {{256 + 10, 300.7f, 1}, true, {10 / 255.0f, 44 / 255.0f, 1 / 255.0f, 1}}, // modulo 256, truncated
        {{}, true, {0, 0, 0, 1}},
        {{1, 2, 3, 4, 5}, true, {0, 0, 0, 1}},
        {{}, false, {0, 0, 0, 1}},
    };
    for (const Case& c : cases)
    {
        Strova::Array<float> list;
        for (float f : c.numbers)
            list.Push(f);
        const RAZ::Colour got = OriscaX::MapColour(c.given ? &list : nullptr);
        EXPECT_NEAR(got.r, c.colour.r, 1e-6f);
        EXPECT_NEAR(got.g, c.colour.g, 1e-6f);
        EXPECT_NEAR(got.b, c.colour.b, 1e-6f);
        EXPECT_NEAR(got.a, c.colour.a, 1e-6f) << c.numbers.size() << " numbers";
    }
    EXPECT_NEAR(OriscaX::MapColour(nullptr).a, 1.0f, 0.0f);
}

TEST(OriscaMapDrawing, AStyleWithoutColoursDrawsOpaqueBlack)
{
    StartDesktop();
    auto made = MapContent::CStyle::Retrieve(*Strova::Detail::NullInstance<RAZ::Style>::instance);
    for (const RAZ::Colour& c : {made->grid, made->zone, made->zoneFill, made->selected, made->selectedFill})
    {
        EXPECT_EQ(c.r + c.g + c.b, 0.0f);
        EXPECT_EQ(c.a, 1.0f) << "no zone-alpha: fills as opaque as their colour";
    }
}

TEST(OriscaMapDrawing, LayoutGeometry)
{
    ContentRig t;
    Group& g = t.rig.NewGroup();
    Zone& faded = t.rig.NewZone(g, 10, 12);
    OriscaX::SetKeyVelFade(faded, 3, 0, 0, 0);
    MapContent& c = t.Make();
    t.Align();
    // The selected zone: one rectangle (two triangles) of its span less a pixel.
    ASSERT_EQ(c.points[MapContent::kSelectedFills].GetSize(), 6u);
    float left = 1e9f, right = -1e9f;
    for (const auto& p : c.points[MapContent::kSelectedFills])
    {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
    }
    EXPECT_EQ(left, 10.0f);
    EXPECT_EQ(right, 21.0f) << "12 keys less one pixel";
    EXPECT_FALSE(c.points[MapContent::kSelectedOutlines].Empty());
    EXPECT_FALSE(c.points[MapContent::kSelectedMarkers].Empty()) << "the low-key fade";
    EXPECT_EQ(c.drawVariant, 1u) << "markers, no band";
    // The label gets the drawn width of 11 less 4, so 7.
    EXPECT_FLOAT_EQ(c.zones[0]->labelClip[2], 11.0f - 4.0f);

    // Disabled zones keep their fill only.
    OriscaX::EnableGroupLock(*t.rig.engine, true);
    Group& other = t.rig.NewGroup();
    t.rig.NewZone(other, 50, 2);
    t.ui->SelectGroup(g, false);
    // The content is updated first so that the layout below includes the zone just added.
    RAZ::Detail::UpdateNow(c);
    t.Align();
    EXPECT_EQ(c.points[MapContent::kFills].GetSize(), 6u) << "the other group's zone is filled";
    EXPECT_TRUE(c.points[MapContent::kOutlines].Empty()) << "but has no outline";
    EXPECT_FALSE(c.points[MapContent::kScratch].Empty());
    // Index 0 is now the two-key zone: 2 - 1 - 4 would be -3, and the width stops at 0.
    EXPECT_FLOAT_EQ(c.zones[0]->labelClip[2], 0.0f) << "two keys less a pixel is under 4 pixels: no label room";
}

TEST(OriscaMapDrawing, BandVariants)
{
    ContentRig t;
    MapContent& c = t.Make();
    t.Align();
    EXPECT_EQ(c.drawVariant, 0u);
    EXPECT_TRUE(c.graphics[MapContent::kGridGraphic].Get() != nullptr && !c.graphics[MapContent::kGridGraphic].IsNull());
    c.bandOrigin = RAZ::Point(10.0f, 10.0f);
    // A band dragged upwards has a negative height, here from y = 10 to -10; it still counts as 20
    // by 20.
    c.bandDelta = RAZ::Point(20.0f, -20.0f);
    t.Align();
    EXPECT_EQ(c.drawVariant, 2u);
    EXPECT_FALSE(c.graphics[MapContent::kBandOutlineGraphic].IsNull()) << "a large band is rounded and outlined";
    c.bandDelta = RAZ::Point(5.0f, 5.0f);
    t.Align();
    EXPECT_FALSE(c.graphics[MapContent::kBandFillGraphic].IsNull());
    EXPECT_TRUE(c.graphics[MapContent::kBandOutlineGraphic].IsNull()) << "a small band has no outline";
    // With no height the band has no area, so the variant falls back to 0 in spite of the width.
    c.bandDelta = RAZ::Point(5.0f, 0.0f);
    t.Align();
    EXPECT_EQ(c.drawVariant, 0u) << "a flat band draws nothing";
}
} // namespace OriscaViewTest
