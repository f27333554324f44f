#pragma once
// The engine's implementation, shared by its two translation units (the module and its key
// map); nothing outside this folder includes it.
#include "engine/instance_services.h"
#include "engine/interfaces.h"
#include "orisca/engine.h"
#include "strova/core/signal.h"

namespace OriscaX
{
using Strova::s32;
using ControlEvent = Zove::ControlEvent;
namespace Legacy
{
struct Group;
struct Preset;
} // namespace Legacy

class EngineImpl final : public Engine, public Tessaline::Engine::iSampler, public Tessaline::Engine::iDrumMap
{
public:
    class Map;
    using Handler = void (*)(EngineImpl& engine, const Zove::Event& event);
    using Element = Tessaline::Engine::iDrumMap::Element;

    // The processor and map that started the note on a key; a slot without a processor holds
    // no note. The processor is one the core publishes and keeps listed until only the list
    // holds it, so letting go of it here never frees it on the audio thread.
    struct KeySlot
    {
        u16 note = 0;
        SamplerV3::Processor* processor = nullptr;
        const Map* map = nullptr;
    };

    static Tessaline::ColourObject kColour;
    // (spread step, gain) by unison voice count 0 to 8.
    static const float kUnison[18];
    static constexpr u32 kHandlerCount = 12;

    explicit EngineImpl(Zove::Core::Network& network);
    ~EngineImpl() override;

    static void OnInitClass(SamplerV3::Config& config);
    static void OnPopulateParameters(Tessaline::Engine::ParameterSetInitaliser& set, u8 mask);

    Strova::Reference<Strova::Object> OnCreateGroupData(SamplerV3::Group& group) override;
    void OnSetCustomParameters(SamplerV3::Group& group, const DSP::Integral32* values) override;

    // Older presets and older engine states (read whole first: a damaged one changes nothing).
    bool ImportPreset(Strova::Data::Decoder& decoder) override;
    bool OnImportLegacy(u32 version, Strova::ArrayViewOfType<const LegacyChunk> chunks, bool session,
                        Strova::Array<wchar_t>& messages) override;
    template <u32 kVersion> void ImportParams(SamplerV3::Group& group, const Legacy::Group& stored);
    template <u32 kVersion> void ImportVoiceFX(SamplerV3::Group& group, const Legacy::Group& stored);
    template <u32 kVersion> void ImportMatrix(SamplerV3::Group& group, const Legacy::Group& stored);
    template <u32 kVersion> void BuildPreset(const Legacy::Preset& preset);
    // Instrument files of other kinds, and a slicer's state as one group per slice.
    bool OnImport(WView path, Strova::Array<wchar_t>& error) override;
    bool OnImportChunk(Strova::Key classKey, u32 version, Strova::Data::Decoder& decoder, bool session,
                       Strova::Array<wchar_t>& error) override;
    // A slice's fade waits for its missing file's rate; a find or a reopen with the file applies it.
    void OnRelocateResources(const Relocation& map) override;
    bool OnDecodeChunk(u32 version, Strova::Data::Decoder& decoder, bool session, Strova::Array<wchar_t>& error) override;
    void ApplyWaitingFades();
    bool ImportPresetFile(Strova::File::InStream& stream);
    bool ImportSFZ(WView path, Strova::File::InStream& stream, Strova::Array<wchar_t>& error);
    bool ImportEXS(Strova::File::InStream& stream);
    // The module's own values back to their defaults, as a recorded edit.
    void ResetProperties();
    bool ExportSFZ(WView path) override;
    const Keyboard& GetKeyboardMt() const override { return keyboard; }

    // Region exchange with the other sample modules.
    void GetRegions(Regions& regions) const override;
    void SetRegions(const Regions& regions) override;
    const DSP::Sample& GetSample() const override;
    void SetSample(const DSP::Sample&) override {}

    // The drum map.
    u16 GetKeyRange() const override { return u16(drumBase | (drumCount << 8)); }
    void SetFocus(Strova::Key group) override;
    Strova::Key GetFocus() const override { return Strova::Key(focus); }
    Strova::Array<Element> GetElements() const override;

    // ---- audio thread: the event handlers, by event type ----
    static void OnNullEvent(EngineImpl&, const Zove::Event&) {}
    static void OnClockEventRt(EngineImpl& e, const Zove::Event& event);
    static void OnTriggerEventRt(EngineImpl& e, const Zove::Event& event);
    static void OnReleaseEventRt(EngineImpl& e, const Zove::Event& event);
    static void OnControllerEventRt(EngineImpl& e, const Zove::Event& event);
    static void OnPanicEventRt(EngineImpl& e, const Zove::Event& event);
    // Hands one event to its handler; types outside the table are ignored.
    void DispatchRt(const Zove::Event& event);

    bool IsDown(u32 key) const { return keyboard.IsHeld(key); }
    bool IsSustained(u32 key) const { return (sustained[key >> 6] >> (key & 63)) & 1u; }
    void SetSustained(u32 key, bool on);
    // Ends the slot's note through the map and processor that started it.
    void ReleaseSlotRt(u32 key, const ControlEvent& release);

    Strova::Signal<Strova::Key> focusListeners;
    u8 laneRootKeys[128];
    // Each lane's zone tune, which a glide keeps.
    float laneTunes[128] = {};
    u32 cycleCounters[kMaxCycleGroup] = {};
    Keyboard keyboard;
    u8 sustain = 0;
    Strova::u64 sustained[2] = {0, 0};
    KeySlot slots[128];
    Handler handlers[kHandlerCount];
    u32 songPosition = 0;
    SamplerV3::Processor* currentProcessor = nullptr;
    const Map* currentMap = nullptr;
    u8 drumBase = 0;
    u8 drumCount = 0;
    u32 focus = 0;
    Strova::Sequence<u8, Element> elements;
};

// The key map of one processor: what each key starts and releases.
class EngineImpl::Map : public Strova::Object
{
public:
    struct ZoneData;
    using NoteFn = void (*)(SamplerV3::Processor& processor, const Map& map, const ControlEvent& event);
    using ZoneFn = void (*)(const ControlEvent& event, const ZoneData& zone);

    // The groups taking turns under one cycle number. The counter is the engine's, so turns
    // survive rebuilds; the advance flag is the audio thread's.
    struct CycleGroup
    {
        u32 size = 0;
        mutable u8 advance = 0;
        u32* counter = nullptr;
    };
    // Gain at x: min((x - origin) * slope, cap) + offset.
    struct Ramp
    {
        float origin = 0.0f, slope = 0.0f, offset = 1.0f, cap = 0.0f;
        float At(float x) const
        {
            const float v = (x - origin) * slope;
            return (v < cap ? v : cap) + offset;
        }
    };
    struct ZoneData : Strova::Object
    {
        static const Strova::ObjectClass kObjectType;
        ZoneData() { m_class = &kObjectType; }

        EngineImpl* engine = nullptr;
        Strova::Reference<SamplerV3::Group, false> group;
        Strova::Reference<SamplerV3::Zone, false> zone;
        GroupData* data = nullptr;
        u8 root = 0, lowKey = 0, keyWidth = 128, lowVel = 0, velWidth = 128;
        // Key low, key high, velocity low, velocity high.
        Ramp ramps[4];
        float pitch = 0.0f, amp = 1.0f, pan = 0.0f;
        Strova::Array<SamplerV3::Group*> chokeList;
        u16 choke = 0;
        const CycleGroup* cycle = nullptr;
        // Copies of the group data's values for this map: the audio thread reads these.
        u32 unisonCount = 1;
        u32 cyclePosition = 0;
        u8 flags = 0;
        ZoneFn trigger = nullptr;
        ZoneFn release = nullptr;

        bool Covers(u8 velocity) const { return velocity >= lowVel && velocity < lowVel + velWidth; }
    };

    // Index of the trigger table: bit 0 mono, bit 1 unison, bit 2 cycle, bit 3 fades.
    static constexpr u8 kMono = 1, kUnisonFlag = 2, kCycle = 4, kFades = 8;

    explicit Map(EngineImpl& owner) : engine(owner) {}

    // The factory the core calls at every refresh (main thread).
    static Strova::Object* Create(const SamplerV3::Component& component, SamplerV3::Processor& processor,
                                  SamplerV3::ProcessFunction& slot);
    // Per block on the audio thread: renders between events and hands each to the engine.
    static void OnProcessRt(const SamplerV3::Component& component, SamplerV3::Processor& processor, Strova::Object& map,
                            u32 frames, const Zove::EventStream& events);

    // The map type (0 one zone everywhere, 1 every zone on every velocity, 2 general) and
    // whether choke and cycle variants run; chosen at build time.
    u32 type = 2;
    bool choke = false;
    bool cycles = false;

    EngineImpl& engine;
    NoteFn noteOn = nullptr;
    NoteFn noteOff = nullptr;
    Strova::Array<const ZoneData*> keys[128];
    // Index 0 is the null cycle group, which never advances.
    CycleGroup cycleGroups[kMaxCycleGroup + 1];
    u32 nullCounter = 0;
    Strova::Array<Strova::Reference<ZoneData, false>> zones;
};

// A missing sample's trim or loop (start, length) under MissingTrim or MissingLoop, kept for
// the file until it is found.
void StorePendingRange(Strova::File::PropertySet& set, Strova::Key key, s32 start, s32 length);
} // namespace OriscaX
