/*
 * Drives edits on the map as the mouse and the zone widgets would, then reads the outcome from the
 * model: key and velocity ranges, roots, selection, and the name of the newest undo step. EditRig
 * finds the widget that shows a zone and sends it the transaction messages of a drag; Keys and
 * Velocities unpack the range the drag left behind. Tests add groups and zones, call Make to build
 * the content, and select what the edit should act on before they start it.
 */
#include "app/orisca/editor/tests/map_fixture.h"
#include "orisca/group_edit.h"
#include "app/utilities.h"
#include "quib/library.h"
#include "strova/glx/log.h"
#include "strova/system/files/system_info.h"
#include "testing/temp_folder.h"
#include "testing/captured_channel.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/system/osx/keys.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/osx/window.h"
#include "strova/glx/window.h"

#include <gtest/gtest.h>

#include <functional>

namespace OriscaViewTest
{
namespace
{
using OriscaX::MapContent;
namespace RAZ = Strova::RAZ;

// Holds modifier keys down for a scope by writing the application's own state. The destructor
// clears to 0 instead of restoring the earlier bits, so nested guards would release the outer
// one's keys too.
struct Modifiers
{
    explicit Modifiers(u8 bits) { Strova::System::OSX::App::Acquire().m_modifiers = bits; }
    ~Modifiers() { Strova::System::OSX::App::Acquire().m_modifiers = 0; }
};

struct EditRig : ContentRig
{
    // Matches by the identity of the model zone, not by its range, so zones on the same keys stay
    // distinct. The cast passes over children that aren't zone widgets. A zone without a widget
    // throws, which fails the test at once.
    MapContent::Zone& ObjectOf(const Zone& zone)
    {
        for (auto* c = content->GetFirstChild(); c; c = c->GetNextSibling())
            if (auto* z = dynamic_cast<MapContent::Zone*>(c); z && z->zone.Get() == &zone) return *z;
        throw std::runtime_error("no zone object");
    }
    // One gesture on the zone's handle: begin, the widget's new rectangle, perform, end.
    void Gesture(const Zone& zone, u32 handle, const RAZ::Rect& to)
    {
        // The rectangle is set between begin and perform: begin sees the zone where it was, and
        // perform sees where the widget has gone. The end message then closes the step.
        MapContent::Zone& z = ObjectOf(zone);
        RAZ::TransactionMsg::Emit(z, RAZ::kTransactionBegin, handle);
        z.SetRect(to);
        RAZ::TransactionMsg::Emit(z, RAZ::kTransactionPerform, handle);
        RAZ::TransactionMsg::Emit(z, RAZ::kTransactionEnd, handle);
        RAZ::Detail::UpdateNow(*content);
    }
    // Makes n real zones in the holder group and lists their samples. The holder gains zones by
    // this, so a test that counts dropped zones needs another group as its target.
    Strova::Reference<DSP::SampleRefList> Samples(u32 n, Group& holder)
    {
        Strova::Reference<DSP::SampleRefList> list(new (Strova::Detail::Heap()) DSP::SampleRefList());
        for (u32 i = 0; i < n; ++i)
        {
            Zone& z = rig.NewZone(holder);
            list->GetValue().Push(DSP::SampleRef{Strova::Reference<const DSP::Sample>(z.sample.Get()), 0, 0xFFFFFFFFu});
        }
        return list;
    }
};

// Low key and width in keys, from the two low bytes of the range word. The second number is a
// width, not a high key: 10 | 4 << 8 gives {10, 4}, which covers keys 10 to 13.
std::pair<int, int> Keys(const Zone& z)
{
    const u32 r = OriscaX::GetKeyVelRange(z);
    return {int(r & 0xFF), int((r >> 8) & 0xFF)};
}
// Low velocity and width in steps, from the two high bytes. The full range is {0, 128}; a width of
// 128 still fits its byte, and the unsigned shift leaves nothing above it to mask.
std::pair<int, int> Velocities(const Zone& z)
{
    const u32 r = OriscaX::GetKeyVelRange(z);
    return {int((r >> 16) & 0xFF), int(r >> 24)};
}
} // namespace

TEST(OriscaMapEditing, SplitVelocityGivesTheRemainderToTheLastZone)
{
    EditRig t;
    Group& g = t.rig.NewGroup();
    Strova::Array<Strova::Reference<Zone>> zones;
    for (int i = 0; i < 3; ++i)
        zones.Push(Strova::Reference<Zone>(&t.rig.NewZone(g, 10, 12)));
    t.Make();
    MapContent::SplitVelocity(*t.ui, zones);
    // 128 / 3 is 42, so the zones start at 0, 42 and 84 in list order, and the last one takes 128
    // - 84 = 44 to reach the top.
    EXPECT_EQ(Velocities(*zones[0]), (std::pair<int, int>{0, 42}));
    EXPECT_EQ(Velocities(*zones[1]), (std::pair<int, int>{42, 42}));
    EXPECT_EQ(Velocities(*zones[2]), (std::pair<int, int>{84, 44}));
    EXPECT_EQ(Keys(*zones[2]), (std::pair<int, int>{10, 12})) << "keys unchanged";
    EXPECT_EQ(NewestStep(*t.rig.network), L"Split Velocity");
}

TEST(OriscaMapEditing, DropPreviewsAndTheZonesTheyBecome)
{
    struct Case
    {
        u32 count;
        // The mouse's y gives the row and with it the width; x gives the keys. Wide previews stack
        // on the same keys: at width 32, key 120 falls in the block from 3 * 32 = 96. Previews one
        // key wide sit side by side from the mouse's key.
        RAZ::Point mouse;
        std::vector<int> keys;
        int width;
    } cases[] = {
        {4, RAZ::Point(120.0f, 100.0f), {96, 96, 96, 96}, 32}, // row 18: min(128 / 4, 60)
        {3, RAZ::Point(40.0f, 10.0f), {40, 41, 42}, 1},
    };
    for (const Case& c : cases)
    {
        EditRig t;
        Group& holder = t.rig.NewGroup(L"holder");
        auto samples = t.Samples(c.count, holder);
        Group& target = t.rig.NewGroup(L"target");
        MapContent& m = t.Make();
        // The drop lands in the selected group, so the target has to be selected before it.
        t.ui->SelectGroup(target, false);
        m.PreviewDrop(*samples, c.mouse);
        ASSERT_EQ(m.previews.GetSize(), c.count);
        std::vector<int> keys;
        for (auto& p : m.previews)
        {
            // Preview rectangles are in key units, so x is the low key the dropped zone will get.
            keys.push_back(int(Strova::Get<1>(p)->GetRect().origin.x));
            EXPECT_EQ(int(Strova::Get<1>(p)->GetRect().size.width), c.width);
        }
        EXPECT_EQ(keys, c.keys);
        m.Drop();
        // This has to be an ASSERT: the loop below indexes c.keys once per zone, and a surplus
        // zone would read past its end.
        ASSERT_EQ(target.zones.GetCount(), c.count);
        u32 i = 0;
        for (const Zone& z : target.zones)
        {
            EXPECT_EQ(Keys(z), (std::pair<int, int>{c.keys[i], c.width}));
            EXPECT_EQ(OriscaX::GetRootKey(z), c.width == 1 ? c.keys[i] : 60) << "one key: its own root";
            ++i;
        }
        EXPECT_EQ(NewestStep(*t.rig.network), L"Open Sample");
        m.ClearPreviews();
    }
}

TEST(OriscaMapEditing, TheDragLineIsWrittenOnlyWhenThePreviewMoves)
{
    EditRig t;
    Group& holder = t.rig.NewGroup(L"holder");
    auto samples = t.Samples(2, holder);
    MapContent& m = t.Make();
    Testing::CapturedChannel captured(RAZ::log);
    m.PreviewDrop(*samples, RAZ::Point(40.0f, 10.0f));
    m.PreviewDrop(*samples, RAZ::Point(40.0f, 10.0f));
    EXPECT_EQ(captured.Count("MapContent::OnDragOver"), 1) << "a repeat of the same place";
    m.PreviewDrop(*samples, RAZ::Point(41.0f, 10.0f));
    // The count runs from the start of the capture: one line for key 40, one for key 41, none for
    // the repeat.
    EXPECT_EQ(captured.Count("MapContent::OnDragOver"), 2);
    m.ClearPreviews();
}

TEST(OriscaMapEditing, ABandTouchingAnEdgeSelects)
{
    EditRig t;
    Group& g = t.rig.NewGroup();
    Zone& left = t.rig.NewZone(g, 10, 10);
    Zone& right = t.rig.NewZone(g, 40, 10);
    MapContent& m = t.Make();
    t.ui->DeselectAllZones();
    m.bandOrigin = RAZ::Point(20.0f, 0.0f); // the left zone's right edge
    // The point is the band's extent from its origin, not a position. The band covers x from 20 to
    // 25 and meets the left zone, keys 10 to 20, just at its edge.
    m.BandTo(RAZ::Point(5.0f, 64.0f), false);
    EXPECT_EQ(Zones(*t.ui), (std::vector<const Zone*>{&left}));
    // 20 + 25 = 45 reaches into the right zone, which starts at 40, while the left one is still
    // touched.
    m.BandTo(RAZ::Point(25.0f, 64.0f), false);
    EXPECT_EQ(Zones(*t.ui), (std::vector<const Zone*>{&left, &right}));
    // From 45 to 46 the band lies inside the right zone and clear of the left.
    m.bandOrigin = RAZ::Point(45.0f, 0.0f);
    m.BandTo(RAZ::Point(1.0f, 1.0f), false);
    EXPECT_EQ(Zones(*t.ui), (std::vector<const Zone*>{&right})) << "without Shift the missed zone leaves";
}

TEST(OriscaMapEditing, BodyDragMovesSelectedZonesAndRootsUnlessOption)
{
    for (bool option : {false, true})
    {
        EditRig t;
        Group& g = t.rig.NewGroup();
        Zone& a = t.rig.NewZone(g, 10, 4, 12);
        Zone& b = t.rig.NewZone(g, 30, 4, 32);
        t.Make();
        t.ui->SelectZone(a, false);
        t.ui->SelectZone(b, true);
        Modifiers held(option ? u8(Strova::System::kModifierOption) : u8(0));
        // Only a's widget is moved, by 15 - 10 = 5 keys. The same 5 is added to b, and to both
        // roots (12 to 17, 32 to 37) unless Option is held.
        t.Gesture(a, 4, RAZ::Rect(15.0f, 0.0f, 4.0f, 128.0f));
        EXPECT_EQ(Keys(a).first, 15);
        EXPECT_EQ(Keys(b).first, 35) << "the whole selection moves";
        EXPECT_EQ(OriscaX::GetRootKey(a), option ? 12 : 17);
        EXPECT_EQ(OriscaX::GetRootKey(b), option ? 32 : 37);
        EXPECT_EQ(NewestStep(*t.rig.network), L"Edit Zones");
    }
}

TEST(OriscaMapEditing, OptionOnAnEdgeEditsTheFadeWhenTheFeatureIsOn)
{
    for (bool feature : {false, true})
    {
        Testing::TempFolder home;
        // The user support path is pointed at the temporary folder before the library is acquired,
        // so what is looked up under that path comes from there.
        Strova::System::Detail::SetPath(Strova::System::kPathUserSupport, home.Wide("support/").GetView());
        Strova::Reference<Quib::Library, false> library =
            Quib::Library::Acquire(0x00627554, L"Morvaine", L"Tessaline", Strova::Key("Standard"));
        if (feature) Tessaline::GetFeatures().entries.push_back({0xDCC57DF3u, true});
        {
            // The inner block destroys the rig before the features are dropped and the library is
            // released.
            EditRig t;
            Group& g = t.rig.NewGroup();
            Zone& a = t.rig.NewZone(g, 10, 12);
            t.Make();
            t.ui->SelectZone(a, false);
            // Option is held in both passes, so the feature alone decides between a fade and a
            // resize.
            Modifiers held(Strova::System::kModifierOption);
            // The left edge pulled 3 keys to the right (handle 3: low-key column, middle row).
            t.Gesture(a, 3, RAZ::Rect(13.0f, 0.0f, 9.0f, 128.0f));
            if (feature)
            {
                EXPECT_EQ(Keys(a), (std::pair<int, int>{10, 12})) << "the range stays";
                EXPECT_EQ(OriscaX::GetKeyVelFade(a) & 0xFF, 3u) << "the low-key fade rises by 3";
            }
            else
            {
                // The far edge stays at 22: the low key goes to 10 + 3 and the width to 12 - 3.
                EXPECT_EQ(Keys(a), (std::pair<int, int>{13, 9})) << "without the feature the edge resizes";
                EXPECT_EQ(OriscaX::GetKeyVelFade(a) & 0xFF, 0u);
            }
        }
        // Feature entries outlive the rig, so they are dropped here to keep them out of the next
        // pass and later tests.
        Tessaline::DropFeatures();
        library = nullptr;
    }
}

TEST(OriscaMapEditing, ANearEdgePulledOverTheFarEdgeKeepsTheFarEdge)
{
    // The widget lets a near edge run up to the far one (width 0) and reports fractions on the way;
    // the zone must keep its far edge and at least one key or velocity step.
    struct Case
    {
        int low, width, velocityWidth;
        // Handles number a three-by-three grid by rows: handle % 3 is the key column and handle /
        // 3 the velocity row. So 0 is the low corner, 1 the low velocity edge, 3 and 5 the key
        // edges, 4 the body.
        u32 handle;
        RAZ::Rect widget;
        // Fractions go to the nearest step: 11.6 becomes 12, leaving 14 - 12 = 2 keys, and 40.4
        // becomes 40, leaving 64 - 40 = 24 steps. A near edge then stops one short of the far
        // edge, so 14.0 gives key 13 with width 1.
        std::pair<int, int> keys, velocities;
    } cases[] = {
        {10, 1, 128, 3, RAZ::Rect(10.75f, 0.0f, 0.25f, 128.0f), {10, 1}, {0, 128}}, // a quarter key short
        {10, 1, 128, 3, RAZ::Rect(11.0f, 0.0f, 0.0f, 128.0f), {10, 1}, {0, 128}},
        {10, 4, 128, 3, RAZ::Rect(14.0f, 0.0f, 0.0f, 128.0f), {13, 1}, {0, 128}},
        {10, 4, 128, 3, RAZ::Rect(11.6f, 0.0f, 2.4f, 128.0f), {12, 2}, {0, 128}}, // an ordinary pull
        {10, 4, 64, 0, RAZ::Rect(14.0f, 64.0f, 0.0f, 0.0f), {13, 1}, {63, 1}},     // the low corner
        {10, 4, 64, 1, RAZ::Rect(10.0f, 40.4f, 4.0f, 23.6f), {10, 4}, {40, 24}},   // the low edge, fractions
        {10, 4, 128, 5, RAZ::Rect(10.0f, 0.0f, 0.0f, 128.0f), {10, 1}, {0, 128}},  // the far edge onto the near one
    };
    for (const Case& c : cases)
    {
        EditRig t;
        Group& g = t.rig.NewGroup();
        Zone& a = t.rig.NewZone(g, c.low, c.width, 12);
        OriscaX::SetVelRange(a, 0, c.velocityWidth);
        t.Make();
        t.ui->SelectZone(a, false);
        t.Gesture(a, c.handle, c.widget);
        EXPECT_EQ(Keys(a), c.keys) << "handle " << c.handle << " at " << c.widget.origin.x;
        EXPECT_EQ(Velocities(a), c.velocities) << "handle " << c.handle;
        // The root stays at 12 even where the new range, such as key 13 alone, no longer contains
        // it.
        EXPECT_EQ(OriscaX::GetRootKey(a), 12) << "a resize keeps the root";
    }
}

TEST(OriscaMapEditing, ANarrowZoneKeepsABodyToMoveBy)
{
    // The whole keyboard in 640 pixels: a one-key zone is 5 pixels wide, less than two 8-pixel edges.
    EditRig t;
    Strova::Reference<Strova::System::Window> platform(new (*Strova::Detail::kStandardAllocator)
                                                         Strova::System::Detail::NullWindow());
    Strova::Reference<RAZ::Window, false> window(new (*Strova::Detail::kStandardAllocator)
                                                     RAZ::Window(*platform, Strova::Detail::gNullObject));
    Group& g = t.rig.NewGroup();
    Zone& narrow = t.rig.NewZone(g, 10, 1);
    Zone& wide = t.rig.NewZone(g, 40, 12);
    t.Make();
    // Five pixels a key makes 128 keys 640 pixels wide; two pixels a velocity step makes the map
    // 256 high.
    t.content->scale = RAZ::Scale(5.0f, 2.0f);
    t.content->SetParent(*window->container);
    auto hover = [&](const Zone& zone, float key) {
        // The mouse is given in window pixels, hence the scale. Velocity 64 is mid-height, so the
        // hit stays in the middle row and just the column varies.
        window->SetMousePosition(RAZ::Point(key * 5.0f, 64.0f * 2.0f));
        MapContent::Zone& z = t.ObjectOf(zone);
        z.OnMouseOver(0, 0);
        return int(z.part);
    };
    EXPECT_EQ(hover(narrow, 10.5f), 4) << "the middle of a one-key zone moves it";
    EXPECT_EQ(hover(narrow, 10.1f), 3) << "its edges still resize";
    EXPECT_EQ(hover(narrow, 10.9f), 5);
    // Key 41 is 5 pixels into the zone, inside the 8-pixel edge; key 42 is 10 pixels in and hits
    // the body.
    EXPECT_EQ(hover(wide, 41.0f), 3) << "a wide zone keeps its 8-pixel edges";
    EXPECT_EQ(hover(wide, 42.0f), 4);
    // The window is declared after the rig and is destroyed first, so the content is taken out of
    // it while both still exist.
    t.content->Detach();
}

TEST(OriscaMapEditing, ACancelledGesturePutsTheZonesBack)
{
    EditRig t;
    Group& g = t.rig.NewGroup();
    Zone& a = t.rig.NewZone(g, 10, 4, 12);
    MapContent& m = t.Make();
    t.ui->SelectZone(a, false);
    const std::wstring before = NewestStep(*t.rig.network);
    MapContent::Zone& z = t.ObjectOf(a);
    RAZ::TransactionMsg::Emit(z, RAZ::kTransactionBegin, 4u);
    z.SetRect(RAZ::Rect(30.0f, 0.0f, 4.0f, 128.0f));
    RAZ::TransactionMsg::Emit(z, RAZ::kTransactionPerform, 4u);
    // Perform writes to the model straight away, before the gesture ends, so a cancel has real
    // changes to take back: the range and the root.
    EXPECT_EQ(Keys(a).first, 30);
    RAZ::TransactionMsg::Emit(z, RAZ::kTransactionCancel, 4u);
    EXPECT_EQ(Keys(a).first, 10);
    EXPECT_EQ(OriscaX::GetRootKey(a), 12);
    EXPECT_EQ(m.draggedZone, nullptr);
    EXPECT_EQ(NewestStep(*t.rig.network), before) << "no step";
}

TEST(OriscaMapEditing, AStillClickOnOneOfASelectionSelectsItAloneAtRelease)
{
    EditRig t;
    Group& g = t.rig.NewGroup();
    Zone& a = t.rig.NewZone(g, 10, 4);
    Zone& b = t.rig.NewZone(g, 30, 4);
    t.Make();
    t.ui->SelectZone(a, false);
    t.ui->SelectZone(b, true);
    MapContent::Zone& z = t.ObjectOf(a);
    // Begin on a zone already selected must not reduce the selection, or a drag could no longer
    // move both zones.
    RAZ::TransactionMsg::Emit(z, RAZ::kTransactionBegin, 4u);
    EXPECT_EQ(Zones(*t.ui).size(), 2u) << "the selection holds during the gesture";
    // No perform came between begin and end, which is what makes this a still click.
    RAZ::TransactionMsg::Emit(z, RAZ::kTransactionEnd, 4u);
    EXPECT_EQ(Zones(*t.ui), (std::vector<const Zone*>{&a}));
}

TEST(OriscaMapEditing, RemovingEveryZoneOfTheOnlyGroupLeavesOneEmptyGroup)
{
    EditRig t;
    Group& g = t.rig.NewGroup();
    t.rig.NewZone(g, 10, 4);
    t.rig.NewZone(g, 30, 4);
    MapContent& m = t.Make();
    t.ui->SelectAllZones();
    m.RemoveSelection();
    // One group remains, without zones; the test leaves open whether it is the old group or a
    // fresh one.
    ASSERT_EQ(t.rig.Component().groups.GetCount(), 1u);
    EXPECT_TRUE(t.rig.Component().groups.GetFirst()->zones.Empty());
    EXPECT_EQ(NewestStep(*t.rig.network), L"Remove Zones");
}

TEST(OriscaMapEditing, NewGroupMovesTheSelectionAndAssignMakesOneGroupEach)
{
    EditRig t;
    Group& g = t.rig.NewGroup();
    t.rig.NewZone(g, 10, 4);
    t.rig.NewZone(g, 30, 4);
    t.Make();
    t.ui->SelectAllZones();
    // The template argument picks the form: true makes a new group for each selected zone, false
    // one new group for the whole selection. Two zones therefore add two groups to the one that
    // stays behind empty.
    MapContent::MoveToNewGroups<true>(*t.ui);
    EXPECT_EQ(t.rig.Component().groups.GetCount(), 3u);
    EXPECT_TRUE(g.zones.Empty());
    EXPECT_EQ(Zones(*t.ui).size(), 2u) << "the copies are selected";
    EXPECT_EQ(NewestStep(*t.rig.network), L"Reassign Group");
    t.ui->SelectAllZones();
    MapContent::MoveToNewGroups<false>(*t.ui);
    EXPECT_EQ(t.rig.Component().groups.GetLast()->zones.GetCount(), 2u);
}
} // namespace OriscaViewTest

namespace OriscaViewTest
{
// The moves copy each zone into its new group: a redo must bring the copies back where they
// were, with their roots, not as zones over the whole keyboard.
TEST(OriscaMapEditing, MovedZonesRedoWithTheirRangesAndRoots)
{
    struct Case
    {
        const char* what;
        // Each move is given the spare group, though Set Group alone uses it.
        std::function<void(OriscaX::Interface&, Group&)> move;
    };
    const Case cases[] = {
        {"Assign to Groups", [](OriscaX::Interface& ui, Group&) { MapContent::MoveToNewGroups<true>(ui); }},
        {"New Group", [](OriscaX::Interface& ui, Group&) { MapContent::MoveToNewGroups<false>(ui); }},
        {"Set Group", [](OriscaX::Interface& ui, Group& other) { ui.SetGroup(other); }},
    };
    for (const Case& c : cases)
    {
        EditRig t;
        Group& g = t.rig.NewGroup();
        Group& other = t.rig.NewGroup();
        t.rig.NewZone(g, 10, 4, 12);
        // A velocity range and a root of its own make this zone differ from the first in every
        // value a copy could lose.
        OriscaX::SetVelRange(t.rig.NewZone(g, 30, 4, 33), 20, 50);
        t.Make();
        t.rig.Run();
        t.ui->SelectAllZones();
        c.move(*t.ui, other);
        t.rig.Run();
        t.rig.network->Undo();
        t.rig.Run();
        t.rig.network->Redo();
        t.rig.Run();
        std::vector<std::pair<u32, int>> zones;
        // Walking the groups in order skips emptied ones by itself, so one expected list serves
        // the three moves, however many groups each leaves.
        for (Group* x = t.rig.Component().groups.GetFirst(); x; x = x->GetNext())
            for (Zone* z = x->zones.GetFirst(); z; z = z->GetNext())
                zones.emplace_back(OriscaX::GetKeyVelRange(*z), OriscaX::GetRootKey(*z));
        EXPECT_EQ(zones, (std::vector<std::pair<u32, int>>{{10u | 4u << 8 | 128u << 24, 12},
                                                           {30u | 4u << 8 | 20u << 16 | 50u << 24, 33}}))
            << c.what;
    }
}
} // namespace OriscaViewTest
