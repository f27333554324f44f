/*
 * Drives the VST2 adapter with a fixture plug-in library and checks both sides of it: what the
 * adapter tells the engine, and which opcodes, MIDI bytes and parameter values arrive at the
 * plug-in. The two sides meet in the fixture's control record. A test writes its settings there
 * before opening the plug-in, because counts, flags and capabilities are read while opening, and
 * afterwards reads the call log, counters and received data from it. Audio goes through Block,
 * whose Run processes one block; host callbacks are entered directly or through the host pointer
 * the fixture kept. Work meant for the main thread happens when Tick moves the UI clock on.
 */
#include "adapter_support.h"

#include "engine/plugins/vst2.h"
#include "strova/system/libraries/dynamic_library.h"
#include "testing/allocation_guard.h"
#include "testing/plugins/vst2_fixture.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>

using namespace PluginTest;
using namespace Platform::Vst2;
using Testing::Vst2Fixture::Control;
using Strova::s32;
using Strova::u16;

namespace
{
// The plug-in's id as four bytes, lowest first: read as a little-endian number they give
// 0x5A4D5832, the value the preset headers further down write in big-endian order.
const std::vector<u8> kId = {0x32, 0x58, 0x4D, 0x5A};

// Holds the fixture library and its control record for one test. The helpers either shape what the
// plug-in will do (Send) or turn what it recorded into vectors that compare in one EXPECT_EQ
// (Opcodes, Received).
class Vst2Test : public AdapterTest
{
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        // Opened() asks for the format by the key VST2, so it has to be registered before a module
        // is opened. TearDown takes the same key out again, so that no registration is left for
        // the next test.
        VST2::RegisterFormat();
        library = Strova::System::DynamicLibrary::Create(Wide(TESSALINE_VST2_FIXTURE).GetView());
        // A failed ASSERT returns from SetUp at once, so no function is looked up in, or called
        // through, a library that did not load.
        ASSERT_TRUE(library->Status());
        reinterpret_cast<void (*)()>(library->GetFunction("FixtureReset"))();
        c = reinterpret_cast<Testing::Vst2Fixture::ControlProc>(library->GetFunction("FixtureControl"))();
    }
    void TearDown() override
    {
        Tessaline::Engine::PluginProcessor::UnregisterFormat(Strova::Key("VST2"));
        AdapterTest::TearDown();
    }
    // Makes a new module and opens the fixture in it. Settings in c that shape the effect have to
    // be written before this call. Two calls give two modules with an adapter each, which the test
    // with two threads reading texts relies on. Success is not checked here.
    Plugin& Opened(const std::string& path = TESSALINE_VST2_FIXTURE)
    {
        Plugin& module = Make();
        Open(module, path, Strova::Key("VST2"), kId);
        return module;
    }
    // The cast is unchecked: it holds only while the module's processor is a VST2 adapter, so a
    // reference taken here must not be used after the module has been opened with something else.
    VST2& Adapter(Plugin& module) { return static_cast<VST2&>(module.GetProcessor()); }
    // Copies the logged opcodes from position from on. A test saves c->calls before a step and
    // passes it here to see that step alone. The counter may run past the end of the log, so the
    // loop is capped: with 5000 calls and from 4090 it returns the six entries 4090 to 4095. A
    // start at or beyond the end gives an empty vector.
    std::vector<s32> Opcodes(s32 from = 0) const
    {
        std::vector<s32> out;
        for (s32 i = from; i < std::min(c->calls.load(), 4096); ++i)
            out.push_back(c->log[i].opcode);
        return out;
    }
    // Gives the status and two data bytes of the messages in the fixture's received list. The list
    // stands for the latest delivery and not for a running total: the forty-note test below finds
    // 32 entries after one block and 9 after the next.
    std::vector<std::array<u8, 3>> Received() const
    {
        std::vector<std::array<u8, 3>> out;
        for (s32 i = 0; i < c->receivedCount; ++i)
            out.push_back({c->received[i].midiData[0], c->received[i].midiData[1], c->received[i].midiData[2]});
        return out;
    }
    // Queues messages for the plug-in to send to the host when it processes. An entry is frame
    // offset, status, first data byte, second data byte, so {1, 0x80, 60, 0} is a note-off for
    // note 60 at frame 1. The offset stays signed, which lets a test pass -1.
    void Send(std::initializer_list<std::array<s32, 4>> messages)
    {
        for (const auto& m : messages)
        {
            VstMidiEvent& e = c->send[c->sendCount++];
            // Clears the slot, so the fields not set below are zero even if it held an earlier
            // message.
            e = VstMidiEvent{};
            e.type = kVstMidiType;
            e.byteSize = 32;
            e.deltaFrames = m[0];
            e.midiData[0] = u8(m[1]);
            e.midiData[1] = u8(m[2]);
            e.midiData[2] = u8(m[3]);
        }
    }

    // Held for the whole test, because c was handed out by a function in this library.
    Strova::Reference<Strova::System::DynamicLibrary> library;
    Control* c = nullptr;
};
} // namespace

TEST_F(Vst2Test, OpeningSendsTheSequenceAndReadsTheEffect)
{
    c->numParams = 3;
    c->numPrograms = 2;
    c->initialDelay = 64;
    c->canReceiveMidi = -1; // "cannot" is no
    c->canSendMidi = 1;
    Plugin& module = Opened();
    VST2& vst = Adapter(module);
    ASSERT_EQ(vst.GetStatus(), 1);
    std::vector<s32> ops = Opcodes();
    // The first ten and the last four opcodes are compared, hence 14. What lies between them is
    // left open, so another query there does not break the test.
    ASSERT_GE(ops.size(), 14u);
    // Rate and block size come before effOpen. The two effCanDo calls match the two MIDI
    // capabilities set above, and effGetParamName comes three times because numParams is 3.
    EXPECT_EQ(std::vector<s32>(ops.begin(), ops.begin() + 10),
              (std::vector<s32>{effSetSampleRate, effSetBlockSize, effOpen, effGetVstVersion, effCanDo, effCanDo,
                                effGetParamName, effGetParamName, effGetParamName, effSetProgram}));
    // Rate and block size are set while the effect is still switched off; in VST2 a plug-in may
    // size its buffers when effMainsChanged turns it on, so the order matters.
    EXPECT_EQ(std::vector<s32>(ops.end() - 4, ops.end()),
              (std::vector<s32>{effSetSampleRate, effSetBlockSize, effMainsChanged, effStartProcess}))
        << "the module prepares it for its own rate and block";
    // One byte for each count, lowest first: 00 event inputs, 01 event outputs, 02 audio inputs,
    // 02 audio outputs. With reception on as well, a later test gets 0x02020101.
    EXPECT_EQ(vst.GetIO(), 0x02020100u) << "takes no events, sends events, 2 in, 2 out";
    EXPECT_EQ(vst.GetProcessingDelay(), 64u);
    EXPECT_EQ(std::vector<u8>(vst.GetPluginID().begin(), vst.GetPluginID().end()), kId);
    EXPECT_EQ(W(module.GetProcessor().GetParameterSet().GetStorage().GetProperties(2).GetName()), L"Param 2");
    // The fixture asks the host for the time while it is being opened. The answer has to be 0 at
    // that point, whereas the question for the sample rate is already answered, as the next check
    // shows.
    EXPECT_EQ(c->timeDuringOpen, 0) << "no adapter while opening";
    EXPECT_EQ(c->rateDuringOpen, 44100);
    EXPECT_STREQ(c->hostVendor, "Morvaine");
    EXPECT_STREQ(c->hostProduct, "Tessaline");
    EXPECT_EQ(std::string(Strova::Get<0>(vst.GetProduct()).GetView().data, 14), "Fixture Vendor");

    Strova::Array<PluginProcessor::WText> presets;
    // The address carries the type index of the output as well as the key, so the pointer passed
    // along has to be of exactly that type.
    vst.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<decltype(presets)>::value, Strova::Key("Presets")), &presets);
    ASSERT_EQ(presets.GetSize(), 2u);
    EXPECT_EQ(W(presets[1]), L"Program 1");

    // Both numbers are saved before the empty open below, which takes the plug-in out of the
    // module. The effect then has to go through the start sequence backwards: processing stopped,
    // mains off, closed.
    const s32 before = c->calls;
    const s32 instances = c->instances;
    Open(module, "", Strova::Key(""), {});
    EXPECT_EQ(Opcodes(before), (std::vector<s32>{effStopProcess, effMainsChanged, effClose}));
    EXPECT_EQ(c->instances, instances - 1);
}

// Runs Create through three outcomes: an accepted effect (status 1), an effect that was made and
// then turned down (status 0, already closed), and no usable effect at all (status 0, nothing ever
// sent to it). In all three the returned reference is not null; an id of the wrong length is what
// gives a null reference.
TEST_F(Vst2Test, RefusedEffectsAreClosedAndLeaveANullProcessor)
{
    // One way to bend the fixture and what must follow. opened tells whether a usable effect
    // record came back, which decides if any opcode may show up in the log; status is what
    // GetStatus must return.
    struct Case
    {
        const char* what;
        void (*set)(Control&);
        bool opened;
        u8 status;
    };
    // The pairs mark the borders: version 1999 is refused and 2000 accepted, one input is refused
    // while none is accepted, so an instrument without audio inputs still opens.
    const Case cases[] = {
        {"version 1999", [](Control& c) { c.version = 1999; }, true, 0},
        {"version 2000", [](Control& c) { c.version = 2000; }, true, 1},
        {"no replacing", [](Control& c) { c.flags = 0; }, true, 0},
        {"mono input", [](Control& c) { c.numInputs = 1; }, true, 0},
        {"mono output", [](Control& c) { c.numOutputs = 1; }, true, 0},
        {"no input", [](Control& c) { c.numInputs = 0; }, true, 1},
        {"no effect", [](Control& c) { c.noEffect = true; }, false, 0},
        {"throws", [](Control& c) { c.throwInEntry = true; }, false, 0},
        {"not an effect record", [](Control& c) { c.magic = 0; }, false, 0},
    };
    for (const Case& k : cases)
    {
        // Clears the settings and the log of the case before, so that ops.back() and ops.empty()
        // speak of this case alone.
        reinterpret_cast<void (*)()>(library->GetFunction("FixtureReset"))();
        k.set(*c);
        auto& access = patch.network->GetRoot().GetOwnAccess();
        // Create is called without a module around it. The log then holds the adapter's own calls
        // and not the ones a module adds when it prepares the plug-in for its rate and block.
        Strova::Reference<PluginProcessor> p =
            VST2::Create(access, *library, Strova::ArrayViewOfType<const u8>(kId.data(), 4));
        ASSERT_FALSE(p.IsNull()) << k.what;
        EXPECT_EQ(p->GetStatus(), k.status) << k.what;
        const std::vector<s32> ops = Opcodes();
        // p still holds the processor at this point, so effClose as the last opcode shows that a
        // refused effect is closed during Create and does not wait for the processor to go.
        if (k.opened && k.status == 0)
        {
            EXPECT_EQ(ops.back(), effClose) << k.what;
        }
        if (!k.opened)
        {
            EXPECT_TRUE(ops.empty()) << k.what;
        }
        // Drops the reference. For an accepted effect this is the moment it must be closed, which
        // the check below reads from the log.
        p = Strova::Reference<PluginProcessor>();
        if (k.status == 1)
        {
            EXPECT_EQ(Opcodes().back(), effClose) << k.what;
        }
    }
    auto& access = patch.network->GetRoot().GetOwnAccess();
    // An id has to be four bytes long. The fixture still has the settings of the last case, but
    // that case gives a non-null processor, so a null reference here can only come from the
    // length.
    for (u32 size : {3u, 5u})
    {
        const std::vector<u8> id(size, 1);
        EXPECT_TRUE(VST2::Create(access, *library, Strova::ArrayViewOfType<const u8>(id.data(), size)).IsNull());
    }
    // A library with only the older entry name opens through it.
    Plugin& module = Opened(TESSALINE_VST2_FIXTURE_MAIN);
    EXPECT_EQ(module.GetProcessor().GetStatus(), 1);
}

// The state of a plug-in without chunks is a kind byte of 0, a 32-bit count with the low byte
// first, and that many floats. It is taken from the plug-in's own count, so it covers parameters
// beyond the 512 the adapter shows to the engine; restoring is limited by both the count and the
// bytes present.
TEST_F(Vst2Test, ParameterListStateKeepsEveryValueAndReadsOnlyItsBytes)
{
    c->numParams = 600;
    for (int i = 0; i < 600; ++i)
        c->params[i] = float(i) / 1000.0f;
    Plugin& module = Opened();
    VST2& vst = Adapter(module);
    EXPECT_EQ(vst.GetParameterCount(), 512u);
    const std::vector<u8> state = Encoded(vst);
    // Five bytes of header and 600 floats make 2405 bytes. A state built from the 512 visible
    // parameters would have 2053 and lose the last 88 values.
    ASSERT_EQ(state.size(), 5u + 600 * 4);
    // 600 is 0x0258, written with the low byte first as 58 02 00 00 behind the kind byte 0.
    EXPECT_EQ(std::vector<u8>(state.begin(), state.begin() + 5), (std::vector<u8>{0, 0x58, 0x02, 0, 0}));
    // The floats start at offset 5 and so are not aligned, which is why the value is copied out
    // and not read through a float pointer. Value 599 begins at 5 + 2396 = 2401.
    float last;
    std::memcpy(&last, &state[5 + 599 * 4], 4);
    EXPECT_EQ(last, 0.599f);

    // Ten stored values into eight parameters: the first eight.
    c->numParams = 8;
    // The effect record already exists with its count of 600, so the count is lowered there as
    // well as in the fixture's settings.
    vst.GetEffect().numParams = 8;
    std::vector<u8> ten = {0, 10, 0, 0, 0};
    for (int i = 0; i < 10; ++i)
    {
        const float v = 0.5f + float(i) / 100.0f;
        ten.insert(ten.end(), reinterpret_cast<const u8*>(&v), reinterpret_cast<const u8*>(&v) + 4);
    }
    const s32 sets = c->setParameters;
    EXPECT_TRUE(Decode(vst, ten));
    EXPECT_EQ(c->setParameters - sets, 8);
    // Value 7 of the list is 0.5 + 7/100 = 0.57. Parameter 8 still has 8/1000 from the loop that
    // filled the array, so a ninth set would show in the check after this one.
    EXPECT_FLOAT_EQ(c->params[7], 0.57f);
    EXPECT_EQ(c->params[8], 0.008f) << "untouched";

    // A count past the bytes reaches nothing.
    std::vector<u8> lying = {0, 0xFF, 0xFF, 0xFF, 0x0F, 1, 2, 3, 4};
    // The count reads as 0x0FFFFFFF with only four bytes behind it. The whole state is refused up
    // front: not even the one value that is present gets applied, and the number of sets stays at
    // 8.
    EXPECT_FALSE(Decode(vst, lying));
    EXPECT_EQ(c->setParameters - sets, 8);
}

// The state of a plug-in with chunks is a kind byte, a 32-bit size with the low byte first, and
// the chunk. Kind 3 is a bank and kind 1 a program. In chunk and restoredIndex, index 0 is the
// bank and index 1 the program, as with the VST2 chunk opcodes.
TEST_F(Vst2Test, ChunkStateAsksForTheBankThenTheProgramAndRestoresBounded)
{
    c->flags |= effFlagsProgramChunks;
    Plugin& module = Opened();
    VST2& vst = Adapter(module);
    EXPECT_EQ(Encoded(vst), (std::vector<u8>{1, 0, 0, 0, 0})) << "neither chunk: program kind, no bytes";
    c->chunkSize[1] = 3;
    std::memcpy(c->chunk[1], "abc", 3);
    EXPECT_EQ(Encoded(vst), (std::vector<u8>{1, 3, 0, 0, 0, 'a', 'b', 'c'}));
    // The program chunk "abc" is still set, so a result of "xy" shows that the bank is preferred
    // when both exist.
    c->chunkSize[0] = 2;
    std::memcpy(c->chunk[0], "xy", 2);
    const std::vector<u8> bank = Encoded(vst);
    EXPECT_EQ(bank, (std::vector<u8>{3, 2, 0, 0, 0, 'x', 'y'}));

    EXPECT_TRUE(Decode(vst, bank));
    EXPECT_EQ(c->restoredIndex, 0) << "bank";
    EXPECT_EQ(c->restoredSize, 2);
    EXPECT_TRUE(Decode(vst, {1, 3, 0, 0, 0, 'd', 'e', 'f'}));
    EXPECT_EQ(c->restoredIndex, 1) << "program";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(c->restored), 3), "def");
    EXPECT_EQ(vst.GetEffect().resvd1, reinterpret_cast<intptr_t>(&vst)) << "the host object comes back";

    // A marker no restore can produce. Without it the 3 from the program restored above would be
    // left in place, and an untouched field could not be told from a new one.
    c->restoredSize = -1;
    EXPECT_FALSE(Decode(vst, {1, 9, 0, 0, 0, 'd', 'e'}));
    EXPECT_EQ(c->restoredSize, -1) << "a chunk longer than its bytes never reaches the plug-in";
}

TEST_F(Vst2Test, HostCallbackAnswers)
{
    Plugin& module = Opened();
    AEffect* effect = &Adapter(module).GetEffect();
    // Calls the host callback the way a plug-in does, with index, value and opt at zero. The
    // const_cast is needed because the callback takes its text through a pointer to non-const
    // data.
    auto ask = [effect](s32 op, const char* text = nullptr)
    { return VST2::AudioMasterCallback(effect, op, 0, 0, const_cast<char*>(text), 0.0f); };
    EXPECT_EQ(ask(audioMasterVersion), 2400);
    EXPECT_EQ(ask(audioMasterGetVendorVersion), 1000);
    EXPECT_EQ(ask(audioMasterCanDo, "sendVstMidiEvent"), 1);
    EXPECT_EQ(ask(audioMasterCanDo, "receiveVstMidiEvent"), 1);
    // The three strings that follow are answered 0 because the match is on the whole text: one
    // stops short of a known name, one is empty and one goes a letter beyond it.
    EXPECT_EQ(ask(audioMasterCanDo, "sendVstEvent"), 0) << "a prefix";
    EXPECT_EQ(ask(audioMasterCanDo, ""), 0);
    EXPECT_EQ(ask(audioMasterCanDo, "sendVstMidiEvents"), 0);
    EXPECT_EQ(ask(audioMasterGetSampleRate), 44100);
    // The answer is the address of the adapter's own time record, returned as a number; the
    // plug-in reads the transport through it.
    EXPECT_EQ(ask(audioMasterGetTime), reinterpret_cast<intptr_t>(&Adapter(module).GetTimeInfo()));
    // An opcode the host does not handle gets 0.
    EXPECT_EQ(ask(99), 0);

    // Automation from the plug-in is the module's parameter; a latency change re-orders.
    VST2::AudioMasterCallback(effect, audioMasterAutomate, 1, 0, nullptr, 0.25f);
    EXPECT_EQ(module.GetProcessor().GetParameterSet().GetStorage().GetValue(1).AsFloat(), 0.25f);
    effect->initialDelay = 32;
    // Cleared so that bit 0 found below must have been set by the latency report. The callback
    // runs on the test's own thread, so the new delay counts at once; reports from other threads
    // wait for a tick, as a later test shows.
    patch.network->updateFlags = 0;
    EXPECT_EQ(ask(audioMasterIOChanged), 1);
    EXPECT_EQ(module.GetProcessor().GetProcessingDelay(), 32u);
    EXPECT_EQ(patch.network->updateFlags & 1, 1);
}

// Some editors (Debian's ZaMaximX2) report the value they display, -28.95 dB, where a normalised
// one belongs, and set their own value after the report. Taken as it came, the next block handed
// it back and the plug-in clamped its setting to the minimum, and the stored parameter set no
// longer read back as it was written.
TEST_F(Vst2Test, AutomationOutsideTheNormalisedRangeIsReadFromThePluginOnceItIsDone)
{
    c->numParams = 4;
    c->flags |= effFlagsHasEditor;
    Plugin& module = Opened();
    Block block(module);
    block.Run();
    AEffect* effect = &Adapter(module).GetEffect();
    const auto& storage = module.GetProcessor().GetParameterSet().GetStorage();
    // The calls all concern parameter 1. Two copies of it are compared from here on: storage is
    // the host's, and plugin() below reads the fixture's.
    auto call = [effect](s32 op, float value = 0.0f) { VST2::AudioMasterCallback(effect, op, 1, 0, nullptr, value); };
    auto plugin = [this] { return std::atomic_ref<float>(c->params[1]).load(); };
    const float own[] = {0.4f, 0.8f, 0.3f};
    // One value below the range, one above it and one that is no number. NaN compares false with
    // both limits, so a test such as v < 0 || v > 1 would let it pass.
    const float shown[] = {-28.95f, 3.5f, std::numeric_limits<float>::quiet_NaN()};
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(shown[i]);
        const float before = storage.GetValue(1).AsFloat();
        call(audioMasterBeginEdit);
        call(audioMasterAutomate, shown[i]);
        // Written after the report, as the editors described above do. Reading the plug-in back
        // from inside the report would still find the old value, so the reading has to wait for
        // the end of the gesture.
        std::atomic_ref<float>(c->params[1]).store(own[i]);
        block.Run();
        EXPECT_EQ(storage.GetValue(1).AsFloat(), before) << "nothing taken during the gesture";
        EXPECT_EQ(plugin(), own[i]) << "nothing handed back to the plug-in";
        call(audioMasterEndEdit);
        EXPECT_EQ(storage.GetValue(1).AsFloat(), own[i]) << "the plug-in's own value at the gesture's end";
        block.Run();
        EXPECT_EQ(plugin(), own[i]);
    }
    // Without a gesture the editor's idle reads it; a value in the range is taken as reported.
    Strova::Reference<Strova::System::Window> window(&module.AquireEditor({10, 20}));
    call(audioMasterAutomate, -3.0f);
    std::atomic_ref<float>(c->params[1]).store(0.9f);
    // With no gesture open there is no end to wait for; the ticks let the open editor idle, and
    // the plug-in's value is picked up there.
    Tick(2);
    EXPECT_EQ(storage.GetValue(1).AsFloat(), 0.9f);
    // Inside the range the reported value is stored at once, without a tick, and the next block
    // passes it on to the plug-in.
    call(audioMasterAutomate, 0.25f);
    EXPECT_EQ(storage.GetValue(1).AsFloat(), 0.25f);
    block.Run();
    EXPECT_EQ(plugin(), 0.25f) << "a normalised report still goes back once";
    window->SetClient(*Strova::Detail::NullInstance<Strova::System::Window::Client>::instance);
}

// A plain plug-in is listed with its own id. A shell holds several plug-ins and is asked for their
// ids one after another, so the listing has to end even if the shell does not end it.
TEST_F(Vst2Test, EnumerationListsThePluginOrTheShellsIdsBounded)
{
    using Entries = PluginProcessor::Enumeration;
    // Lists the library with its current settings and returns the answer of Enumurate together
    // with the ids as byte vectors. The format key is checked on the way for each entry.
    auto list = [this]
    {
        Entries entries;
        const bool found = VST2::Enumurate(*library, entries);
        std::vector<std::vector<u8>> ids;
        for (const auto& e : entries.GetValue())
        {
            EXPECT_EQ(Strova::Get<0>(e), Strova::Key("VST2").value);
            ids.emplace_back(Strova::Get<1>(e).begin(), Strova::Get<1>(e).end());
        }
        return std::make_pair(found, ids);
    };
    auto plain = list();
    EXPECT_TRUE(plain.first);
    EXPECT_EQ(plain.second, (std::vector<std::vector<u8>>{kId}));
    EXPECT_EQ(Opcodes().back(), effClose);
    // Reading the id takes an effect, and no instance of it may be left behind by a mere listing.
    EXPECT_EQ(c->instances, 0);

    c->category = kPlugCategShell;
    // Written lowest byte first, 0x01020304 becomes {4, 3, 2, 1} and 7 becomes {7, 0, 0, 0}, the
    // same order as kId.
    c->shellIds[0] = 0x01020304;
    c->shellIds[1] = 7;
    c->shellCount = 2;
    auto shell = list();
    EXPECT_EQ(shell.second, (std::vector<std::vector<u8>>{{4, 3, 2, 1}, {7, 0, 0, 0}}));
    c->shellCount = 0;
    EXPECT_FALSE(list().first) << "an empty shell lists nothing and tries no other name";
    // A shell that gives the same id again and again would keep a loop waiting for an end marker
    // busy for good. The first id is kept and its repetition stops the search.
    c->repeatShell = true;
    EXPECT_EQ(list().second.size(), 1u) << "a repeated id ends the listing";
}

// GetProduct returns the vendor in its first field and the product name in its second; this test
// looks at the second.
TEST_F(Vst2Test, ProductNameFallsBackToTheFileName)
{
    c->effectName[0] = 0;
    Plugin& module = Opened();
    const auto name = Strova::Get<1>(Adapter(module).GetProduct());
    EXPECT_EQ(std::string(name.GetView().data, name.GetSize()), "Fixture");
    // The plug-in is not reopened after the change, so the one-letter name can be seen only if
    // GetProduct asks the plug-in again at the call.
    c->product[0] = 'Q';
    c->product[1] = 0;
    EXPECT_EQ(Strova::Get<1>(Adapter(module).GetProduct()).GetSize(), 1u);
}

// Follows events from the engine to the plug-in: how a value turns into MIDI bytes, what happens
// to more messages than one block may carry, and how clock events feed the time record.
TEST_F(Vst2Test, EventsBecomeMidiBytesAndAllArriveAcrossBlocks)
{
    c->canSendMidi = 1;
    Plugin& module = Opened();
    ASSERT_EQ(module.GetIO(), 0x02020101u);
    Block block(module);
    // The arguments are type, frame, note id, number and value. Velocity 0.5 gives 0.5 * 127 =
    // 63.5, cut to 63.
    block.Note(Zove::kEventNoteOn, 1, 3, 60, 0.5f);
    block.Note(Zove::kEventNoteOff, 2, 3, 60, 0.0f);
    // The softest note stays a note-on (velocity 0 would end it).
    block.Note(Zove::kEventNoteOn, 2, 4, 62, 0.004f);
    block.Note(Zove::kEventNoteAftertouch, 3, 3, 61, 1.0f);
    // Controller number 128 lies beyond the MIDI range of 0 to 127 and stands for channel
    // pressure, so it goes out as 0xD0 with a single data byte.
    block.Note(Zove::kEventController, 4, 0, 128, 1.0f);
    block.Note(Zove::kEventController, 5, 0, 7, 1.0f);
    block.Note(Zove::kEventProgramChange, 6, 0, 5, 0.0f);
    // Controller number 0 is the pitch bend with a value from -1 to 1. It becomes 14 bits, low
    // seven first: -1 gives 00 00, the centre 0x2000 gives 00 40, and 1 gives 7F 7F.
    for (float bend : {-1.0f, 0.0f, 1.0f})
        block.Note(Zove::kEventController, 7, 0, 0, bend);
    block.Run();
    EXPECT_EQ(Received(), (std::vector<std::array<u8, 3>>{{0x90, 60, 63},
                                                          {0x80, 60, 0},
                                                          {0x90, 62, 1},
                                                          {0xA0, 61, 127},
                                                          {0xD0, 127, 0},
                                                          {0xB0, 7, 127},
                                                          {0xC0, 5, 0},
                                                          {0xE0, 0x00, 0x00},
                                                          {0xE0, 0x00, 0x40},
                                                          {0xE0, 0x7F, 0x7F}}));
    EXPECT_EQ(c->received[0].deltaFrames, 1);
    EXPECT_EQ(c->time.flags, 0x600) << "no clock: not playing";

    // Forty notes in one block: 32 now, the other 8 at the start of the next.
    block.eventsIn.OnClear();
    for (u16 i = 0; i < 40; ++i)
        block.Note(Zove::kEventNoteOn, i, i, i, 1.0f);
    block.Run();
    EXPECT_EQ(c->receivedCount, 32);
    // The test empties the input itself, so the eight notes that still arrive in the next block
    // can only come from what the adapter kept back.
    block.eventsIn.OnClear();
    block.Note(Zove::kEventNoteOn, 9, 99, 100, 1.0f);
    block.Run();
    // Eight notes held over plus the new one. The old ones go first and move to frame 0, as their
    // own frames belonged to the block before; the first of them is note 32 and the new note 100
    // comes last.
    ASSERT_EQ(c->receivedCount, 9);
    EXPECT_EQ(c->received[0].midiData[1], 32);
    EXPECT_EQ(c->received[0].deltaFrames, 0);
    EXPECT_EQ(c->received[8].midiData[1], 100);

    // A clock event: the transport plays.
    block.eventsIn.OnClear();
    block.eventsIn.Insert(Zove::ClockEvent(0, 2.0f, 960));
    block.eventsIn.Insert(Zove::ClockEvent(64, 2.0f, 961));
    block.Run();
    EXPECT_EQ(c->time.flags, 0x603);
    // The clock event carries beats per second: 2.0 * 60 = 120 beats per minute.
    EXPECT_DOUBLE_EQ(c->time.tempo, 120.0);
    u32 clocks = 0;
    for (u32 i = 0; i < block.eventsOut.GetCount(); ++i)
        clocks += block.eventsOut.Get(i).type == Zove::kEventClock;
    EXPECT_EQ(clocks, 2u) << "both clock events pass on";
}

// Once the input stream is exchanged, the note-offs of the old one can no longer arrive, and the
// notes would sound on. The adapter therefore releases them itself at the new binding.
TEST_F(Vst2Test, AReconnectReleasesTheSoundingNotesInOrder)
{
    Plugin& module = Opened();
    Block block(module);
    block.Note(Zove::kEventNoteOn, 0, 11, 70, 1.0f);
    block.Note(Zove::kEventNoteOn, 0, 12, 5, 1.0f);
    block.Run();
    Zove::EventStream other;
    // The new stream is empty, so the note-offs found below cannot have come from it.
    block.inputs[0] = &other;
    block.process = nullptr; // the recompile binds again
    block.Run();
    // The order is by note number and not by time of pressing: 70 was pressed first, yet 5 is
    // released first.
    EXPECT_EQ(Received(), (std::vector<std::array<u8, 3>>{{0x80, 5, 0}, {0x80, 70, 0}}));
    EXPECT_EQ(c->processEventsCalls, 2) << "sent also when the list is empty";
}

// Follows MIDI from the plug-in to the engine. Messages wait in a ring of 32 until a block takes
// them; what does not fit is counted and dropped, and what was taken is gone from the ring.
TEST_F(Vst2Test, PluginMidiBecomesEventsAndAFullRingDropsNotReplays)
{
    c->canSendMidi = 1;
    Plugin& module = Opened();
    Block block(module);
    Send({{{0, 0x90, 60, 100}}, {{1, 0x80, 60, 0}}, {{2, 0x90, 60, 100}}, {{3, 0x90, 61, 0}}, {{-1, 0xE0, 0x00, 0x40}},
          {{5, 0xB0, 7, 127}}, {{6, 0xD0, 5, 0}}});
    block.Run();
    const auto sent = block.Sent();
    // Seven messages give seven events. Those with no counterpart in the engine become null events
    // and keep their place in the list.
    ASSERT_EQ(sent.size(), 7u);
    EXPECT_EQ(sent[0].type, Zove::kEventNoteOn);
    EXPECT_FLOAT_EQ(sent[0].value, 100.0f / 127.0f);
    EXPECT_EQ(sent[1].type, Zove::kEventNoteOff);
    // A note-off has to carry the id of the note-on it ends. The same key pressed again gets a
    // fresh id, as the next check shows.
    EXPECT_EQ(sent[1].noteId, sent[0].noteId);
    EXPECT_EQ(sent[2].noteId, sent[0].noteId + 1);
    // In MIDI a note-on with velocity 0 is a note-off. Note 61 was not sounding, so there is no id
    // to release.
    EXPECT_EQ(sent[3].type, Zove::kEventNull) << "velocity 0 for a silent note";
    EXPECT_EQ(sent[4].value, 1.0f);
    EXPECT_EQ(sent[5].type, Zove::kEventNull) << "channel pressure";
    // The bend was queued fifth with frame -1. A frame outside the block is moved to its last
    // frame, so the bend comes out seventh, behind the controller at frame 5 and the pressure at
    // frame 6.
    EXPECT_EQ(sent[6].time, Block::kFrames - 1) << "past the block: its last frame";
    // Number 0 is the pitch bend in this direction too, so a bend sent by one plug-in can be
    // passed on to another.
    EXPECT_EQ(sent[6].number, 0);
    EXPECT_EQ(sent[6].value, 0.0f) << "00 40 is the centre";

    // Forty messages between two blocks: the ring keeps 32, the rest are dropped.
    VST2& vst = Adapter(module);
    VstMidiEvent note{kVstMidiType, 32, 0, 0, 0, 0, {0xB0, 1, 1, 0}, 0, 0, 0, 0};
    VstEventsOf<40> many{};
    many.numEvents = 40;
    for (auto& e : many.events)
        e = reinterpret_cast<VstEvent*>(&note);
    VST2::AudioMasterCallback(&vst.GetEffect(), audioMasterProcessEvents, 0, 0, &many, 0.0f);
    // Forty messages against 32 places leave 8. The callback came between two blocks, so nothing
    // could be taken out meanwhile.
    EXPECT_EQ(vst.GetDroppedMidi(), 8u);
    block.Run();
    EXPECT_EQ(block.Sent().size(), 32u);
    block.Run();
    EXPECT_EQ(block.Sent().size(), 0u) << "nothing is replayed";
}

// With neither event pin there is no input stream for clock events to arrive by. The adapter
// offers a stream of its own for them, and the plug-in still gets the tempo and the running
// transport.
TEST_F(Vst2Test, EventsOffStillGiveTheTransportAndTheRingEmpties)
{
    c->canReceiveMidi = 0;
    c->canSendMidi = 0;
    Plugin& module = Opened();
    ASSERT_EQ(module.GetIO() & 0xFFFF, 0u);
    Block block(module);
    auto* transport = static_cast<Zove::EventStream*>(module.GetProcessor().GetTransportEvents());
    ASSERT_NE(transport, nullptr);
    transport->Insert(Zove::ClockEvent(0, 2.0f, 0));
    // The fixture sends although it declared that it cannot. The message has to be accepted and
    // removed, even with no event output to write it to.
    Send({{{0, 0x90, 60, 100}}});
    block.Run();
    transport->OnClear();
    // A plug-in that takes no MIDI is not sent an event list at all, not even an empty one.
    EXPECT_EQ(c->processEventsCalls, 0);
    EXPECT_EQ(c->time.flags, 0x603);
}

TEST_F(Vst2Test, MidiOfABindingWithoutOutputIsNeverReplayedLater)
{
    c->canSendMidi = 1;
    Plugin& module = Opened();
    Block block(module);
    VST2& vst = Adapter(module);
    // A binding without events out, as before a recompile that adds the output.
    Tessaline::Engine::iComponent::ProcessFunction without = nullptr;
    vst.OnBindRT(1, without);
    // Run uses a process function that is already set, so this block goes through the binding made
    // above. Setting it to null further down makes Run bind again, this time with the output.
    block.process = without;
    Send({{{0, 0x90, 60, 100}}});
    block.Run();
    block.process = nullptr;
    block.Run();
    EXPECT_TRUE(block.Sent().empty()) << "the old note is gone";
    // A second note shows that the new binding does deliver. Without it, the empty result above
    // could also come from an output that is not connected.
    Send({{{0, 0x90, 61, 100}}});
    block.Run();
    ASSERT_EQ(block.Sent().size(), 1u);
    EXPECT_EQ(block.Sent()[0].number, 61);
}

// Loads the block with all the work it can meet (audio, more notes than fit, a clock event, MIDI
// from the plug-in, a parameter change) and then counts allocations during processing alone.
TEST_F(Vst2Test, TheAudioPathAllocatesNothing)
{
    c->canSendMidi = 1;
    c->gain = 0.5f;
    Plugin& module = Opened();
    Block block(module);
    for (u32 i = 0; i < Block::kFrames; ++i)
        block.In(0)[i] = 1.0f;
    // The first block binds the pins and is left outside the guard, so that one-time work is not
    // counted.
    block.Run();
    // Forty notes are more than the 32 of one block, so the guarded blocks also go through the
    // code that keeps the rest for later.
    for (u16 i = 0; i < 40; ++i)
        block.Note(Zove::kEventNoteOn, i, i, i, 1.0f);
    block.eventsIn.Insert(Zove::ClockEvent(3, 2.0f, 5));
    Send({{{0, 0x90, 60, 100}}, {{0, 0xB0, 1, 100}}});
    module.GetProcessor().GetParameterSet().GetStorage().SetValueMT(2, DSP::Integral32(0.75f));
    {
        Testing::AllocationGuard guard;
        block.Run();
        // The second block takes up the notes held over from the first, which a single guarded
        // block would not show.
        block.Run();
        EXPECT_EQ(guard.GetCount(), 0u);
    }
    EXPECT_EQ(block.Out(0)[5], 0.5f);
    EXPECT_EQ(c->params[2], 0.75f) << "parameter changes reach the plug-in on the audio thread";
}

// One thread fills the ring while another empties it. A single message may end in either of two
// ways, delivered or dropped, so the two counts have to add up to the number sent, however the
// threads interleave.
TEST_F(Vst2Test, ConcurrentRingWriterAndAudioReader)
{
    c->canSendMidi = 1;
    Plugin& module = Opened();
    Block block(module);
    VST2& vst = Adapter(module);
    // Binds the pins before the writer starts, so the threads meet in the ring and not in the
    // binding.
    block.Run();
    std::atomic<bool> done{false};
    std::thread writer(
        [&]
        {
            VstMidiEvent note{kVstMidiType, 32, 0, 0, 0, 0, {0xB0, 1, 1, 0}, 0, 0, 0, 0};
            VstEventsOf<1> one{};
            one.numEvents = 1;
            one.events[0] = reinterpret_cast<VstEvent*>(&note);
            for (int i = 0; i < 2000; ++i)
                VST2::AudioMasterCallback(&vst.GetEffect(), audioMasterProcessEvents, 0, 0, &one, 0.0f);
            done = true;
        });
    u32 received = 0;
    while (!done)
    {
        block.Run();
        received += u32(block.Sent().size());
    }
    writer.join();
    // The writer may have sent messages after the last block in the loop. The ring holds at most
    // 32 and the writer has ended, so one more block takes them all.
    block.Run();
    received += u32(block.Sent().size());
    EXPECT_EQ(received + vst.GetDroppedMidi(), 2000u);
}

// The main thread writes values and sends edits while the audio thread passes changes on. Whoever
// gets there first, the value written last for a parameter must be the one that stays in the
// plug-in.
TEST_F(Vst2Test, ConcurrentSetParameterDuringProcess)
{
    Plugin& module = Opened();
    Block block(module);
    block.Run();
    auto& storage = module.GetProcessor().GetParameterSet().GetStorage();
    std::atomic<bool> done{false};
    std::thread audio(
        [&]
        {
            while (!done)
                block.Run();
        });
    for (int i = 0; i < 300; ++i)
    {
        storage.SetValueMT(u32(i % 4), DSP::Integral32(float(i) / 300.0f));
        // The edit is sent for the neighbour of the parameter just written, so both threads have
        // values to send at the same time.
        module.GetProcessor().OnEditParameter(Zove::Param::kChange, u32((i + 1) % 4));
    }
    done = true;
    audio.join();
    // Delivers a change that was still pending when the audio thread stopped.
    block.Run();
    // The last round has i = 299 and 299 % 4 = 3, so parameter 3 ends at 299/300.
    EXPECT_FLOAT_EQ(std::atomic_ref<float>(c->params[3]).load(), 299.0f / 300.0f);
}

// A block that takes the changed masks while the main thread is sending values itself leaves
// them for the next block: the value written last still reaches the plug-in.
TEST_F(Vst2Test, AValueTakenWhileTheMainThreadSendsReachesThePluginNextBlock)
{
    Plugin& module = Opened();
    Block block(module);
    block.Run();
    const auto& storage = module.GetProcessor().GetParameterSet().GetStorage();
    storage.SetValueMT(3, DSP::Integral32(0.625f));
    // Plays such a block by hand. TakeChanged empties the masks, so storage no longer lists
    // parameter 3 as changed; the Run below can send it only if this call put the masks aside.
    PluginProcessor::SyncFromParameterSetRT<false>(module.GetProcessor(), storage.TakeChanged());
    block.Run();
    EXPECT_FLOAT_EQ(std::atomic_ref<float>(c->params[3]).load(), 0.625f);
}

// Builds preset files in memory and applies them to an open module. A file with a chunk and one
// with plain values take different ways into the plug-in, and the log shows which opcodes were
// used and in what order.
TEST_F(Vst2Test, PresetFilesReachThePluginThroughItsOpcodes)
{
    c->flags |= effFlagsProgramChunks;
    c->numParams = 2;
    Plugin& module = Opened();
    // Appends a 32-bit number with its highest byte first, the order used in preset files: 3
    // becomes 0, 0, 0, 3. The loop signals its end through s dropping below zero, so s has to be
    // signed.
    auto be = [](std::vector<u8>& out, u32 v)
    {
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(u8(v >> s));
    };
    // Writes the seven numbers, 28 bytes, that the file kinds have in common. The byte size,
    // second in line, is left at 0, and the files are accepted all the same.
    auto header = [&](const char* magic, u32 count)
    {
        std::vector<u8> out;
        be(out, cMagic);
        be(out, 0);
        // Tag takes an array of five characters, and the parameter has decayed to a pointer. The
        // cast restores the array type, so magic must have exactly four letters and its
        // terminator.
        be(out, Tag(*reinterpret_cast<const char(*)[5]>(magic)));
        be(out, 1);
        be(out, 0x5A4D5832u);
        be(out, 1);
        be(out, count);
        return out;
    };
    auto apply = [&](std::vector<u8> file)
    {
        Tessaline::Engine::PluginProcessor::WText error;
        return Tessaline::Engine::iVST2::CreateFromPreset(module, patch.network->GetRoot().GetOwnAccess(),
                                                          Strova::ArrayViewOfType<const u8>(file.data(), u32(file.size())),
                                                          error);
    };
    // A program chunk: name, then the chunk for index 1.
    std::vector<u8> program = header("FPCh", 1);
    // The name field has a fixed length of 28; the initialiser fills the part behind "Warm" with
    // zeros.
    const char name[28] = "Warm";
    program.insert(program.end(), name, name + 28);
    be(program, 3);
    program.insert(program.end(), {'x', 'y', 'z'});
    const s32 before = c->calls;
    ASSERT_TRUE(apply(program));
    EXPECT_EQ(c->restoredIndex, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(c->restored), 3), "xyz");
    // The file has the name first, but it is sent last, so that a name contained in the chunk
    // cannot replace it.
    EXPECT_EQ(Opcodes(before), (std::vector<s32>{effSetChunk, effSetProgramName}));

    // A bank chunk: index 0, then program 0.
    std::vector<u8> bank = header("FBCh", 1);
    // In a bank file 128 bytes follow the 28 of the header before the chunk size, hence 156.
    bank.resize(156, 0);
    be(bank, 2);
    bank.insert(bank.end(), {'b', 'k'});
    const s32 mark = c->calls;
    ASSERT_TRUE(apply(bank));
    EXPECT_EQ(c->restoredIndex, 0);
    EXPECT_EQ(c->restoredSize, 2);
    EXPECT_EQ(Opcodes(mark), (std::vector<s32>{effSetChunk, effSetProgram}));

    // A regular program: its name and values.
    std::vector<u8> values = header("FxCk", 2);
    values.insert(values.end(), name, name + 28);
    for (float v : {0.25f, 0.75f})
    {
        // The float goes through an integer of the same bits, because be writes whole numbers:
        // converting 0.25 by value would give 0.
        u32 bits;
        std::memcpy(&bits, &v, 4);
        be(values, bits);
    }
    ASSERT_TRUE(apply(values));
    // The plug-in has the chunk flag set, yet a file of plain values is applied through its
    // parameters. What decides is the kind of file.
    EXPECT_EQ(c->params[1], 0.75f);
}

// A plug-in that says it has no editor gets no window: it would only show empty and black, and
// effEditOpen must not reach a plug-in that never offered an editor.
TEST_F(Vst2Test, APluginWithoutAnEditorGetsNoWindow)
{
    Plugin& module = Opened();
    // Shows that the plug-in really opened, so the missing editor comes from the plug-in's flags
    // and not from a processor that failed.
    ASSERT_NE(module.GetProcessor().GetStatus(), 0);
    ASSERT_FALSE(module.GetProcessor().HasEditor());
    const s32 before = c->calls;
    const std::size_t windows = fakes.windows.GetWindows().size();
    Strova::System::Window& window = module.AquireEditor({10, 20});
    // AquireEditor returns a reference and so cannot answer with null; no window is expressed by
    // the shared null instance, recognised by its address.
    EXPECT_EQ(&window, Strova::Detail::NullInstance<Strova::System::Window>::instance);
    EXPECT_EQ(fakes.windows.GetWindows().size(), windows) << "no native window made";
    const std::vector<s32> ops = Opcodes(before);
    EXPECT_EQ(std::find(ops.begin(), ops.end(), effEditOpen), ops.end());
    EXPECT_EQ(&module.GetEditorWindow(), Strova::Detail::NullInstance<Strova::System::Window>::instance);
}

TEST_F(Vst2Test, EditorOpensInTheWindowIdlesAndCloses)
{
    c->flags |= effFlagsHasEditor;
    Plugin& module = Opened();
    ASSERT_TRUE(module.GetProcessor().HasEditor());
    const s32 before = c->calls;
    {
        Strova::Reference<Strova::System::Window> window(&module.AquireEditor({10, 20}));
        auto& client = static_cast<Tessaline::Engine::PluginProcessor::Editor&>(window->GetClient());
        EXPECT_EQ(client.GetClientSize().width, 561);
        EXPECT_EQ(client.GetClientSize().height, 107);
        std::vector<s32> ops = Opcodes(before);
        EXPECT_NE(std::find(ops.begin(), ops.end(), effEditOpen), ops.end());
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(c->editorParent),
                  fakes.windows.GetWindows().back()->GetHandle())
            << "the plug-in embeds into the editor's native window";
        Tick(2);
        ops = Opcodes(before);
        EXPECT_NE(std::find(ops.begin(), ops.end(), effEditIdle), ops.end()) << "idled on the UI clock";
        // Taking the client away ends the editor while the module is still open, so the close of
        // the editor can be compared with the close of the effect below.
        window->SetClient(*Strova::Detail::NullInstance<Strova::System::Window::Client>::instance);
    }
    Open(module, "", Strova::Key(""), {});
    const std::vector<s32> ops = Opcodes(before);
    const auto closed = std::find(ops.begin(), ops.end(), effEditClose);
    ASSERT_NE(closed, ops.end());
    EXPECT_LT(closed - ops.begin(), std::find(ops.begin(), ops.end(), effClose) - ops.begin())
        << "the editor closes before the effect";
}

// A state of several megabytes reaches the plug-in whole, and a session reopened while the
// plug-in no longer makes an effect is saved again with those bytes.
TEST_F(Vst2Test, LargeChunkStateSurvivesASaveAndAReopenThatFails)
{
    c->flags |= effFlagsProgramChunks;
    // Six mebibytes, 6291456 bytes. The content is compared through a 64-bit FNV-1a hash, computed
    // in the loop and checked against the one the fixture records.
    std::vector<u8> big(6u << 20);
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < big.size(); ++i)
    {
        // Spreads the index over the bits, so that a lost or repeated stretch of the state changes
        // the hash, which constant bytes would hide less reliably.
        big[i] = u8((i * 2654435761u) >> 13);
        hash = (hash ^ big[i]) * 1099511628211ull;
    }
    // The record keeps the pointer and not the bytes, so big must not be resized or destroyed
    // while the plug-in can still be asked for its state.
    c->bigChunk = big.data();
    c->bigChunkSize = s32(big.size());
    u32 version = 0;
    const std::vector<u8> chunk = EncodeComponentChunk(Opened(), version);

    ASSERT_TRUE(DecodeChunk(Make(), chunk, version));
    EXPECT_EQ(c->restoredIndex, 0) << "bank";
    EXPECT_EQ(c->restoredSize, intptr_t(big.size()));
    EXPECT_EQ(c->restoredHash, hash);

    // From here on the plug-in cannot be made. The module still has to hold the state it read, or
    // saving the session again would lose the user's settings.
    c->noEffect = true;
    Plugin& failed = Make();
    ASSERT_TRUE(DecodeChunk(failed, chunk, version));
    EXPECT_EQ(failed.GetProcessor().GetStatus(), 0);
    EXPECT_TRUE(EncodeComponentChunk(failed, version) == chunk) << "saved as it was read";
}

// Covers a plug-in with no parameters, whose state is the five-byte header with a count of 0, and
// then changes of rate, block size and latency while it is open.
TEST_F(Vst2Test, NoParametersNewRateAndBlockAndALatencyReport)
{
    c->numParams = 0;
    c->gain = 0.5f;
    Plugin& module = Opened();
    VST2& vst = Adapter(module);
    EXPECT_EQ(vst.GetParameterCount(), 0u);
    EXPECT_EQ(Encoded(vst), (std::vector<u8>{0, 0, 0, 0, 0}));
    Block block(module);
    block.In(0)[5] = 1.0f;
    block.Run();
    EXPECT_EQ(block.Out(0)[5], 0.5f);

    // The rate is passed as a float and the block size as an unsigned integer, each in the form
    // the variable is read.
    module.OnSetVariable(Zove::kSampleRate, DSP::Integral32(96000.0f));
    module.OnSetVariable(Zove::kBufferSize, DSP::Integral32(64u));
    // The change recompiles the network, which binds the pins again.
    block.process = nullptr;
    // The block before left 0.5 here. Zeroing it makes sure that the value found below was written
    // by the 64-frame block.
    block.Out(0)[5] = 0.0f;
    block.Run(64);
    EXPECT_EQ(block.Out(0)[5], 0.5f);
    EXPECT_EQ(c->lastFrames, 64);
    // Asks through the host pointer and the effect the fixture kept, as the plug-in itself would,
    // so the answer shows what it now sees.
    EXPECT_EQ(c->host(c->last, audioMasterGetSampleRate, 0, 0, nullptr, 0.0f), 96000);
    EXPECT_EQ(c->host(c->last, audioMasterGetBlockSize, 0, 0, nullptr, 0.0f), 64);

    c->last->initialDelay = 256;
    EXPECT_EQ(c->host(c->last, audioMasterIOChanged, 0, 0, nullptr, 0.0f), 1);
    u32 delay = 0;
    module.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<u32>::value, Strova::Key("ProcessingDelay")), &delay);
    EXPECT_EQ(delay, 256u);
}

// The user opens and closes the editor again and again, by closing the window or by a view
// that takes its client away: every open is closed before the next.
TEST_F(Vst2Test, AnEditorOpenedAndClosedManyTimesClosesEachOpen)
{
    c->flags |= effFlagsHasEditor;
    Plugin& module = Opened();
    const s32 before = c->calls;
    for (int i = 0; i < 30; ++i)
    {
        Strova::Reference<Strova::System::Window> window(&module.AquireEditor({10, 20}));
        ASSERT_NE(module.GetProcessor().GetEditor(), nullptr);
        Tick(1);
        // Odd rounds take the client away first and even rounds only let the window go, so both
        // ways of closing are used fifteen times.
        if (i % 2) window->SetClient(*Strova::Detail::NullInstance<Strova::System::Window::Client>::instance);
        window = nullptr;
        EXPECT_EQ(module.GetProcessor().GetEditor(), nullptr) << i;
        const std::vector<s32> ops = Opcodes(before);
        // The log is read from before the first round, so the counts add up. Open and close must
        // both equal i + 1, which catches a missing close as well as a second one.
        EXPECT_EQ(std::count(ops.begin(), ops.end(), effEditOpen), i + 1);
        EXPECT_EQ(std::count(ops.begin(), ops.end(), effEditClose), i + 1);
    }
    EXPECT_EQ(fakes.windows.GetWindows().size(), 0u);
}

// Plug-ins report a new latency or editor size from their own worker or audio thread. The host
// acts on the report at its next UI clock tick on the main thread, where the network and the
// windows live, and never on the plug-in's thread.
TEST_F(Vst2Test, ConcurrentReportsFromThePluginsThreadsActOnTheMainThread)
{
    c->flags |= effFlagsHasEditor;
    Plugin& module = Opened();
    Strova::Reference<Strova::System::Window> window(&module.AquireEditor({10, 20}));
    const auto& native = *fakes.windows.GetWindows().back();
    AEffect* effect = c->last;
    // Reads the delay through the module's property, as the engine does, and not from the effect
    // record that the test writes itself.
    auto delay = [&module]
    {
        u32 value = 0;
        module.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<u32>::value, Strova::Key("ProcessingDelay")), &value);
        return value;
    };

    // While the main thread ticks and reads, a worker keeps reporting.
    effect->initialDelay = 64;
    std::atomic<bool> done{false};
    std::thread worker(
        [&]
        {
            for (int i = 0; i < 200; ++i)
            {
                c->host(effect, audioMasterIOChanged, 0, 0, nullptr, 0.0f);
                // The width alternates between 300 and 301, so successive reports ask for
                // different sizes.
                c->host(effect, audioMasterSizeWindow, 300 + i % 2, 200, nullptr, 0.0f);
            }
            done = true;
        });
    while (!done)
    {
        Tick(1);
        (void)delay();
    }
    worker.join();
    // The worker may have reported after the last tick in the loop; this one takes what is left
    // before the delay is checked.
    Tick(1);
    EXPECT_EQ(delay(), 64u);

    const u32 counter = patch.network->changeCounter;
    effect->initialDelay = 256;
    // The thread is joined before anything is checked and no tick lies between, so a change seen
    // in the next two checks could only have been made on the plug-in's thread.
    std::thread([&] {
        c->host(effect, audioMasterIOChanged, 0, 0, nullptr, 0.0f);
        c->host(effect, audioMasterSizeWindow, 640, 480, nullptr, 0.0f);
    }).join();
    EXPECT_EQ(patch.network->changeCounter, counter) << "the network is not marked from the plug-in's thread";
    EXPECT_NE(native.GetContentRect().width, 640) << "the window is not resized from the plug-in's thread";
    Tick(1);
    EXPECT_EQ(delay(), 256u);
    EXPECT_NE(patch.network->changeCounter, counter) << "re-ordered once the main thread took the report";
    EXPECT_EQ(native.GetContentRect().width, 640);
    EXPECT_EQ(native.GetContentRect().height, 480);
    window->SetClient(*Strova::Detail::NullInstance<Strova::System::Window::Client>::instance);
}

// Plug-ins report from inside effClose (a last automation, a gesture, a latency, an editor size)
// when the module opens another plug-in or is removed: each call is answered and leaves nothing
// behind, no gesture left open in the module and nothing read from a module that is going.
TEST_F(Vst2Test, HostCallsInsideCloseAreAnsweredAndLeaveNothingOpen)
{
    // Seven opcodes, each with the module reopened and with it removed, give fourteen rounds.
    for (const s32 opcode : {audioMasterAutomate, audioMasterBeginEdit, audioMasterEndEdit, audioMasterIOChanged,
                             audioMasterSizeWindow, audioMasterUpdateDisplay, audioMasterGetTime})
    {
        for (const bool removed : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "opcode " << opcode << (removed ? ", module removed" : ", reopened"));
            // Tells the fixture which host call to make from inside effClose and with which index
            // and value. The answer starts at -1, so a call that was not made or not answered can
            // be recognised.
            c->closeCall = opcode;
            c->closeIndex = 1;
            c->closeOpt = 0.5f;
            c->closeAnswer = -1;
            Plugin& module = Opened();
            // Differs from the delay read while opening, so a latency report during the close has
            // a real change to tell.
            c->last->initialDelay = 77;
            if (!removed)
            {
                Open(module, "", Strova::Key(""), {});
                // Starts as null and stays so if the module has no open transaction to hand out.
                Strova::Object* gesture = nullptr;
                module.OnQueryObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Zove::Param::Component::Transaction>(),
                                                     Strova::Key("")),
                                     gesture);
                EXPECT_EQ(gesture, nullptr) << "no gesture is left open";
            }
            // In the rounds marked as removed the plug-in is still open, and this call is what
            // closes it.
            module.Detach(patch.network->GetRoot().GetOwnAccess());
            EXPECT_NE(c->closeAnswer, -1) << "answered";
            // A report put off for the main thread would be acted on at this tick, when the module
            // is already gone.
            Tick(1);
        }
    }
}

// A plug-in's worker keeps automating while the host restores its state again and again: the
// reports that come meanwhile are dropped, the rest reach the parameters.
TEST_F(Vst2Test, ConcurrentAutomationWhileAStateIsRestored)
{
    Plugin& module = Opened();
    VST2& vst = Adapter(module);
    const std::vector<u8> state = Encoded(vst);
    AEffect* effect = c->last;
    std::atomic<bool> done{false};
    std::thread worker(
        [&]
        {
            for (int i = 0; !done; ++i)
                c->host(effect, audioMasterAutomate, i % 4, 0, nullptr, 0.5f);
        });
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(Decode(vst, state));
    done = true;
    worker.join();
    // Sent after the last restore, so it must be taken: dropping reports ends together with the
    // restore that caused it. The call comes from the test's own thread and is visible without a
    // tick.
    c->host(effect, audioMasterAutomate, 3, 0, nullptr, 0.75f);
    EXPECT_EQ(module.GetProcessor().GetParameterSet().GetStorage().GetValue(3).AsFloat(), 0.75f);
}

// Content preparation opens and reads plug-ins on its worker while the main thread shows
// another's texts: each thread reads the answer its own call wrote.
TEST_F(Vst2Test, ConcurrentTextsOfTwoAdaptersOnTwoThreads)
{
    // Set before both modules are opened, so the text 0.75 is right for the first adapter
    // throughout.
    c->params[1] = 0.75f;
    VST2& shown = Adapter(Opened());
    VST2& read = Adapter(Opened());
    std::atomic<bool> done{false};
    // Both threads count mismatches here, and the check is made once at the end on the main
    // thread. If the two adapters shared one text buffer, a product name could appear where a
    // value was asked for, or the other way round.
    std::atomic<int> wrong{0};
    std::thread worker(
        [&]
        {
            for (int i = 0; i < 3000; ++i)
            {
                const PluginProcessor::Product product = read.GetProduct();
                if (std::string(Strova::Get<1>(product).GetView().data, Strova::Get<1>(product).GetSize()) != "Fixture")
                    ++wrong;
            }
            done = true;
        });
    PluginProcessor::WText text;
    while (!done)
    {
        shown.ParameterValueToString(1, DSP::Integral32(0.75f), text);
        if (W(text) != L"0.75") ++wrong;
    }
    worker.join();
    EXPECT_EQ(wrong.load(), 0);
}
