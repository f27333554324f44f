/*
 * Checks how weak links follow their target: they are chained in the order they were made, each
 * copy or assignment is a link of its own, and the target's death turns them to a shared null
 * instance. The tests end a target's life by closing an inner block while links declared outside
 * it live on.
 */
#include "strova/core/weak_reference.h"
#include "strova/core/function.h"
#include "strova/core/sequence.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Strova;

namespace
{
struct Widget : Object, Detail::WeakReferenceTarget<Widget>
{
    int touches = 0;
};
using Weak = Detail::WeakReference<Widget>;

Widget gNullWidget;
// The comma operator performs the assignment during static initialisation, after gNullWidget above
// has been built, and leaves true as the value the test asserts.
const bool gNullSet = (Detail::NullInstance<Widget>::instance = &gNullWidget, true);

void Touch(Weak w) { ++w->touches; }
} // namespace

TEST(WeakReference, TargetDeathLeadsEveryLinkToTheNullInstance)
{
    ASSERT_TRUE(gNullSet);
    Weak none;
    EXPECT_FALSE(none.IsAlive());
    EXPECT_EQ(none.Get(), &gNullWidget);
    EXPECT_EQ(none.GetList(), nullptr);

    // Being optional, each link can be destroyed on its own and can outlive the widget.
    std::optional<Weak> first, middle, last;
    {
        Widget w;
        first.emplace(w);
        middle.emplace(w);
        last.emplace(w);
        EXPECT_TRUE(middle->IsAlive());
        EXPECT_EQ(last->GetPrev(), &*middle);
        middle.reset();
        // Removing the middle link has to join its neighbours, so last now follows first.
        EXPECT_EQ(last->GetPrev(), &*first);
        EXPECT_EQ(&**first, &w);
    }
    for (Weak* w : {&*first, &*last})
    {
        EXPECT_FALSE(w->IsAlive());
        EXPECT_EQ(w->Get(), &gNullWidget);
        EXPECT_EQ(w->GetList(), nullptr);
        EXPECT_EQ(w->GetPrev(), nullptr);
        EXPECT_EQ(w->GetNext(), nullptr);
    }
    first.reset();

    // A copy of a dead link is dead and linked to the null instance.
    Weak copy(*last);
    EXPECT_FALSE(copy.IsAlive());
    EXPECT_NE(copy.GetList(), nullptr);
    copy.Reset();
    EXPECT_EQ(copy.GetList(), nullptr);
}

TEST(WeakReference, CopiesAndAssignmentsAreLinksOfTheirOwn)
{
    Widget b;
    std::optional<Weak> copy;
    Weak moved;
    Sequence<u32, Weak> held;
    {
        Widget a;
        {
            Weak original(a);
            copy.emplace(original);
            held.Insert(1, std::move(original));
            EXPECT_TRUE(original.IsAlive()); // a move is a copy
            EXPECT_EQ(held.GetValue(0).Get(), &a);
        }
        EXPECT_TRUE(copy->IsAlive());
        EXPECT_TRUE(held.GetValue(0).IsAlive());

        moved = *copy;
        // The link leaves a's list for b's, which is why a's death below does not affect it.
        moved = b;
        // Assigning the target it already has moves the link to the end.
        Weak other(b);
        moved = b;
        EXPECT_EQ(moved.GetPrev(), &other);
    }
    EXPECT_FALSE(copy->IsAlive());
    EXPECT_FALSE(held.GetValue(0).IsAlive());
    EXPECT_TRUE(moved.IsAlive());
    // other ended with the inner block, so moved is once more the first link in b's list.
    EXPECT_EQ(moved.GetPrev(), nullptr);
}

TEST(WeakReference, ABoundLinkActsOnTheNullInstanceAfterDeath)
{
    FnOfType<void()> touch;
    {
        Widget w;
        touch = Bind(&Touch, Weak(w));
        touch();
        EXPECT_EQ(w.touches, 1);
    }
    // The null widget is shared and keeps its count, so only the difference is checked.
    int before = gNullWidget.touches;
    touch();
    EXPECT_EQ(gNullWidget.touches, before + 1);
}
