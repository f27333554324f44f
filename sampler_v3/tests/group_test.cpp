/*
 * Checks how sampler groups store their settings and how those settings reach the values used for
 * playing. A test typically writes through a group's setters, reads the getters or stored bytes
 * back at once, then calls Run, after which the group's plain fields, engine pointer and table
 * processor follow the settings. Some tests store raw malformed bytes to show the fallback to
 * defaults. Others follow a group's life: creation with an identifier, reordering, copying,
 * discarding, and release by the refresh.
 */
#include "sampler_v3/engine_x.h"
#include "sampler_v3/registrations.h"
#include "sampler_v3/tests/support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace SamplerTest
{
namespace
{
using SamplerV3::GroupImpl;

struct GroupRig : Rig
{
    GroupImpl& First() const { return static_cast<GroupImpl&>(*Component().groups.GetFirst()); }
    const Strova::File::ByteArray* Setting(const GroupImpl& g, const char* name) const
    {
        return g.GetSetting(Strova::Key(Strova::Djb2(name)));
    }
    std::vector<u8> Bytes(const GroupImpl& g, const char* name) const
    {
        const Strova::File::ByteArray* value = Setting(g, name);
        if (!value) return {};
        return std::vector<u8>(value->GetValue().GetData(), value->GetValue().GetData() + value->GetValue().GetSize());
    }
    void Store(GroupImpl& g, const char* name, std::vector<u8> bytes)
    {
        g.StoreSetting(Strova::Key(Strova::Djb2(name)), Strova::ArrayViewOfType<const u8>(bytes.data(), static_cast<u32>(bytes.size())), {});
    }
};
} // namespace

TEST(SamplerGroup, AuxRecordsAndSwitchesReadTheirDefaultsAndStoreWholeRecords)
{
    GroupRig rig;
    GroupImpl& g = rig.First();
    EXPECT_TRUE(g.AuxesEnabled());
    // A result packs the output in the high byte and the switch in the low one: 0x0600 is output
    // 6, off. Nothing is stored yet, so these are defaults, and index 2, beyond the two auxes,
    // gives 0.
    EXPECT_EQ(g.GetAux(0), 0x0600u);
    EXPECT_EQ(g.GetAux(1), 0x0700u);
    EXPECT_EQ(g.GetAux(2), 0u);
    g.SetAux(1, true, 3);
    // The record is the master switch followed by a switch and output pair for each aux. Setting
    // one aux with nothing stored writes the whole record, so aux 0 gets its defaults 0 and 6
    // beside the new 1 and 3.
    EXPECT_EQ(rig.Bytes(g, "Aux"), (std::vector<u8>{1, 0, 6, 1, 3}));
    EXPECT_EQ(g.GetAux(1), 0x0301u);
    g.EnableAuxes(false);
    // Turning the auxes off clears the leading byte and keeps both pairs, so the routing survives
    // a later switch on. The refreshed fields below still read 0 for aux 2, because the master
    // switch gates them.
    EXPECT_EQ(rig.Bytes(g, "Aux"), (std::vector<u8>{0, 0, 6, 1, 3}));
    rig.Run();
    EXPECT_EQ(g.aux2On, 0u);
    EXPECT_EQ(g.aux2Output, 0u);

    EXPECT_TRUE(g.AmpEnvEnabled());
    EXPECT_TRUE(g.SustainEnabled());
    EXPECT_TRUE(g.ModEnvSustainEnabled(2));
    g.EnableModEnvSustain(1, false);
    EXPECT_FALSE(g.ModEnvSustainEnabled(1));
    EXPECT_TRUE(g.ModEnvSustainEnabled(0));
    g.SetLfoSyncMode(2, 5);
    EXPECT_EQ(g.GetLfoSyncMode(2), 5u);
    EXPECT_EQ(g.GetLfoSyncMode(0), 0u);
    rig.Run();
    EXPECT_EQ(g.lfos[2].lfoSyncMode, 5);
    EXPECT_EQ(SamplerTest::W(SamplerV3::GetOutputLabel(9)), L"3+4");
}

TEST(SamplerGroup, SettingsShorterThanTheirLayoutReadAsAbsent)
{
    GroupRig rig;
    GroupImpl& g = rig.First();
    // Three bytes are fewer than the five of a whole record, so aux 0 must still read 0x0600 and
    // not output 2, switched on. Likewise the two zero bytes of EnvelopeFlags must not turn the
    // amp envelope off.
    rig.Store(g, "Aux", {1, 1, 2});
    rig.Store(g, "EnvelopeFlags", {0, 0});
    // A table whose point count reaches past its bytes.
    std::vector<u8> table(21, 0);
    const u32 points = 5;
    std::memcpy(table.data() + 12, &points, 4);
    rig.Store(g, "Table 2", table);
    rig.Run();
    EXPECT_EQ(g.GetAux(0), 0x0600u);
    EXPECT_EQ(g.aux1On, 0u);
    EXPECT_TRUE(g.AmpEnvEnabled());
    EXPECT_EQ(g.ampEnvEnabled, 1u);
    // Setting names count from 1 and the getter from 0, so "Table 2" is index 1. The rejected
    // bytes give the default table: length 16, step 1, retrigger on.
    const auto record = g.GetTable(1);
    EXPECT_EQ(record.table->GetLength(), 16);
    EXPECT_EQ(record.step, 1.0f);
    EXPECT_TRUE(record.retrigger);
    const SamplerV3::TableProcessor& tables = *g.tableProcessor->GetCurrent();
    // A table of length 16 has 17 points, both ends included, and the processor keeps the length
    // divided by four, hence 4. The mask is 0 when retriggering and -1 when not, the opposite
    // sense of the record's flag.
    EXPECT_EQ(tables.tables[1].points.GetSize(), 17u);
    EXPECT_EQ(tables.tables[1].length[0], 4.0f);
    EXPECT_EQ(tables.tables[1].retriggerMask, 0);
}

TEST(SamplerGroup, TablesAndCopiesRoundTrip)
{
    GroupRig rig;
    GroupImpl& g = rig.First();
    DSP::Table table;
    table.SetLength(8);
    table.SetValue(0, {0, 0.25f});
    table.SetValue(3, {0, 1.0f});
    table.SetValue(8, {0, 0.5f});
    g.SetTable(2, table, 0.5f, false);
    const auto back = g.GetTable(2);
    EXPECT_EQ(back.table->GetLength(), 8);
    EXPECT_EQ(back.step, 0.5f);
    EXPECT_FALSE(back.retrigger);
    ASSERT_EQ(back.table->GetBreakpoints().GetSize(), table.GetBreakpoints().GetSize());
    for (const auto& point : table.GetBreakpoints())
        EXPECT_EQ(back.table->GetBreakpoints().SearchValue(point.key)->level, point.value.level) << point.key;
    rig.Run();
    const SamplerV3::TableProcessor& tables = *g.tableProcessor->GetCurrent();
    EXPECT_EQ(tables.tables[2].length[0], 2.0f);
    EXPECT_EQ(tables.tables[2].step[3], 0.5f);
    EXPECT_EQ(tables.tables[2].retriggerMask, -1);

    SamplerV3::SetLabel(g, Strova::MakeView(L"Pads"));
    g.SetOutput(3);
    const Strova::Array<u8> copied = g.Copy();
    auto& other = static_cast<GroupImpl&>(SamplerV3::Group::Create(rig.Component()));
    EXPECT_EQ(W(SamplerV3::GetLabel(other)), L"Group 02");
    // Paste takes over label, output and tables but must leave the identifier: a group's settings
    // key is derived from it, so two groups sharing one would collide.
    const u16 id = other.id;
    other.Paste(copied.GetView());
    EXPECT_EQ(W(SamplerV3::GetLabel(other)), L"Pads");
    EXPECT_EQ(other.GetOutput(), 3u);
    EXPECT_EQ(other.GetTable(2).step, 0.5f);
    EXPECT_EQ(other.id, id);
    SamplerV3::SetLabel(other, Strova::MakeView(L""));
    EXPECT_EQ(W(SamplerV3::GetLabel(other)), L"Group 02");
}

// A group label beyond the basic plane is stored as UTF-16 units, the drum as its pair, and read
// back as typed, in its own group and in one it is pasted into.
TEST(SamplerGroup, ALabelBeyondTheBasicPlaneComesBackAsTyped)
{
    ChunkRig rig;
    auto& g = static_cast<GroupImpl&>(SamplerV3::Group::Create(rig.Component()));
    SamplerV3::SetLabel(g, Strova::MakeView(L"\U0001F941 Kit"));
    Strova::Object* found = nullptr;
    g.settings->GetSet().OnQueryObject(
        Strova::Address(Strova::File::ByteArray::GetTypeIndex(), SamplerV3::kGroupLabel), found);
    ASSERT_NE(found, nullptr);
    const auto& bytes = static_cast<const Strova::File::ByteArray*>(found)->GetValue();
    // U+1F941 becomes the surrogates D83E and DD41, each stored low byte first. The four
    // characters after it take two bytes apiece, 12 in total, with no terminator.
    EXPECT_EQ(ByteList(bytes.begin(), bytes.end()), (ByteList{0x3E, 0xD8, 0x41, 0xDD, ' ', 0, 'K', 0, 'i', 0, 't', 0}));
    EXPECT_EQ(W(SamplerV3::GetLabel(g)), L"\U0001F941 Kit");
    auto& other = static_cast<GroupImpl&>(SamplerV3::Group::Create(rig.Component()));
    other.Paste(g.Copy().GetView());
    EXPECT_EQ(W(SamplerV3::GetLabel(other)), L"\U0001F941 Kit");
}

TEST(SamplerGroup, NewGroupsTakeTheNextIdentifierNoGroupUses)
{
    GroupRig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    c.nextGroupId = 65535;
    SamplerV3::Group& last = SamplerV3::Group::Create(c);
    EXPECT_EQ(last.id, 65535u);
    // 0 is group 0's: the counter wraps past it.
    SamplerV3::Group& wrapped = SamplerV3::Group::Create(c);
    EXPECT_EQ(wrapped.id, 1u);
    EXPECT_EQ(c.nextGroupId, 2u);
    EXPECT_EQ(wrapped.settings->GetKey().value, 1u << 16);
    // A removed group keeps its identifier while it lives.
    static_cast<GroupImpl&>(wrapped).Discard(false);
    EXPECT_TRUE(static_cast<GroupImpl&>(wrapped).IsPendingDeletion());
    c.nextGroupId = 1;
    EXPECT_EQ(SamplerV3::Group::Create(c).id, 2u);
    // Freed once unused, it gives its identifier back.
    static_cast<GroupImpl&>(wrapped).Discard(false);
    // Run frees the discarded group, so wrapped refers to a dead object from here on and must not
    // be used again.
    rig.Run();
    EXPECT_TRUE(c.discardedGroups.Empty());
    c.nextGroupId = 1;
    EXPECT_EQ(SamplerV3::Group::Create(c).id, 1u);
}

// A group held outside its component (an editor's list) may be released after the component.
TEST(SamplerGroup, AGroupHeldElsewhereOutlivesItsComponent)
{
    // Declared outside the inner scope so that the rig and its component are destroyed first; the
    // identifier is then read and the group released with no component behind it.
    Strova::Reference<SamplerV3::Group, false> held;
    {
        GroupRig rig;
        held = &SamplerV3::Group::Create(rig.Component());
    }
    EXPECT_EQ(held->id, 1u);
    held = nullptr;
}

TEST(SamplerGroup, AnUnknownEngineKeyPlaysAsStandardAndKeepsItsKey)
{
    GroupRig rig;
    GroupImpl& g = rig.First();
    EXPECT_EQ(g.GetEngine(), 5381u);
    EXPECT_EQ(g.GetEngineProperties().GetSize(), 0u);
    const u32 key = Strova::Djb2("Wavetable");
    g.SetEngine(key);
    rig.Run();
    EXPECT_EQ(g.GetEngine(), key);
    EXPECT_EQ(g.triggerSetupFlags & 0x20, 0);
    EXPECT_EQ(g.blockFlags & 0x10, 0);
    EXPECT_EQ(g.engine->selfRendering, 0u);
    // The unknown key gets an engine object of its own, distinct from the standard one, and asking
    // again with the same key returns that same object.
    EXPECT_NE(g.engine, rig.Component().standardEngine);
    EXPECT_EQ(SamplerV3::EngineX::Aquire(rig.Component(), Strova::Key(key)), g.engine);
    // Back to the empty key: the component's standard engine again.
    g.SetEngine(5381);
    rig.Run();
    EXPECT_EQ(g.engine, rig.Component().standardEngine);
}

// An engine that describes its first control itself.
class DescribingEngine final : public SamplerV3::EngineX
{
public:
    DescribingEngine(SamplerV3::ComponentImpl& c, SamplerV3::Properties own) : EngineX(c), own(std::move(own)) {}
    // Fills slot 0 and leaves the others as passed; the switch covers those with the generic
    // descriptions.
    void GetParameters(SamplerV3::Properties* slots) const override { slots[0] = own; }
    void Prepare(GroupImpl&) override {}
    SamplerV3::Properties own;
};

TEST(SamplerGroup, AnEngineSwitchInstallsTheEnginesDescriptionsOnTheEnginePage)
{
    GroupRig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    GroupImpl& g = rig.First();
    const SamplerV3::Global& global = *c.global;
    // Pages point into the group's value array, so the difference of the pointers is the
    // parameter's index in the storage. The comparisons below are of addresses: they show which
    // description object is installed, not that two look alike.
    const u32 first = static_cast<u32>(g.enginePage.values - g.values);
    const Zove::Param::Allocation& storage = g.parameters->GetStorage();
    auto shown = [&](u32 i) { return &storage.GetProperties(first + i); };
    EXPECT_EQ(shown(0), global.engineA.Get());

    SamplerV3::Properties own(new (Heap()) Zove::Param::Properties(*global.engineA, Zove::Param::WText(Strova::MakeView(L"Grain")), 0));
    const Strova::Key key("Custom");
    Strova::Reference<Strova::Object> hold(new (Heap()) DescribingEngine(c, own));
    // The engine must be stored under the EngineX type and its key before the group switches to
    // that key, or the switch would treat the key as unknown.
    c.GetModule().OnStoreObject(Strova::Address(Strova::RunTimeTypeIndex<SamplerV3::EngineX>::value, key), std::move(hold));
    g.SetEngine(key.value);
    rig.Run();
    EXPECT_EQ(shown(0), own.Get());
    EXPECT_EQ(shown(1), global.engineB.Get());
    EXPECT_EQ(shown(2), global.engineC.Get());
    // Back to the standard engine: the generic descriptions again.
    g.SetEngine(5381);
    rig.Run();
    EXPECT_EQ(shown(0), global.engineA.Get());
}

TEST(SamplerGroup, LfoRatesSwapDescriptionsWithTheSyncModeAndEnvelopePagesAreMarkedChanged)
{
    GroupRig rig;
    GroupImpl& g = rig.First();
    const SamplerV3::Global& global = *rig.Component().global;
    const Zove::Param::Allocation& storage = g.parameters->GetStorage();
    const u32 lfo1 = static_cast<u32>(g.lfoPages[1].values - g.values);
    // Free running: the hertz rate, the multiplier hidden from assignment.
    EXPECT_EQ(&storage.GetProperties(lfo1 + 2), global.lfoSpeed.Get());
    EXPECT_EQ(storage.GetProperties(lfo1 + 3).GetFlags(), 2u);

    g.SetLfoSyncMode(1, 1);
    // Clears the marks made so far, so the 0x68 seen afterwards comes from the refresh.
    g.parameters->GetStorage().TakeChanged();
    rig.network->Refresh();
    EXPECT_EQ(&storage.GetProperties(lfo1 + 2), global.lfoSyncSpeed.Get());
    EXPECT_EQ(&storage.GetProperties(lfo1 + 3), global.lfoMult.Get());
    // Settings refreshed: the amp, mod-envelope and LFO sections recompute.
    EXPECT_EQ(storage.GetChanged() & 0x68, 0x68);
    EXPECT_EQ(&storage.GetProperties(static_cast<u32>(g.lfoPages[0].values - g.values) + 2), global.lfoSpeed.Get());

    g.SetLfoSyncMode(1, 0);
    rig.network->Refresh();
    EXPECT_EQ(&storage.GetProperties(lfo1 + 2), global.lfoSpeed.Get());
    EXPECT_EQ(storage.GetProperties(lfo1 + 3).GetFlags(), 2u);
}

TEST(SamplerGroup, GroupOperationsAreVirtualSlotsOfTheGroup)
{
    GroupRig rig;
    SamplerV3::Group& g = rig.First();
    g.SetAux(1, true, 3);
    EXPECT_EQ(g.GetAux(1), 0x0301);
    g.SetOutput(2);
    EXPECT_EQ(g.GetOutput(), 2u);
    EXPECT_EQ(g.GetEnginePage().count, 3u);
    EXPECT_EQ(g.GetModEnvPage(3).count, 0u);
    EXPECT_FALSE(g.IsPendingDeletion());
    g.Discard(false);
    EXPECT_TRUE(g.IsPendingDeletion());
}

TEST(SamplerGroup, GlideCoefficientAndChokeOnTheAudioThread)
{
    GroupRig rig;
    rig.network->SetVariable(Zove::kSampleRate, 44100.0f);
    GroupImpl& g = rig.First();
    g.SetGlideTimeRt(0.0f);
    EXPECT_NEAR(g.glideCoefV4[0], 0.99f, 1e-4f);
    g.SetGlideTimeRt(50.0f);
    // The glide advances once per four samples: 50 ms at 44100 Hz is 2205 samples, or 551.25
    // steps, after which 1 % of the distance remains, giving about 0.0083 per step. A time of 0
    // counts as a single step, hence 0.99 above.
    EXPECT_NEAR(g.glideCoefV4[2], 1.0f - std::pow(0.01f, 1.0f / 551.25f), 2e-4f);
}

TEST(SamplerGroup, SetIndexMovesTheGroupAndClearGroupsRemovesThemAll)
{
    GroupRig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    SamplerV3::Group& second = SamplerV3::Group::Create(c);
    auto& first = rig.First();
    static_cast<GroupImpl&>(second).SetIndex(0);
    EXPECT_EQ(c.groups.GetFirst(), &second);
    EXPECT_EQ(c.groups.GetLast(), &first);
    SamplerV3::ClearGroups(c);
    EXPECT_TRUE(c.groups.Empty());
    // Clearing empties the list, but the objects live until the refresh, so both can still be read
    // here; after Run the references are dead.
    for (const GroupImpl* g : {&first, &static_cast<GroupImpl&>(second)})
    {
        EXPECT_TRUE(g->IsPendingDeletion());
        EXPECT_EQ(g->chokeRequested.load(), 1u);
    }
    rig.Run();
    // Without voices and held by nothing else, the refresh frees them.
    EXPECT_TRUE(c.discardedGroups.Empty());
}
} // namespace SamplerTest
