#include "quib/analytics.h"
#include "sampler_v3/engine_x.h"
#include "sampler_v3/tests/support.h"
#include "sampler_v3/tests/fake_voice_kernels.h"
#include "testing/patience.h"
#include "zove/transaction.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace SamplerTest
{
namespace
{
std::vector<u8> Bytes(const Zove::ControlEvent& event)
{
    std::vector<u8> bytes(12);
    std::memcpy(bytes.data(), &event, 12);
    return bytes;
}

std::vector<u8> Seen(const Testing::FakeSamplerEngine::Map& map, u32 i) { return Bytes(map.seen[i]); }
} // namespace

TEST(SamplerComponent, PostedNotesReachTheClientAtTimeZeroOfTheNextBlock)
{
    Rig rig;
    rig.Run();
    SamplerV3::ComponentImpl& c = rig.Component();
    c.PlayNote(60, 0.8f);
    c.ReleaseNote(60);
    EXPECT_EQ(Bytes(c.commandRing[0]), (std::vector<u8>{0x0C, 0x02, 0x00, 0x00, 0xC3, 0xFF, 0x3C, 0x00, 0xCD, 0xCC, 0x4C, 0x3F}));
    EXPECT_EQ(c.commandRing[1].type, 4u);
    rig.Run();
    auto& map = rig.Map();
    ASSERT_EQ(map.seenCount.load(), 2u);
    EXPECT_EQ(Seen(map, 0), (std::vector<u8>{0x0C, 0x02, 0x00, 0x00, 0xC3, 0xFF, 0x3C, 0x00, 0xCD, 0xCC, 0x4C, 0x3F}));
    EXPECT_EQ(map.seen[1].type, Zove::kEventNoteOff);
    EXPECT_EQ(map.seen[1].noteId, 0xFFC3u);
    EXPECT_EQ(map.seen[1].number, 60u);
    // The frames the client renders add up to the block.
    u32 total = 0;
    for (u32 i = 0; i < map.spanCount.load(); ++i)
        total += map.spans[i];
    EXPECT_EQ(total, 64u * map.blocks.load());
    // Later blocks hand the input over unchanged.
    rig.network->Process(64);
    EXPECT_EQ(map.seenCount.load(), 2u);
}

TEST(SamplerComponent, AFullRingKeepsLaterCommandsUntilThereIsRoom)
{
    Rig rig;
    rig.Run();
    SamplerV3::ComponentImpl& c = rig.Component();
    // Twelve posts before the audio thread takes any: eight fit, four wait on the main thread.
    for (u8 n = 0; n < 12; ++n)
        c.PlayNote(static_cast<u8>(40 + n), 1.0f);
    EXPECT_EQ(c.commandWriteCount.load(), 8u);
    EXPECT_EQ(c.GetQueuedCommandCount(), 4u);
    EXPECT_EQ(c.commandRing[0].number, 40u);
    // The refresh hands the waiting four to its snapshot: the block gets all twelve in order.
    rig.Run();
    auto& map = rig.Map();
    ASSERT_EQ(map.seenCount.load(), 12u);
    for (u32 i = 0; i < 12; ++i)
        EXPECT_EQ(map.seen[i].number, 40u + i);
    // Once the waiting commands were delivered, posts use the ring again; nothing comes twice.
    c.ReleaseNote(40);
    EXPECT_EQ(c.GetQueuedCommandCount(), 0u);
    EXPECT_EQ(c.commandWriteCount.load(), 9u);
    rig.Run();
    ASSERT_EQ(rig.Map().seenCount.load(), 1u);
    EXPECT_EQ(rig.Map().seen[0].type, Zove::kEventNoteOff);
    // A refresh that comes before the audio thread took the waiting commands hands them on.
    for (u8 n = 0; n < 10; ++n)
        c.PlayNote(static_cast<u8>(70 + n), 1.0f);
    EXPECT_EQ(c.GetQueuedCommandCount(), 2u);
    rig.network->Refresh();
    c.PlayNote(41, 1.0f);
    EXPECT_EQ(c.GetQueuedCommandCount(), 3u);
    rig.Run();
    ASSERT_EQ(rig.Map().seenCount.load(), 11u);
    for (u32 i = 0; i < 10; ++i)
        EXPECT_EQ(rig.Map().seen[i].number, 70u + i);
    EXPECT_EQ(rig.Map().seen[10].number, 41u);
    c.PlayNote(42, 1.0f);
    rig.Run();
    EXPECT_EQ(c.GetQueuedCommandCount(), 0u);
    ASSERT_EQ(rig.Map().seenCount.load(), 1u);
    EXPECT_EQ(rig.Map().seen[0].number, 42u);
}

TEST(SamplerComponent, ConcurrentPostsFromAPostingThreadAllReachTheClientInOrder)
{
    Rig rig;
    rig.Run();
    SamplerV3::ComponentImpl& c = rig.Component();
    Testing::FakeSamplerEngine::journalCount.store(0);
    // The audio thread runs blocks while the posting thread posts and refreshes the network.
    AudioThread audio(rig);
    std::thread poster(
        [&]
        {
            for (u8 n = 0; n < 12; ++n)
            {
                c.PlayNote(static_cast<u8>(60 + n), 0.5f);
                if (n % 5 == 4) rig.network->Refresh();
            }
            const auto start = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(Testing::kPatience) &&
                   Testing::FakeSamplerEngine::journalCount.load(std::memory_order_acquire) < 12)
            {
                rig.network->Refresh();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    poster.join();
    audio.Stop();
    EXPECT_EQ(c.GetQueuedCommandCount(), 0u);
    ASSERT_EQ(Testing::FakeSamplerEngine::journalCount.load(), 12u);
    for (u32 i = 0; i < 12; ++i)
    {
        EXPECT_EQ(Testing::FakeSamplerEngine::journal[i].type, Zove::kEventNoteOn);
        EXPECT_EQ(Testing::FakeSamplerEngine::journal[i].number, 60u + i);
    }
}

TEST(SamplerComponent, TheClientStartsTheZonesOfANoteThroughTheSnapshot)
{
    Testing::FakeVoiceKernels kernels;
    Rig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    Strova::Reference<DSP::Sample, false> sample(MakeSample(16, 1));
    SamplerV3::Group& group = *c.groups.GetFirst();
    SamplerV3::Zone& low = SamplerV3::Zone::Create(group, *sample);
    SamplerV3::Zone& high = SamplerV3::Zone::Create(group, *sample);
    low.SetProperty(Testing::FakeSamplerEngine::kNoteKey.value, DSP::Integral32(60));
    high.SetProperty(Testing::FakeSamplerEngine::kNoteKey.value, DSP::Integral32(72));
    rig.Run();
    ASSERT_EQ(rig.Map().spanCount.load(), 1u);
    kernels.Forget();
    c.PlayNote(72, 0.25f);
    rig.Run();
    const auto triggers = kernels.Of(Testing::FakeVoiceKernels::kTrigger);
    ASSERT_EQ(triggers.size(), 1u);
    EXPECT_EQ(triggers[0].args[2], &high);
    // The lane keeps the trigger's note and velocity.
    const auto& voice = *static_cast<const SamplerV3::VoiceRef*>(triggers[0].args[1]);
    const auto& block = static_cast<const SamplerV3::VoiceBlockImpl&>(*voice.block);
    EXPECT_EQ(block.laneNote[voice.lane], static_cast<u16>(~72u));
    EXPECT_EQ(block.matrixValues[3][static_cast<int>(voice.lane)], 0.25f);
    EXPECT_EQ(rig.Map().voicesStarted, 1u);
}

TEST(SamplerComponent, APanicFastReleasesEveryBlockOnTheAudioThread)
{
    Rig rig;
    rig.network->SetVariable(Zove::kSampleRate, 44100.0f);
    rig.Run();
    SamplerV3::ComponentImpl& c = rig.Component();
    c.Panic();
    for (u32 i = 0; i < c.voiceManager.blockCount; ++i)
        EXPECT_NE(c.voiceManager.storage[i].ampEnv.multiplier[0], c.voiceManager.storage[i].ampEnvParams.fastReleaseMultiplier);
    rig.Run();
    for (u32 i = 0; i < c.voiceManager.blockCount; ++i)
        for (u32 lane = 0; lane < 4; ++lane)
        {
            EXPECT_EQ(c.voiceManager.storage[i].ampEnv.target[static_cast<int>(lane)], 0.0f);
            EXPECT_NEAR(c.voiceManager.storage[i].ampEnv.multiplier[static_cast<int>(lane)], 0.997284f, 1e-6f);
        }
    ASSERT_EQ(rig.Map().seenCount.load(), 1u);
    EXPECT_EQ(rig.Map().seen[0].type, SamplerV3::ComponentImpl::kPanic);
}

TEST(SamplerComponent, OutputAndPolyphonyCountsStayInRange)
{
    Rig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    const std::pair<u32, u32> outputs[] = {{3, 3}, {8, 8}, {0, 1}, {256, 255}, {1, 1}, {8, 8}};
    for (const auto& [asked, kept] : outputs)
    {
        c.SetNumOutput(asked);
        EXPECT_EQ(c.numOutputs, kept) << asked;
        EXPECT_EQ(rig.engine->GetOutputs().GetCount(), kept) << asked;
    }
    const std::pair<u32, u32> voices[] = {{500, 128}, {0, 1}, {64, 64}, {128, 128}};
    for (const auto& [asked, kept] : voices)
    {
        c.SetPolyphony(static_cast<u16>(asked));
        EXPECT_EQ(c.GetPolyphony(), kept) << asked;
    }
    // A group's output is taken modulo the count, so it always names a stream.
    auto& g = static_cast<SamplerV3::GroupImpl&>(*c.groups.GetFirst());
    auto* stored = new (Heap()) Strova::File::ByteArray();
    Strova::Reference<Strova::Object> hold(stored);
    stored->GetValue().Push(u8(5));
    g.settings->GetSet().OnStoreObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), Strova::Key("Output")), std::move(hold));
    g.settings->Notify();
    rig.Run();
    EXPECT_EQ(g.output, 5u);
    c.SetNumOutput(3);
    rig.Run();
    EXPECT_EQ(g.output, 2u);
    EXPECT_EQ(c.activeOutputs, 3u);
}

TEST(SamplerComponent, OutputAndPolyphonyEditsUndo)
{
    Rig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    c.SetPolyphony(500);
    // The record is labelled with the count asked for, not the one kept.
    const Strova::Array<u8>& bytes = rig.network->GetNewest()->GetPrev()->GetRecord();
    const std::string raw(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
    std::string units;
    for (char ch : std::string("Set Polyphony 500"))
        units += std::string{ch, '\0'};
    EXPECT_NE(raw.find(units), std::string::npos);
    c.SetNumOutput(3);
    EXPECT_EQ(c.GetPolyphony(), 128u);
    rig.network->Undo();
    EXPECT_EQ(c.numOutputs, 8u);
    EXPECT_EQ(rig.engine->GetOutputs().GetCount(), 8u);
    rig.network->Undo();
    EXPECT_EQ(c.GetPolyphony(), 32u);
    rig.network->Redo();
    EXPECT_EQ(c.GetPolyphony(), 128u);
}

TEST(SamplerComponent, ClearLeavesNoGroupAndResetMakesGroupZero)
{
    Rig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    new (Heap()) SamplerV3::GroupImpl(c, c.nextGroupId++);
    const u32 components = rig.engine->GetComponents().GetCount();
    const u32 discarded = c.discardedGroups.GetCount();
    c.Clear();
    EXPECT_EQ(c.groups.GetCount(), 0u);
    EXPECT_EQ(c.discardedGroups.GetCount(), discarded + 2);
    EXPECT_EQ(c.currentGroup, nullptr);
    EXPECT_EQ(c.nextGroupId, 0u);
    EXPECT_EQ(rig.engine->GetComponents().GetCount(), components - 8);
    c.OnReset();
    ASSERT_EQ(c.groups.GetCount(), 1u);
    EXPECT_EQ(c.groups.GetFirst()->id, 0u);
    EXPECT_EQ(c.currentGroup, c.groups.GetFirst());
    EXPECT_EQ(c.nextGroupId, 1u);
    // Removed groups go once no block and nothing but the list holds them.
    rig.Run();
    rig.Run();
    EXPECT_EQ(c.discardedGroups.GetCount(), 0u);
}

namespace
{
bool Compiled(const Rig& rig)
{
    for (const auto* info : rig.network->GetCurrentProcessor().GetEntries())
        if (info->module == rig.engine.Get()) return true;
    return false;
}
} // namespace

// The network's compile leaves out an engine outside the played network, and with it the
// engine's own refresh: the network's refreshes free what its edits removed all the same.
TEST(SamplerComponent, AnEngineOutsideThePlayedNetworkFreesTheGroupsItsEditsRemove)
{
    // The undo reads zones back through the sample library.
    ChunkRig rig;
    rig.engine->ForceActive(false);
    rig.network->Refresh();
    SamplerV3::ComponentImpl& c = rig.Component();
    ASSERT_FALSE(Compiled(rig));
    Strova::Reference<DSP::Sample, false> sample(MakeSample(100, 1));
    constexpr u32 kGroups = 4;
    // An import: the groups there were replaced by new ones with a zone each.
    for (u32 round = 0; round < 40; ++round)
    {
        {
            Zove::Transaction transaction(c.GetModule(), Strova::MakeView(L"Import"));
            SamplerV3::ClearGroups(c);
            for (u32 g = 0; g < kGroups; ++g)
                SamplerV3::Zone::Create(SamplerV3::Group::Create(c), *sample);
        }
        rig.network->Refresh();
        ASSERT_EQ(c.groupIdUses->Live(), kGroups) << "round " << round;
        ASSERT_TRUE(c.discardedGroups.Empty()) << "round " << round;
    }
    // The undo and redo of an import, then of a removal, over and over.
    auto cycle = [&](u32 keptAfterRedo)
    {
        for (u32 i = 0; i < 20; ++i)
        {
            rig.network->Undo();
            rig.network->Refresh();
            ASSERT_EQ(c.groups.GetCount(), kGroups);
            ASSERT_EQ(c.groupIdUses->Live(), kGroups) << "undo " << i;
            rig.network->Redo();
            rig.network->Refresh();
            ASSERT_EQ(c.groups.GetCount(), keptAfterRedo);
            ASSERT_EQ(c.groupIdUses->Live(), keptAfterRedo) << "redo " << i;
        }
    };
    cycle(kGroups);
    SamplerV3::ClearGroups(c);
    cycle(0);
    // A removed group held elsewhere waits for its holder.
    Strova::Reference<SamplerV3::Group, false> held(&SamplerV3::Group::Create(c));
    SamplerV3::ClearGroups(c);
    rig.network->Refresh();
    EXPECT_EQ(c.discardedGroups.GetFirst(), held.Get());
    held = nullptr;
    rig.network->Refresh();
    EXPECT_EQ(c.groupIdUses->Live(), 0u);
    ASSERT_FALSE(Compiled(rig));
}

// A voice started while the engine was played holds its removed group (through the snapshot it
// started under) over the refreshes once the engine is out of the played network, and on
// through the blocks once it is played again, until the voice has ended.
TEST(SamplerComponent, ARemovedGroupWhoseVoiceSoundsOutlivesTheRefreshesOfAnEngineNoLongerPlayed)
{
    Testing::FakeVoiceKernels kernels;
    Rig rig;
    rig.network->SetVariable(Zove::kSampleRate, 48000.0f);
    SamplerV3::ComponentImpl& c = rig.Component();
    Strova::Reference<DSP::Sample, false> sample(MakeSample(4000, 1));
    auto& g = static_cast<SamplerV3::GroupImpl&>(*c.groups.GetFirst());
    SamplerV3::Zone::Create(g, *sample).SetProperty(Testing::FakeSamplerEngine::kNoteKey.value, DSP::Integral32(60));
    rig.Run();
    c.PlayNote(60, 1.0f);
    rig.Run();
    ASSERT_EQ(c.voiceManager.activeCount, 1u);
    const u16 id = g.id;
    SamplerV3::ClearGroups(c);
    SamplerV3::Group::Create(c);
    for (u32 i = 0; i < 2; ++i)
    {
        c.UpdateMap(*c.access);
        rig.Run();
    }
    // Only the snapshot the voice started under still names it.
    ASSERT_EQ(c.discardedGroups.GetFirst(), &g);
    rig.engine->ForceActive(false);
    rig.network->Refresh();
    ASSERT_FALSE(Compiled(rig));
    const u16 later = SamplerV3::Group::Create(c).id;
    c.Clear();
    rig.network->Refresh();
    // The group made since goes; the voice's group waits, as do those the last snapshot names.
    EXPECT_FALSE(c.groupIdUses->Held(later));
    ASSERT_EQ(c.discardedGroups.GetFirst(), &g);
    EXPECT_TRUE(c.groupIdUses->Held(id));
    rig.engine->ForceActive(true);
    rig.Run();
    rig.Run();
    ASSERT_EQ(c.discardedGroups.GetFirst(), &g);
    ASSERT_EQ(c.voiceManager.activeCount, 1u);
    for (auto* b = g.activeBlocks.GetFirst(); b; b = b->GetNext())
        for (Strova::s32& alive : static_cast<SamplerV3::VoiceBlockImpl*>(b)->alive)
            alive = 0;
    rig.network->Process(64);
    EXPECT_EQ(c.voiceManager.activeCount, 0u);
    for (u32 i = 0; i < 3; ++i)
    {
        c.UpdateMap(*c.access);
        rig.Run();
    }
    EXPECT_TRUE(c.discardedGroups.Empty());
    EXPECT_FALSE(c.groupIdUses->Held(id));
}

TEST(SamplerComponent, SampleRateAndTickResolutionSetTheRateConstants)
{
    Rig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    rig.network->SetVariable(Zove::kSampleRate, 44100.0f);
    EXPECT_EQ(c.sampleRate, 44100.0f);
    EXPECT_EQ(c.controlRate, 11025.0f);
    const float steps[3] = {1378.125f, 1102.5f, 137.8125f};
    for (u32 i = 0; i < 3; ++i)
    {
        EXPECT_EQ(c.smoothers[i].controlRate[2], 11025.0f);
        EXPECT_NEAR(c.smoothers[i].glideCoef[0], 1.0f - std::pow(0.01f, 1.0f / steps[i]), 2e-5f) << i;
    }
    EXPECT_NEAR(c.defaultAmpEnv.fastReleaseMultiplier, 0.997284f, 1e-6f);
    EXPECT_EQ(c.defaultAmpEnv.sampleRate[3], 44100.0f);
    const SamplerV3::VoiceBlockImpl& block = c.voiceManager.storage[5];
    EXPECT_FLOAT_EQ(block.rateScale, 1.0f / 44100.0f);
    EXPECT_EQ(block.sampleData[0][2], DSP::SamplePlayerV4::st_null + 4);
    EXPECT_EQ(block.ampEnvParams.sampleRate[1], 44100.0f);
    EXPECT_NEAR(block.ampEnvParams.fastReleaseMultiplier, 0.997284f, 1e-6f);
    EXPECT_EQ(block.modEnvParams[0].sampleRate[0], 11025.0f);
    EXPECT_FLOAT_EQ(block.table[2].tableRate[0], 4.0f / 44100.0f);
    const auto& group = static_cast<const SamplerV3::GroupImpl&>(*c.groups.GetFirst());
    EXPECT_EQ(group.controlRateV4[0], 11025.0f);
    // 50 ms at 11025 Hz: n = 551.25.
    EXPECT_NEAR(group.glideCoefV4[0], 0.0083f, 1e-4f);
    EXPECT_FLOAT_EQ(group.lfos[0].lfoTimeScale[0], 1.0f / 11025.0f);

    rig.network->SetVariable(Zove::kPPQ, 384u);
    const float ticks[8] = {6144, 3072, 1536, 768, 384, 192, 96, 48};
    const float mult[8] = {1.0f / 16, 1.0f / 8, 1.0f / 4, 1.0f / 2, 1, 2, 4, 8};
    for (u32 i = 0; i < 8; ++i)
    {
        EXPECT_EQ(c.syncDivisions[i].ticks, ticks[i]);
        EXPECT_EQ(c.syncDivisions[i].multiplier, mult[i]);
    }
    EXPECT_FLOAT_EQ(c.beatsPerTick, 1.0f / 384);

    // Values that would give the kernels infinite reciprocals are ignored.
    for (float bad : {0.0f, -48000.0f, std::nanf(""), INFINITY})
        rig.network->SetVariable(Zove::kSampleRate, bad);
    EXPECT_EQ(c.sampleRate, 44100.0f);
    EXPECT_FLOAT_EQ(block.rateScale, 1.0f / 44100.0f);
    rig.network->SetVariable(Zove::kPPQ, 0u);
    EXPECT_FLOAT_EQ(c.beatsPerTick, 1.0f / 384);
    EXPECT_EQ(c.syncDivisions[0].ticks, 6144.0f);
}

TEST(SamplerComponent, MatrixRowsAndAuxSettingsSetTheGroupsFlags)
{
    Rig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    auto& g = static_cast<SamplerV3::GroupImpl&>(*c.groups.GetFirst());
    rig.Run();
    g.matrix->AddConnection(Zove::Matrix::Connection{1, SamplerV3::kSrcModEnv[2], SamplerV3::kDstPitch, 0.5f});
    g.matrix->AddConnection(Zove::Matrix::Connection{0, SamplerV3::kSrcLfo[0], SamplerV3::kDstStart, 0.5f});
    g.matrix->AddConnection(Zove::Matrix::Connection{1, SamplerV3::kSrcPB, SamplerV3::kDstAmp, 0.5f});
    c.UpdateMap(*c.access);
    rig.Run();
    // Mod env 3 alone gives three active mod envelopes; the disabled LFO row adds nothing.
    EXPECT_EQ(g.activeModEnvs, 3u);
    EXPECT_EQ(g.activeLfos, 0u);
    EXPECT_EQ(g.triggerFlags, 0x08u);
    EXPECT_EQ(g.releaseFlags, 0x04u);
    EXPECT_EQ(g.processFlags, 0x20u | 0x01u | 0x10u | 0x04u);
    EXPECT_EQ(g.parameters->GetStorage().GetProperties(4).GetFlags(), 2u);

    // Aux 1 on output 5 of three outputs: taken modulo the count, like the main output.
    c.SetNumOutput(3);
    auto* aux = new (Heap()) Strova::File::ByteArray();
    Strova::Reference<Strova::Object> hold(aux);
    aux->GetValue() = Strova::Array<u8>(Strova::ArrayViewOfType<const u8>(std::initializer_list<u8>{1, 1, 5, 0, 7}.begin(), 5));
    g.settings->GetSet().OnStoreObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), Strova::Key("Aux")), std::move(hold));
    g.settings->Notify();
    c.UpdateMap(*c.access);
    rig.Run();
    EXPECT_EQ(g.aux1On, 1u);
    EXPECT_EQ(g.aux1Output, 2u);
    EXPECT_EQ(g.aux2On, 0u);
    EXPECT_EQ(g.aux2Output, 0u);
    EXPECT_EQ(g.blockFlags & 0xC0, 0x40);
    EXPECT_EQ(g.parameters->GetStorage().GetProperties(4).GetFlags(), 3u);
    EXPECT_EQ(c.activeOutputs, 3u);
}

TEST(SamplerComponent, KernelIndicesComeFromTheFlagBytes)
{
    Testing::FakeVoiceKernels kernels;
    Rig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    auto& g = static_cast<SamplerV3::GroupImpl&>(*c.groups.GetFirst());
    rig.Run();
    // The refresh's derived bytes, which the preparation hands to the audio-side fields.
    g.derived.processFlags = 0x21;
    g.pitchFlags = 0x01;
    g.derived.triggerFlags = 0x08;
    g.derived.triggerSetupFlags = 0x02;
    g.derived.blockFlags = 0x40;
    // A block with lanes 0 and 2 playing, as voice allocation leaves it.
    SamplerV3::VoiceBlockImpl& block = c.voiceManager.storage[3];
    block.Leave();
    g.activeBlocks.Append(block);
    block.playMode = 0x0805;
    block.laneBusy[0] = block.laneBusy[2] = -1;
    block.alive[0] = block.alive[2] = -1;
    block.SetLane(0, true);
    block.SetLane(2, true);
    c.activeGroups.Append(g.token);
    c.UpdateMap(*c.access);
    rig.Run();
    EXPECT_EQ(g.triggerKernel, SamplerV3::GetKernels().trigger[0x0A]);
    EXPECT_EQ(g.processKernel, SamplerV3::GetKernels().process[0x21]);
    EXPECT_EQ(block.renderKernel, SamplerV3::GetKernels().block[0x45]);
    const auto activity = kernels.Of(Testing::FakeVoiceKernels::kActivity);
    ASSERT_FALSE(activity.empty());
    EXPECT_EQ(activity[0].index, 0x5u);
    EXPECT_EQ(activity[0].args[1], &block);
    // The voice-effect page was marked changed at the preparation: the parameter kernel of
    // that section runs before the group renders.
    const auto parameters = kernels.Of(Testing::FakeVoiceKernels::kParameters);
    ASSERT_FALSE(parameters.empty());
    EXPECT_EQ(parameters[0].index & 0x04, 0x04u);
    const auto process = kernels.Of(Testing::FakeVoiceKernels::kProcess);
    ASSERT_FALSE(process.empty());
    EXPECT_EQ(process[0].index, 0x21u);
    EXPECT_EQ(process[0].args[0], &g);
    // Leave the pool as it was for the component's destruction.
    block.Leave();
    c.activeGroups.Detach(g.token);
}
// A worker (content preparation) opens and closes engines of a class while the program opens and
// closes its own: the tables the class's engines share are taken and let go on both threads.
TEST(SamplerComponent, ConcurrentEnginesOfOneClassComeAndGoOnTwoThreads)
{
    // The program's library holds the usage session for its whole run.
    const Strova::Reference<Quib::Analytics::Session> usage = Quib::Analytics::Session::Aquire();
    Rig a, b;
    for (Rig* rig : {&a, &b})
    {
        rig->engine->Detach(rig->network->GetRoot().GetOwnAccess());
        rig->engine = nullptr;
    }
    auto cycle = [](Rig& rig, bool& shared)
    {
        for (int i = 0; i < 100; ++i)
        {
            rig.engine = new (Heap()) Testing::FakeSamplerEngine(*rig.network);
            rig.engine->Attach(rig.network->GetRoot().GetOwnAccess());
            const SamplerV3::Global* global = rig.Component().global.Get();
            shared = shared && global && &global->classRecord == &Testing::FakeSamplerEngine::GetTestClass();
            rig.engine->Detach(rig.network->GetRoot().GetOwnAccess());
            rig.engine = nullptr;
        }
    };
    bool mine = true, theirs = true;
    std::thread other(cycle, std::ref(b), std::ref(theirs));
    cycle(a, mine);
    other.join();
    EXPECT_TRUE(mine);
    EXPECT_TRUE(theirs);
    EXPECT_EQ(Testing::FakeSamplerEngine::GetTestClass().global, nullptr) << "the last engine takes the tables with it";
}
} // namespace SamplerTest
