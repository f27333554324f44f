/*
 * Objects enter and leave with a fade, a change of size or both, and the tests follow opacity,
 * bounds, clipping, parent and stored scene through each path. Enter and Exit start a scene that
 * is kept on the object under kEnterExitKey and works through modifiers under the same key; ticks
 * drive it, and its finish cleans up. The Skip calls go straight to the end state, and Hide and
 * Show are the plain switches underneath. The last tests cover the zoom and clip frames, which put
 * a modifier on their content and take it back when they go.
 */
#include "strova/glx/enter_exit.h"
#include "strova/glx/tests/anim_fixture.h"
#include "strova/glx/utilities.h"

namespace RazTest
{
namespace
{
using D = RAZ::Detail::CStyle;


struct EnterExitTest : AnimFixture
{
    // Ticks until the player is idle; the number of ticks.
    static int RunOut()
    {
        int ticks = 0;
        // One tick runs even when nothing is active, so the result is at least 1 unless the limit
        // is hit.
        while (Animation::GetNumActive() != 0 || ticks == 0)
        {
            Tick();
            // Gives up on an animation that does not end; -1 also fails the tests that only ask
            // for more than 0.
            if (++ticks > 200) return -1;
        }
        return ticks;
    }
    // Null when no scene is stored. Comparing two results shows whether a call replaced the
    // running scene.
    static Strova::Object* Scene(const RAZ::Object& o) { return Stored(o, SceneAddress(kEnterExitKey)); }
};

TEST_F(EnterExitTest, AFirstFadeInStartsInvisibleAndRisesSlowly)
{
    auto o = Make();
    Enter(*o, kEnterFade);
    EXPECT_FLOAT_EQ(GetOpacity(*o, kEnterExitKey), 0.0f);
    EXPECT_TRUE(o->CheckState(kEnterExitKey));
    EXPECT_TRUE(HasEntered(*o));
    Tick();
    const float p = kTick / 0.2501f;
    EXPECT_NEAR(GetOpacity(*o, kEnterExitKey), p * p, 1e-6f) << "ease-in: x squared";
    // One tick has already run above, so these 8 are ticks 2 to 9.
    EXPECT_EQ(RunOut(), 8) << "the fade ends on the 8th tick, its finish on the 9th";
    EXPECT_FALSE(HasMod(*o, kEnterExitKey)) << "the finish removes the modifier";
    EXPECT_FALSE(o->CheckState(kEnterExitKey));
}

TEST_F(EnterExitTest, AReversalHalfWayTakesHalfTheTime)
{
    auto o = Make();
    Enter(*o, kEnterFade);
    RunOut();
    Exit(*o, false);
    EXPECT_TRUE(HasExited(*o));
    // At 4 opacity units a second, 0.125 s takes the opacity from 1 to about 0.5. The way back
    // then covers only the remaining 0.5, which needs another 0.125 s instead of a full fade.
    Tick(0.125f);
    const float reached = GetOpacity(*o, kEnterExitKey);
    EXPECT_NEAR(reached, 0.5f, 1e-3f);
    Enter(*o, kEnterFade);
    EXPECT_FLOAT_EQ(GetOpacity(*o, kEnterExitKey), reached) << "the fade-in starts where the exit was";
    EXPECT_EQ(RunOut(), 5) << "0.125 s of fading at 4 opacity units a second, then the finish";
    EXPECT_FALSE(RAZ::Detail::IsHidden(*o));
}

TEST_F(EnterExitTest, ASizeOnlyExitShrinksKeepsTheObjectAndClearsItsMouse)
{
    auto parent = Make();
    // The parent's flow chooses the axis of the size change: here y, so index 1 of the clip bits
    // and only the height are affected.
    parent->SetFlow(RAZ::kFlowY);
    Reference<Sized> o(new (*Strova::Detail::kStandardAllocator) Sized(Size(30.0f, 40.0f)));
    o->SetParent(*parent);
    o->EnableMouse(true, true);
    Enter(*o, kEnterSize);
    EXPECT_TRUE(o->ClipEnabled().Get<1>()) << "clipped along the axis while it grows";
    EXPECT_FALSE(o->ClipEnabled().Get<0>());
    EXPECT_GT(RunOut(), 0);
    EXPECT_FALSE(HasMod(*o, kEnterExitKey)) << "grown to its natural size";
    EXPECT_FALSE(o->ClipEnabled().Get<1>()) << "the clip bits come back";
    Exit(*o, false);
    // Taken before the second exit, as a restarted scene would be another object.
    Strova::Object* scene = Scene(*o);
    Exit(*o, false);
    EXPECT_EQ(Scene(*o), scene) << "a second exit does nothing";
    EXPECT_GT(RunOut(), 0);
    EXPECT_EQ(GetBounds(*o, kEnterExitKey).Get<0>(), Size(0.0f, 0.0f));
    // The upper bound closes the height to 0 and leaves the width open at 1e9.
    EXPECT_EQ(GetBounds(*o, kEnterExitKey).Get<1>(), Size(1e9f, 0.0f));
    EXPECT_EQ(&o->GetParent(), parent.Get());
    // These are the two bits that have to be clear after the exit, although EnableMouse switched
    // both kinds on above.
    EXPECT_EQ(o->mouse & 3, 0);
    EXPECT_FALSE(RAZ::Detail::IsHidden(*o));
}

TEST_F(EnterExitTest, AnExitWithDetachLeavesItsParentAtTheEnd)
{
    auto parent = Make();
    auto o = Make();
    o->SetParent(*parent);
    Exit(*o, true);
    // Exit only starts the scene here; the object stays a child until the finish detaches it.
    EXPECT_EQ(&o->GetParent(), parent.Get());
    EXPECT_GT(RunOut(), 0);
    EXPECT_EQ(&o->GetParent(), &Null());
    auto p = Make();
    p->SetParent(*parent);
    {
        AnimationScope still(false);
        Exit(*p, true);
    }
    EXPECT_EQ(&p->GetParent(), &Null()) << "with animations off at once";
}

TEST_F(EnterExitTest, SkipsReachTheEndStatesAtOnce)
{
    auto parent = Make();
    auto o = Make();
    o->SetParent(*parent);
    Enter(*o, kEnterFade);
    // Called while the fade-in is still running, so the skip also has to drop that scene.
    SkipExit(*o, false);
    EXPECT_EQ(Scene(*o), nullptr);
    EXPECT_TRUE(RAZ::Detail::IsHidden(*o)) << "the fade flag hides";
    EXPECT_FLOAT_EQ(GetOpacity(*o, kEnterExitKey), 0.0f);
    SkipEnter(*o, kEnterFade);
    EXPECT_FALSE(RAZ::Detail::IsHidden(*o));
    EXPECT_FALSE(HasMod(*o, kEnterExitKey));
    EXPECT_TRUE(HasEntered(*o));
}

TEST_F(EnterExitTest, HidingTwiceThenShowingOnceShowsFully)
{
    Reference<Style, false> style(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("look")));
    auto o = Make();
    o->SetStyle(*style);
    RAZ::Detail::Hide(*o);
    // The second call meets an object whose style is already the null one. If it saved that style
    // over the first, Show would have nothing to bring back.
    RAZ::Detail::Hide(*o);
    EXPECT_EQ(&o->GetStyle(), Strova::Detail::NullInstance<Style>::instance);
    // Hiding uses two modifiers, bounds under kHide and opacity under the key one above it; Show
    // has to remove both.
    EXPECT_FLOAT_EQ(GetOpacity(*o, Key(RAZ::Detail::kHide.value + 1)), 0.0f);
    EXPECT_EQ(GetBounds(*o, RAZ::Detail::kHide).Get<1>(), Size(0.0f, 0.0f));
    RAZ::Detail::Show(*o);
    EXPECT_EQ(&o->GetStyle(), style.Get());
    EXPECT_FALSE(RAZ::Detail::IsHidden(*o));
    EXPECT_FALSE(HasMod(*o, RAZ::Detail::kHide));
    EXPECT_FALSE(HasMod(*o, Key(RAZ::Detail::kHide.value + 1)));
}

TEST_F(EnterExitTest, AZoomFrameScalesItsContentDownOnly)
{
    // The content is 400 wide: a frame of 100 gives 100 / 400 = 0.25, while 2000 / 400 = 5 is held
    // at 1.
    for (const auto& [frameWidth, expected] : {std::pair{100.0f, 0.25f}, std::pair{2000.0f, 1.0f}})
    {
        Reference<RAZ::Object> frame(&CreateZoomFrame());
        Reference<Sized> content(new (*Strova::Detail::kStandardAllocator) Sized(Size(400.0f, 30.0f)));
        content->SetParent(*frame);
        {
            Core::Context access;
            Core::Object::BringUpToDate(*frame);
        }
        // Before it gets a rectangle, the frame measures as its content's natural size, unscaled.
        EXPECT_EQ(frame->layoutData.measured, Size(400.0f, 30.0f));
        frame->SetRect(Rect(0.0f, 0.0f, frameWidth, 50.0f));
        {
            Core::Context access;
            Core::Object::BringUpToDate(*frame);
        }
        EXPECT_FLOAT_EQ(GetMagnification(*content, Key("id")), expected) << frameWidth;
        // The content is still held by its own reference, so its modifiers can be checked after
        // the frame is let go.
        frame = nullptr;
        EXPECT_FALSE(HasMod(*content, Key("id"))) << "the frame takes its modifier with it";
    }
}
TEST_F(EnterExitTest, AClipFrameLimitsAndPinsItsContent)
{
    Reference<RAZ::Object> frame(&CreateClipFrame(2 | 1 | 4));
    Reference<Sized> content(new (*Strova::Detail::kStandardAllocator) Sized(Size(400.0f, 30.0f)));
    content->SetParent(*frame);
    frame->SetRect(Rect(0.0f, 0.0f, 120.0f, 50.0f));
    {
        Core::Context access;
        Core::Object::BringUpToDate(*frame);
    }
    EXPECT_EQ(GetBounds(*content, Key("id")).Get<1>(), Size(120.0f, 1e9f)) << "widths limited along x; flag 4 is not kept";
    EXPECT_GE(content->position.x, 0.0f);
    EXPECT_GE(content->position.y, 0.0f);
    // An absolute position outside the frame, which the next layout pass has to bring back to the
    // edge.
    content->SetPosition(Point(-7.0f, -3.0f));
    content->SetAlignment(kPositioningAbsolute, kOrientationNear, kOrientationNear);
    frame->Realign();
    {
        Core::Context access;
        Core::Object::BringUpToDate(*frame);
    }
    EXPECT_EQ(content->position, Point(0.0f, 0.0f)) << "pinned inside the padding";
    frame = nullptr;
    EXPECT_FALSE(HasMod(*content, Key("id"))) << "the frame takes its bounds with it";
}
} // namespace
} // namespace RazTest
