/*
 * Drags list items and checks the dialogue the list holds with its owner while an item is carried
 * to a new place. A press and a first drag open the reorder with stage 0, later pointer moves ask
 * for a place with stage 1, and the release closes it with stage 2 if the item would change place
 * or stage 3 if it would not. The start order is back after the release, and the move itself is
 * left to the owner. In between, the container behind list->reorder holds the slots and slides the
 * items on clock ticks.
 */
#include "strova/glx/tests/list_fixture.h"
#include "testing/allocation_guard.h"

#include <cmath>

using namespace RazTest;

namespace
{
using YContainer = RAZ::List::AxisReorderContainer<RAZ::Detail::YAxis>;
using XContainer = RAZ::List::AxisReorderContainer<RAZ::Detail::XAxis>;

struct ListReorderTest : ListFixture
{
    void SetUp() override
    {
        ListFixture::SetUp();
        // A logged line reads stage, from, to. At stage 0 refuseBegin turns the whole reorder
        // down; at stage 1 the refused set turns down single places, so {3} lets the item go to
        // place 2 but not to 3.
        SetEventHandler(*owner, RAZ::kListReorder, [this](RAZ::Object&, Msg& m) {
            const int stage = ReadArgument<Transaction>(m, Keys::kStage, Transaction(9));
            const u32 to = ReadArgument<u32>(m, RAZ::kToKey, 99);
            // Leaving before any string is built keeps this handler from adding to the count in
            // the allocation test.
            if (quiet) return true;
            log.push_back("reorder " + std::to_string(stage) + " " +
                          std::to_string(ReadArgument<u32>(m, RAZ::kFromKey, 99)) + " " + std::to_string(to));
            if (stage == 0 && refuseBegin) AllowEvent(m, false);
            if (stage == 1 && refused.count(to)) AllowEvent(m, false);
            return true;
        });
    }
    // Presses the item at the pointer and drags it past the threshold.
    void Grab(Point at)
    {
        // The move has to come before the press, as it decides which item lies under the pointer;
        // that item then gets the drags directly. A delta of (0, 5) is beyond the threshold of 4,
        // in a row as well as in a column.
        window->OnMouseMove(int(at.x), int(at.y));
        window->OnMouseDown(false, false);
        pressed = &GetDesktop().GetMouseOver();
        pressed->OnMouseDrag(Point(0.0f, 5.0f));
    }
    // The pointer moves to the position along the list's axis.
    void DragTo(float along)
    {
        // The delta is the same on each call, so the place asked for comes from the window's mouse
        // position.
        window->SetMousePosition(RAZ::Detail::ListAxis(*list) ? Point(10.0f, along) : Point(along, 10.0f));
        pressed->OnMouseDrag(Point(0.0f, 5.0f));
    }
    std::vector<RAZ::Object*> Children()
    {
        std::vector<RAZ::Object*> out;
        for (Core::Object* c = list->GetFirstChild(); c; c = c->GetNextSibling())
            out.push_back(static_cast<RAZ::Object*>(c));
        return out;
    }
    YContainer& Container()
    {
        // The cast holds for a list that flows along y. EXPECT does not stop the test, so callers
        // check first that a reorder is running.
        EXPECT_NE(list->reorder, nullptr);
        return static_cast<YContainer&>(*list->reorder);
    }
    std::vector<float> Positions(const std::vector<RAZ::Object*>& objects)
    {
        std::vector<float> out;
        for (RAZ::Object* o : objects)
            out.push_back(o->position.y);
        return out;
    }

    RAZ::Object* pressed = nullptr;
    bool refuseBegin = false;
    bool quiet = false;
    std::set<u32> refused;
};

TEST_F(ListReorderTest, TheFirstOfFourDraggedToTheThirdPlaceEndsWithStageTwo)
{
    Fill(4);
    const std::vector<RAZ::Object*> start = Children();
    Grab(Point(10, 10));
    EXPECT_EQ(Take(), (Lines{"select 0 1", "drag 0", "reorder 0 0 0"}));
    ASSERT_NE(list->reorder, nullptr);
    EXPECT_TRUE(start[0]->CheckState(RAZ::List::kReorderState));
    EXPECT_EQ(Children().back(), start[0]) << "drawn above the others";
    EXPECT_EQ(list->GetMouseCursor(), System::kCursorHand);

    // The items start at 0, 20, 40 and 60. Pointer 45 falls between 40 and 60, so place 2 is asked
    // for: item 0 goes there, and items 1 and 2 move up one slot.
    DragTo(45.0f);
    EXPECT_EQ(Take(), (Lines{"reorder 1 0 2"}));
    YContainer& c = Container();
    ASSERT_EQ(c.slots.GetSize(), 4u);
    const RAZ::Object* order[4] = {start[1], start[2], start[0], start[3]};
    for (u32 i = 0; i < 4; ++i)
    {
        EXPECT_EQ(c.slots[i].object, order[i]) << i;
        EXPECT_EQ(c.slots[i].offset, 20.0f * i) << i;
    }
    DragTo(45.0f);
    EXPECT_EQ(Take(), (Lines{"reorder 1 0 2"})) << "asked again on every move";

    window->OnMouseUp(false);
    EXPECT_EQ(Take(), (Lines{"reorder 2 0 2"}));
    EXPECT_EQ(list->reorder, nullptr);
    EXPECT_EQ(Children(), start) << "the start order is back until the owner moves the item";
    EXPECT_FALSE(start[0]->CheckState(RAZ::List::kReorderState));
    EXPECT_EQ(list->GetMouseCursor(), 1u);
    EXPECT_FALSE(Core::desktop->clockSignal.GetFirst()) << "the clock listener went with the container";
}

TEST_F(ListReorderTest, CandidatesFollowThePointerAndRefusalsPullTowardTheStart)
{
    // Item 1 is carried here, from its start at 20. After a refusal the list asks for the next
    // place toward the start and stops there: pointer 65 asks for 3, then 2, and with both refused
    // the drag ends at 1 with stage 3. Pointers outside the list are held to its ends, so -30
    // gives place 0 and 500 gives place 3.
    struct Case
    {
        const char* what;
        std::vector<float> pointer;
        std::set<u32> refused;
        Lines asked;
        Lines end;
    } cases[] = {
        {"back to the start", {65.0f, 5.0f}, {}, {"reorder 1 1 3", "reorder 1 1 0"}, {"reorder 2 1 0"}},
        {"above the first start offset", {-30.0f}, {}, {"reorder 1 1 0"}, {"reorder 2 1 0"}},
        {"beyond the last", {500.0f}, {}, {"reorder 1 1 3"}, {"reorder 2 1 3"}},
        {"returning", {65.0f, 25.0f}, {}, {"reorder 1 1 3", "reorder 1 1 1"}, {"reorder 3 1 1"}},
        {"every position refused", {65.0f}, {0, 2, 3}, {"reorder 1 1 3", "reorder 1 1 2"}, {"reorder 3 1 1"}},
        {"held back one place", {65.0f}, {3}, {"reorder 1 1 3", "reorder 1 1 2"}, {"reorder 2 1 2"}},
        {"refused at the start itself", {25.0f}, {1}, {"reorder 1 1 1"}, {"reorder 3 1 1"}},
    };
    for (const Case& c : cases)
    {
        list->Clear();
        Fill(4);
        refused.clear();
        Grab(Point(10, 30));
        Take();
        refused = c.refused;
        for (float p : c.pointer)
            DragTo(p);
        EXPECT_EQ(Take(), c.asked) << c.what;
        window->OnMouseUp(false);
        EXPECT_EQ(Take(), c.end) << c.what;
    }
}

TEST_F(ListReorderTest, NoReorderWithoutTwoItemsOneSelectionAndTheOwnersConsent)
{
    Fill(1);
    Grab(Point(10, 10));
    EXPECT_EQ(Take(), (Lines{"select 0 1", "drag 0"})) << "one item: consumed, nobody asked";
    window->OnMouseUp(false);

    list->Clear();
    Fill(4);
    list->SetSelectionMode(RAZ::AbstractList::kModeMulti);
    // Item 1 is selected already, so pressing it sends no select request, and with two items
    // selected the drag opens no reorder.
    list->OnSelect(1);
    list->OnSelect(2);
    Grab(Point(10, 30));
    EXPECT_EQ(Take(), (Lines{"drag 1"}));
    EXPECT_EQ(list->reorder, nullptr);
    window->OnMouseUp(false);
    Take();

    list->SetSelectionMode(RAZ::AbstractList::kModeSingle);
    list->Clear();
    Fill(4);
    refuseBegin = true;
    Grab(Point(10, 30));
    EXPECT_EQ(Take(), (Lines{"select 1 1", "drag 1", "reorder 0 1 1"}));
    EXPECT_EQ(list->reorder, nullptr);
    DragTo(65.0f);
    window->OnMouseUp(false);
    EXPECT_TRUE(Take().empty()) << "the drag does nothing";
}

TEST_F(ListReorderTest, TheContainerFollowsTheFlowAxis)
{
    Fill(3);
    Grab(Point(10, 10));
    EXPECT_NE(dynamic_cast<YContainer*>(list->reorder), nullptr);
    window->OnMouseUp(false);

    list->Clear();
    list->SetFlow(kFlowX);
    Fill(3);
    Grab(Point(30, 10));
    EXPECT_NE(dynamic_cast<XContainer*>(list->reorder), nullptr);
    Take();
    DragTo(50.0f);
    EXPECT_EQ(Take(), (Lines{"reorder 1 1 2"})) << "x is read along the row";
    window->OnMouseUp(false);
}

TEST_F(ListReorderTest, ItemsWithMarginsStackWithoutGaps)
{
    const float heights[4] = {10, 30, 20, 40};
    // The second and fourth numbers are the margins before and after an item along y.
    const std::vector<float> margins[4] = {{0, 2, 0, 3}, {0, 0, 0, 5}, {0, 4, 0, 0}, {0, 1, 0, 1}};
    for (u32 i = 0; i < 4; ++i)
    {
        Reference<RAZ::Object> item(new (*Strova::Detail::kStandardAllocator) Sized(Size(100, heights[i])));
        item->SetStyle(*Styled({{"margin", margins[i]}}));
        item->SetParent(*list);
    }
    list->SetRect(Rect(0, 0, 100, 200));
    // These items get no rectangles by hand, so layout must place them before the press can hit
    // one.
    Lay(*window->container);
    Grab(Point(10, 5));
    ASSERT_NE(list->reorder, nullptr);
    DragTo(Container().items[2].offset + 1.0f);
    // Slots 1, 2, 0, 3: each starts after the one before's far margin plus its own near one.
    const float expected[4] = {0.0f, 39.0f, 61.0f, 75.0f};
    // Item 1 is 30 high with 5 after it, and item 2 has 4 before it: 30 + 5 + 4 = 39. Then 39 + 20
    // + 0 + 2 = 61 for item 0, and 61 + 10 + 3 + 1 = 75 for item 3.
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(Container().slots[i].offset, expected[i]) << i;
    window->OnMouseUp(false);
}

TEST_F(ListReorderTest, ItemsSlideAFixedShareOfTheirWayEachFrame)
{
    // Factor gives the share of the distance that is left after dt seconds: nearly 1 at dt 0, a
    // hundredth after 0.35.
    EXPECT_NEAR(YContainer::Factor(0.0f), 0.998685f, 1e-6f);
    EXPECT_NEAR(YContainer::Factor(0.35f), 0.01f, 1e-4f);
    Fill(4);
    const std::vector<RAZ::Object*> start = Children();
    Grab(Point(10, 10));
    DragTo(45.0f);
    // Each frame an item goes to floor(target + sign(d) * floor(|d| * k)).
    const float targets[4] = {40.0f, 0.0f, 20.0f, 60.0f};
    std::vector<double> model(4);
    for (u32 i = 0; i < 4; ++i)
        model[i] = start[i]->position.y;
    const float dts[] = {0.0f, 1.0f / 30.0f, 1.0f / 30.0f, 0.1f, 1.0f / 60.0f, 0.2f, 0.5f};
    for (float dt : dts)
    {
        Tick(dt);
        // An item at 0 bound for 40 goes to 1 even at dt 0, as floor(40 * 0.9987) is 39. In the
        // next frame, 1/30 second, k is about 0.644, floor(39 * 0.644) is 25, and it goes to 15.
        // The inner floor ends the slide: a last distance of 1 becomes 0.
        const double k = std::min(std::exp2((dt * 2.857143 + 0.00028571428) * std::log2(0.01)), 1.0);
        for (u32 i = 0; i < 4; ++i)
        {
            const double d = model[i] - targets[i];
            model[i] = std::floor(targets[i] + (d < 0 ? -1.0 : 1.0) * std::floor(std::fabs(d) * k));
        }
        EXPECT_EQ(Positions(start), std::vector<float>(model.begin(), model.end())) << "dt " << dt;
    }
    EXPECT_EQ(start[0]->position.y, 40.0f) << "settled";
    window->OnMouseUp(false);
}

TEST_F(ListReorderTest, OnAPaddedListNothingMovesUntilThePointerDoes)
{
    list->SetStyle(*Styled({{"padding", {0, 10, 0, 0}}}));
    Fill(4);
    Lay(*window->container);
    const std::vector<RAZ::Object*> start = Children();
    ASSERT_EQ(Positions(start), (std::vector<float>{10, 30, 50, 70}));
    // The padding puts the first item at 10, so 15 hits it. Targets reckoned without the padding
    // would pull the items up by 10 on the two ticks that follow.
    Grab(Point(10, 15));
    ASSERT_NE(list->reorder, nullptr);
    Tick();
    Tick();
    EXPECT_EQ(Positions(start), (std::vector<float>{10, 30, 50, 70}));
    DragTo(55.0f);
    for (int i = 0; i < 60; ++i)
        Tick();
    EXPECT_EQ(Positions(start), (std::vector<float>{50, 10, 30, 70})) << "the targets sit inside the padding";
    window->OnMouseUp(false);
}

TEST_F(ListReorderTest, AListReleasedDuringADragEndsItsReorder)
{
    Fill(4);
    Grab(Point(10, 10));
    DragTo(45.0f);
    ASSERT_NE(list->reorder, nullptr);
    Take();
    // The press ends as the list leaves, while its owner still hears it: the begin has its end.
    list->Detach();
    EXPECT_EQ(Take(), (Lines{"reorder 2 0 2"}));
    // Dropping these references destroys the list, so pressed must not be used from here on.
    list = nullptr;
    listHold = nullptr;
    EXPECT_TRUE(Take().empty());
    Tick();
    EXPECT_FALSE(Core::desktop->clockSignal.GetFirst());
    window->OnMouseUp(false);
    EXPECT_TRUE(Take().empty()) << "the button's release finds nothing to end";
}

TEST_F(ListReorderTest, DragMessagesAllocateNothingWhileTheReorderRuns)
{
    Fill(4);
    Grab(Point(10, 10));
    // Set after Grab, so stage 0 has run as usual. The begin and the first candidate stay outside
    // the guard, which then counts the later moves alone.
    quiet = true;
    DragTo(45.0f);
    Event drag(Keys::kMouseDrag);
    RAZ::Detail::ArgumentSetter<Point>::Call(drag, Keys::kDelta, Point(0.0f, 40.0f));
    {
        Testing::AllocationGuard guard;
        for (int i = 0; i < 20; ++i)
            pressed->Send(drag, *list);
        EXPECT_EQ(guard.GetCount(), 0u);
    }
    window->OnMouseUp(false);
}
} // namespace
