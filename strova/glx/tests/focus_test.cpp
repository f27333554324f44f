/*
 * Exercises keyboard focus, mouse tracking, overlays and hit tests by sending messages straight to
 * objects and reading back the focus, counters, parents and ids. Send asks one object's own
 * delegates, while Emit lets the message travel up from a child until someone takes it. Focus,
 * modifier keys and the clock belong to the desktop or the application and are shared, so tests
 * set the focus before a step that depends on it and TearDown clears both focus and modifiers.
 */
#include "strova/glx/enter_exit.h"
#include "strova/glx/focus.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/tests/raz_fixture.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/osx_app.h"

namespace RazTest
{
namespace
{
using namespace Strova::RAZ::Detail;

struct FocusTest : RazFixture
{
    // Focus and modifiers outlive the test's objects, so they are reset first, before the base
    // fixture takes down its own things.
    void TearDown() override
    {
        System::OSX::App::Acquire().m_modifiers = 0;
        GetDesktop().SetFocus(Null());
        RazFixture::TearDown();
    }
    Reference<RAZ::Object> Child(RAZ::Object& parent, bool stop)
    {
        auto c = Make();
        c->SetParent(parent);
        if (stop) SetFlag(*c, kWantsFocusFlag, true);
        return c;
    }
    // A Tab (or Shift+Tab) reaching the container; the answer of its delegates.
    bool Tab(RAZ::Object& container, bool shift = false, u32 code = 13)
    {
        // Shift is not part of the message; the handler learns of it from the application's
        // modifiers, which therefore have to be set before sending.
        System::OSX::App::Acquire().m_modifiers = shift ? System::kModifierShift : 0;
        KeyDownMsg key{System::KeyCode(code)};
        return container.Send(key, container);
    }
    static RAZ::Object* Focus() { return &GetDesktop().GetFocus(); }
};

TEST_F(FocusTest, TabCyclesTheStopsRoundAndCountsFocusInsideAStop)
{
    auto container = Make();
    auto a = Child(*container, true);
    auto group = Child(*container, false);
    auto b = Child(*group, true);
    auto nested = Child(*b, true);
    auto inside = Child(*b, false);
    auto c = Child(*container, true);
    auto outside = Make();
    EnableFocusCycle(*container);

    // The stops in order are a, b, c. Each step sets the focus itself, so the rows do not depend
    // on one another.
    struct Step
    {
        RAZ::Object* from;
        bool shift;
        RAZ::Object* to;
    } steps[] = {
        {&*c, false, &*a},       // the last goes to the first
        {&*a, true, &*c},        // and back
        {&*a, false, &*b},       // a stop below a plain child
        {&*inside, false, &*c},  // inside b counts as b
        {&*nested, false, &*c},  // a nested stop is no stop of its own
        {&*outside, true, &*a},  // from outside: the first, Shift or not
    };
    for (const Step& s : steps)
    {
        GetDesktop().SetFocus(*s.from);
        EXPECT_TRUE(Tab(*container, s.shift));
        EXPECT_EQ(Focus(), s.to);
    }
    GetDesktop().SetFocus(*a);
    EXPECT_FALSE(Tab(*container, false, 14)) << "only Tab";
    EXPECT_EQ(Focus(), &*a);
}

TEST_F(FocusTest, ASingleStopKeepsTheFocusAndNoStopsConsumeTheTab)
{
    auto container = Make();
    auto only = Child(*container, true);
    EnableFocusCycle(*container);
    GetDesktop().SetFocus(*only);
    EXPECT_TRUE(Tab(*container));
    EXPECT_EQ(Focus(), &*only);
    EXPECT_TRUE(Tab(*container, true));
    EXPECT_EQ(Focus(), &*only);

    auto empty = Make();
    Child(*empty, false);
    EnableFocusCycle(*empty);
    // A container without stops still answers true, so the Tab goes no further, and the focus
    // stays where the first half left it.
    EXPECT_TRUE(Tab(*empty));
    EXPECT_EQ(Focus(), &*only);
}

TEST_F(FocusTest, TrackingPollsFromTheEnterUntilTheLeave)
{
    auto widget = Make();
    auto child = Make();
    child->SetParent(*widget);
    int moves = 0, ends = 0;
    BeginMouseTracking(*widget, [&](const Point&) { ++moves; }, [&] { ++ends; });
    // Starting twice on one widget must leave a single tracker. The two clock ticks below would
    // otherwise count four moves instead of two.
    BeginMouseTracking(*widget, [&](const Point&) { ++moves; }, [&] { ++ends; });
    u32 trackers = 0;
    for (u32 i = 0; i < widget->GetEntries().GetSize(); ++i)
        if (widget->GetEntries().GetKey(i).GetTypeIndex() == Data::Detail::TypeIndexOf<MouseTracker>()) ++trackers;
    EXPECT_EQ(trackers, 1u);
    GetDesktop().OnClock(nullptr);
    EXPECT_EQ(moves, 0) << "not polling before the enter";

    Event enter(Keys::kMouseEnter);
    // The enter starts at the child and is answered by the widget, so entering through a child
    // starts the polling too.
    EXPECT_EQ(&child->Emit(enter), &*widget);
    GetDesktop().OnClock(nullptr);
    GetDesktop().OnClock(nullptr);
    EXPECT_EQ(moves, 2);
    Event leave(Keys::kMouseLeave);
    EXPECT_TRUE(widget->Send(leave, *widget));
    EXPECT_EQ(ends, 1);
    GetDesktop().OnClock(nullptr);
    EXPECT_EQ(moves, 2);

    // Polling is started again so that EndMouseTracking stops a running tracker; the end callback
    // belongs to the leave alone.
    widget->Emit(enter);
    EndMouseTracking(*widget);
    GetDesktop().OnClock(nullptr);
    EXPECT_EQ(moves, 2);
    EXPECT_EQ(ends, 1) << "ending calls nothing";
    EXPECT_EQ(widget->SearchDelegate(Keys::kMouseEnter), nullptr);
}

TEST_F(FocusTest, OverlaysAreKeyedRaisedAndClosedByEscapeOrAPress)
{
    auto widget = Make();
    auto other = Make();
    RAZ::Object& first = AquireOverlay(*widget, Key(7u), false, false);
    // Holds the first overlay beyond its removal from the widget, so its parent can still be
    // checked after the exit animation.
    Reference<RAZ::Object> keepFirst(first);
    // Placed on top of the overlay, so that the next request for key 7 has something to raise it
    // above.
    other->SetParent(*widget);
    EXPECT_EQ(&AquireOverlay(*widget, Key(7u), false, false), &first);
    EXPECT_EQ(widget->GetNumChildren(), 2u);
    EXPECT_EQ(widget->GetLastChild(), &first) << "raised";
    EXPECT_TRUE(HasEntered(first));
    Strova::Object* dragOverScene = nullptr;
    first.OnQueryObject(SceneAddress(Keys::kDragOver), dragOverScene);
    EXPECT_EQ(dragOverScene, &library->nullScene) << "no drag-over highlight";

    EXPECT_TRUE(DiscardOverlay(*widget, Key(7u)));
    EXPECT_TRUE(HasExited(first));
    // The id changes as soon as closing begins. That frees key 7, and the request below makes a
    // new overlay while the old one is still playing its exit.
    EXPECT_EQ(first.id, kClosingOverlay);
    RAZ::Object& second = AquireOverlay(*widget, Key(7u), true, false);
    EXPECT_NE(&second, &first) << "a new one while the old one closes";
    EXPECT_FALSE(DiscardOverlay(*widget, Key(8u)));
    // Runs the exit animation in steps of 1/30 s. The limit of 60 steps, two seconds, keeps a
    // stuck animation from hanging the test.
    for (int i = 0; i < 60 && library->player.listener.IsConnected(); ++i)
        Core::desktop->clockSignal.Notify(1.0f / 30.0f);
    EXPECT_EQ(&first.GetParent(), &Null()) << "gone once its exit has played";

    // Escape: a modal overlay consumes it, another closes.
    KeyDownMsg escape{System::KeyCode(15)};
    EXPECT_TRUE(second.Send(escape, second));
    EXPECT_EQ(second.id, 7u);
    KeyDownMsg letter{System::KeyCode(4)};
    EXPECT_TRUE(second.Send(letter, second));
    RAZ::Object& plain = AquireOverlay(*widget, Key(9u), false, false);
    EXPECT_FALSE(plain.Send(letter, plain));
    EXPECT_TRUE(plain.Send(escape, plain));
    EXPECT_EQ(plain.id, kClosingOverlay);

    // A request without id closes only the overlay of the empty key.
    RAZ::Object& empty = AquireOverlay(*widget, Key(), false, false);
    Event bare(kDiscardOverlayRequest);
    // The modal overlay has key 7, so a request without an id does not match it and is declined.
    EXPECT_FALSE(second.Send(bare, second));
    EXPECT_TRUE(empty.Send(bare, empty));
}

TEST_F(FocusTest, APressOnANonModalOverlayClosesItAndGoesOnBelow)
{
    auto widget = Make();
    int below = 0;
    // Counts presses and takes them: ++below is not zero, so the delegate answers true for a press
    // and false for other messages.
    widget->SetDelegate(Key(1u), [&](RAZ::Object&, Msg& m) { return m.key == Keys::kMouseDown && ++below; });
    RAZ::Object& overlay = AquireOverlay(*widget, Key(3u), false, false);
    // The overlay leaves the widget during Emit, and this reference keeps it valid for the parent
    // check that follows.
    Reference<RAZ::Object> keep(overlay);
    MouseDownMsg press;
    {
        AnimationScope still(false);
        overlay.Emit(press);
    }
    EXPECT_EQ(below, 1);
    EXPECT_EQ(&overlay.GetParent(), &Null()) << "with animations off the overlay leaves at once";

    RAZ::Object& modal = AquireOverlay(*widget, Key(4u), true, false);
    EXPECT_EQ(&modal.Emit(press), &modal);
    EXPECT_EQ(below, 1);
}

TEST_F(FocusTest, AModalOverlayKeepsThePressButItsOwnHandlerSeesIt)
{
    auto widget = Make();
    int below = 0, own = 0;
    widget->SetDelegate(Key(1u), [&](RAZ::Object&, Msg& m) { return m.key == Keys::kMouseDown && ++below; });
    RAZ::Object& modal = AquireOverlay(*widget, Key(4u), true, false);
    // The comma counts the press and then declines it, which leaves the decision to the overlay
    // itself.
    SetEventHandler(modal, Keys::kMouseDown, [&](RAZ::Object&, Msg&) { return ++own, false; });
    MouseDownMsg press;
    EXPECT_EQ(&modal.Emit(press), &modal) << "even a handler that declines leaves the press with the overlay";
    EXPECT_EQ(own, 1);
    EXPECT_EQ(below, 0);
    EXPECT_EQ(modal.id, 4u) << "still shown";
}

TEST_F(FocusTest, APressClosingAnOverlayNobodyHoldsGoesOnBelow)
{
    auto widget = Make();
    int below = 0;
    widget->SetDelegate(Key(1u), [&](RAZ::Object&, Msg& m) { return m.key == Keys::kMouseDown && ++below; });
    // No Reference is kept, so the press that closes the overlay also releases it while the
    // message is under way. It must not be touched after Emit; the check goes through the widget's
    // child count.
    RAZ::Object& overlay = AquireOverlay(*widget, Key(3u), false, false);
    MouseDownMsg press;
    {
        AnimationScope still(false);
        overlay.Emit(press);
    }
    EXPECT_EQ(below, 1);
    EXPECT_EQ(widget->GetNumChildren(), 0u) << "the overlay left and was released";
}

TEST_F(FocusTest, HitHelpers)
{
    auto parent = Make();
    parent->SetSize(Size(10, 10));
    auto first = Make(), second = Make();
    for (auto* c : {&first, &second})
    {
        (*c)->SetParent(*parent);
        (*c)->SetRect(Rect(0, 0, 6, 6));
    }
    RAZ::Object* fallback = &Null();
    // The area is half open: 0 is inside, while a coordinate equal to the width is outside.
    // Without a hit the caller's fallback comes back unchanged.
    EXPECT_EQ(GetChildAtPoint(*parent, Point(10, 5), fallback), fallback) << "x at the width is outside";
    EXPECT_EQ(GetChildAtPoint(*parent, Point(0, 0), fallback), &*first) << "overlaps: first in child order";
    EXPECT_EQ(GetChildAtPoint(*parent, Point(6, 0), fallback), fallback);
    EXPECT_EQ(GetChildAtPoint(*parent, Point(-0.5f, 0), fallback), fallback);

    // Clockwise on a y-down screen.
    const Point a(0, 0), b(10, 0), c(0, 10);
    EXPECT_TRUE(InsideTriangle(a, b, c, Point(2, 2)));
    EXPECT_TRUE(InsideTriangle(a, b, c, Point(5, 0))) << "on an edge";
    EXPECT_TRUE(InsideTriangle(a, b, c, Point(5, 5))) << "on the long edge";
    EXPECT_FALSE(InsideTriangle(a, b, c, Point(6, 6)));
    EXPECT_FALSE(InsideTriangle(a, c, b, Point(2, 2))) << "the other winding";

    EXPECT_FALSE(HasMouseOver(*parent));
}
} // namespace
} // namespace RazTest
