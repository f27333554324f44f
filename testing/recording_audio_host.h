#pragma once
#include "strova/system/osx/audio_plugin.h"

#include <vector>

namespace Testing
{
// A plug-in host for a product instance: it keeps the client it is given and records the
// latencies it is told. Header only; users link strova_system_osx.
class RecordingAudioHost final : public Strova::System::AudioPlugin
{
public:
    using Names = Strova::Array<Strova::Array<wchar_t>>;
    Object& GetLibrary() override { return *this; }
    Client* GetClient() override { return client; }
    void OpenEditor() override {}
    void CloseEditor() override {}
    Names GetMidiPorts(bool) const override { return Names(); }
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
    void ReportParametersChanged() override {}
    void BeginAutomation(Strova::u32) override {}
    void Automate(Strova::u32, float) override {}
    void EndAutomation(Strova::u32) override {}

    Client* client = nullptr;
    std::vector<Strova::u32> delays;
};

} // namespace Testing
