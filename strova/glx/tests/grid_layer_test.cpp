// The "Grid" layer over a zoomable viewport, through the recording renderer: the lines as the
// points of the two graphics it builds, the labels as the texts a recording font lays out.
#include "strova/glx/grid_layer.h"

#include "strova/core/convert.h"
#include "strova/glx/library.h"
#include "strova/glx/style.h"
#include "strova/glx/tests/anim_fixture.h"
#include "strova/glx/viewport.h"
#include "testing/captured_channel.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace RazTest;
using FontBase = Strova::RAZ::Detail::Font;
using Layer = Strova::RAZ::Detail::Layer;
using Testing::RecordingRenderer;
using Testing::RenderCall;

// What the layer asked of the font for one label.
struct Made
{
    std::wstring text;
    Point origin;
    Size scale;
};

// A laid-out label that notes its release in the shared order list.
class LabelText : public FontBase::Text
{
public:
    // Keeps a reference to the font's list, so the font has to outlive its labels.
    LabelText(std::wstring t, std::vector<std::wstring>& released) : text(std::move(t)), m_released(released)
    {
        // Each label's graphic is built from the same 0, so tests tell labels apart by order and
        // colour, not by target.
        graphic = new (*Strova::Detail::kStandardAllocator) RecordingRenderer::Graphic(0);
    }
    ~LabelText() override { m_released.push_back(text); }
    // One unit per character, the same measure as the font's GetTextWidth.
    float GetWidth() const override { return float(text.size()); }
    std::wstring text;

private:
    std::vector<std::wstring>& m_released;
};

// Font that lays nothing out: it notes each request in made, and its labels note their end in
// released. Both lists are mutable because CreateText is const.
class RecordingFont : public FontBase
{
public:
    Tuple<float, float> GetHeightAndTail() const override { return {10.0f, 3.0f}; }
    float GetTextWidth(const ArrayViewOfType<const wchar_t>& text) const override { return float(text.GetSize()); }
    // Copies the characters, since the view does not own them. The new label belongs to the
    // caller; the font keeps only the record.
    FontBase::Text& CreateText(const ArrayViewOfType<const wchar_t>& text, const Point& origin, const Size& scale) const override
    {
        const std::wstring s(text.GetData(), text.GetSize());
        made.push_back({s, origin, scale});
        return *new (*Strova::Detail::kStandardAllocator) LabelText(s, released);
    }
    mutable std::vector<Made> made;
    mutable std::vector<std::wstring> released;
};

// Fixture that parses a Grid layer from text, gives it a viewport of known zoom and collects the
// graphics built by one alignment. The usual order is Make, MakeViewPort, CreateState, changes to
// the ruler, Align.
class GridLayerTest : public AnimFixture
{
protected:
    void SetUp() override
    {
        AnimFixture::SetUp();
        sheet = new (*Strova::Detail::kStandardAllocator) StyleSheet(1.0f);
        // Makes "font: small" resolve to the recording font; a name not in the sheet ends at the
        // library's null font.
        sheet->OnStoreObject(Address(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<FontBase>::value), Key("small")),
                             Reference<Strova::Object>(font.Get()));
    }
    // Members would otherwise live until the fixture is destroyed, which is after the base
    // TearDown. So all that was built on top of the base is dropped first, and the base goes last.
    void TearDown() override
    {
        layer = nullptr;
        viewports.clear();
        contents.clear();
        sheet = nullptr;
        AnimFixture::TearDown();
    }
    // Replaces the layer of the previous call, so don't use an earlier returned reference after
    // calling this again.
    const Grid::Layer& Make(const std::string& text)
    {
        texts.push_back(text);
        Layer::Arguments arguments;
        const std::string& s = texts.back();
        Strova::RAZ::Detail::ParseFunction(Strova::RAZ::Detail::ByteView(s.data(), u32(s.size())), arguments);
        layer = &Layer::Create(Key("Grid"), *sheet, arguments);
        return static_cast<const Grid::Layer&>(*layer);
    }
    // A zoomable viewport 960 x 100 pixels showing range x 100 of content width x 100.
    ViewPort& MakeViewPort(float rangeX, bool invertY = false, float width = 1000)
    {
        viewports.emplace_back(new (*Strova::Detail::kStandardAllocator) ViewPort(true, false, invertY));
        ViewPort& v = *viewports.back();
        contents.emplace_back(new (*Strova::Detail::kStandardAllocator) Sized(Size(width, 100)));
        contents.back()->size = Size(width, 100);
        v.SetContent(*contents.back());
        v.size = Size(960, 100);
        // Set before the range and low enough for the closest zoom used here, 960 / 1000 = 0.96
        // units.
        v.GetView().SetMinRange(Size(0.01f, 1));
        v.GetView().SetViewSize(Size(960, 100));
        v.GetView().SetViewRange(Size(rangeX, 100));
        return v;
    }
    // Finds the ruler stored on the object. CreateState stores one where there is none, so call
    // that first.
    static Grid& RulerOf(RAZ::Object& object, Key key = Key())
    {
        Strova::Object* found = nullptr;
        object.OnQueryObject(Address(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<Grid>::value), key), found);
        EXPECT_TRUE(found && found->Is<Grid>());
        return static_cast<Grid&>(*found);
    }
    // Aligns once; the built graphics' points (even, odd) and the state.
    struct Built
    {
        std::vector<RenderCall> graphics;
        Reference<Strova::Object, false> state;
        Grid::Layer::ObjectData& Data() { return static_cast<Grid::Layer::ObjectData&>(*state); }
    };
    // Pass a state to align it again or after changing its ruler; without one a new state is made.
    // The call list is cleared after that, so graphics holds only what OnAlign built: the even
    // lines first, then the odd ones.
    Built Align(RAZ::Object& object, Reference<Strova::Object, false> state = {})
    {
        Built b;
        b.state = state.IsNull() ? layer->CreateState(object) : state;
        RecordingRenderer::Calls().clear();
        float unused = 0;
        layer->OnAlign(object, b.state, unused);
        for (const RenderCall& c : RecordingRenderer::Calls())
            if (c.what == "CreatePrimitives") b.graphics.push_back(c);
        return b;
    }
    // The x of each vertical line of a line-list graphic, in pixels.
    static std::vector<float> Columns(const RenderCall& g, float pixel)
    {
        std::vector<float> xs;
        for (std::size_t i = 0; i + 1 < g.points.size(); i += 2) xs.push_back(g.points[i].x / pixel);
        return xs;
    }

    Reference<RecordingFont> font{new (*Strova::Detail::kStandardAllocator) RecordingFont()};
    Reference<StyleSheet, false> sheet;
    Reference<Layer, false> layer;
    std::vector<std::string> texts;
    std::vector<Reference<ViewPort>> viewports;
    std::vector<Reference<RAZ::Object>> contents;
};

TEST_F(GridLayerTest, ArgumentsChooseTheVariantAndProperties)
{
    Testing::CapturedChannel log(RAZ::log);
    {
        const Grid::Layer& g = Make("Grid()");
        // The first flag is set by a font argument, the second by "dotted: true".
        EXPECT_EQ(ClassName(g), "Strova::RAZ::Grid::Layer::Implementation<false, false>");
        EXPECT_EQ(g.properties.gridKey, Key());
        EXPECT_EQ(g.properties.colour, Colour(1, 1, 1, 1));
        EXPECT_EQ(g.properties.minimumSpacing, 128.0f);
        EXPECT_EQ(g.properties.font.Get(), &library->nullFont);
        EXPECT_TRUE(g.stateful);
    }
    {
        const Grid::Layer& g = Make("Grid(id: {grid}; minpx: 16; colour: 54)");
        EXPECT_EQ(log.Count("{id} is deprecated"), 1);
        EXPECT_EQ(g.properties.gridKey, Key("grid"));
        EXPECT_EQ(g.properties.minimumSpacing, 16.0f);
    }
    EXPECT_EQ(Make("Grid(id: &ruler)").properties.gridKey, Key("ruler"));
    // Without "&" the name is no binding and the empty key stays.
    EXPECT_EQ(Make("Grid(id: ruler)").properties.gridKey, Key());
    {
        const Grid::Layer& g = Make("Grid(colour: 134,176,198,160; dotted: true)");
        EXPECT_EQ(ClassName(g), "Strova::RAZ::Grid::Layer::Implementation<false, true>");
        // Without a text colour the labels take the line colour, alpha included.
        EXPECT_EQ(g.properties.textColour, g.properties.colour);
    }
    // Only the word "true" switches dots on.
    EXPECT_EQ(ClassName(Make("Grid(dotted: yes)")), "Strova::RAZ::Grid::Layer::Implementation<false, false>");
    {
        const Grid::Layer& g = Make("Grid(colour: 40; font: small; text-colour: 152; text-offset: 4,5.5)");
        EXPECT_EQ(ClassName(g), "Strova::RAZ::Grid::Layer::Implementation<true, false>");
        EXPECT_EQ(g.properties.font.Get(), font.Get());
        EXPECT_FLOAT_EQ(g.properties.textColour.r, 152.0f / 255.0f);
        EXPECT_FLOAT_EQ(g.properties.colour.r, 40.0f / 255.0f);
        EXPECT_EQ(g.properties.textOffset, Point(4, 5.5f));
    }
    {
        // Without a font the text arguments are skipped: the offset stays 0 and the text colour
        // stays that of the lines. The axis and powerfade arguments do not change the variant.
        const Grid::Layer& g = Make("Grid(text-offset: 8,8; text-colour: 136; axis: x; powerfade: true)");
        EXPECT_EQ(ClassName(g), "Strova::RAZ::Grid::Layer::Implementation<false, false>");
        EXPECT_EQ(g.properties.textOffset, Point(0, 0));
        EXPECT_EQ(g.properties.textColour, Colour(1, 1, 1, 1));
    }
    // One number as the number reader takes it, not a margin.
    EXPECT_EQ(Make("Grid(indent: 0,4)").properties.indent, ToFloat(Strova::RAZ::Detail::ByteView("0,4", 3)));
    {
        const Grid::Layer& g = Make("Grid(font: Missing; dotted: true)");
        // A font that is not found still selects the label variant, with the null font in place.
        EXPECT_EQ(ClassName(g), "Strova::RAZ::Grid::Layer::Implementation<true, true>");
        EXPECT_EQ(g.properties.font.Get(), &library->nullFont);
    }
}

TEST_F(GridLayerTest, StateFindsOrStoresTheRuler)
{
    Make("Grid()");
    Reference<RAZ::Object> bare = SizedObject(10, 10);
    // This object has no ruler, so creating the state stores a default one, which object and state
    // then share.
    Reference<Strova::Object, false> state = layer->CreateState(*bare);
    Grid& made = RulerOf(*bare);
    EXPECT_FALSE(made.axis);
    EXPECT_EQ(made.unit, 1.0f);
    EXPECT_EQ(static_cast<Grid::Layer::ObjectData&>(*state).grid.Get(), &made);

    Make("Grid(id: &time)");
    Reference<Grid> own(new (*Strova::Detail::kStandardAllocator) Grid(true));
    bare->OnStoreObject(Address(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<Grid>::value), Key("time")),
                        Reference<Strova::Object>(own.Get()));
    // A ruler already stored under the key is used as it is, so its owner can change it and the
    // layer sees that.
    Reference<Strova::Object, false> second = layer->CreateState(*bare);
    EXPECT_EQ(static_cast<Grid::Layer::ObjectData&>(*second).grid.Get(), own.Get());
}

TEST_F(GridLayerTest, StepAndFadeFollowTheZoom)
{
    // The step starts at the unit and doubles until it spans the default 128 pixels. At 96 pixels
    // per unit, 1 is too narrow and 2 gives 192. F is log2(step pixels / 128), at most 1: log2(192
    // / 128) = 0.585, while 400 pixels would give 1.64 and is cut to 1.
    struct Case
    {
        float unit, pixelsPerUnit, step, F;
    } cases[] = {
        {1.0f, 96.0f, 2.0f, 0.585f},
        {1.0f, 200.0f, 1.0f, 0.644f},
        {0.1f, 1000.0f, 0.2f, 0.644f},
        // The unit alone is more than twice the spacing wide: no fade.
        {1.0f, 400.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pixelsPerUnit);
        Make("Grid(colour: 255,128)");
        ViewPort& v = MakeViewPort(960.0f / c.pixelsPerUnit);
        Reference<Strova::Object, false> state = layer->CreateState(v);
        // The ruler exists only once the state is made, and the unit must be in place before the
        // alignment reads it.
        RulerOf(v).SetUnit(c.unit, 0u);
        Built b = Align(v, state);
        ASSERT_EQ(b.graphics.size(), 2u);
        const float pixel = 1.0f / c.pixelsPerUnit;
        const std::vector<float> even = Columns(b.graphics[0], pixel);
        const std::vector<float> odd = Columns(b.graphics[1], pixel);
        ASSERT_GE(even.size(), 2u);
        ASSERT_GE(odd.size(), 1u);
        // Lines sit mid-pixel; majors two steps apart, minors between them.
        EXPECT_NEAR(even[1] - even[0], 2.0f * c.step * c.pixelsPerUnit, 1.0f);
        EXPECT_NEAR(odd[0] - even[0], c.step * c.pixelsPerUnit, 1.0f);
        // The odd lines' alpha is F squared times the colour's own alpha. For the first case that
        // is 0.342 * 0.502 = 0.172.
        EXPECT_NEAR(b.Data().fade, c.F * c.F * (128.0f / 255.0f), 1e-3f);
    }
}

TEST_F(GridLayerTest, LinesCoverTheVisibleRange)
{
    Make("Grid(indent: 10)");
    ViewPort& v = MakeViewPort(10.0f); // 96 pixels per unit: step 2
    Built b = Align(v);
    ASSERT_EQ(b.graphics.size(), 2u);
    const float P = 10.0f / 960.0f;
    // Nearest pixel plus a half: value 4 lies at 384 pixels, so its line is at 384.5.
    auto column = [&](float p) { return std::nearbyint(p / P) + 0.5f; };
    auto near = [](std::vector<float> got, std::vector<float> want) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-3f);
    };
    // Step 2 over the range 0 to 10 gives 0, 2, 4, 6 and 8, dealt in turn to the even and odd
    // graphics.
    near(Columns(b.graphics[0], P), {column(0), column(4), column(8)});
    near(Columns(b.graphics[1], P), {column(2), column(6)});
    EXPECT_EQ(b.graphics[0].kind, u32(System::kPrimitiveLines));
    // The indent is in pixels across the axis (P.y is 1 here).
    EXPECT_FLOAT_EQ(b.graphics[0].points[0].y, 10.0f);
    EXPECT_FLOAT_EQ(b.graphics[0].points[1].y, 90.0f);

    // Origin 0.5 at step 1: value 0 sits at -0.5.
    Make("Grid(minpx: 1)");
    Reference<Strova::Object, false> state = layer->CreateState(v);
    RulerOf(v).SetOrigin(0.5f);
    Built shifted = Align(v, state);
    // 0.5 units are 48 pixels, so value 0 is drawn at -47.5 pixels, just outside the view, and
    // value 1 at 48.5. The even graphic still begins with value 0.
    EXPECT_NEAR(shifted.graphics[0].points[0].x, (std::nearbyint(-0.5f / P) + 0.5f) * P, 1e-5f);
    EXPECT_NEAR(shifted.graphics[1].points[0].x, (std::nearbyint(0.5f / P) + 0.5f) * P, 1e-5f);
}

TEST_F(GridLayerTest, NothingBuiltWithoutAViewOrAUsableUnit)
{
    Make("Grid(font: small)");
    Reference<RAZ::Object> bare = SizedObject(100, 100);
    Built none = Align(*bare);
    // Without a view no graphic is built at all, whereas an unusable unit below gives two empty
    // ones.
    EXPECT_TRUE(none.graphics.empty());

    // A unit that a binding wrote in directly: no lines, no labels, and the loop ends.
    ViewPort& v = MakeViewPort(10.0f);
    Reference<Strova::Object, false> state = layer->CreateState(v);
    for (float bad : {0.0f, -1.0f, INFINITY, NAN})
    {
        Grid& ruler = RulerOf(v);
        // Written to the fields because SetUnit refuses such values.
        ruler.unit = bad;
        ruler.reciprocalUnit = 1.0f / bad;
        Built b = Align(v, state);
        ASSERT_EQ(b.graphics.size(), 2u);
        EXPECT_TRUE(b.graphics[0].points.empty() && b.graphics[1].points.empty()) << bad;
        EXPECT_TRUE(b.Data().labels.Empty());
    }
    EXPECT_TRUE(font->made.empty());
}

TEST_F(GridLayerTest, LabelsSitByTheirLines)
{
    for (bool inverted : {false, true})
    {
        SCOPED_TRACE(inverted);
        // The font serves both rounds, so its record starts empty each time.
        font->made.clear();
        Make("Grid(font: small; text-offset: 4,12)");
        ViewPort& v = MakeViewPort(10.0f, inverted);
        Built b = Align(v);
        const float P = 10.0f / 960.0f;
        ASSERT_EQ(font->made.size(), 5u);
        const std::vector<std::wstring> texts{L"0", L"2", L"4", L"6", L"8"};
        for (std::size_t i = 0; i < 5; ++i)
        {
            const Made& m = font->made[i];
            EXPECT_EQ(m.text, texts[i]);
            // Labels start from the snapped pixel without the half, plus the offset of 4: value 2
            // is at 192 + 4 = 196 pixels.
            EXPECT_NEAR(m.origin.x, std::nearbyint(2.0f * i / P) * P + 4 * P, 1e-5f);
            // The offset of 12 is measured from the same visible edge: y itself when inverted, 100
            // - 12 = 88 otherwise.
            EXPECT_FLOAT_EQ(m.origin.y, inverted ? 12.0f : 88.0f);
            // The scale cancels the zoom, so text keeps its pixel size. The height turns negative
            // in the inverted view.
            EXPECT_FLOAT_EQ(m.scale.width, P);
            EXPECT_FLOAT_EQ(m.scale.height, inverted ? -1.0f : 1.0f);
            // A label belongs to the same set, even or odd, as its line, so both fade together.
            EXPECT_EQ(b.Data().labels[u32(i)].set, u32(i % 2));
        }
        // Drawn after the lines, the odd ones faded.
        RecordingRenderer::Calls().clear();
        Core::Matrix matrix;
        layer->OnDraw(matrix, v.size, *b.state, false);
        std::vector<RenderCall> renders;
        for (const RenderCall& c : RecordingRenderer::Calls())
            if (c.what == "Render") renders.push_back(c);
        // Two line graphics, then five labels. Entry 2 is "0" at full alpha, entry 3 is "2" with
        // the fade of the odd lines.
        ASSERT_EQ(renders.size(), 7u);
        EXPECT_FLOAT_EQ(renders[2].colour.alpha, 1.0f);
        EXPECT_FLOAT_EQ(renders[3].colour.alpha, b.Data().fade);
    }
}

TEST_F(GridLayerTest, YRulersAndEmptyLabelFunctionsMakeNoLabels)
{
    Make("Grid(font: small)");
    ViewPort& v = MakeViewPort(10.0f);
    Reference<Strova::Object, false> state = layer->CreateState(v);
    // With axis set the lines run horizontally, so both ends of one share their y.
    RulerOf(v).axis = true;
    Built y = Align(v, state);
    ASSERT_EQ(y.graphics.size(), 2u);
    ASSERT_FALSE(y.graphics[0].points.empty());
    EXPECT_EQ(y.graphics[0].points[0].y, y.graphics[0].points[1].y) << "horizontal";
    EXPECT_TRUE(font->made.empty());

    RulerOf(v).axis = false;
    // The same state is aligned again: without a label function the lines remain and just the
    // labels go.
    RulerOf(v).label = Grid::LabelFunction();
    Built x = Align(v, state);
    EXPECT_FALSE(x.graphics[0].points.empty());
    EXPECT_TRUE(x.Data().labels.Empty());
}

TEST_F(GridLayerTest, DottedLinesAreDotsTwoPixelsApart)
{
    Make("Grid(dotted: true)");
    ViewPort& v = MakeViewPort(10.0f);
    Built b = Align(v);
    ASSERT_EQ(b.graphics.size(), 2u);
    EXPECT_EQ(b.graphics[0].kind, u32(System::kPrimitivePoints));
    const auto& p = b.graphics[0].points;
    ASSERT_GE(p.size(), 3u);
    EXPECT_EQ(p[0].x, p[1].x);
    // One pixel is one unit high here, so the dots of a column are two units apart.
    EXPECT_FLOAT_EQ(p[1].y - p[0].y, 2.0f);
}

TEST_F(GridLayerTest, StateReleasesLabelsLastToFirst)
{
    Make("Grid(font: small; minpx: 300)"); // step 8 over range 20: three lines
    ViewPort& v = MakeViewPort(20.0f);
    {
        Built b = Align(v);
        ASSERT_EQ(b.Data().labels.GetSize(), 3u);
        // Emptied inside the block, so the list then holds only the releases caused by the state
        // ending with b.
        font->released.clear();
    }
    EXPECT_EQ(font->released, (std::vector<std::wstring>{L"16", L"8", L"0"}));
}

TEST_F(GridLayerTest, LinesFarFromTheOriginEndAtTheRange)
{
    // Near 1e9 a float holds multiples of 64 only, yet the step here is 24: the lines still
    // stop at the end of the range, as many as the range has steps.
    Make("Grid(minpx: 1)");
    // The content is 4e9 wide so that an offset of 1e9 lies within it.
    ViewPort& v = MakeViewPort(384.0f, false, 4e9f);
    v.GetView().SetOffset(Point(1e9f, 0));
    const float start = v.GetView().GetOffset().x;
    // Makes sure the view really went that far out; near zero the test would prove nothing.
    ASSERT_GT(start, 9e8f);
    Reference<Strova::Object, false> state = layer->CreateState(v);
    // 24 is less than half of 64, so adding it to a float position out here would not move it at
    // all, and a loop that stepped that way would never reach the end.
    RulerOf(v).SetUnit(24.0f, 0u);
    Built b = Align(v, state);
    ASSERT_EQ(b.graphics.size(), 2u);
    const std::size_t lines = (b.graphics[0].points.size() + b.graphics[1].points.size()) / 2;
    // Positions round to those multiples, so the last step may fall on the end.
    EXPECT_GE(lines, 384u / 24u - 1u);
    EXPECT_LE(lines, 384u / 24u + 1u);
    for (const auto& g : b.graphics)
        for (const auto& p : g.points)
        {
            // Lines may begin up to two steps before the view, plus one rounding multiple of 64.
            EXPECT_GE(p.x, start - 2 * 24.0f - 64.0f);
            EXPECT_LE(p.x, start + 384.0f + 64.0f);
        }
}
} // namespace
