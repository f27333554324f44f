/*
 * Exercises how key and velocity zones, voice groups and pads become a playable map, and what
 * notes then do with it. A test builds groups and zones on a Rig, calls Run so that the edits
 * reach the processor, and then sends notes through On and Off. Results are read from the starts
 * and releases that Voices records, or straight from the lanes of the voice pool. Where a test
 * uses both, Voices is declared before the Rig and so outlives it. An edit made after the first
 * Run needs another Run before the checks on it.
 */
#include "orisca/tests/support.h"
#include "quib/interface_slot.h"
#include "testing/allocation_guard.h"

#include <gtest/gtest.h>

namespace OriscaTest
{
namespace
{
using OriscaX::Engine;

// Keeps the start order and any repeats, so a single vector comparison checks which zones sounded,
// how often and in what sequence.
std::vector<const Zone*> Zones(const std::vector<Voices::Start>& starts)
{
    std::vector<const Zone*> out;
    for (const Voices::Start& s : starts)
        out.push_back(s.zone);
    return out;
}

// Whether the pool is fading out the voice that a start made.
bool FastReleased(const Rig& rig, const Voices::Start& start)
{
    // A start names its voice by block and lane: the block indexes the component's pool, the lane
    // picks one voice inside it.
    const SamplerV3::VoiceBlockImpl& block = rig.Component().voiceManager.storage[start.block];
    const int lane = static_cast<int>(start.lane);
    // Both halves matter: a lane heading for zero at some other rate does not count as cut. The
    // exact float comparison relies on the block's multiplier reaching the lane unchanged.
    return block.ampEnv.target[lane] == 0.0f && block.ampEnv.multiplier[lane] == block.ampEnvParams.fastReleaseMultiplier;
}

// A group of one zone on the keys given, in the choke group.
Group& ChokingGroup(Rig& rig, u16 choke, int low, int width, int root = 60)
{
    Group& g = rig.NewGroup();
    rig.NewZone(g, low, width, root);
    // The second number is the cycle group; 0 leaves the group out of any turn-taking, so each
    // matching note starts it.
    OriscaX::SetVoiceGroups(g, choke, 0);
    return g;
}

// Writes the raw four bytes under the key, going around setters such as SetUnison, so a test can
// store values those setters would not produce.
void StoreGroupWord(Group& g, Strova::Key key, u32 word)
{
    static_cast<SamplerV3::GroupImpl&>(g).StoreSetting(key, Strova::ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&word), 4), {});
}
} // namespace

TEST(OriscaKeyMap, MapTypesFollowTheZones)
{
    struct Case
    {
        // First key and number of keys, not first and last: {60, 68} covers 60 to 127.
        std::vector<std::pair<int, int>> keys;
        bool velocitySplit;
        u32 type;
    };
    // Type 0 is one zone over all keys and velocities, type 1 is zones side by side without
    // overlap. Type 2 appears once zones overlap, a zone covers only some velocities, or there are
    // no zones.
    const Case cases[] = {{{{0, 128}}, false, 0}, {{{0, 128}, {0, 128}}, false, 2}, {{{0, 60}, {60, 68}}, false, 1},
                          {{{0, 128}}, true, 2},  {{}, false, 2}};
    for (const Case& c : cases)
    {
        Rig rig;
        Group& g = rig.NewGroup();
        for (const auto& [low, width] : c.keys)
        {
            Zone& z = rig.NewZone(g, low, width);
            // Covers velocities 0 to 63 only, so the key alone no longer decides whether the zone
            // sounds.
            if (c.velocitySplit) OriscaX::SetVelRange(z, 0, 64);
        }
        rig.Run();
        EXPECT_EQ(rig.Map().type, c.type) << c.keys.size();
    }
}

TEST(OriscaKeyMap, NotesStartTheZonesOfTheirKeyWithPitchPanAndKeyPosition)
{
    Voices voices;
    Rig rig;
    Group& g = rig.NewGroup();
    Zone& low = rig.NewZone(g, 0, 60, 48);
    Zone& high = rig.NewZone(g, 60, 68, 72);
    OriscaX::SetFloatProperty(high, OriscaX::kZonePitch, 0.5f);
    OriscaX::SetFloatProperty(high, OriscaX::kZoneAmp, 0.8f);
    OriscaX::SetFloatProperty(high, OriscaX::kZonePan, -0.25f);
    rig.Run();
    // The ids 11 and 12 tell the two notes apart; the note-off below passes 12 again to end just
    // the second.
    rig.On(50, 0.75f, 11);
    rig.On(127, 1.0f, 12);
    const auto starts = voices.Starts();
    ASSERT_EQ(Zones(starts), (std::vector<const Zone*>{&low, &high}));
    EXPECT_EQ(starts[0].trigger.id, 11u);
    // Pitch is the distance from the zone's root in semitones: key 50 less root 48.
    EXPECT_FLOAT_EQ(starts[0].trigger.pitch, 2.0f);
    EXPECT_FLOAT_EQ(starts[0].trigger.velocity, 0.75f);
    // 127 less root 72 gives 55, and the zone's own tune adds 0.5.
    EXPECT_FLOAT_EQ(starts[1].trigger.pitch, 55.5f);
    EXPECT_FLOAT_EQ(starts[1].trigger.gain, 0.8f);
    EXPECT_FLOAT_EQ(starts[1].trigger.pan, -0.25f);
    // The top key sits at position 1. Without unison there is no spread, so poly2 stays at 0.
    EXPECT_FLOAT_EQ(starts[1].trigger.poly1, 1.0f);
    EXPECT_FLOAT_EQ(starts[1].trigger.poly2, 0.0f);
    // The lane remembers the root key of the zone it plays.
    EXPECT_EQ(rig.Impl().laneRootKeys[starts[1].block * 4 + starts[1].lane], 72u);
    // A note-off releases the voices that note started.
    rig.Off(127, 12);
    const auto releases = voices.Releases();
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].block, starts[1].block);
    // Released lanes come as a bit mask: lane 2 would be reported as 4. Equality also proves that
    // no neighbouring lane was released.
    EXPECT_EQ(releases[0].lanes, 1u << starts[1].lane);
}

// 0.5 * 127 is 63.5, which must be cut down to 63. Rounding up to 64 would start the loud zone
// instead of the soft one.
TEST(OriscaKeyMap, VelocityHalfIsSixtyThree)
{
    Voices voices;
    Rig rig;
    Group& g = rig.NewGroup();
    Zone& soft = rig.NewZone(g);
    OriscaX::SetVelRange(soft, 0, 64);
    Zone& loud = rig.NewZone(g);
    OriscaX::SetVelRange(loud, 64, 64);
    rig.Run();
    rig.On(60, 0.5f);
    EXPECT_EQ(Zones(voices.Starts()), (std::vector<const Zone*>{&soft}));
}

TEST(OriscaKeyMap, FadesRampTheGainOverTheirKeys)
{
    Voices voices;
    Rig rig;
    Group& g = rig.NewGroup();
    Zone& z = rig.NewZone(g, 60, 10);
    // The first number fades the low side of the key range, over two keys here. Key 60 + i gets (i
    // + 1) / 3 until it reaches 1, so even the lowest key is audible.
    OriscaX::SetKeyVelFade(z, 2, 0, 0, 0);
    rig.Run();
    for (u32 k : {60u, 61u, 62u, 69u})
        rig.On(k, 1.0f);
    const auto starts = voices.Starts();
    ASSERT_EQ(starts.size(), 4u);
    const float expected[] = {1.0f / 3.0f, 2.0f / 3.0f, 1.0f, 1.0f};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_NEAR(starts[i].trigger.gain, expected[i], 1e-6f) << i;
    // A high-side fade over the velocities: full at the bottom, 1/(fade + 1) at the top.
    OriscaX::SetKeyVelFade(z, 0, 0, 0, 1);
    rig.Run();
    // Drops the four starts recorded above, so that the indices below begin at the new notes.
    voices.Forget();
    rig.On(65, 1.0f);
    rig.On(65, 0.5f);
    ASSERT_EQ(voices.Starts().size(), 2u);
    // Velocity 1.0 is the topmost step, and a fade of 1 leaves 1/2 there; velocity 0.5 lies below
    // the fade and keeps full gain.
    EXPECT_NEAR(voices.Starts()[0].trigger.gain, 0.5f, 1e-6f);
    EXPECT_NEAR(voices.Starts()[1].trigger.gain, 1.0f, 1e-6f);
}

TEST(OriscaKeyMap, CycleGroupsTakeTurnsAcrossRebuilds)
{
    Voices voices;
    Rig rig;
    Group& older = rig.NewGroup();
    Zone& a = rig.NewZone(older);
    Group& newer = rig.NewGroup();
    Zone& b = rig.NewZone(newer);
    // Both groups cover the same key and share cycle group 1 with no choke group, so a note starts
    // one of them rather than both. The older group goes first.
    OriscaX::SetVoiceGroups(older, 0, 1);
    OriscaX::SetVoiceGroups(newer, 0, 1);
    rig.Run();
    rig.On(60);
    rig.Off(60);
    rig.On(60);
    rig.Off(60);
    // A rebuild keeps the turn.
    OriscaX::SetFloatProperty(a, OriscaX::kZonePan, 0.1f);
    rig.Run();
    rig.On(60);
    rig.Off(60);
    rig.On(60);
    EXPECT_EQ(Zones(voices.Starts()), (std::vector<const Zone*>{&a, &b, &a, &b}));
}

TEST(OriscaKeyMap, AChokeCutsItsWholeChokeGroupAndComparesAllSixteenBits)
{
    Voices voices;
    Rig rig;
    ChokingGroup(rig, 1, 42, 1);
    ChokingGroup(rig, 1, 46, 1);
    // 257 is 0x101, whose low byte equals 1. A comparison narrowed to eight bits would take it for
    // choke group 1.
    ChokingGroup(rig, 257, 50, 1);
    rig.Run();
    rig.On(46);
    rig.On(50);
    rig.On(42);
    // A copy taken now: starts[2] still means the first note on 42 after that key is played again
    // below.
    const auto starts = voices.Starts();
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_TRUE(FastReleased(rig, starts[0]));
    EXPECT_FALSE(FastReleased(rig, starts[1])) << "257 is another choke group than 1";
    // A choke cuts what was sounding before the note, not the voice the same note has just
    // started.
    EXPECT_FALSE(FastReleased(rig, starts[2]));
    rig.On(42, 1.0f, 77);
    EXPECT_TRUE(FastReleased(rig, starts[2])) << "a choke includes its own group";
}

TEST(OriscaKeyMap, MonoGroupsGlideBetweenHeldKeys)
{
    Voices voices;
    Rig rig;
    Group& g = rig.NewGroup();
    rig.NewZone(g, 0, 128, 60);
    OriscaX::EnableMono(g, true);
    rig.Run();
    rig.On(60);
    rig.On(64);
    ASSERT_EQ(voices.Starts().size(), 1u) << "legato starts no voice";
    auto& block = static_cast<SamplerV3::VoiceBlockImpl&>(*static_cast<SamplerV3::GroupImpl&>(g).activeBlocks.GetFirst());
    // The held voice is retargeted rather than replaced: 64 less root 60 is 4 semitones.
    EXPECT_FLOAT_EQ(block.notePitchTarget[int(voices.Starts()[0].lane)], 4.0f);
    rig.Off(64);
    // Key 60 is still down, so letting go of 64 glides back to it and releases nothing.
    EXPECT_FLOAT_EQ(block.notePitchTarget[int(voices.Starts()[0].lane)], 0.0f);
    EXPECT_TRUE(voices.Releases().empty());
    rig.Off(60);
    ASSERT_EQ(voices.Releases().size(), 1u);
    // Letting go of the last held key releases all four lanes of the block at once, unlike the
    // single-lane mask of a polyphonic note.
    EXPECT_EQ(voices.Releases()[0].lanes, 0xFu);
}

// A glide moves each layer to the new key as a note there would sound: from its zone's root,
// with the zone's own tune.
// A legato note starts no voice, so it cuts nothing: the mono group's own voice glides on
// instead of falling silent while the keys are held. A fresh mono note still cuts.
TEST(OriscaKeyMap, AMonoGroupsLegatoInAChokeGroupKeepsItsVoice)
{
    Voices voices;
    Rig rig;
    // The two groups share choke group 1 but no key: this one has only key 70, the mono one has 0
    // to 69. Each note therefore reaches exactly one of them.
    ChokingGroup(rig, 1, 70, 1, 70);
    OriscaX::EnableMono(ChokingGroup(rig, 1, 0, 70), true);
    rig.Run();
    rig.On(70);
    rig.On(60);
    rig.On(64);
    const auto starts = voices.Starts();
    ASSERT_EQ(starts.size(), 2u) << "legato starts no voice";
    EXPECT_TRUE(FastReleased(rig, starts[0])) << "the fresh mono note cuts its choke group";
    EXPECT_FALSE(FastReleased(rig, starts[1])) << "the legato note leaves the sounding voice alone";
    const auto& block = rig.Component().voiceManager.storage[starts[1].block];
    // The glide went from 60 to 64 on the voice that was kept, with root 60.
    EXPECT_FLOAT_EQ(block.notePitchTarget[int(starts[1].lane)], 4.0f);
}

TEST(OriscaKeyMap, MonoGlidesKeepEachLayersTune)
{
    Voices voices;
    Rig rig;
    Group& g = rig.NewGroup();
    // Two layers on every key: one 50 cents sharp from root 60, one 25 cents flat from root 48.
    std::vector<const Zone*> layers;
    // The order of the pairs is the order of creation, and one note must start the layers in that
    // same order for the comparison with the starts to hold.
    for (const auto& [root, tune] : {std::pair<int, float>{60, 0.5f}, {48, -0.25f}})
    {
        Zone& z = rig.NewZone(g, 0, 128, root);
        OriscaX::SetFloatProperty(z, OriscaX::kZonePitch, tune);
        layers.push_back(&z);
    }
    OriscaX::EnableMono(g, true);
    rig.Run();
    rig.On(60);
    const auto starts = voices.Starts();
    ASSERT_EQ(Zones(starts), layers);
    // Both lanes must share a block, since the single reference below is used to read both
    // targets.
    ASSERT_EQ(starts[0].block, starts[1].block);
    const auto& block = rig.Component().voiceManager.storage[starts[0].block];
    const int a = int(starts[0].lane), b = int(starts[1].lane);
    struct Step
    {
        bool on;
        u32 key;
        // Targets per layer. At key 64 they are 64 - 60 + 0.5 = 4.5 and 64 - 48 - 0.25 = 15.75; at
        // key 60 they are 0.5 and 11.75.
        float sharp, flat;
    };
    // Up to 64 and back to the held 60: each target is what a new note would start with.
    for (const Step& s : {Step{true, 64, 4.5f, 15.75f}, Step{false, 64, 0.5f, 11.75f}})
    {
        s.on ? rig.On(s.key) : rig.Off(s.key);
        EXPECT_FLOAT_EQ(block.notePitchTarget[a], s.sharp) << s.on;
        EXPECT_FLOAT_EQ(block.notePitchTarget[b], s.flat) << s.on;
    }
    EXPECT_FLOAT_EQ(block.notePitchTarget[a], starts[0].trigger.pitch);
    EXPECT_FLOAT_EQ(block.notePitchTarget[b], starts[1].trigger.pitch);
}

// A fresh mono note cuts earlier voices, but its own layers belong together: starting the second
// must not cut the first.
TEST(OriscaKeyMap, BothLayersOfAMonoGroupSound)
{
    Voices voices;
    Rig rig;
    Group& g = rig.NewGroup();
    Zone& first = rig.NewZone(g);
    Zone& second = rig.NewZone(g);
    OriscaX::EnableMono(g, true);
    rig.Run();
    rig.On(60);
    EXPECT_EQ(Zones(voices.Starts()), (std::vector<const Zone*>{&first, &second}));
    EXPECT_FALSE(FastReleased(rig, voices.Starts()[0]));
}

TEST(OriscaKeyMap, UnisonSpreadsItsVoicesAndIsKeptToEight)
{
    // Stored counts with the unison bit always set: one voice at full gain, never a silent one.
    for (const auto& [stored, voicesExpected] : {std::pair<u32, u32>{3, 3}, {1, 1}, {20, 8}, {0, 1}})
    {
        Voices voices;
        Rig rig;
        Group& g = rig.NewGroup();
        rig.NewZone(g);
        // Written as an importer might, past the editor's limits.
        StoreGroupWord(g, OriscaX::kGroupPropertiesKey, 0x5u | (stored << 8));
        rig.Run();
        rig.On(60);
        const auto starts = voices.Starts();
        // The stored count sits from bit 8 up, so 3 is written as 0x305. On playing it is held
        // between 1 and 8: 20 gives eight voices and 0 gives one.
        ASSERT_EQ(starts.size(), voicesExpected) << stored;
        // Three voices sit at -1, 0 and 1 with a third of the gain each. A single voice is left
        // out because the spread divides by the count less one.
        for (u32 i = 0; i < starts.size() && voicesExpected > 1; ++i)
        {
            EXPECT_NEAR(starts[i].trigger.poly2, -1.0f + 2.0f * float(i) / float(voicesExpected - 1), 1e-6f);
            EXPECT_NEAR(starts[i].trigger.gain, 1.0f / float(voicesExpected), 1e-6f);
        }
        if (voicesExpected == 1)
        {
            EXPECT_FLOAT_EQ(starts[0].trigger.gain, 1.0f);
        }
    }
}

TEST(OriscaKeyMap, DisabledGroupsNeverSound)
{
    Voices voices;
    Rig rig;
    Group& off = rig.NewGroup();
    rig.NewZone(off);
    OriscaX::Enable(off, false);
    rig.Run();
    rig.On(60);
    EXPECT_TRUE(voices.Starts().empty());
    // The group's zones are left out of the processor altogether, not merely skipped when a note
    // arrives.
    EXPECT_EQ(rig.Processor().GetZonesMt().GetSize(), 0u);
}

TEST(OriscaKeyMap, ANoteStartedBeforeARebuildIsReleasedThroughTheOldMap)
{
    Voices voices;
    Rig rig;
    Group& g = rig.NewGroup();
    rig.NewZone(g, 60, 1);
    rig.Run();
    // Kept as a plain pointer that holds no reference, so the retain counts read below are those
    // of the engine alone.
    SamplerV3::ProcessorImpl* old = &rig.Processor();
    rig.On(60);
    ASSERT_EQ(voices.Starts().size(), 1u);
    // The zone moves away: the new map has nothing on 60.
    OriscaX::SetKeyRange(*g.zones.GetFirst(), 60, 70, 1);
    rig.Run();
    // The rebuild put a new processor in place; the sounding note still belongs to the old one.
    ASSERT_NE(&rig.Processor(), old);
    EXPECT_TRUE(rig.Map().keys[60].Empty());
    // The published list, the sounding lane and the key slot.
    const u32 held = old->GetRetainCount();
    EXPECT_EQ(held, 3u);
    // The new map has no zone on 60, so this can find its voice only through the map the note
    // started with.
    rig.Off(60);
    ASSERT_EQ(voices.Releases().size(), 1u);
    EXPECT_EQ(voices.Releases()[0].lanes, 1u << voices.Starts()[0].lane);
    // Letting go left the old processor listed for the main thread to delete.
    bool listed = false;
    auto& holder = *rig.Component().processor;
    for (u32 i = 0; i < holder.GetPublishedCount(); ++i)
        listed = listed || holder.GetPublished(i) == old;
    EXPECT_TRUE(listed);
    // One of the three references is gone. The two left, the published list's among them, keep the
    // old processor alive.
    EXPECT_EQ(old->GetRetainCount(), held - 1);
}

// Combines choke groups, a shared cycle group, key fades, unison and mono, so that one pass
// through the process call covers the note paths together.
TEST(OriscaKeyMap, NotesAndTheirMapAllocateNothing)
{
    Voices voices;
    Rig rig;
    for (u32 i = 0; i < 3; ++i)
    {
        Group& g = rig.NewGroup();
        rig.NewZone(g, 0, 128);
        OriscaX::SetVoiceGroups(g, u16(i + 1), 1);
        OriscaX::SetKeyVelFade(*g.zones.GetFirst(), 3, 3, 0, 0);
    }
    OriscaX::SetUnison(*rig.Component().groups.GetFirst(), 3);
    OriscaX::EnableMono(*rig.Component().groups.GetLast(), true);
    rig.Run();
    // The stream and its events are built before the guard exists, because filling it may
    // allocate.
    Strova::Reference<Zove::EventStream, false> stream(new (Heap()) Zove::EventStream());
    for (u16 k = 30; k < 60; ++k)
        stream->Insert(Zove::ControlEvent(Zove::kEventNoteOn, u16(k - 30), k, k, 0.7f));
    for (u16 k = 30; k < 60; ++k)
        stream->Insert(Zove::ControlEvent(Zove::kEventNoteOff, 40, k, k, 0.0f));
    SamplerV3::ProcessorImpl& p = rig.Processor();
    // Counting starts here, directly before the process call; anything placed between the two
    // would be counted as well.
    Testing::AllocationGuard guard;
    p.clientProcess(rig.Component(), p, *p.clientData, 64, *stream);
    EXPECT_EQ(guard.GetCount(), 0u);
    // Shows that notes really started; a pass that did nothing would also allocate nothing.
    EXPECT_GT(voices.Starts().size(), 0u);
}

TEST(OriscaDrumMap, PadsAreOfferedAsADrumMap)
{
    struct Case
    {
        const wchar_t* labels[2];
        int keys[2];
        // The stored pad root key, or -1 to store none.
        int rootKey;
        bool offered;
    };
    // Labelled pads are offered, and so are unlabelled zones on 40 and 42, while unlabelled zones
    // on 60 and 61 are not.
    const Case cases[] = {{{L"Pad 1", L"Pad 2"}, {36, 38}, -1, true},
                          {{L"Pad 1", L"Pad 2"}, {36, 38}, 40, true},
                          {{nullptr, nullptr}, {60, 61}, -1, false},
                          {{nullptr, nullptr}, {40, 42}, -1, true},
                          {{L"Pad 3", L"Pad 5"}, {38, 40}, -1, true}};
    for (const Case& c : cases)
    {
        Rig rig;
        for (u32 i = 0; i < 2; ++i)
            rig.NewZone(rig.NewGroup(c.labels[i]), c.keys[i], 1, c.keys[i],
                        i == 0 ? L"/kits/Kick Hard.wav" : L"/kits/snare.aif");
        if (c.rootKey >= 0)
        {
            // The property is a byte array holding a single byte, and it has to be stored before
            // Run for the rebuild to see it.
            const u8 root = u8(c.rootKey);
            Strova::Array<u8> bytes(Strova::ArrayViewOfType<const u8>(&root, 1));
            rig.engine->GetPropertySet().GetSet().OnStoreObject(
                Strova::Address(Strova::File::ByteArray::GetTypeIndex(), Engine::kPadRootKey),
                Strova::Reference<Strova::Object>(new (Heap()) Strova::File::ByteArray(std::move(bytes))));
        }
        rig.Run();
        auto* map = Quib::FindInterface<Tessaline::Engine::iDrumMap>(*rig.engine);
        ASSERT_EQ(map != nullptr, c.offered) << c.keys[0];
        // For a case that offers no map, its absence was the whole check.
        if (!map) continue;
        // The lowest of the pad root (36 unless stored) and the lowest key.
        const int base = std::min(c.rootKey >= 0 ? c.rootKey : 36, c.keys[0]);
        // The low byte is the first key and the high byte the number of keys. Keys 36 and 38 from
        // base 36 give 36 | (3 << 8) = 804.
        EXPECT_EQ(map->GetKeyRange(), u16(base | ((c.keys[1] - base + 1) << 8)));
        // Lane i is key base + i, as the drum map view labels, plays and focuses it; keys
        // without a zone are empty lanes.
        const auto elements = map->GetElements();
        // With keys 40 and 42 and no stored root, the base is 36: the kick is lane 4, the snare
        // lane 6, and there are seven lanes in all.
        const u32 kick = u32(c.keys[0] - base), snare = u32(c.keys[1] - base);
        ASSERT_EQ(elements.GetSize(), snare + 1);
        // The lane name is the sample's file name without its folder and extension.
        EXPECT_EQ(W(elements[kick].name), L"Kick Hard");
        EXPECT_EQ(elements[kick].group.value, u32(rig.Component().groups.GetFirst()->id));
        // Compares pointers: the lane refers to the group's own parameter object, not to an equal
        // copy.
        EXPECT_EQ(elements[kick].component.Get(), rig.Component().groups.GetFirst()->parameters.Get());
        for (u32 i = 0; i < snare; ++i)
            if (i != kick)
            {
                EXPECT_EQ(elements[i].group, Strova::Key()) << i;
                EXPECT_TRUE(elements[i].name.Empty()) << i;
            }
        EXPECT_EQ(W(elements[snare].name), L"snare");
        // The module type follows.
        Strova::ArrayViewOfType<const char> type;
        rig.engine->OnGetProperty2(
            Strova::Address(Strova::RunTimeTypeIndex<Strova::ArrayViewOfType<const char>>::value, Strova::Key("ModuleType")),
            &type);
        // The view carries its own length, so the string is built from data and size rather than
        // from a terminator.
        EXPECT_EQ(std::string(type.GetData(), type.GetSize()), "Kit");
    }
}

TEST(OriscaDrumMap, ARebuildWithoutPadsWithdrawsTheDrumMap)
{
    Rig rig;
    Group& g = rig.NewGroup(L"Pad 1");
    Zone& z = rig.NewZone(g, 36, 1);
    rig.Run();
    ASSERT_NE(Quib::FindInterface<Tessaline::Engine::iDrumMap>(*rig.engine), nullptr);
    // The arguments are root, first key and width: the zone now spans the whole keyboard. The
    // group keeps its label, so a pad label alone does not keep the map offered.
    OriscaX::SetKeyRange(z, 60, 0, 128);
    rig.Run();
    EXPECT_EQ(Quib::FindInterface<Tessaline::Engine::iDrumMap>(*rig.engine), nullptr);
}

TEST(OriscaDrumMap, FocusFallsBackToTheOldestGroup)
{
    Rig rig;
    Group& first = rig.NewGroup(L"Pad 1");
    Group& second = rig.NewGroup(L"Pad 2");
    std::vector<u32> heard;
    // The listener writes into heard by reference, so heard is declared first and outlives it.
    Strova::SignalListener<Strova::Key> listener(rig.Impl().focusListeners, [&heard](Strova::Key k) { heard.push_back(k.value); });
    rig.Impl().SetFocus(Strova::Key(u32(second.id)));
    EXPECT_EQ(rig.Impl().GetFocus().value, u32(second.id));
    rig.Impl().SetFocus(Strova::Key());
    // An empty key is ignored: the focus stays where it was.
    EXPECT_EQ(rig.Impl().GetFocus().value, u32(second.id));
    rig.Impl().SetFocus(Strova::Key(u32(0x7777)));
    // No group has the id 0x7777, so the focus moves to the first group created.
    EXPECT_EQ(rig.Impl().GetFocus().value, u32(first.id));
    // Two changes give two signals; the empty key in between sent none.
    EXPECT_EQ(heard, (std::vector<u32>{second.id, first.id}));
}
} // namespace OriscaTest
