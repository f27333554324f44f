/*
 * Checks behaviours, the handlers that attach themselves to a host object under a key, along with
 * the timers, message forwarding and child recycling that go with them. Time comes from a fake
 * clock: Frame advances it and then runs one desktop tick, so a test decides exactly how many
 * ticks pass. Messages go through Deliver, which sends an event straight to one object and returns
 * whether it was handled. Lifetimes are watched through counters and logs that live in the test
 * body and are passed in by reference.
 */
#include "strova/glx/behaviour.h"
#include "strova/glx/tests/raz_fixture.h"
#include "testing/fake_clock.h"

#include <string>
#include <vector>

namespace RazTest
{
namespace
{
using namespace Strova::RAZ::Detail;

// Counts the messages it hears and its own death.
class Counting : public AbstractBehaviour
{
public:
    // Passing key and host to the base constructor is all the registration there is; the tests
    // never add a behaviour to its host by another call.
    Counting(Key key, RAZ::Object& host, int& heard, int& died) : AbstractBehaviour(key, host), heard(heard), died(died) {}
    ~Counting() override { ++died; }
    bool OnMessage(RAZ::Object&, Msg&) override
    {
        ++heard;
        // Returning false leaves the message unhandled, so counting it does not stop others from
        // hearing it.
        return false;
    }
    // References to the test's own integers, so the counts can still be read after the behaviour
    // has been destroyed.
    int& heard;
    int& died;
};

struct BehaviourTest : RazFixture
{
    void SetUp() override
    {
        // The fake clock is in place before the base fixture starts and is removed after it is
        // torn down, so the fixture runs entirely on fake time. The Frame at the end of SetUp lets
        // no time pass and gives later frames a tick to follow.
        clock = std::make_unique<Testing::FakeClock>(1700000000, 5000.0);
        RazFixture::SetUp();
        Frame();
    }
    void TearDown() override
    {
        RazFixture::TearDown();
        clock.reset();
    }
    // One desktop frame after ms milliseconds.
    void Frame(double ms = 0.0)
    {
        // Time moves before the tick, so the tick already sees the added milliseconds.
        clock->Advance(ms);
        GetDesktop().OnClock(nullptr);
    }
    static bool Deliver(RAZ::Object& o, Key key)
    {
        Event e(key);
        // The object is both the receiver and the sender; the result is true once somebody has
        // handled the event.
        return o.Send(e, o);
    }
    static u32 Delegates(const RAZ::Object& o)
    {
        // Tells whether a delegate exists under key 1, as 0 or 1.
        return o.SearchDelegate(Key(1u)) ? 1u : 0u;
    }
    std::unique_ptr<Testing::FakeClock> clock;
};

TEST_F(BehaviourTest, ASecondBehaviourUnderOneKeyReplacesTheFirstAndKeepsItsDelegate)
{
    auto host = Make();
    int heard1 = 0, died1 = 0, heard2 = 0, died2 = 0;
    // The pointer is dropped on purpose: the host keeps the behaviour alive. Making the second one
    // under the same key destroys the first at once, so died1 is 1 before any message is sent.
    new (*Strova::Detail::kStandardAllocator) Counting(Key(1u), *host, heard1, died1);
    new (*Strova::Detail::kStandardAllocator) Counting(Key(1u), *host, heard2, died2);
    EXPECT_EQ(died1, 1);
    EXPECT_EQ(died2, 0);
    EXPECT_EQ(Delegates(*host), 1u);
    Deliver(*host, Key(7u));
    EXPECT_EQ(heard1, 0);
    EXPECT_EQ(heard2, 1);
    host = nullptr;
    EXPECT_EQ(died2, 1) << "the host's death ends its behaviours";
}

TEST_F(BehaviourTest, ADiscardedBehaviourHeldElsewhereWorksUntilItDiesAndSparesANewerDelegate)
{
    auto host = Make();
    int heard1 = 0, died1 = 0, heard2 = 0, died2 = 0;
    // The reference gives the behaviour an owner besides its host, so Discard does not destroy it.
    Reference<Counting> held(new (*Strova::Detail::kStandardAllocator) Counting(Key(1u), *host, heard1, died1));
    held->Discard();
    // A second Discard must change nothing; were it to release again, it would use up the
    // reference that held counts on, and died1 would be 1.
    held->Discard();
    EXPECT_EQ(died1, 0);
    Deliver(*host, Key(7u));
    EXPECT_EQ(heard1, 1) << "still registered while alive";
    // A newer behaviour takes the key; the old one's death must not take its delegate.
    new (*Strova::Detail::kStandardAllocator) Counting(Key(1u), *host, heard2, died2);
    // The old behaviour dies while the newer one sits under the same key. Its cleanup must leave
    // that delegate alone, or the message below would not bring heard2 to 1.
    held = nullptr;
    EXPECT_EQ(died1, 1);
    Deliver(*host, Key(7u));
    EXPECT_EQ(heard2, 1);
    EXPECT_EQ(heard1, 1);
}

TEST_F(BehaviourTest, ABehaviourOnAStackHostRetainsTheNearestHeapAncestor)
{
    auto parent = Make();
    // This object lives on the stack and is not kept alive by references, so the heap-owned parent
    // is the one to hold while a message is handled.
    RAZ::Object inner;
    inner.SetParent(*parent);
    int heard = 0, died = 0;
    u32 countDuring = 0;
    struct Probe : Counting
    {
        using Counting::Counting;
        bool OnMessage(RAZ::Object& s, Msg& m) override
        {
            *count = owner->GetRetainCount();
            return Counting::OnMessage(s, m);
        }
        u32* count = nullptr;
        RAZ::Object* owner = nullptr;
    };
    auto* probe = new (*Strova::Detail::kStandardAllocator) Probe(Key(1u), inner, heard, died);
    probe->count = &countDuring;
    probe->owner = &*parent;
    // Taken after the probe is registered, so a difference of one comes from the delivery and not
    // from making the behaviour.
    const u32 before = parent->GetRetainCount();
    Deliver(inner, Key(7u));
    EXPECT_EQ(countDuring, before + 1);
    inner.Detach();
}

TEST_F(BehaviourTest, TimersFireOnceATickAfterTheirPeriodIsExceeded)
{
    auto host = Make();
    int a = 0, b = 0, c = 0;
    // 1/30 s ticks (100 ms clamps to 1/30): a period of exactly three ticks fires on the fourth.
    const float tick = 1.0f / 30.0f;
    // The period is written as a sum of three ticks, like the model below, so both begin from the
    // same rounded float.
    StartTimer(*host, tick + tick + tick, [&] { ++a; }, Key(1u));
    // A thousandth of a second is far shorter than a tick of 1/30 s, yet four frames must give
    // four calls: a tick does not make up for the periods it skipped.
    StartTimer(*host, 0.001f, [&] { ++b; }, Key(2u));
    std::vector<int> firedAt;
    for (int i = 1; i <= 4; ++i)
    {
        Frame(100.0);
        // Notes the number of the tick and resets the counter, so firedAt[0] is the first tick on
        // which the timer fired.
        if (a) firedAt.push_back(i), a = 0;
    }
    EXPECT_EQ(b, 4) << "a short period fires once a tick, never twice";
    ASSERT_FALSE(firedAt.empty());
    // Exactly equal does not fire: the float sum of three ticks may land a hair either side
    // of the period, so the model is computed the same way the timer counts.
    float remaining = tick + tick + tick;
    int expected = 0;
    // Stops at the first tick that takes the remainder below zero. If three subtractions land on
    // exactly 0 the answer is 4; if rounding leaves them just under, it is 3.
    for (int i = 1; i <= 4 && !expected; ++i)
        if ((remaining -= tick) < 0.0f) expected = i;
    EXPECT_EQ(firedAt[0], expected);

    // A period of 0 fires on the next tick. The steps of 10 and 1 tell the outcomes apart: 1 means
    // the second timer alone ran, 10 the first alone, 11 both.
    StartTimer(*host, 0.0f, [&] { c += 10; }, Key(3u));
    StartTimer(*host, 0.0f, [&] { c += 1; }, Key(3u));
    Frame(100.0);
    EXPECT_EQ(c, 1) << "only the second timer under a key runs";
    StopTimer(*host, Key(3u));
    // Stopping a key that no longer has a timer is allowed and does nothing.
    StopTimer(*host, Key(3u));
    Frame(100.0);
    EXPECT_EQ(c, 1);
}

TEST_F(BehaviourTest, AnExactPeriodWaitsForTheNextTick)
{
    auto host = Make();
    int fired = 0;
    // A period equal to one tick: remaining reaches exactly 0 after the first.
    StartTimer(*host, 1.0f / 30.0f * 1.0f, [&] { ++fired; }, Key(1u));
    // 100 ms is clamped to 1/30 s, so the remainder reaches 0 and not below; the second frame
    // takes it to -1/30 and fires.
    Frame(100.0);
    EXPECT_EQ(fired, 0);
    Frame(100.0);
    EXPECT_EQ(fired, 1);
}

TEST_F(BehaviourTest, ATimerMayStopItselfAndDiesWithItsObject)
{
    auto host = Make();
    int fired = 0;
    // The callback removes the timer that is calling it. The second frame shows that it stays
    // removed, since a period of 0 would otherwise fire again.
    StartTimer(*host, 0.0f, [&] { ++fired; StopTimer(*host, Key(1u)); }, Key(1u));
    Frame(100.0);
    Frame(100.0);
    EXPECT_EQ(fired, 1);
    StartTimer(*host, 0.0f, [&] { ++fired; }, Key(2u));
    // Dropping the last reference destroys the host and its timer with it, so the next frame
    // leaves fired at 1.
    host = nullptr;
    Frame(100.0);
    EXPECT_EQ(fired, 1);
}

// A widget that answers one key and records who heard it.
class Answering : public RAZ::Object
{
public:
    Answering(std::vector<std::string>& log, std::string name, bool answer) : log(log), name(std::move(name)), answer(answer) {}
    bool OnMessage(RAZ::Object&, Msg& m) override
    {
        // Other keys are refused before logging, so the log holds the hearers of key 7 in the
        // order they were asked.
        if (m.key != Key(7u)) return false;
        log.push_back(name);
        return answer;
    }
    std::vector<std::string>& log;
    std::string name;
    bool answer;
};

TEST_F(BehaviourTest, ForwardingClimbsTheTargetsParentsAndEndsInLoops)
{
    std::vector<std::string> log;
    Reference<Answering> a(new (*Strova::Detail::kStandardAllocator) Answering(log, "a", false));
    Reference<Answering> b(new (*Strova::Detail::kStandardAllocator) Answering(log, "b", false));
    // Two forwards that point at each other. The message goes from a to b and back to a, which is
    // already hearing it, so the chain ends there and returns false.
    BeginForwarding(*a, *b, Key(7u));
    BeginForwarding(*b, *a, Key(7u));
    // Taken after forwarding is set up, so an entry left behind by a delivery would make the later
    // count larger.
    const u32 entries = a->GetEntries().GetSize();
    EXPECT_FALSE(Deliver(*a, Key(7u)));
    EXPECT_FALSE(Deliver(*a, Key(8u))) << "another key is not forwarded";
    EXPECT_EQ(a->GetEntries().GetSize(), entries) << "no delivery marker stays behind";

    // Target's parent handles it.
    log.clear();
    Reference<Answering> source(new (*Strova::Detail::kStandardAllocator) Answering(log, "s", false));
    Reference<Answering> parent(new (*Strova::Detail::kStandardAllocator) Answering(log, "p", true));
    Reference<Answering> child(new (*Strova::Detail::kStandardAllocator) Answering(log, "c", false));
    child->SetParent(*parent);
    BeginForwarding(*source, *child, Key(7u));
    // source hears it first and declines, the forward asks child, and its refusal sends the
    // message up to parent, whose true comes back as the result.
    EXPECT_TRUE(Deliver(*source, Key(7u)));
    EXPECT_EQ(log, (std::vector<std::string>{"s", "c", "p"}));
    // A destroyed target forwards nothing.
    child->Detach();
    // child has left its parent and this was its last reference, so the forward has no target. The
    // message must not reach parent by the old route either.
    child = nullptr;
    log.clear();
    EXPECT_FALSE(Deliver(*source, Key(7u)));
    EXPECT_EQ(log, (std::vector<std::string>{"s"}));

    // Forwarding into the forwarder's own branch: the climb ends at the forwarder, which is
    // hearing the message already.
    log.clear();
    Reference<Answering> inside(new (*Strova::Detail::kStandardAllocator) Answering(log, "i", false));
    inside->SetParent(*source);
    // Set under the key source already used for the destroyed child. inside declines and its
    // parent is source itself, so the log ends at "i" and does not show "s" twice.
    BeginForwarding(*source, *inside, Key(7u));
    const u32 sourceEntries = source->GetEntries().GetSize();
    EXPECT_FALSE(Deliver(*source, Key(7u)));
    EXPECT_EQ(log, (std::vector<std::string>{"s", "i"}));
    EXPECT_EQ(source->GetEntries().GetSize(), sourceEntries) << "its marker went too";
}

TEST_F(BehaviourTest, ExtractAndRecycleKeepOrderAndMatchIds)
{
    auto parent = Make();
    EXPECT_EQ(Extract(*parent).GetSize(), 0u);
    std::vector<RAZ::Object*> made;
    // The id 22 appears twice, to show which of two equal children is taken.
    for (u64 id : {11u, 22u, 22u})
    {
        auto c = Make();
        c->id = id;
        // The parent now keeps the child alive; c ends with this pass, and the plain pointers in
        // made stay valid through the parent and later the pool.
        c->SetParent(*parent);
        made.push_back(&*c);
    }
    RecyclePool pool = Extract(*parent);
    EXPECT_EQ(parent->GetNumChildren(), 0u);
    ASSERT_EQ(pool.GetSize(), 3u);
    int calls = 0;
    u64 asked = 0;
    // Returns an object without setting its id, so the 99 found on fresh below was set by Recycle.
    auto factory = [&](u64 id) {
        ++calls;
        asked = id;
        return Make();
    };
    // The match is taken out of the middle and the others close up: 11, 22, 22 becomes 11, 22, and
    // index 1 is then the third child made.
    EXPECT_EQ(&*Recycle(factory, pool, 22u), made[1]) << "the first of two matches";
    EXPECT_EQ(&*pool[1], made[2]);
    // No pooled object has the id 99, so the factory is called and the pool stays as it was. One
    // call in total also shows that the match on 22 did not use the factory.
    auto fresh = Recycle(factory, pool, 99u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(asked, 99u);
    EXPECT_EQ(fresh->id, 99u);
    // Without an id, objects come from the front whatever their id; once the pool is empty the
    // result is the null object.
    EXPECT_EQ(&*Recycle(pool), made[0]);
    EXPECT_EQ(&*Recycle(pool), made[2]);
    EXPECT_EQ(&*Recycle(pool), &Null());
}
} // namespace
} // namespace RazTest
