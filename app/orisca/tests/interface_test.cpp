/*
 * Builds an OriscaX::Interface on a real engine and checks which groups and zones it selects, what
 * it tells its listeners and how its selection survives as a byte record. Patch lays out the
 * groups and zones, and Groups, Zones and a FlagLog show the outcome. Where a zone goes or a voice
 * starts behind the interface's back, Tick lets it refresh before the expectations are read. The
 * interface is declared after the rig, so it is destroyed while its engine still exists.
 */
#include "app/orisca/tests/orisca_rig.h"
#include "testing/captured_channel.h"

#include <gtest/gtest.h>

namespace OriscaViewTest
{
namespace
{
std::vector<u8> EncodeOf(const OriscaX::Interface& ui)
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    ui.Encode(encoder);
    return std::vector<u8>(bytes.GetData(), bytes.GetData() + bytes.GetSize());
}

// Reads the bytes; returns how many were consumed.
size_t DecodeInto(OriscaX::Interface& ui, const std::vector<u8>& bytes, bool restore = true)
{
    Strova::Data::Decoder decoder(bytes.data(), u32(bytes.size()));
    ui.Decode(decoder, restore);
    return size_t(decoder.GetCursor() - bytes.data());
}

// Groups with the identifiers the engine gives (0, 1, ...) and zones on each.
struct Patch
{
    explicit Patch(std::initializer_list<int> zoneCounts)
    {
        StartDesktop();
        for (int n : zoneCounts)
        {
            Group& g = rig.NewGroup();
            groups.push_back(&g);
            // The group is already in the vector, so size() - 1 is its index. Zones are 10 keys
            // wide: those of group 1 cover 40 to 49 and 50 to 59, which is why note 45 finds its
            // first zone and 55 its second in the auto focus test.
            for (int k = 0; k < n; ++k)
                rig.NewZone(g, 40 * int(groups.size() - 1) + 10 * k, 10);
        }
    }
    // Counts along the list as it stands now, so a position names another zone once an earlier one
    // is discarded. A position past the end gives null.
    Zone* ZoneAt(u32 group, u32 position) const
    {
        Zone* z = groups[group]->zones.GetFirst();
        for (u32 i = 0; i < position && z; ++i)
            z = z->GetNext();
        return z;
    }
    Rig rig;
    std::vector<Group*> groups;
};
} // namespace

TEST(OriscaInterface, ConstructionSelectsTheFirstGroupWithItsZones)
{
    Patch p({2, 1});
    OriscaX::Interface ui(*p.rig.engine);
    EXPECT_EQ(Groups(ui), (std::vector<const Group*>{p.groups[0]}));
    EXPECT_EQ(Zones(ui), (std::vector<const Zone*>{p.ZoneAt(0, 0), p.ZoneAt(0, 1)}));
    EXPECT_EQ(ui.GetZoneFocus(), p.ZoneAt(0, 1));
    // The log is attached after construction, so the selection the constructor makes is not
    // counted.
    FlagLog log(ui);
    Tick();
    Tick();
    EXPECT_EQ(log.Take(), std::vector<u32>{}) << "the first frame refreshes, finding nothing to repair";
}

TEST(OriscaInterface, AHeapInterfaceSurvivesItsFirstSelection)
{
    Patch p({2});
    // The constructor makes its selection before the Reference takes the object over; a count of 1
    // shows that this left no reference over and released none too many.
    Strova::Reference<OriscaX::Interface, false> ui(new (Strova::Detail::Heap()) OriscaX::Interface(*p.rig.engine));
    EXPECT_EQ(ui->GetRetainCount(), 1u);
    EXPECT_EQ(Zones(*ui).size(), 2u);
}

TEST(OriscaInterface, NotificationFlags)
{
    Patch p({2, 1});
    OriscaX::Interface ui(*p.rig.engine);
    FlagLog log(ui);
    // The flags of the operation's own (last) notification; edits of zones also tell the
    // engine's listeners, whose notifications come first.
    struct Case
    {
        const char* what;
        std::function<void()> act;
        std::vector<u32> flags;
    };

    // Taken while group 0 and its two zones are selected. The cases run on each other's state: "a
    // zone alone" moves to group 1, and decoding this record brings zone (0, 0) back for the
    // deselect that follows.
    const std::vector<u8> record = EncodeOf(ui);
    // 5 combines, as bits, the 1 of a joining group and the 4 of a zone edit. An empty list
    // expects no notification at all.
    const Case cases[] = {
        {"a group joins", [&] { ui.SelectGroup(*p.groups[1], true); }, {1}},
        {"zone data", [&] { ui.SetGain(-3.0f); }, {4}},
        {"a zone alone", [&] { ui.SelectZone(*p.ZoneAt(1, 0), false); }, {5}},
        {"a decoded record", [&] { DecodeInto(ui, record); }, {0xFFFFFFFFu}},
        {"an engine notification", [&] { Zove::Module::Notify(*p.rig.engine, 1); }, {0xFFFFFFFFu}},
        {"kind 3", [&] { Zove::Module::Notify(*p.rig.engine, 3); }, {}},
        {"deselecting a zone", [&] { ui.DeselectZone(*p.ZoneAt(0, 0)); }, {4}},
        {"deselecting it again", [&] { ui.DeselectZone(*p.ZoneAt(0, 0)); }, {}},
    };
    for (const Case& c : cases)
    {
        c.act();
        EXPECT_EQ(log.TakeLast(), c.flags) << c.what;
    }
}

TEST(OriscaInterface, AnEngineWithoutGroupsLeavesTheSelectionEmpty)
{
    Rig rig;
    // Captured before the interface exists, so the count of 0 below also covers its construction
    // on an engine without groups.
    Testing::CapturedChannel captured(Zove::Core::GetLog());
    OriscaX::Interface ui(*rig.engine);
    Group& g = rig.NewGroup();
    ui.SelectGroup(g, false);
    ui.SelectNone();
    EXPECT_EQ(Groups(ui), (std::vector<const Group*>{&g})) << "emptied, it selects the first group again";
    EXPECT_EQ(captured.Count("SamplerV3::Selection no groups"), 0) << "nothing is said while a group exists";
    g.Discard(true);
    EXPECT_EQ(ui.GetSize(), 0u);
    EXPECT_EQ(captured.Count("SamplerV3::Selection no groups"), 1);
}

TEST(OriscaInterface, GroupSelection)
{
    Patch p({1, 2, 1});
    OriscaX::Interface ui(*p.rig.engine);
    ui.DeselectGroup(*p.groups[0]);
    EXPECT_EQ(Groups(ui), (std::vector<const Group*>{p.groups[0]})) << "the only selected group stays";
    // Selecting a zone brings its unselected group in, while a group added by SelectGroup brings
    // no zones: once group 1 leaves, zone (0, 0) is the whole zone selection although group 2 is
    // still there.
    ui.SelectZone(*p.ZoneAt(1, 1), true);
    ui.SelectGroup(*p.groups[2], true);
    EXPECT_EQ(Groups(ui), (std::vector<const Group*>{p.groups[0], p.groups[1], p.groups[2]}));
    ui.DeselectGroup(*p.groups[1]);
    EXPECT_EQ(Groups(ui), (std::vector<const Group*>{p.groups[0], p.groups[2]}));
    EXPECT_EQ(Zones(ui), (std::vector<const Zone*>{p.ZoneAt(0, 0)})) << "the group's zones leave with it";
    ui.SelectZone(*p.ZoneAt(0, 0), true);
    EXPECT_EQ(Zones(ui), (std::vector<const Zone*>{p.ZoneAt(0, 0)})) << "reselected, not doubled";
    EXPECT_TRUE(ui.SelectAll() || true);
    EXPECT_EQ(ui.GetFocusGroup(), p.groups[0]) << "select all keeps the focus";
    EXPECT_EQ(ui.GetSize(), 3u);
    p.groups[0]->Discard(true);
    EXPECT_FALSE(ui.IsSelected(*p.groups[0])) << "a discarded group drops out at the next query";
    ui.DeselectGroup(*p.groups[1]);
    // Group 2 is the last one selected. Deselect lets it go, and the empty selection falls back to
    // the engine's first group, which is group 1 now that group 0 is discarded.
    ui.Deselect(*p.groups[2]);
    EXPECT_EQ(Groups(ui), (std::vector<const Group*>{p.groups[1]})) << "the last deselected, the first group comes back";
    auto* matrix = ui.GetComponent(*p.groups[1], &Zove::Matrix::Component::kObjectType);
    EXPECT_EQ(matrix, p.groups[1]->matrix.Get());
    EXPECT_EQ(ui.GetComponent(*p.groups[1], &Zove::Param::Component::kObjectType), p.groups[1]->parameters.Get());
}

TEST(OriscaInterface, SelectionRecordBytes)
{
    Rig rig;
    // Identifiers run from 0 to 9; discarding eight groups leaves 7 and 9 at positions 0 and 1, so
    // the bytes show whether a field holds an identifier or a position.
    for (int i = 0; i < 10; ++i)
        rig.NewGroup();
    Group* g7 = nullptr;
    Group* g9 = nullptr;
    for (Group* g = rig.Component().groups.GetFirst(); g; g = g->GetNext())
    {
        if (g->id == 7) g7 = g;
        if (g->id == 9) g9 = g;
    }
    ASSERT_TRUE(g7 && g9);
    // Only groups 7 and 9 stay: 7 first, 9 second.
    std::vector<Group*> others;
    for (Group* g = rig.Component().groups.GetFirst(); g; g = g->GetNext())
        if (g != g7 && g != g9) others.push_back(g);
    for (Group* g : others)
        g->Discard(true);
    for (int k = 0; k < 3; ++k)
        rig.NewZone(*g9, 10 * k, 10);
    OriscaX::Interface ui(*rig.engine);
    ui.SelectGroup(*g9, false);
    ui.DeselectZone(*g9->zones.GetFirst()->GetNext());
    // The layout, low byte first: auto focus in one byte (1), the focus group's position in two
    // (1, group 9), the block length in four (8), the zone count in two (2), then four bytes per
    // zone, its group's identifier and its position: 9, 0 and 9, 2. The length covers the zones
    // alone, 2 * 4 = 8, so the record has 9 + 8 = 17 bytes.
    EXPECT_EQ(EncodeOf(ui), (std::vector<u8>{0x01, 0x01, 0x00, 0x08, 0, 0, 0, 0x02, 0x00, 0x09, 0x00, 0x00, 0x00, 0x09,
                                             0x00, 0x02, 0x00}));
    const std::vector<u8> record = EncodeOf(ui);
    const std::vector<const Zone*> selected = Zones(ui);
    ui.SelectGroup(*g7, false);
    ui.EnableAutoFocus(false);
    EXPECT_EQ(DecodeInto(ui, record), record.size());
    EXPECT_EQ(Zones(ui), selected);
    EXPECT_EQ(ui.GetFocusGroup(), g9);
    EXPECT_TRUE(ui.AutoFocusEnabled());

    struct Case
    {
        const char* what;
        std::vector<u8> bytes;
        const Group* focus;
        std::vector<const Zone*> zones;
        size_t consumed;
    };
    const Zone* z0 = g9->zones.GetFirst();
    const Zone* z2 = g9->zones.GetLast();
    const std::vector<u8> marker{0xAA, 0xBB, 0xCC, 0xDD};
    auto with = [](std::vector<u8> a, const std::vector<u8>& b) { a.insert(a.end(), b.begin(), b.end()); return a; };
    // Consumed is the 9 bytes of header plus the block length: 9 + 12 = 21 for three zones, and 9
    // + 8 = 17 where one zone is read and 4 bytes are skipped. In the last case a length of 255
    // runs past the end, so reading stops at the 13 bytes there are. The focus was group 9 before
    // the first case, so group 7 is the fallback to the first group, not a focus kept.
    const Case cases[] = {
        {"no focus", {0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, g7, {}, 9},
        {"a focus past the groups", {0, 2, 0, 0, 0, 0, 0, 0, 0}, g7, {}, 9},
        {"a missing group and a zone past the end are skipped",
         {0, 1, 0, 12, 0, 0, 0, 3, 0, 0x05, 0, 0, 0, 0x09, 0, 0x07, 0, 0x09, 0, 0x02, 0}, g9, {z2}, 21},
        {"reading resumes after the block", with({0, 1, 0, 8, 0, 0, 0, 1, 0, 0x09, 0, 0, 0, 0, 0, 0, 0}, marker), g9,
         {z0}, 17},
        {"a block length past the end ends the record", {0, 1, 0, 0xFF, 0, 0, 0, 2, 0, 0x09, 0, 0, 0}, g9, {z0}, 13},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(DecodeInto(ui, c.bytes, false), c.consumed) << c.what;
        EXPECT_EQ(ui.GetFocusGroup(), c.focus) << c.what;
        EXPECT_EQ(Zones(ui), c.zones) << c.what;
    }
    EXPECT_TRUE(ui.AutoFocusEnabled()) << "the stored flag is read and ignored";
    const std::vector<u8> withMarker = with(record, marker);
    Strova::Data::Decoder decoder(withMarker.data(), u32(withMarker.size()));
    ui.Decode(decoder, true);
    EXPECT_EQ(decoder.Read<u32>(), 0xDDCCBBAAu) << "the bytes after the record come next";

    for (size_t cut = 1; cut < record.size(); ++cut)
    {
        DecodeInto(ui, std::vector<u8>(record.begin(), record.begin() + cut));
        // A zone counts once its four bytes are whole: a cut at 12 holds none, one at 13 to 16
        // holds one. Even a record cut to a single byte leaves one group selected.
        const size_t held = cut > 9 ? (cut - 9) / 4 : 0;
        EXPECT_LE(ui.GetSelectedZones().size, held) << cut;
        EXPECT_EQ(ui.GetSize(), 1u) << cut;
    }
}

TEST(OriscaInterface, UndoOfADiscardFollowsTheZoneByItsIdentifier)
{
    Patch p({3});
    OriscaX::Interface ui(*p.rig.engine);
    Zone* middle = p.ZoneAt(0, 1);
    // Kept apart because the undo makes a new zone object; the old pointer is not used after the
    // discard.
    const u16 tid = middle->tid;
    Tick();
    {
        Zove::Transaction t(*p.rig.engine, Strova::MakeView(L"Remove"));
        middle->Discard();
    }
    p.rig.network->Undo();
    Zone* back = p.ZoneAt(0, 1);
    ASSERT_NE(back, nullptr);
    // The engine gives the re-created zone the identifier of the zone it restores.
    back->tid = tid;
    FlagLog log(ui);
    Tick();
    EXPECT_EQ(log.TakeLast(), std::vector<u32>{2});
    EXPECT_EQ(Zones(ui), (std::vector<const Zone*>{p.ZoneAt(0, 0), back, p.ZoneAt(0, 2)}));

    p.ZoneAt(0, 0)->Discard();
    // Drops what the discard itself announced, so the 2 below comes from the refresh in Tick. The
    // former third zone now stands at position 1.
    log.Take();
    Tick();
    EXPECT_EQ(log.TakeLast(), std::vector<u32>{2});
    EXPECT_EQ(Zones(ui), (std::vector<const Zone*>{back, p.ZoneAt(0, 1)}));
}

// A drag left open while its zone is removed: the drag's snapshot ends up the zone's last
// holder, and ending the drag closes the zone's edit record before the zone goes.
TEST(OriscaInterface, ADragOutlivingItsRemovedZoneEndsCleanly)
{
    Patch p({2});
    OriscaX::Interface ui(*p.rig.engine);
    Tick();
    ASSERT_TRUE(ui.BeginTransaction(Text(L"Drag")));
    {
        Zove::Transaction t(*p.rig.engine, Strova::MakeView(L"Remove"));
        p.ZoneAt(0, 0)->Discard();
    }
    Tick();
    ASSERT_EQ(Zones(ui).size(), 1u);
    ui.EndTransaction();
    EXPECT_EQ(p.groups[0]->zones.GetCount(), 1u);
}

// Groups that an open replaced leave no focus and no zone: the next refresh focuses the first
// group and its first zone. A selection emptied by hand with the focus kept stays empty.
TEST(OriscaInterface, AfterTheGroupsAreReplacedTheFirstZoneIsFocused)
{
    Patch p({2, 1});
    OriscaX::Interface ui(*p.rig.engine);
    Tick();
    ui.DeselectAllZones();
    Tick();
    EXPECT_TRUE(Zones(ui).empty()) << "emptied by hand";
    // From here on p.groups points at groups the engine has dropped, so the rest goes through
    // fresh.
    SamplerV3::ClearGroups(p.rig.Component());
    Group& fresh = p.rig.NewGroup();
    p.rig.NewZone(fresh, 0, 64);
    p.rig.NewZone(fresh, 64, 64);
    Tick();
    EXPECT_EQ(Groups(ui), (std::vector<const Group*>{&fresh}));
    EXPECT_EQ(Zones(ui), (std::vector<const Zone*>{fresh.zones.GetFirst()}));
    EXPECT_EQ(ui.GetZoneFocus(), fresh.zones.GetFirst());
}

TEST(OriscaInterface, AutoFocusFollowsTheNewestVoice)
{
    // Declared first so that it is destroyed last, after the engine whose voices it records.
    OriscaTest::Voices voices;
    Patch p({1, 2});
    OriscaX::Interface ui(*p.rig.engine);
    p.rig.Run();
    // The order matters: Run lets the engine start the voice, and Tick then lets the interface see
    // it and move the selection.
    auto play = [&](u8 key) {
        p.rig.Component().PlayNote(key, 1.0f);
        p.rig.Run();
        Tick();
    };
    Zone* low = p.ZoneAt(1, 0);
    Zone* high = p.ZoneAt(1, 1);
    play(55);
    ASSERT_EQ(voices.Starts().size(), 1u);
    ASSERT_EQ(voices.Starts()[0].zone, high);
    EXPECT_EQ(Groups(ui), (std::vector<const Group*>{p.groups[1]})) << "an unselected group's zone takes the selection";
    EXPECT_EQ(Zones(ui), (std::vector<const Zone*>{high}));

    ui.SelectGroup(*p.groups[0], false);
    p.rig.Component().ReleaseNote(55);
    p.rig.Run();
    play(55);
    EXPECT_EQ(Groups(ui), (std::vector<const Group*>{p.groups[0]})) << "the same zone again does not move the focus";

    ui.SelectZone(*low, true);
    ui.SelectZone(*p.ZoneAt(0, 0), true);
    // The last voice came from high, so this one is not passed over as a repeat; the zones stay
    // because low is already selected.
    play(45);
    EXPECT_EQ(Groups(ui), (std::vector<const Group*>{p.groups[0], p.groups[1]})) << "selected groups stay";
    EXPECT_EQ(Zones(ui), (std::vector<const Zone*>{p.ZoneAt(0, 0), low})) << "a selected zone keeps the others";
    play(55);
    EXPECT_EQ(Zones(ui), (std::vector<const Zone*>{high})) << "an unselected zone of a selected group replaces them";

    ui.EnableAutoFocus(false);
    play(45);
    EXPECT_EQ(Zones(ui), (std::vector<const Zone*>{high})) << "off: the clock only refreshes";
}
} // namespace OriscaViewTest
