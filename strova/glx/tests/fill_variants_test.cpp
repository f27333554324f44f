/*
 * Checks the fill, gradient, border, circle, triangle, slider and line layers by the calls they
 * send to a recording renderer. Most tests parse a layer string, pass it through ShapeLayers::Draw
 * (state, alignment, draw) and look up the logged "CreatePrimitives" and "Render" calls. Where
 * points were built for one object, the box is measured from them; where a shared graphic was
 * stretched, it is read from the transform. The table tests skip the strings, call one factory per
 * flag combination and compare with a box worked out from the index bits. The log is shared, so it
 * is cleared before a step whose calls matter.
 */
#include "strova/glx/shape_layers.h"

#include "strova/glx/line_layer.h"
#include "strova/glx/tests/raz_fixture.h"
#include "strova/glx/value.h"
#include "strova/glx/value_parsers.h"
#include "testing/allocation_guard.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <typeinfo>

namespace RazTest
{
namespace
{
using namespace Strova::RAZ::Detail;
using Testing::RecordingRenderer;
using Testing::RenderCall;

// A corner and an extent. The extent may be negative: a slider filling upwards from y 100 by 25 is
// {0, 100, 10, -25}.
struct Box
{
    float x, y, w, h;
};

struct ShapeLayers : RazFixture
{
    // Another test in this process may have emptied the tables.
    void SetUp() override
    {
        RazFixture::SetUp();
        InstallFillLayers();
    }
    Reference<Layer, false> Make(const std::string& layer) { return MakeLayer(layer); }
    // Aligns (when stateful) and draws once under the identity matrix; the calls it made.
    std::vector<RenderCall> Draw(Layer& layer, RAZ::Object& object, Reference<Strova::Object, false>* keep = nullptr)
    {
        // The log is emptied before CreateState, so graphics built for the state or during
        // alignment show up in the result, while those a layer built when it was parsed do not.
        RecordingRenderer::Calls().clear();
        Reference<Strova::Object, false> state = layer.stateful ? layer.CreateState(object) : Reference<Strova::Object, false>();
        float height = 3;
        // Alignment takes the height by reference and could change it; the layers drawn here have
        // to leave the 3 as it is.
        if (layer.stateful) layer.OnAlign(object, state, height);
        EXPECT_EQ(height, 3.0f);
        Core::Matrix matrix;
        layer.OnDraw(matrix, object.size, layer.stateful ? *state : Strova::Detail::gNullObject, false);
        // OnDraw gets the caller's matrix by reference to place its graphic, so it must hand it
        // back unchanged or the next layer drawn with it would be shifted or scaled.
        EXPECT_EQ(matrix.offset, Point(0, 0));
        EXPECT_EQ(matrix.scale, Scale(1, 1));
        if (keep) *keep = state;
        // The log is copied on return, so a later clear leaves the caller's calls, and the
        // pointers Last gives into them, intact.
        return RecordingRenderer::Calls();
    }
    // Makes a stateful layer, aligns and draws it on an object of W x H; the graphic it built.
    RenderCall Built(const std::string& layer, float W, float H)
    {
        Reference<Layer, false> made = Make(layer);
        EXPECT_TRUE(made->stateful) << layer;
        Reference<RAZ::Object> object = SizedObject(W, H);
        const std::vector<RenderCall> calls = Draw(*made, *object);
        const RenderCall* built = Last(calls, "CreatePrimitives");
        EXPECT_NE(built, nullptr) << layer;
        // The graphic rendered has to be the one just built. If nothing was built the comparison
        // is with -1, which reports a failure instead of reading through null.
        EXPECT_EQ(Last(calls, "Render")->target, built ? built->target : -1) << layer;
        return built ? *built : RenderCall();
    }
    // Finds the latest call of that kind by walking from the back, or null if there is none. The
    // pointer leads into the vector passed in, so with a temporary from Draw it is good only until
    // the end of the full expression.
    static const RenderCall* Last(const std::vector<RenderCall>& calls, const std::string& what)
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->what == what) return &*it;
        return nullptr;
    }
    // The smallest box round the points. Without points the starting values stay and the width
    // comes out at about -2e9, so an empty shape cannot pass for an expected box.
    static Box Bounds(const std::vector<System::Point<float>>& points)
    {
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (const auto& p : points)
        {
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        }
        return {x0, y0, x1 - x0, y1 - y0};
    }
    // The address pairs the type index with the key, so a colour and a Value can both be stored
    // under the same key and are still asked for separately. The object passes to the Reference as
    // soon as it is allocated.
    static void StoreColour(RAZ::Object& object, Key key, const Colour& c)
    {
        object.OnStoreObject(Address(ObjectOf<Colour>::GetTypeIndex(), key),
                             Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<Colour>(c)));
    }
    static bool HasColour(RAZ::Object& object, Key key)
    {
        // Starts as null because a query for something missing leaves the pointer alone; that is
        // what tells absent from present.
        Strova::Object* found = nullptr;
        object.OnQueryObject(Address(ObjectOf<Colour>::GetTypeIndex(), key), found);
        return found != nullptr;
    }
};

// Compares to 1e-4, enough to absorb float rounding in the placement sums but far less than a
// half-point shift.
void ExpectBox(const Box& got, const Box& want, const std::string& what)
{
    EXPECT_NEAR(got.x, want.x, 1e-4) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4) << what;
    EXPECT_NEAR(got.w, want.w, 1e-4) << what;
    EXPECT_NEAR(got.h, want.h, 1e-4) << what;
}

// Reads the box from the transform. This works for graphics that span 0 to 1 on both axes, where
// the offset is the corner and the scale is the size; points built in object coordinates need
// Bounds instead.
Box Stretched(const RenderCall& c) { return {c.transform.offset.x, c.transform.offset.y, c.transform.scale.x, c.transform.scale.y}; }

TEST_F(ShapeLayers, FillPlacesItsBox)
{
    struct Case
    {
        std::string layer;
        float W, H;
        Box box;
        // Selects which of the two ways of drawing is expected: points built per object, or the
        // shared rectangle stretched by the transform.
        bool rounded;
        float alpha;
    };
    // The indent shrinks the area first, then the size is aligned in what is left. For indent 8
    // and size 18,10 on 100 x 30 the inner area is 84 x 14, so right alignment gives x = 8 + (84 -
    // 18) = 74 and the vertical middle gives y = 8 + (14 - 10) / 2 = 10. An offset is added last:
    // (20 - 2) / 2 - 2 = 7. A negative indent enlarges the box, as in 40 + 1 + 1 = 42.
    const std::vector<Case> cases = {
        {"Fill()", 100, 30, {0, 0, 100, 30}, false, 1},
        {"Fill(align: right)", 100, 30, {0, 0, 100, 30}, false, 1},
        {"Fill(size: 24,auto; align: right; colour: 48)", 100, 30, {76, 0, 24, 30}, false, 1},
        {"Fill(indent: 8; size: 18,10; align: right; colour: 255; corner: 4)", 100, 30, {74, 10, 18, 10}, true, 1},
        {"Fill(corner: 1.0; size: 2,10; align: center; offset: -2,0)", 20, 20, {7, 5, 2, 10}, true, 1},
        {"Fill(indent: 2,-1; colour: 255,128)", 60, 40, {2, -1, 56, 42}, false, 128.0f / 255},
        {"Fill(corner: 0)", 30, 20, {0, 0, 30, 20}, true, 1},
        {"Fill(corner: 1,2,3)", 30, 20, {0, 0, 30, 20}, true, 1},
    };
    for (const Case& c : cases)
    {
        Reference<Layer, false> layer = Make(c.layer);
        Reference<RAZ::Object> object = SizedObject(c.W, c.H);
        // Rounded points depend on the object's size, so they need a state to live in. Naming a
        // corner is enough for that: even "corner: 0" takes the rounded way.
        EXPECT_EQ(layer->stateful, c.rounded) << c.layer;
        const std::vector<RenderCall> calls = Draw(*layer, *object);
        const RenderCall* render = Last(calls, "Render");
        ASSERT_NE(render, nullptr) << c.layer;
        EXPECT_NEAR(render->colour.alpha, c.alpha, 1e-6) << c.layer;
        if (c.rounded)
        {
            const RenderCall* made = Last(calls, "CreatePrimitives");
            ASSERT_NE(made, nullptr) << c.layer;
            EXPECT_EQ(made->effects, 1) << "rounded fills are multisampled: " << c.layer;
            EXPECT_EQ(render->target, made->target);
            EXPECT_EQ(render->transform.scale.x, 1.0f) << "the points are in the object's coordinates";
            ExpectBox(Bounds(made->points), c.box, c.layer);
        }
        else
        {
            EXPECT_EQ(Last(calls, "CreatePrimitives"), nullptr) << "a plain fill builds nothing: " << c.layer;
            EXPECT_EQ(render->target, static_cast<RecordingRenderer::Graphic*>(kSolidRectangle)->id);
            ExpectBox(Stretched(*render), c.box, c.layer);
        }
    }
}

// With "&" the colour is looked up on the object under the empty key. These layers use white when
// it is missing and leave the object as it was, unlike TriFill, which stores a black one.
TEST_F(ShapeLayers, NamedColoursAreCopiedAtAlignmentAndNeverStored)
{
    for (const std::string layer : {"Fill(indent: 2,2,2,3; colour: &)", "Fill(colour: &; corner: 2)", "Border(colour: &)"})
    {
        // One layer serves both objects, so the second colour can only come out right if the
        // colour is kept in the state and not in the layer.
        Reference<Layer, false> made = Make(layer);
        Reference<RAZ::Object> bare = SizedObject(40, 20);
        EXPECT_EQ(Last(Draw(*made, *bare), "Render")->colour, (System::Colour{1, 1, 1, 1})) << layer;
        EXPECT_FALSE(HasColour(*bare, Key())) << "nothing is stored: " << layer;

        Reference<RAZ::Object> tinted = SizedObject(40, 20);
        StoreColour(*tinted, Key(), Colour{0.25f, 0.5f, 0.75f, 1});
        EXPECT_EQ(Last(Draw(*made, *tinted), "Render")->colour, (System::Colour{0.25f, 0.5f, 0.75f, 1})) << layer;
    }
    // Indent 2,2,2,3 from the state's copy.
    Reference<RAZ::Object> object = SizedObject(40, 20);
    // Four numbers are left, top, right and bottom: 40 - 2 - 2 = 36 wide and 20 - 2 - 3 = 15 high.
    ExpectBox(Stretched(*Last(Draw(*Make("Fill(indent: 2,2,2,3; colour: &)"), *object), "Render")), {2, 2, 36, 15},
              "indent");
}

TEST_F(ShapeLayers, GradientsStretchTheirSquareOrColourTheirRoundedBox)
{
    Reference<RAZ::Object> object = SizedObject(200, 64);
    // Square corners: the shared six vertices, drawn white over the box.
    std::vector<RenderCall> calls;
    // Cleared before Make because a square gradient builds its vertices while the string is
    // parsed, not when it is drawn.
    RecordingRenderer::Calls().clear();
    Reference<Layer, false> plain = Make("Gradient(from: 0; to: 255; indent: 0,0,-12,0)");
    const RenderCall* made = Last(RecordingRenderer::Calls(), "CreatePrimitives");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->effects, 0);
    // Two triangles covering the unit square. The order is compared vertex by vertex, since the
    // bounds alone would not notice a missing or folded triangle.
    const std::vector<System::Point<float>> order = {{0, 0}, {0, 1}, {1, 0}, {1, 0}, {1, 1}, {0, 1}};
    ASSERT_EQ(made->points.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_TRUE(made->points[i].x == order[i].x && made->points[i].y == order[i].y) << i;
    EXPECT_FALSE(plain->stateful);
    calls = Draw(*plain, *object);
    // A single call means that drawing only rendered the graphic made earlier and built nothing
    // new.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].target, made->target);
    // The gradient sits in the vertex colours, so the render colour has to be white to leave them
    // untinted.
    EXPECT_EQ(calls[0].colour, (System::Colour{1, 1, 1, 1}));
    // The right indent of -12 pushes that edge outwards: 200 + 12 = 212.
    ExpectBox(Stretched(calls[0]), {0, 0, 212, 64}, "extended right");

    // Rounded: per object, multisampled, rendered white as built.
    Reference<Layer, false> rounded = Make("Gradient(corner: 4; axis: y; size: auto,32; align: bottom)");
    EXPECT_TRUE(rounded->stateful);
    calls = Draw(*rounded, *object);
    made = Last(calls, "CreatePrimitives");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->effects, 1);
    // With "auto" the width is the object's 200; the height of 32 is moved to the bottom, so y =
    // 64 - 32 = 32.
    ExpectBox(Bounds(made->points), {0, 32, 200, 32}, "rounded");
    EXPECT_EQ(Last(calls, "Render")->colour, (System::Colour{1, 1, 1, 1}));
}

TEST_F(ShapeLayers, ApplyGradientColoursByPlaceAlongTheAxis)
{
    // Each channel has its own start and end, one of them with a range inside 0 to 1, so swapped
    // channels or swapped ends would give wrong numbers.
    const Colour from{0, 0.2f, 1, 1}, to{1, 0.6f, 0, 0};
    Points points;
    const Rect box(Point(10, 20), Size(40, 8));
    AddRoundedFill(points, box, Margin(4, 4, 4, 4), Size(1, 1));
    ColourPoints out;
    // The true selects the y axis. The points pass through in number and order, and only a colour
    // is added to each.
    ApplyGradient(out, from, to, true, points, box);
    ASSERT_EQ(out.GetSize(), points.GetSize());
    for (u32 i = 0; i < out.GetSize(); ++i)
    {
        const Point p = out[i].Get<0>();
        const Colour c = out[i].Get<1>();
        // The place along the axis, 0 at the box's top and 1 at its bottom: a point at y 24 has t
        // = (24 - 20) / 8 = 0.5 and so a green of 0.2 + 0.4 * 0.5 = 0.4.
        const float t = (p.y - 20) / 8;
        EXPECT_NEAR(c.r, t, 1e-5);
        EXPECT_NEAR(c.g, 0.2f + 0.4f * t, 1e-5);
        EXPECT_NEAR(c.b, 1 - t, 1e-5);
        EXPECT_NEAR(c.a, 1 - t, 1e-5);
    }
    // Along x; a half-point box counts as 1, so its far edge stops halfway.
    Points two;
    two.Push(Point(3, 0));
    two.Push(Point(3.5f, 0));
    ColourPoints half;
    // The divisor is at least 1, so the far point gets (3.5 - 3) / 1 = 0.5 and not the full end
    // colour.
    ApplyGradient(half, Colour{0, 0, 0, 1}, Colour{1, 1, 1, 1}, false, two, Rect(Point(3, 0), Size(0.5f, 9)));
    EXPECT_NEAR(half[1].Get<1>().r, 0.5f, 1e-6);
    ColourPoints none;
    ApplyGradient(none, from, to, false, Points(), box);
    EXPECT_EQ(none.GetSize(), 0u);
}

TEST_F(ShapeLayers, BorderFramesItsBoxPerObject)
{
    struct Case
    {
        std::string layer;
        float W, H;
        Box box;
        u8 effects;
    };
    // An indent of -12 widens the area to 124 x 74 starting at -12, so a size of 16 at the bottom
    // right lands at -12 + 124 - 16 = 96 and -12 + 74 - 16 = 46. As with fills, naming a corner
    // switches to multisampling even at radius 0, which the last column checks.
    const std::vector<Case> cases = {
        {"Border(colour: 96)", 100, 50, {0, 0, 100, 50}, 0},
        {"Border(size: 16; indent: -12; align: bottom-right)", 100, 50, {96, 46, 16, 16}, 0},
        {"Border(size: 36,auto; align: center; indent: 0,5)", 100, 50, {32, 5, 36, 40}, 0},
        {"Border(corner: 0)", 30, 20, {0, 0, 30, 20}, 1},
    };
    for (const Case& c : cases)
    {
        const RenderCall made = Built(c.layer, c.W, c.H);
        EXPECT_EQ(made.effects, c.effects) << c.layer;
        ExpectBox(Bounds(made.points), c.box, c.layer);
    }
    // Widths 1,0: only the left and right bands have area; three numbers: no band has any.
    auto areas = [](const std::vector<System::Point<float>>& p) {
        std::vector<float> a;
        // Half the absolute cross product of two edges is the triangle's area, whatever its
        // winding; a triangle folded into a line gives 0.
        for (std::size_t i = 0; i + 2 < p.size(); i += 3)
            a.push_back(std::fabs((p[i + 1].x - p[i].x) * (p[i + 2].y - p[i].y) - (p[i + 2].x - p[i].x) * (p[i + 1].y - p[i].y)) / 2);
        return a;
    };
    Reference<RAZ::Object> object = SizedObject(100, 50);
    std::vector<RenderCall> calls = Draw(*Make("Border(width: 1,0)"), *object);
    std::vector<float> a = areas(Last(calls, "CreatePrimitives")->points);
    // Four bands of two triangles each. Bands without width are still built, so the number of
    // points does not depend on the widths.
    ASSERT_EQ(a.size(), 8u);
    float total = 0;
    for (float v : a)
        total += v;
    EXPECT_FLOAT_EQ(total, 2 * 50) << "two bands of 1 x 50";
    calls = Draw(*Make("Border(width: 1,2,3)"), *object);
    ASSERT_EQ(Last(calls, "CreatePrimitives")->points.size(), 24u);
    for (float v : areas(Last(calls, "CreatePrimitives")->points))
        EXPECT_EQ(v, 0.0f);

    // Two objects keep two states; a resize shows at the next alignment.
    Reference<Layer, false> shared = Make("Border()");
    // The sizes differ so that a graphic kept in the layer instead of in the state would be
    // overwritten by the second object.
    Reference<RAZ::Object> small = SizedObject(10, 10), large = SizedObject(80, 40);
    Reference<Strova::Object, false> s1, s2;
    Draw(*shared, *small, &s1);
    Draw(*shared, *large, &s2);
    // The cast is unchecked and relies on a border's state being exactly this type.
    auto& g1 = static_cast<DynamicDataEx<System::Graphic>&>(*s1).graphic;
    auto& g2 = static_cast<DynamicDataEx<System::Graphic>&>(*s2).graphic;
    EXPECT_NE(g1.Get(), g2.Get());
    RecordingRenderer::Calls().clear();
    small->size = Size(20, 30);
    float h = 0;
    // Only alignment runs here, with the first object's old state, which shows that the rebuild
    // happens in OnAlign and does not wait for a draw.
    shared->OnAlign(*small, s1, h);
    ExpectBox(Bounds(Last(RecordingRenderer::Calls(), "CreatePrimitives")->points), {0, 0, 20, 30}, "resized");
}

// Every entry makes the layer of the combination its index names: the box drawn follows
// the bits, and the stateful flag follows the kind's rule.
TEST_F(ShapeLayers, EveryVariantTableEntryMakesItsCombination)
{
    const Size area(100, 60);
    // The box expected for an index: bit 1 applies the indent, bit 2 the width, bit 4 the height,
    // and a clear bit means the property is ignored although setUp fills it in. With f.x at 1,
    // index 2 gives x = 100 - 10 = 90; index 3 first loses 1 and 3 to the indent and gives 1 + (96
    // - 10) = 87.
    auto model = [&](unsigned i, const LayerProperties& p) {
        const Margin m = (i & 1) ? p.indent : Margin();
        const Point f = kAlignOrigin[p.alignment];
        Box b{m.left, m.top, area.width - m.left - m.right, area.height - m.top - m.bottom};
        if (i & 2)
        {
            b.x = m.left + (area.width - m.left - m.right - p.size.width) * f.x;
            b.w = p.size.width;
        }
        if (i & 4)
        {
            b.y = m.top + (area.height - m.top - m.bottom - p.size.height) * f.y;
            b.h = p.size.height;
        }
        return b;
    };
    // Sets each property whatever the index, so that an entry which wrongly reads one its bits
    // leave out draws a different box. The four margins differ to catch swapped sides.
    auto setUp = [](LayerProperties& p, unsigned i) {
        p.flags = static_cast<u8>(i);
        p.alignment = 8;
        p.size = Size(10, 20);
        p.indent = Margin(1, 2, 3, 4);
    };
    Reference<RAZ::Object> object = SizedObject(area.width, area.height);
    for (unsigned i = 0; i < 32; ++i)
    {
        FillLayer::Properties p;
        setUp(p, i);
        // The factory returns a new layer by reference and the Reference takes hold of it. Using
        // at() makes a table that is too short throw instead of reading past its end.
        Reference<Layer, false> layer(&FillLayer::st_variants.at(i)(p));
        // For fills two bits need a state: 8 without 16 still stretches the shared rectangle,
        // while 16 builds rounded points.
        EXPECT_EQ(layer->stateful, (i & 0x18) != 0) << "fill " << i;
        const std::vector<RenderCall> calls = Draw(*layer, *object);
        const Box want = model(i, p);
        if (i & 16)
            ExpectBox(Bounds(Last(calls, "CreatePrimitives")->points), want, "fill " + std::to_string(i));
        else
            ExpectBox(Stretched(*Last(calls, "Render")), want, "fill " + std::to_string(i));
    }
    for (unsigned i = 0; i < 16; ++i)
    {
        GradientLayer::Properties g;
        setUp(g, i);
        // A square gradient draws the graphic given in its properties. The shared rectangle is put
        // there so that the transform can be read as a box; the rounded entries build their own.
        if (!(i & 8)) g.graphic = Reference<System::Graphic>(kSolidRectangle);
        Reference<Layer, false> gradient(&GradientLayer::st_variants.at(i)(g));
        EXPECT_EQ(gradient->stateful, (i & 8) != 0) << "gradient " << i;
        std::vector<RenderCall> calls = Draw(*gradient, *object);
        if (i & 8)
            ExpectBox(Bounds(Last(calls, "CreatePrimitives")->points), model(i, g), "gradient " + std::to_string(i));
        else
            ExpectBox(Stretched(*Last(calls, "Render")), model(i, g), "gradient " + std::to_string(i));

        BorderLayer::Properties b;
        setUp(b, i);
        Reference<Layer, false> border(&BorderLayer::st_variants.at(i)(b));
        // Borders need a state in each combination, because their points are built from the
        // object's size.
        EXPECT_TRUE(border->stateful) << "border " << i;
        calls = Draw(*border, *object);
        ExpectBox(Bounds(Last(calls, "CreatePrimitives")->points), model(i, b), "border " + std::to_string(i));
    }
}

TEST_F(ShapeLayers, TheMatrixIsBackWhenRenderThrows)
{
    class Throwing : public System::Graphic
    {
    public:
        void Render(const System::Transform&, const System::Colour&) const override { throw std::runtime_error("x"); }
    };
    Reference<System::Graphic> throwing(new (*Strova::Detail::kStandardAllocator) Throwing());
    System::Graphic* saved = kSolidRectangle;
    // Swapped before Make, so the layer meets the throwing graphic whether it picks up the pointer
    // when it is made or when it draws. The global is a plain pointer; the Reference above keeps
    // the graphic alive.
    kSolidRectangle = throwing.Get();
    Reference<Layer, false> fill = Make("Fill(indent: 3)");
    Core::Matrix matrix;
    // Offset and scale differ from the identity, so a matrix that was merely reset would fail just
    // like one left changed.
    matrix.offset = Point(1, 2);
    matrix.scale = Scale(3, 4);
    matrix.word = 7;
    matrix.opacity = 0.25f;
    EXPECT_THROW(fill->OnDraw(matrix, Size(10, 10), Strova::Detail::gNullObject, false), std::runtime_error);
    // The rectangle is shared with other tests and has to go back. EXPECT_THROW does not leave the
    // test on failure, so this line is still reached when no exception comes.
    kSolidRectangle = saved;
    EXPECT_EQ(matrix.offset, Point(1, 2));
    EXPECT_EQ(matrix.scale, Scale(3, 4));
    EXPECT_EQ(matrix.word, 7u);
    EXPECT_EQ(matrix.opacity, 0.25f);
}

// Stores a Value and returns it by reference for later changes. The object's Reference keeps it
// alive, so the result must not outlive the object.
Value& StoreValue(RAZ::Object& object, Key key, float normalised)
{
    Value* v = new (*Strova::Detail::kStandardAllocator) Value();
    v->SetNormalised(normalised);
    object.OnStoreObject(Address(Value::GetTypeIndex(), key), Reference<Strova::Object>(v));
    return *v;
}

Value* FoundValue(RAZ::Object& object, Key key)
{
    Strova::Object* found = nullptr;
    object.OnQueryObject(Address(Value::GetTypeIndex(), key), found);
    // The address asked for the Value type, which is what makes the unchecked cast correct; null
    // stays null.
    return static_cast<Value*>(found);
}

float Distance(const System::Point<float>& p, float cx, float cy) { return std::hypot(p.x - cx, p.y - cy); }

TEST_F(ShapeLayers, RingsStrokeInsideTheirRectangle)
{
    struct Case
    {
        std::string layer;
        float side, inner, outer;
    };
    // The stroke lies wholly inside the circle. On a side of 24 an indent of 2 leaves a diameter
    // of 20, so the outer radius is 10 and a width of 2 puts the inner one at 8. A partial arc
    // keeps the same radii.
    const std::vector<Case> cases = {
        {"Circle()", 20, 9, 10},
        {"Circle(indent: 2; width: 2; colour: 88; astart: 0.125; arange: 0.75)", 24, 8, 10},
    };
    for (const Case& c : cases)
    {
        const RenderCall made = Built(c.layer, c.side, c.side);
        EXPECT_EQ(made.effects, 1);
        float lo = 1e9f, hi = 0;
        for (const auto& p : made.points)
        {
            lo = std::min(lo, Distance(p, c.side / 2, c.side / 2));
            hi = std::max(hi, Distance(p, c.side / 2, c.side / 2));
        }
        EXPECT_NEAR(lo, c.inner, 0.02) << c.layer;
        EXPECT_NEAR(hi, c.outer, 0.02) << c.layer;
    }
}

TEST_F(ShapeLayers, ABoundRangeFollowsTheObjectsValue)
{
    Reference<Layer, false> layer = Make("Circle(range-mod: &v; start: 0.125; range: 0.75)");
    Reference<RAZ::Object> object = SizedObject(20, 20);
    Reference<Strova::Object, false> state;
    std::vector<RenderCall> calls = Draw(*layer, *object, &state);
    ASSERT_NE(Last(calls, "CreatePrimitives"), nullptr);
    EXPECT_TRUE(Last(calls, "CreatePrimitives")->points.empty()) << "a Value at 0 draws nothing";
    Value* stored = FoundValue(*object, Key("v"));
    ASSERT_NE(stored, nullptr) << "the missing value is stored";
    EXPECT_EQ(stored->Get(), 0.0f);
    // The stored Value is changed in place, and the layer picks it up at the next alignment with
    // the same state; no new layer or state is needed.
    stored->Set(0.5f);
    RecordingRenderer::Calls().clear();
    float h = 0;
    layer->OnAlign(*object, state, h);
    EXPECT_FALSE(Last(RecordingRenderer::Calls(), "CreatePrimitives")->points.empty());
}

TEST_F(ShapeLayers, PiesStepByTheirSizeAndDensity)
{
    Reference<RAZ::Object> object = SizedObject(20, 20);
    const std::vector<RenderCall> calls = Draw(*Make("CircleFill(range: 0.25)"), *object);
    const std::vector<System::Point<float>>& p = Last(calls, "CreatePrimitives")->points;
    // A quarter turn is pi/2, and pi/2 divided by pi/40 is 20 triangles of three points each.
    ASSERT_EQ(p.size(), 60u) << "a quarter in steps of pi/40";
    const float step = 3.14159265f / 40;
    // Each triangle starts at the centre. The arc begins at the left, (0, 10), and runs through
    // the bottom, because y grows downwards: the second arc point has a larger y than the first.
    EXPECT_NEAR(p[0].x, 10, 1e-4);
    EXPECT_NEAR(p[0].y, 10, 1e-4);
    EXPECT_NEAR(p[1].x, 0, 1e-4);
    EXPECT_NEAR(p[1].y, 10, 1e-4);
    EXPECT_NEAR(p[2].x, 10 - 10 * std::cos(step), 1e-4);
    EXPECT_NEAR(p[2].y, 10 + 10 * std::sin(step), 1e-4);
    EXPECT_NEAR(p.back().x, 10, 1e-4);
    EXPECT_NEAR(p.back().y, 20, 1e-4);

    struct Count
    {
        std::string layer;
        float side, density;
        std::size_t triangles;
    };
    // A full turn at size 20 takes 2 pi / (pi/40) = 80 triangles, and larger sizes or densities
    // take more. A range of 0.01 would be 0.8 of a step but still gets 4 triangles, while a range
    // of 0 or a side of 0 gets none.
    const std::vector<Count> counts = {
        {"CircleFill(range: 1)", 256, 2, 320},
        {"CircleFill(range: 1)", 20, 1, 80},
        {"CircleFill(range: 0.01)", 20, 1, 4},
        {"CircleFill(range: 0.5)", 0, 1, 0},
        {"CircleFill(range: 0)", 20, 1, 0},
    };
    for (const Count& c : counts)
    {
        lib->densityFactor = c.density;
        Reference<RAZ::Object> o = SizedObject(c.side, 20 + c.side);
        // For side 0 only the width is 0 and the height stays 20, so one empty axis is enough to
        // draw nothing.
        o->size = Size(c.side, c.side == 0 ? 20 : c.side);
        const std::vector<RenderCall> made = Draw(*Make(c.layer), *o);
        EXPECT_EQ(Last(made, "CreatePrimitives")->points.size(), 3 * c.triangles) << c.layer << " " << c.side;
    }
    // The factor belongs to the library and not to one layer, so it is set back after the loop.
    lib->densityFactor = 1;
}

TEST_F(ShapeLayers, EveryCircleVariantDrawsItsForm)
{
    Reference<RAZ::Object> object = SizedObject(100, 60);
    // Variants that bind their range look for a Value on the object. At 1 they draw the whole
    // circle; a missing one would be stored at 0 and leave no points to measure.
    StoreValue(*object, Key(), 1);
    for (unsigned i = 0; i < 128; ++i)
    {
        CircleProperties p;
        p.flags = static_cast<u8>(i);
        p.alignment = 4;
        p.size = Size(30, 20);
        p.indent = Margin(4, 2, 6, 8);
        // Of the three form bits only 0x10 alone gives the plain disc, which stretches a shared
        // circle. The other seven forms build points per object and so are stateful whatever bit 8
        // says.
        const bool disc = (i & 0x70) == 0x10;
        Reference<Layer, false> layer(&kCircleVariants.at(i)(p));
        EXPECT_EQ(layer->stateful, !disc || (i & 8) != 0) << i;
        const Margin m = (i & 1) ? p.indent : Margin();
        Box want{m.left, m.top, 100 - m.left - m.right, 60 - m.top - m.bottom};
        // Alignment 4 is the centre on both axes. With bits 1, 2 and 4 set the area is 90 x 50
        // from (4, 2), so x = 4 + (90 - 30) / 2 = 34 and y = 2 + (50 - 20) / 2 = 17.
        if (i & 2) want = {want.x + (want.w - 30) * 0.5f, want.y, 30, want.h};
        if (i & 4) want = {want.x, want.y + (want.h - 20) * 0.5f, want.w, 20};
        const std::vector<RenderCall> calls = Draw(*layer, *object);
        if (disc)
        {
            EXPECT_EQ(Last(calls, "Render")->target, static_cast<RecordingRenderer::Graphic*>(kSolidCircle[1])->id) << i;
            ExpectBox(Stretched(*Last(calls, "Render")), want, "disc " + std::to_string(i));
        }
        else
        {
            const Box got = Bounds(Last(calls, "CreatePrimitives")->points);
            // The tolerance is wider than in ExpectBox because the outline is a polygon that only
            // approximates the curve.
            EXPECT_NEAR(got.w, want.w, 0.05) << i;
            EXPECT_NEAR(got.h, want.h, 0.05) << i;
            EXPECT_NEAR(got.x, want.x, 0.05) << i;
            EXPECT_NEAR(got.y, want.y, 0.05) << i;
        }
    }
}

TEST_F(ShapeLayers, TrianglesStretchTheSharedShapeOfTheirDirection)
{
    struct Case
    {
        std::string layer;
        int direction;
        Box box;
        float grey;
    };
    // Direction names are matched by case: "Bottom" is not recognised and falls back to the
    // default, 1. A single size counts for both axes, and one larger than the object overhangs on
    // the side away from the alignment: 20 - 30 = -10.
    const std::vector<Case> cases = {
        {"TriFill()", 1, {0, 0, 20, 20}, 1},
        {"TriFill(direction: bottom; size: 8,6; align: center; colour: 128)", 7, {6, 7, 8, 6}, 128.0f / 255},
        {"TriFill(direction: Bottom)", 1, {0, 0, 20, 20}, 1},
        {"TriFill(direction: center; size: 6,auto)", 4, {0, 0, 6, 20}, 1},
        {"TriFill(indent: 0,0,0,0; direction: right)", 5, {0, 0, 20, 20}, 1},
        {"TriFill(size: 30; align: bottom-right; direction: top-left)", 0, {-10, -10, 30, 30}, 1},
    };
    Reference<RAZ::Object> object = SizedObject(20, 20);
    for (const Case& c : cases)
    {
        Reference<Layer, false> layer = Make(c.layer);
        EXPECT_FALSE(layer->stateful) << c.layer;
        const std::vector<RenderCall> calls = Draw(*layer, *object);
        ASSERT_EQ(calls.size(), 1u) << c.layer;
        EXPECT_EQ(calls[0].target, static_cast<RecordingRenderer::Graphic*>(kTriangleFills[c.direction])->id) << c.layer;
        ExpectBox(Stretched(calls[0]), c.box, c.layer);
        EXPECT_NEAR(calls[0].colour.red, c.grey, 1e-6) << c.layer;
    }
    // A bound colour the object lacks: black, and stored.
    Reference<Layer, false> bound = Make("TriFill(colour: &)");
    EXPECT_TRUE(bound->stateful);
    EXPECT_EQ(Last(Draw(*bound, *object), "Render")->colour, (System::Colour{0, 0, 0, 1}));
    EXPECT_TRUE(HasColour(*object, Key()));

    RecordingRenderer::Calls().clear();
    // The three corners have to arrive in the order given and without multisampling.
    Reference<System::Graphic> one(&lib->CreateTriangle(Point(0, 0), Point(10, 0), Point(0, 10)));
    const RenderCall* made = Last(RecordingRenderer::Calls(), "CreatePrimitives");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->effects, 0);
    ASSERT_EQ(made->points.size(), 3u);
    EXPECT_TRUE(made->points[1].x == 10 && made->points[1].y == 0 && made->points[2].x == 0 && made->points[2].y == 10);
}

TEST_F(ShapeLayers, EveryTriangleVariantPlacesItsBox)
{
    Reference<RAZ::Object> object = SizedObject(50, 40);
    for (unsigned i = 0; i < 32; ++i)
    {
        LayerProperties p;
        p.flags = static_cast<u8>(i);
        p.alignment = 2;
        p.size = Size(10, 12);
        p.indent = Margin(1, 2, 3, 4);
        Reference<Layer, false> layer(&kTriangleVariants.at(i)(p, *kTriangleFills[3]));
        EXPECT_EQ(layer->stateful, (i & 8) != 0) << i;
        const std::vector<RenderCall> calls = Draw(*layer, *object);
        const RenderCall* render = Last(calls, "Render");
        // Bit 16 chooses whether there is a triangle at all, so half the table draws nothing and
        // has no box to compare.
        if (!(i & 16))
        {
            EXPECT_EQ(render, nullptr) << "without the fill bit the null graphic draws: " << i;
            continue;
        }
        ASSERT_NE(render, nullptr) << i;
        const Margin m = (i & 1) ? p.indent : Margin();
        Box want{m.left, m.top, 50 - m.left - m.right, 40 - m.top - m.bottom};
        // Alignment 2 is top right, so a set width moves x but a set height leaves y at the top.
        // Index 19 gives 1 + (46 - 10) = 37.
        if (i & 2) want = {want.x + (want.w - 10), want.y, 10, want.h};
        if (i & 4) want = {want.x, want.y, want.w, 12};
        ExpectBox(Stretched(*render), want, "triangle " + std::to_string(i));
    }
}

TEST_F(ShapeLayers, SliderFillsFromOriginToValueWithALineAtTheEnd)
{
    struct Case
    {
        std::string layer;
        float W, H;
        bool flowY;
        float origin, value;
        Box fill;
        bool line;
        Box lineBox;
    };
    // The fill is signed, running from origin to value, and the line lies just inside the value's
    // end: for 0 to 0.5 it covers 49 to 50, for 0.5 down to 0.25 it covers 25 to 26. Equal values
    // count as rising, hence 29. Indents become whole numbers with halves going to the even one:
    // 10.5 gives 10 and a width of 80, 11.5 gives 12 and a width of 76. A line colour with alpha 0
    // leaves the line out.
    const std::vector<Case> cases = {
        {"Slider()", 100, 10, false, 0, 0.5f, {0, 0, 50, 10}, true, {49, 0, 1, 10}},
        {"Slider()", 10, 100, true, 0, 0.25f, {0, 100, 10, -25}, true, {0, 75, 10, 1}},
        {"Slider()", 100, 10, false, 0.5f, 0.25f, {50, 0, -25, 10}, true, {25, 0, 1, 10}},
        {"Slider()", 100, 10, false, 0.3f, 0.3f, {30, 0, 0, 10}, true, {29, 0, 1, 10}},
        {"Slider(indent: 10.5,0)", 100, 10, false, 0, 1, {10, 0, 80, 10}, true, {89, 0, 1, 10}},
        {"Slider(indent: 11.5,0)", 100, 10, false, 0, 1, {12, 0, 76, 10}, true, {87, 0, 1, 10}},
        {"Slider(colour: 0,0; fill-colour: 96)", 100, 10, false, 0, 0.5f, {0, 0, 50, 10}, false, {}},
    };
    for (const Case& c : cases)
    {
        Reference<Layer, false> layer = Make(c.layer);
        EXPECT_TRUE(layer->stateful);
        Reference<RAZ::Object> object = SizedObject(c.W, c.H);
        // The lowest layout flag makes the slider vertical; 0 is then at the bottom and the fill
        // grows upwards.
        if (c.flowY) object->layoutData.layoutFlags |= 1;
        // Stored before Draw, so the state made there binds to this Value instead of creating its
        // own.
        Value& v = StoreValue(*object, Key(), 0);
        v.SetOrigin(c.origin);
        v.Set(c.value);
        const std::vector<RenderCall> calls = Draw(*layer, *object);
        const RenderCall* made = Last(calls, "CreatePrimitives");
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->effects, 0);
        ASSERT_EQ(made->points.size(), c.line ? 12u : 6u) << c.layer;
        // Points 0 and 4 of a rectangle are opposite corners, so their difference keeps the sign
        // of the fill's direction, which Bounds would lose.
        auto rect = [&](std::size_t at) {
            return Box{made->points[at].x, made->points[at].y, made->points[at + 4].x - made->points[at].x,
                       made->points[at + 4].y - made->points[at].y};
        };
        ExpectBox(rect(0), c.fill, c.layer + " fill");
        if (c.line) ExpectBox(rect(6), c.lineBox, c.layer + " line");
        EXPECT_EQ(Last(calls, "Render")->colour, (System::Colour{1, 1, 1, 1}));
    }
    // An object without a value gets one at 0 when the state is made.
    Reference<RAZ::Object> bare = SizedObject(100, 10);
    // No alignment or draw follows, so the Value found next can only come from CreateState.
    Reference<Strova::Object, false> state = Make("Slider()")->CreateState(*bare);
    ASSERT_NE(FoundValue(*bare, Key()), nullptr);
    EXPECT_EQ(FoundValue(*bare, Key())->Get(), 0.0f);
}

// The Line layer's cases at density 1, on the layer core II registers.
TEST_F(ShapeLayers, LinesPlaceTheirBandAtDensityOne)
{
    lib->densityFactor = 1;
    struct Case
    {
        std::string layer;
        float W;
        Box band;
    };
    // A width of 1 sits half a point further in than its edge, 20 - 1 + 0.5 = 19.5 at the far
    // side, while a width of 2 sits right on it, 30 - 2 = 28. A width of 0 still renders, with an
    // empty band.
    const std::vector<Case> cases = {
        {"Line()", 20, {0.5f, 0, 1, 30}},
        {"Line(position: far)", 20, {19.5f, 0, 1, 30}},
        {"Line(axis: y)", 20, {0, 0.5f, 20, 1}},
        {"Line(axis: y; position: far)", 20, {0, 29.5f, 20, 1}},
        {"Line(indent: 0,4; position: far)", 20, {19.5f, 4, 1, 22}},
        {"Line(axis: y; position: far; width: 2; size: 100,auto; align: center)", 200, {50, 28, 100, 2}},
        {"Line(width: 0)", 20, {0, 0, 0, 30}},
    };
    for (const Case& c : cases)
    {
        Reference<RAZ::Object> object = SizedObject(c.W, 30);
        const std::vector<RenderCall> calls = Draw(*Make(c.layer), *object);
        ASSERT_EQ(calls.size(), 1u) << c.layer;
        ExpectBox(Stretched(calls[0]), c.band, c.layer);
    }
    // A bound offset stores 0 under its name; a new value moves the next draw.
    Reference<Layer, false> line = Make("Line(offset: &pos)");
    Reference<RAZ::Object> object = SizedObject(20, 30);
    Reference<Strova::Object, false> state;
    EXPECT_EQ(Stretched(*Last(Draw(*line, *object, &state), "Render")).x, 0.5f);
    Strova::Object* found = nullptr;
    object->OnQueryObject(Address(ObjectOf<float>::GetTypeIndex(), Key("pos")), found);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(static_cast<ObjectOf<float>*>(found)->GetValue(), 0.0f);
    static_cast<ObjectOf<float>*>(found)->GetValue() = 10;
    RecordingRenderer::Calls().clear();
    Core::Matrix matrix;
    // Drawn with the old state and without aligning again: the offset is read at each draw, so the
    // band moves from 0.5 to 10.5 at once. A circle's bound range, by contrast, is followed at
    // alignment.
    line->OnDraw(matrix, object->size, *state, false);
    EXPECT_EQ(Stretched(RecordingRenderer::Calls().at(0)).x, 10.5f);
}

TEST_F(ShapeLayers, DrawingAllocatesNothing)
{
    const std::vector<std::string> strings = {
        "Fill(colour: 48)", "Fill(corner: 4; colour: &)", "Gradient(from: 0; to: 255)", "Gradient(corner: 3)",
        "Border()",         "Circle()",                   "CircleFill()",               "CircleFill(range: 0.3)",
        "TriFill()",        "TriFill(colour: &)",         "Slider()"};
    std::vector<Reference<Layer, false>> layers;
    std::vector<Reference<Strova::Object, false>> states;
    Reference<RAZ::Object> object = SizedObject(40, 20);
    for (const std::string& text : strings)
    {
        layers.push_back(Make(text));
        states.emplace_back();
        // This first pass creates the states and builds their graphics, so that the counted frames
        // only have to draw.
        Draw(*layers.back(), *object, &states.back());
    }
    constexpr int kFrames = 1000;
    // The recorder's log has its room beforehand, so only the layers could allocate.
    RecordingRenderer::Calls().clear();
    // Reserved after the last Draw. The guard counts from its construction, so growth of the log
    // inside the loop would be taken for an allocation by a layer.
    RecordingRenderer::Calls().reserve(kFrames * strings.size() + 1);
    Core::Matrix matrix;
    Testing::AllocationGuard guard;
    // One matrix serves the whole run, which works because each OnDraw puts it back.
    for (int frame = 0; frame < kFrames; ++frame)
        for (std::size_t i = 0; i < layers.size(); ++i)
            layers[i]->OnDraw(matrix, object->size, layers[i]->stateful ? *states[i] : Strova::Detail::gNullObject, false);
    EXPECT_EQ(guard.GetCount(), 0u);
    EXPECT_EQ(RecordingRenderer::Calls().size(), kFrames * strings.size()) << "every layer drew every frame";
}

TEST_F(ShapeLayers, TriFillStringsReachTheirTableEntry)
{
    // The entry is the sum of the bits the string sets: 16 for the fill, 1 for an indent, 2 and 4
    // for width and height, 8 for a bound colour. Size 8,6 gives 16 + 2 + 4 = 22. An indent of
    // zeros still sets its bit, because being named is what counts, and "auto" leaves its axis
    // out.
    const std::vector<std::pair<std::string, unsigned>> cases = {
        {"TriFill()", 16},
        {"TriFill(direction: bottom; size: 8,6; align: center; colour: 128)", 22},
        {"TriFill(indent: 0,0,0,0)", 17},
        {"TriFill(colour: &)", 24},
        {"TriFill(size: 6,auto)", 18},
    };
    for (const auto& [text, entry] : cases)
    {
        Reference<Layer, false> made = Make(text);
        Reference<Layer, false> expected(&kTriangleVariants[entry](LayerProperties(), *kTriangleFills[0]));
        // Each table entry makes a class of its own, so comparing dynamic types identifies the
        // entry; the properties and the graphic passed in do not matter.
        EXPECT_TRUE(typeid(*made) == typeid(*expected)) << text << " is entry " << entry;
    }
}
} // namespace
} // namespace RazTest
