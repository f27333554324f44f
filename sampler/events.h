#pragma once
#include "sampler/config.h"
#include "strova/core/array.h"
#include "strova/core/object.h"
#include "strova/core/reference.h"
#include "strova/core/sequence.h"
#include "zove/event.h"
#include "zove/event_stream.h"

#include <atomic>

namespace DSP
{
class Sample;
}

namespace Sampler
{
// The component's own event kinds, after the network's eight.
enum EventType : u8
{
    kEventAutomation = 8,
    kEventGroupTrigger = 9,
    kEventGroupRelease = 10,
    kEventPanic = 11,
    kEventTypeCount = 12,
};

class Group;
using GroupList = Strova::ArrayViewOfType<Group* const>;

// The note map: the derived engine decides which groups and zones a note plays. A map keeps
// the groups of its moment; a key's voices are released through the map that started them.
class Map : public Strova::Object
{
public:
    explicit Map(u8 mode) : mode(mode) {}

    virtual bool CheckOwnership(const DSP::Sample* sample) = 0;
    virtual void OnClock(GroupList, const Zove::ClockEvent&) {}
    virtual void OnNoteOn(GroupList, const Zove::ControlEvent&) {}
    virtual void OnNoteOff(GroupList, const Zove::ControlEvent&) {}
    virtual void OnTriggerGroup(Group&, const Zove::ControlEvent&) {}
    virtual void OnReleaseGroup(Group&, const Zove::ControlEvent&) {}
    // Audio thread, at the start of each block before its events.
    virtual void OnBlock() {}

    GroupList GetGroups() const { return GroupList(groups.GetData(), groups.GetSize()); }

    // Bit 0: the map wants clock events.
    u8 mode;
    Strova::Array<Group*> groups;
    // The map's references to its groups: a listed group outlives every map that lists it.
    Strova::Array<Strova::Reference<Strova::Object, false>> holds;
};

// The keys the component sees. Other threads read it while the audio thread writes, so every
// word is a relaxed atomic; a reader gets each word whole, not a snapshot of all of them.
struct Keyboard
{
    std::atomic<u32> counter{0};
    std::atomic<u64> held[2] = {0, 0};
    std::atomic<float> velocity[128] = {};
    std::atomic<u8> pedal{0};
    std::atomic<u64> sustained[2] = {0, 0};

    static bool Test(const std::atomic<u64>* mask, u32 key)
    {
        return (mask[key >> 6].load(std::memory_order_relaxed) >> (key & 63)) & 1u;
    }
    static void Put(std::atomic<u64>* mask, u32 key, bool on)
    {
        const u64 bit = u64(1) << (key & 63);
        const u64 word = mask[key >> 6].load(std::memory_order_relaxed);
        mask[key >> 6].store(on ? word | bit : word & ~bit, std::memory_order_relaxed);
    }
    bool IsHeld(u32 key) const { return Test(held, key); }
    bool IsSustained(u32 key) const { return Test(sustained, key); }
    bool IsPedalDown() const { return pedal.load(std::memory_order_relaxed) != 0; }
    float GetVelocity(u32 key) const { return velocity[key].load(std::memory_order_relaxed); }
    void Advance() { counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
};

// The command ring: the main thread posts, the audio thread drains into its event stream.
// Eight entries; later posts wait on the main thread, in order, and move in as room appears.
class CommandRing
{
public:
    static constexpr u32 kSize = 8;

    // Main thread.
    void Post(const Zove::ControlEvent& command);
    // Main thread: moves waiting posts into free entries.
    void Flush();
    u32 GetWaiting() const { return m_waiting.GetSize() - m_waitingHead; }
    // Main thread: the i-th waiting post, oldest first; dropping takes the oldest n away
    // (another road delivered them).
    const Zove::ControlEvent& GetWaitingAt(u32 i) const { return m_waiting[m_waitingHead + i]; }
    void DropWaiting(u32 n);

    // Audio thread: every unread entry, in order, into the stream.
    void Drain(Zove::EventStream& stream);
    u32 GetUnread() const { return m_write.load(std::memory_order_acquire) - m_read.load(std::memory_order_acquire); }
    // Audio thread: the i-th unread entry, oldest first; marking the oldest n read frees them.
    const Zove::ControlEvent& GetUnreadAt(u32 i) const { return m_entries[(m_read.load(std::memory_order_relaxed) + i) % kSize]; }
    void MarkRead(u32 n) { m_read.store(m_read.load(std::memory_order_relaxed) + n, std::memory_order_release); }
    const Zove::ControlEvent& GetEntry(u32 i) const { return m_entries[i % kSize]; }

private:
    Zove::ControlEvent m_entries[kSize];
    std::atomic<u32> m_write{0};
    std::atomic<u32> m_read{0};
    Strova::Array<Zove::ControlEvent> m_waiting;
    u32 m_waitingHead = 0;
};

// The events a component turns into note-map calls: keyboard, pedal, controllers, group
// auditions, clock. The handlers run on the audio thread and allocate nothing, except when
// a group id is auditioned for the first time.
class Events
{
public:
    using Handler = void (*)(Events& events, const Zove::Event& event);

    Events();
    virtual ~Events();

    void Dispatch(const Zove::Event& event)
    {
        if (event.type < kEventTypeCount) handlers[event.type](*this, event);
    }
    // The map of the current prepare step; its mode picks the clock handler.
    void SetCurrentMap(Map& map);
    Map& GetCurrentMap() const { return *currentMap; }
    Map* GetKeyMap(u32 key) const { return keyMaps[key & 127].IsNull() ? nullptr : keyMaps[key & 127].Get(); }

    static void OnEventNull(Events&, const Zove::Event&) {}
    template <bool kWantsClock> static void OnEventClock(Events& events, const Zove::Event& event);
    template <bool kGroup> static void OnEventTrigger(Events& events, const Zove::Event& event);
    template <bool kGroup> static void OnEventRelease(Events& events, const Zove::Event& event);
    static void OnEventController(Events& events, const Zove::Event& event);
    static void OnEventAutomation(Events&, const Zove::Event&) {}
    static void OnEventPanic(Events& events, const Zove::Event& event);

    // Audio thread: fast release of the current map's voices.
    virtual void ChokeVoicesRT() {}
    // Audio thread: the tempo changed; synced LFO rates follow it.
    virtual void OnTempoChangedRT() {}

    struct PlayedGroup
    {
        Strova::Reference<Map, false> map;
        Group* group = nullptr;
    };

    Handler handlers[kEventTypeCount];
    Keyboard keyboard;
    u16 triggerIds[128] = {};
    Strova::Reference<Map, false> keyMaps[128];
    Strova::Sequence<u16, PlayedGroup> playedGroups;
    float controllers[4] = {0, 0, 0, 0};
    float tempo = 2.0f;
    u32 clockPosition = 0;
    Strova::Reference<Map, false> currentMap;

    // The key's map gets the event and is let go; nothing for a key without one.
    void SendOff(u32 key, const Zove::ControlEvent& event);
};


} // namespace Sampler
