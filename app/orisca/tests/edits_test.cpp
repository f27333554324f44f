/*
 * Drives an OriscaX::Interface through whole edits on a small engine and checks the zones, groups,
 * selection and undo history they leave. Drag-style edits run between BeginTransaction and
 * EndTransaction or CancelTransaction and count from the state at the start, so repeating a call
 * does not add up. Structural edits take a Zove::Transaction opened by the caller, while the named
 * group edits record a step of their own. Each test builds its own Editing, so nothing carries
 * over between them.
 */
#include "app/orisca/tests/orisca_rig.h"

#include <cmath>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

namespace OriscaViewTest
{
namespace
{
struct Range
{
    // Widths count keys or velocities, so the last one covered is low + width - 1: {40, 10} covers
    // keys 40 to 49.
    int keyLow, keyWidth, velocityLow, velocityWidth;
    bool operator==(const Range&) const = default;
};
// GoogleTest picks this up by argument type and prints a failed comparison as four numbers instead
// of raw bytes.
std::ostream& operator<<(std::ostream& out, const Range& r)
{
    return out << "(" << r.keyLow << ", " << r.keyWidth << ", " << r.velocityLow << ", " << r.velocityWidth << ")";
}
Range RangeOf(const Zone& z)
{
    const u32 w = OriscaX::GetKeyVelRange(z);
    // One byte per field, lowest first: 0x1E140A28 reads as {40, 10, 20, 30}. The full width of
    // 128 still fits its byte, as 0x80.
    return {int(w & 0xFF), int(w >> 8 & 0xFF), int(w >> 16 & 0xFF), int(w >> 24)};
}

// The common start: one zone over keys 40 to 49 and velocities 20 to 49. The interface comes up
// with it selected, which is why most tests begin a transaction without selecting anything.
struct Editing
{
    Editing()
    {
        StartDesktop();
        group = &rig.NewGroup();
        zone = &rig.NewZone(*group, 40, 10);
        OriscaX::SetVelRange(*zone, 20, 30);
        ui.emplace(*rig.engine);
    }
    Rig rig;
    Group* group;
    Zone* zone;
    // Optional so that it can be built after the group and zone exist; declared last, it is also
    // destroyed before the rig whose engine it was given.
    std::optional<OriscaX::Interface> ui;
};
} // namespace

TEST(OriscaEdits, RangesRelativeToTheSnapshot)
{
    struct Case
    {
        const char* what;
        std::function<void(OriscaX::Interface&)> drag;
        Range range;
    };
    // The exclusive ends are key 50 and velocity 50. A moved start keeps the end: velocity start
    // 10 gives width 50 - 10 = 40, and key start 200 stops at 49. Ends are passed inclusively: key
    // 127 gives 127 - 40 + 1 = 88, velocity 99 gives 99 - 20 + 1 = 80.
    const Case cases[] = {
        {"a start past the end stops one key before it", [](auto& ui) { ui.SetZoneStart(200, false); }, {49, 1, 20, 30}},
        {"a start inside", [](auto& ui) { ui.SetZoneStart(45, false); }, {45, 5, 20, 30}},
        {"a velocity start", [](auto& ui) { ui.SetZoneStart(10, true); }, {40, 10, 10, 40}},
        {"an end below the low", [](auto& ui) { ui.SetZoneEnd(30, false); }, {40, 1, 20, 30}},
        {"the last key as the end", [](auto& ui) { ui.SetZoneEnd(127, false); }, {40, 88, 20, 30}},
        {"a velocity end", [](auto& ui) { ui.SetZoneEnd(99, true); }, {40, 10, 20, 80}},
        {"offsets twice are offsets once",
         [](auto& ui) {
             // Both calls count from {40, 10, 20, 30}; adding to the current range instead would
             // reach {44, 16, 10, 38}.
             ui.IncRegion(2, 3, -5, 4, 1);
             ui.IncRegion(2, 3, -5, 4, 1);
         },
         {42, 13, 15, 34}},
        {"offsets are limited", [](auto& ui) { ui.IncRegion(100, 100, 0, 0, 0); }, {127, 1, 20, 30}},
    };
    for (const Case& c : cases)
    {
        Editing e;
        ASSERT_TRUE(e.ui->BeginTransaction(Text(L"Drag")));
        c.drag(*e.ui);
        e.ui->EndTransaction();
        EXPECT_EQ(RangeOf(*e.zone), c.range) << c.what;
        EXPECT_EQ(NewestStep(*e.rig.network), L"Drag") << c.what;
    }
    // The root key obeys the same rule: 60 at the start plus 5 is 65 after both calls, not 70.
    Editing e;
    ASSERT_TRUE(e.ui->BeginTransaction(Text(L"Drag")));
    e.ui->IncRegion(0, 0, 0, 0, 5);
    e.ui->IncRegion(0, 0, 0, 0, 5);
    EXPECT_EQ(OriscaX::GetRootKey(*e.zone), 65);
    e.ui->EndTransaction();
    // A zone added without a range reads as the full one: low 0, width 128 for keys and velocities
    // alike.
    Zone& unset = OriscaX::AddZone(*e.group, *e.rig.samples.back());
    EXPECT_EQ(OriscaX::GetKeyVelRange(unset), 0x80008000u);
}

TEST(OriscaEdits, FadesLoopsAndTrims)
{
    Editing e;
    e.zone->SetTrim({0, 1000});
    // EnableLoop replaces this one-frame loop by the middle half of the trim: start 1000 / 4 =
    // 250, length 1000 / 2 = 500.
    e.zone->SetLoop({0, 1});
    ASSERT_TRUE(e.ui->BeginTransaction(Text(L"Loop")));
    e.ui->EnableLoop(true);
    EXPECT_EQ(e.zone->GetLoop(), (SamplerV3::FrameRange{250, 500}));
    EXPECT_TRUE(e.zone->LoopEnabled());
    e.ui->EndTransaction();

    // Frames 600 to 899 lie wholly outside the 500-frame trim below, so the loop can only come
    // back if SetTrim works from the loop as it was when the transaction began.
    e.zone->SetLoop({600, 300});
    ASSERT_TRUE(e.ui->BeginTransaction(Text(L"Trim")));
    e.ui->SetTrim(false, 0, 500);
    EXPECT_LE(e.zone->GetLoop().start + e.zone->GetLoop().length, 500) << "the narrower trim squeezes the loop";
    e.ui->SetTrim(false, 0, 1000);
    EXPECT_EQ(e.zone->GetLoop(), (SamplerV3::FrameRange{600, 300})) << "widened again, the loop comes back";
    e.ui->EndTransaction();

    ASSERT_TRUE(e.ui->BeginTransaction(Text(L"Fade")));
    // The last offset, 50, is cut to the velocity width of 30; 2 and 3 fit within the 10 keys.
    e.ui->IncFade(2, 3, 4, 50);
    e.ui->IncFade(2, 3, 4, 50);
    EXPECT_EQ(OriscaX::GetKeyVelFade(*e.zone), 2u | 3u << 8 | 4u << 16 | 30u << 24) << "each fade within its width";
    // The second argument picks the byte: fade 1 goes from 3 to 7 and the others stay.
    e.ui->SetZoneFade(7, 1);
    EXPECT_EQ(OriscaX::GetKeyVelFade(*e.zone), 2u | 7u << 8 | 4u << 16 | 30u << 24);
    e.ui->EndTransaction();
}

TEST(OriscaEdits, SettersOnTheSelectedZones)
{
    Editing e;
    ASSERT_TRUE(e.ui->BeginTransaction(Text(L"Set")));
    e.ui->SetGain(0.0f);
    EXPECT_EQ(OriscaX::GetFloatProperty(*e.zone, OriscaX::kZoneAmp, -1.0f), 1.0f);
    // The tolerance is tight enough to pin the constant: the exact 10 ** (-6 / 20) is 0.501187,
    // about 4e-6 away, and would fail.
    e.ui->SetGain(-6.0f);
    // 2 ** (-6 * 0.16609839) in single precision, from Python.
    EXPECT_NEAR(OriscaX::GetFloatProperty(*e.zone, OriscaX::kZoneAmp, -1.0f), 0.501183, 1e-6);
    e.ui->SetPitch(50.0f);
    EXPECT_EQ(OriscaX::GetFloatProperty(*e.zone, OriscaX::kZonePitch, 0.0f), 36.0f);
    e.ui->SetPan(-3.0f);
    EXPECT_EQ(OriscaX::GetFloatProperty(*e.zone, OriscaX::kZonePan, 0.0f), -1.0f);
    e.ui->SetRoot(200);
    EXPECT_EQ(OriscaX::GetRootKey(*e.zone), 127);
    e.ui->EndTransaction();
}

TEST(OriscaEdits, CancelRestoresEveryZone)
{
    Editing e;
    Zone& second = e.rig.NewZone(*e.group, 70, 5);
    // Both zones must be selected, or an unchanged second zone would say nothing about the cancel.
    e.ui->SelectGroup(*e.group, false);
    const Range first = RangeOf(*e.zone), other = RangeOf(second);
    const u32 historyBefore = e.rig.network->GetPosition();
    ASSERT_TRUE(e.ui->BeginTransaction(Text(L"Drag")));
    e.ui->IncRegion(3, 3, 3, 3, 3);
    e.ui->SetTrim(false, 10, 500);
    e.ui->SetGain(-12.0f);
    e.ui->CancelTransaction();
    EXPECT_EQ(RangeOf(*e.zone), first);
    EXPECT_EQ(RangeOf(second), other);
    EXPECT_EQ(e.zone->GetTrim(), (SamplerV3::FrameRange{0, 1000}));
    EXPECT_EQ(OriscaX::GetFloatProperty(*e.zone, OriscaX::kZoneAmp, 1.0f), 1.0f);
    EXPECT_EQ(e.rig.network->GetPosition(), historyBefore) << "no step is stored";
}

TEST(OriscaEdits, StructuralEdits)
{
    Editing e;
    // The lambda confines a second interface with an empty selection, for which BeginTransaction
    // must refuse to start.
    EXPECT_FALSE([&] {
        OriscaX::Interface empty(*e.rig.engine);
        empty.DeselectAllZones();
        return empty.BeginTransaction(Text(L"Nothing"));
    }());
    Group& extra = e.rig.NewGroup();
    {
        Zove::Transaction t(*e.rig.engine, Strova::MakeView(L"Add"));
        Zone& z = e.ui->AddZone(t, extra, *e.rig.samples.back(), 36, 1, 36);
        // AddZone also moves the selection to the new zone and its group. Only keys were given, so
        // the velocities span all 128.
        EXPECT_EQ(Zones(*e.ui), (std::vector<const Zone*>{&z}));
        EXPECT_EQ(Groups(*e.ui), (std::vector<const Group*>{&extra}));
        EXPECT_EQ(RangeOf(z), (Range{36, 1, 0, 128}));
    }
    {
        Zove::Transaction t(*e.rig.engine, Strova::MakeView(L"Discard"));
        e.ui->Discard(t, *e.group);
    }
    EXPECT_EQ(e.rig.Component().groups.GetCount(), 1u);
    {
        Zove::Transaction t(*e.rig.engine, Strova::MakeView(L"Discard"));
        e.ui->Discard(t, extra);
    }
    ASSERT_EQ(e.rig.Component().groups.GetCount(), 1u) << "the last group is only emptied";
    EXPECT_EQ(extra.zones.GetCount(), 0u);

    e.rig.NewZone(extra, 10, 5);
    Group& full = e.rig.NewGroup();
    e.rig.NewZone(full, 20, 5);
    e.ui->SelectAllZones();
    {
        Zove::Transaction t(*e.rig.engine, Strova::MakeView(L"Clear"));
        e.ui->ClearSelection(t, true);
    }
    // Both groups go with their zones, and a new empty one takes their place and the selection.
    ASSERT_EQ(e.rig.Component().groups.GetCount(), 1u);
    Group* made = e.rig.Component().groups.GetFirst();
    EXPECT_NE(made, &extra);
    EXPECT_NE(made, &full);
    EXPECT_EQ(made->zones.GetCount(), 0u);
    EXPECT_EQ(Groups(*e.ui), (std::vector<const Group*>{made}));
}

TEST(OriscaEdits, NamedGroupEditsAreSingleStepsOverEverySelectedGroup)
{
    Editing e;
    Group& b = e.rig.NewGroup();
    Group& c = e.rig.NewGroup();
    Group& outside = e.rig.NewGroup();
    e.rig.NewZone(b, 60, 2);
    e.ui->SelectGroup(b, true);
    e.ui->SelectGroup(c, true);
    const std::vector<Group*> selected{e.group, &b, &c};

    // Outputs are stereo pairs counted from 0: index 1 is channels 2 * 1 + 1 = 3 and 4.
    e.ui->SetOutput(1);
    EXPECT_EQ(NewestStep(*e.rig.network), L"Set Output 3+4");
    for (Group* g : selected)
        EXPECT_EQ(g->GetOutput(), 1u);
    EXPECT_EQ(outside.GetOutput(), 0u);
    e.rig.network->Undo();
    for (Group* g : selected)
        EXPECT_EQ(g->GetOutput(), 0u) << "one undo restores every group";

    // true writes the high 16 bits, false the low ones. Each call is its own step, so a single
    // undo removes only the 9.
    e.ui->SetVoiceGroup(true, 3);
    e.ui->SetVoiceGroup(false, 9);
    EXPECT_EQ(NewestStep(*e.rig.network), L"Set Voice Group");
    for (Group* g : selected)
        EXPECT_EQ(OriscaX::GetVoiceGroups(*g), 9u | 3u << 16);
    e.rig.network->Undo();
    for (Group* g : selected)
        EXPECT_EQ(OriscaX::GetVoiceGroups(*g), 3u << 16);

    // false replaces the selection and true adds to it: b's one zone plus e.zone make the two that
    // move.
    e.ui->SelectGroup(b, false);
    e.ui->SelectZone(*e.zone, true);
    const u32 moved = 2;
    e.ui->SetGroup(outside);
    EXPECT_EQ(NewestStep(*e.rig.network), L"Reassign Group");
    // Moving creates new zones, so the checks go by count from here on and no longer use e.zone.
    EXPECT_EQ(outside.zones.GetCount(), moved);
    EXPECT_EQ(b.zones.GetCount() + e.group->zones.GetCount(), 0u);
    EXPECT_EQ(e.ui->GetFocusGroup(), &outside);
    Tick();
    EXPECT_EQ(e.ui->GetSelectedZones().size, 0u) << "the moved zones are new objects";
    e.rig.network->Undo();
    EXPECT_EQ(outside.zones.GetCount(), 0u);
    EXPECT_EQ(b.zones.GetCount() + e.group->zones.GetCount(), moved);
}

TEST(OriscaEdits, PropertySetTransactionOverThreeGroups)
{
    Editing e;
    Group& b = e.rig.NewGroup();
    Group& c = e.rig.NewGroup();
    e.ui->SelectGroup(b, true);
    e.ui->SelectGroup(c, true);
    const Strova::Key key{"Probe"};
    {
        auto records = SamplerV3::BeginPropertySetTransaction(*e.ui, Strova::MakeView(L"Set Engine Property"));
        EXPECT_EQ(records->GetValue().GetSize(), 3u);
        for (Group* g : {e.group, &b, &c})
            g->settings->SetIntegral(key, 7u);
    }
    EXPECT_EQ(NewestStep(*e.rig.network), L"Set Engine Property");
    e.rig.network->Undo();
    for (Group* g : {e.group, &b, &c})
        EXPECT_EQ(g->settings->GetIntegral(key, 0u), 0u);
}
} // namespace OriscaViewTest
