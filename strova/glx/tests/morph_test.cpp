/*
 * Checks how a blend between two styles moves their values, and how a morph layer and a cached
 * morph renderer draw the crossing. The value tests merge two plain styles, step the blend to a
 * position and read its values and flags and the object's dirty bits. The layer tests keep hold of
 * the progress object they give to the layer, so that writing its value sets the position of the
 * next draw. Layer and renderer calls are logged in shared lists, which a test clears just before
 * the part it looks at.
 */
#include "strova/glx/tests/anim_fixture.h"
#include "strova/glx/transition.h"
#include "testing/recording_layer.h"

#include <cmath>

namespace RazTest
{
namespace
{
using D = RAZ::Detail::CStyle;
using RAZ::Detail::CStyleTransitionImpl;
using Testing::LayerCalls;
using Testing::RecordingLayer;

// The blend functions are called directly here, without a running transition or a clock, so a test
// chooses each position t itself.
struct MorphTest : AnimFixture
{
    Reference<D> Plain()
    {
        return Reference<D>(new (*Strova::Detail::kStandardAllocator) RAZ::Detail::CStyleImpl());
    }
    // The blend as a transition makes it: the from-style's values and the merged flags.
    static Reference<CStyleTransitionImpl> Blend(const D& from, const D& to)
    {
        Reference<CStyleTransitionImpl> b(new (*Strova::Detail::kStandardAllocator) CStyleTransitionImpl());
        b->CopyValues(from);
        // The union matters: a property set on one side only still has to move, and the flags
        // choose the function that moves it. In the scale test only the to-style has a maximum,
        // yet the blend carries kPropMax.
        b->properties = static_cast<u16>(from.properties | to.properties);
        b->layoutBits = static_cast<u8>(from.layoutBits | to.layoutBits);
        return b;
    }
    static void Morph(D& blend, const D& from, const D& to, float t, RAZ::Object& o)
    {
        // The table is indexed by the low eight bits of the merged flags, so each combination of
        // them has its own entry and higher flags have no influence on the choice. The flags must
        // therefore be merged before the first step.
        CStyleTransitionImpl::kApplyMorph[blend.properties & 0xFF](blend, from, to, t, o);
    }
};

TEST_F(MorphTest, TheInverseCurvesGiveBackThePosition)
{
    // A round trip: the curve takes x to a value and the inverse must lead back to x, with both
    // ends, 0 and 1, included.
    for (Easing curve : {kLinear, kEaseOutModerate, kEaseInModerate, kEaseInOut})
        for (float x : {0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f})
            EXPECT_NEAR(RAZ::Detail::InverseOfCurve(curve, curve(x)), x, 2e-4f) << x;
    // Not 1 - P for the S curve: 0.9 would draw 0.988 after a value of 0.1.
    EXPECT_NEAR(RAZ::Detail::InverseOfCurve(kEaseInOut, 0.9f), 0.75f, 1e-6f);
}

TEST_F(MorphTest, OpacityKeepsItsFlagAndTheCacheThroughout)
{
    auto o = Make();
    auto from = Plain(), to = Plain();
    from->ApplyOpacity(0.5f);
    from->UpdateRenderEnable();
    to->ApplyOpacity(1.0f);
    auto b = Blend(*from, *to);
    // The last step stops just short of the end, where the opacity is 0.9995. The to-style is
    // fully opaque, so this is where a flag worked out from the value alone would be most likely
    // to drop.
    for (float t : {0.0f, 0.5f, 0.999f})
    {
        // Cleared at every step, so that the bits read below come from this step and not from an
        // earlier one.
        o->dirty = 0;
        Morph(*b, *from, *to, t, *o);
        EXPECT_FLOAT_EQ(b->opacity, 0.5f + 0.5f * t);
        EXPECT_TRUE(b->properties & D::kPropOpacity) << t;
        EXPECT_TRUE(b->rendererBits & D::kRendererCached) << t;
        EXPECT_TRUE(o->dirty & Core::kDirtyRealign) << "opacity alone realigns";
        EXPECT_FALSE(o->dirty & Core::kDirtyMeasure);
    }
}

TEST_F(MorphTest, ScaleSetsTheLayoutBitAtEveryStepButTheFirst)
{
    auto o = Make();
    auto from = Plain(), to = Plain();
    to->ApplyScale(2.0f);
    to->max = Size(100.0f, 100.0f);
    to->properties |= D::kPropMax;
    auto b = Blend(*from, *to);
    ASSERT_TRUE(b->properties & D::kPropMax);
    // At t = 0 the scale is still the from-style's 1, so the bounded bit must be off although the
    // merged flags hold a maximum.
    Morph(*b, *from, *to, 0.0f, *o);
    EXPECT_FLOAT_EQ(b->scale, 1.0f);
    EXPECT_EQ(b->layoutBits & D::kLayoutBounded, 0) << "a scale of exactly 1 clears what the maximum set";
    // The scale runs from 1 to 2, so these steps give 1.25, 1.5 and 1.75. None of them is exactly
    // 1, and the bit must come back at each.
    for (float t : {0.25f, 0.5f, 0.75f})
    {
        Morph(*b, *from, *to, t, *o);
        EXPECT_FLOAT_EQ(b->scale, 1.0f + t);
        EXPECT_TRUE(b->layoutBits & D::kLayoutBounded) << t;
        EXPECT_TRUE(b->rendererBits & D::kRendererCached) << t;
    }
    Morph(*b, *from, *to, 0.5f, *o);
    // The exact middle of 1e9 and 100 is 500000050. Floats of that size lie 32 apart, so a
    // tolerance of 1000 allows for rounding and still tells the middle from either end.
    EXPECT_NEAR(b->max.width, 5e8f, 1e3f) << "the unbounded side is 1e9";
    EXPECT_FLOAT_EQ(b->max.width, 1e9f + (100.0f - 1e9f) * 0.5f);
}

TEST_F(MorphTest, NoValueGroupOnlyRedraws)
{
    auto o = Make();
    auto from = Plain(), to = Plain();
    // Both sides have only the background colour flag, which changes no size or position, so a
    // step may ask for a redraw but not for a measure or realign.
    from->properties = to->properties = D::kPropBgColour;
    auto b = Blend(*from, *to);
    o->dirty = 0;
    Morph(*b, *from, *to, 0.5f, *o);
    EXPECT_EQ(o->dirty & (Core::kDirtyMeasure | Core::kDirtyRealign), 0);
    EXPECT_TRUE(o->dirty & Core::kDirtyRedraw);
}

TEST_F(MorphTest, AMorphLayerFadesTheListsOutAndIn)
{
    auto o = Make();
    D::Layers from, to;
    // One stateful layer and one stateless, fading out against an empty list: the morph layer has
    // to keep a state for the first and pass the shared null object for the second.
    from.Push(Reference<RAZ::Detail::Layer, false>(new (*Strova::Detail::kStandardAllocator) RecordingLayer(1, true)));
    from.Push(Reference<RAZ::Detail::Layer, false>(new (*Strova::Detail::kStandardAllocator) RecordingLayer(2)));
    Reference<RAZ::Detail::MorphProgress> progress(new (*Strova::Detail::kStandardAllocator) RAZ::Detail::MorphProgress());
    Reference<RAZ::Detail::Layer, false> morph(&CStyleTransitionImpl::CreateMorphLayer(from, to, *progress));
    EXPECT_TRUE(morph->stateful);
    Reference<Strova::Object, false> state = morph->CreateState(*o);
    Core::Matrix m;
    m.opacity = 0.8f;
    // The outgoing side fades by 1 - e * e on top of the matrix's own opacity: at e = 0.3 that is
    // 0.8 * 0.91 = 0.728. At e = 1 both layers are still called, with opacity 0.
    for (float e : {0.0f, 0.3f, 1.0f})
    {
        progress->value = e;
        LayerCalls().clear();
        morph->OnDraw(m, Size(10, 10), *state.GetObject(), false);
        ASSERT_EQ(LayerCalls().size(), 2u) << "nothing fades in";
        for (const auto& call : LayerCalls())
            EXPECT_NEAR(call.transform.opacity, 0.8f * (1.0f - e * e), 1e-6f) << e;
        EXPECT_EQ(LayerCalls()[1].state, &Strova::Detail::gNullObject) << "a stateless layer gets the null object";
        EXPECT_NE(LayerCalls()[0].state, &Strova::Detail::gNullObject);
        // The fade must not stay in the caller's matrix, or whatever is drawn after this layer
        // would be faded too.
        EXPECT_FLOAT_EQ(m.opacity, 0.8f);
    }
    // Both sides: e = 0 and e = 1 draw one side only.
    D::Layers other;
    other.Push(Reference<RAZ::Detail::Layer, false>(new (*Strova::Detail::kStandardAllocator) RecordingLayer(3)));
    Reference<RAZ::Detail::Layer, false> both(&CStyleTransitionImpl::CreateMorphLayer(from, other, *progress));
    Reference<Strova::Object, false> bothState = both->CreateState(*o);
    // All three layers are called at each position, the outgoing list first; at the ends one side
    // simply gets opacity 0. Halfway both sides stand at 0.8 * 0.75 = 0.6, more than the 0.4 that
    // a linear fade would give.
    for (float e : {0.0f, 0.5f, 1.0f})
    {
        progress->value = e;
        LayerCalls().clear();
        both->OnDraw(m, Size(10, 10), *bothState.GetObject(), false);
        ASSERT_EQ(LayerCalls().size(), 3u);
        EXPECT_NEAR(LayerCalls()[0].transform.opacity, 0.8f * (1.0f - e) * (1.0f + e), 1e-6f);
        EXPECT_NEAR(LayerCalls()[2].transform.opacity, 0.8f * e * (2.0f - e), 1e-6f);
    }
}

TEST_F(MorphTest, TheStatefulLayersOfBothListsMeasureAndTheLargerWins)
{
    auto o = Make();
    auto* a = new (*Strova::Detail::kStandardAllocator) RecordingLayer(1, true);
    auto* b = new (*Strova::Detail::kStandardAllocator) RecordingLayer(2, true);
    auto* plain = new (*Strova::Detail::kStandardAllocator) RecordingLayer(3);
    // Neither layer is larger on both sides, so the expected 30 x 20 takes its width from one and
    // its height from the other. Choosing a whole size from one layer would fail.
    a->reportSize = Size(30, 5);
    b->reportSize = Size(10, 20);
    a->reportHeight = 4.0f;
    b->reportHeight = 7.0f;
    D::Layers from, to;
    from.Push(Reference<RAZ::Detail::Layer, false>(a));
    from.Push(Reference<RAZ::Detail::Layer, false>(plain));
    to.Push(Reference<RAZ::Detail::Layer, false>(b));
    Reference<RAZ::Detail::MorphProgress> progress(new (*Strova::Detail::kStandardAllocator) RAZ::Detail::MorphProgress());
    Reference<RAZ::Detail::Layer, false> morph(&CStyleTransitionImpl::CreateMorphLayer(from, to, *progress));
    Reference<Strova::Object, false> state = morph->CreateState(*o);
    // Cleared after CreateState, so the four calls counted below are the measure and the align of
    // the two stateful layers.
    LayerCalls().clear();
    Size size(0, 0);
    bool wraps = false;
    morph->OnAccommodate(*o, state, size, wraps);
    EXPECT_EQ(size, Size(30, 20));
    float height = 0.0f;
    morph->OnAlign(*o, state, height);
    EXPECT_FLOAT_EQ(height, 7.0f);
    EXPECT_EQ(LayerCalls().size(), 4u) << "the stateless layer takes no part";
}

TEST_F(MorphTest, AMorphLayerOutlivingItsBlendStillReadsItsProgress)
{
    auto o = Make();
    D::Layers from;
    from.Push(Reference<RAZ::Detail::Layer, false>(new (*Strova::Detail::kStandardAllocator) RecordingLayer(1)));
    // Declared outside the block so that the layer lives on when the blend's last reference goes
    // at the closing brace. The layer has to hold its own count on the progress object, or the
    // draw below would read freed memory.
    Reference<RAZ::Detail::Layer, false> kept;
    {
        Reference<CStyleTransitionImpl> blend(new (*Strova::Detail::kStandardAllocator) CStyleTransitionImpl());
        blend->progress->value = 0.5f;
        kept = &CStyleTransitionImpl::CreateMorphLayer(from, D::Layers(), *blend->progress);
    }
    Reference<Strova::Object, false> state = kept->CreateState(*o);
    Core::Matrix m;
    LayerCalls().clear();
    kept->OnDraw(m, Size(1, 1), *state.GetObject(), false);
    ASSERT_EQ(LayerCalls().size(), 1u);
    // The progress still reads 0.5, so the opacity is 1 - 0.5 * 0.5 = 0.75.
    EXPECT_FLOAT_EQ(LayerCalls()[0].transform.opacity, 0.75f);
}
} // namespace
} // namespace RazTest

namespace RazTest
{
namespace
{
using Testing::RecordingRenderer;
using Testing::RenderCall;

TEST_F(MorphTest, ACachedMorphCrossFadesThePicturesOverTheCarriedBackground)
{
    auto o = Make();
    o->SetRect(Rect(0, 0, 20, 10));
    auto from = Plain(), to = Plain();
    // Both styles are marked as rendered and cached, as the cross-fade works on a picture of each
    // side.
    for (D* s : {from.Get(), to.Get()})
    {
        s->render = D::kRenderTrue;
        s->rendererBits = D::kRendererCached;
    }
    // Only the to-style has a background. The blend is told of one as well, and its renderer must
    // report it at the end.
    to->hasBackgroundColour = true;
    to->backgroundColour = RAZ::Colour(0.0f, 1.0f, 0.0f, 1.0f);
    to->properties |= D::kPropBgColour;
    Reference<CStyleTransitionImpl> blend(new (*Strova::Detail::kStandardAllocator) CStyleTransitionImpl());
    // Filled in by hand and not through Blend, because the renderer also needs the two styles, the
    // cached mark and a position.
    blend->CopyValues(*from);
    blend->properties = static_cast<u16>(from->properties | to->properties);
    blend->from = from;
    blend->to = to;
    blend->hasBackgroundColour = true;
    blend->cachedMorph = 1;
    blend->progress->value = 0.25f;
    Core::Renderer& r = blend->CreateRenderer(*o);
    EXPECT_EQ(r.key, Key("CachedMorphRenderer"));
    o->SetRenderer(r, 0);
    EXPECT_EQ(&blend->CreateRenderer(*o), &r) << "reused for the same blend";
    // Aligning is what leaves the two pictures on the object, under the keys "from" and "to", so
    // it has to come before the draw.
    r.OnAlign(*o, o->layoutData);
    EXPECT_NE(Stored(*o, Address(RunTimeTypeIndex<RAZ::Detail::CachedBitmap>::value, Key("from"))), nullptr);
    EXPECT_NE(Stored(*o, Address(RunTimeTypeIndex<RAZ::Detail::CachedBitmap>::value, Key("to"))), nullptr);

    System::Canvas* canvas = Core::desktop->renderer->CreateCanvas(nullptr);
    // Holds the canvas until the end of the test, since the matrix is drawn into it below.
    Reference<Strova::Object> keepCanvas(canvas);
    Core::Matrix m;
    m.SetCanvas(*canvas);
    m.Reset();
    // A carried opacity other than 1 separates the two rules: the background takes it, while the
    // pictures get 0.75 and 0.25 and not 0.375 and 0.125.
    m.opacity = 0.5f;
    RecordingRenderer::Calls().clear();
    r.Draw(m, *o, true);
    std::vector<float> opacities;
    // Other kinds of renderer calls are passed over; the order of the Render calls is the order of
    // drawing, with the background at the bottom.
    for (const RenderCall& c : RecordingRenderer::Calls())
        if (c.what == "Render") opacities.push_back(c.transform.opacity);
    ASSERT_EQ(opacities.size(), 3u);
    EXPECT_FLOAT_EQ(opacities[0], 0.5f) << "the background at the carried opacity";
    EXPECT_FLOAT_EQ(opacities[1], 0.75f) << "the from picture at 1 - e, not halved";
    EXPECT_FLOAT_EQ(opacities[2], 0.25f);
    EXPECT_FLOAT_EQ(m.opacity, 0.5f);
    EXPECT_TRUE(r.GetBackgroundColour().set);
}
} // namespace
} // namespace RazTest
