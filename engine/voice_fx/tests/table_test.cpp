/*
 * Checks the table of effect types that RegisterVoiceFX fills, seen through a FakeVoiceCore that
 * each test builds afresh. The table itself is compared row by row with expected values, then
 * frequency parameters are turned into text and one text back into a value. The last two tests use
 * slots: they change a slot's type and read its values back, or fill several slots and build a
 * processor from them. The small helpers turn the library's views into std::wstring, which gtest
 * can compare.
 */
#include "engine/voice_fx/register.h"
#include "engine/voice_fx/tests/fake_voice_core.h"

#include <gtest/gtest.h>

#include <string>

using Testing::FakeVoiceCore;
using namespace Tessaline::Engine;

namespace
{
std::wstring Text(Zove::VoiceFX::WView view) { return std::wstring(view.data, view.size); }
std::wstring Text(const Zove::Param::WText& text) { return std::wstring(text.GetData(), text.GetSize()); }

// Joins the labels with commas, so two labels give "KT,W" and a type with none gives an empty
// string.
std::wstring Labels(const Zove::VoiceFX::Type& type)
{
    std::wstring all;
    for (const Zove::VoiceFX::WView& label : type.propertyNames)
        all += (all.empty() ? L"" : L",") + Text(label);
    return all;
}

std::wstring Shown(const Zove::Param::Properties& p, float value) { return Text(p.GetValueLabel(DSP::Integral32(value))); }
} // namespace

TEST(VoiceFXTable, FourteenTypesInTheirFixedOrder)
{
    FakeVoiceCore core(&RegisterVoiceFX);
    // One expected type. A null b marks a type without a second parameter, and the two fields
    // after it are then not looked at.
    struct Row
    {
        Strova::u32 id;
        const wchar_t* name;
        const wchar_t* shortName;
        const wchar_t* labels;
        Strova::u8 stereo;
        const wchar_t* a;
        float defA;
        Strova::u8 flagsA;
        const wchar_t* b;
        float defB;
        Strova::u8 flagsB;
    };
    // Row i is compared with GetType(i), so a type added in the middle shifts all rows after it.
    // The ids are plain numbers, not the kFx constants, so a changed key shows up here.
    const Row rows[] = {
        {0x0e17a4d6, L"Shape", L"SHP", L"", 0, L"Compress", 0.25f, 1, L"Drive", 0.25f, 3},
        {0x00597461, L"LP", L"LP", L"KT", 0, L"Cutoff", 0.5f, 3, L"Resonance", 0.125f, 1},
        {0x00597317, L"BP", L"BP", L"KT", 0, L"Cutoff", 0.5f, 3, L"Resonance", 0.125f, 1},
        {0x005973dd, L"HP", L"HP", L"KT", 0, L"Cutoff", 0.5f, 3, L"Resonance", 0.125f, 1},
        {0x0dc15021, L"Notch", L"NT", L"KT", 0, L"Cutoff", 0.5f, 3, L"Depth", 1.0f, 3},
        {0x7c881747, L"LP24", L"LP24", L"KT", 0, L"Cutoff", 0.5f, 3, L"Resonance", 0.125f, 1},
        {0x7c85e5c3, L"HP24", L"HP24", L"KT", 0, L"Cutoff", 0.5f, 3, L"Resonance", 0.125f, 1},
        {0x005972f3, L"AM", L"AM", L"KT", 0, L"Rate", 0.75f, 3, L"Depth", 0.5f, 3},
        {0x00597398, L"FM", L"FM", L"KT", 0, L"Rate", 0.75f, 3, L"Depth", 0.5f, 3},
        {0x50e7b168, L"Frequency Shifter", L"FS", L"", 0, L"Frequency", 0.5f, 3, L"Depth", 1.0f, 3},
        {0x7c8c7167, L"SampleRate", L"SR", L"KT", 0, L"Rate", 0.5f, 3, L"Depth", 1.0f, 3},
        {0x7c830e68, L"BitDepth", L"BD", L"", 0, L"Bits", 0.25f, 3, L"Mix", 0.5f, 3},
        {0xabc16dd9, L"Chorus", L"CHR", L"KT,W", 1, L"Rate", 0.25f, 3, L"Depth", 0.5f, 3},
        {0x8fb3e6d7, L"Stereo Width", L"StW", L"SWP,-L,-R", 1, L"Depth", 1.0f, 3, nullptr, 0.0f, 0},
    };
    // An assertion, because the loop below asks for fourteen types by index.
    ASSERT_EQ(core.map.GetNumType(), 14u);
    for (Strova::u32 i = 0; i < 14; ++i)
    {
        const Row& row = rows[i];
        const Zove::VoiceFX::Type& type = core.map.GetType(i);
        SCOPED_TRACE(Text(type.name));
        EXPECT_EQ(type.id.value, row.id);
        EXPECT_EQ(Text(type.name), row.name);
        EXPECT_EQ(Text(type.shortCode), row.shortName);
        EXPECT_EQ(Labels(type), row.labels);
        EXPECT_EQ(type.stereo, row.stereo);
        EXPECT_GT(type.stateSize, 0u);
        // Two entries are expected even where only one parameter exists; the entries are indexed
        // next, so a wrong size has to stop the test.
        ASSERT_EQ(type.parameters.GetSize(), 2u);
        const Zove::Param::Properties& a = *type.parameters[0];
        EXPECT_EQ(Text(a.GetName()), row.a);
        // The defaults are sums of powers of two, such as 0.75, so a float holds them without
        // rounding and they can be compared exactly.
        EXPECT_EQ(a.def.AsFloat(), row.defA);
        EXPECT_EQ(a.GetFlags(), row.flagsA);
        EXPECT_EQ(a.min.AsFloat(), 0.0f);
        EXPECT_EQ(a.max.AsFloat(), 1.0f);
        if (!row.b)
        {
            // The width has no parameter B: the entry keeps the null description.
            EXPECT_TRUE(type.parameters[1].IsNull());
            continue;
        }
        const Zove::Param::Properties& b = *type.parameters[1];
        EXPECT_EQ(Text(b.GetName()), row.b);
        EXPECT_EQ(b.def.AsFloat(), row.defB);
        EXPECT_EQ(b.GetFlags(), row.flagsB);
    }
    // The key comes from the name without a space, unlike the shown name "Stereo Width".
    EXPECT_EQ(kFxStereoWidth, Strova::Key("StereoWidth"));
    // An unknown key gives a reference to the shared null type, so the addresses are compared.
    EXPECT_EQ(&core.map.GetTypeByID(Strova::Key("Nothing")), &core.map.GetNullType());
}

TEST(VoiceFXTable, FrequencyTextsFollowTheNoteScale)
{
    FakeVoiceCore core(&RegisterVoiceFX);
    const Zove::Param::Properties& cutoff = *core.map.GetTypeByID(kFxLP12).parameters[0];
    // Halfway is the geometric mean of the ends: the root of 32.7 * 21100 is about 830.6.
    EXPECT_EQ(Shown(cutoff, 0.5f), L"830.6 Hz");
    EXPECT_EQ(Shown(cutoff, 1.0f), L"21.10 kHz");
    EXPECT_EQ(Shown(cutoff, 0.0f), L"32.7 Hz");
    EXPECT_NEAR(cutoff.FromValueLabel(Zove::Param::WText(L"1 kHz")).AsFloat(), 0.5287f, 1e-4f);

    // The rate reducer's range runs downwards.
    const Zove::Param::Properties& rate = *core.map.GetTypeByID(kFxSampleRate).parameters[0];
    EXPECT_EQ(Shown(rate, 0.0f), L"44.10 kHz");
    EXPECT_EQ(Shown(rate, 0.5f), L"2.10 kHz");
    EXPECT_EQ(Shown(rate, 1.0f), L"99.5 Hz");

    struct Case
    {
        Strova::Key type;
        float value;
        const wchar_t* text;
    };
    // The chorus climbs from 8.2 Hz at 0.25 to 523.3 Hz at 1.0, about 64 times or six octaves, so
    // its full range is eight.
    for (const Case& c : {Case{kFxAM, 0.0f, L"46.2 Hz"}, Case{kFxFM, 1.0f, L"8.37 kHz"},
                          Case{kFxFreqShifter, 0.5f, L"92.5 Hz"}, Case{kFxFreqShifter, 1.0f, L"2.09 kHz"},
                          Case{kFxChorus, 0.25f, L"8.2 Hz"}, Case{kFxChorus, 1.0f, L"523.3 Hz"}})
        EXPECT_EQ(Shown(*core.map.GetTypeByID(c.type).parameters[0], c.value), c.text);
}

TEST(VoiceFXTable, ChangingTypeKeepsValuesOfParametersWithTheSameName)
{
    FakeVoiceCore core(&RegisterVoiceFX);
    core.SetSlot(0, kFxLP12);
    // Both values differ from the defaults 0.5 and 0.125, so a kept value can't be mistaken for a
    // reset one.
    core.SetParam(0, 0, 0.3f);
    core.SetParam(0, 1, 0.6f);
    core.SetSlot(0, kFxNotch12);
    EXPECT_NEAR(core.GetParam(0, 0), 0.3f, 1e-6f);
    // Resonance has no namesake in the notch, so 0.6 is dropped and Depth starts at its default of
    // 1.0.
    EXPECT_EQ(core.GetParam(0, 1), 1.0f);
    EXPECT_EQ(Text(core.GetProperties(0, 1).GetName()), L"Depth");

    core.SetSlot(1, kFxChorus);
    core.SetParam(1, 0, 0.9f);
    core.SetParam(1, 1, 0.2f);
    // Chorus and AM both have Rate and Depth, so both values carry over instead of AM's 0.75 and
    // 0.5.
    core.SetSlot(1, kFxAM);
    EXPECT_NEAR(core.GetParam(1, 0), 0.9f, 1e-6f);
    EXPECT_NEAR(core.GetParam(1, 1), 0.2f, 1e-6f);
}

TEST(VoiceFXTable, ProcessorsNeedStereoForTheChorusAndTheWidth)
{
    FakeVoiceCore core(&RegisterVoiceFX);
    core.SetSlot(0, kFxShape);
    core.SetSlot(1, kFxBitDepth);
    EXPECT_EQ(core.Build(2, 44100.0f).stereo, 0);
    // One stereo type among mono ones is enough to make the whole processor stereo.
    core.SetSlot(2, kFxStereoWidth);
    Zove::VoiceFX::Processor& processor = core.Build(2, 44100.0f);
    EXPECT_EQ(processor.stereo, 1);
    EXPECT_EQ(processor.activeEntryCount, 3u);
}
