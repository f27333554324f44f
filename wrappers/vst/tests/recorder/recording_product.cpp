// The product side of the wrapper's test plug-ins. RECORDER_EFFECT makes the effect build.
#include "wrappers/vst/tests/recorder/recording_product.h"

#include "strova/system/base/float_mode.h"
#include "strova/system/osx/window.h"
#include "strova/system/plugin_host.h"
#include "wrappers/au/audio_plugin_implementation.h"

#include <cstring>

namespace
{
using namespace Strova;
using Strova::System::AudioPlugin;
using Testing::VstRecorder::Control;

// One record serves every instance in the loaded library, so counts add up across instances until
// RecorderReset.
Control g_control;

// Holds no state of its own: callbacks note what they were given in g_control and answer from the
// script there.
class RecordingClient final : public System::Detail::PassiveClient
{
public:
    void OnInit() override { ++g_control.inits; }
    void OnDeinit() override { ++g_control.deinits; }
    System::Window& OnOpenEditor() override
    {
        ++g_control.editorOpens;
        // The plug-in object being opened names the host's view meanwhile.
        if (System::Common::AudioPluginImplementation::st_plugin)
            g_control.parentAtOpen = System::Common::AudioPluginImplementation::st_plugin->GetParentView();
        if (!g_control.giveWindow) return PassiveClient::OnOpenEditor();
        return *System::Window::Create(0, false);
    }
    void OnCloseEditor() override { ++g_control.editorCloses; }
    void OnGetPluginChunk(Array<u8>& chunk) override
    {
        // The script must keep chunkSize within the 1200 bytes of chunk, as nothing here limits
        // it.
        chunk.Push(ArrayViewOfType<const u8>(g_control.chunk, g_control.chunkSize));
    }
    void OnSetPluginChunk(ArrayViewOfType<const u8> chunk) override
    {
        // Keeps the full size even when the copy is cut: a 1500-byte chunk records 1500 but stores
        // its first 1200 bytes.
        g_control.restoredSize = chunk.size;
        std::memcpy(g_control.restored, chunk.data, chunk.size < sizeof g_control.restored ? chunk.size : sizeof g_control.restored);
    }
    void OnSetIO(u32 inputs, u32 outputs) override
    {
        g_control.inputs = inputs;
        g_control.outputs = outputs;
    }
    void OnSetBufferSize(u32 frames) override { g_control.bufferSize = frames; }
    void OnSetSampleRate(float rate) override { g_control.sampleRate = rate; }
    void OnGetParameterInfo(u32, Array<char>& name) const override
    {
        name.Push(ArrayViewOfType<const char>(g_control.parameterName, u32(std::strlen(g_control.parameterName))));
    }
    float OnGetParameterValue(u32) const override { return g_control.value; }
    void OnSetParameterValue(u32 index, float value) override
    {
        g_control.setIndex = index;
        g_control.setValue = value;
    }
    void OnProcess(u32 frames, const AudioPlugin::EventBuffer& input, AudioPlugin::EventBuffer& output,
                   const float** inputs, float** outputs) override
    {
        // The index before the increment, so the first block is 0; blocks goes on counting after
        // the per-block arrays are full at 64.
        const int block = g_control.blocks++;
        g_control.lastBlock = input;
        if (block < 64)
        {
            g_control.blockFrames[block] = frames;
            g_control.blockPositions[block] = input.position;
            g_control.blockFlushed[block] = System::FlushesDenormals();
        }
        // receivedCount runs on across blocks until a test zeroes it; events past the 256th are
        // not stored.
        for (u32 i = 0; i < input.count && g_control.receivedCount < 256; ++i)
        {
            g_control.receivedBlock[g_control.receivedCount] = block;
            g_control.received[g_control.receivedCount++] = input.events[i];
        }
        // Needs an input and two outputs that do not overlap, since output 0 is written before
        // input 0 is read.
        if (g_control.writeFrames)
        {
            for (u32 i = 0; i < frames; ++i)
                outputs[0][i] = float(g_control.framesProcessed + i);
            std::memcpy(outputs[1], inputs[0], frames * sizeof(float));
        }
        // Added after the samples are written, so a call split into pieces gives one unbroken
        // ramp: after a first piece of 256 frames, the next starts at 256.
        g_control.framesProcessed += frames;
        if (g_control.sendCount == 0) return;
        // Hands out the script's own array, not a copy, so send must stay unchanged until the
        // wrapper has read it.
        output.events = g_control.send;
        output.count = g_control.sendCount;
        // output.count already holds the number, so clearing the script's count only silences
        // later blocks.
        if (!g_control.sendEachBlock) g_control.sendCount = 0;
    }
};
} // namespace

void AudioPlugin::OnConfigure(Configuration& configuration)
{
    ++g_control.configures;
    configuration.vendorName = Array<char>(ArrayViewOfType<const char>("A Vendor Whose Name Is Much Longer Than Sixty-Four Characters, As Hosts Allow"));
    configuration.productName = Array<char>(ArrayViewOfType<const char>("Recorder With A Name Longer Than Thirty-Two"));
    // The builds differ by one, 0x54734C6E for the instrument and 0x54734C6F for the effect, so a
    // host can tell them apart.
    configuration.uniqueIdentifier = 0x54734C6Eu + (RECORDER_EFFECT ? 1 : 0);
    configuration.instrument = RECORDER_EFFECT ? 0 : 1;
    configuration.parameters = 128;
    configuration.editor = 1;
    configuration.inputs = 2;
    configuration.outputs = 32;
}

AudioPlugin::Client* AudioPlugin::OnCreate(AudioPlugin& host, const Configuration&)
{
    ++g_control.creates;
    // The latest instance replaces the one before, so with two open a test reaches only the second
    // through host.
    g_control.host = &host;
    return new (*Strova::Detail::kStandardAllocator) RecordingClient();
}

extern "C" __attribute__((visibility("default"))) Control* RecorderControl() { return &g_control; }
// Restores script and records alike, host included, which is null until the next OnCreate;
// pointers from RecorderControl stay valid.
extern "C" __attribute__((visibility("default"))) void RecorderReset() { g_control = Control(); }
// Gives the address, not just the text, so a test can compare it with its own kPluginHost and
// learn whether both share the framework's data.
extern "C" __attribute__((visibility("default"))) const Strova::ArrayViewOfType<const char>* RecorderPluginHost()
{
    return &Strova::System::kPluginHost;
}
