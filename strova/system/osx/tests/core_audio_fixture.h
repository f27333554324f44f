#pragma once
#include "platform/audio/fake.h"
#include "strova/system/osx/core_audio.h"
#include "strova/system/osx/tests/app_test_product.h"
#include "testing/system_log_lines.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace CoreAudioTest
{
using namespace Strova;
using namespace Strova::System;
using OSX::CoreAudio;

// A client that writes down what the host tells it and, in each block, fills output
// pointer k with 1000 * (k + 1) + frame.
class RecordingClient final : public Strova::System::Detail::PassiveClient
{
public:
    void OnSetIO(u32 inputs, u32 outputs) override
    {
        Note("OnSetIO " + std::to_string(inputs) + " " + std::to_string(outputs));
        m_inputs = inputs;
        m_outputs = outputs;
    }
    void OnSetBufferSize(u32 frames) override { Note("OnSetBufferSize " + std::to_string(frames)); }
    void OnSetSampleRate(float rate) override
    {
        Note("OnSetSampleRate " + std::to_string(static_cast<long>(rate)));
    }

    void OnProcess(u32 frames, const AudioPlugin::EventBuffer& input, AudioPlugin::EventBuffer& output,
                   const float** inputs, float** outputs) override;

    // Runs at the start of every block, before the outputs are written.
    std::function<void(u32 block)> duringBlock;

    std::vector<std::string> TakeNotes()
    {
        std::lock_guard<std::mutex> lock(m_guard);
        return std::exchange(m_notes, {});
    }

    // What the last block saw; read only while no block runs.
    u32 lastFrames = 0;
    std::vector<std::vector<float>> lastInputs;
    std::vector<AudioPlugin::Event> lastEvents;
    // Every block's events, in the order they came.
    std::vector<AudioPlugin::Event> allEvents;
    AudioPlugin::EventBuffer lastInputBuffer;
    bool outputBufferWasEmpty = true;
    std::atomic<u32> blocks{0};
    std::atomic<u64> eventsSeen{0};

private:
    void Note(std::string note)
    {
        std::lock_guard<std::mutex> lock(m_guard);
        m_notes.push_back(std::move(note));
    }

    std::mutex m_guard;
    std::vector<std::string> m_notes;
    u32 m_inputs = 0;
    u32 m_outputs = 0;
};

// The application object on its fakes, a fake audio device list and fake MIDI services,
// and a host with a RecordingClient that the test starts when it likes.
class CoreAudioFixture : public AppTest::AppFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The host, built on the devices added so far.
    CoreAudio& MakeHost();
    void Tick(u32 ticks = 1) { loop.Advance(25.0 * ticks); }
    // The "System" channel's lines since SetUp.
    std::vector<std::string> SystemLog() const { return m_log->Get(); }

    Platform::Audio::Fake& hardware = fakes.audio;
    Platform::Midi::Fake& midi = fakes.midi;
    CoreAudio* host = nullptr;
    RecordingClient* client = nullptr;
    Instance::InstanceList hosts;

private:
    std::unique_ptr<Testing::SystemLogLines> m_log;
};

std::vector<float> Interleaved(u32 channels, u32 frames, float base);
// A fake device of that name, as the fake's defaults make it unless `change` says otherwise.
Platform::Audio::Fake::Description
Described(const char* name, const std::function<void(Platform::Audio::Fake::Description&)>& change = {});
Array<wchar_t> Wide(const char* text);
} // namespace CoreAudioTest
