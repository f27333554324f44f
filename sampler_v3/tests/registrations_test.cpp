/*
 * Checks the values that exist before any test code runs, such as class records, vector constants
 * and template tables, then drives one voice block's engine element by hand. The first test needs
 * no rig and compares some values bit for bit and others within a tolerance. The second takes a
 * block straight from the voice manager's storage, gives lane 1 a zone, and follows that lane from
 * Start through End.
 */
#include "dsp/envelope_ahdsr.h"
#include "dsp/lane_constants.h"
#include "sampler_v3/component.h"
#include "sampler_v3/engine_x.h"
#include "sampler_v3/registrations.h"
#include "sampler_v3/tests/support.h"
#include "strova/core/binder.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>

namespace SamplerTest
{
// Call returns the flags its own type was instantiated with, so calling a table entry shows which
// variant the binder put there.
template <bool... kFlags> struct FlagsOf
{
    static std::array<bool, sizeof...(kFlags)> Call() { return {kFlags...}; }
};

TEST(SamplerRegistrations, TypeRecordsAndConstantsExistAtStartUp)
{
    const Strova::ObjectClass* component = Strova::Detail::FindClass(Strova::Key("SamplerV3::Component"));
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component, &SamplerV3::Component::kObjectType);
    EXPECT_EQ(component->parent, &Zove::Component::kObjectType);
    EXPECT_NE(Strova::Detail::FindClass(Strova::Key("Standard::VoiceBlockX")), nullptr);

    using Envelope = DSP::EnvelopeAHDSR<Strova::Vec::F4>;
    EXPECT_NEAR(Envelope::Parameters::st_ms2mult, -4.3219281f, 1e-6f);
    EXPECT_EQ(std::bit_cast<u32>(Envelope::st_floor[3]), 0x3A830FAAu);
    EXPECT_EQ(DSP::LFO<Strova::Vec::F4>::kForty[0], 40.0f);
    EXPECT_NEAR(DSP::Detail::ConvertConstants<Strova::Vec::F4>::f_db2a_mult[1], 0.1660984f, 1e-7f);
    EXPECT_EQ(std::bit_cast<u32>(SamplerV3::GroupImpl::kDefaultReleaseTime), 0x3E4985ABu);
    EXPECT_EQ(SamplerV3::kGroupLabel, Strova::Key("Label"));
    EXPECT_EQ(W(SamplerV3::GetOutputLabel(9)), L"3+4");
    EXPECT_EQ(W(SamplerV3::GetOutputLabel(7)), L"15+16");
    for (u32 mask = 0; mask < 16; ++mask)
    {
        // The expected entry is the lowest clear bit of the mask, or 4 when none is clear: mask 11
        // (1011) gives lane 2, mask 15 gives 4.
        u32 lane = 0;
        while (lane < 4 && (mask & (1u << lane)))
            ++lane;
        EXPECT_EQ(Strova::Vec::Detail::kFree[mask], lane) << mask;
    }
    // The quartic 2^x at the ends of its range; the kernels' lane constants.
    EXPECT_EQ(Strova::Vec::Exp2(0.0f), 1.00000262f);
    EXPECT_EQ(Strova::Vec::Exp2(1.0f), 1.99999487f);
    // 2^-127 would be a denormal float, but the result expected here is exactly zero.
    EXPECT_EQ(Strova::Vec::Exp2(-127.0f), 0.0f);
    using Lanes = DSP::Detail::Constants<Strova::Vec::F4>;
    EXPECT_EQ(Lanes::f_rcp_three[2], 0.333333343f);
    EXPECT_EQ(Lanes::f_rcp_twelve[1], 0.0833333358f);
    EXPECT_EQ(Lanes::f_tenthousand[3], 10000.0f);
    EXPECT_EQ(Envelope::Parameters::st_ms2mult, DSP::OtherConstants<void>::kLog2_mult * -2.9957323f);
    // Entry i of a variant table has flag k = bit k of i.
    using Table = Strova::Detail::TBinder<FlagsOf, 3>;
    EXPECT_EQ(Table::kFunctions[5](), (std::array<bool, 3>{true, false, true}));
    EXPECT_EQ(Table::kFunctions.size(), 8u);
    // The fast fall of a 25 ms release at 44100 Hz.
    EXPECT_NEAR(Envelope::Parameters::FastFall(44100.0f), 0.997284f, 1e-6f);
    // 25 ms at 1 Hz is less than one frame, yet the factor expected is 0.05 itself, not 0.05
    // raised to 1 / 0.025.
    EXPECT_NEAR(Envelope::Parameters::FastFall(1.0f), 0.05f, 1e-3f);
}

TEST(SamplerRegistrations, StandardLanesStartOnTheReaderAndEndSilent)
{
    Rig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    rig.network->SetVariable(Zove::kSampleRate, 48000.0f);
    SamplerV3::VoiceBlockImpl& block = c.voiceManager.storage[0];
    Strova::Reference<DSP::Sample, false> sample(new (Heap()) DSP::Sample(Strova::Array<wchar_t>(Strova::MakeView(L"s")), 44100.0f, 1, 100));
    Strova::Reference<SamplerV3::Zone, false> zone(new (Heap()) SamplerV3::ZoneImpl(*c.groups.GetFirst(), *sample));
    block.laneZone[1] = zone.Get();
    SamplerV3::VoiceBlockX& x = *block.engineBlock;
    x.Start(1, 10.0, 90.0, 1.0f, true, nullptr, nullptr);
    EXPECT_EQ(block.position[1], 90.0);
    // The lane runs backwards from 90, and its step is 44100 / 48000 = 0.91875 with the sign
    // turned. The literal is a float, so the ratio is expected at float precision.
    EXPECT_EQ(block.increment[1], static_cast<double>(-0.918749988f));
    EXPECT_EQ(block.forward[1], 0);
    EXPECT_EQ(block.laneReverse[1], 1);
    EXPECT_EQ(block.startPos[1], 10.0f);
    EXPECT_EQ(x.GetPosition()[1], 90.0f);
    x.End(1);
    EXPECT_EQ(x.GetPosition()[1], 0.0f);
    EXPECT_EQ(block.endPos[1], 1.0f);
    EXPECT_EQ(block.increment[1], 0.0);
    EXPECT_EQ(block.sampleData[0][1], DSP::SamplePlayerV4::st_null + 4);
    EXPECT_EQ(block.sampleData[1][1], DSP::SamplePlayerV4::st_null + 4);
    // The local zone is destroyed before the rig, so the lane must not still point to it when the
    // rig goes down.
    block.laneZone[1] = nullptr;

    Strova::Vec::F4 mono[3] = {Strova::Vec::F4(1.0f), Strova::Vec::F4(1.0f), Strova::Vec::F4(1.0f)};
    EXPECT_EQ(x.processMono(x, 2, mono).Mask(), 0);
    // A count of 2 covers mono[0] and mono[1]; mono[2] keeps its 1.0.
    EXPECT_EQ(mono[1][3], 0.0f);
    EXPECT_EQ(mono[2][0], 1.0f);
}
} // namespace SamplerTest
