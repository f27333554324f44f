/*
 * Edits groups and zones through their normal calls, then steps the network's history back and
 * forth and checks that the state follows. The tests watch group identifiers and order, component
 * order, zone order, properties, trims and sample paths. Undo and Redo act on the network's single
 * history, so the count and order of edits in a test decide what each call takes back. The helpers
 * read groups and zones from the live lists, because a removal ends the life of references held
 * from before.
 */
#include "sampler_v3/tests/support.h"

#include <gtest/gtest.h>

namespace SamplerTest
{
namespace
{
using SamplerV3::GroupImpl;
using SamplerV3::ZoneImpl;

std::vector<u32> GroupIds(const SamplerV3::ComponentImpl& c)
{
    std::vector<u32> ids;
    for (const SamplerV3::Group& g : c.groups)
        ids.push_back(g.id);
    return ids;
}

std::vector<u32> ComponentKeys(const ChunkRig& rig)
{
    std::vector<u32> keys;
    for (const Zove::Component& c : rig.engine->GetComponents())
        keys.push_back(c.GetKey().value);
    return keys;
}

// position must be below the group's zone count, as the walk does not test for the end. Looking
// the zone up at each call lets a test find it again after an undo without relying on an old
// reference.
ZoneImpl& ZoneAt(SamplerV3::Group& g, u32 position)
{
    SamplerV3::Zone* z = g.zones.GetFirst();
    for (u32 i = 0; i < position; ++i)
        z = z->GetNext();
    return static_cast<ZoneImpl&>(*z);
}

// std::search returns the end of the range when the bytes are not found.
bool Holds(const Strova::Array<u8>& record, const ByteList& bytes)
{
    return std::search(record.GetData(), record.GetData() + record.GetSize(), bytes.begin(), bytes.end()) !=
           record.GetData() + record.GetSize();
}
} // namespace

TEST(SamplerUndo, AddedGroupsUndoToTheSameCounterAndRedoUnderTheSameIdentifier)
{
    ChunkRig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    const u16 next = c.nextGroupId;
    const u16 id = SamplerV3::Group::Create(c).id;
    rig.network->Undo();
    EXPECT_EQ(GroupIds(c), (std::vector<u32>{0}));
    EXPECT_EQ(c.nextGroupId, next);
    rig.network->Redo();
    EXPECT_EQ(GroupIds(c), (std::vector<u32>{0, id}));
    EXPECT_EQ(c.nextGroupId, u16(id + 1));
}

TEST(SamplerUndo, GroupRemovalAndMovesUndoInPlaceWithZonesAndComponentOrder)
{
    ChunkRig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    SamplerV3::Group::Create(c);
    auto& middle = static_cast<GroupImpl&>(*c.groups.GetFirst()->GetNext());
    SamplerV3::Group::Create(c);
    middle.SetOutput(4);
    rig.AddZone(middle, L"one.wav", 100).SetProperty(Testing::FakeSamplerEngine::kNoteKey.value, DSP::Integral32(61));
    rig.AddZone(middle, L"two.wav", 100).SetTrim({10, 20});
    // Component order is a list of its own in the engine, apart from group order, so it is
    // recorded and compared separately.
    const std::vector<u32> order = ComponentKeys(rig);

    // middle must not be used after this; the restored group is looked up again as back.
    middle.Discard(true);
    EXPECT_EQ(GroupIds(c), (std::vector<u32>{0, 2}));
    // One Undo restores the group with its output and both zones, while the earlier steps that set
    // them stay done.
    rig.network->Undo();
    ASSERT_EQ(GroupIds(c), (std::vector<u32>{0, 1, 2}));
    auto& back = static_cast<GroupImpl&>(*c.groups.GetFirst()->GetNext());
    EXPECT_EQ(back.GetOutput(), 4u);
    ASSERT_EQ(back.zones.GetCount(), 2u);
    EXPECT_EQ(ZoneAt(back, 0).GetProperty(Testing::FakeSamplerEngine::kNoteKey.value, DSP::Integral32(0)).AsInt(), 61);
    EXPECT_EQ(ZoneAt(back, 1).sample->GetName(), Strova::MakeView(L"two.wav"));
    EXPECT_EQ(ComponentKeys(rig), order);
    rig.network->Redo();
    EXPECT_EQ(GroupIds(c), (std::vector<u32>{0, 2}));
    // Brings group 1 back so that the move starts from {0, 1, 2}.
    rig.network->Undo();

    // A move, and its undo: group order and component order alike.
    static_cast<GroupImpl&>(*c.groups.GetLast()).SetIndex(0);
    EXPECT_EQ(GroupIds(c), (std::vector<u32>{2, 0, 1}));
    EXPECT_NE(ComponentKeys(rig), order);
    rig.network->Undo();
    EXPECT_EQ(GroupIds(c), (std::vector<u32>{0, 1, 2}));
    EXPECT_EQ(ComponentKeys(rig), order);
    rig.network->Redo();
    EXPECT_EQ(GroupIds(c), (std::vector<u32>{2, 0, 1}));
}

TEST(SamplerUndo, ResetAndPasteUndoTheGroupsComponents)
{
    ChunkRig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    auto& g = static_cast<GroupImpl&>(*c.groups.GetFirst());
    g.SetOutput(5);
    g.Reset();
    EXPECT_EQ(g.GetOutput(), 0u);
    rig.network->Undo();
    EXPECT_EQ(g.GetOutput(), 5u);
    rig.network->Redo();
    EXPECT_EQ(g.GetOutput(), 0u);

    auto& other = static_cast<GroupImpl&>(SamplerV3::Group::Create(c));
    other.SetOutput(7);
    // Output 7 comes from the copied group. Its undo must return to the 0 left by the redone
    // Reset, not to the earlier 5.
    g.Paste(other.Copy().GetView());
    EXPECT_EQ(g.GetOutput(), 7u);
    rig.network->Undo();
    EXPECT_EQ(g.GetOutput(), 0u);
}

TEST(SamplerUndo, ZoneAdditionsRemovalsAndEditsUndo)
{
    ChunkRig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    // Sets the identifier the next group gets, so the record bytes checked below do not depend on
    // the starting counter.
    c.nextGroupId = 3;
    SamplerV3::Group& g = SamplerV3::Group::Create(c);
    for (const wchar_t* path : {L"a.wav", L"b.wav", L"c.wav"})
        rig.AddZone(g, path, 100);
    ZoneAt(g, 2).SetProperty(Testing::FakeSamplerEngine::kNoteKey.value, DSP::Integral32(64));
    // A fourth zone puts the removed one in the middle, so redo is visible as d.wav moving up to
    // position 2.
    rig.AddZone(g, L"d.wav", 100);

    // The third zone goes and comes back third, with its property.
    ZoneAt(g, 2).Discard();
    EXPECT_TRUE(Holds(rig.network->GetNewest()->GetPrev()->GetRecord(), {0xAF, 0x92, 0x48, 0x89, 0x03, 0x00, 0x02, 0x00}));
    rig.network->Undo();
    ASSERT_EQ(g.zones.GetCount(), 4u);
    EXPECT_EQ(ZoneAt(g, 2).sample->GetName(), Strova::MakeView(L"c.wav"));
    EXPECT_EQ(ZoneAt(g, 2).GetProperty(Testing::FakeSamplerEngine::kNoteKey.value, DSP::Integral32(0)).AsInt(), 64);
    rig.network->Redo();
    EXPECT_EQ(ZoneAt(g, 2).sample->GetName(), Strova::MakeView(L"d.wav"));
    rig.network->Undo();

    // An edit and its undo; set and back inside one edit leaves no step.
    ZoneImpl& z = ZoneAt(g, 0);
    z.SetTrim({5, 50});
    rig.network->Undo();
    EXPECT_EQ(z.GetTrim(), (SamplerV3::FrameRange{0, 100}));
    rig.network->Redo();
    EXPECT_EQ(z.GetTrim(), (SamplerV3::FrameRange{5, 50}));
    const auto* newest = rig.network->GetNewest();
    {
        // edit joins both calls into one step until the scope closes. The fade-out ends where it
        // began, so the newest step must still be the one from before.
        const auto edit = z.Begin();
        z.SetFadeOut(0.5f);
        z.SetFadeOut(0.0f);
    }
    EXPECT_EQ(rig.network->GetNewest(), newest);

    // An added zone: undo takes the last one away, redo brings one back on its path.
    rig.AddZone(g, L"e.wav", 100);
    rig.network->Undo();
    EXPECT_EQ(g.zones.GetCount(), 4u);
    rig.network->Redo();
    ASSERT_EQ(g.zones.GetCount(), 5u);
    EXPECT_EQ(g.zones.GetLast()->sample->GetName(), Strova::MakeView(L"e.wav"));
    // The file does not exist: the redone zone plays the placeholder.
    EXPECT_TRUE(g.zones.GetLast()->sample->missing);
}

// A sample path in the zone's record and in an addition's redo: a character beyond U+FFFF goes out
// as its surrogate pair and comes back whole; other paths keep their units.
TEST(SamplerUndo, SamplePathsComeBackAsTheyWereNamed)
{
    struct Case
    {
        const wchar_t* path;
        ByteList record; // the path's count and units
    };
    // U+1F3B9 less 0x10000 is 0xF3B9: its top bits, 0x3C, give the unit 0xD83C and its low ten,
    // 0x3B9, give 0xDFB9. With the k that makes a count of three units, each stored low byte
    // first.
    const Case cases[] = {
        {L"\U0001F3B9k", {3, 0, 0x3C, 0xD8, 0xB9, 0xDF, 'k', 0}},
        {L"\u00E9\uFFFF", {2, 0, 0xE9, 0, 0xFF, 0xFF}},
    };
    for (const Case& k : cases)
    {
        ChunkRig rig;
        SamplerV3::Group& g = SamplerV3::Group::Create(rig.Component());
        rig.AddZone(g, k.path, 100);
        // The zone goes and comes back through the step of its addition, so the path has passed
        // through that step before the zone is encoded below.
        rig.network->Undo();
        ASSERT_EQ(g.zones.GetCount(), 0u);
        rig.network->Redo();
        ASSERT_EQ(g.zones.GetCount(), 1u);
        const ZoneImpl& zone = static_cast<const ZoneImpl&>(*g.zones.GetFirst());
        EXPECT_EQ(W(zone.sample->GetName()), k.path);

        Strova::Array<u8> bytes;
        Strova::Data::Encoder encoder(bytes);
        zone.Encode(encoder);
        const ByteList record = ToBytes(bytes);
        // Compares just the start of the record, where the path is; what follows it is not checked
        // here.
        EXPECT_EQ(ByteList(record.begin(), record.begin() + k.record.size()), k.record);
        Strova::Data::Decoder decoder(bytes.GetView());
        const SamplerV3::Zone* copy = SamplerV3::Zone::Decode(g, decoder);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(W(copy->sample->GetName()), k.path);
    }
}

// A zone read from its record (a copy, a move to another group) redoes with what it read, not
// as the fresh zone its addition alone makes.
TEST(SamplerUndo, ADecodedZoneRedoesWithItsState)
{
    ChunkRig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    SamplerV3::Group& g = SamplerV3::Group::Create(c);
    ZoneImpl& original = rig.AddZone(g, L"a.wav", 100);
    original.SetProperty(Testing::FakeSamplerEngine::kNoteKey.value, DSP::Integral32(64));
    {
        // Makes the decoded zone one step, and its scope must close before Undo runs. The
        // original's property was set outside it and stays.
        Zove::Transaction step(c.GetModule(), Strova::MakeView(L"Copy"));
        Strova::Array<u8> bytes;
        Strova::Data::Encoder encoder(bytes);
        original.Encode(encoder);
        Strova::Data::Decoder decoder(bytes.GetView());
        ASSERT_NE(SamplerV3::Zone::Decode(g, decoder), nullptr);
    }
    rig.network->Undo();
    EXPECT_EQ(g.zones.GetCount(), 1u);
    rig.network->Redo();
    ASSERT_EQ(g.zones.GetCount(), 2u);
    const SamplerV3::Zone& copy = *g.zones.GetLast();
    // The fallback is 0, so a copy redone as a fresh zone would give 0 here instead of 64.
    EXPECT_EQ(copy.GetProperty(Testing::FakeSamplerEngine::kNoteKey.value, DSP::Integral32(0)).AsInt(), 64);
}
} // namespace SamplerTest

namespace SamplerTest
{
// Zones are found by position from either end of the group: every position of groups of odd and
// even size names its own zone, for the record and for its undo and redo.
TEST(SamplerUndo, EveryZonePositionNamesItsZoneInOddAndEvenGroups)
{
    for (u32 count : {1u, 2u, 5u, 6u})
    {
        ChunkRig rig;
        SamplerV3::ComponentImpl& c = rig.Component();
        SamplerV3::Group& g = SamplerV3::Group::Create(c);
        for (u32 i = 0; i < count; ++i)
            rig.AddZone(g, L"a.wav", 100);
        for (u32 i = 0; i < count; ++i)
            EXPECT_EQ(ZoneAt(g, i).GetPosition(), i) << count;
        // Each zone gets a start equal to its position, so a step that names the wrong zone leaves
        // a wrong start behind. Zone 0 keeps its start of 0 and differs from the untouched {0,
        // 100} by the 10.
        for (u32 i = 0; i < count; ++i)
            ZoneAt(g, i).SetTrim({static_cast<Strova::s32>(i), 10});
        // Each trim is its own step, so count undos take them back, the last zone's first.
        for (u32 i = 0; i < count; ++i)
            rig.network->Undo();
        for (u32 i = 0; i < count; ++i)
            EXPECT_EQ(ZoneAt(g, i).GetTrim(), (SamplerV3::FrameRange{0, 100})) << count << " at " << i;
        for (u32 i = 0; i < count; ++i)
            rig.network->Redo();
        for (u32 i = 0; i < count; ++i)
            EXPECT_EQ(ZoneAt(g, i).GetTrim(), (SamplerV3::FrameRange{static_cast<Strova::s32>(i), 10})) << count << " at " << i;
    }
}
} // namespace SamplerTest
