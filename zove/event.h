#pragma once
#include "strova/core/types.h"

namespace Zove
{
// The records an event stream carries. Every record starts with its own length and type,
// so a reader steps over kinds it does not know.
enum EventType : Strova::u8
{
    kEventNull = 0,
    kEventClock = 1,
    kEventNoteOn = 2,
    kEventNoteAftertouch = 3,
    kEventNoteOff = 4,
    kEventChoke = 5,
    kEventController = 6,
    kEventProgramChange = 7,
};

struct Event
{
    Strova::u8 length = 4;
    Strova::u8 type = kEventNull;
    // Sample offset inside the current block.
    Strova::u16 time = 0;
};

struct ControlEvent : Event
{
    // Identity of a note from its trigger to its release or choke.
    Strova::u16 noteId = 0;
    // Key, controller or program number.
    Strova::u16 number = 0;
    float value = 0.0f;

    ControlEvent() { length = 12; }
    ControlEvent(Strova::u8 kind, Strova::u16 at, Strova::u16 id, Strova::u16 index, float v)
        : noteId(id), number(index), value(v)
    {
        length = 12;
        type = kind;
        time = at;
    }
};

struct ClockEvent : Event
{
    Strova::u32 key = 5381;
    float tempo = 0.0f;
    Strova::u32 tick = 0;

    ClockEvent() { length = 16, type = kEventClock; }
    ClockEvent(Strova::u16 at, float real, Strova::u32 integer) : tempo(real), tick(integer)
    {
        length = 16;
        type = kEventClock;
        time = at;
    }
};

static_assert(sizeof(Event) == 4 && sizeof(ControlEvent) == 12 && sizeof(ClockEvent) == 16,
              "event records are exchanged as their bytes");
} // namespace Zove
