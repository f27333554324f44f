#pragma once
#include "engine/groups/transport.h"
#include "strova/core/signal.h"
#include "zirv/engine.h"
#include "zirv/midi_export.h"

#include <atomic>
#include <cstring>

// The slicer's implementation, shared by the files of this folder only.
namespace Zirv
{
using Group = Sampler::Group;
using Slice = Engine::Slice;
using SliceMap = Engine::SliceMap;

// A stored property of a group's or of the module's set. A value shorter than T (a damaged
// file, an older layout) reads as absent: the default.
template <class T> bool TryReadProperty(const Strova::Data::Dynamic& set, Strova::Key key, T& value)
{
    Strova::Object* found = nullptr;
    set.OnQueryObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), key), found);
    if (!found || !found->IsKindOf(Strova::File::ByteArray::kObjectType)) return false;
    const Strova::Array<u8>& bytes = static_cast<const Strova::File::ByteArray*>(found)->GetValue();
    if (bytes.GetSize() < sizeof(T)) return false;
    std::memcpy(&value, bytes.GetData(), sizeof(T));
    return true;
}
template <class T> T ReadProperty(const Strova::Data::Dynamic& set, Strova::Key key, const T& fallback)
{
    T value = fallback;
    return TryReadProperty(set, key, value) ? value : fallback;
}
bool HasProperty(const Strova::Data::Dynamic& set, Strova::Key key);
// Stores a byte array under the key; the caller brackets it in the record it wants.
void StoreProperty(Strova::Data::Dynamic& set, Strova::Key key, const void* data, u32 size);
void RemoveProperty(Strova::Data::Dynamic& set, Strova::Key key);
inline Strova::File::PropertySet& SetOf(const Group& group) { return group.properties->GetSet(); }

// The stored loop of a slice: flags, start, length and the carried value.
struct LoopProperty
{
    u32 flags;
    s32 start;
    s32 length;
    float extra;
};
static_assert(sizeof(LoopProperty) == 16);
// The loop a slice of this start and length has when none is stored: its middle half.
LoopProperty DefaultLoop(s32 start, s32 length);

// The stored slicing settings ("SliceData", 14 bytes).
struct SliceSettings
{
    u8 mode = 0;
    u8 reserved = 0;
    u16 sensitivity = 0xBFFF;
    u8 grid = Engine::kGridDefault;
    u8 edited = 0;
    u8 carried[7] = {};
    u8 reserved2 = 0;
};
static_assert(sizeof(SliceSettings) == 14);

class EngineImpl;
// A slice point: start frame and strength (1.0 grid and split, the detected one, 0.0 manual).
struct SlicePoint
{
    s32 frame;
    float strength;
};
using SlicePoints = Strova::Array<SlicePoint>;
using ApplyFn = SlicePoints (*)(const EngineImpl& engine, const SliceSettings& settings);

class EngineImpl : public Engine, public Tessaline::Engine::iDrumMap
{
public:
    using DerivedKey = Strova::Tuple<u32, u32, u32, float>;
    using DerivedSamples = Strova::Sequence<DerivedKey, Strova::Reference<DSP::Sample, false>>;
    static constexpr Strova::Key kRexDecodeQuery{u32(0xDB03F856u)};
    static constexpr Strova::Key kContent{"content"};

    class TemporarySample;
    class NullMap;
    class AbstractMap;
    template <bool kChoke> class Map;
    template <bool kLearned, bool kChoke> class TriggerMap;
    template <bool kPhrase, bool kRing, bool kLoops> class Player;
    template <bool... kFlags> struct CreateMapBinder;
    // After an older state is read: the beat count once the property set next speaks.
    struct Importer
    {
        static void Attach(EngineImpl& engine);
        static void OnCompleteImport(u32 code, EngineImpl& engine, Strova::SignalListener<u32>& self);
    };
    // The map for the mode (play, pause, phrase, ring) and the slice map's facts (learned
    // keys, choke groups, loops); one member per combination.
    template <bool kPlay, bool kPause, bool kPhrase, bool kRing, bool kLearned, bool kChoke, bool kLoops>
    static Sampler::Map* CreateMap(EngineImpl& engine, const SliceMap& slices);

    explicit EngineImpl(Zove::Core::Network& network);
    ~EngineImpl() override;

    static void OnInitGlobal(Sampler::Config& config);
    // The REX loader's tag on the sample's slice points (legacy_import.cpp). A sample without
    // a list is no REX loop; nothing is stored in it, since samples are shared with other
    // threads.
    static bool IsREX(const DSP::Sample& sample);
    // The key of a sample's path in the derived-sample cache.
    static u32 PathKey(const DSP::Sample& sample);
    // The path's key continued over the sample's address: tails of two samples under one name
    // (a loop replaced by an edited copy, two REX decodes of one file name) never mix. The
    // cache holds the source while an entry lives, so the address is not reused meanwhile.
    static u32 SourceKey(const DSP::Sample& sample);

    // ---- Engine ----
    void SetMode(u8 mode) override;
    u8 GetMode() const override;
    void SetRootKey(u8 key) override;
    u8 GetRootKey() const override;
    void SetSample(const DSP::Sample& sample, bool apply) override;
    void SetSample(const DSP::Sample& sample) override { SetSample(sample, true); }
    const DSP::Sample& GetSample() const override;
    Sampler::Zone& GetSampleRef() const override;
    float GetResolution() const override;
    void SetNumBeats(double beats) override;
    double GetNumBeats() const override;
    double GetBPM() const override;
    void EnablePoly(bool on) override;
    bool PolyEnabled() const override;
    void Detect(float sensitivity) override;
    void Split(SliceGrid grid, bool equal) override;
    void Manual() override;
    SliceSettingsView GetSliceSettings() const override;
    Group& AddSlice(u32 frame, bool copy) override;
    void RemoveSlice(Group& group, bool choke) override;
    const SliceMap& GetSlices() const override;
    void Enable(Group& group, bool on) override;
    bool HasLength(const Group& group) const override;
    void ClearLength(Group& group) override;
    void SetLoopFlag(Group& group, LoopFlags bit, bool value) override;
    void EnableTail(Group& group, bool on) override;
    void SetChokeGroup(Group& group, u8 choke) override;
    void EnableWhiteKeysOnly(bool on) override;
    bool WhiteKeysOnly() const override;
    void ClearNote(Group& group) override;
    void SetNote(Group& group, u16 key) override;
    void StartNoteLearn(Group& group) override;
    void CancelNoteLearn() override;
    bool IsNoteLearning() const override;
    Group* GetLastPlayed() const override;

    // ---- iSampler, iDrumMap ----
    void GetRegions(Regions& regions) const override;
    void SetRegions(const Regions& regions) override;
    Strova::u16 GetKeyRange() const override;
    void SetFocus(Strova::Key group) override;
    Strova::Key GetFocus() const override;
    Strova::Array<Element> GetElements() const override;

    // ---- module and sampler ----
    void OnSetMainThread() override {}
    void OnGetProperty2(Strova::Address address, void* value) override;
    void OnStoreObject(Strova::Address address, Strova::Reference<Strova::Object>&& object) override;
    void OnQueryObject(Strova::Address address, Strova::Object*& object) const override;
    bool OnImport(WView path, Strova::Array<wchar_t>& error) override;
    // The older states 0x601 and 0x4601 (legacy_import.cpp); false for any other version.
    bool OnImportLegacy(u32 version, Strova::ArrayViewOfType<const LegacyChunk> chunks, bool session,
                        Strova::Array<wchar_t>& error) override;
    void OnRelocateResources(const Relocation& map) override;
    Sampler::Map* OnCreateMap() override;

    // ---- the slicing operations' shared steps ----
    // By the mode byte: the undo name and the points.
    struct SliceFn
    {
        const wchar_t* name;
        ApplyFn apply;
    };
    static const SliceFn kSliceFns[4];
    static SlicePoints ApplyDetect(const EngineImpl& engine, const SliceSettings& settings);
    static SlicePoints ApplyGrid(const EngineImpl& engine, const SliceSettings& settings);
    static SlicePoints ApplySplit(const EngineImpl& engine, const SliceSettings& settings);
    static SlicePoints ApplyManual(const EngineImpl& engine, const SliceSettings& settings);
    // The trim cut into segments, inner points on the nearest sign change within 512 frames.
    static SlicePoints Divide(const DSP::Sample& sample, std::pair<s32, s32> trim, double segment);
    // Frames of one segment: grid (true) 2^g / 16 per beat, split (false) 2^g / 4 parts; at most the trim.
    template <bool kGrid> static double CalculateSplitSegmentLength(double length, double beats, u8 grid);
    // Re-slices from the settings; with rebuild every group is made anew.
    static void Apply(EngineImpl& engine, const SliceSettings& settings, bool rebuild);
    static SliceSettings ReadSliceSettings(const EngineImpl& engine);
    void StoreSliceSettings(const SliceSettings& settings);
    // Marks the slices as edited by hand.
    void SetDirtyFlag();
    // RemoveSlice without marking the slicing edited; false when the group is the last one.
    bool DropSlice(Group& group, bool choke);
    // One slice property in a record of the group named `name`; then the state counter and
    // the note map follow.
    void SetSliceProperty(Group& group, Strova::Key key, u32 value, WView name);
    void SetSliceProperty(Group& group, Strova::Key key, s32 value, WView name);
    void ClearSliceProperty(Group& group, Strova::Key key, WView name);

    // ---- maps ----
    static SliceMap BuildSliceMap(const EngineImpl& engine);
    // The note map's rebuild request: module and network recompile, the sampler's map stale.
    void RequestMap();
    // The recompile flags alone, for settings that keep the map's shape.
    void RaiseRecompile();
    // Slices that loop sound on: silence every voice before the loop changes under them.
    void PanicIfLooping();
    void OnTransport(bool playing);
    // Audio thread.
    void SetLastPlayedRt(Group* group) { lastPlayed.store(group, std::memory_order_relaxed); }
    Zove::Core::Access& Access() { return GetOwnAccess(); }

    // Changes with every edit of the groups, their properties, the sample zone and its trim.
    static u32 Stamp(const EngineImpl& engine);
    // Keeps one zone, the sample zone, and drops derived samples nothing plays.
    void Purge();
    void OnRegistryNotification(u32 code);

    Strova::SignalListener<u32> registryListener;
    // The transport of the network's external input: a stop ends the slices the host's clock started.
    Strova::SignalListener<bool, float> transportListener;
    // Undo and redo move zones without telling the property set: a sample zone that left the
    // component is replaced by the component's first zone when next asked for.
    mutable Strova::Reference<Sampler::Zone, false> sampleZone;
    mutable u32 tailDefault = 1;
    mutable u32 sliceMapStamp = 0;
    mutable SliceMap sliceMap;
    DerivedSamples derivedSamples;
    u8 keyRange[2] = {0, 0};
    Strova::Array<Element> elements;
    Strova::Key focus{u32(0xFFFFFFFFu)};
    Strova::Signal<Strova::Key> focusChanged;
    // Written by the note maps on the audio thread; read through GetLastPlayed.
    std::atomic<Group*> lastPlayed{nullptr};
    Strova::Reference<Tessaline::Engine::Transport, false> transport;
    // The one-shot listener of Importer, while attached.
    Strova::Reference<Strova::SignalListener<u32>, false> importListener;

private:
    void OnEndTransaction() override;
};

inline EngineImpl& Impl(Engine& engine) { return static_cast<EngineImpl&>(engine); }
inline const EngineImpl& Impl(const Engine& engine) { return static_cast<const EngineImpl&>(engine); }
// The slices as notes on the network's tick grid (regions.cpp); the engine then leaves play.
void ExportSlices(EngineImpl& engine, MidiEvents& events);
// The engine whose sampler component holds the group.
const EngineImpl& EngineOf(const Group& group);
} // namespace Zirv
