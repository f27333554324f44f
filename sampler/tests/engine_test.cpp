/*
 * Tests the sampler engine's live model: its outputs, groups, zones, parameter pages, undo
 * history, routing flags and component body. Each test starts from a fresh EngineRig, changes it
 * through the public calls and compares lists of ids, stored values or flags. Undo and redo can
 * replace a zone or group by a new object, so the tests look it up again by index after such a
 * step. The routing flags are worked out by Refresh, which has to run after a change to the matrix
 * before they are read.
 */
#include "sampler/engine.h"
#include "sampler/kernels.h"
#include "sampler/tests/support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace SamplerV2Test
{
namespace
{
using Sampler::GroupImpl;

// Gives the ids in list order, which lets one comparison cover both which groups exist and where
// they stand.
std::vector<u32> GroupIds(const Sampler::ComponentImpl& c)
{
    std::vector<u32> ids;
    for (const Sampler::Group& g : c.groups)
        ids.push_back(g.id);
    return ids;
}

// The new zone enters the component's list by being constructed, so there is no separate step to
// add it. The local reference holds the sample until the zone has been built on it.
Sampler::Zone& AddZone(Sampler::ComponentImpl& c, u32 frames)
{
    Strova::Reference<DSP::Sample, false> sample(MakeSample(frames));
    return *new (Heap()) Sampler::Zone(c, *sample);
}
// The trim a zone stores: a zone rebuilt from its record on a path the pool cannot load keeps
// the file's trim for the next save.
std::pair<Strova::s32, Strova::s32> StoredTrim(const Sampler::Zone& zone)
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    zone.Store(encoder);
    Strova::s32 trim[2];
    // Store writes the settings without the path in front, so trim start and length are the first
    // eight bytes.
    std::memcpy(trim, bytes.GetData(), 8);
    return {trim[0], trim[1]};
}
} // namespace

TEST(SamplerV2Engine, ConstructionOutputsPolyphonyAndReset)
{
    EngineRig<> rig;
    Sampler::ComponentImpl& c = rig.Component();
    EXPECT_EQ(GroupIds(c), (std::vector<u32>{0}));
    EXPECT_EQ(rig.engine->GetOutputs().GetCount(), 8u);
    EXPECT_EQ(rig.engine->GetInputs().GetCount(), 1u);
    EXPECT_EQ(c.voices.GetBlockCount(), 8u);
    EXPECT_EQ(c.voices.GetRingSize(), 32u);
    EXPECT_EQ(c.maps.GetSize(), 1u); // the null map
    EXPECT_EQ(&c.GetCurrentMap(), c.maps[0].GetObject());

    // Polyphony is kept between 1 and the ring size of 32: 40 becomes 32 and 0 becomes 1.
    c.SetPolyphony(40);
    EXPECT_EQ(c.GetPolyphony(), 32u);
    c.SetPolyphony(0);
    EXPECT_EQ(c.GetPolyphony(), 1u);

    Sampler::Group::Create(*rig.engine).SetOutput(3);
    Sampler::Group::Create(*rig.engine).SetOutput(7);
    // With two outputs left, the last bus is 1, so the groups on 3 and 7 both move there and the
    // one on 0 stays.
    c.SetNumOutput(2);
    EXPECT_EQ(rig.engine->GetOutputs().GetCount(), 2u);
    EXPECT_EQ(rig.GroupAt(0).GetOutput(), 0);
    EXPECT_EQ(rig.GroupAt(1).GetOutput(), 1);
    EXPECT_EQ(rig.GroupAt(2).GetOutput(), 1);
    // The count is held to 255, the most that the single byte for it in the component body can
    // carry.
    c.SetNumOutput(300);
    EXPECT_EQ(c.outputs, 255);
    EXPECT_EQ(rig.engine->GetOutputs().GetCount(), 255u);
    c.SetNumOutput(0);
    EXPECT_EQ(rig.engine->GetOutputs().GetCount(), 0u);
    rig.Run(); // nothing to write to, nothing written

    // Outputs return to 8 and a single group 0 remains, with the next id starting again at 1.
    // Polyphony is not reset: it keeps the 1 set above.
    c.OnReset();
    EXPECT_EQ(rig.engine->GetOutputs().GetCount(), 8u);
    EXPECT_EQ(c.GetPolyphony(), 1u);
    EXPECT_EQ(GroupIds(c), (std::vector<u32>{0}));
    EXPECT_EQ(Sampler::Group::Create(*rig.engine).id, 1u);
}

TEST(SamplerV2Engine, GroupPagesAndSettings)
{
    EngineRig<> slicer;
    GroupImpl& g = slicer.GroupAt(0);
    EXPECT_EQ(g.GetMainPage().count, 6u);
    EXPECT_EQ(g.GetEnginePage().count, 2u);
    EXPECT_EQ(g.GetFxPage().count, 8u);
    EXPECT_EQ(g.GetAmpEnvPage().count, 4u);
    // Without a pad in this configuration, the page points at the group's own placeholder values.
    EXPECT_EQ(g.GetXyPadPage().values, g.noPad);
    EXPECT_EQ(g.GetModEnvPage(1).count, 4u);
    EXPECT_EQ(g.GetModEnvPage(2).count, 0u);
    EXPECT_EQ(g.GetLfoPage(1).count, 4u);
    // The label shown for the first group before one has been set.
    EXPECT_EQ(W(Sampler::GetLabel(g)), L"Slice 01");
    Sampler::SetLabel(g, Strova::MakeView(L"Kick"));
    EXPECT_EQ(W(Sampler::GetLabel(g)), L"Kick");
    EXPECT_FALSE(g.AmpEnvEnabled());
    EXPECT_TRUE(g.SustainEnabled());
    EXPECT_EQ(g.GetAux(0), 0x0600);

    EngineRig<&Testing::FakeSlicerEngine::ConfigureFull> full;
    GroupImpl& f = full.GroupAt(0);
    // The full configuration has six amplitude envelope values instead of four, and the pad's
    // values follow them directly in the same storage, hence the offset of 6.
    EXPECT_EQ(f.GetAmpEnvPage().count, 6u);
    EXPECT_EQ(f.GetXyPadPage().values, f.GetAmpEnvPage().values + 6);
    EXPECT_TRUE(f.AmpEnvEnabled());
    EXPECT_TRUE(f.ModEnvSustainEnabled(2));

    // Copy and paste carry the bus and the label; the target keeps its id.
    g.SetOutput(5);
    // Created second, so it has id 1, which pasting must not overwrite with the source's 0.
    GroupImpl& other = static_cast<GroupImpl&>(Sampler::Group::Create(*slicer.engine));
    other.Paste(g.Copy().GetView());
    EXPECT_EQ(other.GetOutput(), 5);
    EXPECT_EQ(W(Sampler::GetLabel(other)), L"Kick");
    EXPECT_EQ(other.id, 1u);
}

TEST(SamplerV2Engine, ZoneEditsAndTheirUndo)
{
    EngineRig<> rig;
    Sampler::ComponentImpl& c = rig.Component();
    AddZone(c, 1000);
    Sampler::Zone& middle = AddZone(c, 1000);
    const Strova::Reference<Sampler::Zone, false> old(&middle); // kept, to tell it from its stand-in
    AddZone(c, 1000);
    {
        // While this is held, the edits are collected into a single undo step; the scope has to
        // close before Undo is called.
        const auto held = middle.Begin();
        middle.SetTrim(10, 500);
        middle.SetTrim(20, 400);
        middle.SetProperty(Strova::Key("Key"), DSP::Integral32(61));
    }
    EXPECT_EQ(middle.ref.GetTrim(), (std::pair<Strova::s32, Strova::s32>(20, 400)));
    rig.network->Undo(); // one step for the three edits; the zone is replaced
    Sampler::Zone* back = Sampler::GetZone(*rig.engine, 1);
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back, &middle);
    // The replaced zone is out of the list and survives through the reference taken above, so its
    // pointer is no use for reaching the zone now at index 1.
    EXPECT_EQ(middle.GetList(), nullptr);
    EXPECT_EQ(StoredTrim(*back), (std::pair<Strova::s32, Strova::s32>(0, 1000)));
    // 0 is the default passed in, so the property is gone and not merely set back to some earlier
    // number.
    EXPECT_EQ(back->GetProperty(Strova::Key("Key"), DSP::Integral32(0)).AsInt(), 0);
    rig.network->Redo();
    // Redo replaces the zone once more, which makes the pointer fetched after the undo out of
    // date.
    back = Sampler::GetZone(*rig.engine, 1);
    EXPECT_EQ(StoredTrim(*back), (std::pair<Strova::s32, Strova::s32>(20, 400)));
    EXPECT_EQ(back->GetProperty(Strova::Key("Key"), DSP::Integral32(0)).AsInt(), 61);

    // Bringing a discarded zone back must restore its place between the two others as well as its
    // trim.
    back->Discard();
    EXPECT_EQ(c.zones.GetCount(), 2u);
    rig.network->Undo();
    ASSERT_EQ(c.zones.GetCount(), 3u);
    EXPECT_EQ(StoredTrim(*Sampler::GetZone(*rig.engine, 1)), (std::pair<Strova::s32, Strova::s32>(20, 400)));
    // With three zones the last index is 2; one past it gives null.
    EXPECT_EQ(Sampler::GetZone(*rig.engine, 3), nullptr);
}

TEST(SamplerV2Engine, GroupUndoKeepsIdsAndOrder)
{
    EngineRig<> rig;
    Sampler::ComponentImpl& c = rig.Component();
    const u16 id = Sampler::Group::Create(*rig.engine).id;
    EXPECT_EQ(id, 1u);
    rig.network->Undo();
    EXPECT_EQ(GroupIds(c), (std::vector<u32>{0}));
    // Undo takes the counter back along with the group, so the redo gives the group id 1 again and
    // not 2.
    EXPECT_EQ(c.groupIdCounter, 1u);
    rig.network->Redo();
    EXPECT_EQ(GroupIds(c), (std::vector<u32>{0, 1}));

    Sampler::Group::Create(*rig.engine);
    rig.GroupAt(1).SetOutput(4);
    // The discarded group leaves the list but waits in pendingDeletion. The undo below puts it
    // back between 0 and 2, with its output of 4.
    rig.GroupAt(1).Discard(true);
    EXPECT_TRUE(c.pendingDeletion.GetFirst()->IsPendingDeletion());
    EXPECT_EQ(GroupIds(c), (std::vector<u32>{0, 2}));
    rig.network->Undo();
    ASSERT_EQ(GroupIds(c), (std::vector<u32>{0, 1, 2}));
    EXPECT_EQ(rig.GroupAt(1).GetOutput(), 4);
    rig.network->Redo(); // discards the group the undo rebuilt
    EXPECT_EQ(GroupIds(c), (std::vector<u32>{0, 2}));

    // Index 1 now holds the group with id 2; moving it to the front changes the order and no ids.
    rig.GroupAt(1).SetIndex(0);
    EXPECT_EQ(GroupIds(c), (std::vector<u32>{2, 0}));
    rig.network->Undo();
    EXPECT_EQ(GroupIds(c), (std::vector<u32>{0, 2}));
}

TEST(SamplerV2Engine, MatrixAndSettingsFlags)
{
    EngineRig<&Testing::FakeSlicerEngine::ConfigureFull> rig;
    GroupImpl& g = rig.GroupAt(0);
    g.Refresh(false);
    EXPECT_EQ(g.derived.triggerB, 0);
    EXPECT_EQ(g.derived.processA, 0);

    // The 9 in the last byte turns up in neither bus: the second bus reads 0 while its switch is
    // off.
    const Strova::u8 aux[5] = {1, 1, 2, 0, 9};
    g.StoreProperty(Sampler::GroupProperties::kAux, Sampler::ByteView(aux, 5), {});
    g.Refresh(false);
    EXPECT_EQ(g.derived.aux1On, 1);
    EXPECT_EQ(g.derived.aux1Bus, 2);
    EXPECT_EQ(g.derived.aux2On, 0);
    EXPECT_EQ(g.derived.aux2Bus, 0);
    // Of these two bits just 0x40 is up, in step with the first switch being on and the second
    // off.
    EXPECT_EQ(g.derived.block & 0xC0, 0x40);
    EXPECT_EQ(g.parameters->GetStorage().GetProperties(4).flags, 3);
    EXPECT_EQ(g.parameters->GetStorage().GetProperties(5).flags, 2);

    // Initialisers through the global tables: mod envelope 3 alone, then a random source.
    const Sampler::Global& global = *rig.Component().global;
    global.sourceInitialisers.SearchValue(SamplerV3::kSrcModEnv[2])->function(g, 2);
    // Index 2 alone gives 3, so this is the highest index used plus one, not a count of the
    // envelopes in use.
    EXPECT_EQ(g.derived.modEnvsUsed, 3);
    EXPECT_EQ(g.derived.triggerB & 0x08, 0x08);
    EXPECT_EQ(g.derived.releaseA & 0x04, 0x04);
    g.RefreshMatrix(); // nothing routed: B and process A clear, release A kept
    EXPECT_EQ(g.derived.triggerB, 0);
    EXPECT_EQ(g.derived.processA, 0);
    EXPECT_EQ(g.derived.releaseA & 0x04, 0x04);
    EXPECT_EQ(global.undoHandlers.GetSize(), 11u);
}
} // namespace SamplerV2Test

namespace SamplerV2Test
{
TEST(SamplerV2Engine, RoutingsRaiseAndDropFlagsAtEachRebuild)
{
    EngineRig<&Testing::FakeSlicerEngine::ConfigureFull> rig;
    GroupImpl& g = rig.GroupAt(0);
    // Adds one enabled connection. Nothing changes in the derived flags until the next Refresh.
    auto route = [&g](Strova::Key source, Strova::Key dest)
    {
        Zove::Matrix::Connection connection;
        connection.enabled = 1;
        connection.source = source;
        connection.dest = dest;
        connection.amount = 0.5f;
        g.matrix->AddConnection(connection);
    };
    route(SamplerV3::kSrcRandom1, SamplerV3::kDstPitch);
    route(SamplerV3::kSrcTable[0], SamplerV3::kDstAmp);
    g.Refresh(false);
    // Both sources raise 0x04, so the bit says that at least one of them is routed, not which.
    EXPECT_EQ(g.derived.triggerB, 0x04);
    EXPECT_EQ(g.derived.processA, 0x01 | 0x04 | 0x80);
    EXPECT_EQ(g.derived.tablesUsed, 1);
    g.matrix->RemoveConnection(0); // the table still raises bit 2
    g.Refresh(false);
    EXPECT_EQ(g.derived.triggerB, 0x04);
    // The table's connection moved up to index 0 when the first was removed.
    g.matrix->RemoveConnection(0);
    g.Refresh(false);
    EXPECT_EQ(g.derived.triggerB, 0);
    EXPECT_EQ(g.derived.tablesUsed, 0);

    route(SamplerV3::kSrcModEnv[0], SamplerV3::kDstStart);
    g.Refresh(false);
    EXPECT_EQ(g.derived.triggerB, 0x08 | 0x20);
    EXPECT_EQ(g.derived.processA, 0x20);
    // Process and trigger flags are rebuilt from the present routings, but this one stays up after
    // the connection has gone, as the end of the test checks.
    EXPECT_EQ(g.derived.releaseA, 0x04);
    g.matrix->RemoveConnection(0); // release A keeps the mod envelope bit
    g.Refresh(false);
    EXPECT_EQ(g.derived.triggerB, 0);
    EXPECT_EQ(g.derived.processA, 0);
    EXPECT_EQ(g.derived.releaseA, 0x04);
}

TEST(SamplerV2Engine, GroupMovesKeepTheComponentOrder)
{
    EngineRig<> rig;
    Sampler::ComponentImpl& c = rig.Component();
    Sampler::Group::Create(*rig.engine);
    Sampler::Group::Create(*rig.engine);
    rig.GroupAt(0).SetIndex(99); // past the end: last
    EXPECT_EQ(GroupIds(c), (std::vector<u32>{1, 2, 0}));
    std::vector<u32> keys;
    for (const Zove::Component& component : rig.engine->GetComponents())
        keys.push_back(component.GetKey().value);
    // The module's own components, then four per group in group order.
    ASSERT_EQ(keys.size(), 14u);
    EXPECT_EQ(keys[1], c.GetKey().value);
    const u32 ids[3] = {1, 2, 0};
    // Group position fixes where the four keys stand, and the group id forms their upper half.
    // With the order 1, 2, 0, entries 2 to 5 are 0x10000 to 0x10003 and entries 10 to 13 are 0 to
    // 3.
    for (u32 i = 0; i < 3; ++i)
        for (u32 k = 0; k < 4; ++k)
            EXPECT_EQ(keys[2 + 4 * i + k], (ids[i] << 16) | k);
}
} // namespace SamplerV2Test

namespace SamplerV2Test
{
namespace
{
Strova::Array<u8> Body(const Sampler::ComponentImpl& c)
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    EXPECT_EQ(c.OnEncode(encoder), 1u);
    return bytes;
}

// Decodes as version 1, the number that Body expects from the encoder, so the two belong together.
void Read(Sampler::ComponentImpl& c, const Strova::Array<u8>& bytes, bool session)
{
    Strova::Data::Decoder decoder(bytes.GetView());
    c.OnDecode(1, decoder, session);
}
} // namespace

TEST(SamplerV2Engine, ComponentBodyRoundTrips)
{
    // The body travels from a to b as a preset and from b to again as a session, so both kinds of
    // load are covered.
    EngineRig<> a, b, again;
    Sampler::ComponentImpl& c = a.Component();
    c.sessionFlags = 0x55;
    c.SetPolyphony(12);
    AddZone(c, 1000).SetTrim(10, 100);
    AddZone(c, 500).SetProperty(Strova::Key("Key"), DSP::Integral32(64));
    Sampler::Group::Create(*a.engine).SetOutput(3);

    // A preset keeps the session flags; zones come back on their paths, groups with their ids.
    Read(b.Component(), Body(c), false);
    Sampler::ComponentImpl& d = b.Component();
    EXPECT_EQ(d.sessionFlags, 0u);
    EXPECT_EQ(d.GetPolyphony(), 12u);
    EXPECT_EQ(GroupIds(d), (std::vector<u32>{0, 1}));
    EXPECT_EQ(b.GroupAt(1).GetOutput(), 3);
    // Ids 0 and 1 are taken, so the counter arrives as 2 and a new group would not collide with
    // them.
    EXPECT_EQ(d.groupIdCounter, 2u);
    ASSERT_EQ(d.zones.GetCount(), 2u);
    EXPECT_EQ(StoredTrim(*d.zones.GetFirst()), (std::pair<Strova::s32, Strova::s32>(10, 100)));
    EXPECT_EQ(d.zones.GetLast()->GetProperty(Strova::Key("Key"), DSP::Integral32(0)).AsInt(), 64);

    // What a decoded body writes reads back to the same bytes; a session keeps the flags.
    d.sessionFlags = 7;
    Read(again.Component(), Body(d), true);
    EXPECT_EQ(again.Component().sessionFlags, 7u);
    const Strova::Array<u8> first = Body(d), second = Body(again.Component());
    EXPECT_TRUE(first.GetSize() == second.GetSize() && std::memcmp(first.GetData(), second.GetData(), first.GetSize()) == 0);
}
} // namespace SamplerV2Test

namespace SamplerV2Test
{
TEST(SamplerV2Engine, ResourcesAreTheZonesSamples)
{
    EngineRig<> rig;
    Sampler::ComponentImpl& c = rig.Component();
    AddZone(c, 100);
    AddZone(c, 100); // the same path once
    Zove::Module::Resources resources;
    // The path is already listed, with the value 0. A size of 1 after collecting shows that
    // neither zone added a second entry, and the value checked below shows that the 0 was replaced
    // by the sample type's index.
    resources.Insert(Strova::Array<wchar_t>(Strova::MakeView(L"s")), 0u);
    rig.engine->CollectResources(resources);
    ASSERT_EQ(resources.GetSize(), 1u);
    EXPECT_EQ(*resources.SearchValue(Strova::Array<wchar_t>(Strova::MakeView(L"s"))),
              Strova::RunTimeTypeIndex<DSP::Sample>::value);
}
} // namespace SamplerV2Test
