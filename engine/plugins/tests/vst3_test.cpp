/*
 * Tests the VST3 plug-in adapter, mostly against a fixture plug-in whose behaviour a shared
 * Control block sets and records. A test writes to Control, opens a module so the adapter creates
 * the plug-in, runs blocks or calls host interfaces, then reads from Control what the plug-in saw.
 * Settings that shape creation, such as buses or parameter count, must be written before the
 * module is opened, and a test that opens several configurations resets the fixture between them.
 * Two tests add a second thread, and one loads an installed plug-in instead of the fixture.
 */
#include "adapter_support.h"

#include "engine/plugins/vst3.h"
#include "strova/system/libraries/dynamic_library.h"
#include "testing/allocation_guard.h"
#include "testing/plugins/vst3_fixture.h"

#include <cmath>
#include <filesystem>
#include <thread>

using namespace PluginTest;
using namespace Platform::Vst3;
using Strova::s32;
using Strova::u16;
using Testing::Vst3Fixture::Control;
namespace V = Platform::Vst3;

namespace
{
// Class ids given to Open must have the byte order that enumeration stores, which is not taken for
// granted to be the order of Iid::bytes. Converting here lets tests name classes by the fixture's
// own constants.
std::vector<u8> RecordOrder(const Iid& cid)
{
    std::vector<u8> id(16);
    VST3::ToRecordOrder(cid.bytes, id.data());
    return id;
}

class Vst3Test : public AdapterTest
{
protected:
    // The test loads the fixture library itself to reach its two exported functions. The adapter
    // later opens the plug-in by its own path, and both must end up in the same loaded image, or
    // the counters behind c would never move. The reset gives each test default settings and
    // zeroed records.
    void SetUp() override
    {
        AdapterTest::SetUp();
        VST3::Processor::RegisterFormat();
        library = Strova::System::DynamicLibrary::Create(Wide(TESSALINE_VST3_FIXTURE_LIBRARY).GetView());
        ASSERT_TRUE(library->Status());
        reinterpret_cast<void (*)()>(library->GetFunction("FixtureReset"))();
        c = reinterpret_cast<Testing::Vst3Fixture::ControlProc>(library->GetFunction("FixtureControl"))();
    }
    // The format is removed before the base class tears down, the reverse of SetUp. The library
    // reference is a member, so it is dropped only after this has run and c can still be read
    // until then.
    void TearDown() override
    {
        PluginProcessor::UnregisterFormat(Strova::Key("VST3"));
        AdapterTest::TearDown();
    }
    // Creates the plug-in from whatever Control holds at this moment. The result of Open is not
    // checked here, because some tests expect a refusal; a test that needs a working plug-in has
    // to look at the status itself.
    Plugin& Opened(const Iid& cid = Testing::Vst3Fixture::kAudioA)
    {
        Plugin& module = Make();
        Open(module, TESSALINE_VST3_FIXTURE, Strova::Key("VST3"), RecordOrder(cid));
        return module;
    }
    // The cast is unchecked, so it holds only while the module carries a VST3 processor: after a
    // successful Open and before the module is opened again with an empty path.
    static VST3::Processor& Adapter(Plugin& module) { return static_cast<VST3::Processor&>(module.GetProcessor()); }

    Strova::Reference<Strova::System::DynamicLibrary> library;
    // Points into the loaded library and stays the same across FixtureReset, which is why tests
    // may reset and go on using it.
    Control* c = nullptr;
};
} // namespace

TEST_F(Vst3Test, EnumerationListsTheAudioClassesInRecordOrder)
{
    auto bundle = VST3::CreateDynamicLibrary(Wide(TESSALINE_VST3_FIXTURE).GetView());
    ASSERT_TRUE(bundle->Status());
    // Counted since the reset in SetUp, so the one entry belongs to this call.
    // DeinitDynamicLibrary below has to be called explicitly and brings the matching exit.
    EXPECT_EQ(c->moduleEntries, 1);
    PluginProcessor::Enumeration entries;
    ASSERT_TRUE(VST3::Processor::Enumurate(*bundle, entries));
    ASSERT_EQ(entries.GetValue().GetSize(), 2u);
    const auto& first = Strova::Get<1>(entries.GetValue()[0]);
    EXPECT_EQ(std::vector<u8>(first.begin(), first.end()),
              (std::vector<u8>{0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x77}));
    VST3::DeinitDynamicLibrary(*bundle);
    EXPECT_EQ(c->moduleExits, 1);

    // A module whose entry answers false is not used.
    c->moduleEntry = false;
    EXPECT_FALSE(VST3::CreateDynamicLibrary(Wide(TESSALINE_VST3_FIXTURE).GetView())->Status());
}

TEST_F(Vst3Test, CreationConnectsTheNamedControllerAndMapsParameters)
{
    Plugin& module = Opened(Testing::Vst3Fixture::kAudioB);
    VST3::Processor& p = Adapter(module);
    ASSERT_EQ(p.GetStatus(), 1);
    EXPECT_EQ(c->controllerCreated, 1) << "the class the component names, not the first one";
    // One call in each direction: the component is connected to the controller and the controller
    // to the component. Closing must undo both, hence two disconnects at the end.
    EXPECT_EQ(c->connects, 2);
    EXPECT_EQ(p.GetIO(), 0x02020101u) << "a mono side chain is left out";
    EXPECT_EQ(p.GetProcessingDelay(), 480u);
    EXPECT_TRUE(p.IsSynth());
    // The explicit lengths, 13 and 9, are the lengths of the expected texts, so only that many
    // leading characters are compared.
    EXPECT_EQ(std::string(Strova::Get<0>(p.GetProduct()).GetView().data, 13), "Fixture Works");
    EXPECT_EQ(std::string(Strova::Get<1>(p.GetProduct()).GetView().data, 9), "Fixture B");
    EXPECT_EQ(p.GetPluginID().size, 16u);
    EXPECT_EQ(p.GetParameterCount(), 4u);
    EXPECT_EQ(W(module.GetProcessor().GetParameterSet().GetStorage().GetProperties(3).GetName()), L"Param 3");
    PluginProcessor::WText text;
    p.ParameterValueToString(1, DSP::Integral32(0.5f), text);
    EXPECT_EQ(W(text), L"v=0.50");
    // This counter goes down again on deactivation: it is 1 while the plug-in is open and must be
    // back at 0 after closing.
    EXPECT_EQ(c->activations, 1);
    EXPECT_EQ(c->processingOn, 1);

    // The host object answers the plug-in.
    Platform::Vst3::String128 name{};
    static_cast<IHostApplication*>(&p)->getName(name);
    EXPECT_EQ(name[0], u'T');
    EXPECT_EQ(name[9], 0);
    EXPECT_EQ(c->handler->restartComponent(1), kResultFalse);
    void* object = nullptr;
    TUID cid{};
    // The host creates messages on request but no free-standing attribute lists; a plug-in gets
    // its list from a message. The id is copied into an array because TUID is a plain array type
    // that cannot be initialised from another one.
    TUID list;
    std::memcpy(list, IAttributeList::iid.bytes, 16);
    EXPECT_EQ(static_cast<IHostApplication*>(&p)->createInstance(cid, list, &object), kNotImplemented);
    // The plug-in speaks in parameter ids, the host in indices. The fixture numbers its ids from
    // 100, so id 102 is index 2.
    c->handler->performEdit(102, 0.75);
    EXPECT_EQ(module.GetProcessor().GetParameterSet().GetStorage().GetValue(2).AsFloat(), 0.75f);
    // A value that is not a normalised one never becomes the parameter's.
    for (const double wrong : {-0.25, 1.5, std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300})
    {
        c->handler->performEdit(102, wrong);
        EXPECT_EQ(module.GetProcessor().GetParameterSet().GetStorage().GetValue(2).AsFloat(), 0.75f) << wrong;
    }
    // Both ends belong to the range, so the check that refuses the values above must not be strict
    // at 0 or 1.
    for (const double edge : {0.0, 1.0})
    {
        c->handler->performEdit(102, edge);
        EXPECT_EQ(module.GetProcessor().GetParameterSet().GetStorage().GetValue(2).AsFloat(), float(edge));
    }

    // An empty path and key close the plug-in. p refers to the old processor and must not be used
    // after this; only the fixture's counters are read.
    Open(module, "", Strova::Key(""), {});
    EXPECT_EQ(c->disconnects, 2);
    EXPECT_EQ(c->controllerTerminates, 1);
    EXPECT_EQ(c->componentTerminates, 1);
    EXPECT_EQ(c->activations, 0);
}

TEST_F(Vst3Test, ClassesAndBusesDecideWhatIsUsable)
{
    struct Case
    {
        const char* what;
        void (*set)(Control&);
        u8 status;
        u32 io;
        u32 parameters;
    };
    // The io value packs one byte each, from the top: audio output channels, audio input channels,
    // event outputs, event inputs. Without audio inputs 0x02020101 becomes 0x02000101. Two event
    // inputs and no event output give 0x02020001, so the second event input is not counted. A mono
    // first bus refuses the whole class, and the remaining numbers of such a row are not read.
    const Case cases[] = {
        {"first controller", [](Control& c) { c.nameController = false; }, 1, 0x02020101u, 4},
        {"mono first input", [](Control& c) { c.audioInputs[0] = 1; }, 0, 0, 0},
        {"mono first output", [](Control& c) { c.audioOutputs[0] = 1; }, 0, 0, 0},
        {"no input at all", [](Control& c) { c.audioInputs[0] = c.audioInputs[1] = 0; }, 1, 0x02000101u, 4},
        {"two event inputs", [](Control& c) { c.eventInputs = 2; c.eventOutputs = 0; }, 1, 0x02020001u, 4},
        {"single object", [](Control& c) { c.singleObject = true; }, 1, 0x02020101u, 4},
        {"no controller", [](Control& c) { c.noController = true; c.nameController = false; }, 1, 0x02020101u, 0},
        {"not a synth", [](Control& c) { std::strcpy(c.subCategories, "Fx|Instrument Synth"); }, 1, 0x02020101u, 4},
    };
    for (const Case& k : cases)
    {
        // Without the reset the settings of one row would leak into the next, and counters such as
        // connects would add up across rows.
        reinterpret_cast<void (*)()>(library->GetFunction("FixtureReset"))();
        k.set(*c);
        Plugin& module = Opened();
        EXPECT_EQ(module.GetProcessor().GetStatus(), k.status) << k.what;
        if (k.status == 0) continue;
        EXPECT_EQ(module.GetIO(), k.io) << k.what;
        EXPECT_EQ(module.GetProcessor().GetParameterCount(), k.parameters) << k.what;
        const bool single = std::string(k.what) == "single object";
        if (single)
        {
            EXPECT_EQ(c->connects, 0) << "no connection points";
        }
        // controllerCreated holds the index of the controller class that was made: 0 is the first
        // in the module, taken when the component names none, while the named one is 1.
        if (std::string(k.what) == "first controller")
        {
            EXPECT_EQ(c->controllerCreated, 0);
        }
        EXPECT_EQ(module.GetProcessor().HasEditor(), std::string(k.what) != "no controller") << k.what;
        // The last row contains the word Instrument, but only inside the longer entry "Instrument
        // Synth". Searching the text for the word would wrongly report a synth; the entries
        // between the bars have to match whole.
        EXPECT_EQ(module.GetProcessor().IsSynth(), std::string(k.what) != "not a synth") << k.what;
        Open(module, "", Strova::Key(""), {});
        if (single)
        {
            // Component and controller are one object here, so terminating each role would
            // terminate it twice. The sum is checked because it does not matter under which role
            // the call arrives.
            EXPECT_EQ(c->componentTerminates + c->controllerTerminates, 1) << "terminated once";
        }
    }
    Plugin& other = Make();
    EXPECT_EQ(Open(other, TESSALINE_VST3_FIXTURE, Strova::Key("VST3"), std::vector<u8>(16, 9)), 0) << "no such class";
    // A class id must be exactly 16 bytes, and a shorter one is refused instead of being read past
    // its end. The temporary vector lives until the full expression ends, so the view is valid
    // during the call.
    EXPECT_TRUE(VST3::Processor::Create(patch.network->GetRoot().GetOwnAccess(), *library,
                                        Strova::ArrayViewOfType<const u8>(std::vector<u8>(15).data(), 15))
                    .IsNull());
}

TEST_F(Vst3Test, StateIsTheComponentsBytesAndReachesTheController)
{
    Plugin& module = Opened();
    VST3::Processor& p = Adapter(module);
    // The chunk is a marker of two 0xFF bytes, a 32-bit length with the low byte first, then the
    // component's own bytes. With no state the length is 0 and nothing follows; three bytes give
    // 3, 0, 0, 0 and the data.
    EXPECT_EQ(Encoded(p), (std::vector<u8>{0xFF, 0xFF, 0, 0, 0, 0}));
    c->stateSize = 3;
    std::memcpy(c->state, "abc", 3);
    const std::vector<u8> state = Encoded(p);
    EXPECT_EQ(state, (std::vector<u8>{0xFF, 0xFF, 3, 0, 0, 0, 'a', 'b', 'c'}));
    EXPECT_TRUE(Decode(p, state));
    EXPECT_EQ(c->restoredSize, 3);
    EXPECT_EQ(c->componentStateSize, 3) << "the editor and the network see the restored state";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(c->componentState), 3), "abc");

    // A value no restore can produce, so that any call into the plug-in would show. The next chunk
    // claims 9 bytes but carries one.
    c->restoredSize = -1;
    EXPECT_FALSE(Decode(p, {0xFF, 0xFF, 9, 0, 0, 0, 'a'}));
    EXPECT_EQ(c->restoredSize, -1) << "a length past the chunk reaches nothing";
    Strova::Data::Decoder other(std::vector<u8>{1, 2, 3}.data(), 3);
    const std::vector<u8> foreign = {1, 2, 3};
    Strova::Data::Decoder decoder(foreign.data(), 3);
    // Data without the marker is not the adapter's. Two of the three bytes are consumed for the
    // comparison, which leaves one, and the plug-in is not called.
    p.OnDecode(decoder);
    EXPECT_EQ(decoder.GetRemaining(), 1u) << "only the marker is read";
    EXPECT_EQ(c->restoredSize, -1);
}

TEST_F(Vst3Test, StreamsReadBoundedAndRefuseNegativeCounts)
{
    const u8 bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    VST3::IBStreamImpl<false> in(bytes, 10);
    u8 out[16];
    s32 done = -1;
    V::int64 pos = -1;
    EXPECT_EQ(in.seek(4, kIBSeekSet, nullptr), kResultOk);
    // A short read is a success: from position 4 of 10 bytes only 6 are left, and done reports
    // them.
    EXPECT_EQ(in.read(out, 10, &done), kResultOk);
    EXPECT_EQ(done, 6);
    EXPECT_EQ(out[0], 4);
    in.seek(-2, kIBSeekEnd, nullptr);
    in.tell(&pos);
    EXPECT_EQ(pos, 8);
    // Seeking past the end is allowed, 8 + 3 = 11 of 10. The read that follows must then deliver 0
    // bytes; computing the rest as size minus position without a check would give -1.
    in.seek(3, kIBSeekCur, &pos);
    EXPECT_EQ(pos, 11);
    EXPECT_EQ(in.read(out, 4, &done), kResultOk);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(in.seek(0, 3, nullptr), kResultFalse);
    in.tell(&pos);
    EXPECT_EQ(pos, 11) << "an unknown mode keeps the position";
    EXPECT_EQ(in.read(out, -1, &done), kInvalidArgument);
    EXPECT_EQ(in.write(out, 1, &done), kResultFalse);

    Strova::Array<u8> target;
    Strova::Data::Encoder encoder(target);
    encoder.Append(u8(7));
    VST3::IBStreamImpl<true> stream(encoder);
    stream.write(const_cast<u8*>(bytes), 3, &done);
    stream.write(const_cast<u8*>(bytes) + 3, 5, &done);
    // The stream counts from its own start, 3 + 5 = 8, although the encoder already held one byte.
    // The target therefore has 9 bytes, and the last one is bytes[7].
    stream.tell(&pos);
    EXPECT_EQ(pos, 8);
    EXPECT_EQ(target.GetSize(), 9u);
    EXPECT_EQ(target[8], 7u);
    EXPECT_EQ(stream.write(out, -5, &done), kInvalidArgument);
    EXPECT_EQ(target.GetSize(), 9u);
    // Writing only appends to the encoder, so a writing stream has no position to go back to and
    // refuses the seek.
    EXPECT_EQ(stream.seek(0, kIBSeekSet, nullptr), kResultFalse);
}

TEST_F(Vst3Test, MessagesCarryIndependentAttributesAndFreeThemselves)
{
    Plugin& module = Opened();
    IHostApplication* host = &Adapter(module);
    TUID cid{}, iid;
    std::memcpy(iid, IMessage::iid.bytes, 16);
    void* object = nullptr;
    ASSERT_EQ(host->createInstance(cid, iid, &object), kResultOk);
    auto* message = static_cast<IMessage*>(object);
    EXPECT_STREQ(message->getMessageID(), "");
    message->setMessageID("a rather long message identifier");
    EXPECT_STREQ(message->getMessageID(), "a rather long message identifier");
    IAttributeList* list = message->getAttributes();
    V::int64 i = -1;
    double d = -1;
    list->setInt("x", 5);
    list->getInt("x", i);
    EXPECT_EQ(i, 5);
    // An attribute set as an integer is not converted: asking for it as a float succeeds but
    // yields 0.0, not 5.0.
    EXPECT_EQ(list->getFloat("x", d), kResultOk);
    EXPECT_EQ(d, 0.0);
    list->setBinary("b", nullptr, 0);
    // Data and size start with other values, so the check shows that an empty binary really
    // overwrites the size with 0.
    const void* data = &i;
    V::uint32 size = 9;
    EXPECT_EQ(list->getBinary("b", data, size), kResultOk);
    EXPECT_EQ(size, 0u);
    list->setBinary("b", "xyz", 3);
    list->getBinary("b", data, size);
    EXPECT_EQ(std::string(static_cast<const char*>(data), size), "xyz");
    EXPECT_EQ(list->setString("s", u"no"), kNotImplemented);
    // The message is created with one reference. This makes two, so the releases return 1 and then
    // 0. The attribute list belongs to the message and must not be touched after the last release.
    message->addRef();
    EXPECT_EQ(message->release(), 1u);
    EXPECT_EQ(message->release(), 0u) << "freed here (the sanitizer checks)";
}

TEST_F(Vst3Test, EventsAndChangesReachTheProcessBounded)
{
    Plugin& module = Opened();
    VST3::Processor& p = Adapter(module);
    Block block(module);
    block.Note(Zove::kEventNoteOn, 3, 7, 60, 0.5f);
    // Controller number 0 is the pitch bend, from -1 to 1, and reaches the plug-in as a change of
    // parameter 101. The three bends collapse into one entry with the last value, and controller 7
    // after them adds no second entry.
    for (float bend : {-1.0f, 0.0f, 1.0f})
        block.Note(Zove::kEventController, 4, 0, 0, bend);
    block.Note(Zove::kEventController, 4, 0, 7, 1.0f);
    block.Run();
    ASSERT_EQ(c->receivedCount, 1);
    const Event& on = c->received[0];
    EXPECT_EQ(on.type, kNoteOnEvent);
    EXPECT_EQ(on.sampleOffset, 3);
    EXPECT_EQ(on.noteOn.pitch, 60);
    EXPECT_EQ(on.noteOn.velocity, 0.5f);
    EXPECT_EQ(on.noteOn.noteId, 7);
    EXPECT_EQ(on.noteOn.tuning, 0.0f);
    EXPECT_EQ(c->outOfRange, kInvalidArgument);
    ASSERT_EQ(c->changeCount, 1) << "one entry per parameter: the last bend wins";
    EXPECT_EQ(c->changes[0].id, 101u);
    EXPECT_EQ(c->changes[0].value, 1.0);
    EXPECT_EQ(c->context.state, kTempoValid);

    // 300 notes: 256 now, the rest at the start of the next block.
    block.eventsIn.OnClear();
    for (u16 i = 0; i < 300; ++i)
        block.Note(i % 2 ? Zove::kEventNoteOff : Zove::kEventNoteOn, u16(i / 4), i, u16(i % 128), 1.0f);
    block.Run();
    EXPECT_EQ(c->receivedCount, 256);
    block.eventsIn.OnClear();
    // A clock event makes the transport fields valid; before it only the tempo was. The 2.0 in the
    // event arrives as 120 per minute. The sample position is that of the start of this third
    // block, so two blocks have passed.
    block.eventsIn.Insert(Zove::ClockEvent(0, 2.0f, 960));
    block.Run();
    EXPECT_EQ(c->receivedCount, 44);
    EXPECT_EQ(c->received[0].sampleOffset, 0);
    EXPECT_EQ(c->context.state, kPlaying | kProjectTimeMusicValid | kTempoValid);
    EXPECT_EQ(c->context.tempo, 120.0);
    EXPECT_EQ(c->context.projectTimeSamples, 2 * s32(Block::kFrames));

    // 130 distinct changes in one block all arrive; main-thread changes come too.
    reinterpret_cast<void (*)()>(library->GetFunction("FixtureReset"))();
    // Must be set before Opened, since the parameters are read when the plug-in is created.
    c->parameters = 200;
    Plugin& many = Opened();
    Block second(many);
    for (u32 i = 0; i < 130; ++i)
        Adapter(many).SetParameterRT(i, float(i) / 200.0f);
    Adapter(many).SetParameter(150, 0.25f);
    second.Run();
    ASSERT_EQ(c->changeCount, 131);
    EXPECT_EQ(c->changes[129].id, 229u);
    // The main thread's change comes after the 130 from the audio side. Index 150 is id 250, as
    // index 129 is id 229.
    EXPECT_EQ(c->changes[130].id, 250u);
    EXPECT_EQ(c->changes[130].value, 0.25);
    second.Run();
    EXPECT_EQ(c->changeCount, 0) << "each change once";
    (void)p;
}

TEST_F(Vst3Test, OutputEventsBecomeNetworkEvents)
{
    Plugin& module = Opened();
    Block block(module);
    // Queues one event in the fixture, which sends it during the next block. The entry is cleared
    // first because the slots are reused, and only the fields of the given event type are filled.
    auto add = [this](std::uint16_t type, s32 offset, int16 pitch, s32 cc = 0, s32 value = 0, s32 value2 = 0)
    {
        Event& e = c->send[c->sendCount++];
        e = Event{};
        e.type = type;
        e.sampleOffset = offset;
        if (type == kNoteOnEvent)
        {
            e.noteOn.pitch = pitch;
            e.noteOn.velocity = 0.5f;
        }
        else if (type == kNoteOffEvent)
            e.noteOff.pitch = pitch;
        else
        {
            e.midiCCOut.controlNumber = u8(cc);
            e.midiCCOut.value = std::int8_t(value);
            e.midiCCOut.value2 = std::int8_t(value2);
        }
    };
    // Seven events go in and six come out. The second note on for pitch 60 first ends the one
    // still sounding, which adds a note off. The note off for 61 has no sounding note and is
    // dropped, as is controller 0, a number that stands for pitch bend on the network side.
    add(kNoteOnEvent, 0, 60);
    add(kNoteOnEvent, 1, 60);
    add(kNoteOffEvent, 2, 61);
    add(kLegacyMIDICCOutEvent, 3, 0, 0, 5);
    add(kLegacyMIDICCOutEvent, 4, 0, 7, 127);
    add(kLegacyMIDICCOutEvent, 5, 0, kPitchBend, 0x00, 0x40);
    add(kNoteOnEvent, 1000, 62);
    block.Run();
    const auto sent = block.Sent();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[0].type, Zove::kEventNoteOn);
    EXPECT_EQ(sent[1].type, Zove::kEventNoteOff);
    EXPECT_EQ(sent[1].noteId, sent[0].noteId);
    EXPECT_EQ(sent[2].type, Zove::kEventNoteOn);
    // Note ids count up by one and wrap within 15 bits, so 0x7FFF is followed by 0.
    EXPECT_EQ(sent[2].noteId, u16((sent[0].noteId + 1) & 0x7FFF));
    EXPECT_EQ(sent[3].number, 7);
    EXPECT_EQ(sent[3].value, 1.0f);
    EXPECT_EQ(sent[4].number, 0);
    // The bend arrives as two 7-bit halves, low one first: 0x40 * 128 + 0x00 = 8192, the middle of
    // the 14-bit range.
    EXPECT_EQ(sent[4].value, 0.0f) << "00 40 is the centre";
    // The plug-in gave offset 1000, beyond the block. The time is pulled back to the last frame
    // instead of the event being lost.
    EXPECT_EQ(sent[5].time, Block::kFrames - 1);

    // A full output list refuses further events.
    for (s32 i = 0; i < 260; ++i)
        add(kNoteOffEvent, 0, 1);
    block.Run();
    EXPECT_EQ(c->addedFalse, 4);
}

TEST_F(Vst3Test, TheAudioPathAllocatesNothing)
{
    Plugin& module = Opened();
    Block block(module);
    for (u32 i = 0; i < Block::kFrames; ++i)
        block.In(0)[i] = 0.25f;
    // Runs outside the guard, so that work done only in the first block is not counted.
    block.Run();
    // More than the 256 events one block can pass on, so the path that carries the rest into the
    // next block also runs under the guard.
    for (u16 i = 0; i < 300; ++i)
        block.Note(Zove::kEventNoteOn, i % 128, i, i % 128, 1.0f);
    block.Note(Zove::kEventController, 0, 0, 1, 0.5f);
    Adapter(module).SetParameter(3, 0.5f);
    module.GetProcessor().GetParameterSet().GetStorage().SetValueMT(2, DSP::Integral32(0.75f));
    c->sendCount = 2;
    c->send[0].type = kNoteOnEvent;
    c->send[1].type = kNoteOffEvent;
    {
        Testing::AllocationGuard guard;
        block.Run();
        block.Run();
        EXPECT_EQ(guard.GetCount(), 0u);
    }
    // The input comes through unchanged, which shows that the guarded blocks really reached the
    // plug-in.
    EXPECT_EQ(block.Out(0)[5], 0.25f);
}

TEST_F(Vst3Test, ConcurrentSetParameterDuringProcess)
{
    c->parameters = 8;
    Plugin& module = Opened();
    Block block(module);
    block.Run();
    VST3::Processor& p = Adapter(module);
    std::atomic<bool> done{false};
    std::atomic<int> seen{0};
    std::thread audio(
        [&]
        {
            while (!done)
            {
                block.Run();
                seen += c->changeCount;
            }
        });
    // Goes on past 500 edits until the audio thread has seen at least one change; otherwise a late
    // start of that thread could let the test pass without any overlap.
    for (int i = 0; i < 500 || seen.load() == 0; ++i)
        module.GetProcessor().OnEditParameter(Zove::Param::kChange, u32(i % 8));
    done = true;
    audio.join();
    // Drains edits still pending from the loop, so the exact count below covers only the two that
    // follow.
    block.Run();
    p.SetParameter(6, 0.125f);
    p.SetParameter(6, 0.25f);
    block.Run();
    ASSERT_EQ(c->changeCount, 1) << "one entry, the later value";
    EXPECT_EQ(c->changes[0].id, 106u);
    EXPECT_EQ(c->changes[0].value, 0.25);
}

TEST_F(Vst3Test, DebianZaMaximX2)
{
    const std::string path = "/usr/lib/vst3/ZaMaximX2.vst3";
    // A missing plug-in fails the test instead of skipping it, so the package must be installed
    // wherever the tests run.
    ASSERT_TRUE(std::filesystem::exists(path)) << path << " is missing: install zam-plugins";
    auto bundle = VST3::CreateDynamicLibrary(Wide(path).GetView());
    ASSERT_TRUE(bundle->Status());
    PluginProcessor::Enumeration entries;
    ASSERT_TRUE(VST3::Processor::Enumurate(*bundle, entries));
    ASSERT_EQ(entries.GetValue().GetSize(), 1u);
    const auto& id = Strova::Get<1>(entries.GetValue()[0]);
    const std::vector<u8> expected = {0x44, 0x50, 0x46, 0x20, 0x61, 0x73, 0x63, 0x6C,
                                      0x32, 0x58, 0x4D, 0x5A, 0x00, 0x00, 0x00, 0x00};
    ASSERT_EQ(std::vector<u8>(id.begin(), id.end()), expected);
    Plugin& module = Make();
    ASSERT_EQ(Open(module, path, Strova::Key("VST3"), expected), 1);
    EXPECT_EQ(module.GetProcessor().GetProcessingDelay(), 480u);
    EXPECT_EQ(module.GetProcessor().GetParameterCount(), 9u);
    // Only the upper half is compared, the stereo audio output and input; the event buses in the
    // lower half are left open.
    EXPECT_EQ(module.GetIO() >> 16, 0x0202u);
    Block block(module);
    for (u32 i = 0; i < Block::kFrames; ++i)
        block.In(0)[i] = block.In(1)[i] = 0.1f * std::sin(float(i) * 0.1f);
    block.Run();
    const std::vector<u8> state = Encoded(module.GetProcessor());
    Plugin& fresh = Make();
    ASSERT_EQ(Open(fresh, path, Strova::Key("VST3"), expected), 1);
    // The first instance has processed a block and the second has not, yet their states must
    // match: running audio leaves no trace in the saved state.
    EXPECT_EQ(Encoded(fresh.GetProcessor()), state);
    EXPECT_TRUE(Decode(fresh.GetProcessor(), state));
}

TEST_F(Vst3Test, EditorsGetTheMainRunLoopThroughTheirFrame)
{
    Plugin& module = Opened();
    IPlugFrame* frame = &Adapter(module);
    IRunLoop* loop = VST3::Query<IRunLoop>(frame);
    ASSERT_NE(loop, nullptr);
    // Lives on the stack, so the reference counts are constant and nobody may delete it. It has to
    // outlive every registration with the run loop.
    struct Timer final : ITimerHandler
    {
        tresult queryInterface(const TUID, void**) override { return kNoInterface; }
        uint32 addRef() override { return 1; }
        uint32 release() override { return 1; }
        void onTimer() override { ++fired; }
        int fired = 0;
    } timer;
    EXPECT_EQ(loop->registerTimer(&timer, 50), kResultOk);
    // Five ticks of 25 ms. A 50 ms timer is due at 50 and 100 ms, hence two calls.
    Tick(5); // 125 ms
    EXPECT_EQ(timer.fired, 2);
    EXPECT_EQ(loop->unregisterTimer(&timer), kResultOk);
    Tick(4);
    EXPECT_EQ(timer.fired, 2);
    EXPECT_EQ(loop->unregisterTimer(&timer), kInvalidArgument);

    // Timers left registered go with the processor.
    const std::size_t before = this->loop.GetTimerCount();
    loop->registerTimer(&timer, 10);
    EXPECT_EQ(this->loop.GetTimerCount(), before + 1);
    Open(module, "", Strova::Key(""), {});
    EXPECT_EQ(this->loop.GetTimerCount(), before);
}

// A plug-in that has nothing to show, without a controller or without a view from it, gets no
// window: it would only open empty and black.
TEST_F(Vst3Test, APluginWithoutAViewGetsNoWindow)
{
    for (const bool controller : {true, false})
    {
        SCOPED_TRACE(controller ? "a controller without a view" : "no controller");
        reinterpret_cast<void (*)()>(library->GetFunction("FixtureReset"))();
        c->noController = !controller;
        Plugin& module = Opened();
        // Having no editor does not make the plug-in unusable: it still opens and only the window
        // is withheld.
        ASSERT_NE(module.GetProcessor().GetStatus(), 0);
        const std::size_t windows = fakes.windows.GetWindows().size();
        Strova::System::Window& window = module.AquireEditor({10, 20});
        // AquireEditor returns a reference, so no window is expressed by the shared null instance
        // and recognised by its address.
        EXPECT_EQ(&window, Strova::Detail::NullInstance<Strova::System::Window>::instance);
        EXPECT_EQ(&module.GetEditorWindow(), Strova::Detail::NullInstance<Strova::System::Window>::instance);
        EXPECT_EQ(fakes.windows.GetWindows().size(), windows) << "no window left open";
        Open(module, "", Strova::Key(""), {});
    }
}

// A controller that edits from its own worker thread while the host runs its blocks and its
// clock: the edits land in the parameter set.
TEST_F(Vst3Test, ConcurrentEditsFromThePluginsWorkerThread)
{
    Plugin& module = Opened();
    Block block(module);
    block.Run();
    std::atomic<bool> done{false};
    std::thread worker(
        [&]
        {
            for (int i = 0; i < 300; ++i)
            {
                c->handler->beginEdit(102);
                c->handler->performEdit(102, (i % 4) * 0.25);
                c->handler->endEdit(102);
                c->handler->restartComponent(1);
            }
            // The loop ends on 299 % 4 = 3, that is 0.75, so a final 0.5 can only come from this
            // last edit. done is set after it, never before.
            c->handler->performEdit(102, 0.5);
            done = true;
        });
    while (!done)
    {
        Tick(1);
        block.Run();
    }
    worker.join();
    // The loop above may leave right after done is set, without having handled the last edit. One
    // more tick and block after the join deliver it.
    Tick(1);
    block.Run();
    EXPECT_EQ(module.GetProcessor().GetParameterSet().GetStorage().GetValue(2).AsFloat(), 0.5f);
}
