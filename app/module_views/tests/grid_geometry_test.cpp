// The grid's note boxes and the lane's velocity bars at a pixel size that is not one unit, so
// that a box without its free pixel, or edges off the pixel grid, fail.
#include "app/module_views/event_player/grid_geometry.h"
#include "engine/players/tests/event_player_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace ModuleViewsTest
{
namespace
{
using namespace Tessaline::EventPlayerGeometry;
using Item = Tessaline::PatternEditor::Item;

std::vector<std::pair<float, float>> Pairs(const std::vector<Point>& points)
{
    std::vector<std::pair<float, float>> out;
    for (const Point& p : points)
        out.emplace_back(p.x, p.y);
    return out;
}

TEST(EventPlayerGeometry, NoteBoxesLeaveAPixelFreeAtTheStartAndBelow)
{
    // Two ticks and an eighth of a row per pixel; rows from note 60.
    const Point px{2.0f, 0.125f};
    const Item items[] = {{PlayerTest::Note(62, 97, 50, 0.5f), true}, {PlayerTest::Note(62, 97, 50, 0.5f), false},
                          {PlayerTest::Note(59, 0, 96, 0.5f), false}};
    const NoteGeometry g = BuildNotes(Strova::ArrayViewOfType<const Item>(items, 2), 60, px);
    // Edges: x 96..146 (floored to whole pixels), rows 2..3; the fill starts a pixel in.
    EXPECT_EQ(Pairs(g.fills), (std::vector<std::pair<float, float>>{
                                  {98, 2.125f}, {98, 3}, {146, 3}, {98, 2.125f}, {146, 2.125f}, {146, 3}}));
    // The outline runs through pixel centres of the same box.
    EXPECT_EQ(Pairs(g.outlines), (std::vector<std::pair<float, float>>{{99, 2.1875f},
                                                                      {145, 2.1875f},
                                                                      {145, 2.1875f},
                                                                      {145, 2.9375f},
                                                                      {145, 2.9375f},
                                                                      {99, 2.9375f},
                                                                      {99, 2.9375f},
                                                                      {99, 2.1875f}}));
    // A note below the first row lands far outside the content.
    const NoteGeometry below = BuildNotes(Strova::ArrayViewOfType<const Item>(items + 2, 1), 60, px);
    ASSERT_EQ(below.outlines.size(), 8u);
    EXPECT_GT(below.outlines[0].y, 1e9f);
}

TEST(EventPlayerGeometry, VelocityBarsFollowTheActiveRange)
{
    const Point px{2.0f, 0.01f};
    Tessaline::NoteListInterface notes;
    notes.activeFirstNote = 38;
    notes.activeNoteCount = 1;
    const Item items[] = {{PlayerTest::Note(38, 97, 50, 0.5f), false}, {PlayerTest::Note(36, 0, 50, 0.5f), true}};
    const VelocityGeometry g = BuildVelocities(Strova::ArrayViewOfType<const Item>(items, 2), notes, px);
    EXPECT_TRUE(g.selected.empty()); // note 36 is outside the focused lane
    ASSERT_EQ(g.unselected.size(), 12u);
    // t = rint(48.5) = 48 (to even), v = 50: the bar from x 94 to 98, the handle 3 pixels each way.
    EXPECT_EQ(g.unselected[0].x, 94.0f);
    EXPECT_EQ(g.unselected[0].y, 0.0f);
    EXPECT_FLOAT_EQ(g.unselected[1].y, 0.5f);
    EXPECT_EQ(g.unselected[2].x, 98.0f);
    EXPECT_EQ(g.unselected[6].x, 90.0f);
    EXPECT_FLOAT_EQ(g.unselected[6].y, 0.47f);
    EXPECT_EQ(g.unselected[9].x, 102.0f);
    EXPECT_FLOAT_EQ(g.unselected[9].y, 0.53f);

    // The focus band: the active row less its lowest pixel row.
    notes.firstRowNote = 36;
    const Band band = FocusBand(notes, 1536.0f, {1.0f, 0.25f});
    EXPECT_EQ(band.y0, 3.0f);
    EXPECT_EQ(band.y1, 2.25f);
    EXPECT_EQ(band.width, 1536.0f);
}
} // namespace
} // namespace ModuleViewsTest
