/*
 * Exercises Signal, which calls its connected listeners in list order, and how it copes with
 * changes made while it is calling them. Notify works from a snapshot of weak references taken at
 * the start: listeners that join later wait for the next round, and those that die or leave before
 * their turn are skipped. Most tests have listeners append a letter to one string, so the string
 * shows who was called and in what order. Either side may be destroyed first.
 */
#include "strova/core/signal.h"
#include "testing/counting_allocator.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

using namespace Strova;

namespace
{
using Listener = SignalListener<>;

// Notifications take their snapshot from the standard allocator; this lets a test see it.
struct StandardAllocatorSwap
{
    explicit StandardAllocatorSwap(Detail::Allocator& a) : saved(Detail::kStandardAllocator)
    {
        Detail::kStandardAllocator = &a;
    }
    // Ending the scope puts the old allocator back, so each swap is kept to a block around a
    // single Notify. Otherwise the blocks of other code would be counted too.
    ~StandardAllocatorSwap() { Detail::kStandardAllocator = saved; }
    Detail::Allocator* saved;
};

struct SignalFixture : ::testing::Test
{
    FnOfType<void()> Say(const char* name)
    {
        // Only the pointer to the name is kept, so it must outlive the listener; the tests pass
        // literals.
        return [this, name] { calls += name; };
    }
    Signal<> signal;
    std::string calls;
};
} // namespace

TEST_F(SignalFixture, ListenersAreCalledInJoiningOrder)
{
    Listener a(signal, Say("A")), b(signal, Say("B")), c(signal, Say("C"));
    signal.Notify();
    EXPECT_EQ(calls, "ABC");

    calls.clear();
    // Connecting again to the same signal moves the listener to the end, so the order becomes B,
    // C, A.
    a.Connect(signal);
    Listener moved(std::move(b));
    signal.Notify();
    EXPECT_EQ(calls, "CAB");
    // b still counts next to c, a and moved, although its function has gone to moved, which joined
    // at the end.
    EXPECT_EQ(signal.GetCount(), 4u);

    // The moved-from listener stays where it was but does nothing, so the later ones still run.
    EXPECT_EQ(b.GetList(), &signal);
    EXPECT_FALSE(b.IsEmpty());

    Listener idle;
    EXPECT_FALSE(idle.IsConnected());
    idle.Connect(signal);
    calls.clear();
    signal.Notify();
    // A connected listener without a function is passed over.
    EXPECT_EQ(calls, "CAB");
    // Assigning a function keeps the connection and the place in the list.
    idle = Say("I");
    signal.Notify();
    EXPECT_EQ(calls, "CABCABI");
}

TEST_F(SignalFixture, ListenersMayChangeTheSignalDuringANotification)
{
    std::optional<Listener> a, c, late;
    Signal<> other;
    int round = 0;
    a.emplace(signal,
              [&]
              {
                  calls += "A";
                  // late joins after the snapshot was taken, so the first round does not call it.
                  if (round == 0) late.emplace(signal, Say("L"));
              });
    Listener b(signal,
               [&]
               {
                   calls += "B";
                   if (round == 0) c.reset();
               });
    c.emplace(signal, Say("C"));
    signal.Notify();
    EXPECT_EQ(calls, "AB");
    // c is gone and late has joined: a, b and late.
    EXPECT_EQ(signal.GetCount(), 3u);

    calls.clear();
    round = 1;
    signal.Notify();
    EXPECT_EQ(calls, "ABL");

    // A listener moved to another signal before its turn is skipped; one already called
    // may be destroyed without effect.
    calls.clear();
    Listener mover(signal,
                   [&]
                   {
                       calls += "M";
                       late->Connect(other);
                       a.reset();
                   });
    // Being first, mover acts before a and late have had their turn. One is destroyed and the
    // other has left for another signal, so of the rest only b is called.
    mover.SetIndex(0);
    signal.Notify();
    EXPECT_EQ(calls, "MB");
    other.Notify();
    EXPECT_EQ(calls, "MBL");
}

TEST_F(SignalFixture, NotificationsNestAndSurviveTheirListenersAndTheSignal)
{
    bool first = true;
    Listener a(signal,
               [&]
               {
                   calls += "A";
                   // The flag is cleared before the inner call, so the nesting stops after one
                   // level. The inner round runs A and B completely before the outer one goes on
                   // to B.
                   if (std::exchange(first, false)) signal.Notify();
               });
    Listener b(signal, Say("B"));
    signal.Notify();
    EXPECT_EQ(calls, "AABB");

    // A listener that destroys itself: the later ones are still called.
    calls.clear();
    std::optional<Listener> self;
    self.emplace(signal,
                 [&]
                 {
                     calls += "S";
                     // This destroys the listener whose function is running, so the function does
                     // nothing more afterwards.
                     self.reset();
                 });
    self->SetIndex(0);
    signal.Notify();
    EXPECT_EQ(calls, "SAB");

    // A listener that destroys the signal's owner ends the notification.
    calls.clear();
    auto owned = std::make_unique<Signal<>>();
    Listener killer(*owned,
                    [&]
                    {
                        calls += "K";
                        owned.reset();
                    });
    Listener after(*owned, Say("X"));
    owned->Notify();
    // The signal is gone when killer returns, so Notify must not go on to after, even though that
    // listener is still alive.
    EXPECT_EQ(calls, "K");
    EXPECT_FALSE(after.IsConnected());
    EXPECT_FALSE(killer.IsConnected());
}

TEST_F(SignalFixture, DestroyingTheSignalDetachesItsListeners)
{
    std::optional<Listener> a, b, c;
    {
        Signal<> local;
        a.emplace(local, Say("A"));
        b.emplace(local, Say("B"));
        c.emplace(local, Say("C"));
    }
    for (auto* l : {&a, &b, &c})
    {
        EXPECT_FALSE((*l)->IsConnected());
        EXPECT_EQ((*l)->GetPrev(), nullptr);
        // The links must be cleared as well, since the neighbours and the signal may be gone by
        // the time a listener is destroyed.
        EXPECT_EQ((*l)->GetNext(), nullptr);
    }
    // Destroying one detached listener must not disturb the others, and a can still be called
    // directly.
    b.reset();
    (*a)();
    EXPECT_EQ(calls, "A");
}

TEST_F(SignalFixture, AnExceptionEndsTheNotificationCleanly)
{
    bool raise = true;
    Listener a(signal,
               [&]
               {
                   calls += "A";
                   if (raise) throw std::runtime_error("stop");
               });
    Listener b(signal, Say("B"));
    // The exception passes through Notify to the caller, and the listeners after the throwing one
    // are not called in that round.
    EXPECT_THROW(signal.Notify(), std::runtime_error);
    EXPECT_EQ(calls, "A");
    raise = false;
    signal.Notify();
    // The failed round left nothing behind: the next one calls both listeners and adds "AB" to the
    // first "A".
    EXPECT_EQ(calls, "AAB");
}

TEST_F(SignalFixture, SnapshotStorage)
{
    Testing::CountingAllocator counting;
    {
        StandardAllocatorSwap swap(counting);
        // Without listeners there is nothing to record, so no memory is taken.
        signal.Notify();
    }
    EXPECT_TRUE(counting.GetSizes().empty());

    // The first eight listeners' snapshot lives on the stack; the rest grow an array.
    std::optional<Listener> listeners[12];
    for (u32 i = 0; i < 8; ++i)
        listeners[i].emplace(signal, Say("."));
    {
        StandardAllocatorSwap swap(counting);
        signal.Notify();
    }
    EXPECT_EQ(calls, "........");
    EXPECT_TRUE(counting.GetSizes().empty());
    const char* const names[] = {"a", "b", "c", "d"};
    for (u32 i = 8; i < 12; ++i)
        listeners[i].emplace(signal, Say(names[i - 8]));
    calls.clear();
    {
        StandardAllocatorSwap swap(counting);
        signal.Notify();
    }
    EXPECT_EQ(calls, "........abcd") << "in joining order across both parts";
    const u64 entry = sizeof(Detail::WeakReference<Listener>);
    // Four entries go beyond the eight on the stack. They take a single array with room for six,
    // which is freed before Notify returns.
    EXPECT_EQ(counting.GetSizes(), (std::vector<u64>{6 * entry}));
    EXPECT_EQ(counting.GetLive(), 0u);
}

TEST(Signal, ArgumentsAreReadAtEachCall)
{
    Signal<float> clock;
    float seen[3] = {};
    float time = 1.0f;
    SignalListener<float> first(clock,
                                [&](float t)
                                {
                                    seen[0] = t;
                                    time = 2.0f;
                                });
    SignalListener<float> second(clock, [&](float t) { seen[1] = t; });
    clock.Notify(time);
    EXPECT_EQ(seen[0], 1.0f);
    // Notify does not copy its argument up front: the first listener changes time during the
    // round, and the second one sees the new value.
    EXPECT_EQ(seen[1], 2.0f);

    Signal<ArrayViewOfType<const wchar_t>> messages;
    u32 length = 0;
    SignalListener<ArrayViewOfType<const wchar_t>> reader(messages, [&](ArrayViewOfType<const wchar_t> t)
                                                          { length = t.size; });
    // The array is a temporary that lives until the whole statement ends, so the view made from it
    // holds during the calls but must not be kept after them.
    messages.Notify(Array<wchar_t>(L"four"));
    EXPECT_EQ(length, 4u);
    messages.Notify(L"hello");
    EXPECT_EQ(length, 5u);

    Signal<u32> codes;
    u32 code = 0;
    SignalListener<u32> receiver(codes, [&](u32 c) { code = c; });
    codes.Notify(static_cast<u16>(0xFFFF));
    // The value is widened without a sign, so it does not become 0xFFFFFFFF.
    EXPECT_EQ(code, 0xFFFFu);
}

TEST(Signal, MutedSignalsCallNobody)
{
    Signal<u32> codes;
    u32 calls = 0;
    SignalListener<u32> receiver(codes, [&](u32) { ++calls; });
    codes.Mute(true);
    EXPECT_TRUE(codes.IsMuted());
    codes.Notify(1u);
    EXPECT_EQ(calls, 0u);
    EXPECT_TRUE(Signal<u32>::st_muted.Empty());
    codes.Mute(false);
    codes.Notify(1u);
    // Only the second Notify counts; the one made while muted is dropped and not caught up on.
    EXPECT_EQ(calls, 1u);
}

TEST(Signal, DeadListenersLeadToTheNullListener)
{
    Signal<> signal;
    std::optional<SignalListener<>> l;
    l.emplace(signal, [] {});
    Detail::WeakReference<SignalListener<>> weak(*l);
    EXPECT_TRUE(weak.IsAlive());
    l.reset();
    EXPECT_EQ(weak.Get(), &SignalListener<>::st_null);
    EXPECT_FALSE(weak->IsConnected());
    EXPECT_EQ(signal.GetCount(), 0u);
}
