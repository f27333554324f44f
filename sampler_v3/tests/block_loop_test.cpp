#include "sampler_v3/engine_x.h"
#include "sampler_v3/tests/support.h"
#include "testing/allocation_guard.h"
#include "sampler_v3/tests/fake_voice_kernels.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

namespace SamplerTest
{
namespace
{
using SamplerV3::GroupImpl;
using SamplerV3::ZoneImpl;

// A rig whose first group has a zone on note 60.
struct PlayRig : Rig
{
    PlayRig()
    {
        network->SetVariable(Zove::kSampleRate, 48000.0f);
        sample = MakeSample(4000, 1);
        zone = &static_cast<ZoneImpl&>(SamplerV3::Zone::Create(Group(), *sample));
        zone->SetProperty(Testing::FakeSamplerEngine::kNoteKey.value, DSP::Integral32(60));
    }
    GroupImpl& Group() const { return static_cast<GroupImpl&>(*Component().groups.GetFirst()); }

    Testing::FakeVoiceKernels kernels;
    Strova::Reference<DSP::Sample, false> sample;
    ZoneImpl* zone = nullptr;
};
} // namespace

TEST(SamplerBlockLoop, ANewInputStreamsPanicPrecedesTheCommandsPostedWithIt)
{
    PlayRig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    // The block's input is a stream the component has not seen.
    c.inputStreamId = ~0u;
    for (u8 n : {60, 61, 62})
        c.PlayNote(n, 1.0f);
    rig.Run();
    auto& map = rig.Map();
    ASSERT_EQ(map.seenCount.load(), 4u);
    EXPECT_EQ(map.seen[0].type, SamplerV3::ComponentImpl::kPanic);
    for (u32 i = 0; i < 3; ++i)
    {
        EXPECT_EQ(map.seen[1 + i].type, Zove::kEventNoteOn);
        EXPECT_EQ(map.seen[1 + i].number, 60u + i);
        EXPECT_EQ(map.seen[1 + i].time, 0u);
    }
    // The note posted with the panic still sounds.
    EXPECT_EQ(c.voiceManager.activeCount, 1u);
    const auto& block = static_cast<const SamplerV3::VoiceBlockImpl&>(*c.voiceManager.voices.GetFirst()->block);
    EXPECT_NE(block.ampEnv.multiplier[0], block.ampEnvParams.fastReleaseMultiplier);
}

TEST(SamplerBlockLoop, ANewInputStreamsPanicPrecedesTheStreamsOwnNotes)
{
    PlayRig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    rig.Run();
    // The first block of a stream the component has not seen opens with a note: the panic
    // silences what the old stream left, not that note.
    Strova::Reference<Zove::EventStream, false> events(new (Heap()) Zove::EventStream());
    events->Insert(Zove::ControlEvent(Zove::kEventNoteOn, 0, 1, 60, 1.0f));
    events->Insert(Zove::ControlEvent(Zove::kEventNoteOn, 5, 2, 61, 1.0f));
    c.inputStreamId = ~0u;
    auto& snapshot = *c.processor->GetCurrent();
    ASSERT_TRUE(SamplerV3::ComponentImpl::TakeCommandsRt(c, snapshot, *events));
    const Zove::EventStream& merged = *snapshot.mergedEvents;
    ASSERT_EQ(merged.GetCount(), 3u);
    EXPECT_EQ(merged.Get(0).type, SamplerV3::ComponentImpl::kPanic);
    for (u32 i = 0; i < 2; ++i)
    {
        const auto& note = static_cast<const Zove::ControlEvent&>(merged.Get(1 + i));
        EXPECT_EQ(note.type, Zove::kEventNoteOn);
        EXPECT_EQ(note.number, 60u + i);
    }
    EXPECT_EQ(c.inputStreamId, events->GetUID());
}

TEST(SamplerBlockLoop, PreparationStartsAndStealsVoicesWithoutAllocating)
{
    PlayRig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    rig.Run();
    for (u32 i = 0; i < 8; ++i)
        c.PlayNote(60, 1.0f);
    rig.network->Refresh();
    // Room for a full input, the ring's eight commands and a panic.
    EXPECT_GE(c.processor->GetCurrent()->mergedEvents->GetEntryCapacity(), Zove::EventStream::kInitialEntries + 9);
    EXPECT_GE(c.processor->GetCurrent()->mergedEvents->GetByteCapacity(), Zove::EventStream::kInitialBytes + 9 * 12);
    SamplerV3::Trigger trigger;
    u64 allocations = 0;
    {
        Testing::AllocationGuard guard;
        // The preparation merges the eight commands into the stream reserved at the refresh.
        rig.network->Process(64);
        // A full pool and more: the later starts steal.
        for (u32 i = 0; i < 140; ++i)
            c.processor->GetCurrent()->CreateVoiceRt(0, trigger);
        for (u32 i = 0; i < 4; ++i)
            rig.network->Process(64);
        allocations = guard.GetCount();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(rig.Map().voicesStarted, 8u);
    EXPECT_EQ(c.voiceManager.activeCount, 128u);
}

TEST(SamplerBlockLoop, AnInputTooLargeForTheMergedStreamLeavesTheCommandsWaiting)
{
    PlayRig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    rig.Run();
    c.PlayNote(60, 1.0f);
    rig.network->Refresh();
    Strova::Reference<Zove::EventStream, false> large(new (Heap()) Zove::EventStream());
    for (u32 i = 0; i <= c.processor->GetCurrent()->mergedEvents->GetEntryCapacity(); ++i)
        large->Insert(Zove::ControlEvent(Zove::kEventController, 0, 0, 1, 0.0f));
    auto& snapshot = *c.processor->GetCurrent();
    EXPECT_FALSE(SamplerV3::ComponentImpl::TakeCommandsRt(c, snapshot, *large));
    EXPECT_EQ(c.commandReadCount.load(), 0u + c.commandWriteCount.load() - 1u);
    // An input that fits takes them.
    Strova::Reference<Zove::EventStream, false> small(new (Heap()) Zove::EventStream());
    EXPECT_TRUE(SamplerV3::ComponentImpl::TakeCommandsRt(c, snapshot, *small));
    EXPECT_EQ(c.commandReadCount.load(), c.commandWriteCount.load());
    EXPECT_EQ(c.blockEvents, snapshot.mergedEvents.Get());
}

// The first block of a new stream may bring more events than the merged stream has room for
// (a chord of many keys at once): the stream's panic still comes before its own notes, and
// none follows in the next block to end them.
TEST(SamplerBlockLoop, ANewInputStreamTooLargeToMergeHasItsPanicBeforeItsNotes)
{
    PlayRig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    rig.Run();
    Strova::Reference<Zove::EventStream, false> large(new (Heap()) Zove::EventStream());
    large->Insert(Zove::ControlEvent(Zove::kEventNoteOn, 0, 7, 60, 1.0f));
    for (u32 i = 0; i < c.processor->GetCurrent()->mergedEvents->GetEntryCapacity(); ++i)
        large->Insert(Zove::ControlEvent(Zove::kEventController, 0, 0, 1, 0.0f));
    c.inputStreamId = ~0u;
    auto& map = rig.Map();
    const u32 before = map.seenCount.load();
    Zove::Core::Stream* inputs[1] = {large.Get()};
    SamplerV3::ComponentImpl::ProcessInfo info{};
    info.component = &c;
    info.processor = c.processor->GetCurrent();
    info.inputs = inputs;
    info.numInputs = 1;
    info.frames = 64;
    info.process = &SamplerV3::ComponentImpl::OnPrepareRt;
    info.process(info);
    ASSERT_EQ(map.seenCount.load(), before + 1 + large->GetCount());
    EXPECT_EQ(map.seen[before].type, SamplerV3::ComponentImpl::kPanic);
    EXPECT_EQ(map.seen[before + 1].type, Zove::kEventNoteOn);
    ASSERT_EQ(c.voiceManager.activeCount, 1u);
    // The next block of the same stream brings nothing, no panic either, and the note plays on.
    const u32 first = map.seenCount.load();
    large->OnClear();
    info.process(info);
    EXPECT_EQ(map.seenCount.load(), first);
    const auto& block = static_cast<const SamplerV3::VoiceBlockImpl&>(*c.voiceManager.voices.GetFirst()->block);
    EXPECT_NE(block.ampEnv.multiplier[0], block.ampEnvParams.fastReleaseMultiplier);
    EXPECT_EQ(c.blockEvents, large.Get());
}

TEST(SamplerBlockLoop, AuxOutputsSetTheActiveOutputCount)
{
    PlayRig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    rig.Run();
    EXPECT_EQ(c.activeOutputs, 1u);
    rig.Group().SetAux(1, true, 5);
    rig.Run();
    EXPECT_EQ(c.activeOutputs, 6u);
    EXPECT_EQ(rig.Group().aux2Output, 5u);
    EXPECT_EQ(rig.Group().blockFlags & 0x80, 0x80);
    // Fewer outputs than the aux names: it is taken modulo the count.
    c.SetNumOutput(4);
    rig.Run();
    EXPECT_EQ(rig.Group().aux2Output, 1u);
    EXPECT_EQ(c.activeOutputs, 2u);
}

TEST(SamplerBlockLoop, OnlyTheFirstClockOfABlockSetsTheTempo)
{
    PlayRig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    rig.Run();
    Strova::Reference<Zove::EventStream, false> events(new (Heap()) Zove::EventStream());
    events->Insert(Zove::ControlEvent(Zove::kEventController, 0, 0, 1, 0.0f));
    events->Insert(Zove::ClockEvent(3, 120.0f, 0));
    events->Insert(Zove::ClockEvent(9, 90.0f, 0));
    auto run = [&]
    {
        c.blockEvents = events.Get();
        SamplerV3::ComponentImpl::ProcessInfo info{};
        info.component = &c;
        info.processor = c.processor->GetCurrent();
        info.frames = 64;
        SamplerV3::ComponentImpl::OnProcessRt<false>(info);
    };
    run();
    EXPECT_EQ(c.tempo, 120.0f);
    EXPECT_EQ(c.tempoV4[3], 120.0f);
    // A first clock without a number changes nothing either, and the later one is not looked at.
    events = new (Heap()) Zove::EventStream();
    events->Insert(Zove::ClockEvent(0, std::numeric_limits<float>::quiet_NaN(), 0));
    events->Insert(Zove::ClockEvent(1, 60.0f, 0));
    run();
    EXPECT_EQ(c.tempo, 120.0f);
    c.blockEvents = nullptr;
}

TEST(SamplerBlockLoop, ARemovedGroupWithSoundingVoicesLivesUntilTheyEnd)
{
    PlayRig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    rig.Run();
    c.PlayNote(60, 1.0f);
    rig.Run();
    ASSERT_EQ(c.voiceManager.activeCount, 1u);
    GroupImpl& g = rig.Group();
    g.Discard(false);
    rig.Run();
    ASSERT_EQ(c.discardedGroups.GetLast(), &g);
    EXPECT_EQ(g.chokeRequested.load(), 0u);
    for (auto* b = g.activeBlocks.GetFirst(); b; b = b->GetNext())
        for (Strova::s32& alive : static_cast<SamplerV3::VoiceBlockImpl*>(b)->alive)
            alive = 0;
    rig.network->Process(64);
    EXPECT_EQ(c.voiceManager.activeCount, 0u);
    EXPECT_TRUE(g.activeBlocks.Empty());
    // A refresh after the last block went finds only the list holding it once the snapshots
    // that named it are gone.
    for (u32 i = 0; i < 2; ++i)
    {
        c.UpdateMap(*c.access);
        rig.Run();
    }
    EXPECT_TRUE(c.discardedGroups.Empty());
}

// The audio thread marks a group from its first voice start until it has taken the group from
// the active groups; in between (a steal that took the last block, whose lane let go of the
// snapshot) the group has no block and no snapshot holds it, yet the thread still touches it.
TEST(SamplerBlockLoop, ARefreshKeepsARemovedGroupTheAudioThreadHasNotLetGoOf)
{
    PlayRig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    rig.Run();
    GroupImpl& g = rig.Group();
    EXPECT_FALSE(g.sounding.load());
    c.PlayNote(60, 1.0f);
    rig.Run();
    ASSERT_TRUE(g.sounding.load());
    g.Discard(false);
    for (auto* b = g.activeBlocks.GetFirst(); b; b = b->GetNext())
        for (Strova::s32& alive : static_cast<SamplerV3::VoiceBlockImpl*>(b)->alive)
            alive = 0;
    rig.network->Process(64);
    ASSERT_TRUE(g.activeBlocks.Empty());
    EXPECT_FALSE(g.sounding.load());
    // Held where the audio thread would be mid-steal.
    g.sounding.store(true);
    for (u32 i = 0; i < 3; ++i)
    {
        c.UpdateMap(*c.access);
        rig.Run();
    }
    ASSERT_EQ(c.discardedGroups.GetLast(), &g);
    EXPECT_EQ(g.GetRetainCount(), 1u);
    g.sounding.store(false);
    rig.network->Refresh();
    EXPECT_TRUE(c.discardedGroups.Empty());
}

// Groups removed while the audio thread plays their voices, with every refresh freeing the
// removed groups it can: a group goes only once the audio thread is done with it (steals, ends).
TEST(SamplerBlockLoop, ConcurrentlyRemovedGroupsGoOnlyOnceTheAudioThreadIsDoneWithThem)
{
    PlayRig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    rig.Run();
    {
        AudioThread audio(rig);
        for (u32 i = 0; i < 400; ++i)
        {
            SamplerV3::Group& g = SamplerV3::Group::Create(c);
            SamplerV3::Zone::Create(g, *rig.sample).SetProperty(Testing::FakeSamplerEngine::kNoteKey.value, DSP::Integral32(60));
            rig.network->Refresh();
            // Voices in every group the snapshot maps; a full pool steals the oldest.
            c.PlayNote(60, 0.5f);
            rig.network->Refresh();
            if (c.groups.GetCount() > 3) static_cast<GroupImpl*>(c.groups.GetFirst())->Discard(i % 2 == 0);
            // Each tenth round lanes end in the blocks that follow.
            Testing::FakeVoiceKernels::EndEveryLane(i % 10 == 9);
            rig.network->Refresh();
        }
        audio.Stop();
    }
    // The audio thread may stop before a block took the last notes or saw their lanes end, with
    // no removed group left: blocks run until the voices have ended as well.
    Testing::FakeVoiceKernels::EndEveryLane(true);
    auto settled = [&]
    { return c.discardedGroups.Empty() && c.voiceManager.activeCount == 0 && c.GetQueuedCommandCount() == 0; };
    for (u32 i = 0; i < 8 && !settled(); ++i)
    {
        c.UpdateMap(*c.access);
        rig.Run();
    }
    Testing::FakeVoiceKernels::EndEveryLane(false);
    EXPECT_EQ(c.voiceManager.activeCount, 0u);
    EXPECT_TRUE(c.discardedGroups.Empty());
    EXPECT_EQ(c.groups.GetCount(), 3u);
}

TEST(SamplerBlockLoop, ConcurrentZoneEditsAndNotesWhileTheAudioThreadRuns)
{
    PlayRig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    Testing::FakeVoiceKernels::EndEveryLane(true);
    rig.Run();
    AudioThread audio(rig);
    for (u32 i = 0; i < 300; ++i)
    {
        rig.zone->SetTrim({static_cast<Strova::s32>(i % 50), static_cast<Strova::s32>(100 + i)});
        rig.zone->SetLoop({static_cast<Strova::s32>(i % 7), 30});
        rig.zone->EnableLoop((i & 1) != 0);
        c.PlayNote(60, 0.5f);
        if (i % 3 == 0) rig.network->Refresh();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    audio.Stop();
    Testing::FakeVoiceKernels::EndEveryLane(false);
    rig.Run();
    EXPECT_EQ(rig.zone->audio.properties.trimLength, rig.zone->sampleProperties.trimLength);
    EXPECT_EQ(rig.zone->audio.playMode, rig.zone->playMode);
}
} // namespace SamplerTest
