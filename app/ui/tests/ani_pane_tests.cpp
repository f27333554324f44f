/*
 * Checks a pane's slide and fade against numbers worked out from their durations. The tests enter
 * contents into a pane of 200 by 100 and step the desktop's clock signal by hand, so that a moment
 * such as 0.1 s is met to the tick. They then read position, size, opacity and parent of the
 * contents, and the state of the pane's slots.
 */
#include "app/ui/ani_pane.h"
#include "app/ui/tests/widgets_fixture.h"

#include "strova/glx/utilities.h"

using namespace WidgetsTest;
using Tessaline::Detail::AniPane;

namespace
{
class AniPaneTest : public WidgetsFixture
{
protected:
    void SetUp() override
    {
        WidgetsFixture::SetUp();
        pane = New<AniPane>();
        pane->SetSize(RAZ::Size(200, 100));
    }
    void TearDown() override
    {
        pane = nullptr;
        WidgetsFixture::TearDown();
    }
    // Steps the desktop clock by hand in ticks of 10 ms.
    static void Run(float seconds)
    {
        // Adding 0.5 rounds to the nearest tick, since such fractions are not exact as floats:
        // 0.05 s gives 5 ticks, 0.25 s gives 25.
        for (int i = 0, n = static_cast<int>(seconds * 100.0f + 0.5f); i < n; ++i)
            RAZ::Core::desktop->clockSignal.Notify(0.01f);
    }
    Reference<RAZ::Object> Content() { return New<RAZ::Object>(); }
    bool InPane(const RAZ::Object& o) const { return &o.GetParent() == pane.Get(); }

    Reference<AniPane> pane;
};

TEST_F(AniPaneTest, ANewContentSlidesInFromOneAndAHalfWidthsAndFadesIn)
{
    for (bool reverse : {false, true})
    {
        Reference<RAZ::Object> c = Content();
        EXPECT_EQ(&pane->Enter(*c, reverse), c.Get());
        EXPECT_TRUE(InPane(*c));
        EXPECT_EQ(c->position, RAZ::Point(reverse ? -300.0f : 300.0f, 0.0f)) << reverse;
        EXPECT_EQ(c->size, RAZ::Size(200, 100));
        Run(0.1f);
        // Halfway in time the ease-out curve 1 - (1 - x)^3 has covered seven eighths.
        EXPECT_NEAR(c->position.x, (reverse ? -300.0f : 300.0f) / 8.0f, 1.0f) << reverse;
        // The fade is linear over 0.25 s: 0.1 s gives 0.4, and 0.2 s gives 0.8, so the slide ends
        // before the fade does.
        EXPECT_NEAR(RAZ::GetOpacity(*c, AniPane::kAnimationID), 0.4f, 0.03f);
        Run(0.1f);
        EXPECT_NEAR(c->position.x, 0.0f, 1e-3f) << "in place at 0.2 s";
        EXPECT_LT(RAZ::GetOpacity(*c, AniPane::kAnimationID), 0.9f);
        Run(0.05f);
        EXPECT_NEAR(RAZ::GetOpacity(*c, AniPane::kAnimationID), 1.0f, 1e-3f) << "opaque at 0.25 s";
    }
}

TEST_F(AniPaneTest, TheOldContentFadesOutAndLeavesAQuarterSecondLater)
{
    Reference<RAZ::Object> first = Content(), second = Content();
    pane->Enter(*first, false);
    Run(0.05f);
    pane->Enter(*second, false);
    EXPECT_EQ(first->mouse & 1, 0) << "the leaving content takes no mouse";
    Run(0.1f);
    EXPECT_TRUE(InPane(*first));
    // The fade-out has the empty key, apart from the fade-in's kAnimationID; 0.1 s of 0.25 s
    // leaves 1 - 0.4 = 0.6.
    EXPECT_NEAR(RAZ::GetOpacity(*first, Key()), 0.6f, 0.05f);
    Run(0.2f);
    EXPECT_FALSE(InPane(*first));
    EXPECT_TRUE(InPane(*second));
    EXPECT_FALSE(pane->slots[0].active);
    EXPECT_TRUE(pane->slots[1].active);
}

TEST_F(AniPaneTest, ThreeQuickEntriesShareTheTreeAndTheFourthReusesTheFirstSlot)
{
    Reference<RAZ::Object> c[4] = {Content(), Content(), Content(), Content()};
    for (int i = 0; i < 3; ++i)
        pane->Enter(*c[i], i % 2 == 1);
    EXPECT_EQ(pane->GetNumChildren(), 3u);
    pane->Enter(*c[3], false);
    // Three slots are used in turn, so the entry after three others lands at 3 modulo 3 = 0 and
    // takes the place of the first content.
    EXPECT_EQ(pane->slots[0].object.Get(), c[3].Get());
    EXPECT_EQ(pane->entries, 4u);
    Run(0.3f);
    EXPECT_EQ(pane->GetNumChildren(), 1u);
    EXPECT_TRUE(InPane(*c[3]));
}

TEST_F(AniPaneTest, ResizingDuringASlideResizesEveryChildAndKeepsItsPlace)
{
    Reference<RAZ::Object> a = Content(), b = Content();
    pane->Enter(*a, false);
    pane->Enter(*b, true);
    Run(0.05f);
    const RAZ::Point at = b->position;
    pane->SetSize(RAZ::Size(320, 80));
    RAZ::Core::LayoutFunction measure = nullptr, align = nullptr;
    // The pane hands out its align function here, and calling it directly does the work of a
    // layout pass.
    pane->OnSetLayout(pane->layoutData, measure, align);
    align(*pane, pane->layoutData);
    EXPECT_EQ(a->size, RAZ::Size(320, 80));
    EXPECT_EQ(b->size, RAZ::Size(320, 80));
    EXPECT_EQ(b->position, at);
    Run(0.2f);
    EXPECT_NEAR(b->position.x, 0.0f, 1e-3f);
}

TEST_F(AniPaneTest, AContentDestroyedWhileFadingIsSkipped)
{
    {
        Reference<RAZ::Object> gone = Content();
        pane->Enter(*gone, false);
        pane->Enter(*Content(), false);
        gone->Detach();
        // Tree and slot have both let go, so leaving the block drops the test's last reference
        // while the fade is still running.
        pane->slots[0].object = nullptr;
    }
    Run(0.3f);
    EXPECT_EQ(pane->GetNumChildren(), 1u);
}
} // namespace
