/*
 * Checks which key each slice gets, which map a mode selects, what notes start or silence, and
 * which sample data a zone plays. The key tests edit an engine and read GetSlices directly. Most
 * map and zone tests go through MapRig, where a block run with rig.Run() brings the current map up
 * to date and the recorded kernel calls or the map's entries are then inspected. A few tests call
 * a map's handlers themselves or render audio through a BlockDriver. The order is to change
 * settings, run a block, and only then fetch the map, because a later run can replace it.
 */
#include "testing/lock_counter.h"
#include "testing/allocation_guard.h"
#include "testing/captured_channel.h"
#include "zirv/tests/map_support.h"
#include "zove/core_network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace ZirvTest
{
namespace
{
namespace P = Zirv::Property;
using Zirv::Engine;

// Flattens the map to one note per slice, in slice order, so a test can compare the whole layout
// at once; a slice without a key shows up as kNone.
std::vector<u16> Notes(const Engine::SliceMap& map)
{
    std::vector<u16> notes;
    for (const auto& item : map.slices)
        notes.push_back(item.value.note);
    return notes;
}
constexpr u16 kNone = Engine::Slice::kNoNote;
} // namespace

TEST(ZirvKeys, AutomaticKeysFromTheRootKey)
{
    struct Case
    {
        u8 root;
        bool white;
        std::vector<u16> notes;
    };
    // With white keys only, the root itself is used even when it is black: 61 comes first, then
    // the white keys 62, 64 and 65. From 64 the run skips 66 and 68.
    const Case cases[] = {
        {60, false, {60, 61, 62, 63}},
        {60, true, {60, 62, 64, 65}},
        {61, true, {61, 62, 64, 65}},
        {64, true, {64, 65, 67, 69}},
    };
    for (const Case& c : cases)
    {
        Rig rig;
        rig.Load(1000, {0, 250, 500, 750});
        rig.engine->SetRootKey(c.root);
        rig.engine->EnableWhiteKeysOnly(c.white);
        const Engine::SliceMap& map = rig.engine->GetSlices();
        EXPECT_EQ(Notes(map), c.notes) << int(c.root) << " " << c.white;
        // Bit 0 is set for layouts that are not a plain run up from the root: white keys set it
        // here and learned keys do in the next test, while a disabled slice alone does not.
        EXPECT_EQ(map.flags & 1u, c.white ? 1u : 0u) << "white keys are not consecutive";
    }

    // A disabled slice takes no key: the others stay consecutive.
    Rig rig;
    rig.Load(1000, {0, 250, 500, 750});
    rig.engine->SetRootKey(60);
    rig.engine->Enable(rig.GroupAt(1), false);
    EXPECT_EQ(Notes(rig.engine->GetSlices()), (std::vector<u16>{60, kNone, 61, 62}));
    EXPECT_EQ(rig.engine->GetSlices().flags & 1u, 0u);
}

TEST(ZirvKeys, LearnedKeysStartRunsUntilAKeyedSliceOrALearnedKey)
{
    Rig rig;
    rig.Load(6000, {0, 1000, 2000, 3000, 4000, 5000});
    // Once a key is learned, the root no longer hands out keys: the two slices before the learned
    // one get none, and those after it count up from 48.
    rig.engine->SetNote(rig.GroupAt(2), 48);
    EXPECT_EQ(Notes(rig.engine->GetSlices()), (std::vector<u16>{kNone, kNone, 48, 49, 50, 51}));
    EXPECT_TRUE(rig.engine->GetSlices().flags & 1u);
    rig.engine->GetSlices();
    // The run from 48 gives 49 to the fourth slice. The fifth would take 50, but that key is now
    // learned by the sixth, so the run ends and the fifth has no key.
    rig.engine->SetNote(rig.GroupAt(5), 50);
    EXPECT_EQ(Notes(rig.engine->GetSlices()), (std::vector<u16>{kNone, kNone, 48, 49, kNone, 50}));

    // A disabled slice in a run is passed over without using a key.
    rig.engine->ClearNote(rig.GroupAt(5));
    rig.engine->Enable(rig.GroupAt(3), false);
    EXPECT_EQ(Notes(rig.engine->GetSlices()), (std::vector<u16>{kNone, kNone, 48, kNone, 49, 50}));
}

TEST(ZirvKeys, ShortStoredValuesReadAsTheirDefaults)
{
    Rig rig;
    rig.Load(1000, {0, 400});
    Sampler::Group& g = rig.GroupAt(1);
    // The first byte is 1, so a two-byte value accepted by mistake would tend to show as 1, for
    // instance in the loop flags or the shift, where the default is 0.
    const u8 two[2] = {1, 0};
    for (Strova::Key key : {P::kLoop, P::kNote, P::kTail, P::kFadeOut, P::kShift, P::kProperties})
        Zirv::StoreProperty(Zirv::SetOf(g), key, two, 2);
    const Engine::Slice& s = *Zirv::GetSlice(rig.engine->GetSlices(), g);
    EXPECT_EQ(s.loop.Get<0>(), 0u);
    // The slice covers frames 400 to 1000. The default loop starts a quarter of those 600 frames
    // in, at 550, and lasts half of them, 300.
    EXPECT_EQ(s.loop.Get<1>(), 400 + 150);
    EXPECT_EQ(s.loop.Get<2>(), 300);
    EXPECT_FLOAT_EQ(s.loop.Get<3>(), 15.0f);
    EXPECT_EQ(s.note, 37) << "no learned key: the automatic one";
    EXPECT_TRUE(s.flags & Engine::kSliceEnabled);
    EXPECT_TRUE(s.flags & Engine::kSliceHasTail);
    EXPECT_FLOAT_EQ(s.tailLength, 125.0f);
    EXPECT_EQ(s.shift, 0);
}

TEST(ZirvMaps, KeysPlayTheirSlicesAndNothingElse)
{
    MapRig m;
    m.rig.Load(1000, {0, 250, 500, 750});
    m.Engine().SetRootKey(60);
    m.rig.Run();
    // The range is one key wider than the slices at both ends, so the zeros show that neither 59
    // nor 64 reaches a neighbouring slice.
    EXPECT_EQ(m.Keys(59, 64), (std::vector<u32>{0, 1, 2, 3, 4, 0}));
    m.Engine().EnableWhiteKeysOnly(true);
    m.rig.Run();
    EXPECT_EQ(m.Keys(60, 65), (std::vector<u32>{1, 0, 2, 0, 3, 4}));
    // Key 65 was the last to start a slice, and its note-off leaves the last played slice in
    // place.
    EXPECT_EQ(m.Engine().GetLastPlayed(), &m.Slice(3));
}

TEST(ZirvMaps, ASecondPressChokesTheFirstAndANoteOffReleasesTheSlice)
{
    MapRig m;
    m.rig.Load(1000, {0, 500});
    m.Engine().EnablePoly(true);
    m.rig.Run();
    m.Note(36);
    EXPECT_EQ(MapRig::Sounding(m.Slice(0)), 1u);
    m.Note(36);
    // Both presses called the trigger kernel, so two starts are recorded although one voice is
    // left sounding: Started counts calls, while Sounding looks at the lanes themselves.
    EXPECT_EQ(m.Started(), (std::vector<u32>{1, 1}));
    EXPECT_EQ(MapRig::Sounding(m.Slice(0)), 1u) << "the first voice was choked";
    m.Off(36);
    EXPECT_GE(m.Released(m.Slice(0)), 1u);
    EXPECT_EQ(m.Released(m.Slice(1)), 0u);
}

TEST(ZirvMaps, AChokeGroupSilencesItsOtherSlices)
{
    MapRig m;
    m.rig.Load(1000, {0, 250, 500, 750});
    // With poly on, slices 1 and 3 can sound together, so the silence of slice 1 further down is
    // the choke group's doing.
    m.Engine().EnablePoly(true);
    m.Engine().SetChokeGroup(m.Slice(0), 2);
    m.Engine().SetChokeGroup(m.Slice(1), 2);
    m.rig.Run();
    m.Note(36);
    m.Note(38); // slice 3, no choke group
    EXPECT_EQ(MapRig::Sounding(m.Slice(0)), 1u);
    m.Note(37);
    EXPECT_EQ(MapRig::Sounding(m.Slice(0)), 0u);
    EXPECT_EQ(MapRig::Sounding(m.Slice(1)), 1u);
    EXPECT_EQ(MapRig::Sounding(m.Slice(2)), 1u);
    m.Note(39); // slice 4 chokes only itself
    EXPECT_EQ(MapRig::Sounding(m.Slice(1)), 1u);
    EXPECT_EQ(MapRig::Sounding(m.Slice(2)), 1u);
}

TEST(ZirvMaps, ModesPickTheirMaps)
{
    MapRig m;
    m.rig.Load(1000, {0, 500});
    struct Case
    {
        u8 mode;
        bool learning;
        const char* kind;
    };
    // Mode 5 selects the same map as 1, and 12 the same as 8. Learning a key overrides the mode:
    // mode 0 gives the null map instead of the key map.
    const Case cases[] = {
        {0, false, "key"},      {3, false, "audition"}, {1, false, "loop"},   {4, false, "phrase"},
        {8, false, "ring"},     {12, false, "ring"},    {0, true, "null"},    {5, false, "loop"},
    };
    for (const Case& c : cases)
    {
        m.Engine().SetMode(c.mode);
        if (c.learning) m.Engine().StartNoteLearn(m.Slice(0));
        m.rig.Run();
        Sampler::Map& map = m.Current();
        // The chain stops at the first cast that succeeds, so a class has to be tried before any
        // base of it; in the other order a derived map would be reported under its base's name.
        const std::string kind = dynamic_cast<EngineImpl::TriggerMap<false, false>*>(&map)   ? "key"
                                 : dynamic_cast<EngineImpl::Map<false>*>(&map)              ? "audition"
                                 : dynamic_cast<EngineImpl::Player<false, false, false>*>(&map) ? "loop"
                                 : dynamic_cast<EngineImpl::Player<true, false, false>*>(&map)  ? "phrase"
                                 : dynamic_cast<EngineImpl::Player<true, true, false>*>(&map)   ? "ring"
                                 : dynamic_cast<EngineImpl::NullMap*>(&map)                 ? "null"
                                                                                            : "?";
        EXPECT_EQ(kind, c.kind) << int(c.mode);
        // Learning would otherwise carry over into the next case and give the null map there too.
        if (c.learning) m.Engine().CancelNoteLearn();
    }
    // Learned keys, choke groups and loops pick their members.
    m.Engine().SetMode(0);
    m.Engine().SetNote(m.Slice(0), 40);
    m.Engine().SetChokeGroup(m.Slice(1), 1);
    m.rig.Run();
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument in two.
    EXPECT_NE((dynamic_cast<EngineImpl::TriggerMap<true, true>*>(&m.Current())), nullptr);
    // The third argument of Player turns true because one slice now loops; the phrase case above,
    // with no loops, expects it false.
    m.Engine().SetLoopFlag(m.Slice(1), Engine::kLoopOn, true);
    m.Engine().SetMode(4);
    m.rig.Run();
    EXPECT_NE((dynamic_cast<EngineImpl::Player<true, false, true>*>(&m.Current())), nullptr);
}

TEST(ZirvMaps, WhileLearningNotesAreSilentAndPausedPlayAuditionsOnly)
{
    MapRig m;
    m.rig.Load(1000, {0, 500});
    m.Engine().StartNoteLearn(m.Slice(0));
    m.rig.Run();
    m.Note(36);
    // Reading the starts also clears the record, so the {1} expected after learning ends can only
    // come from the second press.
    EXPECT_TRUE(m.Started().empty());
    m.Engine().CancelNoteLearn();
    m.rig.Run();
    m.Note(36);
    EXPECT_EQ(m.Started(), (std::vector<u32>{1}));

    m.Engine().SetMode(3);
    m.rig.Run();
    m.Note(37);
    // Mode 3 ignores keys, yet PlayGroup still starts the slice it is given and updates the last
    // played slice.
    EXPECT_TRUE(m.Started().empty());
    m.Engine().PlayGroup(m.Slice(1), 0.5f);
    m.rig.Run();
    EXPECT_EQ(m.Started(), (std::vector<u32>{2}));
    EXPECT_EQ(m.Engine().GetLastPlayed(), &m.Slice(1));
    EXPECT_EQ(MapRig::Sounding(m.Slice(1)), 1u);
    m.kernels.Clear();
    m.Engine().ReleaseGroup(m.Slice(1));
    m.rig.Run();
    EXPECT_GE(m.Released(m.Slice(1)), 1u);
}

TEST(ZirvZones, TrimFadeLoopAndTail)
{
    MapRig m;
    m.rig.Load(44100 * 2, {0, 44100}, 2);
    Sampler::Group& second = m.Slice(1);
    m.Engine().EnableTail(m.Slice(0), false);
    const float fade = 10.0f;
    Zirv::StoreProperty(Zirv::SetOf(m.Slice(0)), P::kFadeOut, &fade, 4);
    const Zirv::LoopProperty loop{1 | 8, 1000, 500, 15.0f};
    Zirv::StoreProperty(Zirv::SetOf(m.Slice(0)), P::kLoop, &loop, sizeof loop);
    m.rig.Run();
    auto& map = m.CurrentAs<EngineImpl::Map<false>>();
    ASSERT_EQ(map.entries.GetSize(), 2u);

    // Without a tail: the slice's frames, the fade-out in frames, its own loop.
    const Sampler::SampleRef& plain = map.entries.GetValue(0).zone->ref;
    // Without a tail no frames are copied: the zone points at the engine's own sample and picks
    // out its slice by trim. The 10 ms fade-out becomes 10 * 44.1 = 441 frames.
    EXPECT_EQ(&plain.GetSample(), &m.Engine().GetSample());
    EXPECT_EQ(plain.GetTrim(), (std::pair<s32, s32>{0, 44100}));
    EXPECT_FLOAT_EQ(plain.GetFadeOut(), 441.0f);
    EXPECT_TRUE(plain.LoopEnabled());
    EXPECT_EQ(plain.GetLoop(), (std::pair<s32, s32>{1000, 500}));

    // The tail (on by default): the slice's frames, then 125 ms mirrored and faded.
    const Sampler::SampleRef& tailed = map.entries.GetValue(1).zone->ref;
    const DSP::Sample& tail = tailed.GetSample();
    // 125 ms at 44100 Hz is 5512.5 frames, cut down to 5512. The slice's frames and its tail live
    // in a sample of their own, so the trim starts at 0 and the fade-out is 0, the fade being part
    // of the data already.
    ASSERT_EQ(tail.GetFrameCount(), 44100u + 5512u);
    EXPECT_EQ(tail.GetChannelCount(), 2u);
    EXPECT_EQ(tailed.GetTrim(), (std::pair<s32, s32>{0, 44100 + 5512}));
    EXPECT_FLOAT_EQ(tailed.GetFadeOut(), 0.0f);
    const DSP::Sample& source = m.Engine().GetSample();
    for (u32 ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ(tail.GetChannel(ch)[0], source.GetChannel(ch)[44100]);
        EXPECT_EQ(tail.GetChannel(ch)[44099], source.GetChannel(ch)[88199]);
        for (u32 j : {0u, 1u, 2756u, 5511u})
        {
            // Tail frame j repeats the source backwards from its last frame, 88199 - j, with gain
            // (1 - j / 5512) squared: 1 at j = 0, 0.25 at 2756 and almost 0 at 5511.
            const double g = (1.0 - double(j) / 5512.0) * (1.0 - double(j) / 5512.0);
            EXPECT_NEAR(tail.GetChannel(ch)[44100 + j], g * source.GetChannel(ch)[88199 - j], 1e-5) << j;
        }
    }
    // A later map takes the same tail from the cache.
    m.Engine().SetRootKey(40);
    m.rig.Run();
    EXPECT_EQ(&m.CurrentAs<EngineImpl::Map<false>>().entries.GetValue(1).zone->ref.GetSample(), &tail);

    // A short slice's tail is 0.75 of it; a reversed group plays a 15 ms fade-out instead.
    m.Engine().AddSlice(44100 + 1000, false);
    m.rig.Run();
    EXPECT_EQ(m.CurrentAs<EngineImpl::Map<false>>().entries.GetValue(1).zone->ref.GetSample().GetFrameCount(), 1000u + 750u);
    Zove::ToggleBool(*second.parameters, 1);
    m.rig.Run();
    const Sampler::SampleRef& reversed = m.CurrentAs<EngineImpl::Map<false>>().entries.GetValue(1).zone->ref;
    // A reversed slice gets no sample of its own; it reads the source again, and its fade-out of
    // 661.5 frames is kept as a fraction.
    EXPECT_EQ(&reversed.GetSample(), &source);
    EXPECT_FLOAT_EQ(reversed.GetFadeOut(), 0.015f * 44100.0f);
}
} // namespace ZirvTest

namespace ZirvTest
{
TEST(ZirvMaps, TheDrumMapNamesEverySliceAndCountsAtMost255)
{
    Rig rig;
    std::vector<s32> starts;
    for (s32 i = 0; i < 256; ++i)
        starts.push_back(i * 10);
    rig.Load(2560, starts);
    rig.Run();
    // The low byte is the first key, 36, and the slice count sits above it. A count of 256 would
    // spill into bit 16, so it stops at 255, while GetElements still returns all 256 slices.
    EXPECT_EQ(rig.Impl().GetKeyRange(), (255u << 8) | 36u);
    const Strova::Array<Zirv::EngineImpl::Element> elements = rig.Impl().GetElements();
    ASSERT_EQ(elements.GetSize(), 256u);
    // Numbers start at 1 and are padded to two digits, so index 0 reads 01 and index 122 reads 123
    // with no padding.
    EXPECT_EQ(W(elements[0].name), L"Slice 01");
    EXPECT_EQ(W(elements[11].name), L"Slice 12");
    EXPECT_EQ(W(elements[122].name), L"Slice 123");
    EXPECT_EQ(elements[5].group.value, rig.GroupAt(5).id);
    EXPECT_EQ(elements[5].component.Get(), rig.GroupAt(5).parameters.Get());
    // The focus moves to the first slice, and stays on a slice that is still there.
    EXPECT_EQ(rig.Impl().GetFocus().value, rig.GroupAt(0).id);
    rig.Impl().SetFocus(Strova::Key(u32(rig.GroupAt(7).id)));
    // Changing the root key forces a refresh without removing any slice, so the focus set above
    // has to survive it.
    rig.engine->SetRootKey(40);
    rig.Run();
    EXPECT_EQ(rig.Impl().GetFocus().value, rig.GroupAt(7).id);
}

TEST(ZirvMaps, HandlersTakeNoLockAndAllocateNothing)
{
    for (u8 mode : {u8(0), u8(3)})
    {
        MapRig m;
        m.rig.Load(1000, {0, 250, 500, 750});
        m.Engine().EnablePoly(true);
        m.Engine().SetMode(mode);
        m.Engine().SetChokeGroup(m.Slice(1), 4);
        if (mode == 0) m.Engine().SetNote(m.Slice(2), 70);
        m.rig.Run();
        // The map, group and list are fetched before the two counters exist, so only the handler
        // calls below are measured.
        Sampler::Map& map = m.Current();
        Sampler::Group& group = m.Slice(2);
        const Sampler::GroupList groups = map.GetGroups();
        Testing::LockCounter locks;
        Testing::AllocationGuard allocations;
        // In mode 0 slice 3 has learned 70, so 70 and 71 play slices 3 and 4 while 36 and 37 find
        // none. 200 lies above the MIDI range and must be handled without a slice.
        for (u16 key : {u16(36), u16(37), u16(70), u16(71), u16(200)})
        {
            map.OnNoteOn(groups, Zove::ControlEvent(Zove::kEventNoteOn, 0, key, key, 0.7f));
            map.OnNoteOff(groups, Zove::ControlEvent(Zove::kEventNoteOff, 0, key, key, 0.0f));
        }
        map.OnTriggerGroup(group, Zove::ControlEvent(Sampler::kEventGroupTrigger, 0, group.id, 0, 1.0f));
        map.OnReleaseGroup(group, Zove::ControlEvent(Sampler::kEventGroupRelease, 0, group.id, 0, 0.0f));
        EXPECT_EQ(allocations.GetCount(), 0u) << int(mode);
        EXPECT_EQ(locks.GetCount(), 0u) << int(mode);
        // Shows that the handlers did start voices, so the zero counts do not come from idle
        // calls. Started builds a vector, so it has to come after the allocation count is read.
        EXPECT_FALSE(m.Started().empty()) << int(mode);
    }
}
} // namespace ZirvTest

#include "sampler/tests/support.h"

namespace ZirvTest
{
TEST(ZirvMaps, ASlicesKeySoundsFromItsStartAtTheNotesFrame)
{
    Rig rig;
    rig.Load(4000, {0, 2000});
    rig.Run();
    SamplerV2Test::BlockDriver driver(rig.Component(), 1, 64);
    for (u32 s = 0; s < 2; ++s)
        driver.Bind(static_cast<Sampler::GroupImpl&>(rig.GroupAt(s)), 0, 0, 0);
    driver.input.OnClear();
    // The event lies at frame 10 of a 64-frame block, and key 37 is slice 2 with the default root
    // of 36. The voice must therefore start inside the block, not at its edge.
    driver.input.Insert(Zove::ControlEvent(Zove::kEventNoteOn, 10, 1, 37, 1.0f));
    driver.Process(64);
    const float* left = driver.streams[0]->left;
    for (u32 n = 0; n < 10; ++n)
        EXPECT_EQ(left[n], 0.0f) << n;
    // Slice 2 starts at frame 2000 of a ramp (i / 4000): about a half from the first frame on.
    for (u32 n = 10; n < 64; ++n)
        EXPECT_GT(std::fabs(left[n]), 0.1f) << n;
    EXPECT_EQ(rig.engine->GetLastPlayed(), &rig.GroupAt(1));
}

// A looping slice the host's clock started ends only when the next slice starts: once the host
// stops there is no next slice, so the stop itself silences it (a stop while the slicer plays
// keys or a slice that does not loop leaves the voices alone). A host that never runs the UI
// clock never delivers the notice, nor the recompile after it: the block the external input
// sees the stop in silences the slice.
TEST(ZirvMaps, AHostStopSilencesTheLoopPlayersLoopingSlice)
{
    // kNotice sends the transport signal and then runs the rig; kBlockOnly only changes the
    // input's playing field, so the stop has to be noticed while a block is processed.
    enum Stop
    {
        kNoStop,
        kNotice,
        kBlockOnly
    };
    struct Case
    {
        const char* what;
        u8 mode;
        bool loops;
        Stop stop;
        bool silent;
    };
    for (const Case c : {Case{"stopped", 1, true, kNotice, true}, Case{"still playing", 1, true, kNoStop, false},
                         Case{"slice mode", 0, true, kNotice, false},
                         Case{"stopped without the UI clock", 1, true, kBlockOnly, true},
                         Case{"stopped without the UI clock, slice mode", 0, true, kBlockOnly, false}})
    {
        SCOPED_TRACE(c.what);
        Rig rig(true);
        // The host plays as the slice starts.
        rig.extIn->playing = 1;
        rig.Load(4000, {0, 2000});
        rig.engine->SetNumBeats(4.0);
        if (c.loops) rig.engine->SetLoopFlag(rig.GroupAt(0), Zirv::Engine::kLoopOn, true);
        rig.engine->SetMode(c.mode);
        rig.Run();
        SamplerV2Test::BlockDriver driver(rig.Component(), 1, 64);
        for (u32 s = 0; s < 2; ++s)
            driver.Bind(static_cast<Sampler::GroupImpl&>(rig.GroupAt(s)), 0, 0, 0);
        // Each block starts from a zeroed buffer, so the peak holds only what that block wrote.
        // Events are cleared after processing, which delivers the inserted start once and not in
        // every block.
        auto loudest = [&](u32 blocks)
        {
            float peak = 0.0f;
            for (u32 b = 0; b < blocks; ++b)
            {
                std::fill_n(driver.streams[0]->left, 64, 0.0f);
                driver.Process(64);
                driver.input.OnClear();
                for (u32 n = 0; n < 64; ++n)
                    peak = std::max(peak, std::fabs(driver.streams[0]->left[n]));
            }
            return peak;
        };
        driver.input.OnClear();
        if (c.mode == 1)
            driver.input.Insert(Zove::ClockEvent(0, 2.0f, 0));
        else
            driver.input.Insert(Zove::ControlEvent(Zove::kEventNoteOn, 0, 1, 36, 1.0f));
        // 100 blocks are 6400 frames, so by the time of the stop playback is well past the slice's
        // 2000 frames and only a loop can still be sounding.
        ASSERT_GT(loudest(100), 0.1f) << "the slice sounds, past its 2000 frames";
        // What the external input tells its listeners on the main thread, then the network's next
        // block after the recompile that asks for.
        if (c.stop == kNotice) rig.extIn->transportSignal.Notify(false, 2.0f);
        if (c.stop == kBlockOnly)
            rig.extIn->playing = 0; // as the host's block sets it, with no refresh after
        else
        {
            // Runs without a stop as well, so the kNoStop case shows that a refresh alone leaves
            // the loop sounding. The driver then binds both groups again before it renders.
            rig.Run();
            for (u32 s = 0; s < 2; ++s)
                driver.Bind(static_cast<Sampler::GroupImpl&>(rig.GroupAt(s)), 0, 0, 0);
        }
        // The peak of these 2560 frames is dropped, so the release itself is not taken for sound.
        // The 700 blocks after them, 44800 frames, are long enough for a running loop to come
        // round many times.
        loudest(40); // the fast release, about 25 ms
        const float after = loudest(700);
        if (c.silent)
            EXPECT_LT(after, 1e-4f);
        else
            EXPECT_GT(after, 0.1f);
    }
}
} // namespace ZirvTest

#include <atomic>
#include <thread>

namespace ZirvTest
{
TEST(ZirvConcurrent, TheEditorReadsTheLastPlayedSliceWhileKeysPlayIt)
{
    MapRig m;
    m.rig.Load(1000, {0, 250, 500, 750});
    m.Engine().EnablePoly(true);
    m.rig.Run();
    // Fetched before the thread starts and used by it throughout; no block is run meanwhile, so
    // the map and its groups stay put while both threads work.
    Sampler::Map& map = m.Current();
    const Sampler::GroupList groups = map.GetGroups();
    std::atomic<bool> done{false};
    std::thread audio(
        [&]
        {
            for (u32 i = 0; i < 2000; ++i)
            {
                const u16 key = u16(36 + i % 4);
                map.OnNoteOn(groups, Zove::ControlEvent(Zove::kEventNoteOn, 0, key, key, 1.0f));
                map.OnNoteOff(groups, Zove::ControlEvent(Zove::kEventNoteOff, 0, key, key, 0.0f));
            }
            done = true;
        });
    // The pointer may be null until the first note lands. After that each value read must be one
    // of the four slices, whichever key the other thread is on.
    while (!done)
        if (Sampler::Group* played = m.Engine().GetLastPlayed())
        {
            bool listed = false;
            for (u32 s = 0; s < 4; ++s)
                listed = listed || played == &m.Slice(s);
            EXPECT_TRUE(listed);
        }
    audio.join();
    // The last pass has i = 1999, and 1999 % 4 is 3, so the final key is 39 and the slice is the
    // fourth.
    EXPECT_EQ(m.Engine().GetLastPlayed(), &m.Slice(3));
}
} // namespace ZirvTest

namespace ZirvTest
{
TEST(ZirvZones, ALoopReplacedUnderTheSameNameGetsTailsOfItsOwn)
{
    MapRig m;
    m.rig.Load(8000);
    m.rig.Run();
    // The old map stays alive (a voice could still hold it), and so does its tail.
    Strova::Reference<Sampler::Map, false> old(&m.Current());
    // Holding the old map also keeps this sample's address from being reused, which the address
    // comparison below depends on.
    const DSP::Sample& first = m.CurrentAs<EngineImpl::Map<false>>().entries.GetValue(0).zone->ref.GetSample();

    // Same length as the loaded loop, with every frame set to -0.25, so a tail built from the old
    // audio would give itself away by its values.
    Strova::Reference<DSP::Sample, false> edited(MakeSample(8000, 1));
    for (u32 i = 0; i < 8000; ++i)
        edited->GetChannel(0)[i] = -0.25f;
    m.Engine().SetSample(*edited, false);
    m.rig.Run();
    const DSP::Sample& second = m.CurrentAs<EngineImpl::Map<false>>().entries.GetValue(0).zone->ref.GetSample();
    EXPECT_NE(&second, &first);
    // Frame 100 lies in the part copied straight from the slice, ahead of the mirrored tail and
    // its gain, so it must match exactly.
    EXPECT_EQ(second.GetChannel(0)[100], -0.25f);
}
} // namespace ZirvTest
