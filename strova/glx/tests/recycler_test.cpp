/*
 * Rebuilds child lists through the two recyclers and checks which widgets are reused, made or let
 * go. Recycler hands out old children in order or by id and leaves attaching them to the caller,
 * while Recycler2 places items by key and calls a factory for keys it lacks. Most rebuilds sit in
 * their own braces, so that the recycler has ended before the child list is read.
 */
#include "strova/glx/recycler.h"
#include "strova/glx/tests/raz_fixture.h"

namespace RazTest
{
namespace
{
using namespace Strova::RAZ::Detail;

// A list row made with constructor arguments.
class Row : public RAZ::Object
{
public:
    Row() = default;
    explicit Row(int v) : value(v) {}
    // Tells a reused row from a new one, since constructor arguments reach only a row that is
    // made.
    int value = 0;
};

struct RecyclerTest : RazFixture
{
    std::vector<RAZ::Object*> Children(RAZ::Object& parent)
    {
        std::vector<RAZ::Object*> out;
        for (Core::Object* c = parent.GetFirstChild(); c; c = c->GetNextSibling()) out.push_back(static_cast<RAZ::Object*>(c));
        return out;
    }
    // The returned references keep the rows alive after a rebuild detaches them, so a test can
    // still ask for their parent.
    std::vector<Reference<RAZ::Object>> Fill(RAZ::Object& parent, std::initializer_list<u64> ids)
    {
        std::vector<Reference<RAZ::Object>> made;
        for (u64 id : ids)
        {
            made.emplace_back(new (*Strova::Detail::kStandardAllocator) Row());
            made.back()->id = id;
            made.back()->SetParent(parent);
        }
        return made;
    }
};

TEST_F(RecyclerTest, ARebuildReusesChildrenInOrderAndDetachesTheRest)
{
    auto list = Make();
    auto old = Fill(*list, {1, 2, 3, 4, 5});
    // Cleared so that the update mark seen below can only come from the rebuild.
    for (auto& o : old) o->dirty = 0;
    {
        Recycler<Row> recycler(*list);
        for (int i = 0; i < 3; ++i)
        {
            Row& row = recycler.Create();
            EXPECT_EQ(&row, &*old[static_cast<size_t>(i)]);
            EXPECT_TRUE(row.dirty & Core::kDirtyUpdate);
            row.SetParent(*list);
        }
    }
    EXPECT_EQ(Children(*list), (std::vector<RAZ::Object*>{&*old[0], &*old[1], &*old[2]}));
    EXPECT_EQ(&old[3]->GetParent(), &Null());
    EXPECT_EQ(&old[4]->GetParent(), &Null());

    Recycler<Row> more(*list);
    // Takes all three children left by the first rebuild, so the fourth request has to make a row.
    for (int i = 0; i < 3; ++i) more.Create().SetParent(*list);
    Row& extra = more.Create();
    EXPECT_EQ(&extra.GetParent(), &Null()) << "a new widget has no parent until attached";
    extra.SetParent(*list);
}

TEST_F(RecyclerTest, IdentitiesFindTheFirstInChildOrderAndNewOnesAreWritten)
{
    auto list = Make();
    auto old = Fill(*list, {7, 9, 7});
    {
        Recycler<Row> recycler(*list);
        EXPECT_EQ(&recycler.CreateByID(7u), &*old[0]);
        Row& fresh = recycler.CreateByID(42u, 5);
        EXPECT_EQ(fresh.id, 42u);
        EXPECT_EQ(fresh.value, 5);
        fresh.SetParent(*list);
        // Attached after the new row, though it was found first: finding a row does not put it
        // back in the list.
        old[0]->SetParent(*list);
    }
    EXPECT_EQ(&old[2]->GetParent(), &Null()) << "the second 7 stays in the pool and leaves";
    Recycler<Row> again(*list);
    // The 0 is ignored because a row with id 42 exists; a new row would hold 0 instead of 5.
    Row& found = again.CreateByID(42u, 0);
    EXPECT_EQ(found.value, 5) << "the next rebuild finds the written identity";
    found.SetParent(*list);
}

TEST_F(RecyclerTest, KeyedRebuildsPlayEntriesAndExits)
{
    // The list gets a parent so that the count below can show nothing extra was left beside it.
    auto window = Make();
    auto list = Make();
    list->SetParent(*window);
    int made = 0;
    auto factory = [&](int, Key) {
        ++made;
        return Reference<RAZ::Object>(new (*Strova::Detail::kStandardAllocator) Row());
    };
    using Keyed = Recycler2<RAZ::Object, int, Key>;
    {
        Keyed r(*list, factory);
        for (u32 k : {1u, 2u, 3u}) r.Place(0, Key(k));
    }
    EXPECT_EQ(made, 3);
    const auto first = Children(*list);
    for (RAZ::Object* item : first)
        EXPECT_TRUE(HasEntered(*item)) << "new items enter";
    {
        Keyed r(*list, factory);
        for (u32 k : {1u, 2u, 3u}) r.Place(0, Key(k));
    }
    EXPECT_EQ(made, 3) << "an unchanged key set makes nothing";
    EXPECT_EQ(Children(*list), first);
    EXPECT_EQ(window->GetNumChildren(), 1u) << "the holder is gone";

    {
        Keyed r(*list, factory);
        for (u32 k : {1u, 3u}) r.Place(0, Key(k));
    }
    // Key 2 was not placed: its item stays a child while it leaves, but moves to the front of the
    // child order, and its id becomes 0.
    EXPECT_EQ(Children(*list), (std::vector<RAZ::Object*>{first[1], first[0], first[2]})) << "sent to the bottom";
    EXPECT_EQ(first[1]->id, 0u);
    EXPECT_TRUE(HasExited(*first[1]));
    // Plays at most 60 steps of 1/30 second, two seconds in all, and stops once the player
    // disconnects. The limit makes an exit that never ends fail the next check instead of hanging.
    for (int i = 0; i < 60 && library->player.listener.IsConnected(); ++i)
        Core::desktop->clockSignal.Notify(1.0f / 30.0f);
    EXPECT_EQ(Children(*list), (std::vector<RAZ::Object*>{first[0], first[2]}));
}

TEST_F(RecyclerTest, WithAnimationsOffARetiredItemLeavesAtOnce)
{
    auto list = Make();
    auto old = Fill(*list, {1, 2});
    {
        // Declared before the recycler, so it is destroyed after it and animations are still off
        // when the recycler ends.
        AnimationScope still(false);
        // The factory can return an empty reference because key 2 matches the row whose id is 2.
        Recycler2<RAZ::Object, int, Key> r(*list, [](int, Key) { return Reference<RAZ::Object>(); });
        r.Place(0, Key(2u));
    }
    EXPECT_EQ(Children(*list), (std::vector<RAZ::Object*>{&*old[1]}));
}
} // namespace
} // namespace RazTest
