#pragma once
#include "dsp/envelope_ahdsr.h"
#include "engine/groups/processor.h"
#include "sampler/engine_x.h"
#include "sampler/events.h"
#include "sampler/global.h"
#include "sampler/group_impl.h"
#include "sampler/timing.h"
#include "sampler/voice_pool.h"
#include "sampler/zone.h"

namespace Sampler
{
using Zones = Strova::List<Zone, Strova::ListPolicy<true, true>>;
using Groups = Strova::List<Group, Strova::ListPolicy<true, true>>;
using SoundingGroups = Strova::List<Zove::Core::Token<GroupImpl>, Strova::ListPolicy<false, true>>;

// The one component of an older-sampler module: zones, groups, voices, pins and the note-map
// bookkeeping; refreshed on the main thread, processed on the audio thread.
class Component : public Tessaline::Engine::DynamicComponentOf<Zove::Component>
{
public:
    Component(Zove::Core::Access& access, Class& record);
    ~Component() override;

    virtual void SetNumOutput(u32 n) = 0;
    virtual void SetPolyphony(u32 n) = 0;
    virtual u32 GetPolyphony() const = 0;
    virtual void Panic() = 0;
    virtual void PlayNote(u8 note, float velocity) = 0;
    virtual void ReleaseNote(u8 note) = 0;
    virtual void PlayGroup(const Group& group, float value) = 0;
    virtual void ReleaseGroup(const Group& group) = 0;
    virtual void UpdateMap(Zove::Core::Access& access) = 0;

    Zones zones;
    Groups groups;
    Class& classRecord;
};

class ComponentImpl : public Component, public Events
{
public:
    using F4 = Strova::Vec::F4;
    // The "Mult" options: rate factor, length factor.
    static constexpr float kLfoUnit[5][2] = {{0.5f, 2.0f}, {2.0f / 3.0f, 1.5f}, {1.0f, 1.0f}, {1.5f, 2.0f / 3.0f}, {2.0f, 0.5f}};

    // The placeholder map: no groups, plays nothing, owns only the null sample.
    class NullMap : public Map
    {
    public:
        explicit NullMap(ComponentImpl& component);
        bool CheckOwnership(const DSP::Sample* sample) override;
    };

    // What a refresh hands the audio thread: the note map, and the posts that found the ring
    // full. Those reach the audio thread either here (the prepare step claims them) or, when
    // the main thread revokes them first, through the ring later; never both.
    class Prepared : public Strova::Object
    {
    public:
        enum : u8
        {
            kPending = 0,
            kDelivered = 1,
            kRevoked = 2,
        };
        struct GroupEntry
        {
            Strova::Reference<Strova::Object, false> hold;
            GroupImpl* group;
            GroupFlags flags;
        };
        Strova::Reference<Map, false> map;
        // Every listed group's flags as this refresh built them.
        Strova::Array<GroupEntry> groups;
        Strova::Array<Zove::ControlEvent> queued;
        // The input merged with the commands, reserved at the refresh.
        Strova::Reference<Zove::EventStream, false> events;
        std::atomic<u8> state{kPending};
    };

    ComponentImpl(Zove::Core::Access& access, Class& record);
    ~ComponentImpl() override;

    void OnReset() override;
    void OnDecode(u16 version, Strova::Data::Decoder& body, bool session) override;
    u16 OnEncode(Strova::Data::Encoder& encoder) const override;
    void OnBeginTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& undo) override;
    void OnEndTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& redo) override;
    void OnUndo(Strova::Data::Decoder& record, bool redo) override;

    void SetNumOutput(u32 n) override;
    void SetPolyphony(u32 n) override;
    u32 GetPolyphony() const override { return polyphony; }
    void Panic() override;
    void PlayNote(u8 note, float velocity) override;
    void ReleaseNote(u8 note) override;
    void PlayGroup(const Group& group, float value) override;
    void ReleaseGroup(const Group& group) override;
    void UpdateMap(Zove::Core::Access& access) override;
    Tessaline::Engine::WText GetClassName() const override { return Tessaline::Engine::WText(); }
    void OnRefresh(ProcessFunction& process, Strova::Reference<Strova::Object>& published) override;
    // Removes every zone and group as one step ("Clear").
    void Clear();
    void SetSampleRate(float rate);
    void SetPPQ(u32 ticks);

    // Audio thread.
    static void OnPrepareRt(ProcessInfo& info);
    template <bool kAllOutputs> static void OnProcessRt(ProcessInfo& info);
    void ChokeVoicesRT() override;
    void OnTempoChangedRT() override;

    // Audio thread: a new input stream chokes every held key.
    void ChokeHeldKeys();
    // Audio thread: frees ended lanes and returns empty blocks.
    void ActivityPassRt();
    void ReturnBlockRt(VoiceBlock& block);
    // Audio thread: every sounding group renders the span.
    void RenderSpanRt(u32 position, u32 frames);

    // A new map takes the current groups and joins the map list (which holds it).
    void RegisterMap(Map& map);

    // Groups found by id in the group list; null when none.
    GroupImpl* FindGroup(u16 groupId) const;
    // Sends every group's four components, group by group, to the end of the module's order.
    void SendGroupsTop();
    void Post(const Zove::ControlEvent& command);
    // Main thread: the last refresh's waiting posts, delivered or taken back.
    void Settle();

    Strova::Reference<Global, false> global;
    Zove::Core::Access* access;
    Timing timing;
    Zove::Core::Pin* eventInput = nullptr;
    CommandRing ring;
    const Zove::EventStream* workingEvents = nullptr;
    u32 inputStreamId = 0;
    u8 outputs = 8;
    u32 polyphony = 32;
    u32 sessionFlags = 0;
    VoicePool voices;
    u16 groupIdCounter = 0;
    EngineX* standardEngine = nullptr;
    u8 outputsToClear = 0;
    Group* triggeringGroup = nullptr;
    DSP::EnvelopeAHDSR<F4>::Parameters defaultAmpEnvelope;
    alignas(16) u8 effectScratch[1024] = {};
    // The tempo as the block began: a clock event inside a block counts from the next one.
    float blockTempo = 2.0f;
    u32 randomState = 0;
    SoundingGroups sounding;
    Strova::Array<Strova::Reference<Map, false>> maps;
    Strova::Reference<Prepared, false> lastPrepared;
    Groups pendingDeletion;
    // The largest input the audio thread has seen: the own stream's room at the next refresh.
    std::atomic<u32> inputEntriesSeen{0}, inputBytesSeen{0};
    // Set by the first block the audio thread prepares: before it no voice can sound.
    std::atomic<bool> started{false};
};
} // namespace Sampler
