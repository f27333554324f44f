#pragma once
#include "strova/system/base/atomic.h"
#include "engine/module.h"
#include "engine/players/midi_file.h"
#include "engine/interfaces.h"
#include "strova/core/object_of.h"
#include "strova/core/reference_mt.h"
#include "strova/core/sequence.h"
#include "strova/core/tuple.h"
#include "strova/core/types.h"
#include "zove/event.h"
#include "zove/event_stream.h"
#include "zove/param.h"
#include "zove/transaction.h"

namespace Tessaline::Engine
{
// A module that plays looped patterns of notes in time with the clock events at its input,
// passes or records the input's events, and takes notes from the editor's keyboard. Edits
// run on the main thread; the pattern list reaches the audio thread as published immutable
// lists.
class EventPlayer : public Module, public iBypass, public iPatterns
{
public:
    static const Class kClass;
    static constexpr Strova::u32 kMaxPatterns = 255;
    static constexpr Strova::u32 kMaxHanging = 32;

    // One event of a pattern. Chunks store its 16-byte image as it lies in memory.
    struct Event
    {
        static constexpr bool kPlainImage = true;

        Strova::u8 kind = 0; // 0 for every event this system makes
        Strova::u8 note = 0;
        Strova::u8 reserved[2] = {0, 0}; // carried unchanged
        Strova::u32 time = 0;            // ticks from the start of the pattern
        Strova::u32 length = 1;          // ticks
        float value = 0.0f;              // velocity 0..1 for notes

        friend bool operator<(const Event& a, const Event& b) { return a.time < b.time; }
    };
    static_assert(sizeof(Event) == 16);

    // A loop of events with a name; never changed once published.
    class Pattern : public Strova::Object
    {
    public:
        using Events = Strova::Sequence<Strova::u32, Event>;

        Pattern();
        Pattern(const Pattern& other);
        Pattern(Pattern&& other) noexcept;
        Pattern& operator=(Pattern&& other) noexcept;

        void Clear() { events.Clear(); }
        // Replaces an event of the same time, kind and note; goes after the others of its time.
        void AddEvent(const Event& event);
        // The same as AddEvent of each in turn, in one pass over the pattern.
        void AddEvents(Strova::ArrayViewOfType<const Event> added);
        void RemoveEvent(Strova::u32 index) { events.Remove(index); }
        void SetLength(Strova::u32 ticks) { length = ticks ? ticks : 1; }
        Strova::u32 GetLength() const { return length; }

        void Encode(Strova::Data::Encoder& encoder) const;
        void Decode(Strova::Data::Decoder& decoder);

        Strova::Array<wchar_t> name;
        Strova::u32 length = 1536;
        Events events;
    };
    using PatternRef = Strova::Reference<Pattern, false>;
    using PatternList = Strova::ObjectOf<Strova::Array<PatternRef>>;

    struct LiveSlot
    {
        Strova::u32 zero = 0;
        Zove::ControlEvent event;
    };
    static_assert(sizeof(LiveSlot) == 16);
    // Main thread to audio thread: the writer fills slot (count & 15), then counts.
    struct LiveRing
    {
        LiveSlot slots[16];
        Strova::u32 written = 0;
    };
    struct HangingNote
    {
        Strova::u16 id;
        Strova::u16 key;
        Strova::u32 remaining; // samples until the release
    };

    class Component;
    struct ProcessData;
    struct RecordingData;

    // "EventPlayer", derived from the engine module's record (in registrations.cpp).
    static const Strova::ObjectClass kObjectType;

    explicit EventPlayer(Zove::Core::Network& network);
    ~EventPlayer() override;

    void OnSetMainThread() override {}
    Strova::Array<wchar_t> OnGetFileExtension() const override { return WText(kClass.extension); }
    void OnGetProperty2(Strova::Address address, void* value) override;
    void OnSetVariable(Strova::Key key, DSP::Integral32 value) override;
    bool OnImport(WView path, Strova::Array<wchar_t>& message) override;

    // The pattern list.
    Strova::u32 GetNumPattern() const;
    const Pattern& GetPattern(Strova::u32 index) const;
    void AddPattern();
    void RemovePattern(Strova::u32 index);
    void SetPattern(Strova::u32 index, Pattern&& pattern);

    Strova::u32 GetNumItem() const override { return GetNumPattern(); }
    Strova::Object& operator[](Strova::u32 index) override { return const_cast<Pattern&>(GetPattern(index)); }
    void Add() override { AddPattern(); }
    void Remove(Strova::u32 index) override { RemovePattern(index); }
    void Reorder(Strova::u32 from, Strova::u32 to) override;
    void EnableSongMode(bool enable) override;
    bool SongModeEnabled() const override;
    void SetCurrent(Strova::u32 index) override;
    Strova::u32 GetCurrent() const override { return Strova::System::AtomicLoad(m_current, Strova::System::kRelaxed); }
    Strova::u32 GetLength(Strova::u32 index) const override { return GetPattern(index).length; }

    void Enable(bool enable) override { Play(enable); }
    bool Enabled() const override { return IsPlaying(); }
    void Play(bool play);
    bool IsPlaying() const;

    using Signature = Strova::Tuple<Strova::u8, Strova::u8>;
    void SetSignature(const Signature& signature);
    const Signature& GetSignature() const { return m_signature; }
    void SetGrid(Strova::u16 grid);
    Strova::u16 GetGrid() const { return m_grid; }
    void EnableEventsThru(bool enable);
    bool EventsThruEnabled() const;
    void StartRecording(Strova::u32 unused = 0);
    void StopRecording();
    bool IsRecording() const;

    // The editor's keyboard.
    void PlayNote(Strova::u8 note, float velocity);
    void ReleaseNote(Strova::u8 note);

    void ImportMidiSequence(const MidiSequence& sequence);
    MidiSequence ExportMidiSequence() const;

    // One undoable step under the label for the edits made while the caller holds it.
    Strova::Reference<Zove::Component::Record, false> CreateTransaction(Strova::Array<wchar_t>&& label);

    Component& GetComponent() const { return *m_component; }
    // What the view draws: the pattern the audio thread played last and where it is.
    Strova::u32 GetPlayingPattern() const { return Strova::System::AtomicLoad(m_playingPattern, Strova::System::kRelaxed); }
    Strova::u32 GetPlayPosition() const { return Strova::System::AtomicLoad(m_playPositions[1], Strova::System::kRelaxed); }

    class Private;

private:
    friend class Component;
    friend class Private;

    void Publish(PatternList& list);
    Strova::Reference<PatternList, false> CopyList() const;
    void RequestRecompile();
    void Queue(const Zove::ControlEvent& event);

    Zove::PinOf<Zove::EventStream>& m_input;
    Zove::PinOf<Zove::EventStream>& m_output;
    Component* m_component;
    Zove::Param::Component* m_parameters;
    const DSP::Integral32* m_play;
    LiveRing m_live;
    DSP::ReferenceMT<PatternList> m_list;
    Strova::u16 m_grid = 96;
    Signature m_signature{0, 0};
    float m_sampleRate = 1.0f;
    float m_tickResolution = 384.0f;

    // Written by the audio thread only.
    float m_clockTempo = 0.0f;
    // The rate and resolution the samples per tick were last worked out with.
    float m_clockRate = 0.0f;
    float m_clockResolution = 0.0f;
    Strova::u32 m_samplesPerTick = 0;
    Strova::u8 m_current = 0;
    Strova::u8 m_playingPattern = 0;
    Strova::u32 m_clockPosition = 0;
    Strova::u32 m_playPositions[2] = {0, 0};
    // How many live-ring events the audio thread has delivered; survives new process data.
    Strova::u32 m_liveRead = 0;
    HangingNote m_hanging[kMaxHanging];
    Strova::u32 m_hangingCount = 0;
    // The identifiers the keyboard's held keys were given.
    Strova::u16 m_liveIds[128] = {};
};

// The player's persistent state: the mode flags, the chunk, and the block routine.
class EventPlayer::Component : public EngineComponent
{
public:
    enum Flags : Strova::u8
    {
        kLivePending = 1,
        kRecording = 2,
        kEventsThru = 4,
        kSongMode = 8,
    };

    explicit Component(Zove::Core::Access& access);

    WText GetClassName() const override { return WText(L"EventPlayer"); }
    void OnReset() override;
    void OnDecode(Strova::u16 version, Strova::Data::Decoder& body, bool session) override;
    Strova::u16 OnEncode(Strova::Data::Encoder& encoder) const override;
    void OnRefresh(ProcessFunction& process, Strova::Reference<Strova::Object>& processor) override;

    // Main thread, on every UI clock tick while recording: notes completed since the last
    // tick go into the current pattern as one undoable step.
    static void OnClock(void* player);

    Strova::u8 flags = 0;
    Strova::u8 seen = 0xFF;

private:
    EventPlayer& Owner() const { return static_cast<EventPlayer&>(GetModule()); }
};

// The process data of the routines without recording.
struct EventPlayer::ProcessData : public Strova::Object
{
    static const Strova::ObjectClass kObjectType;
    explicit ProcessData(LiveRing& ring);
    LiveRing* live;
};

// With recording: the ring of recorded events (audio thread to main thread) and the notes
// the main thread holds until their release.
struct EventPlayer::RecordingData : public ProcessData
{
    static const Strova::ObjectClass kObjectType;
    struct Slot
    {
        Strova::u32 position = 0;
        Zove::ControlEvent event;
    };
    static_assert(sizeof(Slot) == 16);
    using Held = Strova::Sequence<Strova::u16, Strova::Tuple<Strova::u32, Zove::ControlEvent>>;

    explicit RecordingData(LiveRing& ring);

    Slot slots[16];
    Strova::u32 written = 0;
    Strova::u32 read = 0;
    Held held;
};
} // namespace Tessaline::Engine
