#pragma once
#include "strova/core/array.h"
#include "strova/core/function.h"
#include "strova/core/list.h"
#include "strova/core/object.h"
#include "strova/core/tuple.h"

#include <bit>

namespace Strova::System
{
class Window;

// An item of the process-wide list of live hosts: the standalone host and every plug-in
// instance a host makes join it when they are built.
class Instance : public Item<Instance, ListPolicy<true, true>>
{
public:
    using InstanceList = List<Instance, ListPolicy<true, true>>;
    // Thread: main thread.
    static InstanceList& GetList();
};

// The host side of the product: the standalone audio host, or a plug-in wrapper. Each
// "Thread:" tag here and in Client covers the declarations after it up to the next blank
// line: "main thread", "audio thread", "any thread", or "only while paused" (never while
// OnProcess can run).
class AudioPlugin : public Instance
{
public:
    static const ObjectClass kObjectType;

    class Client;

    using MenuEntry = Tuple<Array<wchar_t>, FnOfType<void()>, wchar_t>;

    // What the product announces, filled by OnConfigure before anything is made.
    struct Configuration
    {
        // Added to the standalone program's application menu in order: title, action, key
        // equivalent (0 for none).
        Array<MenuEntry> menuEntries;
        u8 editor = 1;
        // The standalone program brings itself to the front at start-up.
        u8 activate = 1;
        u32 uniqueIdentifier = 0;
        Array<char> vendorName;
        Array<char> productName;
        // An instrument receives notes; 0 announces an effect.
        u8 instrument = 0;
        u8 inputs = 2;
        u8 outputs = 2;
        u16 parameters = 0;
    };

    // One MIDI message or parameter change of a block, as a 64-bit word. Its functions
    // only pack and unpack bits. Thread: any thread.
    struct Event
    {
        u64 bits = 0;

        static constexpr u32 kMidi = 0;
        static constexpr u32 kParameter = 1;
        static constexpr u32 kMaxOffset = 16383;

        static constexpr Event Midi(u32 offset, u32 port, u8 status, u8 data1, u8 data2)
        {
            return {static_cast<u64>(kMidi) | (static_cast<u64>(offset & kMaxOffset) << 1) |
                    (static_cast<u64>(port & 0xFFFF) << 16) | (static_cast<u64>(status) << 32) |
                    (static_cast<u64>(data1) << 40) | (static_cast<u64>(data2) << 48)};
        }
        static constexpr Event Parameter(u32 offset, u32 parameter, float value)
        {
            return {static_cast<u64>(kParameter) | (static_cast<u64>(offset & kMaxOffset) << 1) |
                    (static_cast<u64>(parameter & 0xFFFF) << 16) |
                    (static_cast<u64>(std::bit_cast<u32>(value)) << 32)};
        }

        constexpr u32 GetKind() const { return static_cast<u32>(bits & 1); }
        // Bit 15 is reserved: the offset is bits 1 to 14 alone.
        constexpr u32 GetOffset() const { return static_cast<u32>((bits >> 1) & kMaxOffset); }
        // The MIDI port, or the parameter index.
        constexpr u32 GetIndex() const { return static_cast<u32>((bits >> 16) & 0xFFFF); }
        constexpr u8 GetStatus() const { return static_cast<u8>(bits >> 32); }
        constexpr u8 GetData1() const { return static_cast<u8>(bits >> 40); }
        constexpr u8 GetData2() const { return static_cast<u8>(bits >> 48); }
        constexpr float GetValue() const { return std::bit_cast<float>(static_cast<u32>(bits >> 32)); }
        // A note, or a message that ends sounds (sustain, sostenuto, all sound off, reset
        // controllers, all notes off): a buffer that drops one leaves a note hanging.
        constexpr bool StartsOrEndsNotes() const
        {
            if (GetKind() != kMidi) return false;
            const u8 kind = GetStatus() & 0xF0;
            if (kind == 0x80 || kind == 0x90) return true;
            const u8 controller = GetData1();
            return kind == 0xB0 && (controller == 64 || controller == 66 || controller == 120 || controller == 121 ||
                                    controller == 123);
        }
    };
    static_assert(sizeof(Event) == 8);

    // A block's events and the host's transport, handed to OnProcess.
    struct EventBuffer
    {
        u8 playing = 0;
        // Beats per second.
        double tempo = 2.0;
        double position = 0;
        Event* events = nullptr;
        u32 count = 0;
    };

    // Thread: main thread.
    AudioPlugin() { m_class = &kObjectType; }
    // The platform's library object (the application object).
    virtual Object& GetLibrary() = 0;

    // The client that OnCreate gave, or null before it; the host's own callback asks for
    // it once per block. Thread: any thread.
    virtual Client* GetClient() = 0;

    // The device and port settings, the editor and what the client tells the host.
    // Thread: main thread.
    virtual void OpenEditor() = 0;
    virtual void CloseEditor() = 0;
    // Names of the MIDI input (false) or output (true) ports.
    virtual Array<Array<wchar_t>> GetMidiPorts(bool output) const = 0;
    virtual void EnableMidiPort(bool output, u32 index, bool enable) = 0;
    // False for an index past the end.
    virtual bool MidiPortEnabled(bool output, u32 index) const = 0;
    virtual Array<Array<wchar_t>> GetAudioDevices() const = 0;
    // Selects the device of exactly that name.
    virtual void SetAudioDevice(const Array<wchar_t>& name) = 0;
    virtual Array<wchar_t> GetAudioDevice() const = 0;
    virtual Array<u32> GetBufferSizes() const = 0;
    virtual void SetBufferSize(u32 frames) = 0;
    virtual u32 GetBufferSize() const = 0;
    virtual Array<float> GetSampleRates() const = 0;
    virtual void SetSampleRate(float rate) = 0;
    virtual float GetSampleRate() const = 0;
    virtual Array<Array<wchar_t>> GetAudioChannels(bool output) const = 0;
    // Includes or leaves out that channel in the blocks the client processes.
    virtual void EnableAudioChannel(bool output, u32 index, bool enable) = 0;
    virtual bool AudioChannelEnabled(bool output, u32 index) const = 0;
    // Optional bool properties (OnGetProperty2 / OnSetProperty2 at ControlPanelAddress):
    // whether the current device has a control panel of its own, and the request that opens
    // it. A host that answers neither (ALSA) has no control panel.
    static constexpr Key kHasControlPanel{"HasControlPanel"};
    static constexpr Key kShowControlPanel{"ShowControlPanel"};
    static Address ControlPanelAddress(Key key)
    {
        return Address(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<bool>::value), key);
    }
    // The client's latency in frames.
    virtual void ReportProcessingDelay(u32 frames) = 0;
    virtual void ReportParametersChanged() = 0;
    // A user gesture on a parameter: begin, values, end.
    virtual void BeginAutomation(u32 parameter) = 0;
    virtual void Automate(u32 parameter, float value) = 0;
    virtual void EndAutomation(u32 parameter) = 0;

    // Product hooks, defined by the product: OnConfigure fills the configuration once per
    // process; OnCreate makes a new client for the host (the caller retains it) and may set
    // the configuration's channel counts to the client's. Thread: main thread.
    static void OnConfigure(Configuration& configuration);
    static Client* OnCreate(AudioPlugin& host, const Configuration& configuration);
};

// The product side, driven by the host. Every call is on the main thread except OnProcess,
// which runs once per block on the audio thread.
class AudioPlugin::Client : public Object
{
public:
    // Its life, the editor and the stored state. Thread: main thread.
    // Once, after the client is made and attached to the host.
    virtual void OnInit() = 0;
    // Once, before the host lets it go.
    virtual void OnDeinit() = 0;
    // Makes the editor and answers the window that shows it; the host keeps a reference
    // until it closes the editor.
    virtual Window& OnOpenEditor() = 0;
    // After the host has dropped that window.
    virtual void OnCloseEditor() = 0;
    virtual void OnGetPluginChunk(Array<u8>& chunk) = 0;
    virtual void OnSetPluginChunk(ArrayViewOfType<const u8> chunk) = 0;

    // Each of these comes before processing, whenever its value changes: the channel
    // buffers OnProcess gets, the most frames a block holds, the rate.
    // Thread: only while paused.
    virtual void OnSetIO(u32 inputs, u32 outputs) = 0;
    virtual void OnSetBufferSize(u32 frames) = 0;
    virtual void OnSetSampleRate(float rate) = 0;

    // The parameters. Thread: main thread.
    virtual void OnGetParameterInfo(u32 index, Array<char>& name) const = 0;
    virtual float OnGetParameterValue(u32 index) const = 0;
    virtual void OnSetParameterValue(u32 index, float value) = 0;

    // One block.
    // - `frames` may be below the last OnSetBufferSize (a device that gave a short
    //   buffer), never above it.
    // - `inputs` and `outputs` hold one block per channel of the last OnSetIO, each of
    //   `frames` samples, valid only during the call: a pause may move them.
    // - An output block still holds the last block's samples until the client writes it:
    //   a client with nothing to play writes silence.
    // - `input` lists the block's events in arrival order (valid during the call); `output`
    //   arrives without events, and a client that emits events points it at storage of its
    //   own.
    // - Denormal floats are flushed to zero for the length of the call.
    // - From inside, call only what is tagged "audio thread" or "any thread" and never
    //   waits: no lock, no allocation, no file or system call, none of the host's
    //   main-thread settings (their pause would wait for this very block to end).
    // Thread: audio thread.
    virtual void OnProcess(u32 frames, const EventBuffer& input, EventBuffer& output, const float** inputs,
                           float** outputs) = 0;

    // No host asks. Thread: main thread.
    virtual void OnGetNumParameters() const {}
};

namespace Detail
{
// A client that answers every call with nothing: a start for clients that use few calls.
class PassiveClient : public AudioPlugin::Client
{
public:
    void OnInit() override {}
    void OnDeinit() override {}
    // No editor: the host keeps the null window.
    Window& OnOpenEditor() override;
    void OnCloseEditor() override {}
    void OnGetPluginChunk(Array<u8>&) override {}
    void OnSetPluginChunk(ArrayViewOfType<const u8>) override {}
    void OnSetIO(u32, u32) override {}
    void OnSetBufferSize(u32) override {}
    void OnSetSampleRate(float) override {}
    void OnGetParameterInfo(u32, Array<char>&) const override {}
    float OnGetParameterValue(u32) const override { return 0; }
    void OnSetParameterValue(u32, float) override {}
    void OnProcess(u32, const AudioPlugin::EventBuffer&, AudioPlugin::EventBuffer&, const float**,
                   float**) override
    {
    }
};
} // namespace Detail
} // namespace Strova::System
