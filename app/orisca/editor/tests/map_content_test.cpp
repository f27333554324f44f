/*
 * Tests the map's content object, which holds one child per visible zone. The tests cover the
 * order of these children, their reuse in a rebuild, the measured size, the group lock, the
 * protection of a dragged zone and the redraws on clock ticks. Changes to zones or selection only
 * mark the content for update, so a test calls UpdateNow before it looks at the children again.
 */
#include "app/orisca/editor/tests/map_fixture.h"
#include "orisca/group_edit.h"
#include "strova/glx/desktop.h"
#include "strova/glx/layout_data.h"
#include "strova/glx/scenes.h"
#include "strova/system/base/atomic.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace OriscaViewTest
{
namespace
{
using OriscaX::MapContent;

// Order casts every child without a check, so it relies on the content holding zone objects only.
struct OrderRig : ContentRig
{
    // The sampler zones in child order (later children lie on top).
    std::vector<const Zone*> Order() const
    {
        std::vector<const Zone*> out;
        for (auto* c = content->GetFirstChild(); c; c = c->GetNextSibling())
            out.push_back(static_cast<MapContent::Zone*>(c)->zone.Get());
        return out;
    }
};
} // namespace

TEST(OriscaMapContent, SortKeys)
{
    struct Case
    {
        int low, width;
        bool selected;
        u32 key;
    } cases[] = {
        {0, 128, false, 0x00000000u},  // the whole keyboard: lowest
        {0, 1, false, 0x00007F00u},    // one key
        {36, 12, false, 0x00247400u},  // 0x8000 - 12 * 256
        {36, 12, true, 0x01247400u},   // selected above every unselected zone
        {127, 1, false, 0x007F7F00u},
    };
    for (const Case& c : cases)
    {
        // Packs the low key into byte 0 and the width into byte 1. The key is low * 65536 + 0x8000
        // - width * 256, plus 0x01000000 when selected: 36 and 12 give 0x240000 + 0x7400. A higher
        // low key therefore outranks width, and at the same low key the narrower zone lies on top.
        const u32 range = u32(c.low) | u32(c.width) << 8 | 0x80000000u;
        EXPECT_EQ(MapContent::SortKey(range, c.selected), c.key) << c.low << " " << c.width << " " << c.selected;
    }
}

TEST(OriscaMapContent, ChildOrderFollowsSortKeysAndEqualKeysKeepTheEarlierZoneOnTop)
{
    OrderRig t;
    Group& g = t.rig.NewGroup();
    Zone& wide = t.rig.NewZone(g, 0, 128);
    Zone& first = t.rig.NewZone(g, 0, 12);
    Zone& second = t.rig.NewZone(g, 0, 12);
    Zone& high = t.rig.NewZone(g, 60, 12);
    MapContent& c = t.Make();
    // Clears the selection first, so that only position and width decide the order.
    t.ui->DeselectAllZones();
    Strova::RAZ::Detail::UpdateNow(c);
    // Wide has key 0, first and second share 0x7400, and high has 0x3C7400. Of the two equal ones
    // the earlier zone comes later in the list and so lies on top.
    EXPECT_EQ(t.Order(), (std::vector<const Zone*>{&wide, &second, &first, &high}));
    t.ui->SelectZone(wide, false);
    Strova::RAZ::Detail::UpdateNow(c);
    EXPECT_EQ(t.Order(), (std::vector<const Zone*>{&second, &first, &high, &wide})) << "selected zones on top";
}

TEST(OriscaMapContent, ARebuildReusesItsZoneObjects)
{
    OrderRig t;
    Group& g = t.rig.NewGroup();
    // The highest low key is 119 and the greatest width 8, so no zone reaches beyond key 126.
    for (int i = 0; i < 2000; ++i)
        t.rig.NewZone(g, i % 120, 1 + i % 8);
    MapContent& c = t.Make();
    std::vector<const Strova::RAZ::Core::Object*> before;
    for (auto* o = c.GetFirstChild(); o; o = o->GetNextSibling())
        before.push_back(o);
    ASSERT_EQ(before.size(), 2000u);
    c.Update();
    Strova::RAZ::Detail::UpdateNow(c);
    std::vector<const Strova::RAZ::Core::Object*> after;
    for (auto* o = c.GetFirstChild(); o; o = o->GetNextSibling())
        after.push_back(o);
    // Sorted by address, as the question is whether the same objects exist, not in which order
    // they lie.
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before) << "the same objects, none made anew";
    t.Align();
    // Selected zones fill a separate list, so only the sum is fixed: six points for each zone.
    EXPECT_EQ(c.points[OriscaX::MapContent::kFills].GetSize() + c.points[OriscaX::MapContent::kSelectedFills].GetSize(),
              2000u * 6u);
}

TEST(OriscaMapContent, MeasuresTheWholePlaneWithoutZones)
{
    OrderRig t;
    MapContent& c = t.Make();
    Strova::RAZ::Detail::LayoutData data;
    // Called directly on fresh layout data, so the size comes from this handler alone.
    MapContent::OnAccommodate(c, data);
    EXPECT_EQ(data.measured.width, 128.0f);
    EXPECT_EQ(data.measured.height, 128.0f);
    EXPECT_EQ(c.GetNumChildren(), 0u);
}

TEST(OriscaMapContent, GroupLockEnablesOnlyTheSelectedGroupsZones)
{
    OrderRig t;
    Group& a = t.rig.NewGroup();
    Group& b = t.rig.NewGroup();
    t.rig.NewZone(a, 0, 12);
    t.rig.NewZone(b, 20, 12);
    MapContent& c = t.Make();
    // Reads the flags in child order, which changes with the selection.
    auto enabled = [&]
    {
        std::vector<bool> out;
        for (auto* o = c.GetFirstChild(); o; o = o->GetNextSibling())
            out.push_back((static_cast<MapContent::Zone*>(o)->flags & MapContent::Zone::kEnabled) != 0);
        return out;
    };
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true})) << "lock off";
    OriscaX::EnableGroupLock(*t.rig.engine, true);
    EXPECT_TRUE(OriscaX::GroupLockEnabled(*t.rig.engine));
    // Selecting a lifts its zone above b's: the keys are now 0x01007400 and 0x00147400, so the
    // list starts with b.
    t.ui->SelectGroup(a, false);
    Strova::RAZ::Detail::UpdateNow(c);
    EXPECT_EQ(enabled(), (std::vector<bool>{false, true})) << "b's zone first (unselected), then a's";
    t.ui->SelectGroup(b, true);
    Strova::RAZ::Detail::UpdateNow(c);
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true}));
}

TEST(OriscaMapContent, ANotificationDuringADragKeepsTheZoneObjects)
{
    OrderRig t;
    Group& g = t.rig.NewGroup();
    Zone& z = t.rig.NewZone(g, 0, 12);
    MapContent& c = t.Make();
    auto* object = c.GetFirstChild();
    // A set draggedZone holds back the rebuild that the new zone below would otherwise cause, so
    // the object under the drag is not replaced.
    c.draggedZone = &z;
    t.rig.NewZone(g, 40, 12);
    Strova::RAZ::Detail::UpdateNow(c);
    EXPECT_EQ(c.GetNumChildren(), 1u) << "the dragged object survives";
    EXPECT_EQ(c.GetFirstChild(), object);
    c.draggedZone = nullptr;
    // The rebuild held back during the drag is asked for again here.
    c.Update();
    Strova::RAZ::Detail::UpdateNow(c);
    EXPECT_EQ(c.GetNumChildren(), 2u) << "the next update rebuilds";
}

TEST(OriscaMapContent, SeveralNoteChangesBetweenTicksRedrawOnce)
{
    OrderRig t;
    MapContent& c = t.Make();
    c.OnClock(0.016f);
    const u32 first = c.clockRedraws;
    EXPECT_EQ(first, 1u) << "the first tick draws";
    c.OnClock(0.016f);
    EXPECT_EQ(c.clockRedraws, first) << "an idle tick requests nothing";
    auto& keys = const_cast<OriscaX::Keyboard&>(t.rig.engine->GetKeyboardMt());
    // Moves the change counter on by three with no tick between. The two ticks that follow may add
    // one redraw in all, so it matters that the counter moved, not how far.
    for (int i = 0; i < 3; ++i)
        Strova::System::AtomicStore(keys.changes, keys.changes + 1, Strova::System::kRelease);
    c.OnClock(0.016f);
    c.OnClock(0.016f);
    EXPECT_EQ(c.clockRedraws, first + 1);
}
} // namespace OriscaViewTest
