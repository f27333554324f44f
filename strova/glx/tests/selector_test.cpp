/*
 * Exercises a selector, which holds a list of items but shows one at a time as its child. Each
 * test changes the list or the index, then checks the children, the index and the "Select" events
 * that reach the owner, the selector's parent. With animation on, a change goes through an
 * exchange that keeps a record on the selector and slides snapshots until enough ticks have
 * passed. The last tests cover removal, items destroyed while listed, and automatic sizing.
 */
#include "strova/glx/exchange.h"
#include "strova/glx/selector.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/tests/anim_fixture.h"
#include "strova/glx/utilities.h"

#include <vector>

using namespace RazTest;

namespace
{
// Three items are registered but none is shown at the start. Members hold the references, so
// TearDown must release them before the base fixture is torn down.
struct SelectorTest : AnimFixture
{
    void SetUp() override
    {
        AnimFixture::SetUp();
        // The flag is global, so its old value is kept and put back in TearDown; otherwise a test
        // that turns it off would affect later ones.
        saved = RAZ::Detail::g_canrendertotexture;
        RAZ::Detail::g_canrendertotexture = true;
        owner = Reference<RAZ::Object, false>(Make().Get());
        // The handler sits on the owner, not on the selector, so selects records events as a
        // parent receives them.
        SetEventHandler(*owner, Key("Select"), [this](RAZ::Object&, Msg& m) {
            selects.push_back({GetEventIndex(m, Key("Select")), GetEventItem(m)});
            return true;
        });
        selector = Reference<Selector>(new (*Strova::Detail::kStandardAllocator) Selector());
        selector->SetFlow(kFlowY);
        selector->SetRect(Rect(0, 0, 200, 100));
        selector->SetParent(*owner);
        for (int i = 0; i < 3; ++i)
        {
            // The sizes are 10 x 40, 20 x 30 and 30 x 20. The widest item is not the tallest, so a
            // size of 30 x 40 can only come from combining items.
            items.push_back(Reference<RAZ::Object>(new (*Strova::Detail::kStandardAllocator) Sized(Size(10.0f * (i + 1), 40.0f - 10.0f * i))));
            selector->AddItem(*items.back());
        }
    }
    void TearDown() override
    {
        selector = nullptr;
        items.clear();
        owner = nullptr;
        other = nullptr;
        animated = nullptr;
        RAZ::Detail::g_canrendertotexture = saved;
        AnimFixture::TearDown();
    }
    void Animate()
    {
        animated = Reference<Style, false>(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("sel")));
        Data::Detail::Setter<const Key>::Store(*animated, Key("animate"), Key("true"));
        selector->SetStyle(*animated);
    }
    static std::vector<RAZ::Object*> Children(RAZ::Object& parent)
    {
        std::vector<RAZ::Object*> out;
        for (Core::Object* c = parent.GetFirstChild(); c; c = c->GetNextSibling()) out.push_back(static_cast<RAZ::Object*>(c));
        return out;
    }
    struct Seen
    {
        u32 index;
        RAZ::Object* item;
    };
    bool saved = false;
    Reference<RAZ::Object, false> owner, other;
    Reference<Selector> selector;
    std::vector<Reference<RAZ::Object>> items;
    std::vector<Seen> selects;
    Reference<Style, false> animated;
};

TEST_F(SelectorTest, SetIndexShowsOneItemAndReportsOnlyRealChanges)
{
    // All bits set is the index for nothing shown.
    EXPECT_EQ(selector->GetIndex(), 0xFFFFFFFFu);
    EXPECT_EQ(selector->GetNumChildren(), 0u) << "added items are not shown";

    EXPECT_EQ(&selector->SetIndex(1), items[1].Get());
    EXPECT_EQ(Children(*selector), std::vector<RAZ::Object*>{items[1].Get()});
    // The mask keeps the low six bits: positioning at the bottom, then one orientation at bit 2
    // and the other at bit 4.
    EXPECT_EQ(items[1]->layoutData.alignFlags & 0x3F, kPositioningFloat | kOrientationFit << 2 | kOrientationFit << 4);
    ASSERT_EQ(selects.size(), 1u);
    EXPECT_EQ(selects[0].index, 1u);
    EXPECT_EQ(selects[0].item, items[1].Get());

    EXPECT_EQ(&selector->SetIndex(1), items[1].Get()) << "the current index gives its item";
    EXPECT_EQ(&selector->SetIndex(3), &Null()) << "past the count";
    EXPECT_EQ(selector->GetIndex(), 1u);
    EXPECT_EQ(selects.size(), 1u) << "neither emits";

    // The "Select" message accepts either a number or an object. An object that is not an item is
    // handed back as it is, and the index stays at 2.
    ObjectOf<int> two(2);
    EXPECT_EQ(&(*selector)(Key("Select"), two), items[2].Get());
    Reference<RAZ::Object> stranger = Make();
    EXPECT_EQ(&(*selector)(Key("Select"), *stranger), stranger.Get()) << "not an item: changes nothing";
    EXPECT_EQ(selector->GetIndex(), 2u);
    EXPECT_EQ(&selector->Show(*items[0]), items[0].Get());
    EXPECT_EQ(Children(*selector), std::vector<RAZ::Object*>{items[0].Get()});
}

TEST_F(SelectorTest, AnimationNeedsTheTrueKeywordAndRenderToTexture)
{
    struct Row
    {
        Key value;
        const char* name;
        bool textures, animates;
    };
    for (const Row& r : {Row{Key("true"), "true", true, true}, Row{Key("true"), "true", false, false},
                         Row{Key("false"), "false", true, false}, Row{Key("yes"), "yes", true, false}})
    {
        // The flag has to be set before SetStyle, after which cstyle is checked. Both conditions
        // are needed, and a word such as "yes" counts as false.
        RAZ::Detail::g_canrendertotexture = r.textures;
        Reference<Style, false> style(new (*Strova::Detail::kStandardAllocator) Style(1.0f, r.value));
        Data::Detail::Setter<const Key>::Store(*style, Key("animate"), r.value);
        selector->SetStyle(*style);
        EXPECT_EQ(selector->cstyle->animate, r.animates) << r.name << " " << r.textures;
    }
}

TEST_F(SelectorTest, TheFirstAnimatedChangeAttachesAndLaterOnesSlideByDirection)
{
    Animate();
    // The first change has no earlier content to slide away from, so it attaches the item
    // directly. It does leave the record that the next change starts from.
    selector->SetIndex(1);
    EXPECT_EQ(Children(*selector), std::vector<RAZ::Object*>{items[1].Get()}) << "no record yet: no slide";
    Strova::Object* record = Stored(*selector, RAZ::Detail::ContentAddress());
    ASSERT_NE(record, nullptr);

    selector->SetIndex(2);
    auto kids = Children(*selector);
    // During the slide the real item sits between the two snapshots, so kids[2] is the new
    // snapshot, whose offset shows the direction.
    ASSERT_EQ(kids.size(), 3u) << "old snapshot, new item, new snapshot";
    EXPECT_EQ(kids[1], items[2].Get());
    EXPECT_GT(kids[2]->position.y, items[2]->position.y) << "to a higher index slides forward";
    // Thirty ticks let the slide finish, after which the snapshots must be gone and the item alone
    // remains.
    for (int i = 0; i < 30; ++i) Tick();
    EXPECT_EQ(Children(*selector), std::vector<RAZ::Object*>{items[2].Get()});

    selector->SetIndex(0);
    kids = Children(*selector);
    ASSERT_EQ(kids.size(), 3u);
    EXPECT_LT(kids[2]->position.y, items[0]->position.y) << "to a lower index slides backward";
    // One event for each of the three changes; the slide itself adds none.
    EXPECT_EQ(selects.size(), 3u);
}

TEST_F(SelectorTest, AfterClearTheRecordedItemStaysWhereItWasMovedTo)
{
    Animate();
    selector->SetIndex(0);
    selector->SetIndex(1);
    for (int i = 0; i < 30; ++i) Tick();
    Reference<RAZ::Object> moved = items[1];
    // Clear empties the list and detaches the children but leaves the exchange record, which still
    // refers to the item shown last.
    selector->Clear();
    EXPECT_EQ(selector->GetIndex(), 0xFFFFFFFFu);
    EXPECT_EQ(selector->GetNumChildren(), 0u);
    EXPECT_NE(Stored(*selector, RAZ::Detail::ContentAddress()), nullptr) << "the record stays";

    other = Reference<RAZ::Object, false>(Make().Get());
    moved->SetParent(*other);
    Reference<RAZ::Object> fresh(new (*Strova::Detail::kStandardAllocator) Sized(Size(5, 5)));
    selector->AddItem(*fresh);
    // This exchange starts from a record whose item now belongs to another parent. Detaching it
    // blindly would pull it out of that container.
    selector->SetIndex(0);
    EXPECT_EQ(&moved->GetParent(), other.Get()) << "the exchange leaves another container's child alone";
    EXPECT_EQ(&fresh->GetParent(), selector.Get());
}

TEST_F(SelectorTest, RemovingItemsShiftsTheIndexAndNeverReattaches)
{
    selector->SetIndex(2);
    // Removing an entry before the shown one moves the index from 2 to 1, so that it still names
    // the same item.
    selector->RemoveItem(0);
    EXPECT_EQ(selector->GetIndex(), 1u);
    EXPECT_EQ(&selector->GetItem(1), items[2].Get());
    EXPECT_EQ(&items[2]->GetParent(), selector.Get()) << "the shown item stays shown";
    // The one retain left is that of the items vector.
    EXPECT_EQ(items[0]->GetRetainCount(), 1u) << "the selector's retain is gone";

    selector->RemoveItem(1);
    // The index drops from 1 to 0 and names items[1], although nothing is attached: after this
    // removal, index and child no longer agree.
    EXPECT_EQ(selector->GetIndex(), 0u) << "the shown one removed: the index names the one before";
    EXPECT_EQ(selector->GetNumChildren(), 0u) << "and nothing takes its place";
    // Only one item is left, so position 5 is out of range and must change nothing.
    selector->RemoveItem(5);
    EXPECT_EQ(selector->GetNumItems(), 1u);

    // This child was attached with SetParent and not AddItem, so it is in no list.
    Reference<RAZ::Object> loose = Make();
    loose->SetParent(*selector);
    selector->Clear();
    EXPECT_EQ(&loose->GetParent(), &Null()) << "Clear detaches children that are not items";
    EXPECT_EQ(items[1]->GetRetainCount(), 1u);
}

TEST_F(SelectorTest, AnItemDestroyedWhileRegisteredIsDroppedAtTheNextChange)
{
    {
        // The item lives on the stack and ends with this block while the selector still lists it,
        // so the list must cope with entries that have died.
        Sized gone(Size(500, 500));
        selector->AddItem(gone);
        EXPECT_EQ(selector->GetNumItems(), 4u);
    }
    selector->EnableAutoSize(true, true);
    RAZ::Detail::UpdateNow(*selector);
    // The result combines the width of items[2] and the height of items[0]; the 500 x 500 entry
    // must not count.
    EXPECT_EQ(selector->layoutData.measured, Size(30, 40)) << "a dead entry is not measured";
    EXPECT_EQ(&selector->SetIndex(2), items[2].Get());
    EXPECT_EQ(selector->GetNumItems(), 3u);
    // Index 3 belonged to the dead entry. The change to index 2 dropped it, so 3 is now past the
    // end.
    EXPECT_EQ(&selector->SetIndex(3), &Null());
    selector->Clear();
}

TEST_F(SelectorTest, AutoSizeTakesTheLargestItemNotTheShownOne)
{
    // The first item's style asks for 70 x 5 with a margin of 1 on every side; the
    // selector's own style pads by 1, 2, 3, 4.
    Reference<Style, false> wide(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("wide")));
    Data::Detail::Setter<const Size>::Store(*wide, Key("size"), Size(70, 5));
    Data::Detail::Setter<const Margin>::Store(*wide, Key("margin"), Margin(1, 1, 1, 1));
    items[0]->SetStyle(*wide);
    Reference<Style, false> padded(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("padded")));
    Data::Detail::Setter<const Margin>::Store(*padded, Key("padding"), Margin(1, 2, 3, 4));
    selector->SetStyle(*padded);
    // The shown item is 30 x 20, too small to account for either expected size.
    selector->SetIndex(2);
    struct Row
    {
        bool on, measure;
        Size expected;
        const char* what;
    };
    // Measured, the first item counts as 72 wide (70 + 2) and 42 high (its own 40 + 2); padding
    // adds 1 + 3 and 2 + 4, giving 76 x 48. By style size alone its height is 5 + 2 = 7, so the
    // result is 76 x 13.
    for (const Row& r : {Row{true, true, Size(72 + 4, 42 + 6), "measured: the largest of every item, margins in"},
                         Row{true, false, Size(72 + 4, 7 + 6), "style sizes: the items are not measured"}})
    {
        selector->EnableAutoSize(r.on, r.measure);
        RAZ::Detail::UpdateNow(*selector);
        EXPECT_EQ(selector->layoutData.measured, r.expected) << r.what;
    }
    // The last row enabled sizing without measuring, and that combination reads as 1.
    EXPECT_EQ(selector->autoSize, 1);
}
} // namespace
