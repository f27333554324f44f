/*
 * Checks the `Global` table that users of one sampler class share: how parameter values turn into
 * text and back, how long the table lives, which modulation names and slots a class configuration
 * yields, and which keys old parameter ids map to. Each test picks a class record by its
 * configuration function and acquires the table from it. The acquired reference must stay in scope
 * while the table is read, since the table goes away with the last one.
 */
#include "sampler/tests/support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace SamplerV2Test
{
namespace
{
std::wstring Show(const Sampler::Properties& p, float v)
{
    Sampler::WText text;
    p->GetValueLabel(DSP::Integral32(v), text);
    return W(text);
}

float Read(const Sampler::Properties& p, const wchar_t* text)
{
    return p->FromValueLabel(Sampler::WText(Strova::MakeView(text))).AsFloat();
}

std::vector<std::wstring> Names(const Zove::Matrix::Map& map, bool sources)
{
    std::vector<std::wstring> out;
    const u32 n = sources ? map.GetNumSource() : map.GetNumDest();
    for (u32 i = 0; i < n; ++i)
        out.push_back(W(sources ? map.GetSource(i).name : map.GetDest(i).name));
    return out;
}

// A count of one drops the number from the source names, giving `LFO` and not `LFO 1`. Three
// random sources are requested, yet the expected list holds two.
void Single(Sampler::Config& config)
{
    config.maxPolyphony = 8;
    config.noteSourceCount = 1;
    config.randomSourceCount = 3;
    config.modEnvCount = 1;
    config.lfoCount = 1;
    config.tableCount = 1;
}
} // namespace

TEST(SamplerV2Global, ValueTextsAndTypedTexts)
{
    Sampler::Class& record = ClassOf<&Testing::FakeSlicerEngine::Configure>();
    const auto global = Sampler::Global::Acquire(record);
    const Sampler::Global& g = *global;
    struct Shown
    {
        const Sampler::Properties* p;
        float value;
        const wchar_t* text;
    };
    // The times fit 10 s times v to the fourth power: 0.25 gives 39.06 ms, shown as 39.1. Free LFO
    // speeds fit 0.125 Hz times 128 to the power v, so 0.5 gives 1.41. Synced speeds truncate to a
    // step, so 0.999 still shows 1/16; out-of-range values clamp, and NaN takes the first step.
    const Shown shown[] = {
        {&g.ampAttack, 0.0f, L"0.0 ms"},   {&g.ampAttack, 0.25f, L"39.1 ms"}, {&g.decay, 1.0f, L"10.00 sec"},
        {&g.lfoSpeed, 0.0f, L"0.12 hz"},   {&g.lfoSpeed, 0.5f, L"1.41 hz"},   {&g.lfoSpeed, 1.0f, L"16.00 hz"},
        {&g.lfoSyncSpeed, 0.0f, L"4/1"},   {&g.lfoSyncSpeed, 0.5f, L"1/2"},   {&g.lfoSyncSpeed, 0.999f, L"1/16"},
        {&g.lfoSyncSpeed, 1.0f, L"1/32"},  {&g.lfoSyncSpeed, 7.0f, L"1/32"},  {&g.lfoSyncSpeed, -3.0f, L"4/1"},
        {&g.lfoSyncSpeed, NAN, L"4/1"},
    };
    for (const Shown& s : shown)
        EXPECT_EQ(Show(*s.p, s.value), s.text) << s.value;

    // Inverse of the time curve: 2 / 10 to the power 0.25 is 0.66874. Times above ten seconds
    // clamp to 1, while negative or unreadable text gives 0.
    EXPECT_NEAR(Read(g.ampAttack, L"2 sec"), 0.668740f, 2e-6f);
    EXPECT_EQ(Read(g.ampAttack, L"20 sec"), 1.0f);
    EXPECT_EQ(Read(g.ampAttack, L"abc"), 0.0f);
    EXPECT_EQ(Read(g.ampAttack, L"-5 ms"), 0.0f);
    // Typed LFO speeds are not read, in either form.
    EXPECT_EQ(Read(g.lfoSpeed, L"2 hz"), 0.0f);
    EXPECT_EQ(Read(g.lfoSyncSpeed, L"1/4"), 0.0f);
    EXPECT_FLOAT_EQ(g.decay->def.AsFloat(), 0.33f);
    EXPECT_EQ(W(g.engineX->GetName()), L"{X}");
    EXPECT_EQ(g.send1->GetFlags(), 2);
}

TEST(SamplerV2Global, OneTablePerClassRebuiltAfterTheLast)
{
    Sampler::Class& record = ClassOf<&Testing::FakeSlicerEngine::Configure>();
    Sampler::Class& other = ClassOf<&Testing::FakeSlicerEngine::ConfigureFull>();
    {
        // The inner block drops all three references, so the checks after it show that a record's
        // own pointer does not keep the table alive.
        const auto a = Sampler::Global::Acquire(record);
        const auto b = Sampler::Global::Acquire(record);
        const auto c = Sampler::Global::Acquire(other);
        EXPECT_EQ(a.Get(), b.Get());
        EXPECT_NE(a.Get(), c.Get());
        EXPECT_EQ(record.global, a.Get());
    }
    EXPECT_EQ(record.global, nullptr);
    EXPECT_EQ(other.global, nullptr);
}

TEST(SamplerV2Global, MatrixNamesFollowTheClassCounts)
{
    using V = std::vector<std::wstring>;
    {
        Sampler::Class& record = ClassOf<&Single>();
        const auto g = Sampler::Global::Acquire(record);
        EXPECT_EQ(Names(g->matrixMap, true), (V{L"PitchBend", L"CC1", L"AfterTouch", L"Velocity", L"Note", L"Random 1",
                                                L"Random 2", L"Mod Env", L"LFO", L"Table"}));
        EXPECT_EQ(Names(g->matrixMap, false),
                  (V{L"Start", L"Loop", L"Pitch", L"Amp", L"Pan", L"FX1-A", L"FX1-B", L"FX2-A", L"FX2-B", L"FX3-A",
                     L"FX3-B", L"FX4-A", L"FX4-B", L"Amp Atk", L"Amp Dcy", L"Mod1 Atk", L"Mod1 Dcy", L"LFO Amp"}));
    }
    Sampler::Class& record = ClassOf<&Testing::FakeSlicerEngine::Configure>();
    const auto g = Sampler::Global::Acquire(record);
    EXPECT_EQ(Names(g->matrixMap, true), (V{L"PitchBend", L"CC1", L"AfterTouch", L"Velocity", L"Random 1", L"Random 2",
                                            L"Mod Env 1", L"Mod Env 2", L"LFO 1", L"LFO 2"}));
    const V dests = Names(g->matrixMap, false);
    EXPECT_EQ(V(dests.end() - 6, dests.end()),
              (V{L"Mod1 Atk", L"Mod1 Dcy", L"Mod2 Atk", L"Mod2 Dcy", L"LFO1 Amp", L"LFO2 Amp"}));
    // Slots: sources in the first twenty vectors, destinations after them.
    EXPECT_EQ(g->matrixMap.GetDestByID(Sampler::kAmpEnvParamIDs[0]).offset, 31u * 16);
    // Offsets are in bytes, sixteen per vector. A slot is not a list position: LFO 2 has index 9
    // among the source names but sits in vector 15.
    EXPECT_EQ(g->matrixMap.GetDestByID(SamplerV3::kDstLfoAmp[1]).offset, 42u * 16);
    EXPECT_EQ(g->matrixMap.GetSourceByID(SamplerV3::kSrcLfo[1]).offset, 15u * 16);

    Sampler::Class& full = ClassOf<&Testing::FakeSlicerEngine::ConfigureFull>();
    const auto f = Sampler::Global::Acquire(full);
    EXPECT_EQ(f->matrixMap.GetNumSource(), 20u);
    // Fifteen destinations do not depend on the counts; each envelope adds two and each LFO one,
    // so 15 + 3 * 2 + 3 = 24.
    EXPECT_EQ(f->matrixMap.GetNumDest(), 24u);
}

TEST(SamplerV2Global, KeysAndRemaps)
{
    // The expected keys are written as literals, so a change in the value of a listed id fails
    // here.
    EXPECT_EQ(Sampler::kMainParamIDs[6], Strova::Key(0x7CA1DD1Du));
    EXPECT_EQ(Sampler::kMainParamIDs[4], Strova::Key(0x7C82B584u));
    EXPECT_EQ(Sampler::kAmpEnvParamIDs[1], Strova::Key(0x40F4D996u));
    EXPECT_EQ(Sampler::kModEnvParamIDs[0][0], Strova::Key(0x53FD74CCu));
    EXPECT_EQ(Sampler::kModEnvParamIDs[2][5], Strova::Key(0x53FEE4F5u));
    EXPECT_EQ(Sampler::kLfoParamIDs[2][3], Strova::Key(0x51A66A7Bu));
    EXPECT_EQ(Sampler::kGroupLabel, Strova::Key(0x0D952585u));

    Sampler::Class& record = ClassOf<&Testing::FakeSlicerEngine::Configure>();
    const auto g = Sampler::Global::Acquire(record);
    EXPECT_EQ(g->legacyNumbered.GetSize(), 256u);
    // The lookup key packs the number 7 above a 32-bit id, and the result packs it above the low
    // 16 bits: 0x70001.
    EXPECT_EQ(*g->legacyNumbered.SearchValue((u64(7) << 32) | 0xEF9708AFu), Strova::Key((7u << 16) | 1u));
    // The old unnumbered envelope name resolves to the first envelope. A name without a rename,
    // such as `Pitch`, yields null, so a caller has to test the result before dereferencing it.
    EXPECT_EQ(*g->legacyRenames.SearchValue(SamplerV3::PackLetters("MEnvAtk")), Strova::Key("MEnv1Atk"));
    EXPECT_EQ(*g->legacyRenames.SearchValue(SamplerV3::PackLetters("AEnvHld")), Strova::Key("AEnvHold"));
    EXPECT_EQ(g->legacyRenames.SearchValue(SamplerV3::PackLetters("Pitch")), nullptr);
    EXPECT_GT(g->voiceFxMap.GetNumType(), 0u);
}
} // namespace SamplerV2Test
