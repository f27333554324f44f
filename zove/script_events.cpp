/*
 * Lets scripts read and write event streams: iteration copies stream records into pooled script
 * events, and Insert turns script events back into records while it keeps the keyboard state in
 * step. A note-on takes its id from a shared counter and leaves it with the held key, where the
 * later note-off or choke finds it. Event pools serve one thread at a time and pass through a
 * locked free list when threads end.
 */
#include "zove/script_events.h"

#include "strova/system/base/atomic.h"

#include <mutex>

namespace Zove::Detail
{
Strova::u16 g_packetid = 0;

// Every note producer of every network takes from it, on each instance's own audio thread.
Strova::u16 NewPacketID()
{
    // The counter starts at 0, so the first id is 1; the mask drops bit 15, so 32767 is followed
    // by 0.
    Strova::u16 old = Strova::System::AtomicLoad(g_packetid, Strova::System::kRelaxed);
    Strova::u16 next;
    do
        next = static_cast<Strova::u16>((old + 1) & 0x7FFF);
    // The loop relies on a failed exchange putting the counter's present value into old, so that
    // next is worked out afresh from it.
    while (!Strova::System::AtomicCompareExchange(g_packetid, old, next, Strova::System::kRelaxed,
                                                  Strova::System::kRelaxed));
    return next;
}
} // namespace Zove::Detail

namespace ZoveVM
{
using Strova::u16;
using Strova::u32;

const Strova::ObjectClass Event::kObjectType(&Strova::Object::kObjectType, &Strova::RunTimeTypeIndex<Event>::value,
                                             "ZoveVM::Event", Strova::Key("ZoveVM::Event"));
const Strova::ObjectClass EventStreamWrapper::Iterator::kObjectType(
    &Strova::Object::kObjectType, &Strova::RunTimeTypeIndex<EventStreamWrapper::Iterator>::value, "Iterator",
    Strova::Key("Iterator"));
const Strova::ObjectClass Streams::kObjectType(&Strova::Object::kObjectType, &Strova::RunTimeTypeIndex<Streams>::value,
                                               "Streams", Strova::Key("Streams"));
const Strova::ObjectClass ProcessData::kObjectType(&Strova::Object::kObjectType,
                                                   &Strova::RunTimeTypeIndex<ProcessData>::value, "ProcessData",
                                                   Strova::Key("ProcessData"));
namespace
{
// One thread's ring of events; next is used only while the pool waits in the free list.
struct Pool
{
    Event events[Event::kPoolSize];
    Pool* next = nullptr;
};

// Never destroyed: threads may still end while the program exits.
struct Pools
{
    std::mutex lock;
    Pool* free = nullptr;
};
Pools& AllPools()
{
    static Pools* pools = new Pools();
    return *pools;
}

// Hands the thread's pool back when the thread ends; its events stay valid for what still holds them.
struct Lease
{
    Pool* pool = nullptr;
    ~Lease()
    {
        // A thread that never walked events has nothing to hand back.
        if (!pool) return;
        Pools& pools = AllPools();
        const std::lock_guard<std::mutex> hold(pools.lock);
        pool->next = pools.free;
        pools.free = pool;
    }
};
thread_local Lease t_lease;
} // namespace

thread_local Event* Event::g_events = nullptr;
thread_local u32 Event::g_eventidx = 0;

Event& Event::TakeFromPool()
{
    if (!g_events)
    {
        // The lock is taken at a thread's first walk only; after that g_events is set and this
        // branch is skipped.
        Pools& pools = AllPools();
        const std::lock_guard<std::mutex> hold(pools.lock);
        Pool* pool = pools.free;
        if (pool)
            pools.free = pool->next;
        else
            pool = new Pool();
        // Without the lease the pool would not return to the free list when the thread ends.
        t_lease.pool = pool;
        g_events = pool->events;
    }
    // The index runs on and the mask picks the slot, so the 129th event reuses slot 0. This needs
    // kPoolSize to be a power of two.
    return g_events[g_eventidx++ & (kPoolSize - 1)];
}

bool EventStreamWrapper::Iterator::Next(Strova::Reference<Event, false>& out)
{
    // The smaller of the count at the start and the count now. Events added during the walk are
    // not visited, so a loop that inserts into its own stream still ends.
    const u32 end = m_end < m_stream->GetCount() ? m_end : m_stream->GetCount();
    if (m_current >= end) return false;
    const Zove::Event& record = m_stream->Get(m_current++);
    Event& event = Event::TakeFromPool();
    event.type = record.type;
    event.position = record.time;
    event.portidx = 0;
    // The type decides which record class the cast below may assume, so it has to be tested first.
    if (record.type >= Zove::kEventNoteOn && record.type <= Zove::kEventProgramChange)
    {
        const auto& control = static_cast<const Zove::ControlEvent&>(record);
        event.packetid = control.noteId;
        event.ivalue = control.number;
        event.fvalue = control.value;
    }
    else if (record.type == Zove::kEventClock)
    {
        const auto& clock = static_cast<const Zove::ClockEvent&>(record);
        event.fvalue = clock.tempo;
        // The unsigned tick travels in a signed field; Insert casts it back and gets the same
        // bits.
        event.ivalue = static_cast<Strova::s32>(clock.tick);
    }
    else
        event.type = Zove::kEventNull;
    // A record of another kind still comes out, marked null, so the walk goes on past it.
    out = &event;
    return true;
}

Strova::Reference<EventStreamWrapper::Iterator, false> OpBegin(Zove::EventStream& stream)
{
    return Strova::Reference<EventStreamWrapper::Iterator, false>(new (*Strova::Detail::kStandardAllocator)
                                                                      EventStreamWrapper::Iterator(stream));
}

Strova::u8 OpNext(EventStreamWrapper::Iterator& iterator, Strova::Reference<Event, false>& out)
{
    return iterator.Next(out) ? 1 : 0;
}

Zove::EventStream& NoStream()
{
    static Zove::EventStream none;
    return none;
}

Zove::Core::Stream& Streams::OpGet(Strova::s32 index) const
{
    if (index < 0 || static_cast<u32>(index) >= count) return NoStream();
    return *streams[index];
}

Streams& Streams::Null()
{
    static Streams null;
    return null;
}

// Both start at the shared empty list, where the count is 0 and OpGet answers NoStream for every
// index.
ProcessData::ProcessData() : inputs(&Streams::Null()), outputs(&Streams::Null()) { m_class = &kObjectType; }

// Uids from 2147483648 up come out negative, but different uids stay different.
Strova::s32 GetID(const Zove::Core::Stream& stream) { return static_cast<Strova::s32>(stream.GetUID()); }

void Insert(Zove::EventStream& stream, AccessData& access, const Event& event)
{
    if (&stream == &NoStream()) return;
    // The cast makes a negative position huge (-1 becomes 4294967295), so one comparison drops
    // events on both sides of the block.
    if (static_cast<u32>(event.position) >= access.frames || event.type < 1 || event.type > 7) return;
    const u16 at = static_cast<u16>(event.position);
    Zove::KeyboardState<u16>& keys = *access.keyboard;
    // Only the low seven bits count: 130 means key 2. The clock case uses the unmasked ivalue.
    const u32 key = static_cast<u32>(event.ivalue) & 127;
    switch (event.type)
    {
    case Zove::kEventClock:
        stream.Insert(Zove::ClockEvent(at, event.fvalue, static_cast<u32>(event.ivalue)));
        return;
    case Zove::kEventNoteOn:
    {
        // The old note is choked under its own id before Hold replaces that id; afterwards nothing
        // could name the old note.
        if (keys.IsHeld(key)) stream.Insert(Zove::ControlEvent(Zove::kEventChoke, at, keys.values[key], u16(key), 0.0f));
        const u16 id = Zove::Detail::NewPacketID();
        stream.Insert(Zove::ControlEvent(Zove::kEventNoteOn, at, id, u16(key), event.fvalue));
        keys.Hold(key, id);
        ++keys.changes;
        return;
    }
    case Zove::kEventNoteOff:
    case Zove::kEventChoke:
        // A key that is not held has no note id to end, so a stray or repeated release is dropped.
        if (!keys.IsHeld(key)) return;
        stream.Insert(Zove::ControlEvent(event.type, at, keys.values[key], u16(key), 0.0f));
        keys.Release(key);
        ++keys.changes;
        return;
    default:
        // The remaining types take a fresh id and leave the keyboard state alone.
        stream.Insert(Zove::ControlEvent(event.type, at, Zove::Detail::NewPacketID(), u16(key), event.fvalue));
        return;
    }
}

void AllNotesOff(Zove::EventStream& stream, AccessData& access)
{
    // The held notes went to real outputs; they stay held until chokes reach those.
    if (&stream == &NoStream()) return;
    Zove::KeyboardState<u16>& keys = *access.keyboard;
    for (u32 key = 0; key < 128; ++key)
        if (keys.IsHeld(key)) stream.Insert(Zove::ControlEvent(Zove::kEventChoke, 0, keys.values[key], u16(key), 0.0f));
    // Cleared only after the loop, which asks these bits which keys to choke. The old ids stay in
    // values, but are read here only for held keys.
    keys.held[0] = keys.held[1] = 0;
    ++keys.changes;
}
} // namespace ZoveVM
