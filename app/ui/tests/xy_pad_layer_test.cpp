/*
 * Draws XyPad layers over small pads and checks the recorded renderer calls and the state the
 * layer keeps for a pad. MakePad builds a pad, Draw aligns and draws it and boils the calls down
 * to boxes and colours in drawing order, and Data reaches the layer's state. Cells are drawn first
 * and the indicator after them, so the tests index the result by cell number and then by mark. The
 * indicator appears once the state is marked connected, which the tests do by hand between MakePad
 * and Draw.
 */
#include "app/ui/xy_pad.h"

#include "strova/glx/font.h"
#include "strova/glx/tests/anim_fixture.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

using namespace RazTest;
using Tessaline::XyPad;
using Tessaline::XyPadImpl;

namespace
{
using Grid = XyPad::Grid;
constexpr RAZ::Colour kFrom{0.0f, 0.0f, 0.0f, 1.0f};
// The three channels differ, so a mix-up of channels in the blend shows. These constants must
// match the layer text in SetUp.
constexpr RAZ::Colour kTo{1.0f, 128.0f / 255.0f, 64.0f / 255.0f, 1.0f};
constexpr RAZ::Colour kMark{128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f};

// One drawn graphic: the box around its points and its colour.
struct Drawn
{
    // Spans the smallest to the largest point, so an outline and a filled shape of the same extent
    // give the same box.
    Rect box;
    System::Colour colour;
};

class XyPadLayerTest : public AnimFixture
{
protected:
    void SetUp() override
    {
        AnimFixture::SetUp();
        layer = MakeLayer("XyPad(bg-from: 0; bg-to: 255,128,64; colour: 128)");
    }
    void TearDown() override
    {
        // The layer and the pad are released before the base fixture takes the toolkit down.
        layer = nullptr;
        pad = nullptr;
        AnimFixture::TearDown();
    }
    // Replaces the previous pad, so a reference from Data must be fetched again afterwards. Every
    // cell starts as used and without a label; a test changes single cells before it draws.
    XyPad& MakePad(Grid grid, Point position, float w = 200, float h = 100)
    {
        pad = XyPad::Create();
        pad->size = Size(w, h);
        pad->SetGrid(grid);
        for (u32 i = 0; i < u32(grid.x * grid.y); ++i)
            pad->SetCellInfo(i, true, RAZ::kWhite, Array<wchar_t>());
        pad->SetPosition(position);
        return *pad;
    }
    XyPadImpl::LayerData& Data() { return *static_cast<XyPadImpl&>(*pad).layerData; }
    // The graphics drawn, in order.
    std::vector<Drawn> Draw(RAZ::Object& object)
    {
        const std::vector<Testing::RenderCall> calls = AlignAndDraw(*layer, object);
        std::map<int, Rect> boxes;
        for (const Testing::RenderCall& c : calls)
        {
            // The first point seeds the minimum and maximum below, so calls without points are
            // skipped.
            if (c.what != "CreatePrimitives" || c.points.empty()) continue;
            float x0 = c.points[0].x, x1 = x0, y0 = c.points[0].y, y1 = y0;
            for (const auto& p : c.points)
            {
                x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
                y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
            }
            // Boxes are kept by render target; if a target is filled again, its last points count.
            boxes[c.target] = Rect(x0, y0, x1 - x0, y1 - y0);
        }
        std::vector<Drawn> drawn;
        // A target without recorded points gets a default box here, so for such a graphic the
        // colour is what can be checked.
        for (const Testing::RenderCall& c : calls)
            if (c.what == "Render") drawn.push_back({boxes[c.target], c.colour});
        return drawn;
    }
    static RAZ::Colour Blend(float weight)
    {
        // A linear mix per channel with alpha held at 1: weight 0.5 gives about 0.5, 0.251 and
        // 0.125.
        return RAZ::Colour(kFrom.r + (kTo.r - kFrom.r) * weight, kFrom.g + (kTo.g - kFrom.g) * weight,
                           kFrom.b + (kTo.b - kFrom.b) * weight, 1.0f);
    }

    Reference<RAZ::Detail::Layer, false> layer;
    Reference<XyPad, false> pad;
};

TEST_F(XyPadLayerTest, CellsAreWholePointsWithATwoPointGap)
{
    MakePad(Grid{3, 2}, Point(0.5f, 0.5f));
    pad->SetCellInfo(4, false, RAZ::kWhite, Array<wchar_t>());
    const std::vector<Drawn> drawn = Draw(*pad);
    ASSERT_EQ(drawn.size(), 6u) << "not connected: no indicator";
    for (u32 i = 0; i < 6; ++i)
    {
        // A cell's pitch is the pad's size divided by the grid and cut to whole points: 200 / 3
        // gives 66 and 100 / 2 gives 50. Each cell starts one point in and is two points smaller
        // than the pitch, so cell 4 is at 67, 51.
        const float x = 1.0f + float(i % 3) * 66.0f, y = 1.0f + float(i / 3) * 50.0f;
        EXPECT_EQ(drawn[i].box, Rect(x, y, 64, 48)) << "cell " << i;
    }
    EXPECT_EQ(drawn[2].box.origin.x + drawn[2].box.size.width, 197.0f) << "the rightmost points stay empty";
    // The unused cell is an outline of the same box, 2 points wide.
    EXPECT_EQ(Data().drawables.GetSize(), 6u);
}

// The tint against a model of tent weights: cell (c, r) weighs
// max(0, 1 - |(gx - 1) x - c|) * max(0, 1 - |(gy - 1) y - r|), rows ignored for one row.
TEST_F(XyPadLayerTest, TintIsTheBilinearBlendOfTheFourCellsAroundThePosition)
{
    struct Case
    {
        Grid grid;
        Point position;
    };
    // For 2 x 2 at 0.25, 0.75 the weights are 0.1875 and 0.0625 in the top row and 0.5625 and
    // 0.1875 below, which add up to 1. For 5 x 1 at 0.6 the position falls at 4 * 0.6 = 2.4, so
    // cell 2 weighs 0.6 and cell 3 weighs 0.4.
    const Case cases[] = {
        {{3, 3}, {0.5f, 0.5f}}, {{3, 1}, {0.25f, 0.0f}}, {{2, 2}, {0.25f, 0.75f}},
        {{4, 3}, {0.9f, 0.3f}}, {{2, 2}, {1.0f, 1.0f}},  {{5, 1}, {0.6f, 0.9f}},
    };
    for (const Case& c : cases)
    {
        MakePad(c.grid, c.position);
        // Drawing also aligns the layer, so the cells' shown colours are read after it.
        Draw(*pad);
        const XyPadImpl::LayerData& d = Data();
        for (s32 r = 0; r < c.grid.y; ++r)
            for (s32 col = 0; col < c.grid.x; ++col)
            {
                const float wx = std::max(0.0f, 1.0f - std::fabs(float(c.grid.x - 1) * c.position.x - float(col)));
                const float wy = c.grid.y < 2 ? 1.0f
                                              : std::max(0.0f, 1.0f - std::fabs(float(c.grid.y - 1) * c.position.y - float(r)));
                const RAZ::Colour want = Blend(wx * wy);
                const RAZ::Colour got = d.cells[u32(r * c.grid.x + col)].shownColour;
                EXPECT_NEAR(got.r, want.r, 1e-5f) << c.grid.x << "x" << c.grid.y << " cell " << col << "," << r;
                EXPECT_NEAR(got.g, want.g, 1e-5f);
                EXPECT_NEAR(got.b, want.b, 1e-5f);
                EXPECT_NEAR(got.a, 1.0f, 1e-6f);
            }
    }
}

// Morph on: a crosshair of the layer's width through the centre of the travelling box, its
// centre rounded half to even; morph off: the cell-sized frame.
TEST_F(XyPadLayerTest, TheIndicatorIsACrosshairOrAFrame)
{
    struct Case
    {
        Grid grid;
        Point position;
        bool morph;
        std::vector<Rect> marks;
    };
    // The box travels over the pad's size less one pitch, not from cell to cell. For 3 x 2 at x =
    // 1 that is 200 - 66 = 134, plus the one-point inset 135, two points right of the last cell at
    // 133. A grid of one row has no horizontal line.
    const Case cases[] = {
        // cw = 66: the box centre is at 33.5 + 33 = 66.5, which rounds to 66.
        {{3, 1}, {0.25f, 0.0f}, true, {Rect(65, 1, 2, 98)}},
        {{2, 2}, {0.5f, 0.5f}, true, {Rect(99, 1, 2, 98), Rect(1, 49, 198, 2)}},
        {{2, 2}, {0.5f, 0.5f}, false, {Rect(51, 26, 98, 48)}},
        {{3, 2}, {1.0f, 0.0f}, false, {Rect(135, 1, 64, 48)}},
    };
    for (const Case& c : cases)
    {
        MakePad(c.grid, c.position);
        pad->EnableMorph(c.morph);
        // Set for each case, because every new pad has its own state.
        Data().connected = true;
        const std::vector<Drawn> drawn = Draw(*pad);
        const size_t cells = size_t(c.grid.x * c.grid.y);
        ASSERT_EQ(drawn.size(), cells + c.marks.size());
        for (size_t i = 0; i < c.marks.size(); ++i)
        {
            EXPECT_EQ(drawn[cells + i].box, c.marks[i]) << c.grid.x << "x" << c.grid.y << " morph " << c.morph;
            EXPECT_EQ(drawn[cells + i].colour.red, kMark.r);
        }
    }
}

// A position set outside 0 .. 1 is kept; the tint stays inside the cell list (ASan).
TEST_F(XyPadLayerTest, PositionsOutsideTheRangeTintInsideTheCells)
{
    // The last point tests numbers that do not fit an integer cell index: 1e30 is far too large
    // and NAN compares false with everything, so a plain range check can let it through.
    for (const Point p : {Point(2.0f, -1.0f), Point(2.0f, 2.0f), Point(-3.0f, -3.0f), Point(1e30f, NAN)})
    {
        MakePad(Grid{3, 2}, p);
        Data().connected = true;
        // Six cells and the two lines of the crosshair, as morph is on unless it is switched off.
        EXPECT_EQ(Draw(*pad).size(), 8u);
        // The y is left out because the last point's NAN is not equal even to itself.
        EXPECT_TRUE(pad->GetPosition().x == p.x) << "stored as set";
    }
}

TEST_F(XyPadLayerTest, OnAnOrdinaryObjectItDrawsTwoByTwoWithTheFirstCellInTheToColour)
{
    Reference<RAZ::Object> plain = SizedObject(100, 60);
    const std::vector<Drawn> drawn = Draw(*plain);
    ASSERT_EQ(drawn.size(), 4u);
    // The 100 x 60 object is split into 50 x 30 pitches, less the two-point gap.
    EXPECT_EQ(drawn[0].box, Rect(1, 1, 48, 28));
    EXPECT_NEAR(drawn[0].colour.green, kTo.g, 1e-6f);
    for (u32 i = 1; i < 4; ++i)
        EXPECT_EQ(drawn[i].colour.green, kFrom.g) << i;
    // Without "bg-to" the to colour is the from colour, and the width is read as a number.
    const Reference<RAZ::Detail::Layer, false> made = MakeLayer("XyPad(bg-from: 10,20,30; width: 3.5)");
    // The bare pointer stays valid as long as the reference above it is held.
    const auto* bare = static_cast<const XyPadImpl::Layer*>(made.Get());
    EXPECT_EQ(bare->toColour, bare->fromColour);
    EXPECT_NEAR(bare->fromColour.g, 20.0f / 255.0f, 1e-6f);
    EXPECT_EQ(bare->width, 3.5f);
    EXPECT_EQ(bare->colour, RAZ::kWhite);
    // An empty pad size draws nothing.
    MakePad(Grid{2, 2}, Point(0, 0), 0, 100);
    EXPECT_TRUE(Draw(*pad).empty());
}
// The labels' face is Debian's Roboto Medium, embedded as "roboto-medium.ttf"; each label is
// drawn after its cell in the label colour, and a cell without a label draws no text.
TEST_F(XyPadLayerTest, LabelsAreSetInTheEmbeddedRobotoMedium)
{
    {
        // The lock lasts for this block, so it is released again before the font is fetched from
        // the pool.
        File::FileSystem::Lock lock(*fileSystem);
        File::CreateResourceLocator()->Attach(lock, false);
    }
    RAZ::Detail::Font::FaceDesc face;
    face.data = RAZ::Detail::RetrieveBlob(*pool, ArrayViewOfType<const wchar_t>(L"roboto-medium.ttf"));
    ASSERT_FALSE(face.data.IsNull());
    std::ifstream debian("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Medium.ttf", std::ios::binary);
    // The extra parentheses around the first argument keep this from being read as a function
    // declaration. If the font is not installed, the vector is empty and the size check below
    // fails.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(debian)), std::istreambuf_iterator<char>());
    const Array<u8>& embedded = face.data->GetValue();
    // Must stop the test on a mismatch, since the comparison below reads as many embedded bytes as
    // the file has.
    ASSERT_EQ(embedded.GetSize(), bytes.size());
    // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative and
    // differ from the embedded ones.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), embedded.begin(),
                           [](char a, u8 b) { return static_cast<u8>(a) == b; }));
    face.size = Size(12, 12);
    RAZ::Detail::Font* font = RAZ::Detail::Font::Retrieve(ArrayViewOfType<const RAZ::Detail::Font::FaceDesc>(&face, 1));
    ASSERT_NE(font, nullptr);
    // The layer text in SetUp names no font, so it is put in directly before the pad is drawn.
    static_cast<XyPadImpl::Layer&>(*layer).font = font;

    MakePad(Grid{2, 1}, Point(0, 0));
    const RAZ::Colour ink(0.25f, 0.5f, 0.75f, 1.0f);
    pad->SetCellInfo(1, true, ink, Array<wchar_t>(MakeView(L"Lead")));
    const std::vector<Drawn> drawn = Draw(*pad);
    // Two cells and one text; the label of cell 1 follows that cell and so comes last.
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(Data().texts.GetSize(), 1u);
    EXPECT_EQ(drawn[2].colour, (System::Colour{ink.r, ink.g, ink.b, ink.a}));
    EXPECT_TRUE(Data().realign.IsConnected()) << "a font change realigns the pad";
}
} // namespace
