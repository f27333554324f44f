// The VST wrapper in test plug-ins over recording product hooks: driven by a recording host
// of the test's own, and opened by the engine's VST2 adapter as a host would.
#include "engine/plugins/tests/adapter_support.h"
#include "wrappers/vst/tests/recorder/recording_product.h"

#include "engine/plugins/vst2.h"
#include "platform/vst/vst2.h"
#include "platform/windowing/offscreen.h"
#include "strova/system/base/float_mode.h"
#include "strova/system/libraries/dynamic_library.h"
#include "strova/system/plugin_host.h"
#include "testing/allocation_guard.h"
#include "wrappers/au/audio_plugin_implementation.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace Platform::Vst2;
using namespace PluginTest;
using Testing::VstRecorder::Control;

namespace
{
// The host side: what the plug-in asked, and the answers it gets.
struct RecordingHost
{
    struct Call
    {
        std::int32_t opcode, index;
        intptr_t value;
        float opt;
    };
    std::vector<Call> calls;
    std::vector<VstMidiEvent> sent;
    std::string vendor = "Vendor", product = "Product";
    intptr_t version = 2400;
    VstTimeInfo time{};
    bool giveTime = true;
    int vendorAsks = 0;

    static RecordingHost* st_current;
    static intptr_t Callback(AEffect*, std::int32_t opcode, std::int32_t index, intptr_t value, void* ptr, float opt)
    {
        RecordingHost& host = *st_current;
        host.calls.push_back({opcode, index, value, opt});
        switch (opcode)
        {
        case audioMasterVersion:
            return host.version;
        case audioMasterGetVendorString:
            ++host.vendorAsks;
            std::strcpy(static_cast<char*>(ptr), host.vendor.c_str());
            return 1;
        case audioMasterGetProductString:
            std::strcpy(static_cast<char*>(ptr), host.product.c_str());
            return 1;
        case audioMasterGetTime:
            return host.giveTime ? reinterpret_cast<intptr_t>(&host.time) : 0;
        case audioMasterProcessEvents:
        {
            const auto* events = static_cast<const VstEvents*>(ptr);
            for (std::int32_t i = 0; i < events->numEvents; ++i)
                host.sent.push_back(*reinterpret_cast<const VstMidiEvent*>(events->events[i]));
            return 1;
        }
        default:
            return 0;
        }
    }
    std::vector<std::int32_t> Opcodes(std::size_t from = 0) const
    {
        std::vector<std::int32_t> out;
        for (std::size_t i = from; i < calls.size(); ++i)
            out.push_back(calls[i].opcode);
        return out;
    }
};
RecordingHost* RecordingHost::st_current = nullptr;

class VstWrapperTest : public AdapterTest
{
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        RecordingHost::st_current = &recording;
        Load(TESSALINE_VST_RECORDER);
    }
    void TearDown() override
    {
        for (AEffect* effect : opened)
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        opened.clear();
        RecordingHost::st_current = nullptr;
        library = Strova::Reference<Strova::System::DynamicLibrary>();
        AdapterTest::TearDown();
    }
    void Load(const char* path)
    {
        library = Strova::System::DynamicLibrary::Create(Wide(path).GetView());
        ASSERT_TRUE(library->Status());
        entry = reinterpret_cast<EntryProc>(library->GetFunction("VSTPluginMain"));
        c = reinterpret_cast<Testing::VstRecorder::ControlProc>(library->GetFunction("RecorderControl"))();
        pluginHost = reinterpret_cast<Testing::VstRecorder::PluginHostProc>(library->GetFunction("RecorderPluginHost"))();
        ASSERT_NE(entry, nullptr);
    }
    AEffect* OpenInstance()
    {
        AEffect* effect = entry(&RecordingHost::Callback);
        if (effect) opened.push_back(effect);
        return effect;
    }
    static intptr_t Call(AEffect* e, std::int32_t opcode, std::int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                         float opt = 0.0f)
    {
        return e->dispatcher(e, opcode, index, value, ptr, opt);
    }
    // One list of MIDI messages, message i at frame i % 64.
    using Bytes = std::array<std::uint8_t, 3>;
    static void SendMidi(AEffect* e, const std::vector<Bytes>& messages)
    {
        std::vector<VstMidiEvent> events(messages.size());
        std::vector<unsigned char> storage(offsetof(VstEvents, events) + messages.size() * sizeof(VstEvent*));
        auto* list = reinterpret_cast<VstEvents*>(storage.data());
        list->numEvents = std::int32_t(messages.size());
        for (std::size_t i = 0; i < messages.size(); ++i)
        {
            events[i].type = kVstMidiType;
            events[i].byteSize = 32;
            events[i].deltaFrames = std::int32_t(i % 64);
            for (int b = 0; b < 3; ++b)
                events[i].midiData[b] = char(messages[i][std::size_t(b)]);
            list->events[i] = reinterpret_cast<VstEvent*>(&events[i]);
        }
        Call(e, effProcessEvents, 0, 0, list);
    }
    Strova::System::Common::AudioPluginImplementation& Host() const
    {
        return static_cast<Strova::System::Common::AudioPluginImplementation&>(*c->host);
    }

    RecordingHost recording;
    Strova::Reference<Strova::System::DynamicLibrary> library;
    EntryProc entry = nullptr;
    Control* c = nullptr;
    const Strova::ArrayViewOfType<const char>* pluginHost = nullptr;
    std::vector<AEffect*> opened;

    // Whether the plug-in shares the framework's libraries and their data (its null objects,
    // the platform's fakes) with the test: so in the test builds, where every library is shared;
    // in a static build it holds copies of its own, which nothing here sets up.
    bool SharesTheFramework() const { return pluginHost == &Strova::System::kPluginHost; }
};

TEST_F(VstWrapperTest, TheEffectRecordAndTheDispatcherTable)
{
    AEffect* e = OpenInstance();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->magic, kEffectMagic);
    EXPECT_EQ(e->flags, 305);
    EXPECT_EQ(e->numParams, 128);
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 32);
    EXPECT_EQ(e->version, 1);
    EXPECT_EQ(e->ioRatio, 1.0f);
    EXPECT_EQ(e->uniqueID, 0x54734C6E);
    EXPECT_EQ(e->process, nullptr);
    EXPECT_EQ(e->processDoubleReplacing, nullptr);
    EXPECT_EQ(c->inits, 1);
    EXPECT_EQ(c->inputs, 2u);
    EXPECT_EQ(c->outputs, 32u);

    const std::pair<std::int32_t, intptr_t> answers[] = {{58, 2400}, {49, 1000}, {35, 2}, {26, 1}, {0, 0}, {2, 0},
                                                         {12, 0},    {19, 0},    {52, 0}, {59, 0}, {-1, 0}, {70, 0}};
    for (const auto& [opcode, answer] : answers)
        EXPECT_EQ(Call(e, opcode), answer) << opcode;
    char can[32] = "receiveVstMidiEvent";
    EXPECT_EQ(Call(e, effCanDo, 0, 0, can), 1);
    std::strcpy(can, "bypass");
    EXPECT_EQ(Call(e, effCanDo, 0, 0, can), 0);
    EXPECT_EQ(Call(e, effCanDo), 0);

    Call(e, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    Call(e, effSetBlockSize, 0, 256);
    EXPECT_EQ(c->sampleRate, 48000.0f);
    EXPECT_EQ(c->bufferSize, 256u);
    EXPECT_EQ(Host().GetSampleRate(), 48000.0f);
    EXPECT_EQ(Host().GetBufferSize(), 256u);
    EXPECT_EQ(Host().GetAudioChannels(true).GetSize(), 32u);
}

// Every text ends within its buffer, whatever the product's text: bytes past it stay.
TEST_F(VstWrapperTest, EachTextFitsItsBufferWithItsTerminator)
{
    AEffect* e = OpenInstance();
    ASSERT_NE(e, nullptr);
    struct Case
    {
        std::int32_t opcode, index;
        const char* expected;
        std::size_t buffer;
    } cases[] = {
        {effGetProgramName, 0, "Default", 24},
        {effGetParamLabel, 0, "%", 8},
        {effGetParamName, 3, "Cutoff ", 8},
        {effGetParamDisplay, 3, "50.0", 8},
        {effGetEffectName, 0, "Recorder With A Name Longer Than", 32},
        // Thirty-two characters in the host's 64 bytes.
        {effGetProductString, 0, "Recorder With A Name Longer Than", 33},
        {effGetVendorString, 0, "A Vendor Whose Name Is Much Longer Than Sixty-Four Characters, ", 64},
    };
    for (const Case& t : cases)
    {
        char text[128];
        std::memset(text, 'x', sizeof text);
        Call(e, t.opcode, t.index, 0, text);
        const std::string expected = std::string(t.expected).substr(0, t.buffer - 1);
        EXPECT_EQ(std::string(text), expected) << t.opcode;
        for (std::size_t i = t.buffer; i < sizeof text; ++i)
            ASSERT_EQ(text[i], 'x') << t.opcode << " wrote byte " << i;
    }
    // Outside the parameters nothing is written.
    char text[16] = "untouched";
    Call(e, effGetParamName, 128, 0, text);
    Call(e, effGetParamDisplay, 128, 0, text);
    EXPECT_STREQ(text, "untouched");

    const std::tuple<std::int32_t, std::int32_t, const char*, const char*> pins[] = {
        {effGetOutputProperties, 4, "Out 5+6", "Out 5+6"},
        {effGetOutputProperties, 20, "Out 21+22", "Out 21+"},
        {effGetInputProperties, 1, "In 1+2", "In 1+2"},
        {effGetInputProperties, 33, "In 1+2", "In 1+2"},
    };
    for (const auto& [opcode, index, label, shortLabel] : pins)
    {
        VstPinProperties pin;
        std::memset(&pin, 'x', sizeof pin);
        EXPECT_EQ(Call(e, opcode, index, 0, &pin), 1);
        EXPECT_STREQ(pin.label, label);
        EXPECT_STREQ(pin.shortLabel, shortLabel);
        EXPECT_EQ(pin.flags, kVstPinIsActive | kVstPinIsStereo);
        EXPECT_EQ(pin.arrangementType, kSpeakerArrStereo);
    }

    VstParameterProperties properties;
    std::memset(&properties, 'x', sizeof properties);
    properties.category = 7;
    EXPECT_EQ(Call(e, effGetParameterProperties, 5, 0, &properties), 1);
    EXPECT_STREQ(properties.label, "Cutoff Frequency");
    EXPECT_STREQ(properties.shortLabel, "Cutoff ");
    EXPECT_EQ(properties.displayIndex, 5);
    EXPECT_EQ(properties.flags, 0);
    EXPECT_EQ(properties.category, 7) << "the rest is the host's";
    EXPECT_EQ(Call(e, effGetParameterProperties, 128, 0, &properties), 0);
}

// A host's negative zero (or a value a hair below zero) is shown as zero, not as "-0.0".
TEST_F(VstWrapperTest, TheDisplayOfAValueThatRoundsToZeroHasNoSign)
{
    AEffect* e = OpenInstance();
    ASSERT_NE(e, nullptr);
    const std::pair<float, const char*> cases[] = {
        {-0.0f, "0.0"}, {-0.0004f, "0.0"}, {0.0004f, "0.0"}, {0.0f, "0.0"}, {0.25f, "25.0"}, {-0.01f, "-1.0"},
    };
    for (const auto& [value, expected] : cases)
    {
        c->value = value;
        char text[16] = {};
        Call(e, effGetParamDisplay, 3, 0, text);
        EXPECT_STREQ(text, expected) << value;
    }
    c->value = 0.5f;
}

// A user's label in UTF-8 (a macro's) is cut before a character the host's buffer would split,
// in the name, the short label and the label: each stays valid text.
TEST_F(VstWrapperTest, ParameterNamesAreCutBetweenCharacters)
{
    AEffect* e = OpenInstance();
    ASSERT_NE(e, nullptr);
    struct Case
    {
        std::string text, name, label;
    };
    const std::string a62(62, 'a');
    for (const Case& t : {Case{"Hallgr\u00F6\u00DFe", "Hallgr", "Hallgr\u00F6\u00DFe"},
                          Case{"\u97F3\u8272\u306E", "\u97F3\u8272", "\u97F3\u8272\u306E"},
                          Case{"Tempo\u00E9", "Tempo\u00E9", "Tempo\u00E9"},
                          Case{a62 + "\u00E9", a62.substr(0, 7), a62}})
    {
        ASSERT_LT(t.text.size(), sizeof c->parameterName);
        std::strcpy(c->parameterName, t.text.c_str());
        char name[16];
        std::memset(name, 'x', sizeof name);
        Call(e, effGetParamName, 2, 0, name);
        EXPECT_EQ(std::string(name), t.name) << t.text;
        VstParameterProperties properties{};
        ASSERT_EQ(Call(e, effGetParameterProperties, 2, 0, &properties), 1);
        EXPECT_EQ(std::string(properties.shortLabel), t.name) << t.text;
        EXPECT_EQ(std::string(properties.label), t.label) << t.text;
    }
}

TEST_F(VstWrapperTest, NamesAreNotReadOffTheMainThread)
{
    AEffect* e = OpenInstance();
    ASSERT_NE(e, nullptr);
    char name[16] = "untouched";
    VstParameterProperties properties{};
    intptr_t answers[2] = {-1, -1};
    std::thread([&] {
        answers[0] = Call(e, effGetParamName, 0, 0, name);
        answers[1] = Call(e, effGetParameterProperties, 0, 0, &properties);
    }).join();
    EXPECT_EQ(answers[0], 0);
    EXPECT_EQ(answers[1], 0);
    EXPECT_STREQ(name, "untouched");
}

TEST_F(VstWrapperTest, ChunksGoToAndFromTheClient)
{
    AEffect* e = OpenInstance();
    ASSERT_NE(e, nullptr);
    c->chunkSize = 5;
    std::memcpy(c->chunk, "state", 5);
    void* bytes = nullptr;
    ASSERT_EQ(Call(e, effGetChunk, 0, 0, &bytes), 5);
    EXPECT_EQ(std::memcmp(bytes, "state", 5), 0);
    std::vector<unsigned char> big(1000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<unsigned char>(i * 7);
    EXPECT_EQ(Call(e, effSetChunk, 0, 1000, big.data()), 1000);
    ASSERT_EQ(c->restoredSize, 1000u);
    EXPECT_EQ(std::memcmp(c->restored, big.data(), 1000), 0);
}

TEST_F(VstWrapperTest, TheHostHearsOfSizeDelayAndGestures)
{
    AEffect* e = OpenInstance();
    ASSERT_NE(e, nullptr);
    ERect* rect = nullptr;
    ASSERT_EQ(Call(e, effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(std::vector<int>({rect->top, rect->left, rect->bottom, rect->right}), std::vector<int>({0, 0, 256, 256}));

    std::size_t from = recording.calls.size();
    EXPECT_TRUE(Host().OnSetSize(900, 600));
    ASSERT_EQ(Call(e, effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(std::vector<int>({rect->top, rect->left, rect->bottom, rect->right}), std::vector<int>({0, 0, 600, 900}));
    ASSERT_EQ(recording.Opcodes(from), std::vector<std::int32_t>({audioMasterSizeWindow}));
    EXPECT_EQ(recording.calls.back().index, 900);
    EXPECT_EQ(recording.calls.back().value, 600);

    from = recording.calls.size();
    Host().Automate(3, 0.25f);
    EXPECT_TRUE(recording.Opcodes(from).empty()) << "no gesture is open";
    Host().BeginAutomation(3);
    Host().Automate(3, 0.25f);
    Host().EndAutomation(3);
    Host().Automate(3, 0.5f);
    EXPECT_EQ(recording.Opcodes(from), std::vector<std::int32_t>({audioMasterBeginEdit, audioMasterAutomate, audioMasterEndEdit}));
    EXPECT_EQ(recording.calls[from + 1].index, 3);
    EXPECT_EQ(recording.calls[from + 1].opt, 0.25f);

    from = recording.calls.size();
    Host().ReportProcessingDelay(64);
    EXPECT_EQ(e->initialDelay, 64);
    EXPECT_EQ(recording.Opcodes(from), std::vector<std::int32_t>({audioMasterIOChanged}));
    // The product's own request before the host opened an editor opens none.
    Host().OpenEditor();
    EXPECT_EQ(Host().GetParentView(), nullptr);
}

TEST_F(VstWrapperTest, TheEditorOpensInTheHostsViewAndTheDisplayRefreshWaitsForIt)
{
    // The editor is made through the framework's windows on the test's fakes.
    if (!SharesTheFramework()) GTEST_SKIP() << "the recorder shares the framework's libraries only in the shared build";
    AEffect* e = OpenInstance();
    ASSERT_NE(e, nullptr);
    c->giveWindow = true;
    std::size_t from = recording.calls.size();
    Host().OnUpdateDisplay();
    EXPECT_TRUE(recording.Opcodes(from).empty()) << "no editor is open";

    int parent = 0;
    fakes.windows.TakeCalls();
    EXPECT_EQ(Call(e, effEditOpen, 0, 0, &parent), 1);
    EXPECT_EQ(c->editorOpens, 1);
    // The editor's window is shown as a child of the host's.
    ASSERT_EQ(fakes.windows.GetWindows().size(), 1u);
    Platform::Windowing::OffscreenWindow& editor = *fakes.windows.GetWindows().back();
    EXPECT_EQ(editor.GetEmbedder(), reinterpret_cast<std::uintptr_t>(&parent));
    EXPECT_TRUE(editor.IsVisible());
    EXPECT_EQ(c->parentAtOpen, &parent);
    EXPECT_EQ(Strova::System::Common::AudioPluginImplementation::st_plugin, nullptr);
    EXPECT_EQ(Call(e, effEditOpen, 0, 0, &parent), 1);
    EXPECT_EQ(c->editorOpens, 1) << "an open editor is not opened twice";

    // Reports before a tick give one refresh on it; none while a gesture is open.
    Host().ReportParametersChanged();
    Host().ReportParametersChanged();
    from = recording.calls.size();
    Tick();
    EXPECT_EQ(recording.Opcodes(from), std::vector<std::int32_t>({audioMasterUpdateDisplay}));
    Host().BeginAutomation(1);
    from = recording.calls.size();
    Host().OnUpdateDisplay();
    EXPECT_TRUE(recording.Opcodes(from).empty());
    Host().EndAutomation(1);

    // The host's idle call runs the tick that came due meanwhile, and waits for no other.
    Host().ReportParametersChanged();
    loop.Jump(25.0);
    from = recording.calls.size();
    EXPECT_EQ(Call(e, effEditIdle), 0);
    EXPECT_EQ(recording.Opcodes(from), std::vector<std::int32_t>({audioMasterUpdateDisplay}));
    Host().ReportParametersChanged();
    from = recording.calls.size();
    EXPECT_EQ(Call(e, effEditIdle), 0);
    EXPECT_TRUE(recording.Opcodes(from).empty()) << "no tick is due";
    // A host that idles its editors on a thread of their own (Ardour's) gets the due tick there.
    Host().ReportParametersChanged();
    loop.Jump(25.0);
    from = recording.calls.size();
    std::thread([&] { EXPECT_EQ(Call(e, effEditIdle), 0); }).join();
    EXPECT_EQ(recording.Opcodes(from), std::vector<std::int32_t>({audioMasterUpdateDisplay}));

    EXPECT_EQ(Call(e, effEditClose), 0);
    EXPECT_EQ(c->editorCloses, 1);
    EXPECT_EQ(Host().GetParentView(), nullptr);
    std::vector<std::string> embeds;
    for (const std::string& line : fakes.windows.TakeCalls())
        if (line.find("EmbedIn") != std::string::npos) embeds.push_back(line.substr(line.find("EmbedIn")));
    EXPECT_EQ(embeds, std::vector<std::string>({"EmbedIn " + std::to_string(reinterpret_cast<std::uintptr_t>(&parent)),
                                                "EmbedIn 0"}));
    // The product's own request with no host view closes what is open (nothing now).
    Host().OpenEditor();
    EXPECT_EQ(c->editorOpens, 1);
    EXPECT_EQ(c->editorCloses, 1);

    // Without the editor flag the host gets no rectangle and no editor.
    e->flags &= ~effFlagsHasEditor;
    ERect* rect = nullptr;
    EXPECT_EQ(Call(e, effEditGetRect, 0, 0, &rect), 0);
    EXPECT_EQ(rect, nullptr);
    EXPECT_EQ(Call(e, effEditOpen, 0, 0, &parent), 0);
    EXPECT_EQ(c->editorOpens, 1);
}

TEST_F(VstWrapperTest, BlocksCarryTheHostsTransportAndItsEvents)
{
    AEffect* e = OpenInstance();
    ASSERT_NE(e, nullptr);
    std::vector<float> buffer(32 * 64, 0.0f);
    std::vector<float*> channels;
    for (int i = 0; i < 32; ++i)
        channels.push_back(buffer.data() + 64 * i);
    auto process = [&] { e->processReplacing(e, channels.data(), channels.data(), 64); };

    struct Case
    {
        bool give;
        std::int32_t flags;
        double tempo, ppq;
        std::uint8_t playing;
        double beatsPerSecond, position;
        double samplePos = 0.0, sampleRate = 0.0;
    } cases[] = {
        {true, kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid, 90.0, 4.5, 1, 1.5, 4.5},
        {false, 0, 0, 0, 0, 2.0, 0.0},
        // A tempo without its flag is still the host's; an empty field is 120 beats per minute.
        {true, kVstPpqPosValid, 90.0, 4.5, 0, 1.5, 4.5},
        {true, kVstPpqPosValid, 0.0, 4.5, 0, 2.0, 4.5},
        {true, kVstTempoValid, 90.0, 4.5, 0, 1.5, 0.0},
        // A host that keeps the musical position to itself still counts samples (always valid):
        // the beat is where they put it at the tempo, not beat 0 again every block.
        {true, kVstTransportPlaying | kVstTempoValid, 90.0, 4.5, 1, 1.5, 3.0, 96000.0, 48000.0},
        {true, kVstTransportPlaying, 0.0, 0.0, 1, 2.0, 4.0, 88200.0, 44100.0},
        {true, kVstTransportPlaying | kVstTempoValid, 90.0, 0.0, 1, 1.5, 0.0, 96000.0, 0.0},
        {true, kVstTransportPlaying | kVstTempoValid, 90.0, 0.0, 1, 1.5, -1.5, -48000.0, 48000.0}, // a count-in
    };
    for (const Case& t : cases)
    {
        recording.giveTime = t.give;
        recording.time = VstTimeInfo{};
        recording.time.flags = t.flags;
        recording.time.tempo = t.tempo;
        recording.time.ppqPos = t.ppq;
        recording.time.samplePos = t.samplePos;
        recording.time.sampleRate = t.sampleRate;
        process();
        EXPECT_EQ(c->lastBlock.playing, t.playing);
        EXPECT_NEAR(c->lastBlock.tempo, t.beatsPerSecond, 1e-6);
        EXPECT_NEAR(c->lastBlock.position, t.position, 1e-6);
    }
    const RecordingHost::Call& asked = recording.calls.back();
    EXPECT_EQ(asked.opcode, audioMasterGetTime);
    // The beat, the tempo and the loop's range.
    EXPECT_EQ(asked.value, kVstPpqPosValid | kVstTempoValid | kVstCyclePosValid);

    // Notes in, with their offsets and the fourth byte; other event kinds are skipped.
    VstMidiEvent note{};
    note.type = kVstMidiType;
    note.byteSize = 32;
    note.deltaFrames = 17;
    note.midiData[0] = 0x90;
    note.midiData[1] = 69;
    note.midiData[2] = 100;
    note.midiData[3] = 0x5a;
    VstEvent other{};
    other.type = 6;
    VstEventsOf<2> list{2, 0, {reinterpret_cast<VstEvent*>(&note), &other}};
    c->receivedCount = 0;
    EXPECT_EQ(Call(e, effProcessEvents, 0, 0, &list), 1);
    process();
    ASSERT_EQ(c->receivedCount, 1u);
    const auto& got = c->received[0];
    EXPECT_EQ(got.GetKind(), Strova::System::AudioPlugin::Event::kMidi);
    EXPECT_EQ(got.GetOffset(), 17u);
    EXPECT_EQ(std::vector<int>({got.GetStatus(), got.GetData1(), got.GetData2(), int(got.bits >> 56)}),
              std::vector<int>({0x90, 69, 100, 0x5a}));

    // A full buffer keeps its first 128 events.
    std::vector<VstMidiEvent> many(130, note);
    std::vector<VstEvent*> pointers;
    for (VstMidiEvent& m : many)
        pointers.push_back(reinterpret_cast<VstEvent*>(&m));
    std::vector<unsigned char> storage(offsetof(VstEvents, events) + pointers.size() * sizeof(VstEvent*));
    auto* big = reinterpret_cast<VstEvents*>(storage.data());
    big->numEvents = 130;
    std::memcpy(big->events, pointers.data(), pointers.size() * sizeof(VstEvent*));
    c->receivedCount = 0;
    Call(e, effProcessEvents, 0, 0, big);
    process();
    EXPECT_EQ(c->receivedCount, 128u);

    // The client's events go to the host, at most 64 in a block.
    c->sendCount = 80;
    for (std::uint32_t i = 0; i < 80; ++i)
        c->send[i] = Strova::System::AudioPlugin::Event::Midi(i, 0, 0x80, std::uint8_t(i), 64);
    recording.sent.clear();
    process();
    ASSERT_EQ(recording.sent.size(), 64u);
    EXPECT_EQ(recording.sent[5].type, kVstMidiType);
    EXPECT_EQ(recording.sent[5].byteSize, 32);
    EXPECT_EQ(recording.sent[5].deltaFrames, 5);
    EXPECT_EQ(recording.sent[5].midiData[0], 0x80);
    EXPECT_EQ(recording.sent[5].midiData[1], 5);
    EXPECT_EQ(recording.sent[5].midiData[2], 64);
    recording.sent.clear();
    process();
    EXPECT_TRUE(recording.sent.empty()) << "a block without events sends none";
}

// A host's call may hold more frames than the client has room for: more than the block size
// the host set, more than an event's offset can say (16384), or any before the host set one
// (the client then holds 1024). The client gets it in pieces that fit, each with the events
// that fall in it at their offset within it, the beat position where it starts, the channels
// from its first frame on; the host gets the client's events at their place in its call.
TEST_F(VstWrapperTest, ABlockLargerThanTheClientsRoomComesInPiecesWithItsEventsWhereTheyFall)
{
    struct Case
    {
        std::int32_t told, frames;
        std::vector<std::uint32_t> pieces;
    } cases[] = {
        {256, 1000, {256, 256, 256, 232}},
        {256, 256, {256}},
        {512, 300, {300}},
        {40000, 40000, {16384, 16384, 7232}},
        {0, 2500, {1024, 1024, 452}},
    };
    for (const Case& t : cases)
    {
        SCOPED_TRACE(testing::Message() << "told " << t.told << ", frames " << t.frames);
        AEffect* e = OpenInstance();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(c->bufferSize, 1024u) << "room before the host says";
        Call(e, effSetSampleRate, 0, 0, nullptr, 48000.0f);
        if (t.told) Call(e, effSetBlockSize, 0, t.told);
        c->blocks = 0;
        c->receivedCount = 0;
        c->framesProcessed = 0;
        c->writeFrames = true;
        recording.time = VstTimeInfo{};
        recording.time.flags = kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid;
        recording.time.tempo = 150.0;
        recording.time.ppqPos = 8.0;

        // Notes at the first and last frame, at a piece's edges and past 16384.
        std::vector<std::int32_t> at;
        for (std::int32_t offset : {0, 255, 256, 999, 16383, 16384, 20000, t.frames - 1})
            if (offset < t.frames && std::find(at.begin(), at.end(), offset) == at.end()) at.push_back(offset);
        std::vector<VstMidiEvent> notes(at.size());
        VstEventsOf<16> list{std::int32_t(at.size()), 0, {}};
        for (std::size_t i = 0; i < at.size(); ++i)
        {
            notes[i].type = kVstMidiType;
            notes[i].byteSize = 32;
            notes[i].deltaFrames = at[i];
            notes[i].midiData[0] = char(0x90);
            notes[i].midiData[1] = char(i);
            list.events[i] = reinterpret_cast<VstEvent*>(&notes[i]);
        }
        Call(e, effProcessEvents, 0, 0, &list);
        // The client sends a note 5 frames into each piece.
        c->send[0] = Strova::System::AudioPlugin::Event::Midi(5, 0, 0x90, 60, 1);
        c->sendCount = 1;
        c->sendEachBlock = true;
        recording.sent.clear();

        const std::size_t frames = std::size_t(t.frames);
        std::vector<float> input(frames), left(frames, -1.0f), right(frames, -1.0f), rest(frames * 30);
        for (std::size_t i = 0; i < frames; ++i)
            input[i] = float(i) * 0.5f;
        float* inputs[2] = {input.data(), input.data()};
        std::vector<float*> outputs = {left.data(), right.data()};
        for (int i = 0; i < 30; ++i)
            outputs.push_back(rest.data() + frames * std::size_t(i));
        e->processReplacing(e, inputs, outputs.data(), t.frames);
        c->sendEachBlock = false;
        c->sendCount = 0;
        c->writeFrames = false;

        ASSERT_EQ(c->blocks, int(t.pieces.size()));
        std::vector<std::uint32_t> starts;
        for (std::size_t b = 0, start = 0; b < t.pieces.size(); start += t.pieces[b++])
        {
            starts.push_back(std::uint32_t(start));
            EXPECT_EQ(c->blockFrames[b], t.pieces[b]) << "piece " << b;
            // 2.5 beats a second (150 times the 32-bit sixtieth) at 48 kHz.
            EXPECT_NEAR(c->blockPositions[b], 8.0 + double(start) * 2.5 / 48000.0, 1e-6) << "piece " << b;
        }
        for (std::size_t i = 0; i < frames; ++i)
            if (left[i] != float(i) || right[i] != input[i])
            {
                ADD_FAILURE() << "frame " << i << " holds " << left[i] << ", " << right[i];
                break;
            }

        ASSERT_EQ(c->receivedCount, at.size());
        for (std::uint32_t i = 0; i < c->receivedCount; ++i)
        {
            const auto& got = c->received[i];
            const std::uint32_t offset = std::uint32_t(at[got.GetData1()]);
            const int piece = c->receivedBlock[i];
            ASSERT_LT(std::size_t(piece), starts.size());
            EXPECT_EQ(starts[std::size_t(piece)] + got.GetOffset(), offset) << "note " << int(got.GetData1());
            EXPECT_LT(got.GetOffset(), t.pieces[std::size_t(piece)]);
        }
        ASSERT_EQ(recording.sent.size(), t.pieces.size());
        for (std::size_t b = 0; b < t.pieces.size(); ++b)
            EXPECT_EQ(recording.sent[b].deltaFrames, std::int32_t(starts[b] + 5));
        Call(e, effClose);
        opened.pop_back();
    }
}

// A host that loops tells where each call starts, and where its loop (cycle) runs: a call that
// runs past the loop's end reaches the client in two pieces, cut half a frame or more before
// the end, the second from where the beat is there counted from the loop's start, with the
// events after the cut in it. Without a loop that plays, or with the end outside the call, the call stays whole.
TEST_F(VstWrapperTest, ACallRunningPastTheHostsLoopEndGoesOnFromTheLoopsStart)
{
    constexpr std::int32_t kLooping =
        kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid | kVstTransportCycleActive | kVstCyclePosValid;
    constexpr double kBeat = 2.5 / 48000.0; // a frame's beats at 150 bpm and 48 kHz
    struct Case
    {
        std::int32_t told, frames, flags;
        double ppq, cycleStart, cycleEnd;
        std::vector<std::uint32_t> pieces;
        std::vector<double> positions;
    } cases[] = {
        {512, 512, kLooping, 12.0 - 192 * kBeat, 4.0, 12.0, {191, 321}, {12.0 - 192 * kBeat, 4.0 - kBeat}},
        {512, 512, kLooping, 12.0 - 191.25 * kBeat, 4.0, 12.0, {190, 322}, {12.0 - 191.25 * kBeat, 4.0 - 1.25 * kBeat}},
        // The end within a frame and a half: the whole call is past it.
        {512, 512, kLooping, 12.0 - 1.25 * kBeat, 4.0, 12.0, {512}, {4.0 - 1.25 * kBeat}},
        {512, 512, kLooping, 12.0 - 511.75 * kBeat, 4.0, 12.0, {511, 1}, {12.0 - 511.75 * kBeat, 4.0 - 0.75 * kBeat}},
        {256, 1000, kLooping, 12.0 - 600 * kBeat, 4.0, 12.0, {256, 256, 87, 256, 145},
         {12.0 - 600 * kBeat, 12.0 - 344 * kBeat, 12.0 - 88 * kBeat, 4.0 - kBeat, 4.0 + 255 * kBeat}},
        {512, 512, kLooping & ~kVstTransportCycleActive, 12.0 - 192 * kBeat, 4.0, 12.0, {512}, {12.0 - 192 * kBeat}},
        {512, 512, kLooping & ~kVstTransportPlaying, 12.0 - 192 * kBeat, 4.0, 12.0, {512}, {12.0 - 192 * kBeat}},
        {512, 512, kLooping, 12.0, 4.0, 12.0, {512}, {12.0}},                          // at the end: past the loop
        {512, 512, kLooping, 12.0 - 513 * kBeat, 4.0, 12.0, {512}, {12.0 - 513 * kBeat}}, // ends after the call
        {512, 512, kLooping, 11.99, 12.0, 4.0, {512}, {11.99}},                         // no range
    };
    for (const Case& t : cases)
    {
        SCOPED_TRACE(testing::Message() << "ppq " << t.ppq << ", flags " << t.flags << ", frames " << t.frames);
        AEffect* e = OpenInstance();
        ASSERT_NE(e, nullptr);
        Call(e, effSetSampleRate, 0, 0, nullptr, 48000.0f);
        Call(e, effSetBlockSize, 0, t.told);
        c->blocks = 0;
        c->receivedCount = 0;
        recording.time = VstTimeInfo{};
        recording.time.flags = t.flags;
        recording.time.tempo = 150.0;
        recording.time.ppqPos = t.ppq;
        recording.time.cycleStartPos = t.cycleStart;
        recording.time.cycleEndPos = t.cycleEnd;
        // A note on the first frame of the second piece.
        VstMidiEvent note{};
        note.type = kVstMidiType;
        note.byteSize = 32;
        note.deltaFrames = std::int32_t(t.pieces[0] < std::uint32_t(t.frames) ? t.pieces[0] : 0);
        note.midiData[0] = char(0x90);
        VstEventsOf<2> list{1, 0, {reinterpret_cast<VstEvent*>(&note)}};
        Call(e, effProcessEvents, 0, 0, &list);

        std::vector<float> buffer(std::size_t(t.frames) * 32);
        std::vector<float*> channels;
        for (int i = 0; i < 32; ++i)
            channels.push_back(buffer.data() + std::size_t(t.frames) * std::size_t(i));
        e->processReplacing(e, channels.data(), channels.data(), t.frames);

        ASSERT_EQ(c->blocks, int(t.pieces.size()));
        for (std::size_t b = 0; b < t.pieces.size(); ++b)
        {
            EXPECT_EQ(c->blockFrames[b], t.pieces[b]) << "piece " << b;
            EXPECT_NEAR(c->blockPositions[b], t.positions[b], 1e-6) << "piece " << b;
        }
        ASSERT_EQ(c->receivedCount, 1u);
        EXPECT_EQ(c->receivedBlock[0], t.pieces.size() > 1 ? 1 : 0);
        EXPECT_EQ(c->received[0].GetOffset(), t.pieces.size() > 1 ? 0u : std::uint32_t(note.deltaFrames));
        Call(e, effClose);
        opened.pop_back();
    }
}

// A block size of 0 or below is no size: the last one stays, with the client and the host's
// queries, and blocks go on reaching the client.
TEST_F(VstWrapperTest, ABlockSizeOfNothingOrLessIsIgnored)
{
    AEffect* e = OpenInstance();
    ASSERT_NE(e, nullptr);
    Call(e, effSetBlockSize, 0, 256);
    std::vector<float> buffer(32 * 256, 0.0f);
    std::vector<float*> channels(32, buffer.data());
    for (intptr_t size : {intptr_t(0), intptr_t(-1), intptr_t(INT32_MIN)})
    {
        SCOPED_TRACE(size);
        Call(e, effSetBlockSize, 0, size);
        EXPECT_EQ(c->bufferSize, 256u);
        EXPECT_EQ(Host().GetBufferSize(), 256u);
        c->blocks = 0;
        e->processReplacing(e, channels.data(), channels.data(), 256);
        EXPECT_EQ(c->blocks, 1);
        EXPECT_EQ(c->blockFrames[0], 256u);
    }
}

// A rate of 0, below 0, infinite or no number is no rate: the last one stays, with the client
// and the host's queries.
TEST_F(VstWrapperTest, ASampleRateThatIsNoRateIsIgnored)
{
    AEffect* e = OpenInstance();
    ASSERT_NE(e, nullptr);
    Call(e, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    for (float rate : {0.0f, -44100.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
    {
        SCOPED_TRACE(rate);
        Call(e, effSetSampleRate, 0, 0, nullptr, rate);
        EXPECT_EQ(c->sampleRate, 48000.0f);
        EXPECT_EQ(Host().GetSampleRate(), 48000.0f);
    }
    Call(e, effSetSampleRate, 0, 0, nullptr, 96000.0f);
    EXPECT_EQ(c->sampleRate, 96000.0f);
}

// A block's buffer holds 128 events. Once it is full, a note or a message that ends sounds
// (sustain off, all notes off) takes the place of the earliest controller, pressure, bend or
// parameter change in it, so that no note is left hanging behind a dense stream; the order stays.
// With nothing of that kind to give way (notes), the newcomer is dropped.
TEST_F(VstWrapperTest, AFullBlockMakesRoomForNotesByDroppingItsEarliestControllers)
{
    AEffect* e = OpenInstance();
    ASSERT_NE(e, nullptr);
    std::vector<float> buffer(32 * 64, 0.0f);
    std::vector<float*> channels(32, buffer.data());
    auto send = [&](const std::vector<Bytes>& messages) { SendMidi(e, messages); };
    auto received = [&]
    {
        std::vector<Bytes> got;
        for (std::uint32_t i = 0; i < c->receivedCount; ++i)
            got.push_back({c->received[i].GetStatus(), c->received[i].GetData1(), c->received[i].GetData2()});
        return got;
    };
    auto repeated = [](Bytes first, int count)
    {
        std::vector<Bytes> out;
        for (int i = 0; i < count; ++i)
            out.push_back({first[0], std::uint8_t(first[1] + i), first[2]});
        return out;
    };
    auto join = [](std::vector<Bytes> a, const std::vector<Bytes>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Bytes off{0x80, 69, 0}, silentOn{0x91, 70, 0}, on{0x90, 71, 100}, sustainOff{0xB0, 64, 0},
        allOff{0xB0, 123, 0}, modulation{0xB0, 1, 5};
    const std::vector<Bytes> bends = repeated({0xE0, 0, 64}, 128), ccs = repeated({0xB2, 0, 9}, 128);
    const std::vector<Bytes> notes = repeated({0x90, 0, 100}, 128);
    struct Case
    {
        const char* name;
        std::vector<Bytes> sent, expected;
    } cases[] = {
        {"bends, then the note's end", join(bends, {off}),
         join(std::vector<Bytes>(bends.begin() + 1, bends.end()), {off})},
        {"controllers, then notes and their ends", join(ccs, {silentOn, on, sustainOff, allOff, modulation}),
         join(std::vector<Bytes>(ccs.begin() + 4, ccs.end()), {silentOn, on, sustainOff, allOff})},
        {"notes, then one more", join(notes, {off}), notes},
    };
    for (const Case& t : cases)
    {
        SCOPED_TRACE(t.name);
        c->receivedCount = 0;
        send(t.sent);
        e->processReplacing(e, channels.data(), channels.data(), 64);
        EXPECT_EQ(received(), t.expected);
    }

    // Parameter changes from another thread make room too: the earliest one's value comes
    // after the block's events, at its last frame.
    c->receivedCount = 0;
    std::thread([&] {
        for (int i = 0; i < 128; ++i)
            e->setParameter(e, i, 0.25f);
        send({off});
        e->processReplacing(e, channels.data(), channels.data(), 64);
    }).join();
    ASSERT_EQ(c->receivedCount, 129u);
    EXPECT_EQ(c->received[0].GetIndex(), 1u);
    EXPECT_EQ(c->received[127].GetStatus(), off[0]);
    EXPECT_EQ(c->received[128].GetKind(), Strova::System::AudioPlugin::Event::kParameter);
    EXPECT_EQ(c->received[128].GetIndex(), 0u);
    EXPECT_EQ(c->received[128].GetValue(), 0.25f);
    EXPECT_EQ(c->received[128].GetOffset(), 63u);

    // The offsets go with the events that stay.
    c->receivedCount = 0;
    send(join(bends, {off}));
    e->processReplacing(e, channels.data(), channels.data(), 64);
    ASSERT_EQ(c->receivedCount, 128u);
    EXPECT_EQ(c->received[0].GetOffset(), 1u);
    EXPECT_EQ(c->received[127].GetOffset(), 128u % 64u);
}

// A parameter change from another thread that finds the block's buffer full is not lost: the
// client gets it after the block's events, at its last frame, with the last value the host set,
// in a block that goes in pieces as in one that does not, and only once.
TEST_F(VstWrapperTest, AParameterChangeBehindAFullBlockReachesTheClientAtItsEndWithTheLastValue)
{
    AEffect* e = OpenInstance();
    ASSERT_NE(e, nullptr);
    using Event = Strova::System::AudioPlugin::Event;
    std::vector<Bytes> bends;
    for (std::uint8_t i = 0; i < 128; ++i)
        bends.push_back({0xE0, 0, i});
    // A block the client takes whole (its room is 1024 before the host sets a size), and one
    // that goes in pieces of 1024: the last piece starts at 4096.
    for (std::uint32_t frames : {64u, 5000u})
    {
        SCOPED_TRACE(frames);
        std::vector<float> buffer(std::size_t(frames) * 2, 0.0f);
        std::vector<float*> channels(32, buffer.data());
        c->receivedCount = 0;
        std::thread([&] {
            SendMidi(e, bends);
            e->setParameter(e, 5, 0.25f);
            e->setParameter(e, 9, 0.5f);
            e->setParameter(e, 5, 0.75f);
            e->processReplacing(e, channels.data(), channels.data(), std::int32_t(frames));
            e->processReplacing(e, channels.data(), channels.data(), std::int32_t(frames));
        }).join();
        ASSERT_EQ(c->receivedCount, 130u) << "the bends, then each parameter once";
        for (std::uint32_t i = 0; i < 128; ++i)
            ASSERT_EQ(c->received[i].GetStatus(), 0xE0) << i;
        const std::uint32_t last = frames - 1 - (frames > 1024 ? 4096 : 0);
        for (auto [at, index, value] : {std::tuple{128u, 5u, 0.75f}, std::tuple{129u, 9u, 0.5f}})
        {
            const Event event = c->received[at];
            EXPECT_EQ(event.GetKind(), Event::kParameter) << at;
            EXPECT_EQ(event.GetIndex(), index) << at;
            EXPECT_EQ(event.GetValue(), value) << at;
            EXPECT_EQ(event.GetOffset(), last) << at;
        }
    }
}

// A host may set parameters from a thread of its own (a control surface's, say) while its audio
// thread hands over notes and runs blocks: each block still carries its notes once, and nothing
// of an earlier block comes back.
TEST_F(VstWrapperTest, ConcurrentParameterChangesLoseNoNoteAndReplayNone)
{
    AEffect* e = OpenInstance();
    ASSERT_NE(e, nullptr);
    // A few changes per block, so that the buffer never fills, each batch as the next block starts.
    std::atomic<bool> stop{false};
    std::atomic<std::uint32_t> blocks{0};
    std::thread control([&] {
        for (std::uint32_t seen = 0; !stop.load(std::memory_order_relaxed);)
        {
            const std::uint32_t now = blocks.load(std::memory_order_acquire);
            if (now == seen) continue;
            seen = now;
            for (std::uint32_t i = 0; i < 4; ++i)
                e->setParameter(e, 3, float((now + i) % 100) / 100.0f);
        }
    });
    using Event = Strova::System::AudioPlugin::Event;
    std::uint32_t wrong = 0;
    std::thread audio([&] {
        std::vector<float> buffer(64 * 32, 0.0f);
        std::vector<float*> channels(32, buffer.data());
        for (std::uint32_t block = 0; block < 20000 && wrong == 0; ++block)
        {
            const auto note = std::uint8_t(block % 128);
            c->receivedCount = 0;
            SendMidi(e, {{0x90, note, 100}, {0x80, note, 0}});
            e->processReplacing(e, channels.data(), channels.data(), 64);
            blocks.fetch_add(1, std::memory_order_release);
            std::uint32_t ons = 0, offs = 0;
            for (std::uint32_t i = 0; i < c->receivedCount; ++i)
            {
                const Event event = c->received[i];
                if (event.GetKind() == Event::kParameter)
                {
                    wrong += event.GetIndex() != 3;
                    continue;
                }
                wrong += event.GetData1() != note;
                ons += event.GetStatus() == 0x90;
                offs += event.GetStatus() == 0x80;
            }
            wrong += ons != 1 || offs != 1;
        }
    });
    audio.join();
    stop = true;
    control.join();
    EXPECT_EQ(wrong, 0u);
}

// A block full of parameter changes still takes a note and its end: the earliest change makes
// room, its value kept for the block's end unless a later one of its parameter stands.
TEST_F(VstWrapperTest, NotesBehindABlockFullOfParameterChangesArriveAndEachParameterEndsOnItsLastValue)
{
    AEffect* e = OpenInstance();
    ASSERT_NE(e, nullptr);
    using Event = Strova::System::AudioPlugin::Event;
    std::vector<float> buffer(64 * 32, 0.0f);
    std::vector<float*> channels(32, buffer.data());
    c->receivedCount = 0;
    std::thread([&] {
        e->setParameter(e, 5, 0.25f);
        e->setParameter(e, 6, 0.5f);
        e->setParameter(e, 6, 0.75f);
        for (std::uint32_t i = 3; i < 128; ++i)
            e->setParameter(e, 9, float(i) / 128.0f);
        SendMidi(e, {{0x90, 60, 100}, {0x80, 60, 0}, {0x90, 62, 100}});
        e->processReplacing(e, channels.data(), channels.data(), 64);
    }).join();
    std::vector<std::uint8_t> notes;
    std::map<std::uint32_t, float> last;
    for (std::uint32_t i = 0; i < c->receivedCount; ++i)
    {
        const Event event = c->received[i];
        if (event.GetKind() == Event::kParameter)
            last[event.GetIndex()] = event.GetValue();
        else
            notes.push_back(event.GetStatus());
    }
    EXPECT_EQ(notes, (std::vector<std::uint8_t>{0x90, 0x80, 0x90}));
    EXPECT_EQ(last, (std::map<std::uint32_t, float>{{5, 0.25f}, {6, 0.75f}, {9, 127.0f / 128.0f}}));
}

// The client runs with denormals flushed, as every host's thread hands it its block; the
// host's thread keeps its own mode.
TEST_F(VstWrapperTest, TheClientsBlockRunsWithDenormalsFlushed)
{
    AEffect* e = OpenInstance();
    ASSERT_NE(e, nullptr);
    std::vector<float> buffer(32 * 64, 0.0f);
    std::vector<float*> channels(32, buffer.data());
    c->blocks = 0;
    Strova::System::FloatMode before = 0, after = 0;
    std::thread([&] {
        Strova::System::SetFloatMode(Strova::System::GetFloatMode() & ~Strova::System::kFlushDenormals);
        before = Strova::System::GetFloatMode();
        e->processReplacing(e, channels.data(), channels.data(), 64);
        after = Strova::System::GetFloatMode();
    }).join();
    ASSERT_EQ(c->blocks, 1);
    EXPECT_TRUE(c->blockFlushed[0]);
    EXPECT_EQ(after, before);
}

// Events in, parameter changes from the audio thread, events out: the block allocates nothing.
TEST_F(VstWrapperTest, TheAudioPathAllocatesNothing)
{
    AEffect* e = OpenInstance();
    ASSERT_NE(e, nullptr);
    std::vector<float> buffer(64 * 32);
    std::vector<float*> channels(32, buffer.data());
    std::vector<float> largeBuffer(2500);
    std::vector<float*> large(32, largeBuffer.data());
    VstMidiEvent note{};
    note.type = kVstMidiType;
    note.byteSize = 32;
    note.midiData[0] = 0x90;
    VstEventsOf<2> list{1, 0, {reinterpret_cast<VstEvent*>(&note), nullptr}};
    e->processReplacing(e, channels.data(), channels.data(), 64);
    // The recording host's own records have their room already.
    recording.calls.reserve(recording.calls.size() + 1000);
    recording.sent.reserve(1000);
    std::uint64_t count = 0;
    std::thread([&] {
        // The thread's first block, as a host's audio thread has before the measured ones.
        e->setParameter(e, 3, 0.5f);
        e->processReplacing(e, channels.data(), channels.data(), 64);
        Testing::AllocationGuard guard;
        for (int block = 0; block < 4; ++block)
        {
            Call(e, effProcessEvents, 0, 0, &list);
            e->setParameter(e, 3, 0.25f);
            c->sendCount = 70;
            e->processReplacing(e, channels.data(), channels.data(), 64);
        }
        // A call larger than the client's room, in pieces.
        Call(e, effProcessEvents, 0, 0, &list);
        e->processReplacing(e, large.data(), large.data(), 2500);
        count = guard.GetCount();
    }).join();
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(recording.sent.size(), 4u * 64u);
}

TEST_F(VstWrapperTest, ParametersReachTheClientAtOnceOrInTheNextBlock)
{
    AEffect* e = OpenInstance();
    ASSERT_NE(e, nullptr);
    e->setParameter(e, 7, 0.75f);
    EXPECT_EQ(c->setIndex, 7u);
    EXPECT_EQ(c->setValue, 0.75f);
    c->setValue = -1;
    e->setParameter(e, 128, 0.5f);
    e->setParameter(e, -1, 0.5f);
    EXPECT_EQ(c->setValue, -1.0f);
    EXPECT_EQ(e->getParameter(e, 2), 0.5f);
    EXPECT_EQ(e->getParameter(e, 128), 0.0f);

    std::thread([&] {
        e->setParameter(e, 9, 0.125f);
        e->setParameter(e, 200, 0.5f);
    }).join();
    EXPECT_EQ(c->setValue, -1.0f) << "another thread's change waits for the block";
    std::vector<float> buffer(64 * 32);
    std::vector<float*> channels(32, buffer.data());
    c->receivedCount = 0;
    e->processReplacing(e, channels.data(), channels.data(), 64);
    ASSERT_EQ(c->receivedCount, 1u);
    EXPECT_EQ(c->received[0].GetKind(), Strova::System::AudioPlugin::Event::kParameter);
    EXPECT_EQ(c->received[0].GetIndex(), 9u);
    EXPECT_EQ(c->received[0].GetOffset(), 0u);
    EXPECT_EQ(c->received[0].GetValue(), 0.125f);
}

TEST_F(VstWrapperTest, TheEffectBuildAndTheHostName)
{
    Load(TESSALINE_VST_RECORDER_FX);
    recording.version = 0;
    EXPECT_EQ(OpenInstance(), nullptr) << "a host without a VST version gets no instance";
    recording.version = 2400;
    recording.vendor = std::string(100, 'v');
    recording.product = std::string(100, 'p');
    AEffect* first = OpenInstance();
    AEffect* second = OpenInstance();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->flags, 49);
    EXPECT_EQ(first->uniqueID, 0x54734C6F);
    EXPECT_EQ(Call(first, effGetPlugCategory), 1);
    EXPECT_EQ(recording.vendorAsks, 1);
    EXPECT_EQ(c->configures, 1) << "one configuration for the process";
    EXPECT_EQ(c->creates, 2);
    const std::string name(pluginHost->data, pluginHost->size);
    EXPECT_EQ(name, std::string(100, 'v') + " " + std::string(28, 'p'));
    EXPECT_EQ(Call(first, effClose), 1);
    opened.erase(opened.begin());
    EXPECT_EQ(c->deinits, 1);
}

// The engine's VST2 adapter as the host: it opens the instrument, and its saved state opens a
// fresh instance with the same chunk.
TEST_F(VstWrapperTest, TheEnginesAdapterOpensItAndRestoresItsChunk)
{
    ::VST2::RegisterFormat();
    const std::vector<u8> id = {0x6E, 0x4C, 0x73, 0x54};
    {
        // A patch of the test's own, closed while the platform fakes still stand.
        EngineTest::Patch local;
        auto make = [&local]() -> Plugin&
        {
            Plugin* module = Plugin::Create(*local.network);
            module->Attach(local.network->GetRoot().GetOwnAccess());
            return *module;
        };
        Plugin& module = make();
        ASSERT_EQ(AdapterTest::Open(module, TESSALINE_VST_RECORDER, Strova::Key("VST2"), id), 1);
        AEffect& effect = static_cast<::VST2&>(module.GetProcessor()).GetEffect();
        EXPECT_EQ(effect.flags, 305);
        EXPECT_EQ(Call(&effect, effGetVstVersion), 2400);
        const auto product = module.GetProcessor().GetProduct();
        // The adapter asks for the effect name: 31 characters and the terminator.
        EXPECT_EQ(std::string(Strova::Get<1>(product).GetData(), Strova::Get<1>(product).GetSize()),
                  "Recorder With A Name Longer Tha");
        EXPECT_TRUE(module.GetProcessor().IsSynth());

        c->chunkSize = 9;
        std::memcpy(c->chunk, "the patch", 9);
        const std::vector<u8> saved = Encoded(module.GetProcessor());
        c->restoredSize = 0;
        Plugin& fresh = make();
        ASSERT_EQ(AdapterTest::Open(fresh, TESSALINE_VST_RECORDER, Strova::Key("VST2"), id), 1);
        ASSERT_TRUE(Decode(fresh.GetProcessor(), saved));
        EXPECT_EQ(c->restoredSize, 9u);
        EXPECT_EQ(std::memcmp(c->restored, "the patch", 9), 0);
    }
    Tessaline::Engine::PluginProcessor::UnregisterFormat(Strova::Key("VST2"));
}
} // namespace
