/*
 * Calls the mouse and message handlers of ranges, zoom bars and paginators directly, in a window
 * over a null platform window, and checks what they report or change. A test opens a viewport,
 * usually adds bars beneath a listener placed inside it, feeds them a range by hand, then presses,
 * drags or steps. The listener records the reports, and since it answers none of them with a new
 * range, a bar keeps the values the test gave it. Two tests let a viewport lay out its own bars
 * instead. Keyboard modifiers live in the application singleton, so they are shared by all tests
 * and cleared after each one.
 */
#include "strova/glx/enter_exit.h"
#include "strova/glx/range.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/tests/anim_fixture.h"
#include "strova/glx/utilities.h"
#include "strova/glx/view_bars.h"
#include "strova/system/osx/keys.h"
#include "strova/system/osx/osx_app.h"

#include <cmath>

using namespace RazTest;

namespace
{
// Takes the bars' reports on their way to the viewport.
class Listener : public RAZ::Object
{
public:
    bool OnMessage(RAZ::Object&, Msg& message) override
    {
        if (message.key == Key("Jump"))
        {
            // The default of -1 is an offset none of the tests expects, so a jump sent without its
            // argument shows up as a wrong value.
            jumps.push_back(ReadArgument<float>(message, Key("offset"), -1.0f));
            return true;
        }
        // Anything other than a jump or a transaction is left unhandled.
        if (message.key != Keys::kTransaction) return false;
        // The four vectors grow together, one entry per transaction message, so the same index in
        // each describes the same report. The Fit default differs from the Center that the drag
        // test expects, so a missing edge fails there.
        stages.push_back(IsTransaction(message));
        offsets.push_back(ReadArgument<float>(message, Key("offset"), -1.0f));
        ranges.push_back(ReadArgument<float>(message, Key("range"), -1.0f));
        edges.push_back(ReadArgument<Orientation>(message, Key("edge"), kOrientationFit));
        return true;
    }
    // Empties the four parallel vectors together to keep their indices matching. Recorded jumps
    // stay.
    void Clear()
    {
        stages.clear();
        offsets.clear();
        ranges.clear();
        edges.clear();
    }
    std::vector<Transaction> stages;
    std::vector<float> offsets, ranges, jumps;
    std::vector<Orientation> edges;
};

class ViewBarTest : public AnimFixture
{
protected:
    // Takes the tree down from the inside out: bars, listener, viewport, content, window,
    // platform. The window was built on the platform window, so it has to go first, and the base
    // fixture is torn down once no object is left.
    void TearDown() override
    {
        System::OSX::App::Acquire().m_modifiers = 0;
        for (auto& b : bars)
            b->Detach();
        bars.clear();
        // The listener is unset when a test ends before calling Open.
        if (listener.Get()) listener->Detach();
        listener = nullptr;
        viewport = nullptr;
        content = nullptr;
        window = nullptr;
        platform = nullptr;
        AnimFixture::TearDown();
    }
    // A viewport in a window, showing content of the extent; the listener sits inside it.
    ViewPort& Open(bool zoomable, Size extent, Size viewSize)
    {
        platform = Reference<System::Window>(new (*Strova::Detail::kStandardAllocator) System::Detail::NullWindow());
        window = Reference<RAZ::Window, false>(new (*Strova::Detail::kStandardAllocator)
                                                   RAZ::Window(*platform, Strova::Detail::gNullObject));
        viewport = new (*Strova::Detail::kStandardAllocator) ViewPort(zoomable, false, false);
        viewport->SetParent(*window->container);
        content = new (*Strova::Detail::kStandardAllocator) Sized(extent);
        viewport->SetContent(*content);
        // The size in pixels is given by hand because Open runs no layout.
        viewport->GetView().SetViewSize(viewSize);
        listener = new (*Strova::Detail::kStandardAllocator) Listener();
        listener->SetParent(*viewport);
        return *viewport;
    }
    // Makes a bar that the fixture owns and places it under the listener, not directly under the
    // viewport, so its messages meet the listener first. The returned reference stays good when
    // more bars are added, because the vector holds references and not the bars themselves.
    template <class T> T& Add(u8 flow, Size size)
    {
        bars.emplace_back(new (*Strova::Detail::kStandardAllocator) T());
        T& bar = static_cast<T&>(*bars.back());
        bar.SetFlow(flow);
        bar.SetParent(*listener);
        bar.SetRect(Rect(Point(), size));
        return bar;
    }
    // Brings one object up to date at once, with a context open for the call, so that a test can
    // read the results without running a frame.
    static void Lay(RAZ::Object& o)
    {
        Core::Context access;
        Core::Object::BringUpToDate(o);
    }

    // Declared from the outside in, so plain member destruction also drops the bars first and the
    // platform last.
    Reference<System::Window> platform;
    Reference<RAZ::Window, false> window;
    Reference<ViewPort> viewport;
    Reference<Sized> content;
    Reference<Listener> listener;
    std::vector<Reference<AbstractViewBar>> bars;
};

TEST_F(ViewBarTest, TheConstructorsBuildTheirKindsAndZoomViewPortsGetZoomBars)
{
    ViewPort& v = Open(false, Size(100.0f, 100.0f), Size(10.0f, 10.0f));
    AbstractViewBar& scroll = ViewPort::kCreateScrollBar(v);
    // Holds the new bar for the rest of the test. The null bar below is compared by address
    // instead, since one instance is shared.
    Reference<AbstractViewBar> held(&scroll);
    ASSERT_TRUE(scroll.Is<Range>());
    Reference<AbstractViewBar> pages(&ViewPort::kCreatePaginator(v));
    EXPECT_TRUE(pages->Is<AbstractViewBar>());
    EXPECT_EQ(&ViewPort::kCreateNullBar(v), &RAZ::Detail::GetNullViewBar());

    // Laid out: the zoom viewport's bar is a zoom bar; the null constructor leaves no bar.
    Reference<ViewPort> zoom(new (*Strova::Detail::kStandardAllocator) ViewPort(true, false, false));
    Reference<Sized> wide(new (*Strova::Detail::kStandardAllocator) Sized(Size(1000.0f, 100.0f)));
    zoom->SetContent(*wide);
    zoom->EnableViewBars(true, false);
    // The content is 1000 wide in 300 pixels, so the x axis has something to scroll. No
    // constructors were set, so the bar found after the layout is the zoom viewport's default.
    zoom->SetRect(Rect(0.0f, 0.0f, 300.0f, 200.0f));
    Lay(*zoom);
    ASSERT_EQ(zoom->barState[0], 0);
    EXPECT_NE(dynamic_cast<ZoomBar*>(zoom->bar[0].Get()), nullptr);
    zoom->SetViewBarCtrs(ViewPort::kCreateNullBar, ViewPort::kCreateNullBar, false, false);
    // The new constructors are checked after another layout, which replaces the bar and sets the
    // state to 0xFF.
    Lay(*zoom);
    EXPECT_EQ(zoom->barState[0], 0xFF);
    EXPECT_EQ(zoom->bar[0].Get(), &RAZ::Detail::GetNullViewBar());
    EXPECT_EQ(&RAZ::Detail::GetNullViewBar().GetParent(), &Null()) << "the shared null bar is never placed";
}

TEST_F(ViewBarTest, TheZoomThumbShowsTheVisiblePartInWholePixels)
{
    Open(true, Size(1000.0f, 100.0f), Size(200.0f, 100.0f));
    struct Case
    {
        // First row: 252 * 0.2 = 50.4 is shown as 50, and 403 * 0.2 = 80.6 as 81. Second row: 20 *
        // 0.2 = 4 pixels is raised to the minimum length of 16. The third runs along y, where 500
        // gives 100 for both.
        u8 flow;
        float total, offset, range, start, length;
    } cases[] = {
        // 200 pixels for 1000: k = 0.2.
        {kFlowX, 1000.0f, 252.0f, 403.0f, 50.0f, 81.0f},
        {kFlowX, 1000.0f, 0.0f, 20.0f, 0.0f, 16.0f},
        {kFlowY, 1000.0f, 500.0f, 500.0f, 100.0f, 100.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.offset);
        const bool y = c.flow == kFlowY;
        ZoomBar& z = Add<ZoomBar>(c.flow, y ? Size(10.0f, 200.0f) : Size(200.0f, 10.0f));
        z.SetRange(c.total, c.offset, c.range);
        // SetRange stores the numbers; the thumb's place is read after the layout.
        Lay(z);
        EXPECT_EQ(z.GetMouseCursor(), 12);
        EXPECT_EQ(z.thumb.position, y ? Point(0.0f, c.start) : Point(c.start, 0.0f));
        EXPECT_EQ(z.thumb.size, y ? Size(10.0f, c.length) : Size(c.length, 10.0f));
    }
    // A new total forgets the remembered zoom; the same total keeps it.
    ZoomBar& z = *static_cast<ZoomBar*>(bars.front().Get());
    // Planted directly, so no toggle press is needed to have a zoom to remember. 0 stands for
    // nothing remembered.
    z.savedRange = 5.0f;
    z.SetRange(1000.0f, 1.0f, 2.0f);
    EXPECT_EQ(z.savedRange, 5.0f);
    z.SetRange(999.0f, 1.0f, 2.0f);
    EXPECT_EQ(z.savedRange, 0.0f);
}

TEST_F(ViewBarTest, TheZoomThumbIsAtLeastItsStylesMinimumAlongItsOwnAxis)
{
    ViewPort& v = Open(true, Size(1000.0f, 1000.0f), Size(200.0f, 200.0f));
    Reference<Style, false> style(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("viewport")));
    for (const char* axis : {"x", "y"})
    {
        Reference<Style, false> bar(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key(std::string_view(axis))));
        Reference<Style, false> thumb(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("bar")));
        // Thin across, long along: 40 along x, 30 along y.
        Data::Detail::Setter<const Size>::Store(*thumb, Key("size"), axis[0] == 'x' ? Size(40.0f, 6.0f) : Size(6.0f, 30.0f));
        // The styles nest as axis, then bar, then size, and are filled from the innermost
        // outwards, so each is complete when it is stored in the next.
        Data::Detail::Setter<Style>::Store(*bar, Key("bar"), *thumb);
        Data::Detail::Setter<Style>::Store(*style, Key(std::string_view(axis)), *bar);
    }
    v.SetStyle(*style);
    v.EnableViewBars(true, true);
    v.SetRect(Rect(0.0f, 0.0f, 200.0f, 200.0f));
    Lay(v);
    for (u32 a = 0; a < 2; ++a)
    {
        ZoomBar* z = dynamic_cast<ZoomBar*>(v.bar[a].Get());
        ASSERT_NE(z, nullptr) << a;
        // Index 0 is x and 1 is y. The lengths 40 and 30 differ from each other and from the
        // thickness of 6, so swapped axes or the wrong side of the size would fail.
        EXPECT_EQ(z->minimumThumb, a ? 30.0f : 40.0f) << a;
    }
}

TEST_F(ViewBarTest, DraggingAcrossTheZoomBarZoomsAboutTheAnchorAndAlongItPans)
{
    struct Case
    {
        // Each pixel across counts as 8 along the 200 pixel bar: up 10 gives 200 / (200 + 80), so
        // 400 becomes 285.7 and the offset 300 - 142.9 = 157.1. Down 10 gives 200 / (200 - 80), so
        // 666.7 at 300 - 333.3 = -33.3: the report is not clamped at 0. In the third row the
        // larger movement is along the bar, and the one pixel across does not zoom. With option,
        // 10 of 200 pixels stand for 50 of 1000.
        Point move;
        u8 modifiers;
        float offset, range;
    } cases[] = {
        // Range 400 at 100 on 200 pixels, pressed at pixel 100: the anchor is 300, half way.
        // Up 10: 200 / 280 of the range, the anchor kept half way.
        {Point(0.0f, -10.0f), 0, 300.0f - 0.5f * 400.0f * 200.0f / 280.0f, 400.0f * 200.0f / 280.0f},
        {Point(0.0f, 10.0f), 0, 300.0f - 0.5f * 400.0f * 200.0f / 120.0f, 400.0f * 200.0f / 120.0f},
        // Along: 10 pixels of 200 stand for 20 of the 400 shown.
        {Point(10.0f, 1.0f), 0, 120.0f, 400.0f},
        // Shift zooms without panning, even along; option pans at the whole total's scale.
        {Point(10.0f, -10.0f), System::kModifierShift, 300.0f - 0.5f * 400.0f * 200.0f / 280.0f,
         400.0f * 200.0f / 280.0f},
        {Point(10.0f, -10.0f), System::kModifierOption, 150.0f, 400.0f},
        // Command zooms about the offset.
        {Point(0.0f, -10.0f), System::kModifierCommand, 100.0f, 400.0f * 200.0f / 280.0f},
    };
    Open(true, Size(1000.0f, 100.0f), Size(200.0f, 100.0f));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.move.x << "," << c.move.y << " mod " << int(c.modifiers));
        System::OSX::App::Acquire().m_modifiers = c.modifiers;
        // A new bar for each case, so no drag state carries over from the one before.
        ZoomBar& z = Add<ZoomBar>(kFlowX, Size(200.0f, 10.0f));
        z.SetRange(1000.0f, 100.0f, 400.0f);
        // The press is given a button but no position, so the pointer has to be in place before
        // it: pixel 100 of 200 makes the anchor 100 + 0.5 * 400 = 300.
        window->SetMousePosition(Point(100.0f, 5.0f));
        listener->Clear();
        ASSERT_EQ(z.OnMouseClick(0), Core::kMouseCaptureIncremental);
        z.OnMouseDrag(Point());
        z.OnMouseDrag(c.move);
        z.OnMouseRelease();
        // Stops the test here if a report is missing, since the lines below index into the
        // vectors.
        ASSERT_EQ(listener->stages.size(), 3u) << "Begin, one Perform (no movement, nothing), End";
        EXPECT_EQ(listener->stages[1], kTransactionPerform);
        EXPECT_NEAR(listener->offsets[1], c.offset, 1e-3);
        EXPECT_NEAR(listener->ranges[1], c.range, 1e-3);
        EXPECT_EQ(listener->edges[1], kOrientationCenter);
        EXPECT_EQ(listener->stages[2], kTransactionEnd);
        EXPECT_EQ(listener->offsets[2], 100.0f) << "the end reports the bar's own values";
    }
    // The minimum range holds.
    System::OSX::App::Acquire().m_modifiers = 0;
    // The same drag gave a range of 285.7 above; with a minimum of 350 it has to stop there.
    viewport->GetView().SetMinRange(Size(350.0f, 1.0f));
    ZoomBar& z = Add<ZoomBar>(kFlowX, Size(200.0f, 10.0f));
    z.SetRange(1000.0f, 100.0f, 400.0f);
    z.OnMouseClick(0);
    z.OnMouseDrag(Point(0.0f, -10.0f));
    EXPECT_EQ(listener->ranges.back(), 350.0f);
}

TEST_F(ViewBarTest, TheSecondaryPressTogglesBetweenTheWholeRangeAndAKeptZoom)
{
    ViewPort& v = Open(true, Size(1000.0f, 100.0f), Size(200.0f, 100.0f));
    v.GetView().SetViewRange(Size(1000.0f, 100.0f));
    ZoomBar& z = Add<ZoomBar>(kFlowX, Size(200.0f, 10.0f));
    // Copies the view's present state into the bar before pressing, as nothing else feeds this
    // bar. The total stays 1000 each time, which matters because a changed total would drop the
    // kept zoom. Four ticks of 0.125 make half a second, enough for the plain toggle to finish.
    auto press = [&](int ticks)
    {
        const ViewPort::View& view = v.GetView();
        z.SetRange(1000.0f, view.GetOffset().x, view.GetViewRange().width);
        EXPECT_EQ(z.OnMouseClick(1), Core::kMouseCaptureClick);
        for (int i = 0; i < ticks; ++i)
            Tick(0.125f);
    };
    press(4);
    EXPECT_EQ(v.GetView().GetViewRange().width, 500.0f) << "nothing kept: total / 2 at total / 4";
    EXPECT_EQ(v.GetView().GetOffset().x, 250.0f);
    // Moves away from the default of 250, so that the return to 300 at the end proves the zoom was
    // kept and not worked out afresh.
    v.GetView().SetOffset(Point(300.0f, 0.0f));
    press(4);
    EXPECT_EQ(v.GetView().GetViewRange().width, 1000.0f) << "then everything";
    EXPECT_EQ(v.GetView().GetOffset().x, 0.0f);
    System::OSX::App::Acquire().m_modifiers = System::kModifierShift;
    press(4);
    EXPECT_GT(v.GetView().GetViewRange().width, 800.0f) << "shift: 4 s, still under way after half a second";
    EXPECT_LT(v.GetView().GetViewRange().width, 1000.0f);
    // Another 32 * 0.125 = 4 seconds, which with the half second before covers the slow toggle.
    for (int i = 0; i < 32; ++i)
        Tick(0.125f);
    EXPECT_EQ(v.GetView().GetViewRange().width, 500.0f) << "back to the kept zoom";
    EXPECT_EQ(v.GetView().GetOffset().x, 300.0f);

    // Outside a viewport a press does nothing.
    Reference<ZoomBar> alone(new (*Strova::Detail::kStandardAllocator) ZoomBar());
    EXPECT_EQ(alone->OnMouseClick(1), Core::kMouseCaptureNone);
    EXPECT_EQ(alone->OnMouseClick(0), Core::kMouseCaptureNone);
}

TEST_F(ViewBarTest, ThePaginatorShowsOnlyTheWaysLeftAndStepsByTheFirstItem)
{
    // No tick is run in this test, so the buttons must have settled as soon as OnUpdate returns.
    AnimationScope instant(false);
    Open(false, Size(1000.0f, 100.0f), Size(200.0f, 100.0f));
    Paginator& p = Add<Paginator>(kFlowX, Size(200.0f, 20.0f));
    EXPECT_TRUE(HasExited(p.previous) && HasExited(p.next)) << "both start exited";
    EXPECT_EQ(p.previous.GetMouseCursor(), 8);
    struct Case
    {
        // With 200 of 1000 visible, 800 is the last offset and leaves nothing next. The final row
        // goes back to 0 to check that each button can change both ways.
        float offset;
        bool previous, next;
    } cases[] = {{0.0f, false, true}, {400.0f, true, true}, {800.0f, true, false}, {0.0f, false, true}};
    for (const Case& c : cases)
    {
        p.SetRange(1000.0f, c.offset, 200.0f);
        p.OnUpdate();
        EXPECT_EQ(p.previousShown, c.previous) << c.offset;
        EXPECT_EQ(p.nextShown, c.next) << c.offset;
        EXPECT_EQ(HasEntered(p.previous), c.previous) << c.offset;
        EXPECT_EQ(HasEntered(p.next), c.next) << c.offset;
    }

    Event down(Keys::kMouseDown);
    EXPECT_FALSE(p.OnMessage(p.next, down)) << "a content without items has no page";
    Reference<RAZ::Object> item = Make();
    item->SetParent(*content);
    item->SetRect(Rect(0.0f, 0.0f, 50.0f, 20.0f));
    // Margins of 4 and 6 along x make the step 4 + 50 + 6 = 60; those of 1 lie across the flow and
    // do not count.
    RAZ::Detail::CStyle& margins = RAZ::Detail::CStyle::Create(item->SearchMod(Key("m")), Tuple<Size, Size>(kSmall, kLarge));
    margins.margin = Margin(4.0f, 1.0f, 6.0f, 1.0f);
    margins.properties = RAZ::Detail::CStyle::kPropMargin;
    item->SetMod(Key("m"), margins);
    p.SetRange(1000.0f, 400.0f, 200.0f);
    EXPECT_TRUE(p.OnMessage(p.next, down));
    EXPECT_TRUE(p.OnMessage(p.previous, down));
    // Exactly two, so the press made before the content had an item sent no jump. Both steps start
    // from 400, because the first jump did not move the bar.
    ASSERT_EQ(listener->jumps.size(), 2u);
    EXPECT_EQ(listener->jumps[0], 460.0f) << "the item's width and its two margins";
    EXPECT_EQ(listener->jumps[1], 340.0f);
    EXPECT_FALSE(p.OnMessage(*item, down)) << "not one of its buttons";
    Event up(Keys::kMouseUp);
    EXPECT_FALSE(p.OnMessage(p.next, up));
    item->Detach();
}

TEST_F(ViewBarTest, ARangeReleasePutsThePointerBackOnThePressLine)
{
    Open(false, Size(100.0f, 100.0f), Size(10.0f, 10.0f));
    // The release keeps how far the pointer went along the bar, cut down to a whole pixel (150.6
    // becomes 150, not 151), and restores the press position across it (37 goes back to 5).
    for (const auto& [flow, press, moved, back] :
         {std::tuple{kFlowX, Point(100.0f, 5.0f), Point(150.6f, 37.0f), Point(150.0f, 5.0f)},
          std::tuple{kFlowY, Point(5.0f, 100.0f), Point(37.0f, 150.6f), Point(5.0f, 150.0f)}})
    {
        Range& r = Add<Range>(flow, flow == kFlowY ? Size(10.0f, 200.0f) : Size(200.0f, 10.0f));
        r.SetRange(100.0f, 0.0f, 20.0f);
        Lay(r);
        window->SetMousePosition(press);
        ASSERT_EQ(r.OnMouseClick(0), Core::kMouseCaptureDrag);
        EXPECT_EQ(r.GetMouseCursor(), 0);
        window->SetMousePosition(moved);
        // Zeroed after the test has moved the pointer itself, so the 1 expected below comes from
        // the release alone.
        GetDesktop().pointerMoved = 0;
        r.OnMouseRelease();
        EXPECT_EQ(window->GetMousePosition(), back);
        EXPECT_EQ(GetDesktop().pointerMoved, 1u) << "the cursor is looked at again";
        EXPECT_EQ(r.GetMouseCursor(), 1);
        EXPECT_EQ(r.thumb.moveCursor, 8);
    }
}
} // namespace
