#pragma once
#include "platform/audiounit/audio_unit.h"
#include "strova/system/base/float_mode.h"
#include "testing/app_fixture.h"
#include "wrappers/au/audio_unit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
AudioComponentPlugInInterface* AudioUnitFactory(const AudioComponentDescription* description);
ComponentResult AudioUnitEntry(ComponentParameters* parameters, void* storage);
}

namespace AuTest
{
using namespace Strova;
using namespace Strova::System;

// What the recording product does; reset before each test.
struct Product
{
    std::vector<std::string> log;
    bool createClient = true;
    u8 inputs = 2;
    u8 outputs = 2;
    u16 parameters = 8;
    std::vector<u8> chunk{1, 2, 3};
    std::vector<u8> storedChunk;
    std::string parameterName = "Param";
    int configured = 0;
    int clientsAlive = 0;
    int updates = 0;
    // Every block's events, and the blocks' transport.
    std::vector<std::vector<u64>> blocks;
    std::vector<u32> frames;
    std::vector<AudioPlugin::EventBuffer> transports;
    std::vector<const float*> lastInputs;
    // Per block: whether denormals were flushed.
    std::vector<bool> flushed;
    std::vector<float> firstInputSamples;
    std::vector<AudioUnitEvent> automation;
    std::vector<std::string> listened;
    // Whether the plug-in base named the host while the editor was made; the editor's
    // window client.
    std::vector<bool> editorPluginSet;
    Reference<Window::Client> windowClient;
    // Off: OnProcess only writes its outputs.
    bool record = true;
};
Product& The();

// The client: logs its calls and writes output channel k as k + 1 + the block's number / 1000.
class RecordingClient final : public Strova::System::Detail::PassiveClient
{
public:
    explicit RecordingClient(AudioPlugin& host) : m_host(host) { ++The().clientsAlive; }
    ~RecordingClient() override { --The().clientsAlive; }
    void OnInit() override { The().log.push_back("OnInit"); }
    // A window of the platform layer with a window client that handles no key; it sizes
    // itself to 640 x 480 as the product's editor does.
    Window& OnOpenEditor() override;
    void OnCloseEditor() override { The().log.push_back("OnCloseEditor"); }
    void OnGetPluginChunk(Array<u8>& chunk) override;
    void OnSetPluginChunk(ArrayViewOfType<const u8> chunk) override;
    void OnSetIO(u32 inputs, u32 outputs) override;
    void OnSetBufferSize(u32 frames) override;
    void OnSetSampleRate(float rate) override;
    void OnGetParameterInfo(u32 index, Array<char>& name) const override;
    float OnGetParameterValue(u32 index) const override { return 0.125f * (index % 8); }
    void OnSetParameterValue(u32 index, float value) override;
    void OnProcess(u32 frames, const AudioPlugin::EventBuffer& input, AudioPlugin::EventBuffer& output,
                   const float** inputs, float** outputs) override;

    AudioPlugin& m_host;
    u32 m_outputs = 0;
    u32 m_inputs = 0;
    u32 m_blocks = 0;
};

// A listener procedure that logs "id/scope/element".
void Listen(void* user, ::AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element);

class AuFixture : public Testing::AppFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // An instance through the factory and its Open; null when Open refused.
    AudioComponentPlugInInterface* Open();
    void Close(AudioComponentPlugInInterface* block);
    template <class F> F Method(AudioComponentPlugInInterface* block, SInt16 selector)
    {
        return reinterpret_cast<F>(block->Lookup(selector));
    }
    static Strova::System::AudioUnit& UnitOf(AudioComponentPlugInInterface* block);

    // The Component Manager's call with the arguments after the instance.
    ComponentResult Entry(SInt16 selector, void* storage, std::vector<long> arguments);

    OSStatus GetProperty(AudioComponentPlugInInterface* block, UInt32 id, UInt32 scope, UInt32 element, void* data,
                         UInt32 size);

    AudioComponentInstance m_instance = reinterpret_cast<AudioComponentInstance>(0x1000);
    long m_cfBefore = 0;
};
} // namespace AuTest
