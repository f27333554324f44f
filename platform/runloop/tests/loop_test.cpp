/*
 * Drives FakeLoop with a clock that the test moves by hand, and PollLoop with real time, pipes and
 * a second thread. Timers get a Tagged as their context. Through it Note logs the timer's name and
 * the loop's time in the shared Record, then acts on the loop from inside the callback as the
 * Record's fields tell it. Loops receive these contexts as plain addresses of locals, so each must
 * outlive the runs that reach it.
 */
#include "platform/runloop/fake.h"
#include "platform/runloop/poll_loop.h"
#include "testing/patience.h"
#include "testing/threads.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Platform::Runloop
{
namespace
{
struct Record
{
    explicit Record(Loop* l) : loop(l) {}
    Loop* loop;
    std::vector<std::pair<char, double>> calls;
    // Stays in force for every firing until the test clears it, so the same id may be removed more
    // than once.
    TimerId removeWhenFired = kNoTimer;
    bool stop = false;
};

// One per timer, all pointing at the same Record, so a single log shows how the firings of several
// timers interleave.
struct Tagged
{
    Record* record;
    char name;
};

// Logs before it removes or stops, so the firing that ends a run is itself counted.
void Note(TimerId, void* context)
{
    auto* t = static_cast<Tagged*>(context);
    t->record->calls.push_back({t->name, t->record->loop->Now()});
    if (t->record->removeWhenFired != kNoTimer) t->record->loop->RemoveTimer(t->record->removeWhenFired);
    if (t->record->stop) t->record->loop->Stop();
}

TEST(FakeLoop, FiresDueTimersInTimeOrderAndEqualTimesInTheOrderAdded)
{
    FakeLoop loop(1000);
    Record r(&loop);
    Tagged a{&r, 'a'}, b{&r, 'b'}, c{&r, 'c'};
    loop.AddTimer(1050, 0, Note, &b);
    loop.AddTimer(1025, 25, Note, &a);
    loop.AddTimer(1050, 0, Note, &c);

    // The end of the advance is included: a fires at 1100 as well. At 1050 three timers are due,
    // and a's repeat comes between b and c because a was added between them; being rescheduled
    // does not send it to the back. Callbacks see the time their timer was due, not 1100.
    loop.Advance(100);
    std::vector<std::pair<char, double>> expected = {{'a', 1025}, {'b', 1050}, {'a', 1050},
                                                     {'c', 1050}, {'a', 1075}, {'a', 1100}};
    EXPECT_EQ(r.calls, expected);
    EXPECT_EQ(loop.GetTimerCount(), 1u) << "one-shot timers are gone once they fired";
    EXPECT_EQ(loop.Now(), 1100);
}

TEST(FakeLoop, LateTimerFiresOnceAndKeepsItsPhase)
{
    FakeLoop loop;
    Record r(&loop);
    Tagged a{&r, 'a'};
    TimerId id = loop.AddTimer(25, 25, Note, &a);
    loop.Jump(260); // ten firings missed
    // Moves no time, yet fires what is overdue. The next firing stays on the grid of 25: 275, not
    // 260 + 25 = 285.
    loop.Advance(0);
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(loop.GetFireTime(id), 275);
    loop.Advance(15);
    EXPECT_EQ(r.calls.size(), 2u);
}

TEST(FakeLoop, TimerMayRemoveItselfOrAnotherWhileFiring)
{
    FakeLoop loop;
    Record r(&loop);
    Tagged a{&r, 'a'}, b{&r, 'b'};
    TimerId first = loop.AddTimer(10, 10, Note, &a);
    loop.AddTimer(10, 10, Note, &b);
    // a removes itself; b's firing then asks to remove the same id again, which finds nothing.
    r.removeWhenFired = first;
    loop.Advance(10);
    EXPECT_FALSE(loop.HasTimer(first));
    EXPECT_EQ(r.calls.size(), 2u) << "b still fires in the same pass";
    r.removeWhenFired = kNoTimer;
    loop.Advance(10);
    EXPECT_EQ(r.calls.back().first, 'b');
    EXPECT_FALSE(loop.RemoveTimer(first));
}

TEST(FakeLoop, StopEndsTheAdvanceAndIsTakenByRun)
{
    FakeLoop loop;
    Record r(&loop);
    r.stop = true;
    Tagged a{&r, 'a'};
    loop.AddTimer(10, 10, Note, &a);
    // The stop comes at 10, so the clock stays there and the other 90 ms are not played. The
    // request remains pending until Run takes and clears it.
    loop.Advance(100);
    EXPECT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(loop.Now(), 10);
    EXPECT_TRUE(loop.IsStopping());
    loop.Run();
    EXPECT_FALSE(loop.IsStopping());
}

TEST(PollLoop, RunsTimersOnTheMonotonicClockUntilStopped)
{
    PollLoop loop(nullptr);
    Record r(&loop);
    Tagged a{&r, 'a'};
    double start = loop.Now();
    loop.AddTimer(start + 25, 25, Note, &a);
    // Has a callback of its own because the Record's stop flag would end the run at a's first
    // firing.
    struct Stopper
    {
        Loop* loop;
        static void Fire(TimerId, void* c) { static_cast<Stopper*>(c)->loop->Stop(); }
    } stopper{&loop};
    // Falls between two firings of a: the twentieth is due at 500, the next only at 525.
    loop.AddTimer(start + 510, 0, Stopper::Fire, &stopper);
    loop.Run();
    EXPECT_GE(loop.Now() - start, 510) << "stopped early";
    // 20 firings are due in 510 ms; a loaded machine may drop some (a late timer fires once
    // before the stop), never add any.
    EXPECT_LE(r.calls.size(), 20u);
    EXPECT_GE(r.calls.size(), 1u);
    // A dropped firing only moves the later ones further back, so entry i can never precede due
    // time i + 1. If the first two were dropped, entry 0 would come at 75 or later, still past 25.
    for (std::size_t i = 0; i < r.calls.size(); ++i)
        EXPECT_GE(r.calls[i].second, start + 25.0 * static_cast<double>(i + 1)) << "never early";
}

TEST(PollLoop, StopFromAnotherThreadWakesAWaitingRun)
{
    PollLoop loop(nullptr);
    // The stop comes once the run waits in its poll, not before the run began.
    const pid_t runner = gettid();
    std::thread stopper(
        [&]
        {
            Testing::StepUntil([] { usleep(1000); },
                               [&] { return Testing::WaitingIn(runner).number == SYS_ppoll; });
            loop.Stop();
        });
    // Read before the fallback timer is set, so a run that only this timer ends has lasted the
    // full patience and fails the check below instead of hanging.
    double start = loop.Now();
    // A stop that does not wake the poll leaves the run to this timer.
    loop.AddTimer(
        start + Testing::kPatience * 1000, 0, [](TimerId, void* l) { static_cast<PollLoop*>(l)->Stop(); },
        &loop);
    loop.Run();
    stopper.join();
    EXPECT_LT(loop.Now() - start, Testing::kPatience * 1000) << "the stop did not wake the run";
}

TEST(PollLoop, CallsWatchesWhenTheirDescriptorIsReadable)
{
    PollLoop loop(nullptr);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    struct Reader
    {
        Loop* loop;
        std::string got;
        static void OnReadable(int fd, void* c)
        {
            auto* self = static_cast<Reader*>(c);
            char buffer[16];
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) self->got.append(buffer, static_cast<std::size_t>(n));
            // Removes the watch from within its own callback, which the loop has to allow.
            self->loop->RemoveWatch(fd);
            self->loop->Stop();
        }
    } reader{&loop, {}};
    loop.AddWatch(fds[0], Reader::OnReadable, &reader);
    // Written before the run starts: the data waits in the pipe, so the first poll already finds
    // it readable.
    ASSERT_EQ(write(fds[1], "key", 3), 3);
    loop.Run();
    EXPECT_EQ(reader.got, "key");
    close(fds[0]);
    close(fds[1]);
}

TEST(PollLoop, RunOncePassesWithoutWaiting)
{
    // A due timer fires and a readable watch is called; a timer an hour away and an empty
    // pipe would keep a waiting pass there.
    PollLoop loop(nullptr);
    Record record(&loop);
    Tagged due{&record, 'd'}, later{&record, 'l'};
    loop.AddTimer(loop.Now(), 0, Note, &due);
    loop.AddTimer(loop.Now() + 3600e3, 0, Note, &later);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    struct Reader
    {
        int calls = 0;
        static void OnReadable(int fd, void* c)
        {
            char buffer[16];
            // Emptying the pipe is what matters, as unread data would make the watch ready again
            // in the next pass.
            [[maybe_unused]] ssize_t n = read(fd, buffer, sizeof buffer);
            ++static_cast<Reader*>(c)->calls;
        }
    } reader;
    loop.AddWatch(fds[0], Reader::OnReadable, &reader);
    loop.RunOnce();
    ASSERT_EQ(record.calls.size(), 1u);
    EXPECT_EQ(record.calls[0].first, 'd');
    EXPECT_EQ(reader.calls, 0);

    ASSERT_EQ(write(fds[1], "k", 1), 1);
    loop.RunOnce();
    EXPECT_EQ(reader.calls, 1);
    loop.RunOnce();
    EXPECT_EQ(reader.calls, 1) << "read out: nothing is ready";
    EXPECT_EQ(record.calls.size(), 1u);

    // A stop request waits for the next Run.
    loop.Stop();
    // Leaves the request pending. Run then returns on it at once, though the timer an hour away is
    // still set.
    loop.RunOnce();
    EXPECT_TRUE(loop.IsStopping());
    loop.Run();
    EXPECT_FALSE(loop.IsStopping());
    // Goes before the close, so the loop does not keep a descriptor number that the system may
    // hand out again.
    loop.RemoveWatch(fds[0]);
    close(fds[0]);
    close(fds[1]);
}
} // namespace
} // namespace Platform::Runloop
