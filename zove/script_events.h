#pragma once
#include "strova/core/object.h"
#include "strova/core/reference.h"
#include "zove/core_module.h"
#include "zove/event_stream.h"

namespace Zove::Detail
{
// The one counter every note producer takes ids from, atomically; they stay below 32768 (host
// notes set bit 15).
extern Strova::u16 g_packetid;
Strova::u16 NewPacketID();
} // namespace Zove::Detail

// What scripts see of event streams. All of it runs on the audio thread, unlocked.
namespace ZoveVM
{
// The record behind a script access value, filled before each call of a script's process
// function.
struct AccessData
{
    Zove::Core::Access* access = nullptr;
    Zove::KeyboardState<Strova::u16>* keyboard = nullptr;
    Strova::u32 frames = 0;
};

// One event as scripts read and write it.
class Event : public Strova::Object
{
public:
    static const Strova::ObjectClass kObjectType;
    static constexpr Strova::u32 kPoolSize = 128;

    Event() { m_class = &kObjectType; }

    Strova::u8 portidx = 0;
    Strova::u8 type = 0;
    Strova::s32 position = 0;
    Strova::s32 packetid = 0;
    Strova::s32 ivalue = 0;
    float fvalue = 0.0f;

    // Iteration hands out these in turn instead of making objects; an event keeps its
    // contents until 128 more have been taken on its thread. Every thread that walks events
    // (each instance's audio thread) has a pool of its own, taken at its first walk; pools are
    // never freed, and a thread that ends leaves its pool to the next.
    static thread_local Event* g_events;
    static thread_local Strova::u32 g_eventidx;
    static Event& TakeFromPool();
};

class EventStreamWrapper
{
public:
    // Walks a stream's index by position, so a stream that grows or is cleared meanwhile is
    // never read outside what it holds.
    class Iterator : public Strova::Object
    {
    public:
        static const Strova::ObjectClass kObjectType;
        Iterator() { m_class = &kObjectType; }
        explicit Iterator(Zove::EventStream& stream) : m_stream(&stream), m_end(stream.GetCount())
        {
            m_class = &kObjectType;
        }

        bool Next(Strova::Reference<Event, false>& out);

    private:
        Strova::Reference<Zove::EventStream, false> m_stream;
        Strova::u32 m_current = 0;
        Strova::u32 m_end = 0;
    };
};

Strova::Reference<EventStreamWrapper::Iterator, false> OpBegin(Zove::EventStream& stream);
// 1 and the next event in out, or 0 (out unchanged) at the end.
Strova::u8 OpNext(EventStreamWrapper::Iterator& iterator, Strova::Reference<Event, false>& out);

// The streams of a script processor's pins for one block; it does not own the array.
class Streams : public Strova::Object
{
public:
    static const Strova::ObjectClass kObjectType;
    Streams() { m_class = &kObjectType; }

    Zove::Core::Stream** streams = nullptr;
    Strova::u32 count = 0;

    // The i-th stream, or NoStream for a position outside the list.
    Zove::Core::Stream& OpGet(Strova::s32 index) const;
    Strova::s32 GetSize() const { return static_cast<Strova::s32>(count); }
    static Streams& Null();
};

class ProcessData : public Strova::Object
{
public:
    static const Strova::ObjectClass kObjectType;
    ProcessData();
    Strova::Reference<Streams, false> inputs;
    Strova::Reference<Streams, false> outputs;
};

// What a script holds for a stream that is not there (a pin its module does not have, the null
// value of its type): it takes no events. Shared by every processor and never cleared, it
// would hand what one sent to every later reader and grow block by block.
Zove::EventStream& NoStream();

Strova::s32 GetID(const Zove::Core::Stream& stream);
// A script's event: notes keep the keyboard state, a second trigger of a held key chokes the
// first; events outside the block or of no known type are dropped.
void Insert(Zove::EventStream& stream, AccessData& access, const Event& event);
// Chokes every held key at position 0, lowest key first, and forgets them.
void AllNotesOff(Zove::EventStream& stream, AccessData& access);
} // namespace ZoveVM
