#pragma once
#include "platform/audiounit/audio_unit.h"
#include "strova/core/the.h"
#include "wrappers/au/audio_plugin_implementation.h"

#include <atomic>
#include <vector>

namespace Strova::System
{
// The process's share of the Audio Unit builds: the configuration the product filled once,
// the application object and the "Default" text the presets hand out. Every live instance
// holds a reference; the last one going destroys it, and the next Open configures afresh.
class AU : public Singleton<AU>
{
public:
    AU();
    ~AU() override;

    // Takes a reference, building and configuring it when there is none.
    static AU& Open();
    static void Close();

    AudioPlugin::Configuration configuration;
    CFStringRef defaultName = nullptr;
    // Counts the configurations made, for tests.
    static u32 st_configured;
    // The product's start-up, run before the first configuration of the process.
    static void (*st_startup)();
};

class PluginView;

class AudioUnit final : public Common::AudioPluginImplementation
{
public:
    struct Parameter
    {
        AudioUnitParameterInfo info;
        float value;
    };
    struct PropertyListener
    {
        AudioUnitPropertyID id;
        AudioUnitPropertyListenerProc procedure;
        void* userData;
    };
    static constexpr u32 kEventCapacity = 128;
    // Room past a full buffer for notes and what ends them, which a dense controller stream
    // must not crowd out: a note whose end is lost hangs.
    static constexpr u32 kNoteRoom = 128;
    // Frames a host may ask for per render call at most.
    static constexpr u32 kMaximumFramesLimit = 65536;
    // An event's offset reaches no further: a larger call goes to the client in pieces.
    static constexpr u32 kPieceFrames = AudioPlugin::Event::kMaxOffset + 1;

    AudioUnit(AudioComponentInstance instance, AudioPlugin::Configuration& configuration);
    ~AudioUnit() override;

    // False when the product made no client: the instance is unusable and must be closed.
    bool IsValid() const { return m_valid; }

    Object& GetLibrary() override;
    void OpenEditor() override;
    void CloseEditor() override;
    u32 GetBufferSize() const override { return m_maximumFrames; }
    float GetSampleRate() const override { return static_cast<float>(m_format.mSampleRate); }
    Array<Array<wchar_t>> GetAudioChannels(bool output) const override;
    void ReportProcessingDelay(u32 frames) override;
    void BeginAutomation(u32 index) override;
    void Automate(u32 index, float value) override;
    void EndAutomation(u32 index) override;
    // The host view takes the editor's size.
    bool OnSetSize(s32 width, s32 height) override;
    void OnUpdateDisplay() override;

    // The host's calls. Thread: main thread, except Render and the event calls (render thread,
    // or any thread for the event calls).
    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, UInt32* size,
                             Boolean* writable) const;
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data,
                         UInt32* size);
    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* data,
                         UInt32 size);
    OSStatus AddPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc procedure, void* userData);
    // Whatever procedure is given: one listener per identifier.
    OSStatus RemovePropertyListener(AudioUnitPropertyID id);
    OSStatus GetParameter(AudioUnitParameterID id, AudioUnitParameterValue* value) const;
    OSStatus SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value, UInt32 offset);
    OSStatus ScheduleParameters(const AudioUnitParameterEvent* events, UInt32 count);
    OSStatus Reset();
    OSStatus MIDIEvent(UInt32 status, UInt32 data1, UInt32 data2, UInt32 offset);
    OSStatus Render(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* time, UInt32 bus, UInt32 frames,
                    AudioBufferList* data);

    // Calls the listener of that property, if any; true when one was called.
    bool PropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element);

    AudioComponentInstance GetComponentInstance() const { return m_instance; }
    // The events that found their block's buffer full, since construction.
    u64 GetDroppedEvents() const { return m_droppedTotal.load(); }
    // The host view made last, or null; the views alive, which the instance's end detaches.
    PluginView* GetEditorView() const { return m_editorView; }
    void AddView(PluginView& view);
    void RemoveView(PluginView& view);
    // Closes every view of this instance except `view`.
    void CloseViewsBut(PluginView& view);

private:
    void SetMaximumFrames(u32 frames);
    void SetRate(double rate);
    // False when the event found no room and was dropped. The offset is kept whole beside
    // the event, whose own holds 14 bits.
    bool Append(AudioPlugin::Event event, u32 offset);
    // A call of more frames than an event's offset reaches, in pieces; each event goes to the
    // piece its offset falls in.
    // From frame `wrapAt` on (when below `frames`) the beat goes on from `wrapBeat`.
    void ProcessInPieces(Client& client, u32 frames, const u32* offsets, u32 wrapAt, double wrapBeat);
    CFMutableDictionaryRef CopyClassInfo();
    OSStatus SetClassInfo(CFTypeRef info);

    static OSStatus NullInput(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                              AudioBufferList*);
    static OSStatus DefaultBeatAndTempo(void*, Float64* beat, Float64* tempo);
    static OSStatus DefaultTransportState(void*, Boolean* playing, Boolean*, Float64*, Boolean*, Float64*, Float64*);

    AudioComponentInstance m_instance;
    bool m_valid = false;
    u32 m_inputs = 0;
    u32 m_outputs = 0;
    u32 m_latency = 0;
    std::vector<u32> m_parameterIds;
    std::vector<Parameter> m_parameters;
    HostCallbackInfo m_host{};
    // Sorted by identifier.
    std::vector<PropertyListener> m_listeners;
    AURenderCallbackStruct m_input{};
    bool m_inPlace = false;
    // Room for a buffer per input channel.
    std::vector<unsigned char> m_inputListBytes;
    AudioStreamBasicDescription m_format{};
    u32 m_maximumFrames = 0;
    std::vector<AUChannelInfo> m_layouts;
    std::vector<std::vector<float>> m_channels;
    std::vector<const float*> m_inputPointers;
    std::vector<float*> m_outputPointers;
    // Two buffers filled in turn; a slot of 0 is not written yet (no event is all zero bits:
    // a parameter event has bit 0, a MIDI event a status byte). The fill state is the buffer's
    // index in bit 31 and its count below.
    u64 m_events[2][kEventCapacity + kNoteRoom]{};
    u32 m_offsets[2][kEventCapacity + kNoteRoom]{};
    u64 m_pieceEvents[kEventCapacity + kNoteRoom]{};
    std::vector<const float*> m_pieceInputs;
    std::vector<float*> m_pieceOutputs;
    std::atomic<u32> m_fill{0};
    std::atomic<u32> m_dropped{0};
    // A bit per parameter whose change found the buffer full: the next block hands the client
    // its stored value instead, so the host's last value is the client's.
    std::vector<std::atomic<u64>> m_pendingParameters;
    // The render thread's: a bit per parameter whose stored value the last block handed over,
    // and those this block owes so again.
    std::vector<u64> m_restated;
    std::vector<u64> m_owed;
    bool m_restating = false;
    std::atomic<u64> m_droppedTotal{0};
    AudioPlugin::EventBuffer m_block;
    double m_lastSampleTime = -1.0;
    Array<u8> m_state;
    PluginView* m_editorView = nullptr;
    std::vector<PluginView*> m_views;
};
} // namespace Strova::System
