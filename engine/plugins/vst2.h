#pragma once
#include "engine/plugins/editor.h"
#include "engine/plugins/plugin_event_handler.h"
#include "engine/plugins/plugin_processor.h"
#include "platform/vst/vst2.h"
#include "strova/system/common_signal.h"

// One VST 2.4 plug-in as a hosted processor. It is the only code that talks to a VST2 effect:
// it opens the effect, answers its host callback, maps parameters, programs and state, turns
// the module's events into VST MIDI and the effect's MIDI back into events, and shows the
// effect's editor.
//
// Threads: opening, closing, state, properties, texts and the editor run on the main thread;
// the process functions, the handler operations and SetParameterRT on the audio thread. The
// host callback may come on any thread; audioMasterProcessEvents is the one writer of the
// MIDI ring, the audio thread its one reader.
class VST2 final : public Tessaline::Engine::iVST2, public Tessaline::Engine::PluginEventHandler
{
public:
    using AEffect = Platform::Vst2::AEffect;
    using s32 = Strova::s32;
    class Editor;

    static constexpr const char* kEntryVST2 = "VSTPluginMain";
    static constexpr const char* kEntryVST1 = "main";
    static constexpr const char* kCanSendVstMidiEvents = "sendVstMidiEvent";
    static constexpr const char* kCanReceiveVstMidiEvents = "receiveVstMidiEvent";
    static const char* const kHostCanDos[9];
    static constexpr u8 kChunkBankCode[2] = {1, 0};
    static constexpr u8 kChunkTypeFlags[2] = {1, 3};
    static constexpr u32 kEventSlots = 32;
    // Events past the list's 32 wait here for the next block.
    static constexpr u32 kPendingSlots = 256;
    // A shell lists at most this many plug-ins.
    static constexpr u32 kShellLimit = 1024;
    static constexpr u32 kMaxParameters = 512;

    // Per thread: content preparation opens and reads plug-ins on its worker beside the main
    // thread, and a shell asks for its id on the thread that calls its entry.
    static thread_local u32 st_shellid;
    static thread_local char st_buffer[256];
    static AEffect st_null_aeffect;

    // Appends (format key, id bytes) per plug-in of the library. Thread: the caller's.
    static bool Enumurate(Strova::System::DynamicLibrary& library, Enumeration& list);
    // None when the id is not 4 bytes or the library has no entry; else an adapter, open or
    // null. Thread: main thread.
    static Strova::Reference<Tessaline::Engine::PluginProcessor> Create(Zove::Core::Access& access,
                                                                        Strova::System::DynamicLibrary& library,
                                                                        Bytes id);
    // The processor factory's entry for "so" files.
    static void RegisterFormat();

    static intptr_t AudioMasterCallback(AEffect* effect, s32 opcode, s32 index, intptr_t value, void* ptr, float opt);
    static intptr_t NullCallback(AEffect*, s32, s32, intptr_t, void*, float) { return 0; }
    static void NullProcess(AEffect*, float**, float**, s32) {}

    explicit VST2(Zove::Core::Access& access);
    ~VST2() override;

    u8 GetStatus() const override { return m_open; }
    Bytes GetPluginID() const override { return Bytes(reinterpret_cast<const u8*>(&m_uniqueId), 4); }
    Product GetProduct() const override;
    bool IsSynth() const override { return m_synth != 0; }
    u32 GetIO() const override;
    u32 GetProcessingDelay() const override { return m_latency; }
    WText GetCurrentPresetName() const override;
    bool HasEditor() const override { return (m_effect->flags & Platform::Vst2::effFlagsHasEditor) != 0; }
    Tessaline::Engine::PluginProcessor::Editor* CreateEditor(Zove::Core::Access& access,
                                                             Strova::System::Window& window) override;
    void OnEncode(Strova::Data::Encoder& encoder) const override;
    void OnDecode(Strova::Data::Decoder& decoder) override;
    void OnPrepareBuffers(float sampleRate, u32 blockSize) override;
    void OnBindRT(u8 flags, ProcessFunction& process) override;
    void SetParameter(u32 index, float value) override;
    void SetParameterRT(u32 index, float value) override { SetParameter(index, value); }
    float GetParameter(u32 index) const override;
    void ParameterValueToString(u32 index, DSP::Integral32 value, WText& text) override;
    void OnSetProperty2(Strova::Address address, const void* value) override;
    void OnGetProperty2(Strova::Address address, void* value) override;
    intptr_t Dispatch(s32 opcode, s32 index, intptr_t value, void* pointer, float option) override
    {
        return m_dispatcher(m_effect, opcode, index, value, pointer, option);
    }
    u32 GetNumParams() const override { return u32(std::max(m_effect->numParams, 0)); }

    void OnClockEvent(const Zove::ClockEvent& event) override;
    void OnTrigger(const Zove::ControlEvent& event) override;
    void OnRelease(const Zove::ControlEvent& event) override;
    void OnAfterTouch(const Zove::ControlEvent& event) override;
    void OnController(const Zove::ControlEvent& event) override;
    void OnProgramChange(const Zove::ControlEvent& event) override;

    template <bool kIn, bool kOut> static void OnPrepare(ProcessInfo& info);
    template <bool kIn, bool kOut> static void OnProcess(ProcessInfo& info);
    static const ProcessFunction OnPrepareBinder[4];

    // Plug-in MIDI to events, by status nibble.
    using Converter = void (*)(VST2& adapter, u32 midi, Zove::ControlEvent& event);
    static void ProcessNull(VST2&, u32, Zove::ControlEvent& event);
    template <bool kOn> static void ProcessNoteOut(VST2& adapter, u32 midi, Zove::ControlEvent& event);
    static void ProcessControlChangeOut(VST2&, u32 midi, Zove::ControlEvent& event);
    static void ProcessProgramChangeOut(VST2&, u32 midi, Zove::ControlEvent& event);
    static void ProcessPitchBendOut(VST2&, u32 midi, Zove::ControlEvent& event);
    static const Converter kMidiToEvent[16];

    AEffect& GetEffect() const { return *m_effect; }
    const Platform::Vst2::VstTimeInfo& GetTimeInfo() const { return m_timeInfo; }
    // MIDI the plug-in sent that the ring dropped because it was full.
    u32 GetDroppedMidi() const { return m_ringDropped; }
    // Main thread: after the plug-in reported a value outside 0..1, its own values into the
    // parameter set.
    void ReadReportedValues();

private:
    struct NoteEntry
    {
        Strova::u16 velocity = 0;
        Strova::u16 id = 0;
    };

    intptr_t Call(s32 opcode, s32 index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f) const
    {
        return m_dispatcher(m_effect, opcode, index, value, ptr, opt);
    }
    bool CanDo(const char* name) const;
    // The text buffer after a query: cut at 65 bytes.
    static Strova::ArrayViewOfType<const char> Reply(u32 limit = 65);
    void Open(Platform::Vst2::EntryProc entry);
    void BecomeNull();
    void AddEvent(Strova::s32 time, u8 status, u8 data1, u8 data2);
    void ReceiveMidi(const Platform::Vst2::VstEvents& events);
    void DrainRing(u32 frames, bool convert);
    // Main thread: a latency the plug-in reported.
    void TakeDelay(u32 delay);
    // The UI clock: what the plug-in reported from its own threads.
    static void OnClock(void* adapter);

    u8 m_open = 0;
    AEffect* m_effect = &st_null_aeffect;
    Platform::Vst2::Dispatcher m_dispatcher = &NullCallback;
    Platform::Vst2::ProcessProc m_process = &NullProcess;
    u32 m_uniqueId = 0;
    u8 m_synth = 0;
    u8 m_io[4] = {1, 1, 2, 2};
    u32 m_latency = 0;
    u8 m_running = 0;
    double m_secondsPerSample = 1.0 / 44100.0;
    float m_sampleRate = 44100.0f;
    u32 m_blockSize = 512;
    Platform::Vst2::VstTimeInfo m_timeInfo{};
    Platform::Vst2::VstMidiEvent m_records[kEventSlots]{};
    Platform::Vst2::VstEventsOf<kEventSlots> m_events{};
    Platform::Vst2::VstMidiEvent m_pending[kPendingSlots]{};
    u32 m_pendingFirst = 0;
    u32 m_pendingCount = 0;
    Platform::Vst2::VstMidiEvent m_ring[kEventSlots]{};
    u32 m_ringWrite = 0;
    u32 m_ringRead = 0;
    u32 m_ringDropped = 0;
    NoteEntry m_notes[128];
    Strova::u16 m_nextNoteId = 0;
    Strova::Reference<Zove::EventStream> m_noEvents;
    Editor* m_vstEditor = nullptr;
    // Set by a report outside 0..1 (any thread), taken by ReadReportedValues.
    volatile u32 m_resync = 0;
    // Latency and editor size reported off the main thread (the plug-in's worker or audio
    // thread): the network and the windows are the main thread's, which takes them at its clock.
    volatile u32 m_reportedDelay = 0;
    volatile u32 m_delayReported = 0;
    volatile Strova::u64 m_reportedSize = 0;
    volatile u32 m_sizeReported = 0;
    Strova::Reference<Strova::System::Common::Callback> m_clock;
};

class VST2::Editor final : public Tessaline::Engine::PluginProcessor::Editor
{
public:
    Editor(VST2& adapter, Strova::System::Window& window);
    ~Editor() override;
    Strova::System::Size<int> GetClientSize() override;
    static void OnClock(void* editor);

private:
    VST2* m_adapter;
    Strova::Reference<Strova::System::Common::Callback> m_clock;
};

namespace Tessaline::Engine
{
// VST2 libraries are plain shared objects.
Strova::Reference<Strova::System::DynamicLibrary> CreateOsxVst2DynamicLibrary(Strova::ArrayViewOfType<const wchar_t> path);
void Vst2DeinitDynamicLibrary(Strova::System::DynamicLibrary& library);
} // namespace Tessaline::Engine
