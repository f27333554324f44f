#pragma once
#include "strova/core/reference.h"
#include "strova/system/osx/audio_plugin.h"
#include "strova/system/osx/window.h"

namespace Strova::System::Common
{
template <class T> class Standalone;

// The host of the standalone program, without a device of its own: the device host builds
// on it, and a program that drives the product by itself can use it as it is. It joins the
// instance list when built; the list's reference is released by whoever unlinks it. Such a
// program opens each block it hands the client's OnProcess with a
// System::ScopedFlushDenormals, as the device host's callback does. Every call is made on
// the main thread, except GetClient, which any thread may make.
template <> class Standalone<AudioPlugin> : public AudioPlugin
{
public:
    Standalone(Object& library, Instance::InstanceList& list) : m_library(&library) { list.Append(*this); }
    ~Standalone() override = default;

    Object& GetLibrary() override { return *m_library; }
    Client* GetClient() override { return m_client; }
    // The caller keeps the reference it took; the host only points at the client.
    // Thread: only while paused.
    void SetClient(Client* client) { m_client = client; }

    void OpenEditor() override
    {
        if (!m_editor.IsNull() || !m_client) return;
        m_editor = &m_client->OnOpenEditor();
    }
    void CloseEditor() override
    {
        if (m_editor.IsNull()) return;
        // The client hears of it only once the window is no longer held.
        m_editor = Reference<Window>();
        if (m_client) m_client->OnCloseEditor();
    }
    const Reference<Window>& GetEditor() const { return m_editor; }

    // Without a device there are no ports, devices, channels, sizes or rates to offer.
    Array<Array<wchar_t>> GetMidiPorts(bool) const override { return {}; }
    void EnableMidiPort(bool, u32, bool) override {}
    bool MidiPortEnabled(bool, u32) const override { return false; }
    Array<Array<wchar_t>> GetAudioDevices() const override { return {}; }
    void SetAudioDevice(const Array<wchar_t>&) override {}
    Array<wchar_t> GetAudioDevice() const override { return {}; }
    Array<u32> GetBufferSizes() const override { return {}; }
    void SetBufferSize(u32) override {}
    u32 GetBufferSize() const override { return 0; }
    Array<float> GetSampleRates() const override { return {}; }
    void SetSampleRate(float) override {}
    float GetSampleRate() const override { return 0; }
    Array<Array<wchar_t>> GetAudioChannels(bool) const override { return {}; }
    void EnableAudioChannel(bool, u32, bool) override {}
    bool AudioChannelEnabled(bool, u32) const override { return false; }

    // A standalone program has no host to tell.
    void ReportProcessingDelay(u32) override {}
    void ReportParametersChanged() override {}
    void BeginAutomation(u32) override {}
    void Automate(u32, float) override {}
    void EndAutomation(u32) override {}

    // The device host starts and stops its device here.
    virtual void OnStart() {}
    virtual void OnStop() {}

private:
    Object* m_library;
    Client* m_client = nullptr;
    Reference<Window> m_editor;
};
} // namespace Strova::System::Common
