/*
 * Checks the measuring and aligning passes of RAZ objects against numbers worked by hand. Tests
 * build a root whose children get their measured size, margins and align byte directly, so a pass
 * reads known input. Whole-pass tests measure first and then align, picking both functions from
 * tables indexed by the same layout byte. Single-child tests call one entry of the item table and
 * pass an InlineData run along, which carries the cursor and the space still to be shared.
 */
#include "strova/glx/layout_passes.h"
#include "strova/glx/tests/raz_fixture.h"

#include <vector>

namespace RazTest
{
namespace
{
using RAZ::Detail::InlineData;
using RAZ::Detail::LayoutData;

// In the align byte, bits 0-1 are the positioning (0 inline, 1 float, 2 absolute, 3 point), bits
// 2-3 the orientation on x and bits 4-5 on y (0 near, 1 centre, 2 far, 3 fit); 0x0D is a float
// that fits on x and is near on y. In the layout byte, 0x01 flows along y, 0x04 centres the run,
// 0x08 wraps, 0x10 and 0x20 fit width and height, and 0x80 turns the max on.
struct LayoutTest : RazFixture
{
    void SetUp() override
    {
        RazFixture::SetUp();
        RAZ::Detail::InstallLayoutPasses();
        root = Make();
    }
    void TearDown() override
    {
        // The tree goes while the fixture its objects were made under still stands.
        root = nullptr;
        RazFixture::TearDown();
    }
    // A compiled style of the test's own, installed on the object.
    static RAZ::Detail::CStyle& StyleOf(RAZ::Object& object)
    {
        RAZ::Detail::CStyle* style = new (*Strova::Detail::kStandardAllocator) RAZ::Detail::CStyleImpl();
        object.layoutData.cstyle = style;
        return *style;
    }
    // A child already measured, with the given margins and alignment byte.
    RAZ::Object& Child(Size measured, Margin margin = Margin(), u8 alignFlags = 0x30, float scale = 1.0f)
    {
        // This handle ends with the function, so the returned reference is good only while root
        // keeps the child. Do not use it after root->Clear().
        Reference<RAZ::Object> child = Make();
        child->SetParent(*root);
        child->layoutData.measured = measured;
        child->layoutData.alignFlags = alignFlags;
        RAZ::Detail::CStyle& style = StyleOf(*child);
        style.margin = margin;
        style.scale = scale;
        return *child;
    }
    // Nothing pending anywhere: the passes read what the test set.
    void Settle()
    {
        root->dirty = 0;
        for (Core::Object* c = root->firstChild; c; c = c->nextSibling)
            c->dirty = 0;
    }
    // The object stores the low six bits, but the whole byte picks the function: for 0xB0 it keeps
    // 0x30 and the variant bounded by the max runs.
    void Measure(u8 byte)
    {
        Settle();
        root->layoutData.layoutFlags = static_cast<u8>(byte & 0x3F);
        RAZ::Detail::st_accommodatefns[byte](*root, root->layoutData);
    }
    // Measures with the same byte first, so that aligning starts from totals that belong to the
    // current children.
    void AlignWith(u8 byte, bool snapped = true)
    {
        Measure(byte);
        (snapped ? RAZ::Detail::st_alignfns : RAZ::Detail::st_alignexactfns)[byte](*root, root->layoutData);
    }
    static Rect RectOf(Core::Object& o) { return o.GetRect(); }
    // The index joins six align bits and two flow bits: align 0x05 with flow 0 is entry 20. A flow
    // of 4 or more would spill into the align bits.
    template <bool kSnap> const LayoutData& Place(const Rect& r, InlineData& run, RAZ::Object& child, u8 flow = 0)
    {
        child.dirty = 0;
        const unsigned index = (child.layoutData.alignFlags & 0x3Fu) * 4u + flow;
        return Strova::Detail::TBinder<RAZ::Detail::Aligner<kSnap>::template AlignItemBinder, 8>::kFunctions[index](r, run,
                                                                                                             child);
    }

    Reference<RAZ::Object, false> root;
};

// One row of the measuring table. The totals are expected before padding, scale and limits, the
// measured size after them; a kid's wrap is input, the outer one a result.
struct MeasureCase
{
    const char* name;
    u8 byte;
    Margin padding;
    Size min, max;
    float scale;
    struct Kid
    {
        Size measured;
        Margin margin;
        u8 alignFlags;
        u8 wrap;
    };
    std::vector<Kid> kids;
    // mainTotal is a length, flexTotal a count: two inline children that fit along x give 2.
    float mainTotal, flexTotal;
    Size measured;
    u8 wrap;
};

TEST_F(LayoutTest, MeasuringTable)
{
    const Size none(0, 0), large = kLarge;
    const Margin zero;
    // Margins read left, top, right, bottom, so 10 x 10 with {2, 1, 3, 4} takes 10 + 2 + 3 = 15 by
    // 10 + 1 + 4 = 15. A float of 50 widens the measured size while mainTotal stays at 30. Scale
    // comes before rounding up: 10.2 * 2 = 20.4 becomes 21. A max below the min wins, and a total
    // of 10 - 15 = -5 still measures 0. Without the fit bits the children do not count towards the
    // size.
    const std::vector<MeasureCase> cases = {
        {"empty", 0x30, zero, none, large, 1, {}, 0, 0, {0, 0}, 0},
        {"padding with fit", 0x30, {1, 2, 3, 4}, none, large, 1, {}, 0, 0, {4, 6}, 0},
        {"padding without fit", 0x00, {1, 2, 3, 4}, none, large, 1, {}, 0, 0, {4, 6}, 0},
        {"flow x", 0x30, zero, none, large, 1, {{{10, 5}, zero, 0x30, 0}, {{20, 8}, zero, 0x30, 0}}, 30, 0, {30, 8}, 0},
        {"flow y", 0x31, zero, none, large, 1, {{{10, 5}, zero, 0x30, 0}, {{20, 8}, zero, 0x30, 0}}, 13, 0, {20, 13}, 0},
        {"margins", 0x30, zero, none, large, 1, {{{10, 10}, {2, 1, 3, 4}, 0x30, 0}}, 15, 0, {15, 15}, 0},
        {"float wider than the run", 0x30, zero, none, large, 1,
         {{{10, 1}, zero, 0x30, 0}, {{20, 1}, zero, 0x30, 0}, {{50, 3}, zero, 0x31, 0}}, 30, 0, {50, 3}, 0},
        {"flexible count", 0x30, zero, none, large, 1,
         {{{1, 1}, zero, 0x3C, 0}, {{1, 1}, zero, 0x3C, 0}, {{1, 1}, zero, 0x34, 0}}, 3, 2, {3, 1}, 0},
        {"min without fit", 0x00, zero, {100, 20}, large, 1, {{{10, 5}, zero, 0x30, 0}, {{20, 8}, zero, 0x30, 0}}, 30, 0,
         {100, 20}, 0},
        {"max clamp", 0xB0, zero, none, {25, 25}, 1, {{{30, 10}, zero, 0x30, 0}}, 30, 0, {25, 10}, 0},
        {"scale and ceiling", 0xB0, zero, none, large, 2, {{{10.2f, 3}, zero, 0x30, 0}}, 10.2f, 0, {21, 6}, 0},
        {"max below min", 0xB0, zero, {40, 40}, {30, 30}, 1, {}, 0, 0, {30, 30}, 0},
        {"negative margin", 0x30, zero, none, large, 1, {{{10, 10}, {-15, 0, 0, 0}, 0x30, 0}}, -5, 0, {0, 10}, 0},
        {"child wraps", 0x30, zero, none, large, 1, {{{10, 10}, zero, 0x30, 1}}, 10, 0, {10, 10}, 1},
        {"own wrap bit", 0x38, zero, none, large, 1, {}, 0, 0, {0, 0}, 1},
        {"max without the bounded bit", 0x30, zero, none, {25, 25}, 1, {{{30, 10}, zero, 0x30, 0}}, 30, 0, {30, 10}, 0},
    };
    for (const MeasureCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The root is reused, so the children and limits of the case before must go first.
        root->Clear();
        RAZ::Detail::CStyle& style = StyleOf(*root);
        style.padding = c.padding;
        style.min = c.min;
        style.max = c.max;
        style.scale = c.scale;
        for (const auto& k : c.kids)
            Child(k.measured, k.margin, k.alignFlags).layoutData.wrap = k.wrap;
        Measure(c.byte);
        const LayoutData& d = root->layoutData;
        EXPECT_FLOAT_EQ(d.mainTotal, c.mainTotal);
        EXPECT_FLOAT_EQ(d.flexTotal, c.flexTotal);
        EXPECT_FLOAT_EQ(d.measured.width, c.measured.width);
        EXPECT_FLOAT_EQ(d.measured.height, c.measured.height);
        EXPECT_EQ(d.wrap, c.wrap);
    }
}

// The worked example: forward, then inverted from the far end.
TEST_F(LayoutTest, InlinePlacementForwardAndInverted)
{
    // a uses 5 + 40 + 5 = 50 of the run. b is centred across it at (50 - 30) / 2 = 10 and moves
    // the cursor on by 60.
    RAZ::Object& a = Child({40, 20}, {5, 0, 5, 0}, 0x00);
    RAZ::Object& b = Child({60, 30}, Margin(), 0x10);
    const Rect r(0, 0, 200, 50);
    InlineData run;
    Place<true>(r, run, a);
    EXPECT_EQ(RectOf(a), Rect(5, 0, 40, 20));
    EXPECT_EQ(run.position, 50.0f);
    Place<true>(r, run, b);
    EXPECT_EQ(RectOf(b), Rect(50, 10, 60, 30));
    EXPECT_EQ(run.position, 110.0f);

    // An inverted cursor counts down: a lands at 200 - 5 - 40 = 155 and leaves 150, then b takes
    // 150 - 60 = 90.
    InlineData back;
    back.position = 200;
    Place<true>(r, back, a, kFlowInvert);
    EXPECT_EQ(a.position.x, 155.0f);
    EXPECT_EQ(back.position, 150.0f);
    Place<true>(r, back, b, kFlowInvert);
    EXPECT_EQ(b.position.x, 90.0f);
    EXPECT_EQ(back.position, 90.0f);
}

// Each fitting child takes leftover / flex and passes the rest on, so the last one absorbs what
// snapping dropped: 100 / 3 snaps to 33, 67 / 2 to 33, and 34 remain. Negative shares snap down as
// well: -10 / 3 becomes -4, then -6 / 2 gives -3 twice.
TEST_F(LayoutTest, FlexibleShares)
{
    struct Case
    {
        const char* name;
        bool snapped;
        float leftover, flex;
        std::vector<float> measured, max, widths;
    };
    const float big = kLarge.width;
    // A child of 2 with a share of -4 stops at 0, yet the whole -4 counts as taken, so the others
    // still get -3 each. A child stopped by its max of 20 takes only 20, which leaves 80. With
    // flex at 0 the measured size stays.
    const std::vector<Case> cases = {
        {"snapped thirds", true, 100, 3, {0, 0, 0}, {big, big, big}, {33, 33, 34}},
        {"exact thirds", false, 100, 3, {0, 0, 0}, {big, big, big}, {33.333332f, 33.333336f, 33.333336f}},
        {"negative", true, -10, 3, {10, 10, 10}, {big, big, big}, {6, 7, 7}},
        {"smaller than its negative share", true, -10, 3, {2, 10, 10}, {big, big, big}, {0, 7, 7}},
        {"stopped by its max", true, 100, 2, {0, 0}, {20, big}, {20, 80}},
        {"no count left", true, 100, 0, {5}, {big}, {5}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        root->Clear();
        InlineData run;
        run.leftover = c.leftover;
        run.flex = c.flex;
        for (std::size_t i = 0; i < c.measured.size(); ++i)
        {
            RAZ::Object& kid = Child({c.measured[i], 10}, Margin(), 0x0C);
            kid.layoutData.cstyle->max = Size(c.max[i], big);
            if (c.snapped)
                Place<true>(Rect(0, 0, 300, 10), run, kid);
            else
                Place<false>(Rect(0, 0, 300, 10), run, kid);
            EXPECT_EQ(kid.size.width, c.widths[i]) << i;
        }
    }
}

TEST_F(LayoutTest, SnapAndCentring)
{
    using Snapped = RAZ::Detail::Aligner<true>;
    // Snapping goes down on both sides of zero, with a small tolerance: 2.99995 counts as 3, so
    // float error does not cost a whole point.
    EXPECT_EQ(Snapped::Snap(2.5f), 2.0f);
    EXPECT_EQ(Snapped::Snap(-2.5f), -3.0f);
    EXPECT_EQ(Snapped::Snap(2.99995f), 3.0f);
    EXPECT_EQ(RAZ::Detail::Aligner<false>::Snap(2.5f), 2.5f);

    // Float, centred on x, near margin 10: 10 + 20 from the start, not 25.
    RAZ::Object& centred = Child({10, 10}, {10, 0, 0, 0}, 0x05);
    InlineData run;
    Place<true>(Rect(0, 0, 50, 10), run, centred);
    EXPECT_EQ(centred.position.x, 30.0f);
    EXPECT_EQ(run.position, 0.0f);
    // Equal margins cancel, on x for a float and across the flow for an inline child.
    RAZ::Object& even = Child({10, 10}, {10, 6, 10, 6}, 0x05 | 0x10);
    Place<true>(Rect(0, 0, 50, 22), run, even);
    EXPECT_EQ(even.position, Point(20, 6));
    RAZ::Object& crossed = Child({10, 10}, {0, 6, 0, 6}, 0x10);
    InlineData flow;
    Place<true>(Rect(0, 0, 50, 22), flow, crossed);
    EXPECT_EQ(crossed.position.y, 6.0f);

    // Free length 5 and -5 on a centred float, snapped and exact.
    struct Case
    {
        float width;
        bool snapped;
        float x;
    };
    // Half the free length is 2.5 or -2.5, which snap to 2 and -3. The 10 added in the check is
    // the child's left margin.
    for (const Case& c : {Case{15, true, 2}, Case{5, true, -3}, Case{15, false, 2.5f}, Case{5, false, -2.5f}})
    {
        InlineData r;
        if (c.snapped)
            Place<true>(Rect(0, 0, c.width, 10), r, centred);
        else
            Place<false>(Rect(0, 0, c.width, 10), r, centred);
        EXPECT_EQ(centred.position.x, c.x + 10.0f) << c.width << " " << c.snapped;
    }
}

// Far places the item's far edge its far margin before the reference's end, A + L - (m + b),
// on either axis of a float or point and across an inline run; an inverted run puts the
// far margin between the item and its cursor.
TEST_F(LayoutTest, FarAlignmentKeepsTheFarMargin)
{
    constexpr u8 kFloat = RAZ::kPositioningFloat, kPoint = 3, kFarX = RAZ::kOrientationFar << 2,
                 kFarY = RAZ::kOrientationFar << 4;
    struct Case
    {
        const char* name;
        u8 alignFlags, flow;
        Point expected;
    };
    // Content (10, 4, 200, 50); the child 30 x 20 with margins left 1, top 2, right 7, bottom 5.
    const Case cases[] = {
        {"float, far on x", kFloat | kFarX, 0, {10 + 200 - (30 + 7), 4 + 2}},
        {"float, far on y", kFloat | kFarY, 0, {10 + 1, 4 + 50 - (20 + 5)}},
        {"float, far on both", kFloat | kFarX | kFarY, 0, {173, 29}},
        {"point (100, 40), far on both", kPoint | kFarX | kFarY, 0, {100 - (30 + 7), 40 - (20 + 5)}},
        {"inline along x, far across", kFarY, RAZ::kFlowX, {10 + 1, 29}},
        {"inline along y, far across", kFarY, RAZ::kFlowY, {173, 4 + 2}},
        {"inline along x inverted", kFarY, RAZ::kFlowInvert, {210 - (7 + 30), 29}},
        {"inline along y inverted", kFarY, RAZ::kFlowY | RAZ::kFlowInvert, {173, 54 - (5 + 20)}},
    };
    const Rect content(10, 4, 200, 50);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RAZ::Object& child = Child({30, 20}, {1, 2, 7, 5}, c.alignFlags);
        // A point-positioned child finds its place under the empty key. That point has no length
        // and ignores the content's corner: x = 100 - 37 = 63, y = 40 - 25 = 15.
        child.OnStoreObject(Address(ObjectOf<Point>::GetTypeIndex(), Key()),
                            Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<Point>(Point(100, 40))));
        InlineData run;
        const bool y = c.flow & RAZ::kFlowY, inverted = c.flow & RAZ::kFlowInvert;
        run.position = y ? (inverted ? 54 : 4) : (inverted ? 210 : 10);
        Place<true>(content, run, child, c.flow);
        EXPECT_EQ(RectOf(child), Rect(c.expected, Size(30, 20)));
    }
}

TEST_F(LayoutTest, ScalePointAbsoluteAndUnchanged)
{
    // The measured size includes the scale, so the object's own size is divided by it: 100 x 40 at
    // 2 gives 50 x 20.
    RAZ::Object& scaled = Child({100, 40}, Margin(), 0x00, 2.0f);
    InlineData run;
    Place<true>(Rect(0, 0, 200, 50), run, scaled);
    EXPECT_EQ(scaled.size, Size(50, 20));
    EXPECT_EQ(scaled.scale, Scale(2, 2));

    // With no point stored yet, placing the child stores (0, 0) and uses it. Neither the old
    // position nor the content's corner (5, 5) shows in the result.
    RAZ::Object& pointed = Child({10, 10}, Margin(), 0x03);
    pointed.position = Point(7, 7);
    Place<true>(Rect(5, 5, 200, 50), run, pointed);
    EXPECT_EQ(pointed.position, Point(0, 0));
    Strova::Object* stored = nullptr;
    pointed.OnQueryObject(Address(ObjectOf<Point>::GetTypeIndex(), Key()), stored);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(static_cast<ObjectOf<Point>*>(stored)->GetValue(), Point(0, 0));

    // Absolute positioning applies the measured size and nothing else; the margins and the fit
    // bits in 0x3E have no effect.
    RAZ::Object& absolute = Child({30, 20}, {4, 4, 4, 4}, 0x3E);
    absolute.position = Point(7, 9);
    Place<true>(Rect(0, 0, 200, 50), run, absolute);
    EXPECT_EQ(absolute.position, Point(7, 9));
    EXPECT_EQ(absolute.size, Size(30, 20));

    // Float with Fit on both axes ignores the max; on one axis it stops there and centres.
    RAZ::Object& fit = Child({10, 10}, {1, 2, 3, 4}, 0x3D);
    fit.layoutData.cstyle->max = Size(20, 20);
    Place<true>(Rect(0, 0, 100, 50), run, fit);
    EXPECT_EQ(RectOf(fit), Rect(1, 2, 96, 44));
    // Now only x fits: the 96 available stop at the max of 20, while y keeps the measured 10.
    fit.layoutData.alignFlags = 0x0D;
    Place<true>(Rect(0, 0, 100, 50), run, fit);
    EXPECT_EQ(RectOf(fit), Rect(1 - 3 + 40, 2, 20, 10));

    // The same rectangle and scale again: nothing marked, nothing counted.
    const u32 before = Changes();
    Place<true>(Rect(0, 0, 100, 50), run, fit);
    EXPECT_EQ(fit.dirty, 0);
    EXPECT_EQ(Changes(), before);
}

// The start of a centred run rounds to the nearest whole number, halves to the even one, unlike
// the downward Snap of an item. Free lengths of 5, 7 and -5 give 2.5, 3.5 and -2.5, hence 2, 4 and
// -2.
TEST_F(LayoutTest, CentredRunStart)
{
    struct Case
    {
        float width;
        bool snapped;
        float x;
    };
    for (const Case& c : {Case{45, true, 2}, Case{45, false, 2.5f}, Case{47, true, 4}, Case{35, true, -2}})
    {
        root->Clear();
        StyleOf(*root);
        RAZ::Object& kid = Child({40, 10});
        root->size = Size(c.width, 10);
        AlignWith(0x34, c.snapped);
        EXPECT_EQ(kid.position.x, c.x) << c.width;
    }
    // Centre with wrap centres nothing, on either axis.
    root->Clear();
    StyleOf(*root);
    RAZ::Object& kid = Child({40, 10});
    root->size = Size(45, 45);
    AlignWith(0x3C);
    EXPECT_EQ(kid.position, Point(0, 0));
    AlignWith(0x3D);
    EXPECT_EQ(kid.position, Point(0, 0));
}

// A child that would end past the width opens a new line: 40 + 40 + 30 = 110 breaks at 100, 40 +
// 60 = 100 does not. The first child of a line stays even when too wide, so 150 keeps its line and
// pushes the next child down. A width of 0 sets no limit. Line heights add up, each taken from its
// tallest child.
TEST_F(LayoutTest, LineWrapping)
{
    struct Case
    {
        const char* name;
        float width;
        std::vector<Size> kids;
        std::vector<Point> at;
        float height;
    };
    const std::vector<Case> cases = {
        {"breaks before the third", 100, {{40, 10}, {40, 10}, {30, 10}}, {{0, 0}, {40, 0}, {0, 10}}, 20},
        {"ending on the limit stays", 100, {{40, 10}, {60, 10}}, {{0, 0}, {40, 0}}, 10},
        {"no width never breaks", 0, {{40, 10}, {40, 10}, {30, 10}}, {{0, 0}, {40, 0}, {80, 0}}, 10},
        {"lines of 20 and 10", 100, {{60, 20}, {60, 10}}, {{0, 0}, {0, 20}}, 30},
        {"too wide alone", 100, {{150, 10}, {10, 5}}, {{0, 0}, {0, 10}}, 15},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        root->Clear();
        StyleOf(*root);
        std::vector<RAZ::Object*> kids;
        for (Size s : c.kids)
            kids.push_back(&Child(s));
        root->size = Size(c.width, 0);
        AlignWith(0x38);
        for (std::size_t i = 0; i < kids.size(); ++i)
            EXPECT_EQ(kids[i]->position, c.at[i]) << i;
        EXPECT_EQ(root->layoutData.measured.height, c.height);
    }
    // A float in the flow moves no cursor and counts from the top.
    root->Clear();
    StyleOf(*root);
    RAZ::Object& first = Child({40, 10});
    Child({10, 50}, Margin(), 0x01);
    RAZ::Object& last = Child({40, 10});
    root->size = Size(100, 0);
    AlignWith(0x38);
    // Had the float taken part in the run, this child would start at 50.
    EXPECT_EQ(last.position, Point(40, 0));
    EXPECT_EQ(first.position, Point(0, 0));
    EXPECT_EQ(root->layoutData.measured.height, 50.0f);
}

// The max applies before the scale: content of 30 stops at 20, then 20 * 1.25 = 25. At 1.33 the
// 26.6 goes up to 27 when snapped and stays when exact.
TEST_F(LayoutTest, FinalHeightRule)
{
    struct Case
    {
        float scale;
        bool snapped;
        float height;
    };
    for (const Case& c : {Case{1.25f, true, 25}, Case{1.25f, false, 25}, Case{1.33f, true, 27},
                          Case{1.33f, false, 20.0f * 1.33f}})
    {
        root->Clear();
        RAZ::Detail::CStyle& style = StyleOf(*root);
        style.max = Size(kLarge.width, 20);
        style.scale = c.scale;
        Child({10, 30});
        root->size = Size(100, 0);
        AlignWith(0xB8, c.snapped);
        EXPECT_EQ(root->layoutData.measured.height, c.height) << c.scale << " " << c.snapped;
    }
    // Two runs on the x axis: a float of 40 among inline children of 10, padding 2 + 3.
    root->Clear();
    StyleOf(*root).padding = Margin(0, 2, 0, 3);
    Child({10, 10});
    Child({10, 40}, Margin(), 0x01);
    root->size = Size(100, 100);
    Measure(0x30);
    // Neither the byte 0x30 nor the children ask for wrapping, so it is set between the passes,
    // where AlignWith leaves no gap.
    root->layoutData.wrap = 1;
    RAZ::Detail::st_alignfns[0x30](*root, root->layoutData);
    EXPECT_EQ(root->layoutData.measured.height, 45.0f);
    EXPECT_EQ(root->layoutData.wrap, 1);
    EXPECT_EQ(root->layoutData.mainTotal, 10.0f);
    // On the y axis a float counts only where it passes the inline total.
    for (auto [floatHeight, expected] : {std::pair{15.0f, 20.0f}, std::pair{40.0f, 40.0f}})
    {
        root->Clear();
        StyleOf(*root);
        Child({10, 10});
        Child({10, 10});
        Child({10, floatHeight}, Margin(), 0x01);
        root->size = Size(100, 100);
        Measure(0x31);
        root->layoutData.wrap = 1;
        RAZ::Detail::st_alignfns[0x31](*root, root->layoutData);
        EXPECT_EQ(root->layoutData.measured.height, expected) << floatHeight;
    }
    // Without fit height a two-run object ends at its min height.
    StyleOf(*root).min = Size(0, 12);
    // 0x19 has the wrap bit itself but not 0x20, so the children left from the last turn, with
    // their float of 40, do not count towards the height.
    Measure(0x19);
    EXPECT_EQ(root->layoutData.wrap, 1);
    RAZ::Detail::st_alignfns[0x19](*root, root->layoutData);
    EXPECT_EQ(root->layoutData.measured.height, 12.0f);
}
} // namespace
} // namespace RazTest
