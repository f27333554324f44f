/*
 * Runs an older-sampler module's component on two threads. On the main thread, note, group and
 * panic calls become posts in a command ring and mark the module for recompile. OnRefresh then
 * packs the note map, the group flags and any posts that did not fit the ring into a Prepared
 * object. The audio thread takes that object in OnPrepareRt, merges the posts with the input
 * events and hands over to OnProcessRt, which frees ended voices, then alternates between
 * rendering a span and dispatching the next event. The atomic state in Prepared decides which
 * thread owns the overflow posts, so Settle must run before new posts or another refresh.
 */
#include "sampler/component.h"

#include "dsp/sample.h"
#include "engine/groups/pins.h"
#include "sampler/engine.h"
#include "sampler/kernels.h"
#include "sampler_v3/shared.h"
#include "strova/core/binder.h"
#include "strova/core/convert.h"
#include "strova/data/arguments.h"
#include "strova/system/base/time.h"
#include "zove/core_network.h"
#include "zove/stream.h"

#include <algorithm>

namespace Sampler
{
namespace
{
// The default envelope at a sample rate: a gate (decay and release to 5 % in one step), its
// rate and the fast fall that chokes use.
void SetEnvelopeRate(DSP::EnvelopeAHDSR<Strova::Vec::F4>::Parameters& envelope, float rate)
{
    envelope.decayMultiplier = envelope.releaseMultiplier = Strova::Vec::F4(0.05f);
    envelope.sampleRate = Strova::Vec::F4(rate);
    envelope.fastReleaseMultiplier = DSP::EnvelopeAHDSR<Strova::Vec::F4>::Parameters::FastFall(rate);
}

// A block's envelopes step at the rate (amp, per frame) and a quarter of it (modulation, per
// control step); the voice start reads these.
void SetBlockRates(VoiceBlock& block, float rate)
{
    // At 48000 Hz the amplitude envelopes step at 48000 and the modulation ones at 12000. The
    // block's chokeCoefficient is copied here, so callers must set it first.
    block.ampEnvParams.sampleRate = Strova::Vec::F4(rate);
    block.ampEnvParams.fastReleaseMultiplier = block.chokeCoefficient;
    for (auto& p : block.modEnvParams)
        p.sampleRate = Strova::Vec::F4(rate * 0.25f);
}

using Strova::Detail::Heap;
using SamplerV3::Shared::StereoChannel;
using SamplerV3::Shared::ZeroStereo;

const Zove::EventStream* InputOf(const Tessaline::Engine::iComponent::ProcessInfo& info)
{
    // Null stands for "no events": no input, an empty first input, or one of another type. The
    // type test has to come before the static cast below.
    if (info.numInputs == 0 || !info.inputs[0] || !info.inputs[0]->IsKindOf(Zove::EventStream::kObjectType)) return nullptr;
    return static_cast<const Zove::EventStream*>(info.inputs[0]);
}

// Every entry but the newest whose only holder is the list goes.
void Purge(Strova::Array<Strova::Reference<Map, false>>& maps)
{
    // Starts at the last index and decrements before the first visit, so with three maps it looks
    // at 1, then 0, and spares 2. Going backwards keeps a removal from shifting entries still to
    // be visited. The list must hold at least one map, or the unsigned start wraps; the
    // constructor's NullMap sees to that.
    for (u32 i = maps.GetSize() - 1; i-- > 0;)
        if (maps[i]->GetRetainCount() == 1) maps.Remove(i, 1);
}
} // namespace

// ---- base ----

Component::Component(Zove::Core::Access& access, Class& record)
    : Tessaline::Engine::DynamicComponentOf<Zove::Component>(access, record.classID, kPersistent), classRecord(record)
{
}

Component::~Component()
{
    // The loop ends because Leave takes the zone off the list; anything that kept it listed would
    // spin here.
    while (Zone* zone = zones.GetLast())
        zone->Leave();
    while (Group* group = groups.GetLast())
        group->Leave();
}

// Joins the map list directly instead of through RegisterMap, so its group arrays stay empty. The
// list's reference owns it.
ComponentImpl::NullMap::NullMap(ComponentImpl& component) : Map(0) { component.maps.Push(Strova::Reference<Map, false>(this)); }

void ComponentImpl::RegisterMap(Map& map)
{
    for (Group& g : groups)
    {
        // The plain pointer is for the audio thread's walks; the reference at the same index keeps
        // the group alive for as long as the map exists. That extra count is also what makes
        // OnRefresh postpone deleting a cleared group.
        map.groups.Push(&g);
        map.holds.Push(Strova::Reference<Strova::Object, false>(&g));
    }
    // Joining at the end makes this the newest map, the one Purge spares and OnRefresh falls back
    // to.
    maps.Push(Strova::Reference<Map, false>(&map));
}

bool ComponentImpl::NullMap::CheckOwnership(const DSP::Sample* sample)
{
    return sample != nullptr && sample == Strova::Detail::NullInstance<DSP::Sample>::instance;
}

// ---- construction ----

ComponentImpl::ComponentImpl(Zove::Core::Access& moduleAccess, Class& record)
    : Component(moduleAccess, record), global(Global::Acquire(record)), access(&moduleAccess),
      voices(record.config.maxPolyphony)
{
    eventInput = &Tessaline::Engine::SetNumPins::Create::EventPin(*access, true);
    randomState = static_cast<u32>(Strova::System::GetTime());
    Tessaline::Engine::SetNumPins(*access, false, Zove::StereoStream::kObjectType, 8);
    outputs = 8;
    // The built-in engine under the empty key: every group's refresh asks for that one.
    standardEngine = &EngineX::Aquire(*this, Strova::Key());
    for (u32 i = 0; i < voices.blockCount; ++i)
    {
        VoiceBlock& block = voices.blocks[i];
        block.component = this;
        // Must precede SetBlockRates, which copies the coefficient into the block's envelope
        // parameters.
        block.chokeCoefficient = timing.chokeCoefficient;
        block.engineBlock = standardEngine->blocks.GetFirst();
        SetBlockRates(block, timing.sampleRate);
    }
    SetEnvelopeRate(defaultAmpEnvelope, timing.sampleRate);
    // Gives the audio side a map to work with before the first refresh and makes the map list
    // non-empty, which Purge and the fallback in OnRefresh rely on.
    SetCurrentMap(*new (Heap()) NullMap(*this));
    handlers[Zove::kEventClock] = &OnEventNull;
    // The new group lists itself, so the pointer isn't kept; the next line finds it as the first
    // group. It takes id 0, hence the counter continues at 1.
    new (Heap()) GroupImpl(*this, 0);
    triggeringGroup = groups.GetFirst();
    groupIdCounter = 1;
}

ComponentImpl::~ComponentImpl()
{
    // The voice blocks drop their engine pointers before the engines are removed from the module,
    // so none is left pointing at a removed one.
    for (u32 i = 0; i < voices.blockCount; ++i)
        voices.blocks[i].engineBlock = nullptr;
    GetModule().RemoveAll(Strova::RunTimeTypeIndex<EngineX>::value);
    standardEngine = nullptr;
    while (Zone* zone = zones.GetLast())
        zone->Leave();
    while (Group* group = groups.GetFirst())
        static_cast<GroupImpl*>(group)->Park();
    // The voices go before the parked groups are released, because blocks and groups refer to each
    // other.
    voices.Dealloc();
    while (Group* group = pendingDeletion.GetLast())
        group->Leave();
    Zove::ClearOutputs(*access);
    while (Zove::Core::Token<GroupImpl>* token = sounding.GetLast())
        token->Leave();
    // Key maps, played groups and the current map are let go before the list that holds the maps.
    for (auto& map : keyMaps)
        map = nullptr;
    playedGroups.Clear();
    currentMap = nullptr;
    maps.Clear();
}

// ---- main thread ----

void ComponentImpl::SetNumOutput(u32 n)
{
    // The record opens before anything changes and lasts until the function returns, so it spans
    // the pins and the groups' buses alike.
    const Strova::Array<u8> arguments = Strova::Data::EncodeArguments(Strova::Key("SetNumOutput").value);
    Zove::Component::Record record(*this, arguments.GetView());
    // More pins than a byte counts would leave pins the stored count does not know.
    const u8 count = ClampOutputs(n);
    // An unchanged count leaves before the network lock is taken and the pins are rebuilt.
    if (count == outputs) return;
    outputs = count;
    Zove::Core::Network::Lock lock(GetModule().GetNetwork());
    Tessaline::Engine::SetNumPins(*access, false, Zove::StereoStream::kObjectType, count);
    for (Group& group : groups)
    {
        auto& g = static_cast<GroupImpl&>(group);
        // After a reduction a group's bus may lie past the last pin, so each is clamped again
        // under the same lock.
        g.output = ClampBus(g.output, count);
    }
}

void ComponentImpl::SetPolyphony(u32 n)
{
    Strova::Array<wchar_t> label(Strova::MakeView(L"Set Polyphony "));
    label.Push(Strova::ToWString(n).GetView());
    const Strova::Array<u8> arguments = Strova::Data::EncodeArguments(Strova::Key("SetPolyphony").value);
    Zove::Component::Record record(*this, label.GetView(), arguments.GetView());
    polyphony = ClampPolyphony(classRecord.config, n);
}

void ComponentImpl::Settle()
{
    // Decides who owns the overflow posts of the last refresh. If the state is still pending, the
    // exchange revokes it and the posts stay waiting in the ring. If it fails because the audio
    // thread delivered them, `expected` reads kDelivered and that many are dropped: with three
    // queued, the first three waiting go, as nothing was posted behind them in between.
    if (lastPrepared.IsNull()) return;
    Prepared& last = *lastPrepared;
    u8 expected = Prepared::kPending;
    if (!last.state.compare_exchange_strong(expected, Prepared::kRevoked, std::memory_order_acq_rel) &&
        expected == Prepared::kDelivered)
        ring.DropWaiting(last.queued.GetSize());
    // Forgetting the object keeps a second call from dropping the same number of posts again.
    lastPrepared = nullptr;
}

void ComponentImpl::Post(const Zove::ControlEvent& command)
{
    // Settling first keeps the waiting list equal to what the last refresh queued; a post added
    // earlier would upset the count that Settle drops. The recompile mark then brings a refresh,
    // whose prepare step reads the ring.
    Settle();
    ring.Post(command);
    GetModule().MarkRecompile();
}

void ComponentImpl::PlayNote(u8 note, float velocity)
{
    // Trigger ids count down from 0xFFFF, so note 60 gets 0xFFC3. ReleaseNote computes the same
    // id, which is how the note-off finds its note.
    Post(Zove::ControlEvent(Zove::kEventNoteOn, 0, static_cast<u16>(0xFFFF - note), note, velocity));
}

void ComponentImpl::ReleaseNote(u8 note)
{
    Post(Zove::ControlEvent(Zove::kEventNoteOff, 0, static_cast<u16>(0xFFFF - note), note, 0.0f));
}

void ComponentImpl::PlayGroup(const Group& group, float value)
{
    // The group's id travels where notes carry their trigger id, and the value where they carry
    // velocity.
    Post(Zove::ControlEvent(kEventGroupTrigger, 0, group.id, 0, value));
}

void ComponentImpl::ReleaseGroup(const Group& group) { Post(Zove::ControlEvent(kEventGroupRelease, 0, group.id, 0, 0.0f)); }

void ComponentImpl::Panic()
{
    // Nothing sounds before the first block; posted then, the panic would wait for that block
    // and choke the notes it starts.
    if (!started.load(std::memory_order_acquire)) return;
    Post(Zove::ControlEvent(kEventPanic, 0, 0, 0, 0.0f));
}

// Builds nothing itself; the new map is made in the OnRefresh that the mark leads to.
void ComponentImpl::UpdateMap(Zove::Core::Access&) { GetModule().MarkRecompile(); }

GroupImpl* ComponentImpl::FindGroup(u16 groupId) const
{
    // Searches the listed groups alone, so a group that was parked is not found even while its
    // voices still ring.
    for (const Group& g : groups)
        if (g.id == groupId) return const_cast<GroupImpl*>(static_cast<const GroupImpl*>(&g));
    return nullptr;
}

void ComponentImpl::SendGroupsTop()
{
    for (Group& g : groups)
    {
        g.properties->SendTop(*access);
        g.parameters->SendTop(*access);
        g.voiceFx->SendTop(*access);
        g.matrix->SendTop(*access);
    }
}

void ComponentImpl::Clear()
{
    // Held until the function returns, so all the removals form a single step. Zones leave before
    // the groups; groups are parked rather than released because voices may still be using them.
    Zove::Transaction transaction(GetModule(), Strova::MakeView(L"Clear"));
    while (Zone* zone = zones.GetFirst())
        zone->Leave();
    while (Group* group = groups.GetFirst())
        static_cast<GroupImpl*>(group)->Park();
    groupIdCounter = 0;
}

void ComponentImpl::OnReset()
{
    SetNumOutput(8);
    SetPolyphony(classRecord.config.defaultPolyphony);
    // Clear parks the group triggeringGroup pointed to and sets the id counter to 0, so the new
    // group, the pointer and the counter must all follow it.
    Clear();
    new (Heap()) GroupImpl(*this, 0);
    triggeringGroup = groups.GetFirst();
    // Group 0 is listed again: the next group must not take 0 too.
    groupIdCounter = 1;
}

// ---- network variables ----

void ComponentImpl::SetSampleRate(float rate)
{
    // When the timing reports false, nothing below runs: no group is refreshed, no voice is
    // silenced and no recompile is asked for.
    if (!timing.SetSampleRate(rate)) return;
    SetEnvelopeRate(defaultAmpEnvelope, rate);
    for (Group& item : groups)
    {
        auto& g = static_cast<GroupImpl&>(item);
        // Points the group at a voice that exists for the component's whole life, instead of one
        // that is about to be silenced.
        g.lastVoice = &voices.blocks[0].voices[0];
        g.SetControlRate(timing.controlRate);
        g.Refresh(true);
    }
    // Voices that were sounding play silence until their envelopes end.
    for (u32 i = 0; i < voices.blockCount; ++i)
    {
        VoiceBlock& block = voices.blocks[i];
        block.player.Silence();
        block.player.rateReciprocal = 1.0f / rate;
        // Set before SetBlockRates, which reads it for the fast release.
        block.chokeCoefficient = timing.chokeCoefficient;
        SetBlockRates(block, rate);
    }
    UpdateMap(*access);
}

void ComponentImpl::SetPPQ(u32 ticks) { timing.SetPPQ(ticks); }

// ---- refresh ----

void ComponentImpl::OnRefresh(ProcessFunction& process, Strova::Reference<Strova::Object>& published)
{
    // Settle comes first so posts the audio thread already took are not queued twice. Flush then
    // gets a chance to move waiting posts into the ring, and what still waits is copied into
    // `queued` below.
    Settle();
    ring.Flush();
    for (Group& item : groups)
        static_cast<GroupImpl&>(item).Refresh(false);
    for (Group* group = pendingDeletion.GetFirst(); group;)
    {
        // Read before Leave, which may destroy the group. A group goes when it has no voice blocks
        // and the pending list is its last holder; a map or a Prepared that still refers to it
        // raises the count and defers this to a later refresh.
        Group* next = group->GetNext();
        auto* g = static_cast<GroupImpl*>(group);
        if (g->blocks.Empty() && g->GetRetainCount() == 1) g->Leave();
        group = next;
    }
    // Room for the input, the ring and a choke per key, so the prepare step never grows it.
    const u32 entries = std::max(inputEntriesSeen.load(std::memory_order_relaxed), Zove::EventStream::kInitialEntries);
    const u32 bytes = std::max(inputBytesSeen.load(std::memory_order_relaxed), Zove::EventStream::kInitialBytes);
    // A full ring plus the overflow posts is the most the prepare step can merge. Its room test
    // uses the same sum, so the two have to change together.
    const u32 commands = CommandRing::kSize + ring.GetWaiting();

    // The played-group table grows here, never on the audio thread; the audio thread may be
    // using it, so the growth waits for it to be out.
    if (playedGroups.GetCapacity() < groups.GetCount() + 2)
    {
        Zove::Core::Network::Lock lock(GetModule().GetNetwork());
        playedGroups.Reserve(groups.GetCount() + 2);
    }
    Map* map = static_cast<Engine&>(GetModule()).OnCreateMap();
    auto* prepared = new (Heap()) Prepared();
    // The stream the prepare step merges into is this refresh's own: the previous one may
    // still be in use on the audio thread.
    prepared->events = new (Heap()) Zove::EventStream();
    prepared->events->Reserve(entries + commands, bytes + commands * static_cast<u32>(sizeof(Zove::ControlEvent)));
    // Without a new map from the engine, the newest existing one is published again.
    prepared->map = map ? map : static_cast<Map*>(maps[maps.GetSize() - 1].GetObject());
    // Copied, not moved: the originals stay waiting in the ring until Settle learns whether this
    // copy was delivered.
    for (u32 i = 0; i < ring.GetWaiting(); ++i)
        prepared->queued.Push(ring.GetWaitingAt(i));
    for (Group& item : groups)
    {
        auto& g = static_cast<GroupImpl&>(item);
        // Flags are copied by value, so the audio thread switches to them together with the map at
        // the start of a block and doesn't read `derived` while it is being rebuilt.
        prepared->groups.Push(Prepared::GroupEntry{Strova::Reference<Strova::Object, false>(&g), &g, g.derived});
    }
    // Runs once `prepared` holds its map. Maps still held elsewhere, such as by the audio side,
    // have a higher count and survive until a later refresh.
    Purge(maps);
    lastPrepared = prepared;
    process = &OnPrepareRt;
    published = prepared;
}

// ---- audio thread ----

void ComponentImpl::ChokeVoicesRT()
{
    // Every sounding group, listed or cleared: a group the map no longer holds still rings.
    for (auto* token = sounding.GetFirst(); token; token = token->GetNext())
    {
        GroupImpl& g = *token->module;
        // Every voice is released right here, so a choke still pending would be a second one and
        // could hit notes started later.
        g.chokePending.store(0, std::memory_order_relaxed);
        for (auto* b = g.blocks.GetFirst(); b; b = b->GetNext())
            static_cast<VoiceBlock*>(b)->FastRelease(0xF);
    }
}

void ComponentImpl::OnTempoChangedRT()
{
    Map& map = *currentMap;
    const u32 lfoCount = std::min<u32>(classRecord.config.lfoCount, 3);
    for (Group* group : map.groups)
    {
        auto& g = static_cast<GroupImpl&>(*group);
        const Zove::Param::Allocation& storage = g.parameters->GetStorage();
        // The index is the page's offset from the group's first value plus j: a page starting at
        // value 40 with three entries marks 40, 41 and 42. RenderSpanRt rebinds a group whose
        // storage reports changes.
        for (u32 l = 0; l < lfoCount; ++l)
            for (u32 j = 0; j < g.lfoPages[l].count; ++j)
                storage.UpdateMT(static_cast<u32>(g.lfoPages[l].values - g.values) + j);
    }
}

void ComponentImpl::OnPrepareRt(ProcessInfo& info)
{
    auto& c = static_cast<ComponentImpl&>(*static_cast<Component*>(info.component));
    c.started.store(true, std::memory_order_release);
    Prepared& prepared = *static_cast<Prepared*>(info.processor);
    Map& map = *prepared.map;
    c.SetCurrentMap(map);
    // Still uses the count from the previous setup, so streams the groups are about to stop using
    // are silenced once more. It must run before outputsToClear is updated below.
    for (u32 i = 0; i < c.outputsToClear && i < info.numOutputs; ++i)
        ZeroStereo(info.outputs[i]);

    for (Prepared::GroupEntry& entry : prepared.groups)
    {
        GroupImpl& g = *entry.group;
        g.flags = entry.flags;
        g.aux1On = g.flags.aux1On;
        g.aux1Bus = g.flags.aux1Bus;
        g.aux2On = g.flags.aux2On;
        g.aux2Bus = g.flags.aux2Bus;
    }
    u32 highest = 0;
    for (Group* group : map.groups)
    {
        auto& g = static_cast<GroupImpl&>(*group);
        // The exchange reads and clears the request in one step, so a choke is carried out once
        // and a request arriving meanwhile is not lost.
        if (g.chokePending.exchange(0, std::memory_order_acq_rel)) g.ChokeVoices(*c.access);
        // Buses past the streams are pinned to the last one; without streams nothing binds.
        if (info.numOutputs == 0)
        {
            std::fill(std::begin(g.outputBuffers), std::end(g.outputBuffers), nullptr);
            continue;
        }
        const u32 last = info.numOutputs - 1;
        // With four streams `last` is 3, so a group set to bus 6 plays on bus 3. The stored flags
        // keep 6.
        const u32 buses[3] = {std::min<u32>(g.flags.output, last), std::min<u32>(g.aux1Bus, last), std::min<u32>(g.aux2Bus, last)};
        for (u32 k = 0; k < 3; ++k)
        {
            // Fills left and right pairs in the order main, aux 1, aux 2; RenderSpanRt reads the
            // six slots in that order.
            g.outputBuffers[2 * k] = StereoChannel(info, buses[k], false);
            g.outputBuffers[2 * k + 1] = StereoChannel(info, buses[k], true);
            highest = std::max(highest, buses[k]);
        }
        g.voiceFxRt = g.voiceFxProcessor->Retain();
        Zove::VoiceFX::Processor* fx = g.voiceFxRt.IsNull() ? nullptr : static_cast<Zove::VoiceFX::Processor*>(g.voiceFxRt.Get());
        DSP::ReferenceMT<Zove::VoiceFX::Processor>::Release(fx);
        g.matrixRt = g.matrixProcessor->Retain();
        Zove::Matrix::Processor* mx = g.matrixRt.IsNull() ? nullptr : static_cast<Zove::Matrix::Processor*>(g.matrixRt.Get());
        DSP::ReferenceMT<Zove::Matrix::Processor>::Release(mx);
        const Zove::Param::Allocation& storage = g.parameters->GetStorage();
        for (u32 i = 0; i < g.fxPage.count; ++i)
            storage.UpdateMT(static_cast<u32>(g.fxPage.values - g.values) + i);
        g.Rebind(false);
    }
    // Bus numbers start at 0, so a highest bus of 2 means three streams to clear.
    c.outputsToClear = static_cast<u8>(info.numOutputs == 0 ? 0 : highest + 1);
    // A group discarded with its voices choked has left the map but may still sound.
    for (auto* token = c.sounding.GetFirst(); token; token = token->GetNext())
    {
        GroupImpl& g = *token->module;
        if (g.chokePending.exchange(0, std::memory_order_acq_rel)) g.ChokeVoices(*c.access);
    }

    const Zove::EventStream* input = InputOf(info);
    if (input)
    {
        // A plain load and store is enough for this maximum because the audio thread is its sole
        // writer; the main thread just reads it to size the next stream.
        if (input->GetCount() > c.inputEntriesSeen.load(std::memory_order_relaxed))
            c.inputEntriesSeen.store(input->GetCount(), std::memory_order_relaxed);
        if (input->GetByteCount() > c.inputBytesSeen.load(std::memory_order_relaxed))
            c.inputBytesSeen.store(input->GetByteCount(), std::memory_order_relaxed);
        // Keys held from the former stream may never get their note-off from the new one, so they
        // are choked before its events are dispatched.
        if (input->GetUID() != c.inputStreamId)
        {
            c.inputStreamId = input->GetUID();
            c.ChokeHeldKeys();
        }
    }
    c.workingEvents = input;
    const bool queued = !prepared.queued.Empty() && prepared.state.load(std::memory_order_acquire) == Prepared::kPending;
    bool waits = false;
    if (c.ring.GetUnread() != 0 || queued)
    {
        Zove::EventStream& own = *prepared.events;
        const u32 count = input ? input->GetCount() : 0;
        // Counts a full ring rather than the unread posts, since the main thread may add more
        // between this test and the read below.
        const u32 commands = CommandRing::kSize + prepared.queued.GetSize();
        // A larger input than the refresh made room for waits with the commands a buffer.
        if (count + commands <= own.GetEntryCapacity() &&
            (input ? input->GetByteCount() : 0) + commands * sizeof(Zove::ControlEvent) <= own.GetByteCapacity())
        {
            u8 expected = Prepared::kPending;
            // Claims the overflow posts against Settle on the main thread. If they were revoked
            // first, `deliver` is false and just the ring's own posts are merged.
            const bool deliver =
                queued && prepared.state.compare_exchange_strong(expected, Prepared::kDelivered, std::memory_order_acq_rel);
            // Read once, so the set of commands is fixed; posts arriving later stay unread for
            // another prepare step.
            const u32 unread = c.ring.GetUnread();
            const u32 total = unread + (deliver ? prepared.queued.GetSize() : 0);
            auto command = [&](u32 i) -> const Zove::ControlEvent& {
                // Ring posts are older than the overflow, so they come first. With 5 unread and 2
                // queued, index 5 is queued[0].
                return i < unread ? c.ring.GetUnreadAt(i) : prepared.queued[i - unread];
            };
            // A panic silences what sounded before this block: it and the posts before it go
            // ahead of the input's events, so a note the block starts at frame 0 survives it.
            u32 ahead = 0;
            // Ends up one past the last panic. For note-on, panic, note-on it is 2: the first two
            // go in before the input and the last note after it.
            for (u32 i = 0; i < total; ++i)
                if (command(i).type == kEventPanic) ahead = i + 1;
            // The same Prepared can serve several blocks while commands wait, so the stream is
            // emptied before it is filled.
            own.OnClear();
            for (u32 i = 0; i < ahead; ++i)
                own.Insert(command(i));
            for (u32 i = 0; i < count; ++i)
                own.Insert(input->Get(i));
            for (u32 i = ahead; i < total; ++i)
                own.Insert(command(i));
            // Only after the posts are copied, because marking them read frees their slots for the
            // main thread to overwrite.
            c.ring.MarkRead(unread);
            c.workingEvents = &own;
        }
        else
            waits = true;
    }
    const ProcessFunction steady = highest != 0 ? &OnProcessRt<true> : &OnProcessRt<false>;
    // While commands wait, the next block prepares again; this block still plays its input through
    // `steady`.
    info.process = waits ? &OnPrepareRt : steady;
    steady(info);
    // The pointer is good for this block alone. Cleared, it makes OnProcessRt take later blocks'
    // input directly.
    c.workingEvents = nullptr;
}

void ComponentImpl::ChokeHeldKeys()
{
    for (u32 w = 0; w < 2; ++w)
    {
        // Works on a copy of the word, so clearing keys in the loop doesn't disturb the walk. Bit
        // 5 of the second word is key 69; `bits &= bits - 1` then drops that lowest bit.
        u64 bits = keyboard.held[w].load(std::memory_order_relaxed);
        while (bits)
        {
            const u32 k = w * 64 + static_cast<u32>(__builtin_ctzll(bits));
            bits &= bits - 1;
            Keyboard::Put(keyboard.held, k, false);
            keyboard.velocity[k].store(0.0f, std::memory_order_relaxed);
            keyboard.Advance();
            // Carries the trigger id stored for the key, so the choke reaches the notes that key
            // started.
            const Zove::ControlEvent choke(Zove::kEventChoke, 0, triggerIds[k], static_cast<u16>(k), 0.0f);
            SendOff(k, choke);
        }
    }
}

template <bool kAllOutputs> void ComponentImpl::OnProcessRt(ProcessInfo& info)
{
    auto& c = static_cast<ComponentImpl&>(*static_cast<Component*>(info.component));
    // The streams the groups use; the others belong to whoever else writes them.
    if constexpr (kAllOutputs)
        for (u32 i = 0; i < c.outputsToClear && i < info.numOutputs; ++i)
            ZeroStereo(info.outputs[i]);
    else if (info.numOutputs > 0)
        ZeroStereo(info.outputs[0]);

    // Lanes that ended in the previous block are freed before any event here looks for a voice.
    c.ActivityPassRt();
    c.blockTempo = c.tempo;
    if (!c.currentMap.IsNull()) c.currentMap->OnBlock();
    // The prepare step's merged stream in its own buffer, the input in the following ones.
    const Zove::EventStream* events = c.workingEvents ? c.workingEvents : InputOf(info);
    u32 position = 0;
    const u32 count = events ? events->GetCount() : 0;
    for (u32 i = 0; i < count; ++i)
    {
        const Zove::Event& event = events->Get(i);
        // Late times are pinned to the block's end. With 256 frames and events at 100, 100 and
        // 300, it renders 0 to 100, dispatches two events, renders 100 to 256 and dispatches the
        // third; the closing call then gets zero frames, which the kernels must accept.
        const u32 at = std::min<u32>(event.time, info.frames);
        if (at > position)
        {
            c.RenderSpanRt(position, at - position);
            position = at;
        }
        c.Dispatch(event);
    }
    c.RenderSpanRt(position, info.frames > position ? info.frames - position : 0);
}

template void ComponentImpl::OnProcessRt<false>(ProcessInfo&);
template void ComponentImpl::OnProcessRt<true>(ProcessInfo&);

namespace
{
// The activity step of one block for the lanes that were in use (flag k: lane k): a lane lives
// on while its render left it inside its sample and its envelope is before its stage end or
// above the floor; the others are freed in lane order. The lanes still alive.
template <bool... kInUse> struct ActivityStep
{
    static u32 Call(ComponentImpl& c, VoiceBlock& b)
    {
        using Envelope = DSP::EnvelopeAHDSR<Strova::Vec::F4>;
        constexpr bool kLane[] = {kInUse...};
        const __m128 sounding = _mm_or_ps(_mm_cmplt_ps(b.ampEnv.phase.v, b.ampEnvParams.holdEnd.v),
                                          _mm_cmpgt_ps(b.ampEnv.level.v, Envelope::st_floor.v));
        // Just the sign bits count from here on, as movemask takes one per lane. With lanes 0, 1
        // and 2 in use and `living` 0101, lane 1 is freed and 0101 returned.
        const __m128 alive = _mm_and_ps(_mm_load_ps(reinterpret_cast<const float*>(b.laneAlive)), sounding);
        const u32 living = static_cast<u32>(_mm_movemask_ps(alive));
        u32 still = 0;
        for (u32 lane = 0; lane < 4; ++lane)
        {
            if (!kLane[lane]) continue;
            if (living & (1u << lane))
                still |= 1u << lane;
            else
                c.voices.FreeLane(b, lane);
        }
        if (still == 0) c.ReturnBlockRt(b);
        return still;
    }
};
} // namespace

void ComponentImpl::ActivityPassRt()
{
    // One function per combination of busy lanes, indexed by the mask: 0011 picks the one for
    // lanes 0 and 1.
    static constexpr auto kSteps = Strova::Detail::TBinder<ActivityStep, 4>::kFunctions;
    for (auto* token = sounding.GetFirst(); token;)
    {
        // Taken first, because returning a group's last block removes its token from this list.
        // The block loop below reads its successor early for the same reason.
        auto* next = token->GetNext();
        GroupImpl& g = *token->module;
        for (auto* b = g.blocks.GetFirst(); b;)
        {
            auto* nextBlock = b->GetNext();
            auto& block = static_cast<VoiceBlock&>(*b);
            // The lanes in use, from the sign bits of their state words.
            const u32 inUse = static_cast<u32>(_mm_movemask_ps(_mm_load_ps(reinterpret_cast<const float*>(block.laneBusy))));
            if (inUse != 0)
                kSteps[inUse](*this, block);
            else
                ReturnBlockRt(block);
            b = nextBlock;
        }
        token = next;
    }
}

void ComponentImpl::ReturnBlockRt(VoiceBlock& block)
{
    // Saved before the block forgets its group, as it is needed to see whether that group still
    // has blocks. Without any, the group leaves the sounding list and is no longer rendered.
    GroupImpl* owner = block.group;
    block.Leave();
    voices.freeList.Append(block);
    block.group = nullptr;
    if (owner && owner->blocks.Empty()) owner->token.Leave();
}

void ComponentImpl::RenderSpanRt(u32 position, u32 frames)
{
    const Kernels& k = GetKernels();
    for (auto* token = sounding.GetFirst(); token; token = token->GetNext())
    {
        GroupImpl& g = *token->module;
        BufferInfo span{F4(blockTempo), effectScratch, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        float** out[6] = {&span.mainLeft, &span.mainRight, &span.aux1Left, &span.aux1Right, &span.aux2Left, &span.aux2Right};
        // An unbound buffer stays null instead of becoming null plus an offset, so a kernel can
        // tell it from a real one.
        for (u32 i = 0; i < 6; ++i)
            *out[i] = g.outputBuffers[i] ? g.outputBuffers[i] + position : nullptr;
        // Checked per span, not per block, so a parameter changed by an event dispatched mid-block
        // takes effect from the next span.
        if (g.parameters->GetStorage().GetChanged() != 0) g.Rebind(true);
        k.render[g.flags.processA | g.processB](g, span, frames);
    }
}
} // namespace Sampler
