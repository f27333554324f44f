/*
 * Lays one compiled style, the modifier, over another and checks the combined result value by
 * value. Fresh makes the inputs, a test fills their fields and sets the property bits that select
 * them, and Apply has CStyle::Create combine them into a third style. The first test runs a table
 * of single rules. The second chains two modifiers by using the first result as the next base,
 * then sets modifiers by key on a widget and lets BringUpToDate fold them.
 */
#include "strova/glx/tests/raz_fixture.h"

#include <functional>
#include <vector>

namespace RazTest
{
namespace
{
using RAZ::Detail::CStyle;

struct StyleModifierTest : RazFixture
{
    void SetUp() override
    {
        RazFixture::SetUp();
        // The modify steps go in after the fixture's own SetUp and before a test combines its
        // first pair of styles.
        RAZ::Detail::InstallModifySteps(true);
    }
    // A plain compiled style with nothing set, held by the test.
    CStyle& Fresh()
    {
        CStyle& s = CStyle::Create(lib->nullCStyle, 1.0f, 1.0f, CStyle::kRenderAuto);
        // The reference in kept holds the style for the rest of the test, so callers can work with
        // plain C++ references.
        kept.emplace_back(&s);
        // Clearing these after Create means the bits seen later come from the test's own settings
        // or from the combining step, not from the null style it was built on.
        s.properties = 0;
        s.layoutBits = 0;
        s.rendererBits = 0;
        s.render = CStyle::kRenderAuto;
        return s;
    }
    // Both inputs are const and the result is a separate style, so it can serve as the base of a
    // further Apply. A modifier's field counts only if its bit is in modifier.properties, so set
    // both the field and the bit before calling.
    CStyle& Apply(const CStyle& base, const CStyle& modifier)
    {
        CStyle& s = CStyle::Create(base, modifier);
        kept.emplace_back(&s);
        return s;
    }
    std::vector<Reference<CStyle>> kept;
};

TEST_F(StyleModifierTest, EachValueCombinesByItsOwnRule)
{
    struct Case
    {
        const char* what;
        std::function<void(CStyle& base, CStyle& modifier)> arrange;
        std::function<void(const CStyle& result)> check;
    };
    // Fields that a case leaves alone keep what Fresh gave them, and some checks rely on that: an
    // untouched opacity is 1 and an untouched render pad is zero on all sides.
    const std::vector<Case> cases = {
        {"opacity 0.5 over 0.5",
         [](CStyle& b, CStyle& m) {
             // Opacities multiply: 0.5 * 0.5 = 0.25, which is exact in binary, so plain equality
             // holds.
             b.opacity = 0.5f;
             m.opacity = 0.5f;
             m.properties = CStyle::kPropOpacity;
         },
         [](const CStyle& r) {
             EXPECT_EQ(r.opacity, 0.25f);
             EXPECT_TRUE(r.properties & CStyle::kPropOpacity);
             EXPECT_TRUE(r.rendererBits & CStyle::kRendererCached) << "auto and faded: cached";
         }},
        {"opacity 1 over 1",
         [](CStyle&, CStyle& m) { m.properties = CStyle::kPropOpacity; },
         [](const CStyle& r) {
             // 1 * 1 = 1 has no effect, so the bit the modifier asked for is dropped from the
             // result.
             EXPECT_EQ(r.opacity, 1.0f);
             EXPECT_FALSE(r.properties & CStyle::kPropOpacity);
             EXPECT_FALSE(r.rendererBits & CStyle::kRendererCached);
         }},
        {"scale 2 over 0.5",
         [](CStyle& b, CStyle& m) {
             // Scales multiply: 2 * 0.5 = 1. The base carries the bounded bit to show that it is
             // removed once neither a scale nor a max size needs it.
             b.scale = 0.5f;
             b.layoutBits = CStyle::kLayoutBounded;
             m.scale = 2.0f;
             m.properties = CStyle::kPropScale;
         },
         [](const CStyle& r) {
             EXPECT_EQ(r.scale, 1.0f);
             EXPECT_FALSE(r.properties & CStyle::kPropScale);
             EXPECT_FALSE(r.layoutBits & CStyle::kLayoutBounded) << "no max size";
         }},
        {"scale 2 over 0.5 with a max size",
         [](CStyle& b, CStyle& m) {
             b.scale = 0.5f;
             m.scale = 2.0f;
             // The base starts without the bounded bit here, so the bit in the result comes from
             // this limit.
             m.max = Size(10, 10);
             m.properties = CStyle::kPropScale | CStyle::kPropMax;
         },
         [](const CStyle& r) {
             EXPECT_EQ(r.scale, 1.0f);
             EXPECT_TRUE(r.layoutBits & CStyle::kLayoutBounded) << "kept for the max size";
         }},
        {"a scale product at or below 0",
         [](CStyle& b, CStyle& m) {
             b.scale = -1.0f;
             m.scale = 3.0f;
             m.properties = CStyle::kPropScale;
         },
         [](const CStyle& r) {
             // -1 * 3 = -3 is raised to the floor of 1e-4, which keeps the result positive. Since
             // that is not 1, the style is bounded even without a max size.
             EXPECT_EQ(r.scale, 1e-4f);
             EXPECT_TRUE(r.layoutBits & CStyle::kLayoutBounded);
         }},
        {"min and max per component",
         [](CStyle& b, CStyle& m) {
             b.min = Size(30, 20);
             b.max = Size(200, 300);
             m.min = Size(10, 50);
             m.max = Size(100, 400);
             m.properties = CStyle::kPropMin | CStyle::kPropMax;
         },
         [](const CStyle& r) {
             // The tighter limit wins separately for width and height: the larger minimum,
             // (max(30, 10), max(20, 50)), and the smaller maximum, (min(200, 100), min(300,
             // 400)).
             EXPECT_EQ(r.min, Size(30, 50));
             EXPECT_EQ(r.max, Size(100, 300));
             EXPECT_TRUE(r.layoutBits & CStyle::kLayoutBounded);
         }},
        {"x16 over x2 and the pad's maximum",
         [](CStyle& b, CStyle& m) {
             b.render = CStyle::kRenderX2;
             b.renderPad = Margin(-2, 3, -1, 0);
             m.render = CStyle::kRenderX16;
             m.properties = CStyle::kPropRender;
         },
         [](const CStyle& r) {
             EXPECT_EQ(r.render, CStyle::kRenderX16);
             // The modifier's pad is still zero, and the larger value is taken side by side: -2
             // and -1 become 0, while 3 stays.
             EXPECT_EQ(r.renderPad, Margin(0, 3, 0, 0)) << "a zero pad raises a negative one";
             EXPECT_TRUE(r.rendererBits & CStyle::kRendererCached);
         }},
        {"padding replaces and pads the layout",
         [](CStyle& b, CStyle& m) {
             b.padding = Margin(9, 9, 9, 9);
             m.padding = Margin(1, 2, 3, 4);
             m.opacity = 0.1f; // not selected: ignored
             m.properties = CStyle::kPropPadding;
         },
         [](const CStyle& r) {
             // Unlike the limits above, padding is not merged per side: the base's 9s are gone
             // although they are larger.
             EXPECT_EQ(r.padding, Margin(1, 2, 3, 4));
             EXPECT_TRUE(r.layoutBits & CStyle::kLayoutPadded);
             EXPECT_EQ(r.opacity, 1.0f);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // New styles for each case keep bits and values from leaking into the next one.
        CStyle& base = Fresh();
        CStyle& modifier = Fresh();
        c.arrange(base, modifier);
        c.check(Apply(base, modifier));
    }
}

TEST_F(StyleModifierTest, AnOpacityAndABoundsModifierFoldInKeyOrder)
{
    CStyle& base = Fresh();
    base.opacity = 0.8f;
    base.max = Size(200, 100);
    base.properties = CStyle::kPropOpacity | CStyle::kPropMax;
    base.layoutBits = CStyle::kLayoutBounded;
    CStyle& fade = Fresh();
    fade.opacity = 0.5f;
    // Render is selected but left at auto, so this modifier sets auto explicitly. Auto with an
    // opacity below 1 is what turns caching on in the first step.
    fade.properties = CStyle::kPropOpacity | CStyle::kPropRender;
    CStyle& bounds = Fresh();
    bounds.min = Size(50, 50);
    bounds.max = Size(150, 300);
    bounds.render = CStyle::kRenderFalse;
    bounds.properties = CStyle::kPropMin | CStyle::kPropMax | CStyle::kPropRender;
    // These stop the test early if the flags' low bytes change, before the folding below is
    // judged.
    ASSERT_EQ(fade.properties & 0xFF, 0xA0);
    ASSERT_EQ(bounds.properties & 0xFF, 0x98);

    const CStyle& faded = Apply(base, fade);
    EXPECT_FLOAT_EQ(faded.opacity, 0.4f);
    EXPECT_TRUE(faded.rendererBits & CStyle::kRendererCached);
    // The second step starts from the first one's result, so opacity 0.8 * 0.5 = 0.4 must survive
    // a modifier that does not select it. The limits tighten to min(200, 150) = 150 and min(100,
    // 300) = 100.
    const CStyle& result = Apply(faded, bounds);
    EXPECT_FLOAT_EQ(result.opacity, 0.4f);
    EXPECT_EQ(result.min, Size(50, 50));
    EXPECT_EQ(result.max, Size(150, 100));
    EXPECT_EQ(result.render, CStyle::kRenderFalse);
    // An explicit false overrides the caching that the fade had switched on, although the opacity
    // is still 0.4.
    EXPECT_FALSE(result.rendererBits & CStyle::kRendererCached);

    // On a widget: the higher key wins where both set a value, and no modifiers means the
    // cached compiled style itself.
    auto w = Make();
    Core::Object::BringUpToDate(*w);
    // Taken before any modifier is set, as the address to compare with at the end.
    const CStyle* shared = w->layoutData.cstyle.Get();
    CStyle& low = Fresh();
    low.zindex = 3;
    low.margin = Margin(1, 1, 1, 1);
    low.properties = CStyle::kPropZIndex | CStyle::kPropMargin;
    CStyle& high = Fresh();
    high.zindex = 7;
    high.margin = Margin(2, 2, 2, 2);
    high.properties = CStyle::kPropZIndex | CStyle::kPropMargin;
    // The higher key is set first on purpose: if the order of the calls decided, low would be
    // applied last and zindex would be 3.
    w->SetMod(Key(9u), high);
    w->SetMod(Key(5u), low);
    Core::Object::BringUpToDate(*w);
    EXPECT_EQ(w->layoutData.cstyle->zindex, 7);
    EXPECT_EQ(w->layoutData.cstyle->margin, Margin(2, 2, 2, 2));
    w->ClearMod(Key(9u));
    w->ClearMod(Key(5u));
    // The widget picks up set or cleared modifiers when it is brought up to date, so this call has
    // to come before cstyle is read.
    Core::Object::BringUpToDate(*w);
    EXPECT_EQ(w->layoutData.cstyle.Get(), shared);
}
} // namespace
} // namespace RazTest
