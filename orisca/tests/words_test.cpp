/*
 * Checks the packed words that hold group and zone settings, mostly by calling a setter and
 * comparing the raw word read back. The tests cover property keys, defaults, setters that must
 * leave neighbouring bits alone, and limits on out-of-range input. The rig serves only to create
 * groups and zones; no block is run.
 */
#include "orisca/tests/support.h"

#include <gtest/gtest.h>

namespace OriscaTest
{
TEST(OriscaWords, KeysAndDefaults)
{
    EXPECT_EQ(OriscaX::kGroupPropertiesKey, Strova::Key("Properties"));
    EXPECT_EQ(OriscaX::kVoiceGroups, Strova::Key("ChokeGroup"));
    EXPECT_EQ(OriscaX::kZoneRegion, Strova::Key("Region"));
    // The region exchange's group blobs.
    EXPECT_EQ(Strova::Key("GroupV3").value, 0x6F2D3E9Bu);
    EXPECT_EQ(Strova::Key("GroupV2").value, 0x6F2D3E9Au);
    Rig rig;
    Group& g = rig.NewGroup();
    EXPECT_EQ(OriscaX::GetGroupProperties(g), 0x101u);
    EXPECT_TRUE(OriscaX::Enabled(g));
    EXPECT_FALSE(OriscaX::MonoEnabled(g));
    EXPECT_EQ(OriscaX::GetUnison(g), 1u);
    EXPECT_EQ(OriscaX::GetVoiceGroups(g), 0u);
    rig.samples.emplace_back(new (Heap()) DSP::Sample(T(L"x.wav"), 44100.0f, 1, 10));
    // Created directly, because NewZone would set a key range and this test needs a zone without
    // one.
    Zone& z = SamplerV3::Zone::Create(g, *rig.samples.back());
    EXPECT_EQ(OriscaX::GetKeyVelRange(z), 0x80008000u);
    EXPECT_EQ(OriscaX::GetKeyVelFade(z), 0u);
    EXPECT_EQ(OriscaX::GetRootKey(z), 0u);
    EXPECT_FLOAT_EQ(OriscaX::GetFloatProperty(z, OriscaX::kZoneAmp, 1.0f), 1.0f);
    // SetVelRange on a zone without a region starts from every key.
    OriscaX::SetVelRange(z, 10, 20);
    // Low key 0 with 128 keys, then velocities from 10 with a width of 20: 0x140A8000.
    EXPECT_EQ(OriscaX::GetKeyVelRange(z), 0x80u << 8 | 10u << 16 | 20u << 24);
}

TEST(OriscaWords, GroupWordsKeepTheOtherBits)
{
    Rig rig;
    Group& g = rig.NewGroup();
    OriscaX::EnableMono(g, true);
    OriscaX::SetUnison(g, 4);
    // Enabled is 1, mono 2 and the unison flag 4; the count of 4 sits in the next byte.
    EXPECT_EQ(OriscaX::GetGroupProperties(g), 0x407u);
    OriscaX::Enable(g, false);
    EXPECT_EQ(OriscaX::GetGroupProperties(g), 0x406u);
    OriscaX::SetUnison(g, 1);
    // A count of 1 clears the unison flag as well, leaving only mono and the count.
    EXPECT_EQ(OriscaX::GetGroupProperties(g), 0x102u);
    // Unison and cycle numbers are kept to what the engine has room for.
    const std::pair<unsigned, u32> unison[] = {{0, 1}, {8, 8}, {9, 8}, {260, 8}};
    for (const auto& [count, stored] : unison)
    {
        OriscaX::SetUnison(g, count);
        EXPECT_EQ(OriscaX::GetUnison(g), stored) << count;
        EXPECT_EQ((OriscaX::GetGroupProperties(g) & 4) != 0, stored > 1) << count;
    }
    OriscaX::SetVoiceGroups(g, 257, 3);
    EXPECT_EQ(OriscaX::GetVoiceGroups(g), 257u | 3u << 16);
    OriscaX::SetVoiceGroups(g, 2, 40);
    // The first number has the low 16 bits, so 257 fits above; the second is held to 8.
    EXPECT_EQ(OriscaX::GetVoiceGroups(g), 2u | 8u << 16);
    OriscaX::EnableSustain(g, false);
    EXPECT_FALSE(g.SustainEnabled());
    for (u32 e = 0; e < 3; ++e)
        EXPECT_FALSE(g.ModEnvSustainEnabled(e));
}

TEST(OriscaWords, ZoneRangesAreClamped)
{
    struct Case
    {
        int lowKey, keyWidth, lowVel, velWidth;
        u32 word;
    };
    // From key 120 only 8 keys remain, so 20 becomes 8. Low values are brought into 0 to 127
    // before the width is cut, and a width is at least 1: 200 with 5 gives key 127 alone.
    const Case cases[] = {{120, 20, 0, 128, 120u | 8u << 8 | 0x80u << 24},
                          {-5, 0, 0, 128, 0u | 1u << 8 | 0x80u << 24},
                          {200, 5, 64, 200, 127u | 1u << 8 | 64u << 16 | 64u << 24}};
    Rig rig;
    Group& g = rig.NewGroup();
    Zone& z = rig.NewZone(g);
    for (const Case& c : cases)
    {
        OriscaX::SetKeyVelRange(z, c.lowKey, c.keyWidth, c.lowVel, c.velWidth);
        EXPECT_EQ(OriscaX::GetKeyVelRange(z), c.word) << c.lowKey;
    }
    OriscaX::SetKeyVelRange(z, 0, 128, 0, 128);
    OriscaX::SetKeyRange(z, 120, 20);
    EXPECT_EQ(OriscaX::GetKeyVelRange(z), 120u | 8u << 8 | 0x80u << 24);
    // Fades are kept to the widths of their ranges, and to 0 from below.
    OriscaX::SetKeyVelFade(z, 30, -2, 200, 5);
    // The key range is still 120 with 8 keys, so a fade of 30 becomes 8, and 200 is cut to the
    // velocity width of 128.
    EXPECT_EQ(OriscaX::GetKeyVelFade(z), 8u | 0u << 8 | 128u << 16 | 5u << 24);
    // Root keys: a drag below key 0 stores 0, not the top key.
    for (const auto& [key, stored] : {std::pair<int, u32>{60, 60}, {127, 127}, {300, 127}, {-1, 0}, {-500, 0}})
    {
        OriscaX::SetRootKey(z, key);
        EXPECT_EQ(OriscaX::GetRootKey(z), stored) << key;
    }
}
} // namespace OriscaTest
