// Shadows, glows and their inner forms: the bands each layer string builds, point by point
// and colour by colour, through the recording renderer.
#include "strova/glx/shape_layers.h"
#include "strova/glx/tests/raz_fixture.h"


namespace RazTest
{
namespace
{
using namespace Strova::RAZ::Detail;
using Testing::RecordingRenderer;
using Testing::RenderCall;

constexpr float kHalf = 128.0f / 255.0f;

struct ShadowLayers : RazFixture
{
    // The variant flags, read from the implementation's template arguments.
    static int FlagsOf(const Layer& layer)
    {
        const std::string s = ClassName(layer);
        int flags = 0, bit = 0;
        for (std::size_t at = s.find('<'); at != std::string::npos && at < s.size(); ++bit)
        {
            const std::size_t t = s.find("true", at), f = s.find("false", at);
            if (t == std::string::npos && f == std::string::npos) break;
            if (t < f) flags |= 1 << bit;
            at = std::min(t, f) + 4;
        }
        return flags;
    }
    // Aligns and draws the layer on a W x H object; the graphic it built (its draw checked).
    RenderCall Built(const std::string& text, float W, float H, int* flags = nullptr, RAZ::Object* on = nullptr)
    {
        Reference<Layer, false> layer = MakeLayer(text);
        if (flags) *flags = FlagsOf(*layer);
        EXPECT_TRUE(layer->stateful);
        Reference<RAZ::Object> own = SizedObject(W, H);
        RAZ::Object& object = on ? *on : *own;
        const std::vector<RenderCall> calls = AlignAndDraw(*layer, object);
        EXPECT_EQ(calls.size(), 2u) << text;
        if (calls.size() != 2) return RenderCall();
        EXPECT_EQ(calls[1].what, "Render");
        EXPECT_EQ(calls[1].target, calls[0].target);
        EXPECT_EQ(calls[1].colour, (System::Colour{1, 1, 1, 1}));
        EXPECT_EQ(calls[0].colours.size(), calls[0].points.size());
        return calls[0];
    }
};

// A band (six points) of a built graphic: its corners and the alpha at its first and far edge.
struct Band
{
    float x0, y0, x1, y1, a0, a1;
};
Band BandAt(const RenderCall& g, int index)
{
    const std::size_t i = std::size_t(index) * 6;
    if (g.points.size() < i + 6) return {};
    // Points 0 and 4 are opposite corners; the far colour is at point 4.
    return {g.points[i].x, g.points[i].y, g.points[i + 4].x, g.points[i + 4].y, g.colours[i].alpha, g.colours[i + 4].alpha};
}

void ExpectBand(const Band& got, const Band& want)
{
    EXPECT_FLOAT_EQ(got.x0, want.x0);
    EXPECT_FLOAT_EQ(got.y0, want.y0);
    EXPECT_FLOAT_EQ(got.x1, want.x1);
    EXPECT_FLOAT_EQ(got.y1, want.y1);
    EXPECT_FLOAT_EQ(got.a0, want.a0);
    EXPECT_FLOAT_EQ(got.a1, want.a1);
}

TEST_F(ShadowLayers, HaloRectanglesSpreadsAndFlags)
{
    // Bands in order left, right, top, bottom; the far alpha of the left band is the inner colour.
    struct Case
    {
        const char* layer;
        float W, H;
        int flags;
        Band left, top;
    } cases[] = {
        // No indent flag: the default margin is not applied.
        {"Shadow()", 40, 30, 0, {0, 4, 4, 26, 0, kHalf}, {4, 0, 36, 4, 0, kHalf}},
        {"Shadow(indent: -3; width: 6)", 40, 30, 1, {-3, 3, -3 + 6, 27, 0, kHalf}, {3, -3, 37, 3, 0, kHalf}},
        {"Shadow(offset: 0,2)", 40, 30, 1, {-2, 4, 2, 30, 0, kHalf}, {2, 0, 38, 4, 0, kHalf}},
        // The band reaches the centre from every side.
        {"Glow(size: 16; align: center)", 40, 40, 6, {12, 20, 20, 20, 0, kHalf}, {20, 12, 20, 20, 0, kHalf}},
        {"Glow(size: 10,auto)", 40, 40, 2, {0, 0, 5, 40, 0, kHalf}, {5, 0, 5, 0, 0, kHalf}},
        {"Shadow(size: 12; width: 3)", 40, 40, 6, {0, 3, 3, 9, 0, kHalf}, {3, 0, 9, 3, 0, kHalf}},
        {"Shadow(width: 1,2,3)", 40, 40, 0, {0, 0, 0, 40, 0, kHalf}, {0, 0, 40, 0, 0, kHalf}},
        // Top and bottom widths shrink alike to meet; left and right are kept.
        {"Shadow(width: 4; size: auto,6)", 40, 40, 4, {0, 3, 4, 3, 0, kHalf}, {4, 0, 36, 3, 0, kHalf}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.layer);
        int flags = -1;
        const RenderCall g = Built(c.layer, c.W, c.H, &flags);
        EXPECT_EQ(flags, c.flags);
        ASSERT_EQ(g.points.size(), 24u + 84u);
        ExpectBand(BandAt(g, 0), c.left);
        ExpectBand(BandAt(g, 2), c.top);
        EXPECT_EQ(g.colours[2].red, c.layer[0] == 'G' ? 1.0f : 0.0f);
    }
    // The bottom band of the shrunk case starts where the top one ends.
    ExpectBand(BandAt(Built("Shadow(width: 4; size: auto,6)", 40, 40), 3), {4, 3, 36, 6, kHalf, 0});
}

TEST_F(ShadowLayers, CornersFillAndBoundColours)
{
    // Round corners lie on the quarter ellipse of the side widths; roundness 0 reaches the box.
    const RenderCall round = Built("Shadow(width: 4,2)", 40, 30);
    const RenderCall square = Built("Shadow(width: 4,2; roundness: 0)", 40, 30);
    for (std::size_t i = 24; i < 24 + 21; i += 3)
    {
        // Top-left fan around (4, 2).
        const float dx = (round.points[i].x - 4) / 4, dy = (round.points[i].y - 2) / 2;
        EXPECT_NEAR(dx * dx + dy * dy, 1.0f, 1e-4f);
        EXPECT_FLOAT_EQ(round.points[i + 1].x, 4.0f);
        EXPECT_EQ(round.colours[i + 1].alpha, kHalf);
        EXPECT_EQ(round.colours[i].alpha, 0.0f);
        EXPECT_TRUE(square.points[i].x == 0.0f || square.points[i].y == 0.0f) << i;
    }

    const RenderCall filled = Built("Shadow(fill: true; colour: 0,64)", 40, 30);
    ASSERT_EQ(filled.points.size(), 114u);
    for (std::size_t i = 108; i < 114; ++i) EXPECT_FLOAT_EQ(filled.colours[i].alpha, 64.0f / 255.0f);
    EXPECT_EQ(filled.points[108].x, 4.0f);
    EXPECT_EQ(Built("Shadow(fill: yes)", 40, 30).points.size(), 108u);

    // A bound colour comes from the object, white when it has none (and nothing is stored).
    int flags = -1;
    Reference<RAZ::Object> bare = SizedObject(20, 20);
    const RenderCall white = Built("Glow(colour: &x)", 20, 20, &flags, bare.Get());
    EXPECT_EQ(flags, 0x08);
    EXPECT_EQ(white.colours[2], (System::Colour{1, 1, 1, 1}));
    Strova::Object* stored = nullptr;
    bare->OnQueryObject(Address(ObjectOf<Colour>::GetTypeIndex(), Key("x")), stored);
    EXPECT_EQ(stored, nullptr);
    Reference<RAZ::Object> red = SizedObject(20, 20);
    red->OnStoreObject(Address(ObjectOf<Colour>::GetTypeIndex(), Key("x")),
                       Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<Colour>(Colour(1, 0, 0, 1))));
    const RenderCall bound = Built("Glow(colour: &x; fill: true)", 20, 20, nullptr, red.Get());
    EXPECT_EQ(bound.colours[2], (System::Colour{1, 0, 0, 1}));
    EXPECT_EQ(bound.colours[0], (System::Colour{1, 0, 0, 0}));
    // The fill keeps the style's colour.
    EXPECT_EQ(bound.colours.back(), (System::Colour{1, 1, 1, kHalf}));
}

TEST_F(ShadowLayers, InnerStripsFadeInwards)
{
    int flags = -1;
    const RenderCall right = Built("InnerShadow(width: 0,0,3,0; colour: 0,36)", 40, 30, &flags);
    EXPECT_EQ(flags, 0);
    ASSERT_EQ(right.points.size(), 6u);
    ExpectBand(BandAt(right, 0), {37, 0, 40, 30, 0, 36.0f / 255.0f});

    const RenderCall all = Built("InnerShadow()", 40, 30);
    ASSERT_EQ(all.points.size(), 24u);
    ExpectBand(BandAt(all, 0), {0, 0, 4, 30, kHalf, 0});
    ExpectBand(BandAt(all, 2), {0, 0, 40, 4, kHalf, 0});
    ExpectBand(BandAt(all, 3), {0, 26, 40, 30, 0, kHalf});
    EXPECT_EQ(Built("InnerShadow(width: 4,0)", 40, 30).points.size(), 12u);

    // A bound colour is outside the index: the default white draws, entry 0.
    const RenderCall glow = Built("InnerGlow(colour: &x; indent: -2)", 40, 30, &flags);
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(glow.colours[0], (System::Colour{1, 1, 1, kHalf}));
    EXPECT_EQ(glow.points[0].x, -2.0f);
    Built("InnerGlow(colour: &x)", 40, 30, &flags);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(Built("InnerGlow()", 40, 30).points[4].x, 8.0f);
}
} // namespace
} // namespace RazTest
