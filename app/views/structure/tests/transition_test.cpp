// The structure view's animated rebuild in a window: the curves, glide, fades, take-over,
// the size cap and the final state equal to a plain rebuild; and when the scroller reveals the focus.
#include "app/views/structure/tests/structure_fixture.h"
#include "strova/glx/desktop.h"
#include "strova/glx/utilities.h"
#include "strova/glx/viewport.h"
#include "strova/glx/window.h"
#include "strova/system/osx/window.h"
#include "zove/module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace
{
using namespace Strova;
using Tessaline::StructureView;
using Tessaline::Engine::Module;
using Transition = StructureView::Transition;

TEST(StructureTransitionCurves, EaseOutGlideEaseInFade)
{
    struct Case
    {
        float elapsed, move, fadeIn, fadeOut;
    };
    // Worked for 0.25: the doubled time is 0.5, so move is 1 - 0.5³ = 0.875 and fadeOut is 0.5³ =
    // 0.125, while fadeIn uses the plain time and gives 1 - 0.75³ = 0.578125. From 0.5 on, move
    // and fadeOut have reached their ends.
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, 1.0f},
        {0.25f, 0.875f, 0.578125f, 0.125f},
        {0.5f, 1.0f, 0.875f, 0.0f},
        {0.75f, 1.0f, 0.984375f, 0.0f},
    };
    for (const Case& c : cases)
    {
        const auto curves = Transition::CurvesAt(c.elapsed);
        EXPECT_FLOAT_EQ(curves.move, c.move) << c.elapsed;
        EXPECT_FLOAT_EQ(curves.fadeIn, c.fadeIn) << c.elapsed;
        EXPECT_FLOAT_EQ(curves.fadeOut, c.fadeOut) << c.elapsed;
    }
}

class StructureTransitionTest : public StructureTest::Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        platform = KitTest::Make<System::Detail::NullWindow>();
        window = KitTest::Make<RAZ::Window>(*platform, Strova::Detail::gNullObject);
    }
    void TearDown() override
    {
        // The scroller is detached while the window still exists. The rest is then released from
        // the inside out, with the platform window last because the window was built on it.
        if (!scroller.IsNull()) scroller->Detach();
        scroller = nullptr;
        view = nullptr;
        window = nullptr;
        platform = nullptr;
        Fixture::TearDown();
    }
    // A scrolling view (flags 14) shown in the window, populated without animation.
    void MakeView(bool inWindow = true, u8 flags = 14)
    {
        auto made = Create(flags);
        scroller = made;
        // Create does not return a viewport for every set of flags, so the type is checked before
        // the cast and port stays null without one.
        auto* port = made->Is<RAZ::ViewPort>() ? static_cast<RAZ::ViewPort*>(made.Get()) : nullptr;
        if (inWindow)
        {
            made->SetAlignment(RAZ::kPositioningAbsolute, RAZ::kOrientationFit, RAZ::kOrientationFit);
            window->SetContent(*made);
            made->SetSize(RAZ::Size(800, 600));
            // A transition is refused when the visible area is one square unit or less, so the
            // viewport needs a real size before any animated rebuild.
            if (port) port->GetView().SetViewSize(RAZ::Size(800, 600));
        }
        // The first population must not animate, or each test would begin with a transition
        // already running. The scope ends with this function, so tests open their own to animate.
        RAZ::AnimationScope still(false);
        Rebuild();
    }
    // The list keeps a null entry in front, so back() is valid at any time and gives null when
    // nothing runs.
    Transition* Running() const { return view->transitions.back(); }
    std::map<const Module*, RAZ::Point> Positions() const
    {
        {
            RAZ::Core::Context access;
            RAZ::Core::Object::BringUpToDate(*view);
        }
        std::map<const Module*, RAZ::Point> at;
        // Positions are stored by value and keyed by module, so they can be compared after later
        // rebuilds have moved the frames.
        for (auto& [module, frame] : view->frames)
            at[module] = RAZ::GetAbs(*view, *frame);
        return at;
    }

    Reference<System::Detail::NullWindow> platform;
    Reference<RAZ::Window> window;
    Reference<RAZ::Object> scroller;
};

TEST_F(StructureTransitionTest, WithoutScrollerOrOutsideAWindowTheRebuildIsInstant)
{
    for (const bool inWindow : {false, true})
    {
        AddProbe();
        // Each pass lacks one condition: outside the window there is a scroller (flags 14), inside
        // it there is none (flags 4).
        MakeView(inWindow, inWindow ? 4 : 14);
        auto& added = AddProbe();
        RAZ::AnimationScope animate(true);
        Rebuild();
        EXPECT_EQ(Running(), nullptr) << inWindow;
        EXPECT_NE(view->FindFrame(&added), nullptr) << inWindow;
        if (!scroller.IsNull()) scroller->Detach();
        scroller = nullptr;
        view = nullptr;
    }
}

TEST_F(StructureTransitionTest, FramesGlideFadeAndEndAsAPlainRebuild)
{
    auto& kept = AddProbe();
    auto& removed = AddProbe();
    MakeView();
    const auto before = Positions();
    group->GetGroup().RemoveModule(removed);
    auto& added = AddProbe();
    RAZ::AnimationScope animate(true);
    Rebuild();
    Transition* transition = Running();
    ASSERT_NE(transition, nullptr);
    ASSERT_NE(transition->FindEntry(&kept), nullptr);
    ASSERT_NE(transition->FindEntry(&removed), nullptr);
    ASSERT_NE(transition->FindEntry(&added), nullptr);
    EXPECT_EQ(transition->FindEntry(&kept)->action, Transition::kMove);
    EXPECT_EQ(transition->FindEntry(&removed)->action, Transition::kDisappear);
    EXPECT_EQ(transition->FindEntry(&added)->action, Transition::kAppear);
    EXPECT_EQ(transition->FindEntry(&kept)->from, before.at(&kept));

    // The clock is driven by hand. A quarter of the way gives round numbers: move 0.875, fadeIn
    // 0.578125 and fadeOut 0.125.
    ASSERT_TRUE(transition->OnClock(0.25f));
    const auto& move = *transition->FindEntry(&kept);
    const RAZ::Point glided(std::round(move.from.x + (move.to.x - move.from.x) * 0.875f),
                            std::round(move.from.y + (move.to.y - move.from.y) * 0.875f));
    EXPECT_EQ(move.frame->position, glided);
    EXPECT_FLOAT_EQ(RAZ::GetOpacity(*transition->FindEntry(&added)->frame, Transition::kKey), 0.578125f);
    EXPECT_FLOAT_EQ(RAZ::GetOpacity(*transition->FindEntry(&removed)->frame, Transition::kKey), 0.125f);

    // The removed module's frame lives while the transition holds it.
    Reference<Tessaline::ViewImpl::Frame> removedFrame = transition->FindEntry(&removed)->frame;
    // 0.25 + 0.75 reaches 1, which ends the transition: OnClock returns false and the entries are
    // released. The reference taken above is then the last one, and dropping it also removes the
    // frame from the view's lookup.
    EXPECT_FALSE(transition->OnClock(0.75f));
    EXPECT_EQ(Running(), nullptr);
    EXPECT_EQ(view->FindFrame(&removed), removedFrame.Get()) << "held here only";
    EXPECT_EQ(removedFrame->GetRetainCount(), 1u);
    removedFrame = nullptr;
    EXPECT_EQ(view->FindFrame(&removed), nullptr);

    const auto animated = Positions();
    for (auto& [module, frame] : view->frames)
        EXPECT_FLOAT_EQ(RAZ::GetOpacity(*frame, Transition::kKey), 1.0f);
    EXPECT_EQ(RAZ::GetBounds(*view, Transition::kKey).Get<1>().width, RAZ::kLarge.width) << "no bounds left";
    RAZ::AnimationScope still(false);
    Rebuild();
    // Where the animation ended must be where a rebuild without animation puts the frames, or they
    // would jump at the next change.
    EXPECT_EQ(Positions(), animated);
}

TEST_F(StructureTransitionTest, ASecondChangeTakesOverTheRunningTransition)
{
    AddProbe();
    MakeView();
    AddProbe();
    RAZ::AnimationScope animate(true);
    Rebuild();
    Transition* first = Running();
    ASSERT_NE(first, nullptr);
    first->OnClock(0.4f);
    // The number is noted now because the second transition swaps the entries out of the first.
    const size_t entries = first->entries.size();
    AddProbe();
    Rebuild();
    Transition* second = Running();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(view->transitions.size(), 2u) << "the null entry and the new one";
    EXPECT_FLOAT_EQ(second->elapsed, 0.4f);
    // The old entries, one more per frame shown before this change, and the new frame's.
    EXPECT_EQ(second->entries.size(), entries + 3);
    EXPECT_FALSE(second->OnClock(0.6f));
    EXPECT_EQ(Running(), nullptr);
}

TEST_F(StructureTransitionTest, TheViewNeverGrowsBeyondTheCap)
{
    AddProbe();
    MakeView();
    // A large minimum size under a separate key pushes the view past the cap on both axes without
    // needing hundreds of modules.
    RAZ::SetBounds(*view, Key("huge"), RAZ::Size(10000, 12000), RAZ::kLarge);
    AddProbe();
    RAZ::AnimationScope animate(true);
    Rebuild();
    Transition* transition = Running();
    ASSERT_NE(transition, nullptr);
    EXPECT_EQ(transition->endSize, RAZ::Size(Transition::kMaxSize, Transition::kMaxSize));
    // Eight ticks of 0.1 stop at about 0.8, so the sizes are checked while the transition is still
    // running.
    for (int i = 0; i < 8 && Running(); ++i)
    {
        transition->OnClock(0.1f);
        EXPECT_LE(view->size.width, Transition::kMaxSize);
        EXPECT_LE(view->size.height, Transition::kMaxSize);
    }
    RAZ::ClearBounds(*view, Key("huge"));
}

// An edit inside a module (a click in its editor) reaches the view as a selection change and a
// rebuild of the group; only a focus that moved may scroll the view, so the user's place stays put.
TEST_F(StructureTransitionTest, OnlyAFocusChangeScrollsTheViewToTheFocusedFrame)
{
    auto& first = AddProbe();
    auto& second = AddProbe();
    MakeView();
    auto& port = static_cast<RAZ::ViewPort&>(*scroller);
    // Whether a scroll was started; it is played to its end.
    const auto scrolling = [&] {
        bool started = false;
        for (const char* axis : {"x", "y"})
        {
            Strova::Object* found = nullptr;
            port.OnQueryObject(Address(RunTimeTypeIndex<RAZ::Animation>::value, Key(axis)), found);
            if (!found) continue;
            started = true;
            // The loop has an upper limit of 500 ticks of 0.016, so an animation that never ends
            // cannot hang the test.
            for (int i = 0; i < 500 && static_cast<RAZ::Animation*>(found)->OnClock(0.016f); ++i) {}
            port.StopScroll(axis[0] == 'y');
        }
        return started;
    };
    group->SetFocus(first);
    view->OnUpdate();
    ASSERT_TRUE(scrolling()) << "a new focus is revealed";
    // The user's own scroll in a small window, leaving the focused frame partly out of sight.
    port.GetView().SetViewSize(RAZ::Size(100, 100));
    port.GetView().SetOffset(RAZ::Point(0, 0));
    const RAZ::Point at = RAZ::GetAbsRect(*view, *view->FindFrame(&first)).origin;
    port.GetView().SetOffset(RAZ::Point(at.x + 10, at.y + 10));
    // The offset is read back rather than assumed, because the viewport may have limited it. The
    // check below makes sure that enough of the scroll remained to hide the frame's left edge.
    const RAZ::Point scrolled = port.GetView().GetOffset();
    ASSERT_GT(scrolled.x, at.x) << "the frame's start is out of sight";

    for (Module* edited : {&first, &second})
    {
        Zove::Module::Notify(*edited, 0);
        // Without pending work OnUpdate would have nothing to do, and the missing scroll would
        // prove nothing.
        ASSERT_NE(view->pending, 0) << "the group passes the edit on";
        view->OnUpdate();
        EXPECT_FALSE(scrolling()) << "an edit is no focus change";
        EXPECT_EQ(port.GetView().GetOffset(), scrolled);
    }
    group->SetFocus(second);
    view->OnUpdate();
    EXPECT_TRUE(scrolling()) << "a moved focus is revealed";
}
} // namespace
