// Bar graphs and box grids through the recording renderer: the bars as the unit square's
// transforms, the grids as the line points they build.
#include "strova/glx/shape_layers.h"
#include "strova/glx/graphic_layer.h"
#include "strova/glx/tests/raz_fixture.h"
#include "strova/glx/value.h"
#include "testing/allocation_guard.h"


namespace RazTest
{
namespace
{
using namespace Strova::RAZ::Detail;
using Testing::RecordingRenderer;
using Testing::RenderCall;
using Values = ObjectOf<Array<float>>;

// One bar as drawn: x and y are the offset of the unit square's transform, w and h its scale.
struct Bar
{
    float x, y, w, h;
};

// Runs layers through measuring, aligning and drawing in that order and hands back the calls
// recorded in the phase under test.
struct MeterLayers : RazFixture
{
    // Puts a new list on the object under the given key, replacing the one there; the empty key is
    // where a layer without a named value looks.
    static void SetValues(RAZ::Object& object, std::initializer_list<float> values, Key key = Key())
    {
        Values* v = new (*Strova::Detail::kStandardAllocator) Values();
        for (float f : values) v->GetValue().Push(f);
        object.OnStoreObject(Address(Values::GetTypeIndex(), key), Reference<Strova::Object>(v));
    }
    // Measures, aligns and draws; the calls of the draw.
    std::vector<RenderCall> Pass(Layer& layer, RAZ::Object& object, Reference<Strova::Object, false>& state,
                                 Size* measured = nullptr, bool measure = true)
    {
        // A size of -1 marks an axis the layer did not set, so a caller can tell unset from
        // measured.
        Size m(-1, -1);
        bool unused = false;
        float h = 0;
        // Skipping the measuring imitates a redraw after a value change; aligning still runs with
        // the state of the earlier pass.
        if (measure) layer.OnAccommodate(object, state, m, unused);
        if (measured) *measured = m;
        layer.OnAlign(object, state, h);
        // Cleared after aligning, so graphics built there are not mistaken for draw calls.
        RecordingRenderer::Calls().clear();
        Core::Matrix matrix;
        layer.OnDraw(matrix, object.size, *state, false);
        // A layer may move and scale the matrix while drawing but has to put it back, or the
        // layers drawn after it would be displaced.
        EXPECT_EQ(matrix.offset, Point(0, 0));
        EXPECT_EQ(matrix.scale, Scale(1, 1));
        return RecordingRenderer::Calls();
    }
    // Measures, then aligns; what the alignment built.
    static std::vector<RenderCall> Build(Layer& layer, RAZ::Object& object, Reference<Strova::Object, false>& state)
    {
        bool unused = false;
        Size m;
        float h = 0;
        layer.OnAccommodate(object, state, m, unused);
        // Cleared between the two phases: what remains afterwards was built by the alignment and
        // not by the measuring.
        RecordingRenderer::Calls().clear();
        layer.OnAlign(object, state, h);
        return RecordingRenderer::Calls();
    }
    // Picks the renders of the shared solid rectangle and turns their transforms into bars. Tracks
    // have a graphic of their own and are left out.
    static std::vector<Bar> BarsOf(const std::vector<RenderCall>& calls)
    {
        std::vector<Bar> bars;
        for (const RenderCall& c : calls)
            if (c.what == "Render" && c.target == IdOf(*kSolidRectangle))
                bars.push_back({c.transform.offset.x, c.transform.offset.y, c.transform.scale.x, c.transform.scale.y});
        return bars;
    }
    // The cast holds for graphics made by the recording renderer, which is the renderer these
    // tests run on.
    static int IdOf(const System::Graphic& g) { return static_cast<const RecordingRenderer::Graphic&>(g).id; }
};

void ExpectBars(const std::vector<Bar>& got, const std::vector<Bar>& want)
{
    // Stops here on a count mismatch, so the loop below cannot index past the end of either list.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
    {
        SCOPED_TRACE("bar " + std::to_string(i));
        EXPECT_FLOAT_EQ(got[i].x, want[i].x);
        EXPECT_FLOAT_EQ(got[i].y, want[i].y);
        EXPECT_FLOAT_EQ(got[i].w, want[i].w);
        EXPECT_FLOAT_EQ(got[i].h, want[i].h);
    }
}

// The pitch is the extent divided by the number of bars, rounded down, and a bar is the pitch less
// the gap. With 100 points, three bars and the default gap of 1, the pitch is 33 and the bar 32
// wide, so bars start at 0, 33 and 66.
TEST_F(MeterLayers, BarsStandOnTheBoxAtWholePitches)
{
    // Lengths are value times extent, measured from the far edge along y: 0.5 of 60 gives 30
    // starting at y 30, and 0 gives an empty bar at y 60. Values above 1 are not cut: 1.5 of 50
    // gives 75. With size 40, right alignment and a right indent of 4, the bar starts at 100 - 4 -
    // 40 = 56.
    struct Case
    {
        const char* layer;
        float W, H;
        std::initializer_list<float> values;
        std::vector<Bar> bars;
    } cases[] = {
        {"BarGraph()", 100, 60, {0.5f, 1.0f, 0.0f}, {{0, 30, 32, 30}, {33, 0, 32, 60}, {66, 60, 32, 0}}},
        // Halves go to the even neighbour.
        {"BarGraph()", 10, 5, {0.5f}, {{0, 3, 9, 2}}},
        {"BarGraph()", 10, 7, {0.5f}, {{0, 3, 9, 4}}},
        {"BarGraph(axis: y; gap: 2)", 50, 40, {0.25f, 1.5f}, {{0, 0, 12, 18}, {0, 20, 75, 18}}},
        {"BarGraph(axis: x)", 20, 10, {1.0f}, {{0, 0, 19, 10}}},
        {"BarGraph(size: 40; align: right; indent: 2,0,4,0)", 100, 40, {1.0f}, {{56, 0, 39, 40}}},
        {"BarGraph(value: levels)", 20, 10, {1.0f}, {{0, 0, 19, 10}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.layer);
        Reference<Layer, false> layer = MakeLayer(c.layer);
        Reference<RAZ::Object> object = SizedObject(c.W, c.H);
        // The list is stored under the empty key for each case. A value written without the
        // ampersand is no binding, so that layer reads this list as well.
        SetValues(*object, c.values);
        Reference<Strova::Object, false> state;
        ExpectBars(BarsOf(Pass(*layer, *object, state)), c.bars);
    }
    // The options choose the class that is built. A background colour with a bound colour leads to
    // the colour variant with its last two flags set, while the defaults leave every flag off.
    EXPECT_EQ(ClassName(*MakeLayer("BarGraph(axis: y; bg-colour: 76; colour: &)")),
              "BarGraph::ColourImplementation<false, false, false, true, true>");
    EXPECT_EQ(ClassName(*MakeLayer("BarGraph()")), "BarGraph::Implementation<false, false, false, false, false>");

    // A named list; a missing list is made empty on the object and draws nothing.
    Reference<Layer, false> named = MakeLayer("BarGraph(value: &levels)");
    Reference<RAZ::Object> object = SizedObject(20, 10);
    Reference<Strova::Object, false> state;
    // Drawing nothing is not the sole effect: the lookup below relies on this pass having stored
    // the empty list on the object.
    EXPECT_TRUE(BarsOf(Pass(*named, *object, state)).empty());
    Strova::Object* made = nullptr;
    object->OnQueryObject(Address(Values::GetTypeIndex(), Key("levels")), made);
    ASSERT_NE(made, nullptr);
    // The list is changed in place, behind the layer's back. The same state then draws it without
    // a new measuring: one bar over the pitch of 20, less the gap, is 19 wide.
    static_cast<Values*>(made)->GetValue().Push(1.0f);
    // A value change needs only a redraw; the pitch of an empty list is the whole extent.
    ExpectBars(BarsOf(Pass(*named, *object, state, nullptr, false)), {{0, 0, 19, 10}});
}

TEST_F(MeterLayers, AutofitTracksAndBoundColours)
{
    Reference<Layer, false> fit = MakeLayer("BarGraph(autofit: true; width: 3; gap: 1)");
    Reference<RAZ::Object> object = SizedObject(100, 10);
    SetValues(*object, {1, 1, 1, 1});
    Reference<Strova::Object, false> state;
    Size measured;
    Pass(*fit, *object, state, &measured);
    // Four bars of 3 with a gap of 1 each make 16; the gap after the last bar is counted too.
    EXPECT_EQ(measured.width, 16.0f);
    Pass(*MakeLayer("BarGraph(autofit: true; width: 3; indent: 2,0,5,0)"), *object, state, &measured);
    // The same 16 with the default gap, plus the indents of 2 and 5.
    EXPECT_EQ(measured.width, 23.0f);
    Pass(*MakeLayer("BarGraph(width: 3)"), *object, state, &measured);
    // Without autofit the layer leaves the width alone, so the -1 set by Pass is still there.
    EXPECT_EQ(measured.width, -1.0f);

    // Tracks first, in the background colour, then the bars in the object's colour (white
    // when it has none, and nothing stored).
    Reference<Layer, false> tracks = MakeLayer("BarGraph(bg-colour: 76; colour: &c)");
    Reference<RAZ::Object> meter = SizedObject(100, 60);
    SetValues(*meter, {0.5f, 1.0f, 0.0f});
    const std::vector<RenderCall> calls = Pass(*tracks, *meter, state);
    // One call for the tracks, which share a single graphic, and one for each of the three bars.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_FLOAT_EQ(calls[0].colour.red, 76.0f / 255.0f);
    EXPECT_EQ(calls[1].colour, (System::Colour{1, 1, 1, 1}));
    Strova::Object* colour = nullptr;
    meter->OnQueryObject(Address(ObjectOf<Colour>::GetTypeIndex(), Key("c")), colour);
    // This lookup has to come before the plain form is drawn, because that one stores a colour
    // under the same key.
    EXPECT_EQ(colour, nullptr);
    // The plain form draws black and leaves black on the object.
    const std::vector<RenderCall> black = Pass(*MakeLayer("BarGraph(colour: &c)"), *meter, state);
    // There are no tracks in this form, so the first call is already a bar.
    EXPECT_EQ(black[0].colour, (System::Colour{0, 0, 0, 1}));
    meter->OnQueryObject(Address(ObjectOf<Colour>::GetTypeIndex(), Key("c")), colour);
    EXPECT_NE(colour, nullptr);
}

// The track graphic is built during the alignment, so its points are read from there and not from
// the draw.
TEST_F(MeterLayers, TrackRectangles)
{
    Reference<Layer, false> tracks = MakeLayer("BarGraph(bg-colour: 76)");
    Reference<RAZ::Object> meter = SizedObject(100, 60);
    SetValues(*meter, {0.5f, 1.0f, 0.0f});
    Reference<Strova::Object, false> state;
    const std::vector<RenderCall> built = Build(*tracks, *meter, state);
    ASSERT_EQ(built.size(), 1u);
    const RenderCall& g = built[0];
    // Three tracks of two triangles each, six points per track.
    ASSERT_EQ(g.points.size(), 18u);
    for (int i = 0; i < 3; ++i)
    {
        // Reducing each group of six points to its bounds makes the check independent of the order
        // in which the corners are listed.
        float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
        for (int k = 0; k < 6; ++k)
        {
            x0 = std::min(x0, g.points[i * 6 + k].x);
            x1 = std::max(x1, g.points[i * 6 + k].x);
            y0 = std::min(y0, g.points[i * 6 + k].y);
            y1 = std::max(y1, g.points[i * 6 + k].y);
        }
        // The tracks span 0 to 32, 33 to 65 and 66 to 98, in step with the bars. Their height is
        // the full 60 whatever the value is.
        EXPECT_EQ(x0, 33.0f * i);
        EXPECT_EQ(x1, 33.0f * i + 32);
        EXPECT_EQ(y0, 0.0f);
        EXPECT_EQ(y1, 60.0f);
    }
    // An empty list: an empty track graphic and no bars.
    Reference<RAZ::Object> empty = SizedObject(100, 60);
    const std::vector<RenderCall> none = Pass(*tracks, *empty, state);
    // The remaining call is the track graphic; with no values there is no bar to add.
    ASSERT_EQ(none.size(), 1u);
}

// The grid's lines: x of the vertical ones and y of the horizontal ones, with their ends.
struct Lines
{
    std::vector<float> xs, ys;
    // Ends of the lines, one pair for each direction; they stay 0 when there is no line in that
    // direction.
    float yFrom = 0, yTo = 0, xFrom = 0, xTo = 0;
};
// Sorts the points of a line graphic, taken two at a time, into vertical and horizontal lines.
Lines LinesOf(const RenderCall& g)
{
    Lines l;
    // Testing i + 1 keeps an empty list and a leftover single point out of the loop.
    for (std::size_t i = 0; i + 1 < g.points.size(); i += 2)
    {
        const auto& a = g.points[i];
        const auto& b = g.points[i + 1];
        // Equal x on both ends means a vertical line. Each line overwrites the ends of the one
        // before, so those of the last line in each direction remain.
        if (a.x == b.x)
        {
            l.xs.push_back(a.x);
            l.yFrom = a.y;
            l.yTo = b.y;
        }
        else
        {
            l.ys.push_back(a.y);
            l.xFrom = a.x;
            l.xTo = b.x;
        }
    }
    return l;
}

// Lines stand at multiples of the unit, moved by half a point: a unit of 32 on a width of 100
// gives 32.5, 64.5 and 96.5. A multiple that falls on the far edge gets no line, so 50 on 100
// gives 50.5 alone. Without a unit the step is 32 on both axes.
TEST_F(MeterLayers, BoxGridLines)
{
    struct Case
    {
        const char* layer;
        float W, H;
        std::vector<float> xs, ys;
        float yFrom, yTo, xFrom, xTo;
        u32 kind;
    } cases[] = {
        {"BoxGrid(unit: 32,20)", 100, 50, {32.5f, 64.5f, 96.5f}, {20.5f, 40.5f}, 0.5f, 50.5f, 0.5f, 100.5f, 0},
        {"BoxGrid(unit: 50,40; offset: 5)", 100, 80, {50.5f}, {40.5f}, 0.5f, 80.5f, 0.5f, 100.5f, 0},
        {"BoxGrid(unit: 32,20; indent: 3,4,5,6)", 100, 50, {35.5f, 67.5f}, {24.5f}, 4.5f, 43.5f, 3.5f, 94.5f, 0},
        {"BoxGrid(unit: 28,12; colour: 0; width: 2)", 60, 30, {28.5f, 56.5f}, {12.5f, 24.5f}, 0.5f, 30.5f, 0.5f, 60.5f, 0},
        {"BoxGrid()", 70, 40, {32.5f, 64.5f}, {32.5f}, 0.5f, 40.5f, 0.5f, 70.5f, 0},
        // No usable step: nothing along that axis.
        {"BoxGrid(unit: 0)", 70, 40, {}, {}, 0, 0, 0, 0, 0},
        {"BoxGrid(unit: 10,-1)", 25, 40, {10.5f, 20.5f}, {}, 0.5f, 40.5f, 0, 0, 0},
        {"BoxGrid(unit: 1,2,3)", 25, 40, {}, {}, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.layer);
        Reference<Layer, false> layer = MakeLayer(c.layer);
        Reference<RAZ::Object> object = SizedObject(c.W, c.H);
        Reference<Strova::Object, false> state;
        const std::vector<RenderCall> built = Build(*layer, *object, state);
        // A graphic is built even for a grid without lines, so the count is 1 in each case.
        ASSERT_EQ(built.size(), 1u);
        const RenderCall& g = built[0];
        EXPECT_EQ(g.kind, c.kind);
        const Lines l = LinesOf(g);
        EXPECT_EQ(l.xs, c.xs);
        EXPECT_EQ(l.ys, c.ys);
        // The ends are compared just where there is a line to have them.
        if (!c.xs.empty())
        {
            EXPECT_FLOAT_EQ(l.yFrom, c.yFrom);
            EXPECT_FLOAT_EQ(l.yTo, c.yTo);
        }
        if (!c.ys.empty())
        {
            EXPECT_FLOAT_EQ(l.xFrom, c.xFrom);
            EXPECT_FLOAT_EQ(l.xTo, c.xTo);
        }
    }
    // Dotted sets the first flag and a bound unit the second; an offset or an indent changes
    // neither.
    EXPECT_EQ(ClassName(*MakeLayer("BoxGrid(unit: 39; dotted: true; indent: 4)")), "BoxGridLayer::Implementation<true, false>");
    EXPECT_EQ(ClassName(*MakeLayer("BoxGrid(unit: &grid)")), "BoxGridLayer::Implementation<false, true>");
    EXPECT_EQ(ClassName(*MakeLayer("BoxGrid(offset: 5)")), "BoxGridLayer::Implementation<false, false>");
}

// Covers the dotted form, the graphic shared by layers on one object, when that graphic is
// rebuilt, and a bound unit nobody has set.
TEST_F(MeterLayers, BoxGridDotsSharingAndRebuilds)
{
    // Dots every second unit along each line, drawn as points.
    Reference<Layer, false> dotted = MakeLayer("BoxGrid(unit: 39; dotted: true)");
    Reference<RAZ::Object> object = SizedObject(100, 80);
    Reference<Strova::Object, false> state;
    const std::vector<RenderCall> built = Build(*dotted, *object, state);
    ASSERT_EQ(built.size(), 1u);
    const RenderCall& g = built[0];
    bool unused = false;
    Size m;
    float h = 0;
    EXPECT_EQ(g.kind, u32(System::kPrimitivePoints));
    // Two columns of 40 dots (0.5 .. 78.5) and two rows of 50 (0.5 .. 98.5).
    ASSERT_EQ(g.points.size(), 2u * 40 + 2u * 50);
    EXPECT_EQ(g.points[0].x, 39.5f);
    EXPECT_EQ(g.points[0].y, 0.5f);
    EXPECT_EQ(g.points[1].y, 2.5f);
    EXPECT_EQ(g.points[39].y, 78.5f);
    // Points 0 to 39 are the first column and 40 to 79 the second, so the first row begins at 80.
    EXPECT_EQ(g.points[80].y, 39.5f);
    EXPECT_EQ(g.points[80].x, 0.5f);

    // Two layers with one unit key share the graphic: the second aligns without building and
    // draws the first one's graphic in its own colour.
    Reference<Layer, false> a = MakeLayer("BoxGrid(colour: 10)"), b = MakeLayer("BoxGrid(colour: 200)");
    Reference<RAZ::Object> shared = SizedObject(64, 64);
    Reference<Strova::Object, false> sa, sb;
    a->OnAccommodate(*shared, sa, m, unused);
    b->OnAccommodate(*shared, sb, m, unused);
    // Both layers got the same state from the object, which is what lets the second one find the
    // graphic ready.
    EXPECT_EQ(sa.Get(), sb.Get());
    RecordingRenderer::Calls().clear();
    a->OnAlign(*shared, sa, h);
    b->OnAlign(*shared, sb, h);
    EXPECT_EQ(RecordingRenderer::Calls().size(), 1u);
    // Realigning at the same size builds nothing; a new size rebuilds.
    a->OnAlign(*shared, sa, h);
    EXPECT_EQ(RecordingRenderer::Calls().size(), 1u);
    // The size is part of what the shared graphic was built for, so changing the width is enough
    // to make the next alignment build again.
    shared->size = Size(70, 64);
    a->OnAlign(*shared, sa, h);
    EXPECT_EQ(RecordingRenderer::Calls().size(), 2u);
    RecordingRenderer::Calls().clear();
    Core::Matrix matrix;
    b->OnDraw(matrix, shared->size, *sb, false);
    ASSERT_EQ(RecordingRenderer::Calls().size(), 1u);
    // The colour is applied when drawing and not built into the points, so one graphic serves both
    // layers.
    EXPECT_FLOAT_EQ(RecordingRenderer::Calls()[0].colour.red, 200.0f / 255.0f);

    // A bound unit is (0, 0) until its owner sets it: no lines, and the alignment finishes.
    Reference<Layer, false> bound = MakeLayer("BoxGrid(unit: &grid)");
    Reference<RAZ::Object> pad = SizedObject(50, 50);
    Reference<Strova::Object, false> sp;
    const std::vector<RenderCall> none = Build(*bound, *pad, sp);
    // A step of 0 would never carry a line past the edge, so the axis is skipped. The graphic is
    // still made, with no points.
    ASSERT_EQ(none.size(), 1u);
    EXPECT_TRUE(none[0].points.empty());
}

// Every kind of these layers, once aligned, draws frame after frame without allocating.
TEST_F(MeterLayers, DrawingAllocatesNothing)
{
    // Each string becomes one layer with its own state; the object below is given the values and
    // graphics these layers look up.
    const std::vector<std::string> strings = {
        "Shadow()", "Glow(colour: &; fill: true)", "InnerShadow()", "InnerGlow(size: 10)", "BarGraph()",
        "BarGraph(bg-colour: 76; colour: &)", "BoxGrid(unit: 8)", "BoxGrid(dotted: true; unit: 8)", "Poti()",
        "Poti(colour: &)", "Graphic()", "Graphic(offset: 1; colour: &)", "Graphic(from: 96)", "Graphic(onredraw: &)"};
    Reference<RAZ::Object> object = SizedObject(40, 20);
    SetValues(*object, {0.25f, 0.5f, 1.0f});
    object->OnStoreObject(Address(RAZ::Value::GetTypeIndex(), Key()),
                          Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) RAZ::Value()));
    const System::Point<float> p[3] = {{0, 0}, {4, 0}, {0, 4}};
    System::Graphic& kept =
        Core::desktop->renderer->CreatePrimitives(System::kPrimitiveTriangles, ArrayViewOfType<const System::Point<float>>(p, 3), 0, 1.0f);
    // The object's store holds the graphic from here on, which keeps the bare reference captured
    // by the redraw callback valid for the whole test.
    object->OnStoreObject(Address(Data::Detail::TypeIndexOf<System::Graphic>(), Key()), Reference<Strova::Object>(&kept));
    SetGraphicLayerRedrawFn(*object, [&kept](RAZ::Object&) -> System::Graphic& { return kept; }, Key());
    std::vector<Reference<Layer, false>> layers;
    std::vector<Reference<Strova::Object, false>> states;
    for (const std::string& text : strings)
    {
        layers.push_back(MakeLayer(text));
        states.push_back(layers.back()->CreateState(*object));
        // One complete pass beforehand builds the graphics and stores any defaults, so the counted
        // frames are left with drawing alone.
        Pass(*layers.back(), *object, states.back());
    }
    constexpr int kFrames = 1000;
    RecordingRenderer::Calls().clear();
    // The recorder's own list must not grow under the guard. Eight calls per layer and frame make
    // room for 1000 * 14 * 8 = 112000 entries.
    RecordingRenderer::Calls().reserve(kFrames * strings.size() * 8);
    Core::Matrix matrix;
    // Created last, after the buffers and the matrix, so that it counts the frames and nothing of
    // the setup.
    Testing::AllocationGuard guard;
    for (int frame = 0; frame < kFrames; ++frame)
        for (std::size_t i = 0; i < layers.size(); ++i) layers[i]->OnDraw(matrix, object->size, *states[i], false);
    EXPECT_EQ(guard.GetCount(), 0u);
    // Without this check layers that draw nothing would pass the allocation test too. The least
    // accepted is 1000 * 14 = 14000 calls.
    EXPECT_GE(RecordingRenderer::Calls().size(), kFrames * strings.size()) << "every layer drew every frame";
}
} // namespace
} // namespace RazTest
