/*
 * Drives viewports through messages, ticks and layout passes and checks the view offset, view
 * range and bars that result. The base fixture has two ways to make a viewport: one sets the view
 * size by hand and does no layout, the other runs a real layout pass so that a zoom bar exists.
 * Messages go straight to the viewport's handler, and time moves only when a test ticks. Tests
 * that expect a result at once switch animations off first; eased scrolls and the wait of the auto
 * scroll need a window and ticks. The derived layout fixture swaps in bars of a fixed thickness,
 * so that geometry can be checked in exact pixels.
 */
#include "strova/glx/standard_messages.h"
#include "strova/glx/tests/anim_fixture.h"
#include "strova/glx/range.h"
#include "strova/glx/viewport.h"
#include "strova/system/osx/keys.h"

#include <cmath>

using namespace RazTest;

namespace
{
class ViewPortTest : public AnimFixture
{
protected:
    void TearDown() override
    {
        // Viewports go before the contents they show, and the window before the platform window it
        // was constructed on.
        viewports.clear();
        contents.clear();
        window = nullptr;
        platform = nullptr;
        AnimFixture::TearDown();
    }
    // A viewport showing content of the given size, its view range set by hand.
    ViewPort& MakeViewPort(bool zoomable, Size extent, Size range, bool invertY = false)
    {
        // Only the references live in the vector, so a viewport returned earlier stays valid when
        // a later call makes the vector grow. Tests with a master and a slave depend on that.
        viewports.emplace_back(new (*Strova::Detail::kStandardAllocator) ViewPort(zoomable, false, invertY));
        ViewPort& v = *viewports.back();
        contents.emplace_back(new (*Strova::Detail::kStandardAllocator) Sized(extent));
        // The flow of the content decides which axis the wheel and the keys act on, so every
        // viewport made here scrolls along y by default.
        contents.back()->SetFlow(kFlowY);
        v.SetContent(*contents.back());
        // One unit per pixel.
        v.GetView().SetViewSize(range);
        v.GetView().SetViewRange(range);
        return v;
    }
    // Holds one window at a time: a further call replaces both members. Tests call it where the
    // window matters, as an eased scroll runs only inside one and the pointer position is read
    // from it.
    void PutInWindow(ViewPort& v)
    {
        platform = Reference<System::Window>(new (*Strova::Detail::kStandardAllocator) System::Detail::NullWindow());
        window = Reference<RAZ::Window, false>(new (*Strova::Detail::kStandardAllocator)
                                                   RAZ::Window(*platform, Strova::Detail::gNullObject));
        v.SetParent(*window->container);
    }
    // A zoom viewport 300 pixels wide over 1000 units, in a window, its x zoom bar built.
    ViewPort& MakeZoomBarViewPort()
    {
        // The hand-set view size does not last here: the layout pass at the end replaces it with
        // the size of the body. That pass is also what builds the bar, which the wheel needs in
        // order to zoom.
        ViewPort& v = MakeViewPort(true, Size(1000.0f, 100.0f), Size(300.0f, 200.0f));
        PutInWindow(v);
        v.SetRect(Rect(0.0f, 0.0f, 300.0f, 200.0f));
        v.EnableViewBars(true, false);
        Core::Context access;
        Core::Object::BringUpToDate(v);
        return v;
    }
    // Skips the routing of messages and returns whether the viewport handled this one. The source
    // matters, because jumps and bar transactions take their axis from the flow of the source.
    static bool Deliver(ViewPort& v, RAZ::Object& source, Msg& message) { return v.OnMessage(source, message); }
    static Event Wheel(Point delta, u8 modifiers = 0)
    {
        Event e(Keys::kMouseWheel);
        RAZ::Detail::ArgumentSetter<Point>::Call(e, Keys::kDelta, delta);
        RAZ::Detail::ArgumentSetter<Flags<u8>>::Call(e, Keys::kModifiers, Flags<u8>(modifiers));
        return e;
    }
    static Event KeyDown(System::KeyCode code)
    {
        Event e(Keys::kKeyDown);
        RAZ::Detail::ArgumentSetter<System::KeyCode>::Call(e, Keys::kKeycode, code);
        return e;
    }
    static Event WithFloat(Key key, Key argument, float value)
    {
        Event e(key);
        RAZ::Detail::ArgumentSetter<float>::Call(e, argument, value);
        return e;
    }

    // These references own what the helpers return; contents.back() is the content of the viewport
    // made last by a helper.
    std::vector<Reference<ViewPort>> viewports;
    std::vector<Reference<Sized>> contents;
    Reference<System::Window> platform;
    Reference<RAZ::Window, false> window;
};

TEST_F(ViewPortTest, AFreshViewPortWantsBothBarsAndBuildsNone)
{
    Reference<ViewPort> v(new (*Strova::Detail::kStandardAllocator) ViewPort(false, false, true));
    // Bit 0x04 asks for the x bar and bit 0x08 for the y bar, as the switches below show; 0xFF in
    // barState means that no bar is built for that axis.
    EXPECT_EQ(v->barSwitches, 0x0C);
    EXPECT_EQ(v->barState[0], 0xFF);
    EXPECT_EQ(v->barState[1], 0xFF);
    EXPECT_EQ(v->clipMask, 3);
    EXPECT_EQ(v->flags, 8) << "the inversion flag is kept even without zoom";
    EXPECT_EQ(v->GetView().GetInversion().Get<1>(), false) << "but a scroll-only view is never inverted";
    EXPECT_EQ(&v->GetContent(), &Null());
    EXPECT_EQ(v->bar[0].Get(), &RAZ::Detail::GetNullViewBar());
    EXPECT_TRUE(v->ViewBarsEnabled().Get<0>() && v->ViewBarsEnabled().Get<1>());

    ObjectOf<u8> off(static_cast<u8>(0));
    (*v)(Key("EnableViewBarY"), off);
    EXPECT_EQ(v->barSwitches, 0x04) << "only y goes off";
    // Takes the x constructor away and keeps the y one. Asking for both bars afterwards sets only
    // the y bit, so the wish alone is not enough.
    v->SetViewBarCtrs(ViewPort::BarConstructor(), v->barConstructor[1], false, false);
    v->EnableViewBars(true, true);
    EXPECT_EQ(v->barSwitches, 0x08) << "an axis without a constructor has no bar";
}

TEST_F(ViewPortTest, ContentComesFromSetContentOrTheEmptyObjectKeyAndCarriesTheView)
{
    Reference<ViewPort> v(new (*Strova::Detail::kStandardAllocator) ViewPort(false, false, true));
    Reference<Sized> first(new (*Strova::Detail::kStandardAllocator) Sized(Size(500.0f, 400.0f)));
    // Storing an object under the object type and a default key has the effect of SetContent:
    // parent, containing view and measured range are all set.
    v->OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), Key()), Reference<Strova::Object>(first.Get()));
    EXPECT_EQ(&v->GetContent(), first.Get());
    EXPECT_EQ(&first->GetParent(), v->body.Get());
    EXPECT_EQ(&GetContainingView(*first), &v->GetView());
    EXPECT_EQ(Stored(*first, Address(Data::Detail::TypeIndexOf<ViewCoordinates>(), Key())), &v->GetView());
    EXPECT_EQ(v->GetView().GetMaxRange(), Size(500.0f, 400.0f)) << "the view measures its content";

    Reference<Sized> second(new (*Strova::Detail::kStandardAllocator) Sized(Size(10.0f, 10.0f)));
    // Replacing the content must also undo what the first one was given. Its view entry and its
    // parent go, so lookups from it fall back to the null view and the null viewport.
    EXPECT_EQ(&(*v)(Key("SetContent"), *second), second.Get());
    EXPECT_EQ(Stored(*first, Address(Data::Detail::TypeIndexOf<ViewCoordinates>(), Key())), nullptr);
    EXPECT_EQ(&first->GetParent(), &Null());
    EXPECT_EQ(&GetContainingView(*first), &RAZ::Detail::GetNullView());
    EXPECT_EQ(&GetContainingViewPort(*second), v.Get());
    ViewPort& null = GetContainingViewPort(*first);
    EXPECT_EQ(&null, &GetContainingViewPort(*first)) << "one null viewport";
    EXPECT_EQ(null.flags, 8);
    EXPECT_FALSE(null.IsZoomable());
}

TEST_F(ViewPortTest, ClassRecordsCarryTheirNamesKeys)
{
    EXPECT_EQ(ViewPort::kObjectType.key, Key("RAZ::ViewPort"));
    // The literal pins the hash itself. Comparing two keys built from the same name would still
    // pass if the hash function changed.
    EXPECT_EQ(Key("RAZ::ViewPort").value, 0x5D55EA86u);
    EXPECT_EQ(AbstractViewBar::kObjectType.key, Key("AbstractViewBar"));
    EXPECT_EQ(Key("AbstractViewBar").value, 0x7077B749u);
}

TEST_F(ViewPortTest, TheWheelScrollsTheFlowAxisAndCommandTheOther)
{
    ViewPort& v = MakeViewPort(false, Size(1000.0f, 1000.0f), Size(200.0f, 200.0f));
    v.GetView().SetOffset(Point(100.0f, 100.0f));
    // One notch takes 20 units off the flow axis, 100 to 80. With modifier 8 it takes 40 off the
    // other axis, 100 to 60, and leaves y at 80.
    Event down = Wheel(Point(0.0f, 1.0f));
    EXPECT_TRUE(Deliver(v, v, down));
    EXPECT_EQ(v.GetView().GetOffset(), Point(100.0f, 80.0f));
    Event command = Wheel(Point(0.0f, 1.0f), 8);
    EXPECT_TRUE(Deliver(v, v, command));
    EXPECT_EQ(v.GetView().GetOffset(), Point(60.0f, 80.0f));
    // A zoom viewport with no x bar lets the wheel pass.
    ViewPort& zoom = MakeViewPort(true, Size(1000.0f, 1000.0f), Size(200.0f, 200.0f));
    Event again = Wheel(Point(0.0f, 1.0f));
    EXPECT_FALSE(Deliver(zoom, zoom, again));
}

TEST_F(ViewPortTest, PageAndEndKeysTargetThePageOfEachKind)
{
    // With animations off a key sets its target at once, so the offset can be read without a tick.
    AnimationScope jump(false);
    struct Case
    {
        // All cases start at offset 100 with a range of 200 over 1000 units. A scroll viewport
        // pages by the range and one unit more: down gives 100 + 201 = 301, up gives -101 and is
        // clamped to 0. End goes to 1000 - 200 = 800. In an inverted zoom viewport the directions
        // swap, so Home reaches 800 and page down reaches 0.
        bool zoomable, inverted;
        System::KeyCode code;
        float expected;
    } cases[] = {
        {false, false, System::kKeyPageDown, 301.0f}, {false, false, System::kKeyPageUp, 0.0f},
        {true, false, System::kKeyPageDown, 200.0f},  {true, true, System::kKeyPageDown, 0.0f},
        {false, false, System::kKeyEnd, 800.0f},      {true, true, System::kKeyHome, 800.0f},
    };
    for (const Case& c : cases)
    {
        ViewPort& v = MakeViewPort(c.zoomable, Size(1000.0f, 1000.0f), Size(200.0f, 200.0f), c.inverted);
        v.GetView().SetOffset(Point(100.0f, 100.0f));
        // The content flows along y, so the keys act on y.
        Event key = KeyDown(c.code);
        EXPECT_TRUE(Deliver(v, v, key));
        EXPECT_EQ(v.GetView().GetOffset().y, c.expected) << c.zoomable << c.inverted << " key " << c.code;
    }
    ViewPort& v = MakeViewPort(false, Size(1000.0f, 1000.0f), Size(200.0f, 200.0f));
    // Arrow keys stay unhandled along the flow (up) as well as across it (left), so the viewport
    // reports them as not consumed.
    for (System::KeyCode code : {System::kKeyNone, System::kKeyLeft, System::kKeyUp})
    {
        Event key = KeyDown(code);
        EXPECT_FALSE(Deliver(v, v, key)) << code;
    }
}

TEST_F(ViewPortTest, JumpsAndBarTransactionsMoveTheirAxis)
{
    AnimationScope jump(false);
    ViewPort& v = MakeViewPort(false, Size(1000.0f, 1000.0f), Size(200.0f, 200.0f));
    // The flow of the source picks the axis: this object moves x, and the bar below, set to flow
    // along y, moves y.
    Reference<RAZ::Object> alongX = Make();
    Event toward = WithFloat(Key("Jump"), Key("offset"), 12.5f);
    EXPECT_TRUE(Deliver(v, *alongX, toward));
    EXPECT_EQ(v.GetView().GetOffset(), Point(12.0f, 0.0f)) << "ties go to even";

    Event transaction = WithFloat(Keys::kTransaction, Key("offset"), 70.0f);
    EXPECT_FALSE(Deliver(v, *alongX, transaction)) << "not from a view bar";
    // The same transaction event is refused from a plain object and accepted from a view bar. The
    // type of the source decides, not the contents of the event. The x offset of 12 from the jump
    // must survive the move along y.
    Reference<AbstractViewBar> bar(new (*Strova::Detail::kStandardAllocator) AbstractViewBar());
    bar->SetFlow(kFlowY);
    EXPECT_TRUE(Deliver(v, *bar, transaction));
    EXPECT_EQ(v.GetView().GetOffset(), Point(12.0f, 70.0f));
}
} // namespace

namespace
{
using ScrollTest = ViewPortTest;

TEST_F(ScrollTest, TheEasedScrollShrinksTheDistanceAtOneRateWhateverTheTickAndEndsOnTheTarget)
{
    // Whatever the tick, a thousandth of the distance is left after one second: the offset
    // after t seconds of a scroll from 0 to 500 is 500 (1 - 0.001^t), to the pixel.
    for (const float dt : {0.025f, 0.01f, 0.05f, 0.004f})
    {
        ViewPort& v = MakeViewPort(false, Size(1000.0f, 300.0f), Size(200.0f, 300.0f));
        PutInWindow(v);
        v.StartScroll(false, 500.0f);
        // The share of the remaining distance covered in one tick. For 0.025 s it is 1 -
        // 0.001^0.025, about 0.1586, so the first tick reaches 79.3, drawn at 79, and the second
        // 146.0.
        const double f = 1.0 - std::pow(0.001, static_cast<double>(dt));
        // Kept unrounded from tick to tick, as the scroll has to keep its own position. Easing
        // from the snapped offset would stall: at 0.004 s a tick covers about 2.7 % of the
        // distance, so with 18 units left the step is 0.49 and rounds away.
        double current = 0.0;
        // Rounded rather than truncated, because 1 / 0.025f comes out just under 40 and a cast
        // alone would lose a tick.
        const int second = static_cast<int>(std::lround(1.0 / dt));
        for (int i = 1; i <= second; ++i)
        {
            Tick(dt);
            current += f * (500.0 - current);
            ASSERT_EQ(v.GetView().GetOffset().x, std::nearbyint(static_cast<float>(current))) << dt << " tick " << i;
            if (i == second / 4)
            {
                // Compares with the closed formula, not with the tick-by-tick model. It uses i *
                // dt as the elapsed time because a quarter of 250 ticks is 62, which is 0.248 s
                // and not 0.25 s.
                EXPECT_NEAR(v.GetView().GetOffset().x, 500.0 * (1.0 - std::pow(0.001, i * static_cast<double>(dt))), 1.0) << dt;
            }
        }
        EXPECT_NEAR(v.GetView().GetOffset().x, 500.0f, 1.0f) << dt;
        for (int i = 0; i < 200; ++i)
            Tick(dt);
        EXPECT_EQ(v.GetView().GetOffset().x, 500.0f) << dt;
    }

    ViewPort& v = MakeViewPort(false, Size(1000.0f, 300.0f), Size(200.0f, 300.0f));
    PutInWindow(v);
    // The target lies past the end on purpose; the view clamps to 1000 - 200 = 800 however long
    // the scroll goes on.
    v.StartScroll(false, 5000.0f);
    for (int i = 0; i < 300; ++i)
        Tick(0.025f);
    EXPECT_EQ(v.GetView().GetOffset().x, 800.0f) << "stops at the end of the range";
}

TEST_F(ScrollTest, AScrollOutsideAWindowJumpsAndAZoomReplacesIt)
{
    ViewPort& v = MakeViewPort(false, Size(1000.0f, 300.0f), Size(200.0f, 300.0f));
    // Without a window there is no easing: one tick later the offset is already 333.3 snapped to
    // 333, where an eased scroll would have covered only about 53 units.
    v.StartScroll(false, 333.3f);
    Tick(0.025f);
    EXPECT_EQ(v.GetView().GetOffset().x, 333.0f);

    EXPECT_EQ(kXY[0], 177693u);
    EXPECT_EQ(kXY[1], 177694u);
    // A scroll and a zoom of one axis are stored under the same key, so starting the zoom replaces
    // the scroll and the two never fight over the offset. StopScroll empties that slot even when a
    // zoom is in it.
    v.StartScroll(false, 100.0f);
    Strova::Object* scroll = Stored(v, SceneAddress(Key(kXY[0])));
    ASSERT_NE(scroll, nullptr);
    Zoom(v, false, 1.0f, 0.0f, 100.0f, 0.0f);
    Strova::Object* zoom = Stored(v, SceneAddress(Key(kXY[0])));
    EXPECT_NE(zoom, scroll);
    EXPECT_NE(zoom, nullptr);
    v.StopScroll(false);
    EXPECT_EQ(Stored(v, SceneAddress(Key(kXY[0]))), nullptr);
}

TEST_F(ScrollTest, AutoRevealShowsTheWholeRangeWhenTheContentGrows)
{
    ViewPort& v = MakeViewPort(true, Size(1000.0f, 100.0f), Size(200.0f, 100.0f));
    // Switching it on reveals at once, taking the range from 200 to 1000. Afterwards only a change
    // of the content acts: a range set by hand stays until the content grows.
    EnableAutoRevealAll(v, true);
    EXPECT_EQ(v.GetView().GetViewRange(), Size(1000.0f, 100.0f)) << "at once";
    v.GetView().SetViewRange(Size(300.0f, 100.0f));
    v.GetView().SetOffset(Point(100.0f, 0.0f));
    EXPECT_EQ(v.GetView().GetViewRange(), Size(300.0f, 100.0f)) << "scrolling leaves it idle";
    contents.back()->natural = Size(4000.0f, 100.0f);
    contents.back()->Accommodate();
    EXPECT_EQ(v.GetView().GetMaxRange(), Size(4000.0f, 100.0f));
    EXPECT_EQ(v.GetView().GetViewRange(), Size(4000.0f, 100.0f));
    // With the rule off, a zoomable view still keeps its zoom factor. It showed 4000 of 4000, so
    // growth to 8000 shows all 8000, which looks like a reveal but is not one.
    EnableAutoRevealAll(v, false);
    contents.back()->natural = Size(8000.0f, 100.0f);
    contents.back()->Accommodate();
    v.GetView().GetMaxRange();
    EXPECT_EQ(v.GetView().GetViewRange(), Size(8000.0f, 100.0f)) << "the zoom factor alone keeps the whole range";
    // Starting from a partial range tells the two effects apart: 100 of 8000 scales to 112.5 of
    // 9000, far from the whole width that a reveal would show.
    v.GetView().SetViewRange(Size(100.0f, 100.0f));
    contents.back()->natural = Size(9000.0f, 100.0f);
    contents.back()->Accommodate();
    v.GetView().GetMaxRange();
    EXPECT_LT(v.GetView().GetViewRange().width, 9000.0f) << "off: nothing reveals";
}

TEST_F(ScrollTest, TheRevealRuleKeepsTheSpanInsideTheWindow)
{
    struct Case
    {
        // The window covers 100 to 300 of 1000. A span already inside leaves 100. A span ending at
        // 310 with a margin of 10 needs 320 - 200 = 120, and one starting at 50 needs 50 - 10 =
        // 40. Results are clamped to 0 and 800. A span of 400 cannot fit in 200, so its start wins
        // and gives 500.
        float position, size, margin, expected;
    } cases[] = {
        {150.0f, 20.0f, 0.0f, 100.0f}, {290.0f, 20.0f, 10.0f, 120.0f}, {50.0f, 20.0f, 10.0f, 40.0f},
        {-30.0f, 20.0f, 0.0f, 0.0f},   {950.0f, 100.0f, 0.0f, 800.0f}, {500.0f, 400.0f, 0.0f, 500.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RAZ::Detail::CalculateReveal(1000.0f, 100.0f, 200.0f, c.position, c.size, c.margin), c.expected)
            << c.position << " " << c.size;
    // The upper limit is applied last: here it is 100 - 200 = -100, below the lower limit of 0,
    // and it is the one that counts.
    EXPECT_EQ(RAZ::Detail::CalculateReveal(100.0f, 0.0f, 200.0f, 0.0f, 10.0f, 0.0f), -100.0f)
        << "a range past the maximum gives max - range";

    AnimationScope jump(false);
    ViewPort& v = MakeViewPort(false, Size(1000.0f, 300.0f), Size(200.0f, 300.0f));
    v.GetView().SetOffset(Point(100.0f, 0.0f));
    // The second case of the table again, this time through the viewport, which supplies the
    // maximum, the offset and the range from its view.
    v.Reveal(false, 290.0f, 20.0f, 10.0f, false);
    EXPECT_EQ(v.GetView().GetOffset().x, 120.0f);
}

TEST_F(ScrollTest, ZoomFramesTheSpanWithItsMarginInPixels)
{
    AnimationScope jump(false);
    ViewPort& v = MakeViewPort(true, Size(1000.0f, 100.0f), Size(400.0f, 100.0f));
    v.GetView().SetViewSize(Size(200.0f, 100.0f));
    // The margin is turned into units at the scale of the bare span: 100 units on 200 pixels make
    // 10 pixels 5 units. The range is then 100 + 2 * 5 = 110 and the offset 300 - 5 = 295. The
    // offset is compared within one pixel because the view snaps it.
    Zoom(v, false, 0.25f, 300.0f, 100.0f, 10.0f);
    EXPECT_EQ(v.GetView().GetViewRange().width, 110.0f);
    EXPECT_NEAR(v.GetView().GetOffset().x, 295.0f, v.GetView().GetPixelSize().width);
    // Near the end the span cannot be framed evenly: 990 - 5 = 985 would run past the content, so
    // the offset is held at 1000 - 110 = 890.
    Zoom(v, false, 0.25f, 990.0f, 100.0f, 10.0f);
    EXPECT_NEAR(v.GetView().GetOffset().x, 890.0f, v.GetView().GetPixelSize().width) << "min(M - r, p - u)";

    // Not laid out yet: the view size is (1, 1), and the values stay finite.
    ViewPort& fresh = MakeViewPort(true, Size(1000.0f, 100.0f), Size(400.0f, 100.0f));
    // On a view one pixel wide, a margin of 10 pixels is ten times the whole view. Only finiteness
    // is checked, since no framing makes sense at that size.
    fresh.GetView().SetViewSize(Size(1.0f, 1.0f));
    Reveal(fresh, false, 300.0f, 100.0f, 10.0f);
    Zoom(fresh, false, 0.25f, 300.0f, 100.0f, 10.0f);
    EXPECT_TRUE(std::isfinite(fresh.GetView().GetOffset().x));
    EXPECT_TRUE(std::isfinite(fresh.GetView().GetViewRange().width));
}

TEST_F(ScrollTest, ASlaveFollowsItsMasterOnTheChosenAxis)
{
    ViewPort& master = MakeViewPort(false, Size(1500.0f, 400.0f), Size(200.0f, 200.0f));
    ViewPort& slave = MakeViewPort(false, Size(1000.0f, 900.0f), Size(200.0f, 200.0f));
    slave.GetView().SetOffset(Point(0.0f, 70.0f));
    // The slave's own width of 1000 would stop it at 800. The sync therefore raises the minimum
    // width of the slave's content to 1500, so that it can follow the master to 1200. Only x is
    // synced, so y keeps its 70.
    SyncViewports(master, slave, true, false);
    master.GetView().SetOffset(Point(1200.0f, 50.0f));
    const RAZ::Detail::CStyle& bounds = slave.GetContent().SearchMod(Key("self"));
    EXPECT_EQ(bounds.min, Size(1500.0f, 900.0f)) << "the master's width, the slave's own height";
    EXPECT_EQ(bounds.max, kLarge);
    EXPECT_EQ(slave.GetView().GetOffset(), Point(1200.0f, 70.0f));

    // Both ways: one exchange, then an unchanged SetView notifies nothing.
    SyncViewports(slave, master, true, false);
    // Counts notifications rather than checking values alone: a loop between the two views would
    // still end on the right offset but would notify more than once.
    int heardMaster = 0, heardSlave = 0;
    SignalListener<> a(master.GetView().GetSignal(), FnOfType<void()>([&] { ++heardMaster; }));
    SignalListener<> b(slave.GetView().GetSignal(), FnOfType<void()>([&] { ++heardSlave; }));
    master.GetView().SetOffset(Point(300.0f, 50.0f));
    EXPECT_EQ(slave.GetView().GetOffset().x, 300.0f);
    EXPECT_EQ(heardMaster, 1);
    EXPECT_EQ(heardSlave, 1);
}

TEST_F(ScrollTest, TwoViewportsThatFollowEachOtherLetTheLargerContentShrink)
{
    // A zoomed view and a ruler that only mirrors it: the ruler's content has no width of its own.
    ViewPort& view = MakeViewPort(true, Size(1500.0f, 100.0f), Size(200.0f, 100.0f));
    ViewPort& ruler = MakeViewPort(true, Size(10.0f, 100.0f), Size(200.0f, 100.0f));
    SyncViewports(view, ruler, true, false);
    SyncViewports(ruler, view, true, false);
    // The range is set through the view so that its width reaches the ruler: the ruler's content,
    // 10 wide by itself, now has a minimum of 1500.
    view.GetView().SetView(Point(0.0f, 0.0f), Size(1500.0f, 100.0f));
    EXPECT_EQ(ruler.GetContent().SearchMod(Key("self")).min.width, 1500.0f);
    EXPECT_EQ(ruler.GetView().GetViewRange().width, 1500.0f);

    // The ruler moving on its own (a new size) pins the view at nothing but its own width.
    ruler.GetView().SetViewSize(Size(300.0f, 100.0f));
    // The hard case of following both ways. The ruler is 1500 wide only because of the view, so
    // that width must not come back as a minimum for the view, or neither could shrink to 600
    // again.
    static_cast<Sized&>(view.GetContent()).natural = Size(600.0f, 100.0f);
    view.GetContent().Accommodate();
    // A range far past any content is clamped to the present maximum, so this asks for the whole
    // content whatever its width is.
    view.GetView().SetView(Point(0.0f, 0.0f), Size(1e9f, 100.0f));
    EXPECT_EQ(view.GetContent().layoutData.measured.width, 600.0f);
    EXPECT_EQ(view.GetView().GetViewRange().width, 600.0f);
    EXPECT_EQ(ruler.GetContent().SearchMod(Key("self")).min.width, 600.0f);
    EXPECT_EQ(ruler.GetView().GetViewRange().width, 600.0f);

    // A ruler wider than the view by its own content still widens the view.
    static_cast<Sized&>(ruler.GetContent()).natural = Size(2000.0f, 100.0f);
    ruler.GetContent().Accommodate();
    ruler.GetView().SetView(Point(0.0f, 0.0f), Size(1e9f, 100.0f));
    EXPECT_EQ(view.GetContent().SearchMod(Key("self")).min.width, 2000.0f);
}
} // namespace

namespace
{
// A bar of a fixed thickness.
class SizedBar : public AbstractViewBar
{
public:
    void OnSetLayout(Strova::Object& data, Core::LayoutFunction& accommodate, Core::LayoutFunction& align) override
    {
        // The base runs first and fills in both functions; only the measuring one is replaced
        // afterwards. In the other order the base could put its own measure back.
        AbstractViewBar::OnSetLayout(data, accommodate, align);
        accommodate = [](RAZ::Object& o, Strova::Object&) { o.layoutData.measured = Size(10.0f, 10.0f); };
    }
    // Records the call instead of drawing: x holds the range and y the far end of the visible
    // part, so one comparison checks all three arguments.
    void SetRange(float range, float position, float view) override { told = Point(range, position + view); }
    Point told;
};

class ViewPortLayoutTest : public ViewPortTest
{
protected:
    // Builds a new bar for each call and returns it by reference; the viewport then holds it in
    // its bar array.
    static ViewPort::BarConstructor Bars()
    {
        return ViewPort::BarConstructor(
            [](ViewPort&) -> AbstractViewBar& { return *new (*Strova::Detail::kStandardAllocator) SizedBar(); });
    }
    ViewPort& Build(bool zoomable, Size extent, bool x, bool y, bool invertX = false)
    {
        viewports.emplace_back(new (*Strova::Detail::kStandardAllocator) ViewPort(zoomable, invertX, false));
        ViewPort& v = *viewports.back();
        contents.emplace_back(new (*Strova::Detail::kStandardAllocator) Sized(extent));
        v.SetContent(*contents.back());
        // Constructors and switches are set before the first layout, since that pass already
        // builds the bars. The view size here comes from layout alone, unlike in MakeViewPort.
        v.SetViewBarCtrs(Bars(), Bars(), false, false);
        v.EnableViewBars(x, y);
        v.SetRect(Rect(0.0f, 0.0f, 300.0f, 200.0f));
        Lay(v);
        return v;
    }
    // Brings the viewport up to date at once, with a Context held for the whole pass, so no window
    // or desktop frame is needed.
    static void Lay(ViewPort& v)
    {
        Core::Context access;
        Core::Object::BringUpToDate(v);
    }
    void Resize(ViewPort& v, Size extent)
    {
        static_cast<Sized&>(v.GetContent()).natural = extent;
        // The content is measured again before the viewport is realigned, because whether a bar
        // appears depends on the new extent.
        v.GetContent().Accommodate();
        v.Realign();
        Lay(v);
    }
};

TEST_F(ViewPortLayoutTest, AScrollBarShowsOnlyWhileTheContentOverflowsByMoreThanAPixel)
{
    // The body is 300 wide. Content of 300.5 is over by half a pixel and gets no bar, while 301 is
    // over by a whole one and gets it. Back at 300 the bar is dropped and its slot points at the
    // null bar again.
    ViewPort& v = Build(false, Size(300.5f, 100.0f), true, false);
    EXPECT_EQ(v.layoutData.layoutFlags & kFlowY, kFlowY) << "the x bar alone lies across a y flow";
    EXPECT_EQ(v.barState[0], 0xFF);
    Resize(v, Size(301.0f, 100.0f));
    EXPECT_EQ(v.barState[0], 0);
    ASSERT_NE(v.bar[0].Get(), &RAZ::Detail::GetNullViewBar());
    EXPECT_EQ(&v.bar[0]->GetParent(), &v) << "the cross-axis bar sits beside the body";
    EXPECT_EQ(v.bar[0]->GetID(), Key("x"));
    // The bar lies beside the body and takes its 10 pixels from the height: 200 - 10 = 190. The
    // width stays at 300.
    EXPECT_EQ(v.GetView().GetViewSize(), Size(300.0f, 190.0f)) << "the main axis loses the bar's thickness";
    Resize(v, Size(300.0f, 100.0f));
    EXPECT_EQ(v.barState[0], 0xFF);
    EXPECT_EQ(v.bar[0].Get(), &RAZ::Detail::GetNullViewBar());
    EXPECT_EQ(v.GetView().GetViewSize(), Size(300.0f, 200.0f));
}

TEST_F(ViewPortLayoutTest, TheMainAxisBarRunsAlongTheRightEdgeAndHearsTheRange)
{
    ViewPort& v = Build(false, Size(200.0f, 1000.0f), false, true);
    // State 1 marks a bar inside the body, where the x bar of the test above had state 0 and sat
    // beside it. It covers the last 10 of the 300 pixels, so it starts at 290, and the content
    // still gets the full width of 300.
    ASSERT_EQ(v.barState[1], 1);
    AbstractViewBar& bar = *v.bar[1];
    EXPECT_EQ(&bar.GetParent(), v.body.Get());
    EXPECT_EQ(bar.position, Point(290.0f, 0.0f));
    EXPECT_EQ(bar.size, Size(10.0f, 200.0f));
    EXPECT_EQ(static_cast<SizedBar&>(bar).told, Point(1000.0f, 200.0f)) << "range 1000, offset 0 + view 200";
    v.GetView().SetOffset(Point(0.0f, 300.0f));
    Lay(v);
    EXPECT_EQ(v.GetContent().position, Point(0.0f, -300.0f));
    EXPECT_EQ(v.GetContent().size, Size(300.0f, 1000.0f)) << "at least the body's size";
}

TEST_F(ViewPortLayoutTest, AnInvertedZoomableViewGrowsFromTheFarEdge)
{
    ViewPort& v = Build(true, Size(1000.0f, 100.0f), false, false, true);
    // With a body 300 wide, 500 units give a scale of 0.6. Mirrored, content x 0 lies at 300 and x
    // 500 at 300 - 0.6 * 500 = 0, hence the negative scale and the position at the far edge.
    v.GetView().SetViewRange(Size(500.0f, 100.0f));
    v.Realign();
    Lay(v);
    EXPECT_EQ(v.GetView().GetViewSize(), v.body->size);
    const float scale = v.body->size.width / 500.0f;
    EXPECT_FLOAT_EQ(v.GetContent().scale.x, -scale);
    EXPECT_FLOAT_EQ(v.GetContent().position.x, v.body->size.width) << "content x 0 at the right edge";
}

TEST_F(ViewPortLayoutTest, AScrollOnlyViewPortBuildsRangeBars)
{
    viewports.emplace_back(new (*Strova::Detail::kStandardAllocator) ViewPort(false, false, true));
    ViewPort& v = *viewports.back();
    contents.emplace_back(new (*Strova::Detail::kStandardAllocator) Sized(Size(200.0f, 1000.0f)));
    v.SetContent(*contents.back());
    // No constructors are set here, unlike in Build, so this shows which bar a scroll-only
    // viewport makes by itself.
    v.EnableViewBars(false, true);
    v.SetRect(Rect(0.0f, 0.0f, 300.0f, 200.0f));
    Lay(v);
    ASSERT_TRUE(v.bar[1]->Is<Range>());
    EXPECT_EQ(static_cast<Range&>(*v.bar[1]).range, 1000.0f);
    EXPECT_EQ(static_cast<Range&>(*v.bar[1]).view, 200.0f);
}

TEST_F(ViewPortLayoutTest, AnAutoFitBodyMeasuresItsContent)
{
    ViewPort& v = Build(false, Size(500.0f, 40.0f), false, false);
    // Only x is fitted: the measured width is the 500 of the content, while the height is 1 and
    // not the content's 40.
    v.EnableBodyAutoFit(true, false);
    Lay(v);
    EXPECT_EQ(v.body->layoutData.measured, Size(500.0f, 1.0f));
}
} // namespace

namespace
{
TEST_F(ScrollTest, AutoScrollStepsTowardTheEdgeEveryThreeQuartersOfASecond)
{
    AnimationScope jump(false);
    ViewPort& v = MakeViewPort(false, Size(1000.0f, 100.0f), Size(200.0f, 100.0f));
    PutInWindow(v);
    v.SetRect(Rect(0.0f, 0.0f, 200.0f, 100.0f));
    v.GetView().SetOffset(Point(500.0f, 0.0f));
    // The step is a share of the view range: 0.25 * 200 = 50. With the margin of 48 a step moves
    // the offset by 98, from 500 to 402 and then to 304.
    v.StartAutoScroll(0.25f, false);
    window->SetMousePosition(Point(10.0f, 50.0f));
    Tick(0.25f);
    Tick(0.25f);
    EXPECT_EQ(v.GetView().GetOffset().x, 500.0f) << "waits 0.75 s";
    Tick(0.25f);
    EXPECT_EQ(v.GetView().GetOffset().x, 402.0f) << "the step of 50 and the margin of 48";
    // Half a second of waiting is spent here and then thrown away: one tick with the pointer in
    // the middle leaves the edge zone, so the return has to wait for three full ticks again.
    Tick(0.25f);
    Tick(0.25f);
    window->SetMousePosition(Point(100.0f, 50.0f));
    Tick(0.25f);
    window->SetMousePosition(Point(10.0f, 50.0f));
    Tick(0.25f);
    Tick(0.25f);
    EXPECT_EQ(v.GetView().GetOffset().x, 402.0f) << "a zone change restarts the wait";
    Tick(0.25f);
    EXPECT_EQ(v.GetView().GetOffset().x, 304.0f);
    // Three more ticks would be enough for another step, so an unchanged offset shows that it
    // really stopped.
    v.StopAutoScroll();
    Tick(0.25f);
    Tick(0.25f);
    Tick(0.25f);
    EXPECT_EQ(v.GetView().GetOffset().x, 304.0f);
}
} // namespace

namespace
{
using ViewPortStyleTest = ViewPortTest;
// Turns the library's tuple into a standard pair, so that both axes are compared in one
// expectation.
std::pair<bool, bool> Pair(const Tuple<bool, bool>& t) { return {t.Get<0>(), t.Get<1>()}; }

TEST_F(ViewPortStyleTest, OnlyBothBarsFloatingMoveTheClipToTheViewPort)
{
    struct Case
    {
        // A null pointer leaves the setting out of the bar's style altogether, which is not the
        // same as "false": x floating with y unset moves the clip, while x floating with y set to
        // "false" does not.
        const char *x, *y;
        bool viewportClips;
    } cases[] = {
        {nullptr, nullptr, false}, {"true", "true", true}, {"true", "false", false},
        {"false", "true", false},  {"true", nullptr, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.x ? c.x : "-") << " " << (c.y ? c.y : "-"));
        Reference<Style, false> style(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("viewport")));
        for (const auto& [name, value] : {std::pair{"x", c.x}, std::pair{"y", c.y}})
        {
            Reference<Style, false> bar(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key(std::string_view(name))));
            // The value is stored as a key holding the word and not as a bool, in a bar style
            // nested under the axis name in the viewport's style.
            if (value) Data::Detail::Setter<Key>::Store(*bar, Key("float"), Key(std::string_view(value)));
            Data::Detail::Setter<Style>::Store(*style, Key(std::string_view(name)), *bar);
        }
        ViewPort& v = MakeViewPort(false, Size(100.0f, 100.0f), Size(50.0f, 50.0f));
        v.SetStyle(*style);
        const bool on = c.viewportClips;
        EXPECT_EQ(Pair(v.ClipEnabled()), std::pair(on, on));
        EXPECT_EQ(Pair(v.body->ClipEnabled()), std::pair(!on, !on));
        // The mask says which axes; the style still says who.
        v.EnableClip(true, false);
        EXPECT_EQ(Pair(v.ClipEnabled()), std::pair(on, false));
        EXPECT_EQ(Pair(v.body->ClipEnabled()), std::pair(!on, false));
        EXPECT_EQ(v.clipMask, 1);
    }
}

TEST_F(ViewPortStyleTest, TheWheelOverAZoomViewPortZoomsAboutThePointerOnWholePixels)
{
    AnimationScope jump(false);
    ViewPort& v = MakeZoomBarViewPort();
    ASSERT_NE(v.bar[0].Get(), &RAZ::Detail::GetNullViewBar());
    const float s = v.GetView().GetViewSize().width;
    ASSERT_EQ(s, v.body->size.width);
    // With a view 300 pixels wide, pixel 150 lies over 100 + 500 * 150 / 300 = 350. One notch
    // multiplies the range by 2^-0.5, to 353.55, and the exact offset becomes 173.22. A pixel is
    // now 1.1785 units, so flooring gives 146 pixels, or 172.06.
    v.GetView().SetView(Point(100.0f, 0.0f), Size(500.0f, 100.0f));
    window->SetMousePosition(Point(150.0f, 20.0f));
    Event wheel = Wheel(Point(0.0f, 1.0f));
    EXPECT_TRUE(Deliver(v, v, wheel));
    // Halving the range over two notches; the point under the pointer stays, floored to a pixel.
    const float r1 = 500.0f * std::exp2(-0.5f);
    const float u = r1 / s;
    const float o1 = 100.0f - (r1 - 500.0f) * 150.0f / s;
    EXPECT_NEAR(v.GetView().GetViewRange().width, r1, 1e-3);
    EXPECT_NEAR(v.GetView().GetOffset().x, u * std::floor(o1 / u), 1e-3);
    EXPECT_EQ(&GetDesktop().GetFocus(), &v.GetContent()) << "the focus given to the viewport passes to its content";

    // Following a ruler without bars (and followed by it), it keeps zooming with its own bar.
    ViewPort& ruler = MakeViewPort(true, Size(1000.0f, 100.0f), Size(300.0f, 200.0f));
    ruler.EnableViewBars(false, false);
    SyncViewports(v, ruler, true, false);
    SyncViewports(ruler, v, true, false);
    const float before = v.GetView().GetViewRange().width;
    Event followed = Wheel(Point(0.0f, 1.0f));
    EXPECT_TRUE(Deliver(v, v, followed));
    EXPECT_NEAR(v.GetView().GetViewRange().width, before * std::exp2(-0.5f), 1e-3);
}

TEST_F(ViewPortStyleTest, ManyWheelNotchesKeepThePointUnderThePointerWithinAPixel)
{
    // Each notch floors the drawn offset to a pixel; the next notch must not zoom about that
    // floored offset, or the sub-pixel loss grows by the zoom factor at every notch.
    // Notches out first, as far as the content allows (the view clamps), then the notches counted.
    struct Case
    {
        // Positive notches zoom in and negative ones out; out is the number of outward notches
        // delivered before anything is measured.
        bool animate;
        float pointer, offset, range;
        int out, notches;
    } cases[] = {
        {false, 150.0f, 100.0f, 500.0f, 0, 8},  {false, 287.0f, 13.0f, 900.0f, 0, 10},
        {false, 61.0f, 400.0f, 100.0f, 0, -5},  {true, 150.0f, 100.0f, 500.0f, 0, 8},
        {false, 266.0f, 100.0f, 500.0f, 6, 8}, {true, 266.0f, 100.0f, 500.0f, 6, 8},
        {false, 33.0f, 52.0f, 500.0f, 3, 8},   {false, 68.0f, 156.0f, 100.0f, 6, 8},
        {true, 33.0f, 52.0f, 500.0f, 3, 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.pointer << " " << c.offset << " " << c.out << " " << c.animate);
        AnimationScope animations(c.animate);
        ViewPort& v = MakeZoomBarViewPort();
        const float s = v.GetView().GetViewSize().width;
        v.GetView().SetView(Point(c.offset, 0.0f), Size(c.range, 100.0f));
        window->SetMousePosition(Point(c.pointer, 20.0f));
        // The range and the held point are read only after these notches, because clamping at the
        // content's width of 1000 may shift the point under the pointer. From 500 the second notch
        // already reaches it.
        for (int n = 0; n < c.out; ++n)
        {
            Event wheel = Wheel(Point(0.0f, -1.0f));
            ASSERT_TRUE(Deliver(v, v, wheel));
            if (c.animate) Tick(1.0f);
        }
        const float r0 = v.GetView().GetViewRange().width;
        const double held = v.GetView().GetOffset().x + r0 * double(c.pointer) / s;
        const float step = c.notches > 0 ? 1.0f : -1.0f;
        for (int n = 1; n <= std::abs(c.notches); ++n)
        {
            Event wheel = Wheel(Point(0.0f, step));
            ASSERT_TRUE(Deliver(v, v, wheel));
            // Halfway through the animation the next notch comes; the last one runs out.
            if (c.animate) Tick(n < std::abs(c.notches) ? 0.0625f : 1.0f);
        }
        const double r = v.GetView().GetViewRange().width;
        const double o = v.GetView().GetOffset().x;
        // Notches within a running zoom start from the range reached so far.
        if (!c.animate)
        {
            // Each notch is a factor of 2^-0.5, so eight of them leave a sixteenth: 500 becomes
            // 31.25.
            EXPECT_NEAR(r, r0 * std::exp2(-0.5 * c.notches), 1e-3 * r0);
        }
        // The floor may take a whole pixel when the quotient lands a rounding below a whole number.
        EXPECT_LE(std::abs(o + r * c.pointer / s - held), 1.0001 * r / s) << "more than a pixel off the pointer";
    }

    // After the view moved by other means, the next notch zooms about what is under the pointer then.
    AnimationScope jump(false);
    ViewPort& v = MakeZoomBarViewPort();
    const float s = v.GetView().GetViewSize().width;
    v.GetView().SetView(Point(100.0f, 0.0f), Size(500.0f, 100.0f));
    window->SetMousePosition(Point(150.0f, 20.0f));
    Event first = Wheel(Point(0.0f, 1.0f));
    ASSERT_TRUE(Deliver(v, v, first));
    // This move must make the viewport forget the point it held. The pointer was over 350 and is
    // now over about 300 + 353.55 / 2 = 476.8; zooming about the old point would miss by far more
    // than a pixel.
    v.GetView().SetOffset(Point(300.0f, 0.0f));
    const float r0 = v.GetView().GetViewRange().width;
    const double held = 300.0 + r0 * 150.0 / s;
    Event second = Wheel(Point(0.0f, 1.0f));
    ASSERT_TRUE(Deliver(v, v, second));
    const double r = v.GetView().GetViewRange().width;
    EXPECT_LT(std::abs(v.GetView().GetOffset().x + r * 150.0 / s - held), r / s);
}

TEST_F(ViewPortStyleTest, AnInternalDragAutoScrollsAViewPortInAWindowUntilItEnds)
{
    AnimationScope jump(false);
    ViewPort& v = MakeViewPort(false, Size(1000.0f, 100.0f), Size(200.0f, 100.0f));
    v.SetRect(Rect(0.0f, 0.0f, 200.0f, 100.0f));
    v.GetView().SetOffset(Point(500.0f, 0.0f));
    v.EnableDragDropAutoScroll(true);
    Reference<RAZ::Object> dragged = Make();
    // The drag signals are raised by hand in place of a real drag. Four ticks make a full second,
    // longer than the 0.75 s wait, so a scroll that had started would show.
    GetDesktop().dragStartSignal.Notify(*dragged);
    for (int i = 0; i < 4; ++i)
        Tick(0.25f);
    EXPECT_EQ(v.GetView().GetOffset().x, 500.0f) << "outside a window nothing starts";
    GetDesktop().dragEndSignal.Notify(*dragged);

    PutInWindow(v);
    window->SetMousePosition(Point(10.0f, 50.0f));
    // The start has to be raised again once the viewport is in a window, since the first one
    // started nothing. Here the step is half the range: 500 - 0.5 * 200 - 48 = 352.
    GetDesktop().dragStartSignal.Notify(*dragged);
    Tick(0.25f);
    Tick(0.25f);
    Tick(0.25f);
    EXPECT_EQ(v.GetView().GetOffset().x, 352.0f) << "half the range back, less the edge margin";
    GetDesktop().dragEndSignal.Notify(*dragged);
    for (int i = 0; i < 4; ++i)
        Tick(0.25f);
    EXPECT_EQ(v.GetView().GetOffset().x, 352.0f) << "the drag's end stops it";

    // The pointer is still in the edge zone and the viewport still in its window, so only the
    // switch can keep this drag from scrolling.
    v.EnableDragDropAutoScroll(false);
    GetDesktop().dragStartSignal.Notify(*dragged);
    for (int i = 0; i < 4; ++i)
        Tick(0.25f);
    EXPECT_EQ(v.GetView().GetOffset().x, 352.0f) << "switched off";
    GetDesktop().dragEndSignal.Notify(*dragged);
}
} // namespace
