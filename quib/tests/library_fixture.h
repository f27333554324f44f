#pragma once
#include "quib/instance.h"
#include "quib/library.h"
#include "quib/tests/app_fixture.h"
#include "quib/tests/fake_toolkit.h"

#include <string>

namespace QuibTest
{
inline constexpr Strova::u32 kProductID = 0x00627554;

// The application object and a temporary home: the user's application-support and desktop
// folders lie in a fresh folder.
class LibraryFixture : public AppFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    Strova::Reference<Quib::Library> OpenLibrary();
    std::string PrefsPath() const { return home.Native("support/Morvaine/Tessaline/prefs"); }

    TempFolder home;
};

// The product's instance as far as these tests need it.
class TestInstance final : public Quib::Instance
{
public:
    TestInstance(Strova::System::Instance& host, bool hasEditor = true);
    Strova::Object& OnCreateEditor() override { return content; }

    Testing::FakeContent content;
    // False plays a plug-in: the stored session is not its own.
    bool restores = true;

protected:
    bool RestoresStoredSession() const override { return restores; }
};

// A standalone host whose devices, channels and MIDI ports the test sets.
class FakeHost final : public Strova::System::AudioPlugin
{
public:
    using Names = Strova::Array<Strova::Array<wchar_t>>;

    Object& GetLibrary() override { return *this; }
    Client* GetClient() override { return nullptr; }
    void OpenEditor() override {}
    void CloseEditor() override {}
    Names GetMidiPorts(bool output) const override { return midi[output]; }
    void EnableMidiPort(bool output, Strova::u32 index, bool enable) override;
    bool MidiPortEnabled(bool output, Strova::u32 index) const override;
    Names GetAudioDevices() const override { return devices; }
    void SetAudioDevice(const Strova::Array<wchar_t>& name) override;
    Strova::Array<wchar_t> GetAudioDevice() const override { return device; }
    Strova::Array<Strova::u32> GetBufferSizes() const override { return bufferSizes; }
    void SetBufferSize(Strova::u32 frames) override { bufferSize = frames; }
    Strova::u32 GetBufferSize() const override { return bufferSize; }
    Strova::Array<float> GetSampleRates() const override { return sampleRates; }
    void SetSampleRate(float rate) override { sampleRate = rate; }
    float GetSampleRate() const override { return sampleRate; }
    Names GetAudioChannels(bool output) const override;
    void EnableAudioChannel(bool output, Strova::u32 index, bool enable) override;
    bool AudioChannelEnabled(bool output, Strova::u32 index) const override;
    void ReportProcessingDelay(Strova::u32) override {}
    void ReportParametersChanged() override {}
    void BeginAutomation(Strova::u32) override {}
    void Automate(Strova::u32, float) override {}
    void EndAutomation(Strova::u32) override {}
    // Answers the control-panel properties when hasControlPanel is set.
    void OnGetProperty2(Strova::Address address, void* value) override;
    void OnSetProperty2(Strova::Address address, const void* value) override;

    Names devices;
    Strova::Array<Strova::u32> bufferSizes;
    Strova::Array<float> sampleRates;
    bool hasControlPanel = false;
    // The requests to open the control panel.
    Strova::u32 controlPanelShown = 0;
    Names midi[2];
    Strova::Array<Strova::Array<wchar_t>> openPorts[2];
    Strova::Array<wchar_t> device;
    Strova::u32 bufferSize = 512;
    float sampleRate = 44100;
    Strova::u32 channels[2] = {2, 2};
    Strova::u64 enabled[2] = {3, 3};
    // Every EnableAudioChannel call.
    Strova::u32 channelCalls = 0;
};

// Not an audio host: device calls go nowhere.
class PlainHost final : public Strova::System::Instance
{
};
} // namespace QuibTest
