// The knob layer: arcs and dot from the object's Value, checked against the turn convention
// (t = 0 at the bottom, clockwise on screen).
#include "strova/glx/cstyle.h"
#include "strova/glx/geometry.h"
#include "strova/glx/poti.h"
#include "strova/glx/renderers.h"
#include "strova/glx/shape_layers.h"
#include "strova/glx/tests/raz_fixture.h"
#include "strova/glx/value.h"

#include <cmath>

namespace RazTest
{
namespace
{
using namespace Strova::RAZ::Detail;
using Testing::RecordingRenderer;
using Testing::RenderCall;

struct Knob
{
    std::vector<System::Point<float>> background, arc;
    System::Colour backgroundColour, arcColour, dotColour;
    System::Transform dot;
};

struct PotiLayers : RazFixture
{
    static Value& ValueOn(RAZ::Object& object, Key key = Key())
    {
        Value* v = new (*Strova::Detail::kStandardAllocator) Value();
        object.OnStoreObject(Address(Value::GetTypeIndex(), key), Reference<Strova::Object>(v));
        return *v;
    }
    Knob Draw(const std::string& text, RAZ::Object& object)
    {
        Reference<Layer, false> layer = MakeLayer(text);
        EXPECT_TRUE(layer->stateful);
        const std::vector<RenderCall> calls = AlignAndDraw(*layer, object);
        Knob k;
        if (calls.size() != 5) ADD_FAILURE() << text << " made " << calls.size() << " calls";
        if (calls.size() != 5) return k;
        k.background = calls[0].points;
        k.arc = calls[1].points;
        k.backgroundColour = calls[2].colour;
        k.arcColour = calls[3].colour;
        EXPECT_EQ(calls[2].target, calls[0].target);
        EXPECT_EQ(calls[3].target, calls[1].target);
        EXPECT_EQ(calls[4].target, static_cast<const RecordingRenderer::Graphic&>(*kSolidCircle[1]).id);
        k.dotColour = calls[4].colour;
        k.dot = calls[4].transform;
        return k;
    }
    // The arc the layer should build, from the geometry itself.
    static std::vector<System::Point<float>> Arc(float w, float h, float width, float start, float sweep)
    {
        Points& p = TakePointWorkspace();
        AddPieOutline(p, Rect(0, 0, w, h), width, start, sweep, Size(1, 1));
        std::vector<System::Point<float>> out;
        for (const Point& q : p) out.push_back({q.x, q.y});
        return out;
    }
};

// The dot's centre at turn t on the circle dp of the size in from the rim.
Point DotCentre(float t, float dp, float W, float H)
{
    const double a = 2 * M_PI * t, r = 0.5 - dp;
    return Point(float((0.5 - r * std::sin(a)) * W), float((0.5 + r * std::cos(a)) * H));
}

void ExpectDot(const Knob& k, float t, float dp, float ds, float W, float H)
{
    const Point c = DotCentre(t, dp, W, H);
    EXPECT_NEAR(k.dot.offset.x + k.dot.scale.x / 2, c.x, 1e-3f);
    EXPECT_NEAR(k.dot.offset.y + k.dot.scale.y / 2, c.y, 1e-3f);
    EXPECT_FLOAT_EQ(k.dot.scale.x, ds * W);
    EXPECT_FLOAT_EQ(k.dot.scale.y, ds * H);
}

bool SamePoints(const std::vector<System::Point<float>>& a, const std::vector<System::Point<float>>& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
    return true;
}

TEST_F(PotiLayers, ArcsAndDotFollowTheValue)
{
    Reference<RAZ::Object> knob = SizedObject(40, 40);
    Value& value = ValueOn(*knob);
    const char* layer = "Poti(colour: 245,127,32; bg-colour: 112)";
    // n = 0: no value arc, the dot at the start of the travel in the background colour.
    Knob k = Draw(layer, *knob);
    EXPECT_TRUE(SamePoints(k.background, Arc(40, 40, 1.5f, 0.125f, 0.75f)));
    EXPECT_TRUE(SamePoints(k.arc, Arc(40, 40, 1.5f, 0.125f, 0.0f)));
    EXPECT_FLOAT_EQ(k.backgroundColour.red, 112.0f / 255.0f);
    EXPECT_FLOAT_EQ(k.arcColour.green, 127.0f / 255.0f);
    EXPECT_EQ(k.dotColour, k.backgroundColour);
    ExpectDot(k, 0.125f, 0.25f, 0.125f, 40, 40);

    // n = 1: the whole travel, the dot at the lower right in the colour.
    value.Set(1.0f);
    k = Draw(layer, *knob);
    EXPECT_TRUE(SamePoints(k.arc, Arc(40, 40, 1.5f, 0.125f, 0.75f)));
    EXPECT_EQ(k.dotColour, k.arcColour);
    ExpectDot(k, 0.875f, 0.25f, 0.125f, 40, 40);

    // n = 0.5: straight above the centre, box (17.5, 7.5, 5, 5).
    value.Set(0.5f);
    k = Draw(layer, *knob);
    EXPECT_NEAR(k.dot.offset.x, 17.5f, 1e-3f);
    EXPECT_NEAR(k.dot.offset.y, 7.5f, 1e-3f);
    EXPECT_FLOAT_EQ(k.dot.scale.x, 5.0f);

    // Bipolar at -1: from the top anticlockwise to the lower left.
    value.SetRange(-1.0f, 1.0f);
    value.SetOrigin(0.0f);
    value.Set(-1.0f);
    k = Draw(layer, *knob);
    EXPECT_TRUE(SamePoints(k.arc, Arc(40, 40, 1.5f, 0.5f, -0.375f)));
    EXPECT_EQ(k.dotColour, k.arcColour);

    // A different dot size moves the default position; a size of the object scales it all.
    value.Set(0.0f);
    Reference<RAZ::Object> wide = SizedObject(60, 30);
    k = Draw("Poti(dot-size: 0.2; width: 3)", *wide);
    EXPECT_TRUE(SamePoints(k.background, Arc(60, 30, 3, 0.125f, 0.75f)));
    ExpectDot(k, 0.125f, 0.4f, 0.2f, 60, 30);
    k = Draw("Poti(dot-size: 0.2; dot-position: 0.1)", *wide);
    ExpectDot(k, 0.125f, 0.1f, 0.2f, 60, 30);
}

TEST_F(PotiLayers, VariantsBoundColoursAndMissingValues)
{
    struct Case
    {
        const char* layer;
        const char* made;
    } cases[] = {
        {"Poti()", "Implementation<false, false, false>"},
        {"Poti(bg-colour: 108; colour: &)", "Implementation<false, false, true>"},
        {"Poti(bg-colour: &track)", "Implementation<false, true, false>"},
        {"Poti(indent: 2)", "Implementation<true, false, false>"},
        {"Poti(offset: 1; size: 4; colour: 3)", "Implementation<true, false, false>"},
    };
    for (const Case& c : cases) EXPECT_EQ(ClassName(*MakeLayer(c.layer)).substr(11), c.made) << c.layer;

    // Bound colours are read at each alignment; missing ones are white and nothing is stored.
    Reference<RAZ::Object> knob = SizedObject(20, 20);
    ValueOn(*knob, Key("gain")).Set(0.5f);
    Knob k = Draw("Poti(value: &gain; colour: &c; bg-colour: &b)", *knob);
    EXPECT_EQ(k.arcColour, (System::Colour{1, 1, 1, 1}));
    Strova::Object* stored = nullptr;
    knob->OnQueryObject(Address(ObjectOf<Colour>::GetTypeIndex(), Key("c")), stored);
    EXPECT_EQ(stored, nullptr);
    knob->OnStoreObject(Address(ObjectOf<Colour>::GetTypeIndex(), Key("c")),
                        Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<Colour>(Colour(1, 0, 0, 1))));
    k = Draw("Poti(value: &gain; colour: &c; bg-colour: &b)", *knob);
    EXPECT_EQ(k.arcColour, (System::Colour{1, 0, 0, 1}));
    EXPECT_EQ(k.dotColour, k.arcColour);
    // "value: gain" is not a binding: the empty name, which this object lacks: the null value.
    k = Draw("Poti(value: gain)", *knob);
    EXPECT_TRUE(SamePoints(k.arc, Arc(20, 20, 1.5f, 0.125f, 0.0f)));
    ExpectDot(k, 0.125f, 0.25f, 0.125f, 20, 20);

    // Equal ends: normalised 0, so every arc point is finite.
    Reference<RAZ::Object> flat = SizedObject(20, 20);
    Value& v = ValueOn(*flat);
    v.SetRange(3.0f, 3.0f);
    k = Draw("Poti()", *flat);
    for (const auto& p : k.arc) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    for (const auto& p : k.background) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    EXPECT_TRUE(std::isfinite(k.dot.offset.x));
}

// The knob's value is a member of the knob, and the knob's renderer (with the layer's state)
// goes only after the members, with the object's store: the state must not hold the value.
TEST_F(PotiLayers, AKnobsOwnRendererHoldsNoCountOnItsValueAndGoesAfterIt)
{
    Strova::RAZ::Detail::InstallRenderers();
    for (const char* text : {"Poti()", "Slider()"})
    {
        SCOPED_TRACE(text);
        Reference<CStyle, false> style(new (*Strova::Detail::kStandardAllocator) CStyleImpl());
        style->rendererBits = 0x50;
        style->background.Push(MakeLayer(text));
        Reference<Poti, false> knob(new (*Strova::Detail::kStandardAllocator) Poti(Key()));
        knob->size = Size(40, 40);
        const u32 count = knob->value.GetRetainCount();
        Core::Renderer& renderer = style->CreateRenderer(*knob);
        knob->SetRenderer(renderer, style->zindex);
        renderer.OnAlign(*knob, knob->layoutData);
        EXPECT_EQ(knob->value.GetRetainCount(), count);

        knob->SetValue(1.0f);
        renderer.OnAlign(*knob, knob->layoutData);
        // Released with its renderer (the sanitizers catch a state that touches the value).
        knob = Reference<Poti, false>();
    }
}
} // namespace
} // namespace RazTest
