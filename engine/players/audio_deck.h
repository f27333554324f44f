#pragma once
#include "drenn/drenn.h"
#include "dsp/sample.h"
#include "engine/module.h"
#include "engine/interfaces.h"
#include "strova/file/property_set.h"
#include "zove/ext_in.h"
#include "zove/param.h"
#include "zove/transaction.h"

namespace Tessaline::Engine
{
// A module that plays audio loops in time with the song: a list of patterns, each a region of
// one sample played plain or time-stretched, one of them current (or chosen by the clock in
// song mode). Edits run on the main thread; a processor built from the list plays on the audio
// thread.
class AudioDeck : public Module, public iBypass, public iSampler, public iPatterns
{
public:
    static const Class kClass;
    static constexpr Strova::Key kAudio{"Audio"};
    static constexpr Strova::Key kDrenn{"Drenn"};
    static constexpr Strova::Key kLengthKey{Strova::u32(0x547EE1C3)};

    class Pattern;
    using PatternRef = Strova::Reference<Pattern, false>;
    class Component;
    class Processor;
    class Player;
    using EditRecord = Strova::Reference<Zove::Component::Record, false>;

    explicit AudioDeck(Zove::Core::Network& network);
    ~AudioDeck() override;
    static AudioDeck* Create(Zove::Core::Network& network);

    void OnSetMainThread() override {}
    Strova::Array<wchar_t> OnGetFileExtension() const override { return WText(kClass.extension); }
    void OnGetProperty2(Strova::Address address, void* value) override;
    void OnSetVariable(Strova::Key key, DSP::Integral32 value) override;
    bool OnImport(WView path, Strova::Array<wchar_t>& message) override;
    void OnCollectResources(Resources& resources) const override;
    void OnRelocateResources(const Relocation& map) override;

    void Play(bool play);
    bool IsPlaying() const;
    void Enable(bool enable) override { Play(enable); }
    bool Enabled() const override { return IsPlaying(); }

    Strova::u32 GetNumPattern() const { return m_patterns.GetSize(); }
    Pattern& GetPattern(Strova::u32 index) const { return *m_patterns[index]; }
    void AddPattern(Pattern& pattern);
    void RemovePattern(Strova::u32 index);
    EditRecord BeginPatternEdit(Strova::u32 index);
    void SetPattern(EditRecord& record, Pattern& pattern);
    // The pattern a player plays and where it is.
    Strova::Tuple<const Pattern*, double> GetPlayState(Strova::u32 index) const;

    // The current pattern as one region record; a record's sample, region and mix as the
    // current pattern (one undoable step).
    void GetRegions(Regions& regions) const override;
    void SetRegions(const Regions& regions) override;
    const DSP::Sample& GetSample() const override;
    void SetSample(const DSP::Sample& sample) override;

    Strova::u32 GetNumItem() const override { return GetNumPattern(); }
    Strova::Object& operator[](Strova::u32 index) override;
    void Add() override;
    void Remove(Strova::u32 index) override { RemovePattern(index); }
    void Reorder(Strova::u32 from, Strova::u32 to) override;
    void EnableSongMode(bool enable) override;
    bool SongModeEnabled() const override { return m_songMode != 0; }
    void SetCurrent(Strova::u32 index) override;
    Strova::u32 GetCurrent() const override { return m_current; }
    Strova::u32 GetLength(Strova::u32 index) const override;

    float GetSampleRate() const { return m_sampleRate; }
    Strova::u32 GetTickResolution() const { return m_tickResolution; }
    // Keeps a sample's tempo and loop where later sessions read them (the patch library's
    // side file); the editor installs it. Undo and redo of an edit call it for the sample whose
    // record they put back.
    static void (*keepSampleInfo)(AudioDeck& deck, const DSP::Sample& sample);

    // Beats per second of the song, 2 without an external input.
    double GetHostTempo() const;
    Component& GetComponent() const { return *m_component; }
    Processor& GetProcessor() const;
    Zove::Param::Component& GetParameters() const { return *m_parameters; }

    class Private;

private:
    friend class Private;
    friend class Component;

    Zove::ExtIn* m_ext;
    Zove::PinOf<Zove::EventStream>& m_input;
    Zove::PinOf<Zove::StereoStream>& m_output;
    Component* m_component;
    Zove::Param::Component* m_parameters;
    Strova::Reference<Zove::Param::Component::View, false> m_view;
    const DSP::Integral32* m_play;
    Strova::Array<PatternRef> m_patterns;
    Strova::u8 m_songMode = 0;
    Strova::u16 m_current = 0;
    float m_sampleRate = 1.0f;
    Strova::u16 m_tickResolution = 384;
    Strova::u16 m_halfTickResolution = 192;
    Strova::Reference<Processor, false> m_processor;
    Strova::Reference<Strova::Object> m_pool;

    // Written by the audio thread only.
    float m_linearGain = 1.0f;
    float m_lastTempo = 1.0f;
    float m_lastRate = 0.0f;
    Strova::u16 m_lastResolution = 0;
    Strova::u32 m_samplesPerTick = 0;
    Strova::u32 m_lastPosition = 0;
    Strova::u32 m_countdown = 0;
};

// Puts a sample into the current pattern: plain when its tempo is within 0.2 BPM of the song's,
// time-stretched otherwise; one undoable step.
void SetSample(AudioDeck& deck, const DSP::Sample& sample);

// One loop: a sample, its region and the settings in its property entries. Never changed once
// a processor can see it: edits copy, change the copy and put it in place.
class AudioDeck::Pattern : public Strova::File::PropertySet
{
public:
    explicit Pattern(AudioDeck& deck);
    Pattern(const Pattern& other);
    static PatternRef Create(AudioDeck& deck) { return PatternRef(new (*Strova::Detail::kStandardAllocator) Pattern(deck)); }
    static PatternRef Create(const Pattern& other)
    {
        return PatternRef(new (*Strova::Detail::kStandardAllocator) Pattern(other));
    }

    void SetMode(Strova::Key mode, Strova::ArrayViewOfType<const Strova::Key> options);
    Strova::Key GetMode() const;
    void SetContent(const DSP::Sample& sample);
    const DSP::Sample& GetContent() const { return *m_content; }
    void SetRegion(Strova::u32 start, Strova::u32 length);
    Strova::Tuple<Strova::u32, Strova::u32> GetRegion() const { return {m_start, m_length}; }
    void SetLength(double beats);
    double GetLength() const;
    void Encode(Strova::Data::Encoder& encoder) const;
    static PatternRef Decode(AudioDeck& deck, Strova::Data::Decoder& decoder);

    Strova::Object& operator()(Strova::Key key, Strova::Object& argument) override;

    // Entries: byte arrays under keys; absent ones read as the fallback.
    Strova::ArrayViewOfType<const Strova::u8> GetEntry(Strova::Key key) const;
    void SetEntry(Strova::Key key, Strova::ArrayViewOfType<const Strova::u8> bytes);
    template <class T> T GetValue(Strova::Key key, T fallback) const
    {
        const auto bytes = GetEntry(key);
        if (bytes.GetSize() < sizeof(T)) return fallback;
        T value;
        std::memcpy(&value, bytes.GetData(), sizeof(T));
        return value;
    }
    template <class T> void SetValue(Strova::Key key, T value)
    {
        SetEntry(key, Strova::ArrayViewOfType<const Strova::u8>(reinterpret_cast<const Strova::u8*>(&value), sizeof(T)));
    }
    bool IsSynced() const;
    Drenn::Analysis& GetAnalysis() const { return *m_analysis; }
    const Drenn::AnalysisProgress& GetProgress() const { return *m_progress; }

    Strova::Array<wchar_t> text;

private:
    friend class AudioDeck::Private;
    void UpdateLength();

    AudioDeck* m_deck;
    Strova::Reference<DSP::Sample, false> m_content;
    Strova::u32 m_start = 0;
    Strova::u32 m_length = 1;
    Strova::Reference<Drenn::Analysis, false> m_analysis;
    const Drenn::AnalysisProgress* m_progress;
};

// The deck's pattern list in its chunk, and the rebuild of the processor.
class AudioDeck::Component : public EngineComponent
{
public:
    explicit Component(Zove::Core::Access& access);
    void OnReset() override;
    void OnDecode(Strova::u16 version, Strova::Data::Decoder& body, bool session) override;
    Strova::u16 OnEncode(Strova::Data::Encoder& encoder) const override;
    // The deck's records begin with their key (and a pattern index for an edit) before the
    // saved chunks. An edit's chunks are each followed by the tempo and loop of the edited
    // pattern's sample, which live on the sample and not in the chunk: a gesture that sets
    // only those is still a step, and its undo and redo put them back.
    void OnBeginTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& undo) override;
    void OnEndTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& redo) override;
    void OnUndo(Strova::Data::Decoder& record, bool redo) override;
    void OnRefresh(ProcessFunction& process, Strova::Reference<Strova::Object>& processor) override;

    bool rebuild = false;

private:
    AudioDeck& Owner() const { return static_cast<AudioDeck&>(GetModule()); }
};
} // namespace Tessaline::Engine
