/*
 * Tests the two ways into the plug-in: the interface record from AudioUnitFactory, whose methods
 * come from Lookup, and AudioUnitEntry, which takes a selector with packed arguments and keeps its
 * instance in the component's storage. Both lead to the same kind of instance and the same
 * recording client, whose log and counters show what got through. Opens and closes must balance,
 * since the configuration lives from the first open to the last close and the fixture checks that
 * nothing stays awake.
 */
#include "wrappers/au/tests/au_fixture.h"

#include <algorithm>

namespace AuTest
{
namespace
{
using AuEntry = AuFixture;

TEST_F(AuEntry, LookupHandsOutThePublishedMethodsAndNothingElse)
{
    AudioComponentPlugInInterface* block = Open();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->reserved, nullptr);
    for (SInt16 selector : {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 14, 15, 16, 17, 18, 257})
        EXPECT_NE(block->Lookup(selector), nullptr) << selector;
    // The negative selectors are the Component Manager's own, such as open and close; the record
    // has Open and Close as fields, so Lookup doesn't offer them.
    for (SInt16 selector : {0, 8, 12, 13, 19, 20, 258, -1, -2})
        EXPECT_EQ(block->Lookup(selector), nullptr) << selector;
    // One method removes by identifier, with or without the user data.
    EXPECT_EQ(block->Lookup(11), block->Lookup(18));
    Close(block);
}

// These questions are answered without an instance, so the storage is null.
TEST_F(AuEntry, ComponentManagerAnswersCanDoVersionAndUnknownSelectors)
{
    for (SInt16 selector : {0, 8, 12, 13, 19, 20, 258})
        EXPECT_EQ(Entry(selector, nullptr, {}), badComponentSelector) << selector;
    for (long asked : {-4L, -3L, -2L, -1L, 1L, 2L, 3L, 4L, 5L, 6L, 7L, 9L, 10L, 11L, 14L, 17L, 257L})
        EXPECT_EQ(Entry(kComponentCanDoSelect, nullptr, {asked}), 1) << asked;
    // 15, 16 and 18 are answered with 0 although Lookup has a method for each of them; a host that
    // asks first gets a different picture from one that looks up.
    for (long asked : {15L, 16L, 18L, 0L, 19L, 258L})
        EXPECT_EQ(Entry(kComponentCanDoSelect, nullptr, {asked}), 0) << asked;
    EXPECT_EQ(Entry(kComponentVersionSelect, nullptr, {}), 0x10000);
}

// One configuration serves both instances while each gets its own OnInit. Only after the last
// close does an open configure again, which is when a changed parameter count takes effect.
TEST_F(AuEntry, TwoOpensConfigureOnceAndTheLastCloseEndsTheConfiguration)
{
    AudioComponentPlugInInterface* a = Open();
    AudioComponentPlugInInterface* b = Open();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(The().configured, 1);
    EXPECT_EQ(Instance::GetList().GetCount(), 2u);
    EXPECT_EQ(std::count(The().log.begin(), The().log.end(), "OnInit"), 2);
    Close(a);
    EXPECT_TRUE(AU::IsAwake());
    Close(b);
    EXPECT_FALSE(AU::IsAwake());
    EXPECT_EQ(The().clientsAlive, 0);

    The().parameters = 3;
    AudioComponentPlugInInterface* c = Open();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(The().configured, 2);
    // The new configuration's parameter count, not the last one's.
    UInt32 ids[8] = {};
    EXPECT_EQ(GetProperty(c, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, ids, sizeof ids), 0);
    UInt32 size = 0;
    using Info = OSStatus (*)(void*, UInt32, UInt32, UInt32, UInt32*, Boolean*);
    EXPECT_EQ(Method<Info>(c, kAudioUnitGetPropertyInfoSelect)(c, kAudioUnitProperty_ParameterList, 0, 0, &size, nullptr), 0);
    // Three parameter identifiers of 4 bytes each. The array above has room for eight, more than
    // the list needs.
    EXPECT_EQ(size, 12u);
    Close(c);
}

TEST_F(AuEntry, OpenStartsTheClientInOrder)
{
    AudioComponentPlugInInterface* block = Open();
    ASSERT_NE(block, nullptr);
    // The whole log is compared, so an extra call or a changed order fails as well as a missing
    // one. The channel counts come before the buffer size and the sample rate.
    const std::vector<std::string> expected{"OnConfigure", "OnInit", "OnSetIO 2 2", "OnSetBufferSize 1024", "OnSetSampleRate 44100"};
    EXPECT_EQ(The().log, expected);
    Close(block);
}

// The fixture's Open closes a block that failed and returns null, which hides the error code. The
// second part therefore calls the factory itself and looks at the block between the failed Open
// and its Close; the third goes through the entry point, which must leave the storage empty.
TEST_F(AuEntry, ARefusedClientFailsTheOpenAndLeavesNothing)
{
    The().createClient = false;
    EXPECT_EQ(Open(), nullptr);
    EXPECT_FALSE(AU::IsAwake());
    EXPECT_EQ(Instance::GetList().GetCount(), 0u);

    AudioComponentPlugInInterface* block = AudioUnitFactory(nullptr);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->Open(block, m_instance), kAudioUnitErr_FailedInitialization);
    // A host that calls on regardless reaches no instance.
    using Reset = OSStatus (*)(void*, UInt32, UInt32);
    EXPECT_EQ(Method<Reset>(block, kAudioUnitResetSelect)(block, 0, 0), kAudioUnitErr_FailedInitialization);
    // A block whose Open failed still has to be closed, and the close succeeds.
    EXPECT_EQ(block->Close(block), 0);

    EXPECT_EQ(Entry(kComponentOpenSelect, nullptr, {}), kAudioUnitErr_FailedInitialization);
    EXPECT_EQ(GetComponentInstanceStorage(m_instance), nullptr);
    EXPECT_FALSE(AU::IsAwake());
}

TEST_F(AuEntry, ComponentManagerInstanceLivesInTheStorage)
{
    std::vector<void*> stored;
    // The hook takes no captures, so it reaches the local list through a static pointer that is
    // set anew on each run.
    static std::vector<void*>* record;
    record = &stored;
    TsGetAudioUnitHooks().storageSet = [](ComponentInstance, void* storage) { record->push_back(storage); };
    ASSERT_EQ(Entry(kComponentOpenSelect, nullptr, {}), 0);
    void* storage = GetComponentInstanceStorage(m_instance);
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(The().configured, 1);

    // The calls read the instance first, then their arguments in order.
    Float64 rate = 0;
    UInt32 size = sizeof rate;
    EXPECT_EQ(Entry(kAudioUnitGetPropertySelect, storage,
                    {kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 0, reinterpret_cast<long>(&rate),
                     reinterpret_cast<long>(&size)}),
              0);
    EXPECT_EQ(rate, 44100.0);
    UInt32 infoSize = 0;
    // The last argument, the address for the writable flag, is null here and the call still
    // succeeds.
    EXPECT_EQ(Entry(kAudioUnitGetPropertyInfoSelect, storage,
                    {kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, reinterpret_cast<long>(&infoSize), 0}),
              0);
    // The size of a stream description: one 8-byte rate and eight 4-byte fields, 8 + 32 = 40.
    EXPECT_EQ(infoSize, 40u);
    const float quarter = 0.25f;
    UInt32 bits;
    // The entry point takes the value as the float's bits in a long, 0x3E800000 for 0.25. A plain
    // conversion to long would make it 0.
    std::memcpy(&bits, &quarter, 4);
    EXPECT_EQ(Entry(kAudioUnitSetParameterSelect, storage, {5, 0, 0, static_cast<long>(bits), 0}), 0);
    AudioUnitParameterValue value = 0;
    EXPECT_EQ(Entry(kAudioUnitGetParameterSelect, storage, {5, 0, 0, reinterpret_cast<long>(&value)}), 0);
    EXPECT_EQ(value, 0.25f);
    for (SInt16 selector : {1, 2, 15, 16})
        EXPECT_EQ(Entry(selector, storage, {}), 0);
    // Refused even with a live instance, unlike the selectors above.
    EXPECT_EQ(Entry(kAudioUnitComplexRenderSelect, storage, {}), badComponentSelector);

    EXPECT_EQ(Entry(kComponentCloseSelect, storage, {}), 0);
    EXPECT_EQ(GetComponentInstanceStorage(m_instance), nullptr);
    // The storage is set twice: to the instance at the open and to null at the close.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0], storage);
    EXPECT_EQ(stored[1], nullptr);
}

TEST_F(AuEntry, ComponentManagerMidiEventsReachTheNextBlockByValue)
{
    ASSERT_EQ(Entry(kComponentOpenSelect, nullptr, {}), 0);
    void* storage = GetComponentInstanceStorage(m_instance);
    ASSERT_NE(storage, nullptr);
    // Each data byte differs from the other and from the status, so a swap or a shift shows;
    // only the low byte of each argument counts.
    struct Case
    {
        long status, data1, data2, offset;
        u8 note, velocity;
    } cases[] = {
        {0x90, 69, 100, 0, 69, 100},
        {0x83, 0x13C, 0x205, 17, 0x3C, 0x05},
        {0xB1, 7, 127, 511, 7, 127},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Entry(kMusicDeviceMIDIEventSelect, storage, {c.status, c.data1, c.data2, c.offset}), 0);
    // Laid out like the system's buffer list, which declares only one buffer; this one has room
    // for two channels, each in a buffer of its own.
    struct
    {
        UInt32 count = 2;
        AudioBuffer buffers[2];
    } list;
    float left[512], right[512];
    list.buffers[0] = {1, sizeof left, left};
    list.buffers[1] = {1, sizeof right, right};
    AudioTimeStamp time{};
    AudioUnitRenderActionFlags flags = 0;
    ASSERT_EQ(Entry(kAudioUnitRenderSelect, storage,
                    {reinterpret_cast<long>(&flags), reinterpret_cast<long>(&time), 0, 512, reinterpret_cast<long>(&list)}),
              0);
    ASSERT_EQ(The().blocks.size(), 1u);
    const std::vector<u64>& events = The().blocks[0];
    // Checked before the loop, which uses the same index for both lists and relies on the events
    // keeping their order.
    ASSERT_EQ(events.size(), std::size(cases));
    for (std::size_t i = 0; i < events.size(); ++i)
    {
        const Case& c = cases[i];
        const u64 bits = events[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(bits & 1, 0u) << "a MIDI event";
        EXPECT_EQ(AudioPlugin::Event{bits}.GetOffset(), u32(c.offset));
        // The message sits in the upper half of the word, status lowest. For the second case that
        // half is 0x00053C83: status 0x83, note 0x3C, velocity 0x05 and an empty top byte.
        EXPECT_EQ(u8(bits >> 32), u8(c.status));
        EXPECT_EQ(u8(bits >> 40), c.note);
        EXPECT_EQ(u8(bits >> 48), c.velocity);
        EXPECT_EQ(u8(bits >> 56), 0u);
    }
    EXPECT_EQ(Entry(kComponentCloseSelect, storage, {}), 0);
}
} // namespace
} // namespace AuTest
