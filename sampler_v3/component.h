#pragma once
#include "engine/groups/processor.h"
#include "sampler_v3/group.h"
#include "sampler_v3/voice_block.h"
#include "strova/core/reference_mt.h"
#include "zove/ext_in.h"

#include <atomic>
#include <deque>

namespace SamplerV3
{
class ProcessorImpl;

using Groups = Strova::List<Group, Strova::ListPolicy<true, true>>;
using ActiveGroups = Strova::List<Zove::Core::Token<GroupImpl>, Strova::ListPolicy<false, true>>;

// The one component of a sampler module: groups, zones, voices, outputs and the real-time
// processing of the instrument.
class Component : public Tessaline::Engine::DynamicComponentOf<Zove::Component>
{
public:
    static const Strova::ObjectClass kObjectType;

    Component(Zove::Core::Access& access, const Class& record);
    ~Component() override;

    virtual void SetNumOutput(u32 n) = 0;
    virtual void SetPolyphony(u16 n) = 0;
    virtual u16 GetPolyphony() const = 0;
    virtual void Clear() = 0;
    virtual void Panic() = 0;
    virtual void PlayNote(u8 note, float velocity) = 0;
    virtual void ReleaseNote(u8 note) = 0;
    virtual void PlayZone(const Zone& zone, float velocity) = 0;
    virtual void ReleaseZone(const Zone& zone) = 0;
    virtual void SetSessionFlags(Zove::Core::Access& access, u32 flags) = 0;
    virtual u32 GetSessionFlags(Zove::Core::Access& access) const = 0;
    virtual void SetVariable(Zove::Core::Access& access, Strova::Key key, DSP::Integral32 value) = 0;
    virtual void CollectResources(Zove::Core::Access& access, Zove::Module::Resources& resources) = 0;
    virtual void RelocateResource(Zove::Core::Access& access, const WText& from, const WText& to) = 0;
    virtual void UpdateMap(Zove::Core::Access& access) = 0;
    virtual VoiceManager& GetVoiceManager() = 0;

    Groups groups;
    const Class& classRecord;
};

// Commands from the user interface to the audio thread: 12-byte control events.
using Command = Zove::ControlEvent;

class ComponentImpl : public Component
{
public:
    using F4 = Strova::Vec::F4;
    static constexpr u32 kRingSize = 8;
    static constexpr u8 kPlayZone = 9, kReleaseZone = 10, kPanic = 11;

    struct Smoother
    {
        F4 controlRate{1.0f};
        F4 settleThreshold{0.0001f};
        F4 glideMs;
        F4 glideCoef;
        void Recompute();
    };
    struct SyncDivision
    {
        float ticks = 0.0f;
        float multiplier = 0.0f;
    };
    // A synced LFO's Mult choices in list order: rate factor and period factor.
    struct LfoUnit
    {
        float rate, period;
    };
    static const LfoUnit kLfoUnit[5];

    ComponentImpl(Zove::Core::Access& access, const Class& record);
    ~ComponentImpl() override;

    // The engine's construction: pins, voice pool, standard engine, group 0.
    void Construct();

    void OnReset() override;
    void OnDecode(u16 version, Strova::Data::Decoder& body, bool session) override;
    u16 OnEncode(Strova::Data::Encoder& encoder) const override;
    void OnBeginTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& undo) override;
    void OnEndTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& redo) override;
    void OnUndo(Strova::Data::Decoder& record, bool redo) override;

    void SetNumOutput(u32 n) override;
    void SetPolyphony(u16 n) override;
    u16 GetPolyphony() const override { return polyphony; }
    void Clear() override;
    void Panic() override;
    void PlayNote(u8 note, float velocity) override;
    void ReleaseNote(u8 note) override;
    void PlayZone(const Zone& zone, float velocity) override;
    void ReleaseZone(const Zone& zone) override;
    void SetSessionFlags(Zove::Core::Access& access, u32 flags) override;
    u32 GetSessionFlags(Zove::Core::Access&) const override { return sessionFlags; }
    void SetVariable(Zove::Core::Access& access, Strova::Key key, DSP::Integral32 value) override;
    void CollectResources(Zove::Core::Access& access, Zove::Module::Resources& resources) override;
    void RelocateResource(Zove::Core::Access& access, const WText& from, const WText& to) override;
    void UpdateMap(Zove::Core::Access& access) override;
    VoiceManager& GetVoiceManager() override { return voiceManager; }
    Tessaline::Engine::WText GetClassName() const override { return Tessaline::Engine::WText(); }
    void OnRefresh(ProcessFunction& process, Strova::Reference<Strova::Object>& processor) override;

    static void OnPrepareRt(ProcessInfo& info);
    template <bool kMultiOutput> static void OnProcessRt(ProcessInfo& info);

    // Merges the input with the posted commands (and a panic for a new input stream) when they
    // fit the merged stream; false leaves the commands for the next block, while a new stream's
    // panic goes to the client alone, before this block's events.
    static bool TakeCommandsRt(ComponentImpl& c, ProcessorImpl& p, const Zove::EventStream& input);

    // Commands that found the ring full; each refresh hands them to its snapshot. Main thread.
    u32 GetQueuedCommandCount() const;
    void SetSampleRateLocked(float sr);

    // Frees the removed groups that nothing but the list holds and no voice plays. Main thread.
    void FreeDiscarded();
    // Every refresh of the network frees them, though only the network's compile of a played
    // engine reaches `OnRefresh`.
    static void OnNetworkRefresh(void* context);

    Zove::Core::Access* access;
    Strova::Reference<Global, false> global;
    Zove::ExtIn* extIn = nullptr;
    float sampleRate = 4.0f;
    float controlRate = 1.0f;
    float beatsPerTick = 1.0f;
    float tempo = 0.001f;
    F4 tempoV4{0.001f};
    Zove::PinOf<Zove::EventStream>* eventInput = nullptr;
    Command commandRing[kRingSize];
    std::atomic<u32> commandWriteCount{0};
    Command* commandRingRef = commandRing;
    // Written by the audio thread; the main thread reads it to see room in the ring.
    std::atomic<u32> commandReadCount{0};
    // The largest input the audio thread has seen (records, bytes): the next merged stream's size.
    std::atomic<u32> inputEntriesSeen{0}, inputBytesSeen{0};
    // What the client gets when the input pin carries no event stream.
    Strova::Reference<Zove::EventStream, false> noEvents;
    // A panic alone, and whether the client takes it before the block's events (audio thread):
    // for a new input stream too large to merge, whose panic cannot wait for the next block.
    Strova::Reference<Zove::EventStream, false> panicEvents;
    bool panicFirst = false;
    const Zove::EventStream* blockEvents = nullptr;
    u32 inputStreamId = 0;
    u8 numOutputs = 8;
    u16 polyphony = 32;
    u32 sessionFlags = 0;
    u16 nextGroupId = 0;
    // Which identifiers the groups, kept or discarded, hold (see `Group::Create`).
    std::shared_ptr<Group::IdUses> groupIdUses = std::make_shared<Group::IdUses>();
    VoiceManager voiceManager;
    EngineX* standardEngine = nullptr;
    u8 activeOutputs = 0;
    DSP::ReferenceMT<ProcessorImpl>* processor = nullptr;
    GroupImpl* currentGroup = nullptr;
    Smoother smoothers[3];
    // The amplitude envelope of groups whose own is off.
    DSP::EnvelopeAHDSR<F4>::Parameters defaultAmpEnv;
    float globalControllers[4] = {0, 0, 0, 0};
    SyncDivision syncDivisions[8];
    // The transport position in ticks of the span being rendered.
    u32 renderPosition = 0;
    // The voice starts' random generator, seeded from the clock when the component is built.
    u32 randomState = 0;
    ActiveGroups activeGroups;
    alignas(16) float scratch[256] = {};
    bool mapChanged = true;
    Groups discardedGroups;

private:
    void Post(const Command& command);
    // Drops the waiting commands the last snapshot's preparation has delivered.
    void Settle();
    void RequestRecompile();


    std::deque<Command> overflow;
};

// The real-time interface of the engine above the core.
class Processor : public Strova::Object
{
public:
    struct ZoneEntry
    {
        Strova::Reference<Zone, false> zone;
        Strova::Reference<Strova::Object> engineObject;
        Strova::Reference<Strova::Object> client;
    };

    virtual u32 AddZone(const Zone& zone, Strova::Object& client) = 0;
    virtual Strova::ArrayViewOfType<const ZoneEntry> GetZonesMt() const = 0;
    virtual void SetGlobalControllerRt(u32 index, float value) = 0;
    virtual VoiceRef* CreateVoiceRt(u32 zone, const Trigger& trigger) = 0;
    virtual void GlideRt(VoiceRef& voice, float, float) = 0;
    virtual void ChokeRt(VoiceRef& voice) = 0;
    virtual void ReleaseRt(VoiceRef& voice) = 0;
    virtual void ChokeByGroupRt(u32 group) = 0;
    virtual void ReleaseByGroupRt(u32 group) = 0;
    virtual void ChokeByZoneRt(u32 zone) = 0;
    virtual void ReleaseByZoneRt(u32 zone) = 0;
    virtual void RenderRt(u32 position, u32 frames) = 0;
    virtual Strova::Object& GetClientDataRt() = 0;
};

// One refresh's immutable snapshot for the audio thread.
class ProcessorImpl : public Processor
{
public:
    struct GroupEntry
    {
        Strova::Reference<GroupImpl, false> group;
        Strova::Reference<EngineX, false> engine;
        GroupImpl::Derived derived;
    };

    explicit ProcessorImpl(ComponentImpl* owner);

    u32 AddZone(const Zone& zone, Strova::Object& client) override;
    Strova::ArrayViewOfType<const ZoneEntry> GetZonesMt() const override { return zoneEntries.GetView(); }
    void SetGlobalControllerRt(u32 index, float value) override;
    VoiceRef* CreateVoiceRt(u32 zone, const Trigger& trigger) override;
    void GlideRt(VoiceRef&, float, float) override {}
    void ChokeRt(VoiceRef&) override {}
    void ReleaseRt(VoiceRef&) override {}
    void ChokeByGroupRt(u32) override {}
    void ReleaseByGroupRt(u32) override {}
    void ChokeByZoneRt(u32) override {}
    void ReleaseByZoneRt(u32) override {}
    void RenderRt(u32 position, u32 frames) override;
    Strova::Object& GetClientDataRt() override { return *clientData; }

    struct ZoneState
    {
        Strova::Reference<Zone, false> zone;
        ZoneImpl::AudioState audio;
    };

    ComponentImpl* component;
    Zove::Core::Access* access;
    Strova::Array<GroupEntry> groupEntries;
    // Every zone as the refresh saw it; the preparation hands the copies to the zones.
    Strova::Array<ZoneState> zoneStates;
    // The input merged with the posted commands, sized at the refresh.
    Strova::Reference<Zove::EventStream, false> mergedEvents;
    Strova::Array<ZoneEntry> zoneEntries;
    Strova::Reference<Strova::Object> clientData;
    ProcessFunction clientProcess = nullptr;
    u32 renderPosition = 0;
    // Commands that waited beside a full ring, for this snapshot's preparation. Whoever sets
    // the flag first owns them: the preparation delivers them, or the next refresh takes them
    // back for its own snapshot.
    Strova::Array<Command> queued;
    std::atomic<bool> queuedClaimed{false};
    // Main thread: the delivered commands were dropped from the queue.
    bool queuedSettled = false;
};
} // namespace SamplerV3
