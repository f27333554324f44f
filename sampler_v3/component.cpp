/*
 * Runs a polyphonic sampler inside a host network: edits arrive on the control side, and sound is
 * rendered in blocks on the audio thread. Control-side changes mark the module for recompiling;
 * OnRefresh then copies the group, zone and command state into a new ProcessorImpl snapshot and
 * publishes it. The audio thread takes a snapshot up in OnPrepareRt, which applies it and merges
 * posted commands with the input events, then runs OnProcessRt, the function used for the blocks
 * that follow. OnProcessRt retires silent voice blocks and hands the events to the snapshot's
 * client, which can start voices and render stretches of the block through CreateVoiceRt and
 * RenderRt. Commands cross between the threads through a small ring with an overflow queue behind
 * it, and removed groups wait in discardedGroups until the audio thread has finished with them.
 */
#include "sampler_v3/component.h"

#include "dsp/exp2.h"
#include "dsp/param_glide.h"
#include "engine/groups/pins.h"
#include "sampler_v3/engine.h"
#include "sampler_v3/engine_x.h"
#include "sampler_v3/undo.h"
#include "strova/core/convert.h"
#include "strova/data/arguments.h"
#include "strova/system/base/float_mode.h"
#include "zove/core_network.h"
#include "zove/network.h"
#include "zove/transaction.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace SamplerV3
{
namespace
{
using F4 = Strova::Vec::F4;
using Strova::Detail::Heap;
Strova::Array<u8> KindArguments(Strova::Key kind) { return Strova::Data::EncodeArguments(kind.value); }

// The holder's current object becomes the group's, read the audio thread's way.
template <class T> void TakeCurrent(DSP::ReferenceMT<T>& holder, Strova::Reference<Strova::Object, false>& current)
{
    // The reference from Retain keeps the object alive while it is handed to `current`, so it is
    // given back only afterwards. A release before the assignment could let the object go while it
    // is still needed.
    T* object = holder.Retain();
    current = object;
    DSP::ReferenceMT<T>::Release(object);
}

// A null stream or one of another type is left alone, so callers can pass an output without
// looking at its kind first.
void ZeroStream(Zove::Core::Stream* stream)
{
    if (!stream || !stream->IsKindOf(Zove::StereoStream::kObjectType)) return;
    auto& s = static_cast<Zove::StereoStream&>(*stream);
    std::fill(s.samples.begin(), s.samples.end(), 0.0f);
}

// Returns null for an index past this block's outputs or for a stream that is not stereo.
// OnPrepareRt stores the result in the group, and RenderRt later adds the frame offset to it.
float* Channel(Tessaline::Engine::iComponent::ProcessInfo& info, u32 index, bool right)
{
    if (index >= info.numOutputs) return nullptr;
    Zove::Core::Stream* stream = info.outputs[index];
    if (!stream->IsKindOf(Zove::StereoStream::kObjectType)) return nullptr;
    auto& s = static_cast<Zove::StereoStream&>(*stream);
    return right ? s.right : s.left;
}
} // namespace

// ---- the component base ----

Component::Component(Zove::Core::Access& access, const Class& record)
    : Tessaline::Engine::DynamicComponentOf<Zove::Component>(access, record.classID, kPersistent), classRecord(record)
{
    m_class = &kObjectType;
}

// Each Leave shortens the list, which is what ends the loop. After ~ComponentImpl the list is
// already empty, because that destructor has moved the groups to discardedGroups.
Component::~Component()
{
    while (Group* group = groups.GetLast())
        group->Leave();
}

// ---- construction and lifetime ----

void ComponentImpl::Smoother::Recompute()
{
    // The coefficient depends on both controlRate and glideMs, so code that changes either one has
    // to call this afterwards, as the constructor and SetSampleRateLocked do.
    glideCoef = DSP::GlideCoefficient(controlRate, glideMs);
}

// Polyphony starts at 32 but stays within the class's maximum: a maximum of 16 gives 16, and a
// maximum of 0 gives 1.
ComponentImpl::ComponentImpl(Zove::Core::Access& moduleAccess, const Class& record)
    : Component(moduleAccess, record), access(&moduleAccess),
      polyphony(std::clamp<u16>(32, 1, std::max<u16>(record.config.maxPolyphony, 1)))
{
    // The shared data is kept through the class record, hence the const_cast. It holds the
    // undoHandlers table that the transaction callbacks search.
    global = AcquireShared(const_cast<Class&>(record).global, record);

    auto& network = static_cast<Zove::Network&>(GetModule().GetTopNetwork());
    if (Zove::Module* found = Zove::RetrieveModule(network); found && found->IsKindOf(Zove::ExtIn::kObjectType))
        extIn = static_cast<Zove::ExtIn*>(found);
    eventInput = new (Heap()) Zove::PinOf<Zove::EventStream>(*access, true);
    noEvents = new (Heap()) Zove::EventStream();
    // A ready-made stream with a single panic, so the audio thread can send one to the client
    // without building anything.
    panicEvents = new (Heap()) Zove::EventStream();
    panicEvents->Insert(Command(kPanic, 0, 0, 0, 0.0f));
    for (Command& entry : commandRing)
        entry = Command();
    // A first snapshot is in place from the start, because Settle and GetQueuedCommandCount
    // dereference the current one without a null check and may run before the first refresh.
    processor = new DSP::ReferenceMT<ProcessorImpl>(*new (Heap()) ProcessorImpl(this));
    // The pin count and numOutputs have to agree. They are set directly here instead of through
    // SetNumOutput, which would open a transaction record.
    Tessaline::Engine::SetNumPins(*access, false, Zove::StereoStream::kObjectType, 8);
    numOutputs = 8;

    // The voice pool for the class's maximum, every block silent and on the standard engine.
    voiceManager.Allocate(std::max<u16>(record.config.maxPolyphony, 1));
    for (u32 i = 0; i < voiceManager.blockCount; ++i)
    {
        VoiceBlockImpl& block = voiceManager.storage[i];
        block.blockIndex = i;
        block.component = this;
        block.renderKernel = nullptr;
    }
    randomState = static_cast<u32>(std::chrono::system_clock::now().time_since_epoch().count());
    // An attack of one frame, no hold, sustain 1 and a 15 ms release.
    defaultAmpEnv.decayMultiplier = F4(0.05f);
    // The release is spread over 0.015 seconds of frames less one: 719 at 48000 Hz. The floor of 1
    // keeps a very low rate from making the divisor zero or negative.
    defaultAmpEnv.releaseMultiplier = F4(DSP::FastExp2(DSP::EnvelopeAHDSR<F4>::Parameters::st_ms2mult /
                                                       std::max(defaultAmpEnv.sampleRate[0] * 0.015f - 1.0f, 1.0f)));
    // Voice block i works with block i of an engine. The engine has to exist before the loop below
    // can hand out those pointers.
    standardEngine = EngineX::Aquire(*this, EngineX::kStandardKey);
    for (u32 i = 0; i < voiceManager.blockCount; ++i)
        voiceManager.storage[i].engineBlock = &standardEngine->GetBlock(i);

    const float glides[3] = {125.0f, 100.0f, 12.5f};
    for (u32 i = 0; i < 3; ++i)
    {
        smoothers[i].glideMs = F4(glides[i]);
        smoothers[i].Recompute();
    }
    smoothers[1].settleThreshold = F4(0.0072f, 0.0001f, 0.0001f, 0.0001f);

    // The pointer is not kept because the constructor enters the group in `groups`, where the next
    // line finds it. Identifier 0 is now in use, so the counter goes on at 1.
    new (Heap()) GroupImpl(*this, 0);
    currentGroup = static_cast<GroupImpl*>(groups.GetFirst());
    nextGroupId = 1;
    GetModule().GetNetwork().AddRefreshCall(&OnNetworkRefresh, this);
}

ComponentImpl::~ComponentImpl()
{
    // The callback receives `this`, so it is unregistered before anything it touches is taken
    // down.
    GetModule().GetNetwork().RemoveRefreshCall(&OnNetworkRefresh, this);
    // The blocks point into the engines, so these pointers are cleared before RemoveAll drops the
    // engines and before the pool itself is freed.
    for (u32 i = 0; i < voiceManager.blockCount; ++i)
        voiceManager.storage[i].engineBlock = nullptr;
    GetModule().RemoveAll(Strova::RunTimeTypeIndex<EngineX>::value);
    VoiceManager::Dealloc(voiceManager);
    // Appending a group to discardedGroups takes it out of `groups`, so the loop moves on. The
    // same four modules are detached here as in Clear.
    while (Group* group = groups.GetFirst())
    {
        group->settings->Detach(*access);
        group->parameters->Detach(*access);
        group->voiceFx->Detach(*access);
        group->matrix->Detach(*access);
        discardedGroups.Append(*group);
    }
    while (Group* group = discardedGroups.GetLast())
        group->Leave();
    Zove::ClearOutputs(*access);
    while (Zove::Core::Token<GroupImpl>* token = activeGroups.GetLast())
        token->Leave();
    delete processor;
    processor = nullptr;
}

// ---- chunks and undo ----

void ComponentImpl::OnReset()
{
    SetNumOutput(8);
    SetPolyphony(classRecord.config.defaultPolyphony);
    // Clear sets currentGroup to null and the counter to 0, so the new first group and the counter
    // must be set after it.
    Clear();
    currentGroup = new (Heap()) GroupImpl(*this, 0);
    nextGroupId = 1;
}

// Reads the fields in the order OnEncode writes them, so the two must change together. The flags
// are always read, to keep the position right, but kept only for a session.
void ComponentImpl::OnDecode(u16, Strova::Data::Decoder& body, bool session)
{
    const u32 flags = body.Read<u32>();
    if (session) sessionFlags = flags;
    SetNumOutput(body.Read<u8>());
    SetPolyphony(body.Read<u16>());
    Clear();
    const u16 count = body.Read<u16>();
    u32 largest = 0;
    bool any = false;
    // Each group record holds at least its identifier and zone count.
    for (u32 g = 0; g < count && body.CanHold(1, 4); ++g)
    {
        const u16 id = body.Read<u16>();
        // Two groups of one identifier would share their component keys.
        for (const Group& existing : groups)
            if (existing.id == id) body.Fail();
        // A repeated identifier stops the loop before a second group is made for it. Groups
        // decoded earlier stay in the list.
        if (body.HasFailed()) break;
        auto* group = new (Heap()) GroupImpl(*this, id);
        largest = any ? std::max<u32>(largest, id) : id;
        any = true;
        const u16 zones = body.Read<u16>();
        for (u32 z = 0; z < zones && !body.HasFailed(); ++z)
            if (!Zone::Decode(*group, body)) body.Fail();
    }
    // With groups 0 and 5 read, a stored counter of 3 becomes 6 and a stored 9 stays 9. With no
    // groups the stored value is taken as it is.
    const u16 next = body.Read<u16>();
    // A counter at or below an identifier in use would hand it out again.
    nextGroupId = any && next <= largest ? u16(largest + 1) : next;
}

u16 ComponentImpl::OnEncode(Strova::Data::Encoder& encoder) const
{
    encoder.Append(sessionFlags);
    encoder.Append(numOutputs);
    encoder.Append(polyphony);
    // Each count goes before its items as a u16, the width OnDecode reads back.
    encoder.Append(static_cast<u16>(groups.GetCount()));
    for (const Group& group : groups)
    {
        encoder.Append(group.id);
        encoder.Append(static_cast<u16>(group.zones.GetCount()));
        for (const Zone& zone : group.zones)
            zone.Encode(encoder);
    }
    encoder.Append(nextGroupId);
    return 2;
}

// Reading the kind moves the decoder on, so the handler starts at its own arguments. A kind
// without a handler writes nothing to `undo`.
void ComponentImpl::OnBeginTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& undo)
{
    const Strova::Key kind(arguments.Read<u32>());
    if (const TransactionHandler* h = global->undoHandlers.SearchValue(kind)) h->begin(*this, arguments, undo);
}

void ComponentImpl::OnEndTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& redo)
{
    const Strova::Key kind(arguments.Read<u32>());
    if (const TransactionHandler* h = global->undoHandlers.SearchValue(kind)) h->end(*this, arguments, redo);
}

// The record has to start with its kind, just like the arguments. One handler function serves both
// directions and is told which by `redo`.
void ComponentImpl::OnUndo(Strova::Data::Decoder& record, bool redo)
{
    const Strova::Key kind(record.Read<u32>());
    if (const TransactionHandler* h = global->undoHandlers.SearchValue(kind)) h->undo(*this, record, redo);
}

// ---- edits ----

void ComponentImpl::SetNumOutput(u32 n)
{
    const Strova::Array<u8> arguments = KindArguments(kSetNumOutput);
    // The record is opened while numOutputs still has its old value and closes on return, so the
    // change falls between the two. It is given a view of `arguments`, which is declared first and
    // so outlives it.
    Zove::Component::Record record(*this, arguments.GetView());
    // At least one output (a group's output is taken modulo the count), at most what a byte holds.
    const u8 count = static_cast<u8>(std::clamp<u32>(n, 1, 255));
    // The comparison uses the clamped count: a request for 0 means 1 and one for 300 means 255,
    // and either changes nothing if that count is already set.
    if (count == numOutputs) return;
    // The complement of a change count can never equal that count, so the stamps set below are
    // sure to differ from the settings' own.
    numOutputs = count;
    // Outputs are taken modulo the count: the next refresh routes every group again.
    for (Group& group : groups)
        static_cast<GroupImpl&>(group).settingsStamp = ~group.settings->GetChangeCount();
    // The pins are changed under the network lock, which keeps the audio thread out while they are
    // replaced.
    Zove::Core::Network::Lock lock(GetModule().GetNetwork());
    Tessaline::Engine::SetNumPins(*access, false, Zove::StereoStream::kObjectType, count);
}

void ComponentImpl::SetPolyphony(u16 n)
{
    WText label(Strova::MakeView(L"Set Polyphony "));
    label.Push(Strova::ToWString(u32(n)).GetView());
    const Strova::Array<u8> arguments = KindArguments(kSetPolyphony);
    Zove::Component::Record record(*this, label.GetView(), arguments.GetView());
    // The voice pool was allocated for the class's maximum, so this clamp keeps the number within
    // the pool and no allocation is needed. With a maximum of 64, a request for 500 gives 64 and
    // one for 0 gives 1.
    polyphony = std::clamp<u16>(n, 1, std::max<u16>(classRecord.config.maxPolyphony, 1));
}

void ComponentImpl::Clear()
{
    Zove::Transaction transaction(GetModule(), Strova::MakeView(L"Clear"));
    // Groups are moved aside instead of being freed, because the audio thread may still be playing
    // them; FreeDiscarded lets them go later. The move also takes each group out of `groups`,
    // which ends the loop.
    while (Group* group = groups.GetFirst())
    {
        while (Zone* zone = group->zones.GetFirst())
            zone->Leave();
        group->settings->Detach(*access);
        group->parameters->Detach(*access);
        group->voiceFx->Detach(*access);
        group->matrix->Detach(*access);
        discardedGroups.Append(*group);
        Notify();
        UpdateMap(*access);
    }
    // No voice starts in a removed group.
    currentGroup = nullptr;
    nextGroupId = 0;
}

void ComponentImpl::RequestRecompile() { GetModule().MarkRecompile(); }

// The acquire load of `sounding` pairs with the release store in OnProcessRt, which comes after
// the group's token has left the active list. A group that fails one of the tests stays for a
// later pass.
void ComponentImpl::FreeDiscarded()
{
    for (Group* group = discardedGroups.GetFirst(); group;)
    {
        // Leave can destroy a group that the list alone holds, so the next one is read first.
        Group* next = group->GetNext();
        auto* g = static_cast<GroupImpl*>(group);
        // Held by the list alone, no snapshot names the group, so no voice can start in it; with
        // `sounding` read false the audio thread is done with it, and its voice state reads safely.
        if (g->GetRetainCount() == 1 && !g->sounding.load(std::memory_order_acquire) && g->activeBlocks.Empty() &&
            !g->token.GetList())
            g->Leave();
        group = next;
    }
}

void ComponentImpl::OnNetworkRefresh(void* context)
{
    auto& c = *static_cast<ComponentImpl*>(context);
    if (!c.discardedGroups.Empty()) c.FreeDiscarded();
}

// Counts the commands still waiting behind the ring, not those in it. Commands the last snapshot
// delivered stay at the front of `overflow` until they are settled, so they are subtracted: 5
// waiting with 3 delivered gives 2.
u32 ComponentImpl::GetQueuedCommandCount() const
{
    const ProcessorImpl& last = *processor->GetCurrent();
    const bool delivered = !last.queuedSettled && !last.queued.Empty() && last.queuedClaimed.load(std::memory_order_acquire);
    return static_cast<u32>(overflow.size()) - (delivered ? last.queued.GetSize() : 0u);
}

// Removes from the front of `overflow` the commands the last snapshot has delivered; ones posted
// since then lie behind them and stay. The settled flag makes this happen once per snapshot, since
// a second pass would drop commands that were never played.
void ComponentImpl::Settle()
{
    ProcessorImpl& last = *processor->GetCurrent();
    if (last.queuedSettled || last.queued.Empty() || !last.queuedClaimed.load(std::memory_order_acquire)) return;
    for (u32 i = 0; i < last.queued.GetSize() && !overflow.empty(); ++i)
        overflow.pop_front();
    last.queuedSettled = true;
}

void ComponentImpl::Post(const Command& command)
{
    // Settling first may empty `overflow`, which lets this command use the ring again.
    Settle();
    // With eight pending the ring is full: later commands wait here, in order, so none
    // overwrites one the audio thread has not taken; once one waits, later ones wait behind it.
    const u32 w = commandWriteCount.load(std::memory_order_relaxed);
    // The counters run on without being reset, and their unsigned difference is the number
    // pending, even after they wrap. With 10 written and 3 read, 7 are pending, so the command
    // goes into slot 10 & 7 = 2.
    if (overflow.empty() && w - commandReadCount.load(std::memory_order_acquire) < kRingSize)
    {
        commandRing[w & (kRingSize - 1)] = command;
        // The slot is filled before the count is released, so an audio thread that sees the new
        // count also sees the whole command.
        commandWriteCount.store(w + 1, std::memory_order_release);
    }
    else
        overflow.push_back(command);
    // Commands are collected in OnPrepareRt and not in OnProcessRt, so a refresh is needed to make
    // the preparation run again.
    RequestRecompile();
}

void ComponentImpl::Panic() { Post(Command(kPanic, 0, 0, 0, 0.0f)); }

void ComponentImpl::PlayNote(u8 note, float velocity)
{
    // The third argument is the low 16 bits of the inverted note, 0xFFC3 for note 60. ReleaseNote
    // computes the same value, so a release matches its start.
    Post(Command(Zove::kEventNoteOn, 0, static_cast<u16>(~u32(note)), note, velocity));
}

void ComponentImpl::ReleaseNote(u8 note) { Post(Command(Zove::kEventNoteOff, 0, static_cast<u16>(~u32(note)), note, 0.0f)); }

// The command carries the identifier of the zone's group and a note of 0; ReleaseZone sends the
// same identifier.
void ComponentImpl::PlayZone(const Zone& zone, float velocity) { Post(Command(kPlayZone, 0, zone.group.id, 0, velocity)); }

void ComponentImpl::ReleaseZone(const Zone& zone) { Post(Command(kReleaseZone, 0, zone.group.id, 0, 0.0f)); }

void ComponentImpl::SetSessionFlags(Zove::Core::Access&, u32 flags)
{
    sessionFlags = flags;
    Zove::Module::Notify(GetModule(), 0);
}

void ComponentImpl::CollectResources(Zove::Core::Access&, Zove::Module::Resources& resources)
{
    // Entries are keyed by sample name, so zones that share a sample share one entry.
    for (const Group& group : groups)
        for (const Zone& zone : group.zones)
            resources.Retrieve(zone.sample->GetName()) = Strova::RunTimeTypeIndex<DSP::Sample>::value;
}

void ComponentImpl::RelocateResource(Zove::Core::Access&, const WText& from, const WText& to)
{
    for (Group& group : groups)
    {
        // Replacing a zone changes the list being walked: walk a held copy of it.
        std::vector<Strova::Reference<Zone, false>> zones;
        for (Zone& zone : group.zones)
            zones.emplace_back(&zone);
        for (const auto& zone : zones)
        {
            if (!(zone->sample->GetName() == from)) continue;
            // An empty target name removes the zone. The held references keep the zones alive
            // while the group's list changes.
            if (to.Empty())
                zone->Discard();
            else
                ResolveMissing(*zone, const_cast<DSP::Sample&>(DSP::Sample::Retrieve(to)));
        }
    }
}

// createMap runs for each new snapshot in OnRefresh, so a changed map reaches the audio thread
// through a recompile.
void ComponentImpl::UpdateMap(Zove::Core::Access&)
{
    RequestRecompile();
    mapChanged = true;
}

// ---- network variables ----

void ComponentImpl::SetVariable(Zove::Core::Access&, Strova::Key key, DSP::Integral32 value)
{
    if (key == Zove::kSampleRate)
    {
        const float sr = value.AsFloat();
        // A rate of 0 or below would give the kernels infinite reciprocals.
        if (!(sr > 0.0f) || !std::isfinite(sr)) return;
        // The voice blocks and engines are the audio thread's: change them only while it is out.
        Zove::Core::Network::Lock lock(GetModule().GetNetwork());
        SetSampleRateLocked(sr);
    }
    else if (key == Zove::kPPQ)
    {
        const u32 q = value.AsUnsigned();
        // The reciprocal below needs a nonzero count; a value of 0 leaves the earlier divisions in
        // place.
        if (q == 0) return;
        beatsPerTick = 1.0f / static_cast<float>(q);
        const float qf = static_cast<float>(q);
        // With 96 ticks to the quarter the lengths are 1536, 768, 384, 192, 96, 48, 24 and 12.
        // Each length times the multiplier of the same index gives 96 again, so the two tables
        // must keep the same order.
        const float ticks[8] = {16 * qf, 8 * qf, 4 * qf, 2 * qf, qf, qf / 2, qf / 4, qf / 8};
        const float multipliers[8] = {1.0f / 16, 1.0f / 8, 1.0f / 4, 1.0f / 2, 1, 2, 4, 8};
        for (u32 i = 0; i < 8; ++i)
            syncDivisions[i] = SyncDivision{ticks[i], multipliers[i]};
    }
}

// The caller must hold the network lock, because this writes voice blocks, groups and engines that
// the audio thread uses. Control values run at a quarter of the rate, so 48000 Hz gives 12000.
void ComponentImpl::SetSampleRateLocked(float sr)
{
    sampleRate = sr;
    controlRate = sr * 0.25f;
    for (Smoother& smoother : smoothers)
    {
        smoother.controlRate = F4(controlRate);
        smoother.Recompute();
    }
    defaultAmpEnv.sampleRate = F4(sr);
    defaultAmpEnv.fastReleaseMultiplier = DSP::EnvelopeAHDSR<F4>::Parameters::FastFall(sr);

    for (Group& item : groups)
    {
        auto& g = static_cast<GroupImpl&>(item);
        g.lastVoice = &voiceManager.storage[0].voices[0];
        g.SetControlRate(controlRate);
        // The derived values are recomputed and applied at once. Elsewhere OnPrepareRt does the
        // applying, but under the lock this thread may do it.
        g.Refresh(true);
        g.Apply(g.derived);
    }

    // The modulation envelopes advance at the control rate, so they need their own fast fall; the
    // amplitude envelopes use the one for the full rate.
    const float modFall = DSP::EnvelopeAHDSR<F4>::Parameters::FastFall(controlRate);
    for (u32 i = 0; i < voiceManager.blockCount; ++i)
    {
        VoiceBlockImpl& block = voiceManager.storage[i];
        block.rateScale = 1.0f / sr;
        block.ParkLanes();
        block.ampEnvParams.sampleRate = F4(sr);
        block.ampEnvParams.fastReleaseMultiplier = defaultAmpEnv.fastReleaseMultiplier;
        for (auto& env : block.modEnvParams)
        {
            env.sampleRate = F4(controlRate);
            env.fastReleaseMultiplier = modFall;
        }
        // Four frames' worth of seconds, the length of one control step: 1/12000 at 48000 Hz.
        for (auto& t : block.table)
            t.tableRate = F4(4.0f / sr);
    }

    // The module's entries can be of other types, so the type index is compared before the cast.
    // Going through all entries also reaches engines other than the standard one.
    const u32 engineType = Strova::RunTimeTypeIndex<EngineX>::value;
    for (const auto& entry : GetModule().GetEntries())
    {
        if (entry.key.GetTypeIndex() != engineType) continue;
        auto& engine = static_cast<EngineX&>(*entry.value);
        for (u32 i = 0; i < voiceManager.blockCount && i < engine.blockCount; ++i)
            engine.GetBlock(i).SetSampleRate(sampleRate);
    }
}

// ---- refresh and the audio thread ----

void ComponentImpl::OnRefresh(ProcessFunction& process, Strova::Reference<Strova::Object>& published)
{
    // The waiting commands the last snapshot's preparation delivered are done with.
    Settle();
    ProcessorImpl& last = *processor->GetCurrent();
    // The exchange decides who owns the old snapshot's commands. If the audio thread claimed them
    // after the Settle above, they were delivered and are removed. If this thread claims them
    // first, the audio thread leaves them alone, and they stay in `overflow` to go out with the
    // new snapshot.
    if (!last.queuedSettled && last.queuedClaimed.exchange(true, std::memory_order_acq_rel))
        for (u32 i = 0; i < last.queued.GetSize() && !overflow.empty(); ++i)
            overflow.pop_front();
    // Set in both cases: after a claim made here, a later Settle would otherwise take the commands
    // for delivered and drop them.
    last.queuedSettled = true;
    for (Group& item : groups)
    {
        auto& g = static_cast<GroupImpl&>(item);
        g.Refresh(false);
    }
    FreeDiscarded();
    auto* snapshot = new (Heap()) ProcessorImpl(this);
    // What the audio thread reads of every zone: copied here and handed over by this
    // snapshot's preparation, so no voice sees a trim, loop or play mode half edited.
    u32 zoneCount = 0;
    // Discarded groups are counted and copied too, because their voices may still be sounding and
    // need their zones' state.
    for (Groups* list : {&groups, &discardedGroups})
        for (Group& item : *list)
            zoneCount += item.zones.GetCount();
    // Setting the full size and then 0 makes the room beforehand, so the pushes below need not
    // grow the array.
    snapshot->zoneStates.SetSize(zoneCount);
    snapshot->zoneStates.SetSize(0);
    for (Groups* list : {&groups, &discardedGroups})
        for (Group& item : *list)
            for (Zone& zone : item.zones)
            {
                auto& impl = static_cast<ZoneImpl&>(zone);
                snapshot->zoneStates.Push(ProcessorImpl::ZoneState{Strova::Reference<Zone, false>(&impl), impl.GetAudioState()});
            }
    // Room for every zone: AddZone then appends without growing.
    snapshot->zoneEntries.SetSize(zoneCount);
    snapshot->zoneEntries.SetSize(0);
    // The merged stream holds the largest input seen, the pending commands and a panic without
    // growing on the audio thread.
    const u32 entries = std::max(inputEntriesSeen.load(std::memory_order_relaxed), Zove::EventStream::kInitialEntries);
    const u32 bytes = std::max(inputBytesSeen.load(std::memory_order_relaxed), Zove::EventStream::kInitialBytes);
    // Room for a full ring, one panic and the waiting commands: with 3 waiting that is 8 + 1 + 3 =
    // 12.
    const u32 commands = kRingSize + 1 + static_cast<u32>(overflow.size());
    snapshot->mergedEvents->Reserve(entries + commands, bytes + commands * static_cast<u32>(sizeof(Command)));
    for (Group& item : groups)
    {
        auto& g = static_cast<GroupImpl&>(item);
        // The entry holds references to the group and its engine, so both live as long as the
        // snapshot. `derived` is copied, so later edits do not reach the audio thread until the
        // next snapshot.
        snapshot->groupEntries.Push(ProcessorImpl::GroupEntry{Strova::Reference<GroupImpl, false>(&g),
                                                              Strova::Reference<EngineX, false>(g.derived.engine),
                                                              g.derived});
    }
    // These are copies: `overflow` keeps its commands until the claim flag shows that the audio
    // thread took them.
    for (const Command& command : overflow)
        snapshot->queued.Push(command);
    // The client is made before the snapshot is published: the audio thread may take it at once.
    if (classRecord.config.createMap)
        snapshot->clientData = classRecord.config.createMap(*this, *snapshot, snapshot->clientProcess);
    // Everything the audio thread reads must be filled in by now. Its first block with this
    // snapshot starts in OnPrepareRt.
    processor->Publish(*snapshot);
    process = &OnPrepareRt;
    published = snapshot;
}

bool ComponentImpl::TakeCommandsRt(ComponentImpl& c, ProcessorImpl& p, const Zove::EventStream& input)
{
    // This thread alone advances the read count, so a relaxed load is enough. The acquire load of
    // the written count pairs with the release in Post and makes the ring's entries visible.
    const u32 read = c.commandReadCount.load(std::memory_order_relaxed);
    const u32 written = c.commandWriteCount.load(std::memory_order_acquire);
    const bool queued = !p.queued.Empty() && !p.queuedClaimed.load(std::memory_order_acquire);
    const bool newStream = input.GetUID() != c.inputStreamId;
    if (read == written && !queued && !newStream) return true;
    // The merged stream was sized at the refresh; an input too large for it waits with the
    // commands for the next block's preparation.
    Zove::EventStream& merged = *p.mergedEvents;
    // The extra one is room for the panic and is counted even when none is added: 2 in the ring
    // and 3 queued give 6.
    const u32 extra = (written - read) + (queued ? p.queued.GetSize() : 0u) + 1u;
    if (input.GetCount() + extra > merged.GetEntryCapacity() ||
        input.GetByteCount() + extra * sizeof(Command) > merged.GetByteCapacity())
    {
        // The input goes to the client as it is. Its panic cannot wait with the commands: in
        // the next block it would end the notes this block starts.
        if (newStream)
        {
            c.inputStreamId = input.GetUID();
            c.panicFirst = true;
        }
        return false;
    }
    merged.OnClear();
    // A new input stream silences what the previous one left playing before its own events
    // and the posted commands, so the notes it and they bring survive it.
    if (newStream)
    {
        c.inputStreamId = input.GetUID();
        merged.Insert(Command(kPanic, 0, 0, 0, 0.0f));
    }
    for (u32 i = 0; i < input.GetCount(); ++i)
        merged.Insert(input.Get(i));
    auto take = [&c, &merged](const Command& command)
    {
        // Only posted panics pass through here; the one for a new input stream is inserted
        // directly. The mask 0xF covers all four lanes of a block.
        if (command.type == kPanic)
            // The panic's fast release runs here, where the blocks are the audio thread's.
            for (u32 i = 0; i < c.voiceManager.blockCount; ++i)
                c.voiceManager.storage[i].FastRelease(0xF);
        merged.Insert(command);
    };
    for (u32 r = read; r != written;)
    {
        const Command command = c.commandRingRef[r & (kRingSize - 1)];
        // The command is copied before the read count moves on, since Post may reuse the slot as
        // soon as it does.
        c.commandReadCount.store(++r, std::memory_order_release);
        take(command);
    }
    // OnRefresh may have claimed the commands since the load above. The exchange then returns
    // true, and they are left for the next snapshot.
    if (queued && !p.queuedClaimed.exchange(true, std::memory_order_acq_rel))
        for (const Command& command : p.queued)
            take(command);
    c.blockEvents = &merged;
    return true;
}

void ComponentImpl::OnPrepareRt(ProcessInfo& info)
{
    // Decaying envelopes and tails would otherwise run the kernels on denormals; the caller
    // gets its own mode back.
    Strova::System::ScopedFlushDenormals flush;
    auto& c = static_cast<ComponentImpl&>(*info.component);
    auto& p = *static_cast<ProcessorImpl*>(info.processor);
    // Clears the outputs the previous layout used, before activeOutputs changes. When the groups
    // shrink to output 0, the steady function clears only that one and would leave old audio in
    // the others.
    for (u32 i = 0; i < c.activeOutputs && i < info.numOutputs; ++i)
        ZeroStream(info.outputs[i]);

    u32 m = 0;
    for (ProcessorImpl::GroupEntry& entry : p.groupEntries)
    {
        GroupImpl& g = *entry.group;
        g.Apply(entry.derived);
        // The plain load spares a write in blocks without a request. The exchange resets the
        // request, so one choke runs once.
        if (g.chokeRequested.load(std::memory_order_acquire) && g.chokeRequested.exchange(0, std::memory_order_acq_rel))
            g.ChokeVoicesRt(*c.access);
        // Outputs are reduced modulo the count at the refresh; a stream missing all the same
        // (fewer pins than outputs) leaves a null buffer that the kernels skip.
        const u32 outs[3] = {g.output, g.aux1Output, g.aux2Output};
        for (u32 k = 0; k < 3; ++k)
        {
            g.outputBuffers[2 * k] = Channel(info, outs[k], false);
            g.outputBuffers[2 * k + 1] = Channel(info, outs[k], true);
            m = std::max(m, outs[k]);
        }
        TakeCurrent(*g.tableProcessor, g.currentTables);
        TakeCurrent(*g.voiceFxProcessor, g.currentVoiceFx);
        TakeCurrent(*g.matrixProcessor, g.currentMatrix);
        // Marks the whole effects page as changed, so RenderRt recomputes it. Indices count from
        // the start of `values`: a page of 3 beginning at 20 marks 20, 21 and 22.
        for (u32 i = 0; i < g.fxPage.count; ++i)
            g.parameters->GetStorage().UpdateMT(static_cast<u32>(g.fxPage.values - g.values) + i);
        g.BindKernels();
    }
    c.activeOutputs = static_cast<u8>(m + 1);

    // Without an event stream on the first input the empty stream stands in, so the code below
    // always has one to read.
    const Zove::EventStream& input =
        info.numInputs > 0 && info.inputs[0]->IsKindOf(Zove::EventStream::kObjectType)
            ? static_cast<const Zove::EventStream&>(*info.inputs[0])
            : *c.noEvents;
    c.blockEvents = &input;
    // The largest input seen sizes the next refresh's merged stream.
    if (input.GetCount() > c.inputEntriesSeen.load(std::memory_order_relaxed))
        c.inputEntriesSeen.store(input.GetCount(), std::memory_order_relaxed);
    if (input.GetByteCount() > c.inputBytesSeen.load(std::memory_order_relaxed))
        c.inputBytesSeen.store(input.GetByteCount(), std::memory_order_relaxed);
    for (const ProcessorImpl::ZoneState& state : p.zoneStates)
        static_cast<ZoneImpl&>(*state.zone).audio = state.audio;
    const bool taken = TakeCommandsRt(c, p, input);

    // `m` is the highest output any group uses. At 0 the cheaper form is enough, which clears just
    // the first output.
    ProcessFunction steady = m > 0 ? &OnProcessRt<true> : &OnProcessRt<false>;
    // Commands that did not fit wait: the preparation runs again next block.
    info.process = taken ? steady : &OnPrepareRt;
    // The preparation also renders its own block, so taking up a snapshot costs no gap in the
    // sound.
    steady(info);
    // The merged stream holds commands that have now been played; leaving it in place would play
    // them again in the next block.
    c.blockEvents = &input;
    if (taken) c.inputStreamId = input.GetUID();
}

template <bool kMultiOutput> void ComponentImpl::OnProcessRt(ProcessInfo& info)
{
    Strova::System::ScopedFlushDenormals flush;
    auto& c = static_cast<ComponentImpl&>(*info.component);
    auto& p = *static_cast<ProcessorImpl*>(info.processor);
    if constexpr (kMultiOutput)
        for (u32 i = 0; i < c.activeOutputs && i < info.numOutputs; ++i)
            ZeroStream(info.outputs[i]);
    else if (info.numOutputs > 0)
        ZeroStream(info.outputs[0]);

    const Kernels& k = GetKernels();
    for (auto* token = c.activeGroups.GetFirst(); token;)
    {
        auto* next = token->GetNext();
        GroupImpl& g = *token->module;
        for (auto* b = g.activeBlocks.GetFirst(); b;)
        {
            auto* nextBlock = b->GetNext();
            auto& block = static_cast<VoiceBlockImpl&>(*b);
            // One bit for each busy lane, so lanes 0 and 2 give 5 and select the kernel made for
            // that combination. A block that has nothing left playing gives up its group.
            const u32 mask = static_cast<u32>(F4(_mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(block.laneBusy)))).Mask());
            if (mask && k.activity[mask](c.voiceManager, block) == 0) block.group = nullptr;
            b = nextBlock;
        }
        if (g.activeBlocks.Empty())
        {
            // The token leaves the list before `sounding` turns false, so a control thread that
            // reads false also sees the token gone.
            token->Leave();
            g.sounding.store(false, std::memory_order_release);
        }
        token = next;
    }

    const Zove::EventStream& events = c.blockEvents ? *c.blockEvents : *c.noEvents;
    for (u32 i = 0; i < events.GetCount(); ++i)
    {
        const Zove::Event& event = events.Get(i);
        if (event.type != Zove::kEventClock) continue;
        const float bpm = static_cast<const Zove::ClockEvent&>(event).tempo;
        // A NaN tempo differs from everything, itself included, so the second test is what keeps
        // it out.
        if (bpm != c.tempo && bpm == bpm)
        {
            c.tempo = bpm;
            c.tempoV4 = F4(bpm);
            for (ProcessorImpl::GroupEntry& entry : p.groupEntries)
            {
                GroupImpl& g = *entry.group;
                // The LFO values depend on the tempo, so their pages are marked changed and
                // RenderRt recomputes them before it renders.
                for (u32 l = 0; l < c.classRecord.config.lfoCount && l < 3; ++l)
                    for (u32 j = 0; j < g.lfoPages[l].count; ++j)
                        g.parameters->GetStorage().UpdateMT(static_cast<u32>(g.lfoPages[l].values - g.values) + j);
            }
        }
        // The search ends at the first clock event; later ones in the same block are not looked
        // at.
        break;
    }

    // RenderRt advances this position, so it has to start at 0 in every block. Without a client
    // nothing is rendered, and the outputs stay cleared.
    p.renderPosition = 0;
    if (!p.clientProcess) return;
    // Set when the input was too large to merge. The panic goes to the client in a call of 0
    // frames, so it comes before the notes of this block and does not end them.
    if (c.panicFirst)
    {
        c.panicFirst = false;
        p.clientProcess(c, p, *p.clientData, 0, *c.panicEvents);
    }
    p.clientProcess(c, p, *p.clientData, info.frames, events);
}

template void ComponentImpl::OnProcessRt<true>(ProcessInfo&);
template void ComponentImpl::OnProcessRt<false>(ProcessInfo&);

// ---- the snapshot ----

ProcessorImpl::ProcessorImpl(ComponentImpl* owner)
    : component(owner), access(owner ? owner->access : nullptr), mergedEvents(new (Heap()) Zove::EventStream()),
      clientData(&Strova::Detail::gNullObject)
{
}

// Returns the index that CreateVoiceRt takes, valid for this snapshot only. The entry holds the
// zone, its engine data as it is now and the client's object for as long as the snapshot lives.
u32 ProcessorImpl::AddZone(const Zone& zone, Strova::Object& client)
{
    const auto& impl = static_cast<const ZoneImpl&>(zone);
    zoneEntries.Push(ZoneEntry{Strova::Reference<Zone, false>(const_cast<Zone*>(&zone)),
                               Strova::Reference<Strova::Object>(const_cast<Strova::Object*>(impl.engineData.GetObject())),
                               Strova::Reference<Strova::Object>(&client)});
    return zoneEntries.GetSize() - 1;
}

// The mask keeps the index within four slots, so 5 writes slot 1.
void ProcessorImpl::SetGlobalControllerRt(u32 index, float value) { component->globalControllers[index & 3] = value; }

VoiceRef* ProcessorImpl::CreateVoiceRt(u32 zone, const Trigger& trigger)
{
    return zoneEntries[zone].zone->CreateVoiceRt(*access, trigger);
}

// Renders the next stretch of the block for each active group. Output is written at the snapshot's
// renderPosition, not at `position`: calls of 100 and 412 frames fill a block of 512, the second
// starting at frame 100.
void ProcessorImpl::RenderRt(u32 position, u32 frames)
{
    ComponentImpl& c = *component;
    c.renderPosition = position;
    const Kernels& k = GetKernels();
    for (auto* token = c.activeGroups.GetFirst(); token;)
    {
        auto* next = token->GetNext();
        GroupImpl& g = *token->module;
        // The change bits are taken once and choose the parameter kernel for that combination. The
        // kernels are bound again before rendering, since new values may call for different ones.
        if (const u8 changed = g.parameters->GetStorage().TakeChanged())
        {
            k.parameters[changed & 0x7F](g);
            g.BindKernels();
        }
        float* outputs[6];
        // A missing output has to stay null: with an offset added it would look like a real buffer
        // and the kernels would write to it.
        for (u32 i = 0; i < 6; ++i)
            outputs[i] = g.outputBuffers[i] ? g.outputBuffers[i] + renderPosition : nullptr;
        Slice slice{outputs[0], outputs[1], outputs[2], outputs[3], outputs[4], outputs[5], 0, nullptr};
        slice.frames = frames;
        slice.scratch = c.scratch;
        if (g.processKernel) g.processKernel(g, slice);
        token = next;
    }
    // Advanced after the loop, so all groups mix into the same stretch.
    renderPosition += frames;
}
} // namespace SamplerV3
