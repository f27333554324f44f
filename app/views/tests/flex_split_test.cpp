// The rack's split: which child opens, the order of the owner's callbacks, the collapse of the
// child that was open and clicks that open a closed child.
#include "app/views/flex_split.h"
#include "quib/kit/tests/kit_world.h"
#include "strova/glx/desktop.h"
#include "strova/glx/message.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace
{
using namespace Strova;
using Tessaline::FlexSplit;

class FlexSplitTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { KitTest::World::Get(); }
    void SetUp() override
    {
        split = KitTest::Make<FlexSplit>([this](RAZ::Object& c) { calls.push_back("open " + Name(c)); },
                                         [this](RAZ::Object& c) { calls.push_back("close " + Name(c)); },
                                         [this] { calls.push_back("collapse"); });
        split->SetAxis(true, false, false, false);
        for (int i = 0; i < 3; ++i)
        {
            children.push_back(KitTest::Make<RAZ::Object>());
            // Closed as the owner lays them out: natural height along the axis, full width across.
            children.back()->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
            children.back()->SetParent(*split);
        }
    }
    void TearDown() override
    {
        Settle();
        children.clear();
        split = nullptr;
    }
    // Stops the collapse; the player lets it go on its next tick.
    void Settle()
    {
        if (!split.IsNull()) RAZ::Stop(*split, FlexSplit::kKey);
        RAZ::Core::desktop->clockSignal.Notify(0.016f);
    }
    std::string Name(RAZ::Object& c) const
    {
        for (size_t i = 0; i < children.size(); ++i)
            if (children[i].Get() == &c) return std::to_string(i);
        return "?";
    }
    static bool IsOpen(RAZ::Object& c) { return RAZ::Detail::HoldsTrue(c, FlexSplit::kIsOpen); }
    // An inline child's first orientation, the one along the split's main axis.
    static u8 Main(RAZ::Object& c) { return (c.layoutData.alignFlags >> 2) & 3; }
    // The collapse animation the split is playing, when there is one.
    FlexSplit::CloseTransitionScope::Animation* Collapse()
    {
        Strova::Object* found = nullptr;
        split->OnQueryObject(RAZ::SceneAddress(FlexSplit::kKey), found);
        auto* list = static_cast<RAZ::PlayList*>(found);
        if (!list || list->scenes.GetSize() == 0) return nullptr;
        return static_cast<FlexSplit::CloseTransitionScope::Animation*>(list->scenes[0].Get());
    }
    // Opens child 0, then child 1, and sets the collapse of child 0 to run from start to target.
    FlexSplit::CloseTransitionScope::Animation* CollapseFirst(float start, float target)
    {
        if (!split->SetIndex(0) || !split->SetIndex(1)) return nullptr;
        auto* collapse = Collapse();
        if (!collapse) return nullptr;
        collapse->progress = 1.0f;
        collapse->start = start;
        collapse->target = target;
        return collapse;
    }
    bool Click(RAZ::Object& target, bool right)
    {
        RAZ::MouseDownMsg click(right, false);
        return split->OnMessage(target, click);
    }

    Reference<FlexSplit> split;
    std::vector<Reference<RAZ::Object>> children;
    std::vector<std::string> calls;
};

TEST_F(FlexSplitTest, RefusedIndexesCallNothing)
{
    EXPECT_FALSE(split->SetIndex(3));
    ASSERT_TRUE(split->SetIndex(0));
    calls.clear();
    EXPECT_FALSE(split->SetIndex(0)) << "the open index";
    EXPECT_FALSE(split->SetIndex(3)) << "the child count";
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(split->index, 0u);
    EXPECT_EQ(split->busy, 0u);
}

TEST_F(FlexSplitTest, TheOpenChildTakesTheSpaceLeftAlongTheAxis)
{
    // Three children of at least 40 points in a split 300 high: the open one gets the rest.
    for (auto& child : children)
        RAZ::SetBounds(*child, Strova::Key("Test"), RAZ::Size(0, 40), RAZ::kLarge);
    ASSERT_TRUE(split->SetIndex(1));
    Settle();
    split->SetSize(RAZ::Size(100, 300));
    {
        RAZ::Core::Context access;
        RAZ::Core::Object::BringUpToDate(*split);
    }
    EXPECT_EQ(children[0]->size, RAZ::Size(100, 40));
    EXPECT_EQ(children[1]->size, RAZ::Size(100, 220));
    EXPECT_EQ(children[2]->size, RAZ::Size(100, 40));
}

TEST_F(FlexSplitTest, OpeningAnotherChildCollapsesTheOpenOneFirst)
{
    ASSERT_TRUE(split->SetIndex(0));
    EXPECT_EQ(calls, (std::vector<std::string>{"open 0", "close 1", "close 2"}));
    EXPECT_TRUE(IsOpen(*children[0]));
    EXPECT_EQ(Main(*children[0]), RAZ::kOrientationFit);
    Settle();
    calls.clear();

    ASSERT_TRUE(split->SetIndex(2));
    EXPECT_EQ(calls, (std::vector<std::string>{"collapse", "close 0", "close 1", "open 2"}));
    EXPECT_FALSE(IsOpen(*children[0]));
    EXPECT_TRUE(IsOpen(*children[2]));
    EXPECT_EQ(Main(*children[0]), RAZ::kOrientationNear);
    EXPECT_EQ(Main(*children[2]), RAZ::kOrientationFit);
    EXPECT_EQ(split->busy, 1u) << "the collapse holds one unit";
    ASSERT_NE(Collapse(), nullptr);
    Settle();
    EXPECT_EQ(split->busy, 0u);
}

TEST_F(FlexSplitTest, CollapseProgressFollowsTheLogFloor)
{
    // Driven by hand from a known extent: 500 points down to 100.
    auto* collapse = CollapseFirst(500.0f, 100.0f);
    ASSERT_NE(collapse, nullptr);
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(collapse->OnClock(0.025f)) << i;
    EXPECT_NEAR(collapse->progress, 0.003f, 1e-6f);
    const auto bounds = RAZ::GetBounds(*children[0], Key("RAZ::Animation"));
    EXPECT_EQ(bounds.Get<0>().height, std::round(100.0f + 400.0f * collapse->progress));
    // Tiny steps count as a millisecond.
    const float before = collapse->progress;
    collapse->OnClock(0.0f);
    EXPECT_NEAR(collapse->progress, before * std::exp2(2.0f * FlexSplit::CloseTransitionScope::Animation::kLogFloor * 0.001f),
                1e-9f);
    Settle();
    EXPECT_EQ(split->busy, 0u);
}

TEST_F(FlexSplitTest, CollapseWithinAPointEndsAtOnceWithoutBounds)
{
    auto* collapse = CollapseFirst(100.5f, 100.0f);
    ASSERT_NE(collapse, nullptr);
    EXPECT_FALSE(collapse->OnClock(0.016f));
    const auto bounds = RAZ::GetBounds(*children[0], Key("RAZ::Animation"));
    EXPECT_EQ(bounds.Get<0>().height, 0.0f);
    Settle();
    EXPECT_EQ(split->busy, 0u);
}

// The player holds a collapse past its split: both the playing one and one an earlier SetIndex
// stopped end on the next tick without reaching the split that is gone.
TEST_F(FlexSplitTest, ASplitDestroyedWhileCollapsingLeavesTheNextTickAlone)
{
    ASSERT_TRUE(split->SetIndex(0));
    ASSERT_TRUE(split->SetIndex(1));
    ASSERT_TRUE(split->SetIndex(2));
    ASSERT_NE(Collapse(), nullptr);
    EXPECT_EQ(split->busy, 2u) << "the stopped collapse still holds its unit";
    Detail::WeakReference<RAZ::Object> watch(*split);
    children.clear();
    split = nullptr;
    ASSERT_FALSE(watch.IsAlive());
    RAZ::Core::desktop->clockSignal.Notify(0.016f);
}

TEST_F(FlexSplitTest, LeftClickInsideAClosedChildOpensIt)
{
    ASSERT_TRUE(split->SetIndex(0));
    auto inner = KitTest::Make<RAZ::Object>();
    inner->SetParent(*children[1]);
    auto outside = KitTest::Make<RAZ::Object>();
    calls.clear();
    EXPECT_FALSE(Click(*inner, true)) << "right click";
    EXPECT_FALSE(Click(*children[0], false)) << "inside the open child";
    EXPECT_FALSE(Click(*outside, false)) << "not inside the split";
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(Click(*inner, false));
    EXPECT_EQ(split->index, 1u);
    inner->Detach();
}
} // namespace
