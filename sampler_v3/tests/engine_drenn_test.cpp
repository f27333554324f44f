#include "sampler_v3/engine_drenn.h"
#include "sampler_v3/engine_granular.h"
#include "sampler_v3/tests/engine_support.h"
#include "testing/allocation_guard.h"
#include "sampler_v3/tests/fake_drenn_player.h"
#include "testing/patience.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <thread>
#include <vector>

namespace SamplerTest
{
namespace
{
using SamplerV3::DrennEngine;
using Testing::FakeDrennPlayer;

// The fakes go in before the engine is made.
struct WithFakes
{
    Testing::FakeDrenn fakes;
};

struct DrennRig : WithFakes, EngineRig
{
    DrennRig() : EngineRig(DrennEngine::kKey) {}
    // The player of lane k of voice block 0.
    FakeDrennPlayer& Player(u32 lane) const
    {
        return static_cast<FakeDrennPlayer&>(*static_cast<DrennEngine::VoiceBlockX&>(Element()).lanes[lane].player);
    }
};

void StoreQuality(SamplerV3::GroupImpl& group, Strova::s32 quality)
{
    auto* bytes = new (Heap()) Strova::File::ByteArray();
    Strova::Reference<Strova::Object> hold(bytes);
    bytes->GetValue().SetSize(4);
    std::memcpy(bytes->GetValue().GetData(), &quality, 4);
    group.settings->GetSet().OnStoreObject(
        Strova::Address(Strova::File::ByteArray::GetTypeIndex(), DrennEngine::kQuality), std::move(hold));
    group.settings->CountChange();
    group.settings->Notify();
}
} // namespace

TEST(SamplerDrenn, ElementsMakeFourPlayersThatLearnQualityAndRate)
{
    DrennRig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    ASSERT_EQ(Testing::FakeDrenn::players().size(), 4u * c.voiceManager.blockCount);
    for (u32 lane = 0; lane < 4; ++lane)
    {
        FakeDrennPlayer& p = rig.Player(lane);
        EXPECT_EQ(p.Values(DrennEngine::kQuality), std::vector<float>{0.0f});
        EXPECT_EQ(p.Values(DrennEngine::kSampleRate), std::vector<float>{48000.0f});
        EXPECT_EQ(p.sent[0].key, DrennEngine::kQuality.value);
        EXPECT_EQ(p.sent[0].type, Drenn::kInt32);
        EXPECT_GE(p.bindCount, 1u);
    }
    // "Speed" takes the first engine slot; the other two keep what they had.
    const SamplerV3::Global& global = *c.global;
    SamplerV3::Properties slots[3] = {global.engineA, global.engineB, global.engineC};
    rig.Engine().GetParameters(slots);
    EXPECT_EQ(slots[0].Get(), static_cast<const DrennEngine&>(rig.Engine()).speed.Get());
    EXPECT_EQ(slots[1].Get(), global.engineB.Get());
    EXPECT_EQ(slots[2].Get(), global.engineC.Get());
    // Until a lane starts the element renders through the silent renderers.
    EXPECT_EQ(rig.Element().processMono, &SamplerV3::VoiceBlockX::RenderNull);
    EXPECT_EQ(rig.Group().blockFlags & 0x10, 0x10);
}

TEST(SamplerDrenn, SpeedQualityAndPitchAreSentOnlyWhenTheyChange)
{
    DrennRig rig;
    Strova::Reference<DSP::Sample, false> sample(MakeSample(5000, 1));
    SamplerV3::ZoneImpl& zone = rig.AddZone(*sample);
    FakeDrennPlayer& p = rig.Player(1);
    p.Forget();
    // Speed values against the play rates they send.
    const float speeds[5][2] = {{0.0f, 1.0f / 16.0f}, {0.25f, 0.5f}, {0.5f, 1.0f}, {0.75f, 2.0f}, {1.0f, 16.0f}};
    for (const auto& [speed, sent] : speeds)
    {
        const float params[3] = {speed, 0.5f, 0.5f};
        rig.Start(1, zone, 10, 4000, 1.5f, params);
        ASSERT_FALSE(p.Values(DrennEngine::kSpeed).empty());
        EXPECT_FLOAT_EQ(p.Values(DrennEngine::kSpeed).back(), sent) << speed;
    }
    EXPECT_EQ(p.Values(DrennEngine::kFrequency), std::vector<float>(5, 1.5f));
    // The default quality (1) is what a new lane already has.
    EXPECT_TRUE(p.Values(DrennEngine::kQuality).empty());
    EXPECT_EQ(p.analysis, zone.engineData.GetObject());
    EXPECT_EQ(p.start, 10.0);
    EXPECT_EQ(p.length, 3991.0);

    // The same pitch and speed again: nothing sent, but bound and sent back to the start.
    p.Forget();
    p.position = 77.0;
    const u32 binds = p.bindCount;
    const float params[3] = {1.0f, 0.5f, 0.5f};
    rig.Start(1, zone, 10, 4000, 1.5f, params);
    EXPECT_EQ(p.sentCount, 0u);
    EXPECT_EQ(p.bindCount, binds + 1);
    EXPECT_EQ(p.position, 0.0);

    // A new rate makes the next start send both again; another quality is sent once.
    rig.Element().SetSampleRate(44100.0f);
    StoreQuality(rig.Group(), 2);
    rig.Run();
    EXPECT_EQ(rig.Group().engineValues[0].AsInt(), 2);
    p.Forget();
    rig.Start(1, zone, 10, 4000, 1.5f, params);
    rig.Start(1, zone, 10, 4000, 1.5f, params);
    EXPECT_EQ(p.Values(DrennEngine::kQuality), std::vector<float>{1.0f});
    EXPECT_EQ(p.Values(DrennEngine::kFrequency), std::vector<float>{1.5f});
    EXPECT_EQ(p.Values(DrennEngine::kSpeed), std::vector<float>{16.0f});

    // Update sends for busy lanes whose pair moved, and rebinds them.
    p.Forget();
    rig.Element().update(rig.Element(), Strova::Vec::F4(3.0f), params);
    EXPECT_EQ(p.Values(DrennEngine::kFrequency), std::vector<float>{3.0f});
    EXPECT_TRUE(rig.Player(0).Values(DrennEngine::kFrequency).empty());
}

// A note goes through the voice-start kernel, which hands the engine the group's own values:
// the player learns the quality the group's setting names, as the rig's direct start does.
TEST(SamplerDrenn, ANotePlaysAtTheGroupsQuality)
{
    DrennRig rig;
    Strova::Reference<DSP::Sample, false> sample(MakeSample(5000, 1));
    SamplerV3::ZoneImpl& zone = rig.AddZone(*sample);
    const struct
    {
        Strova::s32 setting;
        float sent;
    } cases[] = {{2, 1.0f}, {0, -1.0f}, {7, 1.0f}, {std::numeric_limits<Strova::s32>::min(), -1.0f}};
    for (const auto& [setting, sent] : cases)
    {
        SCOPED_TRACE(setting);
        StoreQuality(rig.Group(), setting);
        rig.Run();
        const auto started = rig.StartNote(zone);
        ASSERT_NE(started.element, nullptr);
        const auto& lane = static_cast<DrennEngine::VoiceBlockX&>(*started.element).lanes[started.lane];
        const auto& player = static_cast<const FakeDrennPlayer&>(*lane.player);
        ASSERT_FALSE(player.Values(DrennEngine::kQuality).empty());
        EXPECT_EQ(player.Values(DrennEngine::kQuality).back(), sent);
        EXPECT_EQ(lane.quality, static_cast<Strova::s32>(sent));
    }
}

TEST(SamplerDrenn, LanesRenderIntoTheirOwnColumnAndReportTheirPosition)
{
    DrennRig rig;
    Strova::Reference<DSP::Sample, false> sample(MakeSample(5000, 1));
    SamplerV3::ZoneImpl& zone = rig.AddZone(*sample);
    const float params[3] = {0.5f, 0.5f, 0.5f};
    rig.Start(2, zone, 1000, 4000, 1.0f, params);
    SamplerV3::VoiceBlockX& element = rig.Element();

    SamplerV3::VoiceBlockX::F4 mono[8];
    SamplerV3::VoiceBlockX::StereoF4 stereo[8];
    for (auto& frame : mono)
        frame = SamplerV3::VoiceBlockX::F4(9.0f);
    for (auto& frame : stereo)
        frame = {SamplerV3::VoiceBlockX::F4(9.0f), SamplerV3::VoiceBlockX::F4(9.0f)};
    {
        Testing::AllocationGuard guard;
        EXPECT_EQ(element.processMono(element, 8, mono).Mask(), 4);
        EXPECT_EQ(element.processStereo(element, 8, stereo).Mask(), 4);
        EXPECT_EQ(guard.GetCount(), 0u);
    }
    for (u32 i = 0; i < 8; ++i)
        for (int lane = 0; lane < 4; ++lane)
        {
            const float expected = lane == 2 ? 1.0f + static_cast<float>(i) : 0.0f;
            EXPECT_EQ(mono[i][lane], expected);
            EXPECT_EQ(stereo[i].left[lane], expected);
            EXPECT_EQ(stereo[i].right[lane], -expected);
        }
    // Both renders moved the player 8 frames on from the region start.
    EXPECT_EQ(element.GetPosition()[2], 1016.0f);

    // A finished player clears its lane of the mask; an ended lane goes back to silence.
    rig.Player(2).sounding = false;
    EXPECT_EQ(element.processMono(element, 8, mono).Mask(), 0);
    rig.End(2);
    EXPECT_EQ(rig.Player(2).analysis, nullptr);
    EXPECT_EQ(element.processMono(element, 8, mono).Mask(), 0);
    for (const auto& frame : mono)
        EXPECT_EQ(frame[2], 0.0f);
}

TEST(SamplerDrenn, ZonesOnOneSampleShareItsAnalysisAndShortSamplesGetTheNullOne)
{
    DrennRig rig;
    Strova::Reference<DSP::Sample, false> sample(MakeSample(5000, 2)), tiny(MakeSample(2048, 1));
    SamplerV3::ZoneImpl& a = rig.AddZone(*sample);
    SamplerV3::GroupImpl& other = static_cast<SamplerV3::GroupImpl&>(SamplerV3::Group::Create(rig.Component()));
    other.SetEngine(DrennEngine::kKey.value);
    rig.Run();
    SamplerV3::ZoneImpl& b = static_cast<SamplerV3::ZoneImpl&>(SamplerV3::Zone::Create(other, *sample));
    EXPECT_EQ(a.engineData.GetObject(), b.engineData.GetObject());
    const auto& analysis = static_cast<const Testing::FakeDrennAnalysis&>(*a.engineData);
    EXPECT_EQ(analysis.sample.stereo, 1u);
    EXPECT_EQ(analysis.sample.frames, 5000u);
    EXPECT_EQ(analysis.sample.channels[1], sample->GetChannel(1));
    // djb2 of the name "s".
    EXPECT_EQ(analysis.sample.key, 5381u * 33u + 's');
    SamplerV3::ZoneImpl& c = rig.AddZone(*tiny);
    EXPECT_EQ(c.engineData.GetObject(), &Drenn::Detail::GetLibrary().nullAnalysis);
}

TEST(SamplerDrenn, ARealPlayerOnAShortSampleIsSilentAndDone)
{
    EngineRig rig(DrennEngine::kKey);
    Strova::Reference<DSP::Sample, false> tiny(MakeSample(2048, 1));
    SamplerV3::ZoneImpl& zone = rig.AddZone(*tiny);
    const float params[3] = {0.5f, 0.5f, 0.5f};
    rig.Start(0, zone, 0, 2047, 1.0f, params);
    SamplerV3::VoiceBlockX::F4 out[64];
    for (auto& frame : out)
        frame = SamplerV3::VoiceBlockX::F4(1.0f);
    SamplerV3::VoiceBlockX& element = rig.Element();
    EXPECT_EQ(element.processMono(element, 64, out).Mask(), 0);
    for (const auto& frame : out)
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(frame[lane], 0.0f);
}

// A component on a second of a sine at 44.1 kHz, in the time-stretch engine.
struct SineRig : EngineRig
{
    static constexpr u32 kFrames = 44100;
    SineRig() : EngineRig(DrennEngine::kKey), sample(MakeSample(kFrames, 1))
    {
        for (u32 i = 0; i < kFrames; ++i)
            sample->GetChannel(0)[i] = static_cast<float>(0.5 * std::sin(0.05 * i));
        zone = &AddZone(*sample);
    }
    const Drenn::Analysis& Analysis() const { return static_cast<const Drenn::Analysis&>(*zone->engineData); }
    bool Analysed() const
    {
        return Testing::StepUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); },
                                  [&] { return Analysis().GetProgress().IsDone(); });
    }
    // Ends the lanes and lets the analysis go before the sample does.
    void Finish(std::initializer_list<u32> lanes)
    {
        for (u32 lane : lanes)
        {
            End(lane);
            Block().laneZoneData[lane] = nullptr;
        }
        zone->Discard();
        Drenn::CollectAnalyses();
    }
    Strova::Reference<DSP::Sample, false> sample;
    SamplerV3::ZoneImpl* zone = nullptr;
};

TEST(SamplerDrenn, ARealAnalysisPlaysThroughItsLaneOnly)
{
    SineRig rig;
    ASSERT_NE(&rig.Analysis(), &Drenn::Detail::GetLibrary().nullAnalysis);
    ASSERT_TRUE(rig.Analysed());

    const float params[3] = {0.5f, 0.5f, 0.5f};
    rig.Start(1, *rig.zone, 0, SineRig::kFrames - 1, 1.0f, params);
    SamplerV3::VoiceBlockX& element = rig.Element();
    std::vector<SamplerV3::VoiceBlockX::F4> out(512);
    double energy = 0.0;
    for (u32 block = 0; block < 16; ++block)
    {
        EXPECT_EQ(element.processMono(element, 512, out.data()).Mask(), 2);
        for (const auto& frame : out)
        {
            energy += frame[1] * frame[1];
            ASSERT_EQ(frame[0], 0.0f);
            ASSERT_EQ(frame[2], 0.0f);
            ASSERT_EQ(frame[3], 0.0f);
        }
    }
    EXPECT_GT(energy / (16 * 512), 0.01);
    EXPECT_GT(element.GetPosition()[1], 4000.0f);
    rig.Finish({1});
}

TEST(SamplerDrenn, ANoteAfterAQualityChangePlaysAsAtThatQualityFromTheStart)
{
    // Lane 0 first plays at the default quality; after the change to "High" it starts again
    // with the same pitch and speed. Lane 1 starts for the first time at "High".
    SineRig rig;
    ASSERT_TRUE(rig.Analysed());
    SamplerV3::VoiceBlockX& element = rig.Element();
    std::vector<SamplerV3::VoiceBlockX::F4> out(512);
    const float params[3] = {0.5f, 0.5f, 0.5f};
    const double last = SineRig::kFrames - 1;
    rig.Start(0, *rig.zone, 0, last, 1.25f, params);
    element.processMono(element, 512, out.data());
    rig.End(0);

    StoreQuality(rig.Group(), 2);
    rig.Run();
    rig.Start(0, *rig.zone, 0, last, 1.25f, params);
    rig.Start(1, *rig.zone, 0, last, 1.25f, params);
    double again = 0.0, fresh = 0.0, apart = 0.0;
    for (u32 block = 0; block < 16; ++block)
    {
        element.processMono(element, 512, out.data());
        for (const auto& frame : out)
        {
            again += frame[0] * frame[0];
            fresh += frame[1] * frame[1];
            apart = std::max(apart, static_cast<double>(std::fabs(frame[0] - frame[1])));
        }
    }
    EXPECT_GT(fresh / (16 * 512), 0.01);
    EXPECT_NEAR(again / fresh, 1.0, 1e-3);
    EXPECT_LT(apart, 1e-4);
    rig.Finish({0, 1});
}
// Switching between the two engines that render themselves leaves the held notes on the old
// engine; a note played after the switch must start and render through the new one.
TEST(SamplerDrenn, ANoteAfterAnEngineSwitchPlaysThroughTheNewEngine)
{
    const struct
    {
        Strova::Key from, to;
    } cases[] = {{DrennEngine::kKey, SamplerV3::Granular::kKey}, {SamplerV3::Granular::kKey, DrennEngine::kKey}};
    for (const auto& [from, to] : cases)
    {
        SCOPED_TRACE(from.value);
        WithFakes fakes;
        EngineRig rig(from);
        // Stereo, so that both engines' blocks render through the same kernel.
        Strova::Reference<DSP::Sample, false> sample(MakeSample(96000, 2));
        SamplerV3::ZoneImpl& zone = rig.AddZone(*sample);
        rig.Run();
        SamplerV3::VoiceRef* held = zone.CreateVoiceRt(*rig.Component().access, SamplerV3::Trigger());
        ASSERT_NE(held, nullptr);
        auto& old = static_cast<SamplerV3::VoiceBlockImpl&>(*held->block);
        rig.Run();
        rig.Group().SetEngine(to.value);
        rig.Run();
        ASSERT_EQ(old.laneBusy[static_cast<int>(held->lane)], -1) << "the held note plays on";

        SamplerV3::VoiceRef* next = zone.CreateVoiceRt(*rig.Component().access, SamplerV3::Trigger());
        ASSERT_NE(next, nullptr);
        auto& block = static_cast<SamplerV3::VoiceBlockImpl&>(*next->block);
        EXPECT_EQ(block.engineBlock, &rig.Engine().GetBlock(block.blockIndex));
        EXPECT_NE(&block, &old);
        rig.Run();
        EXPECT_EQ(block.laneBusy[static_cast<int>(next->lane)], -1) << "the new note sounds";
        EXPECT_EQ(old.laneBusy[static_cast<int>(held->lane)], -1);
    }
}
} // namespace SamplerTest
