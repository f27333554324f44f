#pragma once
#include "strova/system/osx/audio_plugin.h"

#include <string>
#include <vector>

namespace Testing
{
// A plug-in host: it keeps the client it is given, offers the MIDI ports it is given, records
// the latencies it is told, counts name changes and records automation gestures. Header only;
// users link strova_system_osx.
class RecordingAudioHost final : public Strova::System::AudioPlugin
{
public:
    using Names = Strova::Array<Strova::Array<wchar_t>>;
    Object& GetLibrary() override { return *this; }
    Client* GetClient() override { return client; }
    void OpenEditor() override {}
    void CloseEditor() override {}
    Names GetMidiPorts(bool output) const override { return midiPorts[output ? 1 : 0]; }
    void EnableMidiPort(bool, Strova::u32, bool) override {}
    bool MidiPortEnabled(bool, Strova::u32) const override { return false; }
    Names GetAudioDevices() const override { return Names(); }
    void SetAudioDevice(const Strova::Array<wchar_t>&) override {}
    Strova::Array<wchar_t> GetAudioDevice() const override { return {}; }
    Strova::Array<Strova::u32> GetBufferSizes() const override { return {}; }
    void SetBufferSize(Strova::u32) override {}
    Strova::u32 GetBufferSize() const override { return 64; }
    Strova::Array<float> GetSampleRates() const override { return {}; }
    void SetSampleRate(float) override {}
    float GetSampleRate() const override { return 44100; }
    Names GetAudioChannels(bool) const override { return Names(); }
    void EnableAudioChannel(bool, Strova::u32, bool) override {}
    bool AudioChannelEnabled(bool, Strova::u32) const override { return false; }
    void ReportProcessingDelay(Strova::u32 frames) override { delays.push_back(frames); }
    void ReportParametersChanged() override { ++changes; }
    void BeginAutomation(Strova::u32 p) override { log.push_back("begin " + std::to_string(p)); }
    void Automate(Strova::u32 p, float) override { log.push_back("value " + std::to_string(p)); }
    void EndAutomation(Strova::u32 p) override { log.push_back("end " + std::to_string(p)); }

    Client* client = nullptr;
    // The MIDI input ports, then the output ports, by index.
    Names midiPorts[2];
    std::vector<Strova::u32> delays;
    int changes = 0;
    std::vector<std::string> log;
};

} // namespace Testing
