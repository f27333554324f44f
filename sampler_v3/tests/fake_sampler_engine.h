/*
 * Gives tests a small but complete sampler engine whose behaviour they can observe. A refresh
 * calls CreateMap, which registers the component's zones with the processor and installs
 * OnProcessRt as the block callback. That callback cuts the block at event times, renders the
 * pieces between them, logs events and spans in the Map and starts voices for matching zones. The
 * log of a Map begins empty with it, while the static journal carries on across refreshes.
 */
#pragma once
#include "sampler_v3/engine.h"

#include <array>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace Testing
{
// An instrument engine on the sample-playback core, configured as the multi-sample engine
// is, with a key map that starts the zones whose "Key" property is the note of a trigger and
// records (without allocating) the events it sees and the spans it renders.
class FakeSamplerEngine : public SamplerV3::Engine
{
public:
    static constexpr Strova::Key kNoteKey{"Key"};

    class Map : public Strova::Object
    {
    public:
        // Bounds the storage, not the counters: these go on rising past 256 while further entries
        // are dropped. Clamp a count to this before using it to index an array.
        static constexpr Strova::u32 kCapacity = 256;
        std::array<Zove::ControlEvent, kCapacity> seen{};
        std::atomic<Strova::u32> seenCount{0};
        std::array<Strova::u32, kCapacity> spans{};
        std::atomic<Strova::u32> spanCount{0};
        std::atomic<Strova::u32> blocks{0};
        Strova::u32 voicesStarted = 0;

        void See(const Zove::ControlEvent& event)
        {
            const Strova::u32 j = journalCount.load(std::memory_order_relaxed);
            if (j < kCapacity) journal[j] = event;
            journalCount.store(j + 1, std::memory_order_release);
            // The slot is filled before the count is stored with release order, so a reader that
            // loads the count with acquire finds the entry complete.
            const Strova::u32 n = seenCount.load(std::memory_order_relaxed);
            if (n < kCapacity) seen[n] = event;
            seenCount.store(n + 1, std::memory_order_release);
        }
        void Span(SamplerV3::Processor& processor, Strova::u32 position, Strova::u32 frames)
        {
            processor.RenderRt(position, frames);
            const Strova::u32 n = spanCount.load(std::memory_order_relaxed);
            if (n < kCapacity) spans[n] = frames;
            spanCount.store(n + 1, std::memory_order_release);
        }
    };

    // The engine tests rest on these values: a polyphony of 32, labels beginning with "Group", and
    // page names that include the mod envelopes and LFOs.
    static void Configure(SamplerV3::Config& config)
    {
        config.createMap = &CreateMap;
        config.populateParameters = nullptr;
        config.groupLabel = Strova::MakeView(L"Group");
        config.maxPolyphony = 128;
        config.defaultPolyphony = 32;
        config.envelopeSustain = 1;
        config.xyPad = 1;
        config.voiceSourceCount = 2;
        config.randomSourceCount = 2;
        config.modEnvCount = 3;
        config.lfoCount = 3;
        config.tableCount = 3;
    }

    static const SamplerV3::Class& GetTestClass()
    {
        // One record serves the whole process, which is what lets separate engines find the same
        // global through it.
        static const SamplerV3::Class record(1, Strova::MakeView(L"Fake Sampler"), Strova::Key("Fake Sampler"), 1,
                                             Strova::MakeView(L"oz"), &Configure, Strova::Key("Version2"));
        return record;
    }

    explicit FakeSamplerEngine(Zove::Core::Network& network, const SamplerV3::Class& record = GetTestClass())
        : SamplerV3::Engine(network, record)
    {
    }
    void OnSetMainThread() override {}

    // Records the parts of a chunk of another version and answers with a message.
    bool OnImportLegacy(Strova::u32 version, Strova::ArrayViewOfType<const LegacyChunk> chunks, bool,
                        Strova::Array<wchar_t>& messages) override
    {
        // Keeps the parts of the latest call only. The bodies are copied from the cursor to their
        // end, so they can be examined after the views have gone. The message is pushed whatever
        // the version, but only kImportable reports success.
        imported.clear();
        for (Strova::u32 i = 0; i < chunks.size; ++i)
            imported.emplace_back(chunks.data[i].key, std::string(reinterpret_cast<const char*>(chunks.data[i].body.GetCursor()),
                                                                  chunks.data[i].body.GetRemaining()));
        messages.Push(Strova::MakeView(L"imported"));
        return version == kImportable;
    }
    static constexpr Strova::u32 kImportable = 0x1000000;
    std::vector<std::pair<Strova::u64, std::string>> imported;

    // Every event any client saw, across refreshes (written by the audio thread only).
    static inline std::array<Zove::ControlEvent, Map::kCapacity> journal{};
    // Nothing in this class resets it, so a test should note the count beforehand and look at the
    // entries added since.
    static inline std::atomic<Strova::u32> journalCount{0};
    // The client of this thread's last refresh (rigs may run on two threads at once).
    static inline thread_local Map* lastMap = nullptr;

    // Allocates the Map here so that the block callback has no need to. Zones are added group by
    // group, in list order.
    static Strova::Object* CreateMap(const SamplerV3::Component& component, SamplerV3::Processor& processor,
                                     SamplerV3::ProcessFunction& slot)
    {
        auto* map = new (*Strova::Detail::kStandardAllocator) Map();
        for (const SamplerV3::Group& group : component.groups)
            for (const SamplerV3::Zone& zone : group.zones)
                processor.AddZone(zone, *map);
        slot = &OnProcessRt;
        // A plain pointer that keeps nothing alive, so use it only while that Map exists.
        lastMap = map;
        return map;
    }

    // Events must come in time order, because the span length time - at is unsigned. With 64
    // frames and events at 0, 10, 10 and 80, the spans are 0 to 10 and 10 to 64: the repeated time
    // adds no empty span, and the last event is clamped to the block's end.
    static void OnProcessRt(const SamplerV3::Component&, SamplerV3::Processor& processor, Strova::Object& client,
                            Strova::u32 frames, const Zove::EventStream& events)
    {
        Map& map = static_cast<Map&>(client);
        Strova::u32 at = 0;
        for (Strova::u32 i = 0; i < events.GetCount(); ++i)
        {
            const Zove::Event& event = events.Get(i);
            const Strova::u32 time = event.time < frames ? event.time : frames;
            if (time != at)
            {
                // Renders up to the event before handling it, so a voice it starts is first heard
                // from that frame on.
                map.Span(processor, at, time - at);
                at = time;
            }
            // Too short to be read as a ControlEvent, so it must be skipped before the cast. It
            // has already split the render by then.
            if (event.length < 12) continue;
            const auto& control = static_cast<const Zove::ControlEvent&>(event);
            map.See(control);
            if (control.type != Zove::kEventNoteOn) continue;
            const auto zones = processor.GetZonesMt();
            for (Strova::u32 z = 0; z < zones.GetSize(); ++z)
            {
                // The fallback of -1 keeps a zone without the property from matching ordinary note
                // numbers. The loop does not stop at a match, so zones that share a note all get a
                // voice.
                if (zones[z].zone->GetProperty(kNoteKey.value, DSP::Integral32(-1)).AsInt() != control.number) continue;
                SamplerV3::Trigger trigger;
                trigger.id = control.noteId;
                trigger.velocity = control.value;
                processor.CreateVoiceRt(z, trigger);
                ++map.voicesStarted;
            }
        }
        // Renders what follows the last event, or the whole block when there was none.
        if (at < frames) map.Span(processor, at, frames - at);
        // Raised last and with release order, so a thread that sees the new value with acquire
        // also sees this block's log and the plain voicesStarted count.
        map.blocks.fetch_add(1, std::memory_order_release);
    }
};
} // namespace Testing
