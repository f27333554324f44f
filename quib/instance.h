#pragma once
#include "quib/library.h"
#include "strova/core/sequence.h"
#include "strova/core/signal.h"
#include "strova/file/property_set.h"
#include "strova/system/osx/audio_plugin.h"
#include "strova/system/common_signal.h"

namespace Quib
{
using namespace Strova;

// The maker's base of one running instance: the client that the platform wrappers drive.
// It holds the library (building it when it is the first instance), keeps the instance's
// state property set (the host's chunk and, at the end of a session, the last-session
// entry of the settings) and, under the standalone device host, the audio device, buffer
// size, sample rate, channels and MIDI ports across runs. The product derives from it.
// Main thread only; OnProcess is the product's and runs on the audio thread.
class Instance : public System::AudioPlugin::Client
{
public:
    static const ObjectClass kObjectType;

    struct MidiPorts
    {
        // The ports present now, by name, to the platform's index.
        Sequence<Array<wchar_t>, u32> ports;
        // The ports the user enabled, present or not.
        Sequence<Array<wchar_t>> enabled;
    };

    static constexpr Key kStateEntry{0x7056D06Bu};
    static constexpr Key kWindowRecord{0xEE685610u};
    static constexpr Key kDevicesChanged{0x11F3586Fu};
    static constexpr u8 kChunkTag[4] = {0x51, 0x75, 0x62, 0x00};
    static constexpr u32 kChunkVersion = 1;
    static constexpr u32 kChunkHeader = 12;

    Instance(System::Instance& host, u32 productId, ArrayViewOfType<const wchar_t> makerName,
             ArrayViewOfType<const wchar_t> productName, Key edition, bool hasEditor);
    ~Instance() override;

    void OnInit() override;
    void OnDeinit() override;
    System::Window& OnOpenEditor() override;
    void OnCloseEditor() override;
    void OnGetPluginChunk(Array<u8>& chunk) override;
    // A chunk shorter than its 12-byte header is refused.
    void OnSetPluginChunk(ArrayViewOfType<const u8> chunk) override;
    void OnSetIO(u32, u32) override {}
    void OnSetBufferSize(u32) override {}
    void OnSetSampleRate(float) override {}
    void OnGetParameterInfo(u32, Array<char>&) const override {}
    float OnGetParameterValue(u32) const override { return 0.f; }
    void OnSetParameterValue(u32, float) override {}
    void OnProcess(u32, const System::AudioPlugin::EventBuffer&, System::AudioPlugin::EventBuffer&, const float**,
                   float**) override
    {
    }
    // The product's editor content, made when an editor opens.
    virtual Object& OnCreateEditor() = 0;

    const Sequence<Array<wchar_t>, u32>& GetMidiPorts(bool output) const { return Ports(output).ports; }
    void EnableMidiPort(bool output, const Array<wchar_t>& name, bool enable);
    bool MidiPortEnabled(bool output, const Array<wchar_t>& name) const;
    void SetAudioDevice(const Array<wchar_t>& name);
    void SetBufferSize(u32 frames);
    void SetSampleRate(float rate);
    void EnableAudioChannel(bool output, u32 channel, bool enable);
    static void OnChangeDevices(void* instance);
    // Until the user chooses a device, size, rate or channel, OnDeinit stores the device setup
    // that OnInit read, not what the host made of it: a device unplugged, busy or offering
    // less for one run has the session's setup again in the next.
    // Whether the host lacks the device the stored setup names.
    bool IsStoredDeviceMissing() const;
    // Plays on `name` meanwhile, with the stored block size and rate.
    void StandInForMissingDevice(const Array<wchar_t>& name);

    File::PropertySet& GetState() { return m_state; }
    // A part of the state (`part` names it) did not read or was refused: when the state came
    // from the stored session rather than a host's chunk, that file is set aside before
    // anything writes over it (Library::KeepDamagedSession, which `tell` is handed to).
    void NoteDamagedState(ArrayViewOfType<const char> part, bool tell = true);
    // Whether the state in force was read from the stored session.
    bool IsStateFromSettings() const { return m_stateFromSettings; }
    // The host as an audio plug-in interface, or null when it is none.
    System::AudioPlugin* GetAudioPlugin() const { return Host(); }
    Signal<Key>& GetSignal() { return m_signal; }
    Library& GetLibrary() const { return *m_library; }
    u64 GetChannelMask(bool output) const { return m_channelMasks[output ? 1 : 0]; }
    bool HasEditor() const { return m_hasEditor; }

    // What the state entry keeps of the device host after the state.
    struct DeviceSetup
    {
        Array<wchar_t> device;
        u32 bufferSize = 0;
        float sampleRate = 0;
        u64 masks[2] = {0, 0};
        Array<Array<wchar_t>> enabled[2];
    };
    // Restores the state from the entry; true when a whole device setup follows it. `damaged`,
    // when given, tells whether any of it failed to read: the state, a device setup that is
    // there, or bytes after it (an entry that holds the state alone is whole).
    static bool ReadStateEntry(File::PropertySet& state, ArrayViewOfType<const u8> entry, DeviceSetup& setup,
                               bool* damaged = nullptr);
    // Restores the state from a chunk of either version; false for one shorter than its header.
    static bool ReadPluginChunk(File::PropertySet& state, ArrayViewOfType<const u8> chunk);

    static u64 GetChannelFlags(System::AudioPlugin& host, bool output);
    static void SetChannelFlags(System::AudioPlugin& host, bool output, u64 mask, u64* stored);

protected:
    // Whether the stored session is this instance's: OnInit takes it as the state and OnDeinit
    // writes it back. When not, the stored entry gives the device setup alone, the state starts
    // empty and the entry is left as it was.
    virtual bool RestoresStoredSession() const { return true; }

private:
    System::AudioPlugin* Host() const;
    MidiPorts& Ports(bool output) { return output ? m_midiOut : m_midiIn; }
    const MidiPorts& Ports(bool output) const { return output ? m_midiOut : m_midiIn; }
    void MarkDevicesChanged();

    Signal<Key> m_signal;
    File::PropertySet m_state;
    System::Instance* m_host;
    Reference<Library> m_library;
    Reference<System::Common::Callback> m_deviceListener;
    MidiPorts m_midiIn;
    MidiPorts m_midiOut;
    u64 m_channelMasks[2] = {0, 0};
    bool m_hasEditor;
    // The state in force was read from the library's settings.
    bool m_stateFromSettings = false;
    bool m_editorOpen = false;
    // The device setup OnInit read (its MIDI ports are kept in the two `enabled` sets).
    DeviceSetup m_storedSetup;
    bool m_keepStoredSetup = false;
};
} // namespace Quib
