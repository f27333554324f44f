/*
 * Exercises a zone on the main thread's side and what the audio side sees of it. Setters clamp
 * trim and loop and derive playMode from the loop, fade and release settings; these edits stay in
 * the zone's own properties until rig.Run() refreshes the copy in zone.audio, from which new
 * voices are started. ZoneRig creates zones in the component's first group. Tests that start
 * voices construct the fake kernels before the rig, so the kernels also outlive it.
 */
#include "sampler_v3/engine_x.h"
#include "sampler_v3/tests/support.h"
#include "sampler_v3/tests/fake_sample_library.h"
#include "sampler_v3/tests/fake_voice_kernels.h"

#include <gtest/gtest.h>

#include <cstring>

namespace SamplerTest
{
namespace
{
using SamplerV3::FrameRange;
using SamplerV3::ZoneImpl;

// Keeps a reference to each sample it makes, so a test can use the zone without holding the sample
// itself.
struct ZoneRig : Rig
{
    SamplerV3::Group& Group() const { return *Component().groups.GetFirst(); }
    ZoneImpl& Make(u32 frames, u32 channels = 1)
    {
        samples.Push(Strova::Reference<DSP::Sample, false>(MakeSample(frames, channels)));
        return static_cast<ZoneImpl&>(SamplerV3::Zone::Create(Group(), *samples.GetLast()));
    }
    Strova::Array<Strova::Reference<DSP::Sample, false>> samples;
};
} // namespace

TEST(SamplerZone, ANewZoneTakesTheSamplesLibraryLoopInsideItsTrim)
{
    struct Case
    {
        u32 frames, channels;
        Strova::s32 loopStart, loopLength;
        u32 flags, playMode;
        FrameRange loop;
    };
    // In loopFlags 1 is the loop and 4 the release, so 5 is both. The length is limited first and
    // the start moves afterwards: a loop of 50 frames at 90 would end at 140, so it keeps its
    // length and starts at 50, while a length of 500 is cut to 100, which leaves 0 as the one
    // possible start.
    const Case cases[] = {
        {100, 1, 0, 0, 4, 0x000, {0, 1}},   // no library loop: release on, loop off, one frame
        {100, 2, 0, 0, 4, 0x001, {0, 1}},   // stereo
        {100, 1, 10, 20, 5, 0x804, {10, 20}},
        {100, 1, 90, 50, 5, 0x804, {50, 50}}, // a library loop past the end is pulled inside
        {100, 1, -5, 500, 5, 0x804, {0, 100}},
    };
    for (const Case& k : cases)
    {
        ZoneRig rig;
        Strova::Reference<DSP::Sample, false> sample(MakeSample(k.frames, k.channels));
        // Has to come before Create, which reads the library loop while it builds the zone.
        Testing::SetLibraryLoop(*sample, k.loopStart, k.loopLength);
        auto& zone = static_cast<ZoneImpl&>(SamplerV3::Zone::Create(rig.Group(), *sample));
        EXPECT_EQ(zone.sampleProperties.loopFlags, k.flags) << k.loopStart;
        EXPECT_EQ(zone.playMode, k.playMode) << k.loopStart;
        EXPECT_EQ(zone.GetLoop(), k.loop) << k.loopStart;
        EXPECT_EQ(zone.GetTrim(), (FrameRange{0, static_cast<Strova::s32>(k.frames)}));
        EXPECT_EQ(rig.Group().zones.GetLast(), &zone);
    }
}

TEST(SamplerZone, TrimAndLoopEditsAreClampedAndThePlayModeFollows)
{
    ZoneRig rig;
    ZoneImpl& zone = rig.Make(100);
    struct TrimCase
    {
        FrameRange set, trim;
    };
    // A trim keeps at least one frame. As with the loop, the length wins over the start: 30 frames
    // asked for at 200 end up at 70, the last place where they fit into 100.
    const TrimCase trims[] = {{{10, 0}, {10, 1}}, {{-4, 50}, {0, 50}}, {{200, 30}, {70, 30}}, {{0, 1000}, {0, 100}}};
    for (const TrimCase& k : trims)
    {
        zone.SetTrim(k.set);
        EXPECT_EQ(zone.GetTrim(), k.trim) << k.set.start << "," << k.set.length;
    }
    // The loop is pulled inside a new trim; a loop edit stays inside the trim.
    zone.SetTrim({20, 60});
    zone.SetLoop({0, 10});
    EXPECT_EQ(zone.GetLoop(), (FrameRange{20, 10}));
    // The trim is 60 frames from 20, so a length of 100 is cut to 60 and the start has to fall
    // back from 50 to 20.
    zone.SetLoop({50, 100});
    EXPECT_EQ(zone.GetLoop(), (FrameRange{20, 60}));
    zone.SetTrim({30, 10});
    EXPECT_EQ(zone.GetLoop(), (FrameRange{30, 10}));

    struct ModeCase
    {
        bool loop, flip, release;
        float fade, xfade;
        u32 playMode;
    };
    // Bits of playMode seen here: 0x004 is a plain loop, 0x008 a crossfaded one, 0x00C a flipped
    // one, 0x002 a fade out. 0x800 is the release and appears only while the loop is on, so the
    // first row gives 0. A negative crossfade is stored as 0 and selects the plain loop.
    const ModeCase modes[] = {
        {false, false, true, 0.0f, 0.0f, 0x000}, {true, false, false, 0.0f, 0.0f, 0x004},
        {true, false, false, 0.0f, 0.5f, 0x008}, {true, true, false, 0.0f, 0.5f, 0x00C}, // flip ignores the crossfade
        {true, false, true, 0.25f, 0.0f, 0x806}, {true, false, false, 0.0f, -1.0f, 0x004},
    };
    for (const ModeCase& k : modes)
    {
        // Each row sets every input of playMode, so no row depends on the one before it.
        zone.EnableLoop(k.loop);
        zone.SetLoopMode(k.flip, k.release);
        zone.SetFadeOut(k.fade);
        zone.SetLoopXFade(k.xfade);
        EXPECT_EQ(zone.playMode, k.playMode) << k.loop << k.flip << k.release << k.fade << k.xfade;
        EXPECT_GE(zone.GetLoopXFade(), 0.0f);
    }
}

TEST(SamplerZone, SettersUnderOneBeginShareOneEditRecord)
{
    ZoneRig rig;
    ZoneImpl& zone = rig.Make(100);
    {
        // The record lives as long as someone holds it. Setters called meanwhile join it, and the
        // end of this scope releases it and clears editRecord.
        const auto held = zone.Begin();
        EXPECT_EQ(zone.editRecord, held.Get());
        zone.SetFadeOut(0.5f);
        zone.EnableLoop(true);
        EXPECT_EQ(zone.Begin().Get(), held.Get());
    }
    EXPECT_EQ(zone.editRecord, nullptr);
    // A zone in no list edits through a record of its own that is never kept.
    Strova::Reference<DSP::Sample, false> sample(MakeSample(10, 1));
    // Built directly and not through Zone::Create, which would have put it into the group's list.
    Strova::Reference<SamplerV3::Zone, false> loose(new (Heap()) ZoneImpl(rig.Group(), *sample));
    loose->SetLoopXFade(2.0f);
    EXPECT_EQ(static_cast<ZoneImpl&>(*loose).editRecord, nullptr);
    EXPECT_EQ(loose->GetLoopXFade(), 2.0f);
}

TEST(SamplerZone, ResolvingAMissingSampleKeepsTheIdentityAndAppliesTheStoredTrimThenLoop)
{
    ZoneRig rig;
    // One frame is enough for the placeholder. The real trim and loop wait in the properties
    // below, because they would not survive clamping against a sample this short.
    ZoneImpl& old = rig.Make(1);
    old.sample->missing = 1;
    old.SetPropertyRaw(77, DSP::Integral32(5));
    auto range = [](Strova::s32 start, Strova::s32 length)
    {
        // A stored range is 8 bytes: the start in the first four, the length in the next four.
        auto* bytes = new (Heap()) Strova::File::ByteArray();
        bytes->GetValue().SetSize(8);
        std::memcpy(bytes->GetValue().GetData(), &start, 4);
        std::memcpy(bytes->GetValue().GetData() + 4, &length, 4);
        return Strova::Reference<Strova::Object>(bytes);
    };
    const auto at = [](const char* name)
    { return Strova::Address(Strova::File::ByteArray::GetTypeIndex(), Strova::Key(Strova::Djb2(name))); };
    old.properties.OnStoreObject(at("MissingTrim"), range(100, 200));
    // The loop is checked against the trim just applied.
    old.properties.OnStoreObject(at("MissingLoop"), range(50, 40));
    // Copied beforehand, because ResolveMissing puts a new zone in the old one's place and old
    // should not be read after it.
    const u16 tid = old.tid;
    Strova::Reference<DSP::Sample, false> found(MakeSample(1000, 2));
    auto& zone = static_cast<ZoneImpl&>(SamplerV3::ResolveMissing(old, *found));
    EXPECT_EQ(zone.tid, tid);
    EXPECT_EQ(zone.GetTrim(), (FrameRange{100, 200}));
    // The stored loop starts at 50, before the trim's first frame 100, so it moves to 100 and
    // keeps its 40 frames.
    EXPECT_EQ(zone.GetLoop(), (FrameRange{100, 40}));
    EXPECT_EQ(zone.GetProperty(77, DSP::Integral32(0)).AsInt(), 5);
    // Starts as null and must stay so: the new zone no longer carries the two stored ranges once
    // they are applied.
    Strova::Object* left = nullptr;
    zone.properties.OnQueryObject(at("MissingTrim"), left);
    EXPECT_EQ(left, nullptr);
    zone.properties.OnQueryObject(at("MissingLoop"), left);
    EXPECT_EQ(left, nullptr);
    EXPECT_EQ(rig.Group().zones.GetCount(), 1u);
    EXPECT_EQ(rig.Group().zones.GetFirst(), &zone);
}

TEST(SamplerZone, VoicesReadTheZoneAsTheLastRefreshCopiedIt)
{
    Testing::FakeVoiceKernels kernels;
    ZoneRig rig;
    ZoneImpl& zone = rig.Make(100);
    zone.SetTrim({10, 50});
    rig.Run();
    // Edits after the refresh stay on the main thread's side until the next one.
    zone.SetTrim({0, 20});
    zone.EnableLoop(true);
    EXPECT_EQ(zone.audio.properties.trimStart, 10);
    EXPECT_EQ(zone.audio.properties.trimLength, 50);
    EXPECT_EQ(zone.audio.playMode, 0u);
    SamplerV3::Trigger trigger;
    SamplerV3::VoiceRef* voice = zone.CreateVoiceRt(*rig.Component().access, trigger);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(static_cast<SamplerV3::VoiceBlockImpl*>(voice->block)->playMode, 0u);
    rig.Run();
    EXPECT_EQ(zone.audio.properties.trimLength, 20);
    EXPECT_EQ(zone.audio.playMode, 0x804u);
    // playMode belongs to the block and is shared by its lanes, so a voice with 0x804 cannot join
    // the block that was opened with 0.
    SamplerV3::VoiceRef* looped = zone.CreateVoiceRt(*rig.Component().access, trigger);
    EXPECT_NE(looped->block, voice->block);
}

TEST(SamplerZone, AZoneWithAnEmptyRegionStartsNoVoice)
{
    Testing::FakeVoiceKernels kernels;
    ZoneRig rig;
    // A sample of no frames loads as one silent frame.
    ZoneImpl& zone = rig.Make(0);
    EXPECT_EQ(zone.GetTrim(), (FrameRange{0, 1}));
    // A region of no frames, as raw properties may hold before validation, ends before it starts.
    zone.sampleProperties.trimLength = 0;
    rig.Run();
    SamplerV3::Trigger trigger;
    // The region is refused before a lane is taken: no voice counts as active and no trigger
    // reaches the kernels.
    EXPECT_EQ(zone.CreateVoiceRt(*rig.Component().access, trigger), nullptr);
    EXPECT_EQ(rig.Component().voiceManager.activeCount, 0u);
    EXPECT_TRUE(kernels.Of(Testing::FakeVoiceKernels::kTrigger).empty());
    // A standard lane asked to play such a region stays silent.
    SamplerV3::VoiceBlockImpl& block = rig.Component().voiceManager.storage[0];
    block.laneZone[2] = &zone;
    // Start 0 and end -1 are what a region of no frames gives: 0 + 0 - 1.
    block.engineBlock->Start(2, 0.0, -1.0, 1.0f, false, nullptr, nullptr);
    EXPECT_EQ(block.sampleData[0][2], DSP::SamplePlayerV4::st_null + 4);
    // With no increment the position stays where it is, so the lane does not run on past the
    // silent data.
    EXPECT_EQ(block.increment[2], 0.0);
    // The lane was filled by hand and not by the voice manager, so the test also has to take the
    // zone out again.
    block.laneZone[2] = nullptr;
}
} // namespace SamplerTest
