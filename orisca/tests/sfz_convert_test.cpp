#include "orisca/tests/sfz_support.h"

#include "engine/utilities.h"
#include "zove/param.h"

#include <cstring>

namespace OriscaTest
{
namespace
{
SamplerV3::FrameRange Pending(const Zone& zone, const char* name)
{
    Strova::Object* found = nullptr;
    zone.properties.OnQueryObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), Strova::Key(name)), found);
    SamplerV3::FrameRange range{-1, -1};
    if (!found) return range;
    const Strova::Array<u8>& bytes = static_cast<const Strova::File::ByteArray*>(found)->GetValue();
    if (bytes.GetSize() >= 8)
    {
        std::memcpy(&range.start, bytes.GetData(), 4);
        std::memcpy(&range.length, bytes.GetData() + 4, 4);
    }
    return range;
}

TEST(SfzConvert, GroupsAndZonesTakeTheirValuesWithinTheEnginesRanges)
{
    SfzRig rig;
    rig.PutWav("a.wav", 1000);
    rig.Import("t.sfz", "<global> polyphony=12\n"
                        "<group> transpose=-1 volume=-6 pan=25 ampeg_attack=0.1 ampeg_sustain=40\n"
                        "<region> sample=a.wav lokey=c4 hikey=e4 pitch_keycenter=d4 lovel=10 hivel=99 volume=-6\n"
                        "<region> sample=a.wav key=200 offset=5000 end=9000\n"
                        "<region> sample=a.wav offset=100 end=199 loop_mode=loop_sustain loop_start=150 loop_end=170\n"
                        "<region> sample=a.wav loop_mode=loop_continuous\n");
    EXPECT_EQ(rig.Component().GetPolyphony(), 12);
    const std::vector<Group*> groups = rig.Groups();
    ASSERT_EQ(groups.size(), 1u);
    Group& g = *groups[0];
    EXPECT_NEAR(Zove::GetReal(*g.parameters, 0), -1.0f, 1e-4);
    EXPECT_NEAR(Zove::GetReal(*g.parameters, 2), Tessaline::Engine::AmplitudeToNormal(0.501f), 1e-3);
    EXPECT_NEAR(Zove::GetReal(*g.parameters, 3), 0.25f, 1e-4);
    const SamplerV3::Group::PageView env = g.GetAmpEnvPage();
    ASSERT_GE(env.count, 5u);
    EXPECT_NEAR(env.values[0].AsFloat(), 0.3162f, 1e-3);
    EXPECT_NEAR(env.values[3].AsFloat(), 0.4f, 1e-4);

    const std::vector<Zone*> zones = SfzRig::Zones(g);
    ASSERT_EQ(zones.size(), 4u);
    EXPECT_EQ(OriscaX::GetKeyVelRange(*zones[0]), 60u | 5u << 8 | 10u << 16 | 90u << 24);
    EXPECT_EQ(OriscaX::GetRootKey(*zones[0]), 62);
    EXPECT_NEAR(OriscaX::GetFloatProperty(*zones[0], OriscaX::kZoneAmp, 0.0f), 0.501f, 1e-3);
    // Key and root kept to the keyboard; a trim past the sample's end stays inside it.
    EXPECT_EQ(OriscaX::GetKeyVelRange(*zones[1]) & 0xFFFF, 127u | 1u << 8);
    EXPECT_EQ(OriscaX::GetRootKey(*zones[1]), 127);
    const SamplerV3::FrameRange outside = zones[1]->GetTrim();
    EXPECT_GE(outside.start, 0);
    EXPECT_GE(outside.length, 1);
    EXPECT_LE(outside.start + outside.length, 1000);
    EXPECT_EQ(zones[2]->GetTrim(), (SamplerV3::FrameRange{100, 100}));
    EXPECT_TRUE(zones[2]->LoopEnabled());
    EXPECT_TRUE(zones[2]->LoopReleaseEnabled());
    EXPECT_EQ(zones[2]->GetLoop(), (SamplerV3::FrameRange{150, 21}));
    // A loop without points over a sample without a loop of its own: the whole trim, not one frame.
    EXPECT_TRUE(zones[3]->LoopEnabled());
    EXPECT_FALSE(zones[3]->LoopReleaseEnabled());
    EXPECT_EQ(zones[3]->GetLoop(), (SamplerV3::FrameRange{0, 1000}));
}

// A region's own transpose and tune (sound-font exports tune each region to its sample) go to
// its zone's pitch on top of the group's; a region without them keeps no pitch of its own.
TEST(SfzConvert, ARegionsTransposeAndTuneBecomeItsZonesPitch)
{
    SfzRig rig;
    rig.PutWav("a.wav", 1000);
    rig.Import("t.sfz", "<group> tune=-20\n"
                        "<region> sample=a.wav tune=41\n"
                        "<region> sample=a.wav transpose=-1 tune=50\n"
                        "<region> sample=a.wav\n");
    const std::vector<Group*> groups = rig.Groups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_NEAR(Zove::GetReal(*groups[0]->parameters, 0), -0.2f, 1e-4);
    const std::vector<Zone*> zones = SfzRig::Zones(*groups[0]);
    ASSERT_EQ(zones.size(), 3u);
    const float expected[] = {0.41f, -0.5f, 99.0f};
    for (std::size_t i = 0; i < zones.size(); ++i)
        EXPECT_NEAR(OriscaX::GetFloatProperty(*zones[i], OriscaX::kZonePitch, 99.0f), expected[i], 1e-4) << i;
}

TEST(SfzConvert, MissingSamplesKeepTheirTrimAndLoopPendingUntilFound)
{
    SfzRig rig;
    rig.Import("t.sfz", "<region> sample=later.wav offset=10 end=509 loop_mode=loop_continuous loop_start=20 "
                        "loop_end=119\n<region> sample=later2.wav\n");
    const std::vector<Zone*> zones = SfzRig::Zones(*rig.Groups()[0]);
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_TRUE(zones[0]->sample->missing);
    EXPECT_EQ(Pending(*zones[0], "MissingTrim"), (SamplerV3::FrameRange{10, 500}));
    EXPECT_EQ(Pending(*zones[0], "MissingLoop"), (SamplerV3::FrameRange{20, 100}));

    // Found later: the file's length decides what "to the end" means.
    rig.PutWav("later2.wav", 800);
    DSP::Sample& found = rig.FileSample(L"later2.wav", 800);
    Zone& resolved = SamplerV3::ResolveMissing(*zones[1], found);
    EXPECT_EQ(resolved.GetTrim(), (SamplerV3::FrameRange{0, 800}));
}
} // namespace
} // namespace OriscaTest
