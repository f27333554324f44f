/*
 * Lays out Range bars and checks how range, position and view turn into two rectangles, the thumb
 * zone that is dragged and the bar that is shown, and how a moved zone turns back into a position.
 * Drags are imitated by setting the thumb's rectangle and emitting transaction messages from it. A
 * Listener as parent records what the bar reports upwards. Tests lay the bar out before they read
 * a rectangle or send a message that depends on the scale. The fixture keeps the bars it makes
 * until teardown, so they outlive the listeners and must be detached from them.
 */
#include "strova/glx/range.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/tests/anim_fixture.h"
#include "strova/glx/utilities.h"

using namespace RazTest;

namespace
{
class RangeTest : public AnimFixture
{
protected:
    void TearDown() override
    {
        // The bars go before the base fixture takes down what they were built on.
        bars.clear();
        AnimFixture::TearDown();
    }
    // The reference points at the object and not at the slot in the vector, so it stays valid when
    // a later call makes the vector grow.
    Range& Make(u8 flow = kFlowX)
    {
        bars.emplace_back(new (*Strova::Detail::kStandardAllocator) Range());
        Range& r = *bars.back();
        r.SetFlow(flow);
        r.SetRect(Rect(0.0f, 0.0f, 100.0f, 10.0f));
        return r;
    }
    // Brings one bar up to date at once, so its layout can be read without waiting for a frame.
    static void Lay(Range& r)
    {
        Core::Context access;
        Core::Object::BringUpToDate(r);
    }
    std::vector<Reference<Range>> bars;
};

TEST_F(RangeTest, SetRangeKeepsTheFieldsConsistent)
{
    Range& r = Make();
    // An empty range is raised to 0.0001, so that dividing by it stays possible. The view may not
    // exceed the range and shrinks with it, which leaves 0 as the only position.
    r.SetRange(0.0f, 5.0f, 2.0f);
    EXPECT_EQ(r.range, 0.0001f);
    EXPECT_EQ(r.view, 0.0001f);
    EXPECT_EQ(r.position, 0.0f);
    // The position ends where the view still fits: 100 - 10 = 90, so 95 is pulled back.
    r.SetRange(100.0f, 95.0f, 10.0f);
    EXPECT_EQ(r.position, 90.0f);
    EXPECT_EQ(GetOpacity(r.thumb, Key()), 0.0f) << "the thumb never shows";
}

TEST_F(RangeTest, TheThumbFollowsThePositionAndTheBarSnapsToWholeUnits)
{
    struct Case
    {
        float position, view, minimum;
        u8 flow;
        float zoneX, zoneW, barX, barW;
    } cases[] = {
        {450.0f, 100.0f, 0.0f, kFlowX, 45.0f, 10.0f, 45.0f, 10.0f},
        {453.3f, 100.0f, 0.0f, kFlowX, 45.33f, 10.0f, 45.0f, 10.0f},
        {450.0f, 10.0f, 20.0f, kFlowX, 45.0f, 20.0f, 45.0f, 20.0f},
        {0.0f, 100.0f, 0.0f, kFlowInvert, 90.0f, 10.0f, 90.0f, 10.0f},
    };
    // A range of 1000 on 100 pixels gives a scale of 0.1, so position 450 lies at 45 and a view of
    // 100 is 10 long. Position 453.3 puts the zone at 45.33 and the bar at 45. A view of 10 would
    // be 1 pixel and grows to the minimum of 20. Inverted, position 0 lies at the far end: 100 -
    // 10 = 90.
    for (const Case& c : cases)
    {
        Range& r = Make(c.flow);
        // The minimum is set on the shown bar, but the zone takes it over as well, so the part to
        // grab is never shorter than the part seen.
        if (c.minimum > 0.0f) SetBounds(r.bar, Key("min"), Size(c.minimum, 0.0f), kLarge);
        r.SetRange(1000.0f, c.position, c.view);
        Lay(r);
        EXPECT_FLOAT_EQ(r.scale, 0.1f);
        EXPECT_NEAR(r.thumb.position.x, c.zoneX, 1e-4) << c.position;
        EXPECT_EQ(r.thumb.size, Size(c.zoneW, 10.0f)) << c.position;
        EXPECT_EQ(r.bar.position, Point(c.barX, 0.0f)) << c.position;
        EXPECT_EQ(r.bar.size, Size(c.barW, 10.0f)) << c.position;
    }
}

TEST_F(RangeTest, TheBarMeasuresTheLargerOfItsOwnMinimumAndTheShownBarsAndThenItsLayers)
{
    struct Case
    {
        Size own, shown, measured;
    } cases[] = {
        // Each side from whichever asks more, in both directions.
        {Size(4.0f, 12.0f), Size(30.0f, 8.0f), Size(30.0f, 12.0f)},
        {Size(40.0f, 12.0f), Size(30.0f, 16.0f), Size(40.0f, 16.0f)},
    };
    // The two sides are decided separately. In the first case the width 30 comes from the shown
    // bar and the height 12 from the style's own size; taking either size as a whole would fail.
    for (const Case& c : cases)
    {
        Reference<Style, false> style(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("range")));
        Reference<Style, false> shown(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("bar")));
        Data::Detail::Setter<const Size>::Store(*style, Key("size"), c.own);
        Data::Detail::Setter<const Size>::Store(*shown, Key("size"), c.shown);
        // The shown bar fills the thickness whatever the spacing: padding and margins add nothing.
        Data::Detail::Setter<const Margin>::Store(*style, Key("padding"), Margin(3.0f, 3.0f, 3.0f, 3.0f));
        Data::Detail::Setter<const Margin>::Store(*shown, Key("margin"), Margin(2.0f, 2.0f, 2.0f, 2.0f));
        // The shown bar's style sits inside the range's style under its own key, and SetStyle on
        // the range is enough to bring both in.
        Data::Detail::Setter<Style>::Store(*style, Key("bar"), *shown);
        Range& r = Make();
        r.SetStyle(*style);
        Lay(r);
        EXPECT_EQ(r.layoutData.measured, c.measured) << c.own.width;
    }
    // The style's layers measure last and may only widen it: four bars of 3 with gaps of 1.
    Reference<Style, false> style(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("range")));
    Reference<Style, false> shown(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("bar")));
    Data::Detail::Setter<const Size>::Store(*style, Key("size"), Size(4.0f, 12.0f));
    Data::Detail::Setter<const Size>::Store(*shown, Key("size"), Size(10.0f, 8.0f));
    Data::Detail::Setter<Style>::Store(*style, Key("bar"), *shown);
    Array<Array<char>> layers;
    layers.Push(Array<char>());
    // Pushed one character at a time, without the closing zero.
    for (const char* t = "BarGraph(autofit: true; width: 3; gap: 1)"; *t; ++t)
        layers[0].Push(*t);
    Data::Detail::Setter<Array<Array<char>>>::Store(*style, Key("bg"), layers);
    Range& r = Make();
    auto* values = new (*Strova::Detail::kStandardAllocator) ObjectOf<Array<float>>();
    for (float v : {1.0f, 1.0f, 1.0f, 1.0f})
        values->GetValue().Push(v);
    // Gives the graph layer its four values; with autofit their number decides the width.
    r.OnStoreObject(Address(ObjectOf<Array<float>>::GetTypeIndex(), Key()), Reference<Strova::Object>(values));
    r.SetStyle(*style);
    Lay(r);
    // Every bar counts with its gap, the last one too: 4 x (3 + 1) = 16, which beats the 10 of the
    // shown bar. The height stays at the 12 of the style's own size.
    EXPECT_EQ(r.layoutData.measured, Size(16.0f, 12.0f));
}

TEST_F(RangeTest, TheThumbMovesAndResizesAlongTheBarOnlyAndKeepsInsideIt)
{
    struct Case
    {
        u8 flow;
        u8 fixed, resizing;
    } cases[] = {
        {kFlowX, Zone::kBounds | Zone::kMoveX, Zone::kBounds | Zone::kMoveX | Zone::kResizeX},
        {kFlowY, Zone::kBounds | Zone::kMoveY, Zone::kBounds | Zone::kMoveY | Zone::kResizeY},
    };
    // The whole flag value is compared, so a move or resize flag for the other axis would fail
    // too. A kFlowX bar must not carry kMoveY, and the resize flag comes on top of the move flag
    // without replacing it.
    for (const Case& c : cases)
    {
        Range& r = Make(c.flow);
        Lay(r);
        EXPECT_EQ(r.thumb.zoneFlags, c.fixed) << int(c.flow);
        // Switched on a bar already laid out.
        r.EnableResize(true);
        Lay(r);
        EXPECT_EQ(r.thumb.zoneFlags, c.resizing) << int(c.flow);
        // Switching off has to take the resize flag away again at the next layout, not just stop
        // adding it.
        r.EnableResize(false);
        Lay(r);
        EXPECT_EQ(r.thumb.zoneFlags, c.fixed) << int(c.flow);
    }
}

TEST_F(RangeTest, DuringADragTheHeldZoneStaysAndTheBarMoves)
{
    Range& r = Make();
    r.SetRange(1000.0f, 450.0f, 100.0f);
    Lay(r);
    TransactionMsg::Emit(r.thumb, static_cast<Transaction>(kTransactionBegin), 0u);
    // Any value but 0 means that the zone is held. The begin message sets it, and the end message
    // clears it.
    EXPECT_EQ(r.dragLock, 4);
    // A new position from outside while the zone is held moves only the shown bar, to 600 x 0.1 =
    // 60. The zone stays at 45, since moving it would pull it away from the pointer.
    r.SetRange(1000.0f, 600.0f, 100.0f);
    Lay(r);
    EXPECT_EQ(r.thumb.position.x, 45.0f);
    EXPECT_EQ(r.bar.position.x, 60.0f);
    TransactionMsg::Emit(r.thumb, static_cast<Transaction>(kTransactionEnd), 0u);
    EXPECT_EQ(r.dragLock, 0);
    Lay(r);
    // The end reports where the zone was let go, and the bar takes that place.
    EXPECT_EQ(r.thumb.position.x, 45.0f);
    // The zone lies at 45 when it is let go, and 45 / 0.1 = 450 replaces the 600 set in between.
    EXPECT_EQ(r.position, 450.0f);
}

// A zone resized while held reports its new length, though the locked layout keeps its old one.
TEST_F(RangeTest, AZoneResizedDuringADragReportsItsNewLength)
{
    struct Case
    {
        const char* what;
        u32 part;
        Rect zone;
        float position, view;
    } cases[] = {
        {"the far edge", 5u, Rect(45.0f, 0.0f, 30.0f, 10.0f), 450.0f, 300.0f},
        {"the near edge", 3u, Rect(40.0f, 0.0f, 15.0f, 10.0f), 400.0f, 150.0f},
    };
    // At 0.1 pixels a unit the far edge leaves the start at 45, so position 450, and a length of
    // 30 means a view of 300. The near edge moves both: a start at 40 gives 400 and a length of 15
    // gives 150.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Range& r = Make();
        r.EnableResize(true);
        r.SetRange(1000.0f, 450.0f, 100.0f);
        Lay(r);
        TransactionMsg::Emit(r.thumb, static_cast<Transaction>(kTransactionBegin), c.part);
        // Stands in for the mouse, which would resize the zone between the begin and the perform
        // message.
        r.thumb.SetRect(c.zone);
        Lay(r);
        TransactionMsg::Emit(r.thumb, static_cast<Transaction>(kTransactionPerform), c.part);
        EXPECT_FLOAT_EQ(r.position, c.position);
        EXPECT_FLOAT_EQ(r.view, c.view);
        TransactionMsg::Emit(r.thumb, static_cast<Transaction>(kTransactionEnd), c.part);
        Lay(r);
        EXPECT_FLOAT_EQ(r.view, c.view) << "the end keeps it";
        // With the lock gone the layout computes the zone from the view again, and 300 x 0.1 must
        // give back the 30 pixels it was dragged to.
        EXPECT_FLOAT_EQ(r.thumb.size.width, c.zone.size.width);
    }
}

// Takes the bar's reports.
class Listener : public RAZ::Object
{
public:
    // Returns true for what it takes and false for the rest. The fallbacks -1 and kOrientationFit
    // are values no test expects, so a report without one of its arguments fails the comparison.
    bool OnMessage(RAZ::Object&, Msg& message) override
    {
        if (message.key == Key("Jump"))
        {
            jumps.push_back(ReadArgument<float>(message, Key("offset"), -1.0f));
            return answerJumps;
        }
        if (message.key != Keys::kTransaction) return false;
        offsets.push_back(ReadArgument<float>(message, Key("offset"), -1.0f));
        ranges.push_back(ReadArgument<float>(message, Key("range"), -1.0f));
        edges.push_back(ReadArgument<Orientation>(message, Key("edge"), kOrientationFit));
        stages.push_back(IsTransaction(message));
        return true;
    }
    std::vector<float> offsets, ranges;
    std::vector<Orientation> edges;
    std::vector<Transaction> stages;
    std::vector<float> jumps;
    // Whether a jump counts as taken. When false, the jump is still recorded but the bar goes on
    // with the plain press.
    bool answerJumps = true;
};

TEST_F(RangeTest, AMovedZoneReportsItsPlaceSnappedAndInverted)
{
    struct Case
    {
        u8 flow;
        float snap, zoneAt, offset;
    } cases[] = {
        // Range 200 on 200 pixels, view 20: one unit a pixel, snapping within 8 x 20 / 200 = 0.8.
        {kFlowX, 0.0f, 25.0f, 25.0f},
        {kFlowX, 10.0f, 20.5f, 20.0f},
        {kFlowX, 10.0f, 29.5f, 30.0f},
        {kFlowX, 10.0f, 25.0f, 25.0f},
        // Inverted: measured from the far end.
        {static_cast<u8>(kFlowX | kFlowInvert), 0.0f, 150.0f, 30.0f},
    };
    // The place 20.5 is 0.5 from 20 and 29.5 is 0.5 from 30, both within 0.8, so they snap. The
    // place 25 is 5 away from either and stays. Inverted, 200 - 150 - 20 = 30 units remain beyond
    // the zone.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.zoneAt);
        // A new listener for each case, so its lists hold exactly the one report.
        Reference<Listener> parent(new (*Strova::Detail::kStandardAllocator) Listener());
        Range& r = Make(c.flow);
        r.SetRect(Rect(0.0f, 0.0f, 200.0f, 10.0f));
        r.SetSnap(c.snap);
        r.SetParent(*parent);
        r.SetRange(200.0f, 0.0f, 20.0f);
        Lay(r);
        r.thumb.SetRect(Rect(c.zoneAt, 0.0f, 20.0f, 10.0f));
        // Part 4 stands for the whole zone and is reported as the centre, while part 5 below is
        // reported as the far edge.
        TransactionMsg::Emit(r.thumb, static_cast<Transaction>(kTransactionPerform), 4u);
        ASSERT_EQ(parent->offsets.size(), 1u);
        EXPECT_FLOAT_EQ(parent->offsets[0], c.offset);
        EXPECT_FLOAT_EQ(parent->ranges[0], 20.0f);
        EXPECT_EQ(parent->edges[0], kOrientationCenter);
        EXPECT_EQ(parent->stages[0], kTransactionPerform);
        // The bar keeps the snapped position itself and does not wait for the parent to set it.
        EXPECT_FLOAT_EQ(r.position, c.offset);
        // The bar lives on in the fixture's list while this listener goes at the end of the pass.
        r.Detach();
    }
    // A resize by the right edge reports the far edge; other senders are not the bar's.
    Reference<Listener> parent(new (*Strova::Detail::kStandardAllocator) Listener());
    Range& r = Make();
    r.SetParent(*parent);
    Lay(r);
    TransactionMsg::Emit(r.thumb, static_cast<Transaction>(kTransactionPerform), 5u);
    ASSERT_EQ(parent->edges.size(), 1u);
    EXPECT_EQ(parent->edges[0], kOrientationFar);
    Reference<RAZ::Object> other = RazFixture::Make();
    TransactionMsg stray(static_cast<Transaction>(kTransactionPerform), 0u);
    // Only messages from its own thumb are the bar's to handle, so false leaves this one to
    // others.
    EXPECT_FALSE(r.OnMessage(*other, stray));
    r.Detach();
}
} // namespace

namespace
{
TEST_F(RangeTest, APressBesideTheThumbJumpsToCentreIt)
{
    // A null platform window is enough here, as only the window's container and its mouse position
    // are used.
    Reference<System::Window> platform(new (*Strova::Detail::kStandardAllocator) System::Detail::NullWindow());
    Reference<RAZ::Window, false> window(new (*Strova::Detail::kStandardAllocator)
                                              RAZ::Window(*platform, Strova::Detail::gNullObject));
    Reference<Listener> parent(new (*Strova::Detail::kStandardAllocator) Listener());
    // The press carries just the button, so the bar takes the place from the window above it,
    // which it reaches through the listener.
    parent->SetParent(*window->container);
    struct Case
    {
        u8 flow;
        float pointer, jump;
    } cases[] = {
        {kFlowX, 100.0f, 40.0f},
        {kFlowX, 10.0f, 0.0f},
        {kFlowX, 195.0f, 80.0f},
        // Inverted: from the far end.
        {static_cast<u8>(kFlowX | kFlowInvert), 150.0f, 15.0f},
    };
    // Two pixels make a unit, and half the view, 10, is taken off to centre it. Pixel 100 is unit
    // 50, so the jump goes to 40. Pixel 10 gives 5 - 10, cut to 0, and pixel 195 gives 87.5, cut
    // to 100 - 20 = 80. Inverted, pixel 150 is 50 from the far end, unit 25, so 15.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pointer);
        Range& r = Make(c.flow);
        r.SetRect(Rect(0.0f, 0.0f, 200.0f, 10.0f));
        r.SetParent(*parent);
        r.SetRange(100.0f, 0.0f, 20.0f);
        Lay(r);
        window->SetMousePosition(Point(c.pointer, 5.0f));
        parent->jumps.clear();
        EXPECT_EQ(r.OnMouseClick(0), Core::kMouseCaptureDrag);
        ASSERT_EQ(parent->jumps.size(), 1u);
        EXPECT_FLOAT_EQ(parent->jumps[0], c.jump);
        // The thumb's move cursor is put aside while the press is held, and the release must bring
        // it back.
        EXPECT_EQ(r.thumb.moveCursor, 0);
        r.OnMouseRelease();
        EXPECT_EQ(r.thumb.moveCursor, 8);
        r.Detach();
    }
    // Nobody takes the jump, or the secondary button: the plain press.
    Range& r = Make();
    r.SetParent(*parent);
    Lay(r);
    // The bar asks the parent first and turns to the plain press only when the jump comes back
    // unhandled.
    parent->answerJumps = false;
    EXPECT_NE(r.OnMouseClick(0), Core::kMouseCaptureDrag);
    parent->jumps.clear();
    r.OnMouseClick(1);
    EXPECT_TRUE(parent->jumps.empty());
    r.Detach();
    parent->Detach();
}
} // namespace
