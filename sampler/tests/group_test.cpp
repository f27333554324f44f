/*
 * Checks that output labels wrap while output settings clamp, that a label keeps its characters,
 * and that the byte and word helpers in GP fall back to defaults when an entry is too short. An
 * EngineRig supplies the live group; the helpers are run on plain values and byte views. In the
 * packed words an index out of range reads as off or 0, and a write to it returns the word
 * unchanged.
 */
#include "sampler/group.h"
#include "sampler/tests/support.h"

#include <gtest/gtest.h>

namespace SamplerV2Test
{
namespace GP = Sampler::GroupProperties;

TEST(SamplerV2Group, LabelsOutputsAndBuses)
{
    Sampler::Config config{};
    Testing::FakeSlicerEngine::Configure(config);
    EXPECT_EQ(W(Sampler::GetDefaultLabel(config, 0)), L"Slice 01");
    EXPECT_EQ(W(Sampler::GetDefaultLabel(config, 9)), L"Slice 10");
    EXPECT_EQ(W(Sampler::GetDefaultLabel(config, 99)), L"Slice 100");
    // Labels wrap at eight buses, so 9 reads as bus 1; SetOutput below clamps, so 200 becomes 7
    // and not 0.
    EXPECT_EQ(std::wstring(Sampler::GetOutputLabel(9).GetData(), 3), L"3+4");
    EXPECT_EQ(std::wstring(Sampler::GetOutputLabel(7).GetData(), 5), L"15+16");
    EngineRig<> rig;
    Sampler::Group& group = rig.GroupAt(0);
    group.SetOutput(200);
    EXPECT_EQ(group.GetOutput(), 7);
    group.SetOutput(2);
    EXPECT_EQ(group.GetOutput(), 2);
}

TEST(SamplerV2Group, ALabelBeyondTheBasicPlaneComesBackAsTyped)
{
    EngineRig<> rig;
    Sampler::Group& group = rig.GroupAt(0);
    Sampler::SetLabel(group, Strova::MakeView(L"\U0001F941 Kit"));
    EXPECT_EQ(W(Sampler::GetLabel(group)), L"\U0001F941 Kit");
}

TEST(SamplerV2Group, ShortEntriesReadAsAbsentAndIndexesStayInRange)
{
    Sampler::Config plain{}, extended{};
    extended.extendedEnvelopes = 1;
    const u8 three[3] = {0, 1, 2};
    const u8 five[5] = {0, 1, 3, 1, 4};
    const u8 two[2] = {5, 5};
    for (const Sampler::ByteView entry : {Sampler::ByteView(), Sampler::ByteView(three, 3)})
    {
        const GP::Aux aux = GP::ReadAux(entry);
        EXPECT_EQ(aux.bytes[0], 1);
        EXPECT_EQ(aux.Get(0), 6u << 8); // off, bus 6
        EXPECT_EQ(aux.Get(1), 7u << 8); // off, bus 7
    }
    GP::Aux stored = GP::ReadAux(Sampler::ByteView(five, 5));
    // Get packs the on flag into the low byte and the bus into the next: 1 and 3 give 0x0301.
    EXPECT_EQ(stored.Get(0), 1u | (3u << 8));
    EXPECT_EQ(stored.Get(2), 0u);
    EXPECT_FALSE(stored.Set(2, true, 1));
    EXPECT_TRUE(stored.Set(1, false, 2));
    EXPECT_EQ(stored.Get(1), 2u << 8);

    EXPECT_EQ(GP::ReadEnvelopeOptions(Sampler::ByteView(two, 2), plain), 2u);
    EXPECT_EQ(GP::ReadEnvelopeOptions(Sampler::ByteView(), extended), 0xFFFFFFFFu);
    EXPECT_EQ(GP::ReadLfoSyncModes(Sampler::ByteView(three, 3)), 0u);

    // Envelope i owns bit i + 2, so 29 reaches bit 31 and 30 has none; setting envelope 1 adds 1
    // << 3 = 8.
    EXPECT_FALSE(GP::ModEnvSustain(0xFFFFFFFFu, 30));
    EXPECT_TRUE(GP::ModEnvSustain(0xFFFFFFFFu, 29));
    EXPECT_EQ(GP::SetModEnvSustain(2u, 40, true), 2u);
    EXPECT_EQ(GP::SetModEnvSustain(2u, 1, true), 2u | 8u);
    EXPECT_EQ(GP::LfoSyncMode(0x02010000u, 3), 2u);
    EXPECT_EQ(GP::LfoSyncMode(0xFFFFFFFFu, 4), 0u);
    EXPECT_EQ(GP::SetLfoSyncMode(0u, 4, 1), 0u);
    // Each mode is one byte of the word, so 0x102 is cut to 2 before it moves up to bits 8 to 15.
    EXPECT_EQ(GP::SetLfoSyncMode(0u, 1, 0x102), 0x0200u);
}
} // namespace SamplerV2Test
