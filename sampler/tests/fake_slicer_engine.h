#pragma once
#include "sampler/engine.h"
#include "sampler/events.h"
#include "sampler/group.h"

namespace Testing
{
// Stand-ins for the slicing engine on the older sampler core: its class configuration, one
// with every source and extended envelopes, and a note map recording every call into fixed
// room (no allocation, so audio-thread tests stay allocation-free). Header only.
struct FakeSlicerEngine
{
    static void Configure(Sampler::Config& config)
    {
        config.groupNoun = Strova::MakeView(L"Slice");
        config.maxPolyphony = 32;
        config.defaultPolyphony = 1;
        config.randomSourceCount = 2;
        config.modEnvCount = 2;
        config.lfoCount = 2;
    }
    static void ConfigureFull(Sampler::Config& config)
    {
        config.groupNoun = Strova::MakeView(L"Group");
        config.maxPolyphony = 32;
        config.defaultPolyphony = 4;
        config.extendedEnvelopes = 1;
        config.xyPad = 1;
        config.noteSourceCount = 2;
        config.randomSourceCount = 2;
        config.modEnvCount = 3;
        config.lfoCount = 3;
        config.tableCount = 3;
    }

    enum class Call : Strova::u8
    {
        Clock,
        NoteOn,
        NoteOff,
        TriggerGroup,
        ReleaseGroup,
    };
    struct Record
    {
        Call call;
        const Sampler::Map* map;
        Strova::u16 group; // the group's id, or the number of groups the map passed
        Zove::ControlEvent event;
        Zove::ClockEvent clock;
    };

    // The map: every call lands in `records`, the first 64 kept.
    class Map : public Sampler::Map
    {
    public:
        static constexpr Strova::u32 kRoom = 64;

        explicit Map(Strova::u8 mode = 0) : Sampler::Map(mode) {}
        bool CheckOwnership(const DSP::Sample*) override { return false; }
        void OnClock(Sampler::GroupList groups, const Zove::ClockEvent& e) override
        {
            Add({Call::Clock, this, static_cast<Strova::u16>(groups.GetSize()), {}, e});
        }
        void OnNoteOn(Sampler::GroupList groups, const Zove::ControlEvent& e) override
        {
            Add({Call::NoteOn, this, static_cast<Strova::u16>(groups.GetSize()), e, {}});
        }
        void OnNoteOff(Sampler::GroupList groups, const Zove::ControlEvent& e) override
        {
            Add({Call::NoteOff, this, static_cast<Strova::u16>(groups.GetSize()), e, {}});
        }
        void OnTriggerGroup(Sampler::Group& group, const Zove::ControlEvent& e) override
        {
            Add({Call::TriggerGroup, this, group.id, e, {}});
        }
        void OnReleaseGroup(Sampler::Group& group, const Zove::ControlEvent& e) override
        {
            Add({Call::ReleaseGroup, this, group.id, e, {}});
        }

        Record records[kRoom];
        Strova::u32 count = 0;

    private:
        void Add(const Record& r)
        {
            if (count < kRoom) records[count] = r;
            ++count;
        }
    };
};

// An engine on the older sampler core whose note maps are the recording map above; the
// newest map is `lastMap`, its mode byte `mapMode`.
class FakeSlicer : public Sampler::Engine
{
public:
    FakeSlicer(Zove::Core::Network& network, Sampler::Class& record) : Sampler::Engine(network, record) {}
    void OnSetMainThread() override {}
    Sampler::Map* OnCreateMap() override
    {
        auto* map = new (*Strova::Detail::kStandardAllocator) FakeSlicerEngine::Map(mapMode);
        GetComponent().RegisterMap(*map);
        lastMap = map;
        return map;
    }
    // Chunks of other versions: counted, then refused as the base does.
    bool OnImportLegacy(Strova::u32, Strova::ArrayViewOfType<const LegacyChunk> chunks, bool,
                        Strova::Array<wchar_t>&) override
    {
        ++importCalls;
        importParts = chunks.GetSize();
        return false;
    }
    FakeSlicerEngine::Map* lastMap = nullptr;
    Strova::u8 mapMode = 0;
    Strova::u32 importCalls = 0, importParts = 0;
};
} // namespace Testing
