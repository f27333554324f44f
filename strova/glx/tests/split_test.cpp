/*
 * Drives a split by calling its mouse handlers directly: a hover finds the handle under the
 * pointer and remembers its child, a press starts the drag, moves fix the child's size, and the
 * release ends it. The results are read from the bounds modifier on the child, the weak reference
 * stored on the split, the cursor, and a log of transaction events. No layout pass follows a drag,
 * so children keep the sizes the test gave them and the expected edges can be added up by hand.
 */
#include "strova/glx/split.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/tests/windowed_fixture.h"
#include "strova/glx/utilities.h"

#include <string>
#include <tuple>
#include <vector>

using namespace RazTest;

namespace
{
// A split in a window (the hit test reads the window's pointer) over sized children whose
// sizes the test sets, as a layout would have left them.
class SplitTest : public WindowedFixture
{
protected:
    void SetUp() override
    {
        WindowedFixture::SetUp();
        split = Reference<Split, false>(new (*Strova::Detail::kStandardAllocator) Split());
        split->SetParent(*window->container);
        split->Core::Object::SetRect(Rect(0.0f, 0.0f, 400.0f, 100.0f));
        SetEventHandler(*split, Keys::kTransaction,
                        [this](RAZ::Object&, Msg& m)
                        {
                            // An entry is "phase:child index". A whole drag of the third child
                            // gives 0:2 at the press, 1:2 for each move and 2:2 at the release.
                            log.push_back(std::to_string(IsTransaction(m)) + ":" +
                                          std::to_string(static_cast<s32>(GetEventIndex(m, Keys::kTransaction))));
                            return true;
                        });
    }
    void TearDown() override
    {
        // The children's references go first, then the split leaves the container while the window
        // still exists.
        children.clear();
        split->Detach();
        split = nullptr;
        WindowedFixture::TearDown();
    }
    // An inline child of the split along x: its laid-out width, its measured width and whether
    // it is resizable or takes the space left over.
    Sized& Child(float width, float natural, bool resizable, bool fit = false)
    {
        auto* c = new (*Strova::Detail::kStandardAllocator) Sized(Size(natural, natural));
        children.push_back(Reference<RAZ::Object, false>(c));
        c->SetAlignment(kPositioningInline, fit ? kOrientationFit : kOrientationNear, kOrientationNear);
        c->SetParent(*split);
        // Both axes are flagged, so the same child can be resized whichever way the split flows.
        if (resizable) SetFlag(*c, Key("resize-x"), true);
        if (resizable) SetFlag(*c, Key("resize-y"), true);
        RAZ::Detail::UpdateNow(*c);
        // Set after the update, which measures the child, so that the laid-out size is the one
        // that stays. It is square, so a vertical split reads the same number as a height.
        c->Core::Object::SetSize(Size(width, width));
        return *c;
    }
    // Moves the window's pointer, then asks the split. It answers 2 on a handle, 1 when a child
    // should have the pointer and 0 when it passes. Of the kinds used here, 1 comes before a
    // press, 2 is a wheel and 3 a drop.
    Core::Return Hover(float x, float y = 50.0f, Core::MouseOver kind = 0)
    {
        window->SetMousePosition(Point(x, y));
        return split->OnMouseOver(kind, 0);
    }
    // The child whose handle was last hit; null when none is stored or the child has died.
    RAZ::Object* Remembered()
    {
        Strova::Object* found = Stored(*split, Address(Data::Detail::TypeIndexOf<Strova::Detail::WeakReference<RAZ::Object>>(),
                                                       Key("RAZ::Split")));
        return found ? static_cast<Strova::Detail::WeakReference<RAZ::Object>*>(found)->Get() : nullptr;
    }
    // The lower bound in the split's modifier; along the flow a drag sets the upper bound to the
    // same size.
    float Fixed(RAZ::Object& child) { return GetBounds(child, Key(0x21E81212u)).Get<0>().width; }
    // Press at the hovered handle, drag by dx, and give the size the child was fixed to.
    float DragBy(float x, float dx)
    {
        Hover(x, 50.0f, 1);
        split->OnMouseClick(0);
        split->OnMouseDrag(Point(dx, 0.0f));
        // Read before the release, which makes the split forget the child.
        const float s = Fixed(*Remembered());
        split->OnMouseRelease();
        return s;
    }

    Reference<Split, false> split;
    std::vector<Reference<RAZ::Object, false>> children;
    std::vector<std::string> log;
};

TEST_F(SplitTest, SplitSizesLiveInAModifierUnderTheClassKey)
{
    RAZ::Object& a = Child(100.0f, 50.0f, true);
    EXPECT_EQ(split->GetSplitSize(a), 0.0f) << "never sized";
    split->SetSplitSize(a, 120.0f);
    EXPECT_EQ(split->GetSplitSize(a), 120.0f);
    EXPECT_EQ(GetBounds(a, Key(0x21E81212u)).Get<0>(), Size(120.0f, 0.0f));
    EXPECT_EQ(GetBounds(a, Key(0x21E81212u)).Get<1>(), kLarge);
    // The address is compared, not the value: setting an equal size must not replace the modifier.
    const RAZ::Detail::CStyle* before = &a.SearchMod(Key(0x21E81212u));
    split->SetSplitSize(a, 120.0f);
    EXPECT_EQ(&a.SearchMod(Key(0x21E81212u)), before) << "unchanged: the same modifier";
    split->SetFlow(kFlowY);
    split->SetSplitSize(a, 30.0f);
    // The width of 120 set under the x flow is gone; only the side along the present flow is
    // fixed.
    EXPECT_EQ(GetBounds(a, Key(0x21E81212u)).Get<0>(), Size(0.0f, 30.0f));
    EXPECT_EQ(split->GetSplitSize(a), 30.0f);
    split->ClearSplitSize(a);
    EXPECT_FALSE(HasMod(a, Key(0x21E81212u)));
}

TEST_F(SplitTest, WithoutResizableChildrenTheSplitPassesThePointer)
{
    EXPECT_EQ(Hover(100.0f), 0) << "no children";
    Child(100.0f, 50.0f, false);
    Child(100.0f, 50.0f, false, true);
    // Starts from a resize cursor, so that the arrow seen below must have been set by the hover.
    split->SetMouseCursor(4);
    EXPECT_EQ(Hover(100.0f), 0);
    EXPECT_EQ(split->GetMouseCursor(), 1) << "the arrow";
    EXPECT_EQ(Remembered(), nullptr);
}

TEST_F(SplitTest, AHandleIsSixteenUnitsAroundItsEdgeClosedAtTheNearEnd)
{
    RAZ::Object& a = Child(100.0f, 50.0f, true);
    Child(100.0f, 60.0f, false);
    Child(200.0f, 70.0f, true);
    // The child's far edge is at x = 100, so its handle covers 92 up to but not including 108. The
    // edge at 200 belongs to a child that is not resizable and gives no handle.
    for (const auto& [x, code] : {std::tuple{92.0f, 2}, std::tuple{107.9f, 2}, std::tuple{108.0f, 0},
                                  std::tuple{91.9f, 0}, std::tuple{200.0f, 0}})
    {
        EXPECT_EQ(Hover(x), code) << x;
        EXPECT_EQ(Remembered(), code ? &a : nullptr) << x;
        EXPECT_EQ(split->GetMouseCursor(), code ? 4 : 1) << x;
    }
    // The widths 100 + 100 + 200 put this edge at 400, and its handle starts at 392.
    EXPECT_EQ(Hover(395.0f), 2) << "the last child's far edge, the split's end";
    EXPECT_EQ(Hover(100.0f, 50.0f, 2), 1) << "a wheel reaches the children";
    EXPECT_EQ(Hover(100.0f, 50.0f, 3), 1) << "so does a drop";
}

TEST_F(SplitTest, ADragFollowsThePointerBetweenTheMeasuredSizeAndTheLimit)
{
    RAZ::Object& a = Child(100.0f, 50.0f, true);
    Child(100.0f, 60.0f, false);
    Child(200.0f, 70.0f, true);
    // The limit is what the split leaves after the measured sizes from the child on:
    // 50 - (50 + 60 + 70) + 400.
    for (const auto& [dx, size] : {std::tuple{30.0f, 130.0f}, std::tuple{500.0f, 270.0f}, std::tuple{-500.0f, 50.0f},
                                   std::tuple{0.0f, 100.0f}})
        EXPECT_EQ(DragBy(100.0f, dx), size) << dx;
    EXPECT_EQ(split->GetSplitSize(a), 100.0f) << "back to the press point";

    // Its style's maximum is a limit too.
    Reference<Style, false> narrow(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("narrow")));
    // 150 is below the 270 the split would allow, so the style decides; the huge height leaves the
    // other axis free.
    Data::Detail::Setter<const Size>::Store(*narrow, Key("max"), Size(150.0f, 1e9f));
    a.SetStyle(*narrow);
    EXPECT_EQ(DragBy(100.0f, 500.0f), 150.0f);
}

// Shown at half size, the window's pixels are two units each: the edge still follows the pointer.
TEST_F(SplitTest, ADragCountsTheSplitsOwnUnitsWhenItIsShownSmaller)
{
    Reference<RAZ::Object, false> frame(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    frame->SetParent(*window->container);
    frame->scale = Scale(0.5f, 0.5f);
    split->SetParent(*frame);
    RAZ::Object& a = Child(100.0f, 50.0f, true);
    Child(100.0f, 60.0f, false);
    Child(200.0f, 70.0f, true);
    const Point origin = GetAbs(*split);
    // The edge at 100 units shows 50 pixels from the split's origin, so the press lands right on
    // it.
    EXPECT_EQ(DragBy(origin.x + 50.0f, 15.0f), 130.0f) << "15 pixels are 30 units";
    EXPECT_EQ(Remembered(), nullptr);
    EXPECT_EQ(split->GetSplitSize(a), 130.0f);
    // The split goes back to the container before the frame is detached, so that TearDown finds it
    // where SetUp put it.
    split->SetParent(*window->container);
    frame->Detach();
}

TEST_F(SplitTest, BehindAFitChildTheLastChildIsHeldAtItsNearEdge)
{
    Child(300.0f, 50.0f, false, true);
    RAZ::Object& last = Child(100.0f, 40.0f, true);
    EXPECT_EQ(Hover(395.0f), 0) << "its far edge is no handle";
    // The last child spans 300 to 400, so the handle at its near edge starts at 292.
    EXPECT_EQ(Hover(295.0f), 2);
    EXPECT_EQ(Remembered(), &last);
    // The sign is turned round for a near edge: moving by -30 gives 100 + 30.
    EXPECT_EQ(DragBy(300.0f, -30.0f), 130.0f) << "toward the start grows it";
}

TEST_F(SplitTest, AnInvertedFlowMirrorsTheHandlesAndSigns)
{
    split->SetFlow(kFlowInvert);
    RAZ::Object& a = Child(100.0f, 50.0f, true);
    Child(100.0f, 50.0f, false);
    // Laid out from the right: a's far edge is at x = 300.
    EXPECT_EQ(Hover(100.0f), 0);
    // The handle is centred on 300 and so takes in 305; x = 100, where the edge would be without
    // the inversion, gives nothing.
    EXPECT_EQ(Hover(305.0f), 2);
    EXPECT_EQ(Remembered(), &a);
    EXPECT_EQ(DragBy(300.0f, -20.0f), 120.0f) << "outward from the child, to the left";
}

TEST_F(SplitTest, MarginsMoveTheHandlesAndSwapSidesWhenInverted)
{
    Reference<Style, false> spaced(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("spaced")));
    Data::Detail::Setter<const Margin>::Store(*spaced, Key("margin"), Margin(10.0f, 0.0f, 5.0f, 0.0f));
    // The far edge lies after the near margin: at 10 + 100 from the left end, or when inverted
    // at 5 + 100 from the right end (x = 295), the right margin then coming first.
    for (const auto& [flow, at, found] : {std::tuple{kFlowX, 115.0f, true}, std::tuple{kFlowX, 100.0f, false},
                                          std::tuple{kFlowInvert, 300.0f, true}, std::tuple{kFlowInvert, 285.0f, false}})
    {
        // Both the test's references and the split's own children are cleared, so each case is
        // laid out from an empty split.
        children.clear();
        split->Clear();
        split->SetFlow(flow);
        RAZ::Object& a = Child(100.0f, 50.0f, true);
        a.SetStyle(*spaced);
        Child(100.0f, 50.0f, false);
        EXPECT_EQ(Hover(at), found ? 2 : 0) << int(flow) << " at " << at;
    }
}

TEST_F(SplitTest, AVerticalSplitSizesHeights)
{
    split->SetFlow(kFlowY);
    RAZ::Object& a = Child(40.0f, 20.0f, true);
    Child(40.0f, 30.0f, false);
    // The edge is at y = 40 and its handle runs from 32 up to but not including 48.
    EXPECT_EQ(Hover(10.0f, 45.0f), 2);
    EXPECT_EQ(split->GetMouseCursor(), 5);
    EXPECT_EQ(Hover(10.0f, 48.0f), 0);
    Hover(10.0f, 40.0f, 1);
    split->OnMouseClick(0);
    split->OnMouseDrag(Point(500.0f, 25.0f));
    // 40 + 25 = 65.
    EXPECT_EQ(GetBounds(a, Key(0x21E81212u)).Get<0>(), Size(0.0f, 65.0f)) << "x is ignored";
    EXPECT_EQ(GetBounds(a, Key(0x21E81212u)).Get<1>(), Size(1e9f, 65.0f));
    split->OnMouseDrag(Point(0.0f, 500.0f));
    EXPECT_EQ(split->GetSplitSize(a), 70.0f) << "100 high, less the measured 30 after it";
    split->OnMouseRelease();
}

TEST_F(SplitTest, AFloatingChildOverAHandleGetsThePointer)
{
    RAZ::Object& a = Child(100.0f, 50.0f, true);
    Child(100.0f, 50.0f, false);
    EXPECT_EQ(Hover(100.0f), 2);
    Reference<RAZ::Object> floating = SizedObject(20.0f, 100.0f);
    floating->SetAlignment(kPositioningFloat, kOrientationNear, kOrientationNear);
    floating->SetParent(*split);
    floating->SetPosition(Point(90.0f, 0.0f));
    split->SetMouseCursor(4);
    // x = 98 is inside both the handle (92 to 108) and the floating child (90 to 110), and the
    // child wins.
    EXPECT_EQ(Hover(98.0f), 1);
    EXPECT_EQ(Remembered(), &a) << "kept";
    EXPECT_EQ(split->GetMouseCursor(), 4) << "kept";
    // This child is not in the fixture's list, so the test detaches it itself.
    floating->Detach();
}

TEST_F(SplitTest, ADragIsReportedWithTheChildsIndex)
{
    Child(100.0f, 10.0f, false);
    Child(100.0f, 10.0f, false);
    RAZ::Object& third = Child(100.0f, 10.0f, true);
    Child(100.0f, 10.0f, false);
    // A child with nothing inside starts no drag.
    EXPECT_EQ(Hover(300.0f, 50.0f, 1), 2);
    split->OnMouseClick(0);
    EXPECT_TRUE(log.empty());

    // With an object inside the child, the press is reported to the handler.
    Reference<RAZ::Object> inner = Make();
    inner->SetParent(third);
    Hover(300.0f, 50.0f, 1);
    EXPECT_EQ(split->OnMouseClick(1), Core::kMouseCaptureClick) << "a secondary press is a plain one";
    EXPECT_TRUE(log.empty());
    // Hovered again so that the primary press starts from a fresh hit on the handle.
    Hover(300.0f, 50.0f, 1);
    EXPECT_EQ(split->OnMouseClick(0), Core::kMouseCaptureDrag);
    split->OnMouseDrag(Point(5.0f, 0.0f));
    // Drag distances count from the press, not from the last move: the result is 100 + 9 = 109,
    // not 114.
    split->OnMouseDrag(Point(9.0f, 0.0f));
    split->OnMouseRelease();
    EXPECT_EQ(log, (std::vector<std::string>{"0:2", "1:2", "1:2", "2:2"}));
    EXPECT_EQ(Remembered(), nullptr) << "the release forgets the child";
    EXPECT_EQ(split->GetSplitSize(third), 109.0f);
    inner->Detach();
}

TEST_F(SplitTest, ADraggedChildThatDiesChangesNothingAndTheReleaseStillEnds)
{
    Child(100.0f, 10.0f, true);
    Child(100.0f, 10.0f, false);
    Reference<RAZ::Object> inner = Make();
    inner->SetParent(*children[0]);
    Hover(100.0f, 50.0f, 1);
    split->OnMouseClick(0);
    inner->Detach();
    // Detached from the split and then erased from the list, the child loses both holders during
    // the drag, and only the split's weak reference is left.
    children[0]->Detach();
    children.erase(children.begin());
    split->OnMouseDrag(Point(10.0f, 0.0f));
    split->OnMouseRelease();
    // The move and the release still report index 0, as the press did.
    EXPECT_EQ(log, (std::vector<std::string>{"0:0", "1:0", "2:0"}));
}
} // namespace
