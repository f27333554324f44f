// The selection model: order and focus, notifications, batches and lazy revalidation.
#include "app/interface/selection.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace
{
using Strova::u32;
using Tessaline::AbstractSelection;

// Objects with names; a selection that accepts those not marked invalid.
struct Named : Strova::Object
{
    explicit Named(char n) : name(n) {}
    char name;
};

// Records what the base class sends and how often it clears, and lets a test decide which objects
// are accepted.
class TestSelection : public AbstractSelection
{
public:
    // `sent` is declared before `listener`, so it exists before the first notification can arrive
    // and is destroyed after the listener.
    TestSelection() : listener(GetSignal(), [this](u32 flags) { sent.push_back(flags); }) {}
    std::string Order() const
    {
        std::string order;
        // The cast is unchecked, so only Named objects may be selected in these tests.
        for (const auto& item : GetSelection()) order += static_cast<Named*>(item.GetObject())->name;
        return order;
    }
    char Focus() const { return GetFocus() ? static_cast<Named*>(GetFocus())->name : '-'; }

    std::set<const Strova::Object*> invalid;
    std::vector<u32> sent;
    int clears = 0;
    Listener listener;

protected:
    // Goes by the object's address, so two objects with the same name are told apart.
    bool OnValidate(const Strova::Object& object) const override { return !invalid.count(&object); }
    void OnClear() override { ++clears; }
    Strova::Object* OnGetComponent(Strova::Object&, const Strova::ObjectClass*) override { return nullptr; }
};

struct Selections : ::testing::Test
{
    // Declared before the selection, so the objects are destroyed after it.
    Named a{'A'}, b{'B'}, c{'C'}, d{'D'};
    TestSelection selection;
};

TEST_F(Selections, OrderFocusAndNotificationsFollowEachOperation)
{
    struct Step
    {
        const char* what;
        std::function<bool(Selections&)> run;
        bool result;
        const char* order;
        char focus;
        u32 notifications;
    };
    // The focus is the last item of the order in each step. Selecting or focusing a selected item
    // moves it to the end: BCA with B focused becomes CAB. Focusing an unselected one replaces
    // everything, so C and A give way to D; that step counts two notifications, one for its Select
    // and one for its SetFocus. The lambdas around calls without an answer return true themselves.
    const std::vector<Step> steps = {
        {"select A", [](Selections& s) { return s.selection.Select(s.a); }, true, "A", 'A', 1},
        {"select B", [](Selections& s) { return s.selection.Select(s.b); }, true, "AB", 'B', 1},
        {"select C", [](Selections& s) { return s.selection.Select(s.c); }, true, "ABC", 'C', 1},
        {"select A again", [](Selections& s) { return s.selection.Select(s.a); }, true, "BCA", 'A', 1},
        {"select the focus", [](Selections& s) { return s.selection.Select(s.a); }, false, "BCA", 'A', 0},
        {"focus a selected one", [](Selections& s) { return s.selection.SetFocus(s.b); }, true, "CAB", 'B', 1},
        {"focus the focus", [](Selections& s) { return s.selection.SetFocus(s.b); }, false, "CAB", 'B', 0},
        {"deselect A (not the focus)", [](Selections& s) { s.selection.Deselect(s.a); return true; }, true, "CB", 'B', 1},
        {"deselect an unselected one", [](Selections& s) { s.selection.Deselect(s.d); return true; }, true, "CB", 'B', 0},
        {"deselect the focus", [](Selections& s) { s.selection.Deselect(s.b); return true; }, true, "C", 'C', 1},
        {"focus an unselected one", [](Selections& s) { s.selection.Select(s.a); return s.selection.SetFocus(s.d); }, true, "D", 'D', 2},
        {"select none", [](Selections& s) { s.selection.SelectNone(); return true; }, true, "", '-', 1},
        {"select none again", [](Selections& s) { s.selection.SelectNone(); return true; }, true, "", '-', 0},
    };
    for (const Step& step : steps)
    {
        // Each step starts from the selection the previous one left, so only the notifications
        // added by this step are counted.
        const size_t before = selection.sent.size();
        EXPECT_EQ(step.run(*this), step.result) << step.what;
        EXPECT_EQ(selection.Order(), step.order) << step.what;
        EXPECT_EQ(selection.Focus(), step.focus) << step.what;
        EXPECT_EQ(selection.sent.size() - before, step.notifications) << step.what;
    }
    for (u32 flags : selection.sent) EXPECT_EQ(flags, 1u);
    // Replacing the items is no clearing: only SelectNone emptied it.
    EXPECT_EQ(selection.clears, 1);
}

// Deselecting the only item counts as a clearing, just as SelectNone does. The two notifications
// come from selecting and deselecting A; the refused calls on B add none.
TEST_F(Selections, DeselectingTheLastItemClearsAndRejectedObjectsStayOut)
{
    selection.Select(a);
    selection.Deselect(a);
    EXPECT_EQ(selection.clears, 1);
    EXPECT_EQ(selection.Focus(), '-');
    selection.invalid.insert(&b);
    EXPECT_FALSE(selection.SetFocus(b));
    EXPECT_FALSE(selection.Select(b));
    EXPECT_EQ(selection.GetSize(), 0u);
    EXPECT_EQ(selection.sent.size(), 2u);
}

TEST_F(Selections, BatchesFoldChangesIntoOneNotification)
{
    {
        // While the outer batch lives, the end of an inner one sends nothing. The notification
        // goes out when the outer one is destroyed, which is why the count is checked after the
        // block.
        AbstractSelection::BulkAction outer(selection);
        for (int i = 0; i < 5; ++i)
        {
            AbstractSelection::BulkAction inner(selection);
            selection.Select(i % 2 ? a : b);
            selection.Select(c);
        }
        selection.Notify(8);
        EXPECT_TRUE(selection.sent.empty());
    }
    ASSERT_EQ(selection.sent.size(), 1u);
    // The pending flags are combined: 1 from the selection changes and 8 from Notify give 9,
    // however many changes there were.
    EXPECT_EQ(selection.sent[0], 9u);

    // Nothing changed: nothing sent, unless forced, which sends the pending flags (none).
    {
        AbstractSelection::BulkAction empty(selection);
    }
    EXPECT_EQ(selection.sent.size(), 1u);
    {
        AbstractSelection::BulkAction forced(selection);
        forced.ForceNotification();
    }
    ASSERT_EQ(selection.sent.size(), 2u);
    EXPECT_EQ(selection.sent[1], 0u);
}

TEST_F(Selections, InvalidateDropsRejectedItemsAtTheNextQueryInOneNotification)
{
    selection.Select(a);
    selection.Select(b);
    selection.Select(c);
    // Drops the three notifications of the Select calls, so that only those caused by the
    // invalidation are counted.
    selection.sent.clear();
    selection.invalid = {&a, &c};
    // Only marks the items for checking. GetSize below does the work: it drops A and C, sends one
    // notification for both, and the focus passes from C to B. The second GetSize finds nothing
    // left to check and sends nothing.
    selection.Invalidate();
    EXPECT_TRUE(selection.sent.empty());
    EXPECT_EQ(selection.GetSize(), 1u);
    EXPECT_EQ(selection.sent, std::vector<u32>{1});
    EXPECT_EQ(selection.Focus(), 'B');
    EXPECT_EQ(selection.GetSize(), 1u);
    EXPECT_EQ(selection.sent.size(), 1u);
}

TEST(Selection, ListenersOutliveTheirSelection)
{
    std::vector<u32> heard;
    Strova::Reference<TestSelection> selection(new (*Strova::Detail::kStandardAllocator) TestSelection());
    AbstractSelection::Listener listener(selection->GetSignal(), [&](u32 flags) { heard.push_back(flags); });
    Named a('A');
    selection->Select(a);
    EXPECT_EQ(heard.size(), 1u);
    // This was the only reference, so the selection is destroyed here while the listener still
    // exists. The listener must then report that it is disconnected. A is still alive at this
    // point, although it was declared after the selection.
    selection = nullptr;
    EXPECT_FALSE(listener.IsConnected());
}
} // namespace
