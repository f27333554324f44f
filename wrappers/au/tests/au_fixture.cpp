/*
 * Supplies the product under test and the fixture that drives it. The wrapper calls OnConfigure
 * and OnCreate below, which take their answers from one shared Product record; the client they
 * make logs its calls and rendered blocks into the same record. A test therefore sets fields in
 * the record before it opens an instance and reads the results there afterwards. SetUp starts each
 * test with a new record, and TearDown checks that instances, clients and Core Foundation objects
 * are all gone.
 */
#include "wrappers/au/tests/au_fixture.h"

#include "strova/system/osx/tests/window/recording_client.h"

#include <cstdio>
#include <cstring>

namespace AuTest
{
// Made at the first use and kept for the process, so whatever a test leaves in it stays until the
// next SetUp replaces it.
Product& The()
{
    static Product product;
    return product;
}

// Makes a 640 by 480 window whose client refuses keys. The position of 100, 100 is there to be
// ignored when the window becomes an editor. The record keeps a reference to the client so that
// tests can give it to other windows, and TearDown has to drop it.
Window& RecordingClient::OnOpenEditor()
{
    The().log.push_back("OnOpenEditor");
    // Notes whether the wrapper's current plug-in is this client's host at this very moment; a
    // later look would find it cleared.
    The().editorPluginSet.push_back(Common::AudioPluginImplementation::st_plugin == &m_host);
    Window* window = Window::Create(kWindowTitleBar, false);
    auto* client = new (*Strova::Detail::kStandardAllocator) WindowTest::RecordingClient();
    client->handlesKeys = false;
    The().windowClient = client;
    window->SetClient(*client);
    window->SetRect(100, 100, 640, 480);
    return *window;
}

void RecordingClient::OnGetPluginChunk(Array<u8>& chunk)
{
    The().log.push_back("OnGetPluginChunk");
    for (u8 b : The().chunk)
        chunk.Push(b);
}

// Copies the bytes, so a test can compare them after the call, whatever became of the caller's
// buffer.
void RecordingClient::OnSetPluginChunk(ArrayViewOfType<const u8> chunk)
{
    The().log.push_back("OnSetPluginChunk " + std::to_string(chunk.size));
    The().storedChunk.assign(chunk.data, chunk.data + chunk.size);
}

// The counts are kept because OnProcess walks its channel pointers by them; they must match the
// arrays it is given.
void RecordingClient::OnSetIO(u32 inputs, u32 outputs)
{
    m_inputs = inputs;
    m_outputs = outputs;
    The().log.push_back("OnSetIO " + std::to_string(inputs) + " " + std::to_string(outputs));
}

void RecordingClient::OnSetBufferSize(u32 frames) { The().log.push_back("OnSetBufferSize " + std::to_string(frames)); }

void RecordingClient::OnSetSampleRate(float rate)
{
    // Any float, also one no int holds.
    char text[32];
    // Writes 44100 as "44100", where std::to_string would add six decimals; the tests compare this
    // text.
    std::snprintf(text, sizeof text, "%g", double(rate));
    The().log.push_back(std::string("OnSetSampleRate ") + text);
}

// Pushes the characters alone, without a closing zero.
void RecordingClient::OnGetParameterInfo(u32 index, Array<char>& name) const
{
    const std::string text = The().parameterName + std::to_string(index);
    for (char c : text)
        name.Push(c);
}

void RecordingClient::OnSetParameterValue(u32 index, float value)
{
    // The value gets six decimals here, so 0.25 for parameter 5 is logged as "OnSetParameterValue
    // 5 0.250000".
    The().log.push_back("OnSetParameterValue " + std::to_string(index) + " " + std::to_string(value));
}

// Records what came in, if the record asks for it, then fills each channel with a constant that
// names channel and block: in the first block 1.001 and 2.001, in the second 1.002 and 2.002.
// Blocks are counted even when nothing is recorded. From block 1000 on the fraction runs into the
// next channel's number.
void RecordingClient::OnProcess(u32 frames, const AudioPlugin::EventBuffer& input, AudioPlugin::EventBuffer&,
                                const float** inputs, float** outputs)
{
    ++m_blocks;
    if (The().record)
    {
        std::vector<u64> events;
        for (u32 i = 0; i < input.count; ++i)
            events.push_back(input.events[i].bits);
        The().blocks.push_back(events);
        The().frames.push_back(frames);
        The().transports.push_back(input);
        The().flushed.push_back(FlushesDenormals());
        // Only the addresses are kept, for comparing which buffers were used; the samples behind
        // them may change after the call.
        The().lastInputs.assign(inputs, inputs + m_inputs);
        // Read before the outputs are written: without host memory they share our buffers.
        The().firstInputSamples.clear();
        for (u32 i = 0; i < m_inputs; ++i)
            The().firstInputSamples.push_back(frames ? inputs[i][0] : 0);
    }
    for (u32 k = 0; k < m_outputs; ++k)
        for (u32 i = 0; i < frames; ++i)
            outputs[k][i] = static_cast<float>(k + 1) + static_cast<float>(m_blocks) / 1000.0f;
}

// A property listener whose user data must be a vector of strings; a change of property 8 in scope
// 0, element 0 is added as "8/0/0".
void Listen(void* user, ::AudioUnit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element)
{
    auto* log = static_cast<std::vector<std::string>*>(user);
    log->push_back(std::to_string(id) + "/" + std::to_string(scope) + "/" + std::to_string(element));
}

namespace
{
void RecordEvent(const AudioUnitEvent& event) { The().automation.push_back(event); }
} // namespace

void AuFixture::SetUp()
{
    The() = Product();
    Testing::AppFixture::SetUp();
    TsGetAudioUnitHooks().eventNotified = &RecordEvent;
    // Counted last, after the base has set itself up, and compared before the base is torn down,
    // so only objects the test itself leaves behind make a difference.
    m_cfBefore = TsCFLiveObjects();
}

void AuFixture::TearDown()
{
    The().windowClient = Reference<Window::Client>();
    TsGetAudioUnitHooks() = TsAudioUnitHooks();
    EXPECT_FALSE(AU::IsAwake()) << "an instance was left open";
    EXPECT_EQ(The().clientsAlive, 0);
    EXPECT_EQ(TsCFLiveObjects(), m_cfBefore) << "Core Foundation objects leaked";
    Testing::AppFixture::TearDown();
}

// Returns an open block the caller must Close, or null when there is nothing left to close.
AudioComponentPlugInInterface* AuFixture::Open()
{
    AudioComponentPlugInInterface* block = AudioUnitFactory(nullptr);
    if (!block) return nullptr;
    if (block->Open(block, m_instance) != 0)
    {
        // As a host's framework does with a component that failed to open.
        block->Close(block);
        return nullptr;
    }
    return block;
}

void AuFixture::Close(AudioComponentPlugInInterface* block) { block->Close(block); }

// Needs a block that was opened and not yet closed. The pointer is copied out as bytes, since the
// record's type doesn't declare it.
Strova::System::AudioUnit& AuFixture::UnitOf(AudioComponentPlugInInterface* block)
{
    // The instance's pointer follows the interface record.
    Strova::System::AudioUnit* unit;
    std::memcpy(&unit, reinterpret_cast<const char*>(block) + sizeof *block, sizeof unit);
    return *unit;
}

ComponentResult AuFixture::Entry(SInt16 selector, void* storage, std::vector<long> arguments)
{
    // One zeroed buffer holds the header and the arguments behind it, aligned for long. The
    // instance is always the first parameter and the caller's arguments follow it.
    std::vector<long> words(sizeof(ComponentParameters) / sizeof(long) + arguments.size() + 1);
    auto* p = reinterpret_cast<ComponentParameters*>(words.data());
    p->what = selector;
    // The size in bytes counts the instance too: with 8-byte longs, five arguments give 48. The
    // field is a single byte, which is enough for up to 30 arguments.
    p->paramSize = static_cast<UInt8>(sizeof(long) * (arguments.size() + 1));
    p->params[0] = reinterpret_cast<long>(m_instance);
    for (std::size_t i = 0; i < arguments.size(); ++i)
        p->params[i + 1] = arguments[i];
    return AudioUnitEntry(p, storage);
}

// The size is passed by value, so what the method writes back to it is lost to the caller.
OSStatus AuFixture::GetProperty(AudioComponentPlugInInterface* block, UInt32 id, UInt32 scope, UInt32 element,
                                void* data, UInt32 size)
{
    using Get = OSStatus (*)(void*, UInt32, UInt32, UInt32, void*, UInt32*);
    return Method<Get>(block, kAudioUnitGetPropertySelect)(block, id, scope, element, data, &size);
}
} // namespace AuTest

namespace Strova::System
{
// Reads the record at each configuration, so a parameter count changed while an instance is open
// waits for the next one.
void AudioPlugin::OnConfigure(Configuration& configuration)
{
    ++AuTest::The().configured;
    AuTest::The().log.push_back("OnConfigure");
    configuration.parameters = AuTest::The().parameters;
    configuration.instrument = 1;
}

// A null return makes the open fail, which is how tests refuse a client. The channel counts are
// written here, after OnConfigure, so an instance takes the ones the record holds when it is made.
AudioPlugin::Client* AudioPlugin::OnCreate(AudioPlugin& host, const Configuration& configuration)
{
    if (!AuTest::The().createClient) return nullptr;
    auto& record = const_cast<Configuration&>(configuration);
    record.inputs = AuTest::The().inputs;
    record.outputs = AuTest::The().outputs;
    return new (*Strova::Detail::kStandardAllocator) AuTest::RecordingClient(host);
}
} // namespace Strova::System
