#pragma once
#include "app/orisca/selection.h"
#include "orisca/engine.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"

// The editing model of one Orisca engine: the group selection with an ordered zone selection
// whose last entry is the zone focus, auto focus on the newest voice, repair after undo and
// other engine changes, the stored form of the selection, and the named edits. Main thread.
namespace OriscaX
{
class Interface : public SamplerV3::Selection
{
public:
    using ZoneRef = Strova::Reference<SamplerV3::Zone, false>;
    using RecordRef = Strova::Reference<Zove::Component::Record, false>;
    // Flags of the change signal beside the base's 1 (groups or focus).
    static constexpr u32 kZonesRebound = 2;
    static constexpr u32 kZonesChanged = 4;

    // What a zone transaction starts from.
    struct ZoneState
    {
        ZoneState() = default;
        explicit ZoneState(SamplerV3::Zone& zone) { Set(zone); }
        void Set(SamplerV3::Zone& zone);

        ZoneRef zone;
        int keyLow = 0, keyWidth = 0, velocityLow = 0, velocityWidth = 0;
        int fades[4] = {0, 0, 0, 0};
        int rootKey = 0;
        SamplerV3::FrameRange loop;
    };

    explicit Interface(Engine& engine);
    ~Interface() override;

    Engine& GetOriscaEngine() const { return m_engine; }

    // ---- group selection ----
    void SelectGroup(SamplerV3::Group& group, bool add);
    void DeselectGroup(SamplerV3::Group& group);

    // ---- zone selection ----
    void SelectAllZones();
    void DeselectAllZones();
    void SelectZone(SamplerV3::Zone& zone, bool add);
    void DeselectZone(SamplerV3::Zone& zone);
    bool Selected(const SamplerV3::Zone& zone) const;
    Strova::ArrayViewOfType<const ZoneRef> GetSelectedZones() const { return m_zones.GetView(); }
    SamplerV3::Zone* GetZoneFocus() const { return m_zones.GetSize() ? m_zones.GetLast().Get() : nullptr; }

    // ---- auto focus ----
    void EnableAutoFocus(bool on);
    bool AutoFocusEnabled() const { return m_autoFocus; }
    // The per-frame handler: the refresh after engine changes, then (kAuto) the newest voice.
    template <bool kAuto> void OnClock(float seconds);

    // ---- the stored selection ----
    void Encode(Strova::Data::Encoder& encoder) const;
    void Decode(Strova::Data::Decoder& decoder, bool restoreAutoFocus);

    // ---- zone transactions ----
    bool BeginTransaction(const Strova::Array<wchar_t>& name);
    // Over the given zones in place of the selected ones (those still in the engine): a typed
    // entry goes to the zones its box was opened on.
    bool BeginTransaction(const Strova::Array<wchar_t>& name, const Strova::Array<ZoneRef>& zones);
    void EndTransaction();
    void CancelTransaction();
    // A zone transaction is open: a drag is under way.
    bool InTransaction() const { return m_snapshots.GetSize() != 0; }

    // ---- structural edits, inside the caller's transaction ----
    SamplerV3::Group& AddGroup(Zove::Transaction& transaction);
    void Discard(Zove::Transaction& transaction, SamplerV3::Group& group);
    SamplerV3::Zone& AddZone(Zove::Transaction& transaction, SamplerV3::Group& group, const DSP::Sample& sample,
                             u8 lowKey, u8 keyWidth, u8 rootKey);
    void ClearSelection(Zove::Transaction& transaction, bool removeEmptyGroups);

    // ---- named group edits, one undo step each ----
    void SetOutput(unsigned output);
    void SetVoiceGroup(bool second, u16 value);
    void SetGroup(SamplerV3::Group& target);

    // ---- setters on the selected zones, or on the open transaction's ----
    void SetRoot(int key);
    void SetPitch(float semitones);
    void SetFloatProperty(Strova::Key key, float value);
    void SetGain(float decibels);
    void SetPan(float pan);

    // ---- edits relative to the snapshot of BeginTransaction ----
    void EnableLoop(bool on);
    void SetLoopMode(bool flip, bool release);
    void SetZoneStart(int value, bool velocity);
    void SetZoneEnd(int value, bool velocity);
    void IncRegion(int dKeyLow, int dKeyWidth, int dVelocityLow, int dVelocityWidth, int dRoot);
    void SetZoneFade(int value, unsigned index);
    void IncFade(int d0, int d1, int d2, int d3);
    void SetTrim(bool loop, int start, int length);
    void SetFade(float value, bool loopCrossfade);

private:
    struct Snapshot
    {
        // Declared before the record, the zone outlives it: the record's end still reads the
        // zone, and the snapshot may hold the last reference to a zone removed meanwhile.
        ZoneState state;
        RecordRef record;
        // The zone's whole stored state, which a cancel puts back.
        Strova::Array<u8> stored;
    };
    // Whether the newest voice's lane is in use, with the zone it plays.
    bool ReadNewestVoice(const SamplerV3::Zone*& zone) const;
    // Whether the zone lies in a group list of this engine; compares addresses only, so a
    // pointer read from the audio side is never followed before it is known to be live.
    bool IsLiveZone(const SamplerV3::Zone* zone) const;
    void Refresh();
    void AutoFocus();
    void ReleaseSnapshots();
    template <class F> void ForEachZone(F&& edit);
    template <class F> void ForEachSnapshot(F&& edit);

    Engine& m_engine;
    SamplerV3::VoiceManager& m_voiceManager;
    const Zove::Component& m_counted;
    u32 m_lastSeenCount;
    // The focus group's identifier at the last refresh, -1 for none.
    static constexpr Strova::s32 kNotRefreshed = -2;
    Strova::s32 m_seenFocusID = kNotRefreshed;
    bool m_autoFocus = true;
    Strova::SignalListener<float> m_clock;
    Strova::Array<ZoneRef> m_zones;
    Strova::Array<Snapshot> m_snapshots;
    const SamplerV3::Zone* m_lastFocused = nullptr;
};
} // namespace OriscaX
