#pragma once
#include "sampler/group_impl.h"
#include "zirv/engine_impl.h"

// The note maps the sampler core hands its events to. Built on the main thread inside the
// core's refresh (no block runs then); their handlers run on the audio thread, allocate
// nothing, take no lock and change no map state.
namespace Zirv
{
// A derived sample: a slice with its tail, or a REX loop decoded at half tempo.
class EngineImpl::TemporarySample : public DSP::Sample
{
public:
    using DSP::Sample::Sample;
};

// While a key is being learned: plays nothing.
class EngineImpl::NullMap : public Sampler::Map
{
public:
    NullMap() : Sampler::Map(0) {}
    bool CheckOwnership(const DSP::Sample* sample) override;
};

class EngineImpl::AbstractMap : public Sampler::Map
{
public:
    // A slice made playable: its sample reference (trim, fade-out, loop) and its group.
    class Zone : public Strova::Object
    {
    public:
        Zone(Group& group, const DSP::Sample& sample, u32 scale, s32 start, s32 length, float fade,
             const Slice::Loop& loop);

        Sampler::SampleRef ref;
        Strova::Reference<Group, false> group;
    };
    using ZoneRef = Strova::Reference<Zone, false>;

    AbstractMap(EngineImpl& engine, u8 flags);

    bool CheckOwnership(const DSP::Sample* sample) override;
    // Main thread.
    ZoneRef CreateZone(const Slice& slice);

    Sampler::GroupImpl& GroupOf(const Zone& zone) const { return static_cast<Sampler::GroupImpl&>(*zone.group); }
    // Audio thread: the group's voices go, one voice of the zone starts, and the slice is the
    // last played.
    void StartSlice(Zone& zone, u16 id, float velocity, bool lastPlayed = true);

    EngineImpl& engine;
    // The engine's sample, or a REX loop's half-tempo decode (held by the engine's cache).
    const DSP::Sample* source;
    u32 scale = 1;
};

// Slices by key: the audition map (group commands only) and, derived, the key map.
template <bool kChoke> class EngineImpl::Map : public AbstractMap
{
public:
    using ChokeList = Strova::Array<Group*>;
    struct Entry
    {
        ZoneRef zone;
        const ChokeList* choke = nullptr;
    };

    Map(EngineImpl& engine, const SliceMap& slices);

    void OnTriggerGroup(Group& group, const Zove::ControlEvent& event) override;
    void OnReleaseGroup(Group& group, const Zove::ControlEvent& event) override;

    // Audio thread: the entry's group and its choke group fall silent, then the slice starts.
    void Trigger(Entry& entry, const Zove::ControlEvent& event);

    // Entry 0 stays empty; with choke groups, entries 1 to 8 hold their slices' groups.
    ChokeList chokeLists[kChoke ? 9 : 1];
    Strova::Sequence<u16, Entry> entries;
};

// The key map: keys are consecutive from the first entry's (kLearned false) or found by search.
template <bool kLearned, bool kChoke> class EngineImpl::TriggerMap : public Map<kChoke>
{
public:
    using Entry = typename Map<kChoke>::Entry;
    using Map<kChoke>::Map;

    void OnNoteOn(Sampler::GroupList groups, const Zove::ControlEvent& event) override;
    void OnNoteOff(Sampler::GroupList groups, const Zove::ControlEvent& event) override;

    Entry* Find(u16 note);
};
} // namespace Zirv
