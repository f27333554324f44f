#pragma once
#include "strova/core/array.h"
#include "zove/event.h"
#include "zove/stream.h"

namespace Zove
{
// The carrier of every event pin: the records of one block in arrival order, and an index
// of (offset << 32 | time) entries kept in time order. Producers clear and fill it on the
// audio thread; the room made with the stream lets the fullest block pass without allocating.
class EventStream : public Core::Stream
{
public:
    static const Strova::ObjectClass kObjectType;
    // The most MIDI events a host hands one block (the device host's buffer, the plug-in
    // wrappers' lists). Twice that leaves room for the notes an input releases and the clock,
    // so the audio thread grows a stream only for a block that no host delivers.
    static constexpr Strova::u32 kHostBlockEvents = 128;
    static constexpr Strova::u32 kInitialEntries = 2 * kHostBlockEvents;
    static constexpr Strova::u32 kInitialBytes = kInitialEntries * sizeof(ControlEvent);

    EventStream();

    void OnSetVariable(Strova::Key key, DSP::Integral32 value) override;
    virtual void OnClear();

    // Audio thread. A record goes after every record whose time is not above its own, so
    // records of equal time keep their arrival order.
    void Insert(const Event& event);

    // Main thread: room for that many records and bytes, so inserting them allocates nothing.
    void Reserve(Strova::u32 entries, Strova::u32 bytes)
    {
        Grow(m_index, entries);
        Grow(m_bytes, bytes);
    }
    Strova::u32 GetEntryCapacity() const { return m_index.GetCapacity(); }
    Strova::u32 GetByteCapacity() const { return m_bytes.GetCapacity(); }

    Strova::u32 GetLastTime() const { return m_lastTime; }
    Strova::u32 GetCount() const { return m_index.GetSize(); }
    Strova::u32 GetByteCount() const { return m_bytes.GetSize(); }
    const Strova::Array<Strova::u64>& GetIndex() const { return m_index; }
    const Strova::Array<Strova::u8>& GetBytes() const { return m_bytes; }

    // The i-th record in delivery order.
    const Event& Get(Strova::u32 i) const
    {
        return *reinterpret_cast<const Event*>(m_bytes.GetData() + (m_index[i] >> 32));
    }
    template <class T> const T& GetAs(Strova::u32 i) const { return static_cast<const T&>(Get(i)); }

private:
    template <class A> static void Grow(A& array, Strova::u32 n)
    {
        if (array.GetCapacity() >= n) return;
        const Strova::u32 size = array.GetSize();
        array.SetSize(n);
        array.SetSize(size);
    }

    Strova::u32 m_lastTime = 0;
    Strova::Array<Strova::u64> m_index;
    Strova::Array<Strova::u8> m_bytes;
};

// The keys a note producer holds: a change counter, one bit per key and each key's value
// (its note id).
template <class T> struct KeyboardState
{
    Strova::u32 changes = 0;
    Strova::u64 held[2] = {0, 0};
    T values[128] = {};

    bool IsHeld(Strova::u32 key) const { return (held[key >> 6] >> (key & 63)) & 1u; }
    void Hold(Strova::u32 key, T value)
    {
        held[key >> 6] |= Strova::u64(1) << (key & 63);
        values[key] = value;
    }
    void Release(Strova::u32 key)
    {
        held[key >> 6] &= ~(Strova::u64(1) << (key & 63));
        values[key] = 0;
    }
};
} // namespace Zove
