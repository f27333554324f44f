#include "sampler_v3/tests/group_rig.h"
#include "sampler_v3/tests/kernel_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

namespace SamplerTest
{
using SamplerV3::VoiceBlockImpl;
using F4 = Strova::Vec::F4;

namespace
{
// A block of the rig's group: lane 1 plays backwards, every lane loops from 1000 to 9999 and
// holds its envelopes at level 0.6 in the middle of their decay.
VoiceBlockImpl& Playing(GroupRig& rig)
{
    VoiceBlockImpl& b = rig.Take(0);
    b.laneReverse[1] = 1;
    b.loopStart = F4(1000.0f);
    b.loopEnd = F4(9999.0f);
    b.loopLength = F4(9000.0f);
    for (Strova::s32& on : b.loopOn)
        on = -1;
    auto hold = [](VoiceBlockImpl::Envelope::Parameters& p, VoiceBlockImpl::Envelope& e)
    {
        p.holdEnd = F4(2.0f);
        p.decayMultiplier = F4(0.99f);
        p.releaseMultiplier = F4(0.9f);
        p.fastReleaseMultiplier = 0.5f;
        e.phase = F4(3.0f);
        e.multiplier = F4(0.99f);
        e.factor = F4(0.5f);
        e.target = F4(0.4f);
        e.range = F4(0.4f);
        e.level = F4(0.6f);
    };
    hold(b.ampEnvParams, b.ampEnv);
    for (u32 j = 0; j < 3; ++j)
        hold(b.modEnvParams[j], b.modEnv[j]);
    return b;
}

bool Released(const VoiceBlockImpl::Envelope& e, int lane, float multiplier)
{
    return e.phase[lane] == 2.0f && e.multiplier[lane] == multiplier && e.factor[lane] == 1.0f &&
           e.target[lane] == 0.0f && e.range[lane] == 0.6f;
}
bool Held(const VoiceBlockImpl::Envelope& e, int lane)
{
    return e.phase[lane] == 3.0f && e.multiplier[lane] == 0.99f;
}

void Release(VoiceBlockImpl& b, u32 index) { SamplerV3::GetReleaseKernels()[index](b); }
} // namespace

TEST(SamplerVoiceRelease, TheLoopBoundMovesOutOfReachInTheDirectionOfPlay)
{
    GroupRig rig;
    VoiceBlockImpl& b = Playing(rig);
    // Without the group's amplitude envelope a release ends the loop of lanes 0 and 1.
    Release(b, 0x30);
    EXPECT_EQ(std::bit_cast<u32>(b.loopEnd[0]), 0x4D1767C4u);
    EXPECT_EQ(b.loopStart[0], 1000.0f);
    EXPECT_EQ(std::bit_cast<u32>(b.loopStart[1]), 0xCD1767C4u);
    EXPECT_EQ(b.loopEnd[1], 9999.0f);
    EXPECT_EQ(b.loopLength[0], 158759008.0f);
    EXPECT_EQ(b.loopLength[1], 158770000.0f);
    EXPECT_EQ(b.loopLength[2], 9000.0f) << "other lanes take the length of their own bounds";
    EXPECT_EQ(b.loopOn[0], 0);
    EXPECT_EQ(b.loopOn[1], 0);
    EXPECT_EQ(b.loopOn[2], -1);
    EXPECT_TRUE(Held(b.ampEnv, 0)) << "the default envelope is not touched";
}

TEST(SamplerVoiceRelease, EntriesWithoutLanesChangeNothing)
{
    GroupRig rig;
    VoiceBlockImpl& b = Playing(rig);
    rig.G().ampSustain = 1;
    rig.G().activeModEnvs = 3;
    rig.G().modEnvs[0].sustain = 1;
    std::vector<unsigned char> before(sizeof(VoiceBlockImpl)), after(sizeof(VoiceBlockImpl));
    std::memcpy(before.data(), static_cast<const void*>(&b), before.size());
    for (u32 index = 0; index < 16; ++index)
        Release(b, index);
    std::memcpy(after.data(), static_cast<const void*>(&b), after.size());
    EXPECT_EQ(before, after);
}

TEST(SamplerVoiceRelease, EnvelopesReleaseFromTheirLevelWhereSustainIsOn)
{
    const struct
    {
        u32 index;
        u8 sustain;
        bool ampReleased, loopEnded;
    } cases[] = {
        {0x12, 1, true, false},  // sustain on, the zone keeps looping
        {0x1A, 1, true, true},   // loop until release
        {0x12, 0, false, false}, // sustain off: the envelope ignores the release
        {0x13, 1, true, false},  // bit 0 adds nothing
    };
    for (const auto& c : cases)
    {
        GroupRig rig;
        VoiceBlockImpl& b = Playing(rig);
        rig.G().ampSustain = c.sustain;
        Release(b, c.index);
        EXPECT_EQ(Released(b.ampEnv, 0, 0.9f), c.ampReleased) << std::hex << c.index;
        EXPECT_EQ(b.loopOn[0] == 0, c.loopEnded) << std::hex << c.index;
        EXPECT_TRUE(Held(b.ampEnv, 1)) << "lane 1 was not named";
    }
}

TEST(SamplerVoiceRelease, ModulationEnvelopesInUseReleaseByTheirOwnSustain)
{
    GroupRig rig;
    VoiceBlockImpl& b = Playing(rig);
    SamplerV3::GroupImpl& g = rig.G();
    g.activeModEnvs = 2;
    g.modEnvs[0].sustain = 1;
    g.modEnvs[1].sustain = 0;
    g.modEnvs[2].sustain = 1;
    Release(b, 0x86);
    EXPECT_TRUE(Released(b.modEnv[0], 3, 0.9f));
    EXPECT_TRUE(Held(b.modEnv[1], 3));
    EXPECT_TRUE(Held(b.modEnv[2], 3)) << "beyond the count in use";
    EXPECT_TRUE(Held(b.modEnv[0], 0));
}

TEST(SamplerVoiceRelease, AChokedLaneStaysInItsFastRelease)
{
    GroupRig rig;
    VoiceBlockImpl& b = Playing(rig);
    rig.G().ampSustain = 1;
    b.FastRelease(0x1);
    Release(b, 0x32);
    EXPECT_TRUE(Released(b.ampEnv, 0, 0.5f)) << "a note-off must not slow a choke";
    EXPECT_TRUE(Released(b.ampEnv, 1, 0.9f));
    // A lane released twice starts its release again from where it is.
    b.ampEnv.level.Set(1, 0.3f);
    Release(b, 0x22);
    EXPECT_EQ(b.ampEnv.range[1], 0.3f);
    EXPECT_EQ(b.ampEnv.multiplier[1], 0.9f);
}
} // namespace SamplerTest

namespace SamplerTest
{
// A voice ended in the frame it starts has not sounded yet: whatever ends it, it stays silent,
// where a release from a full level would sound a burst at the release's length, deaf to the
// note's velocity and its attack.
TEST(SamplerVoiceRelease, AVoiceEndedBeforeItsFirstFrameStaysSilent)
{
    using End = void (*)(SamplerV3::GroupImpl& g, VoiceBlockImpl& b, u32 lane);
    const std::pair<const char*, End> ends[] = {
        {"note release", [](SamplerV3::GroupImpl& g, VoiceBlockImpl&, u32) { g.ReleaseVoicesRt(7); }},
        {"choke", [](SamplerV3::GroupImpl& g, VoiceBlockImpl&, u32) { g.ChokeVoicesRt(*g.access); }},
        {"voice limit", [](SamplerV3::GroupImpl&, VoiceBlockImpl& b, u32 lane) { b.FastRelease(1u << lane); }},
    };
    for (const auto& [name, end] : ends)
    {
        KernelRig rig(4800);
        SamplerV3::GroupImpl& g = rig.Group();
        g.EnableAmpEnv(true);
        g.EnableSustain(true);
        // A 10 ms attack and a 100 ms release, as normalised times (10000 v^4 ms).
        const Zove::Param::Allocation& set = g.parameters->GetStorage();
        const u32 page = static_cast<u32>(g.ampEnvPage.values - g.values);
        set.SetValueMT(page + 0, DSP::Integral32(0.17782794f));
        set.SetValueMT(page + 4, DSP::Integral32(0.31622777f));
        rig.Refresh();
        SamplerV3::Trigger t;
        t.id = 7;
        t.velocity = 0.25f;
        SamplerV3::VoiceRef* voice = rig.Start(t);
        ASSERT_NE(voice, nullptr) << name;
        VoiceBlockImpl& b = KernelRig::BlockOf(voice);
        // The start again with the destinations a routing-free matrix leaves (the rig has none).
        for (u32 d = 0; d < SamplerV3::kDestSlots; ++d)
            b.Dest(d).Set(static_cast<int>(voice->lane), d == VoiceBlockImpl::kSlotAmp || d >= VoiceBlockImpl::kSlotLfoAmp ? 1.0f : 0.0f);
        rig.Restart(1u << 1, *voice, t);
        end(g, b, voice->lane);

        std::vector<float> left(2048, 0.0f), right(2048, 0.0f), aux(2048, 0.0f);
        for (u32 at = 0; at < 2048; at += 64)
        {
            const SamplerV3::Slice slice{left.data() + at, right.data() + at, aux.data() + at, aux.data() + at,
                                         aux.data() + at,  aux.data() + at,   64,              rig.Component().scratch};
            g.processKernel(g, slice);
        }
        float loudest = 0.0f;
        for (float x : left)
            loudest = std::max(loudest, std::abs(x));
        EXPECT_EQ(loudest, 0.0f) << name;
        EXPECT_EQ(b.ampEnv.level[static_cast<int>(voice->lane)], 0.0f) << name << ": ends at the next retirement";
    }
}
} // namespace SamplerTest
