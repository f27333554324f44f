#pragma once
#include "app/instance.h"
#include "quib/tests/library_fixture.h"
#include "strova/system/osx/audio_plugin.h"

#include <string>
#include <vector>

namespace AppTest
{
using Strova::u32;
using Strova::u64;
using Strova::u8;
using Tessaline::WText;

Strova::Detail::Allocator& Heap();
WText Wide(const std::string& text);
std::string Narrow(const WText& text);

// A plug-in host that keeps its client and records the latencies it is told; it is one of the
// process's live hosts while it exists.
class Host final : public Strova::System::AudioPlugin
{
public:
    using Names = Strova::Array<Strova::Array<wchar_t>>;
    Object& GetLibrary() override { return *this; }
    Client* GetClient() override { return client; }
    void OpenEditor() override {}
    void CloseEditor() override {}
    Names GetMidiPorts(bool) const override { return Names(); }
    void EnableMidiPort(bool, u32, bool) override {}
    bool MidiPortEnabled(bool, u32) const override { return false; }
    Names GetAudioDevices() const override { return Names(); }
    void SetAudioDevice(const Strova::Array<wchar_t>&) override {}
    Strova::Array<wchar_t> GetAudioDevice() const override { return {}; }
    Strova::Array<u32> GetBufferSizes() const override { return {}; }
    void SetBufferSize(u32) override {}
    u32 GetBufferSize() const override { return 64; }
    Strova::Array<float> GetSampleRates() const override { return {}; }
    void SetSampleRate(float) override {}
    float GetSampleRate() const override { return 44100; }
    Names GetAudioChannels(bool) const override { return Names(); }
    void EnableAudioChannel(bool, u32, bool) override {}
    bool AudioChannelEnabled(bool, u32) const override { return false; }
    void ReportProcessingDelay(u32 frames) override { delays.push_back(frames); }
    void ReportParametersChanged() override {}
    void BeginAutomation(u32) override {}
    void Automate(u32, float) override {}
    void EndAutomation(u32) override {}

    Client* client = nullptr;
    std::vector<u32> delays;
};

// The library's home and the product's system folders in a fresh folder: documents
// ("documents/"), desktop, shared application data ("shared/") and the user's support folder.
class Fixture : public QuibTest::LibraryFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A host joined to the process's list, and an instance made for it by the plug-in hook.
    Host& AddHost();
    Tessaline::Instance& Create(Host& host);
    // Drops an instance (and its host), as a host releasing its plug-in object does.
    void Release(Tessaline::Instance& instance);

    WText Folder(const std::string& name) const { return Wide(home.Native(name)); }
    // Writes a file below the home folder, making its folders.
    void WriteFile(const std::string& name, const std::string& bytes) const;

    Strova::System::AudioPlugin::Configuration configuration;
    std::vector<Strova::Reference<Host>> hosts;
    std::vector<Strova::Reference<Tessaline::Instance>> instances;
};
} // namespace AppTest
