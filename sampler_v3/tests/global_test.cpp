/*
 * Pins down the shared descriptions of the sampler's parameters, the modulation matrix map and the
 * layout of a group's values. The tests build an engine through Rig and compare what its global
 * object and first group report with literal lists. Show and Read take a value to its display text
 * and back, and Names flattens a matrix map into a list. The matrix test also builds a second
 * engine from a class reduced by Sparse, to see which entries, slots and pages depend on the
 * class's counts.
 */
#include "sampler_v3/global.h"
#include "sampler_v3/group.h"
#include "sampler_v3/tests/support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace SamplerTest
{
namespace
{
using SamplerV3::Global;

std::wstring Show(const SamplerV3::Properties& p, DSP::Integral32 v)
{
    SamplerV3::WText text;
    p->GetValueLabel(v, text);
    return W(text);
}

float Read(const SamplerV3::Properties& p, const wchar_t* text)
{
    return p->FromValueLabel(SamplerV3::WText(Strova::MakeView(text))).AsFloat();
}

// Lists names by position in the map. A position is not the entry's slot: in the sparse class
// below, \"Mod Env\" is at position 6 but has offset 11.
std::vector<std::wstring> Names(const Zove::Matrix::Map& map, bool sources)
{
    std::vector<std::wstring> out;
    const u32 n = sources ? map.GetNumSource() : map.GetNumDest();
    for (u32 i = 0; i < n; ++i)
        out.push_back(W(sources ? map.GetSource(i).name : map.GetDest(i).name));
    return out;
}

void Sparse(SamplerV3::Config& config)
{
    // The fake engine's own configuration goes first, so that the reductions below have the last
    // word.
    Testing::FakeSamplerEngine::Configure(config);
    config.xyPad = 0;
    config.envelopeSustain = 0;
    config.voiceSourceCount = 1;
    config.randomSourceCount = 1;
    config.modEnvCount = 1;
    config.lfoCount = 1;
    config.tableCount = 1;
}
} // namespace

TEST(SamplerGlobal, ValueTextsAndWhatTypedTextReadsAs)
{
    Rig rig;
    const Global& g = *rig.Component().global;
    struct Shown
    {
        const SamplerV3::Properties* p;
        // A float or an unsigned, depending on the literal: the lfoMult rows need their u suffix,
        // as that parameter holds a choice and not a level.
        DSP::Integral32 value;
        const wchar_t* text;
    };
    // The expected texts follow simple curves. Attack fits 10 s * v^4, so 0.5 gives 625 ms. LFO
    // speed fits 0.125 * 128^v, so 0.5 gives 1.41 Hz. Synced speed fits the whole part of 7 * v as
    // an index into eight divisions: 0.14 gives 0.98, still 4/1, while 0.15 gives 1.05, which is
    // 2/1, and 1/32 is reached at exactly 1.
    const Shown shown[] = {
        {&g.ampAttack, 0.0f, L"0.0 ms"},   {&g.ampAttack, 0.5f, L"625.0 ms"},  {&g.decay, 1.0f, L"10.00 sec"},
        {&g.release, SamplerV3::GroupImpl::kDefaultReleaseTime, L"15.0 ms"},
        {&g.lfoSpeed, 0.5f, L"1.41 hz"},   {&g.lfoSpeed, 1.0f, L"16.00 hz"},  {&g.lfoSpeed, 0.0f, L"0.12 hz"},
        {&g.lfoSyncSpeed, 0.0f, L"4/1"},   {&g.lfoSyncSpeed, 0.14f, L"4/1"}, {&g.lfoSyncSpeed, 0.15f, L"2/1"},
        {&g.lfoSyncSpeed, 0.99f, L"1/16"}, {&g.lfoSyncSpeed, 1.0f, L"1/32"}, {&g.lfoMult, 2u, L"One"},
        {&g.lfoMult, 3u, L"Tripl"},      {&g.lfoMult, 4u, L"Dbl"},
    };
    for (const Shown& s : shown)
        EXPECT_EQ(Show(*s.p, s.value), s.text) << s.value.AsFloat();

    struct Typed
    {
        const SamplerV3::Properties* p;
        const wchar_t* text;
        float value;
        float tolerance;
    };
    // The inverse direction: 2 s of 10 s is 0.2, whose fourth root is 0.66874. Times and rates
    // beyond the range clamp to 0 or 1, and text without a number reads as 0. A tolerance of 0
    // demands the exact value.
    const Typed typed[] = {
        {&g.ampAttack, L"2 sec", 0.66874f, 1e-4f}, {&g.ampAttack, L"20 sec", 1.0f, 1e-5f},
        {&g.ampAttack, L"abc", 0.0f, 0.0f},       {&g.ampAttack, L"-5 ms", 0.0f, 0.0f},
        {&g.lfoSpeed, L"1.41 hz", 0.5f, 1e-3f},    {&g.lfoSpeed, L"abc", 0.0f, 0.0f},
        {&g.lfoSpeed, L"100 hz", 1.0f, 0.0f},      {&g.lfoSyncSpeed, L"abc", 0.0f, 0.0f},
    };
    for (const Typed& t : typed)
        EXPECT_NEAR(Read(*t.p, t.text), t.value, t.tolerance) << W(Strova::Array<wchar_t>(Strova::MakeView(t.text)));

    // Typed rates read back as what the display shows.
    EXPECT_EQ(Show(g.lfoSpeed, Read(g.lfoSpeed, L"2 hz")), L"2.00 hz");
    // The display cuts down to a whole index, so a typed division that read back slightly below k
    // / 7 would show as its neighbour. The round trip over all eight catches that.
    for (const wchar_t* division : {L"4/1", L"2/1", L"1/1", L"1/2", L"1/4", L"1/8", L"1/16", L"1/32"})
        EXPECT_EQ(Show(g.lfoSyncSpeed, Read(g.lfoSyncSpeed, division)), division);
}

TEST(SamplerGlobal, DescriptionsAndEngineListsAreAsListed)
{
    Rig rig;
    const Global& g = *rig.Component().global;
    EXPECT_NEAR(g.gain->def.AsFloat(), 0.74996f, 1e-4f);
    EXPECT_EQ(W(g.send1->GetName()), L"Send 1");
    EXPECT_EQ(g.send1->GetFlags(), 2u);
    EXPECT_EQ(g.engineA->GetFlags(), 0u);
    EXPECT_EQ(g.pitch->max.AsFloat(), 36.0f);
    EXPECT_EQ(g.padZ->def.AsFloat(), 0.125f);
    EXPECT_EQ(g.lfoMult->def.AsUnsigned(), 2u);
    // An ASSERT, since the lines below index into the list and must not run on an empty one.
    ASSERT_EQ(g.drennProperties.GetSize(), 1u);
    EXPECT_EQ(g.drennProperties[0].key, Strova::Key("Quality"));
    // The key and the displayed name are separate strings and are spelled differently, so neither
    // can stand in for the other.
    EXPECT_EQ(W(g.drennProperties[0].properties->GetName()), L"Qualty");
    EXPECT_EQ(Show(g.drennProperties[0].properties, 1u), L"Standard");
    ASSERT_EQ(g.granularProperties.GetSize(), 3u);
    EXPECT_EQ(g.granularProperties[0].key, Strova::Key("Jitter"));
    EXPECT_EQ(g.granularProperties[1].key, Strova::Key("Width"));
    EXPECT_EQ(W(g.granularProperties[2].properties->GetName()), L"KT");
    EXPECT_EQ(g.drennPlayerSettings.SearchValue(Strova::Key("Stride"))->AsInt(), 4);
    EXPECT_EQ(g.undoHandlers.GetSize(), 10u);

    // The default step table: 149 bytes, 16 points of the default pattern, step 1, retrigger.
    const Strova::Array<u8>& table = g.defaultTable->GetValue();
    // 8 + 4 + 4 bytes of header, 16 points of two floats (128), then a float and a byte make 149.
    // The size is asserted first because the decoder then reads the fields in exactly this order.
    ASSERT_EQ(table.GetSize(), 149u);
    Strova::Data::Decoder d(table.GetView());
    EXPECT_EQ(d.Read<u64>(), 0u);
    EXPECT_EQ(d.Read<float>(), 4.0f);
    ASSERT_EQ(d.Read<u32>(), 16u);
    for (u32 i = 0; i < 16; ++i)
    {
        // Points lie a quarter apart, from 0 to 3.75 within the length of 4. Multiples of 0.25 are
        // exact in a float, so plain equality holds.
        EXPECT_EQ(d.Read<float>(), i * 0.25f);
        EXPECT_EQ(d.Read<float>(), SamplerV3::kDefaultTableValues[i]);
    }
    EXPECT_EQ(d.Read<float>(), 1.0f);
    EXPECT_EQ(d.Read<u8>(), 1u);
}

TEST(SamplerGlobal, TheMatrixMapFollowsTheClassCounts)
{
    Rig rig;
    const Zove::Matrix::Map& full = rig.Component().global->matrixMap;
    EXPECT_EQ(Names(full, true),
              (std::vector<std::wstring>{L"PitchBend", L"CC1", L"AfterTouch", L"Velocity", L"Note", L"Unison", L"Random 1",
                                         L"Random 2", L"X", L"Y", L"Z", L"Mod Env 1", L"Mod Env 2", L"Mod Env 3", L"LFO 1",
                                         L"LFO 2", L"LFO 3", L"Table 1", L"Table 2", L"Table 3"}));
    EXPECT_EQ(Names(full, false),
              (std::vector<std::wstring>{L"Start", L"Loop", L"Pitch", L"Amp", L"Pan", L"FX1-A", L"FX1-B", L"FX2-A",
                                         L"FX2-B", L"FX3-A", L"FX3-B", L"FX4-A", L"FX4-B", L"Amp Atk", L"Amp Dcy",
                                         L"Mod1 Atk", L"Mod1 Dcy", L"Mod2 Atk", L"Mod2 Dcy", L"Mod3 Atk", L"Mod3 Dcy",
                                         L"LFO1 Amp", L"LFO2 Amp", L"LFO3 Amp"}));
    // With all the counts at their full values the last of the 20 sources has offset 19, and the
    // last of the 24 destinations has offset 23.
    EXPECT_EQ(full.GetSourceByID(SamplerV3::kSrcTable[2]).offset, SamplerV3::SourceOffset(19));
    EXPECT_EQ(full.GetDestByID(SamplerV3::kDstLfoAmp[2]).offset, SamplerV3::DestOffset(23));
    EXPECT_EQ(full.GetDestByID(SamplerV3::kDstAmp).multiplicative, 1u);
    EXPECT_EQ(full.GetDestByID(SamplerV3::kDstPitch).range, 36.0f);

    // Static, so that it outlives the engine built from it.
    static const SamplerV3::Class sparse(1, Strova::MakeView(L"Sparse Sampler"), Strova::Key("Sparse Sampler"), 1,
                                         Strova::MakeView(L"oz"), &Sparse, Strova::Key("Version2"));
    Strova::Reference<Testing::FakeSamplerEngine, false> engine(new (Heap()) Testing::FakeSamplerEngine(*rig.network, sparse));
    const Zove::Matrix::Map& one = engine->GetComponent().global->matrixMap;
    // A single modulation envelope, LFO or table loses its number, while \"Random 1\" keeps its
    // own, as do \"Mod1 Atk\" and \"Mod1 Dcy\" among the destinations.
    EXPECT_EQ(Names(one, true), (std::vector<std::wstring>{L"PitchBend", L"CC1", L"AfterTouch", L"Velocity", L"Note",
                                                            L"Random 1", L"Mod Env", L"LFO", L"Table"}));
    EXPECT_EQ(Names(one, false),
              (std::vector<std::wstring>{L"Start", L"Loop", L"Pitch", L"Amp", L"Pan", L"FX1-A", L"FX1-B", L"FX2-A",
                                         L"FX2-B", L"FX3-A", L"FX3-B", L"FX4-A", L"FX4-B", L"Amp Atk", L"Amp Dcy",
                                         L"Mod1 Atk", L"Mod1 Dcy", L"LFO Amp"}));
    // Without the pad its slots stay reserved: the mod envelope keeps slot 11.
    EXPECT_EQ(one.GetSourceByID(SamplerV3::kSrcModEnv[0]).offset, SamplerV3::SourceOffset(11));

    // Pages of a group without sustain or pad.
    const auto& group = static_cast<const SamplerV3::GroupImpl&>(*engine->GetComponent().groups.GetFirst());
    // Without sustain an envelope page has 4 values against 6 in the full class. The pad page
    // keeps its 3 values, all zero, even though the class has no pad.
    EXPECT_EQ(group.GetAmpEnvPage().count, 4u);
    EXPECT_EQ(group.GetModEnvPage(0).count, 4u);
    EXPECT_EQ(group.GetXyPadPage().count, 3u);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(group.GetXyPadPage().values[i].AsUnsigned(), 0u);
    EXPECT_EQ(group.ampEnvEnabled, 0u);
    EXPECT_EQ(group.ampSustain, 1u);
}

TEST(SamplerGlobal, AGroupsPagesAreContiguousRunsInPageOrder)
{
    Rig rig;
    const auto& group = static_cast<const SamplerV3::GroupImpl&>(*rig.Component().groups.GetFirst());
    const SamplerV3::GroupImpl::PageView pages[] = {group.GetMainPage(),   group.GetEnginePage(), group.GetFxPage(),
                                                    group.GetAmpEnvPage(), group.GetXyPadPage(),  group.GetModEnvPage(0),
                                                    group.GetModEnvPage(1), group.GetModEnvPage(2), group.GetLfoPage(0),
                                                    group.GetLfoPage(1),  group.GetLfoPage(2)};
    // In the order of the pages above; together they make 56 values. The render tests rely on this
    // one run when they turn a page pointer into a storage index by subtracting group.values.
    const u32 counts[] = {6, 3, 8, 6, 3, 6, 6, 6, 4, 4, 4};
    const DSP::Integral32* at = group.values;
    for (u32 i = 0; i < 11; ++i)
    {
        EXPECT_EQ(pages[i].count, counts[i]) << i;
        EXPECT_EQ(pages[i].values, at) << i;
        // Advances by the page's actual count, so one wrong count does not make the following
        // pages fail as well.
        at += pages[i].count;
    }
    // The pages must also use up the whole storage, leaving no value outside a page.
    EXPECT_EQ(static_cast<u32>(at - group.values), group.parameters->GetStorage().GetCount());
    // Keys of the group's four components.
    EXPECT_EQ(group.settings->GetKey().value, 0u);
    EXPECT_EQ(group.parameters->GetKey().value, 1u);
    EXPECT_EQ(group.voiceFx->GetKey().value, 2u);
    EXPECT_EQ(group.matrix->GetKey().value, 3u);
    EXPECT_EQ(group.GetEngineKey(), 5381u);
    EXPECT_EQ(group.ampEnvEnabled, 1u);
}
} // namespace SamplerTest
