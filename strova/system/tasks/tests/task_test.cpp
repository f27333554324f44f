/*
 * Tests worker tasks, the recursive lock, the atomic counters and the thread sleep, mostly with
 * real threads. Where the order of events matters, a test does not count on a sleep being long
 * enough: it holds a thread at an atomic gate, or watches which system call a thread is blocked
 * in, before it takes the next step. The task functions capture the test's locals by reference, so
 * each task has to end before those locals go.
 */
#include "strova/system/base/atomic.h"
#include "strova/system/tasks/critical_section.h"
#include "strova/system/tasks/task.h"
#include "strova/system/base/thread.h"
#include "strova/system/base/time.h"
#include "testing/counting_allocator.h"
#include "testing/threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <stdexcept>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Strova;
using System::Task;

namespace
{
Reference<Task> Start(const Task::Function& function,
                      Detail::Allocator& allocator = *Detail::kStandardAllocator)
{
    return Task::Create(function, System::kPriorityNormal, allocator);
}

// Sleeps between reads and has no deadline, so a test that never sets the flag hangs here.
void SpinUntil(const std::atomic<bool>& flag)
{
    while (!flag.load())
        System::SuspendThread(1);
}
} // namespace

TEST(TaskConcurrent, BusyFromCreateAndTerminateSeenAtFirstRead)
{
    std::atomic<bool> gate{false};
    // Stays -1 if the function never runs, which keeps that apart from a flag read as cleared (0)
    // or still set (1).
    std::atomic<int> seen{-1};
    Reference<Task> task = Start(
        [&](const Task::RunFlagStruct& flag)
        {
            // Holds the function back until Terminate has been called, so its very first look at
            // the flag comes after the change.
            SpinUntil(gate);
            seen = flag ? 1 : 0;
        });
    EXPECT_TRUE(task->IsBusy());
    task->Terminate();
    EXPECT_TRUE(task->IsBusy()); // Terminate neither waits nor interrupts
    gate = true;
    task->Wait();
    EXPECT_FALSE(task->IsBusy());
    EXPECT_EQ(seen.load(), 0);
}

TEST(TaskConcurrent, FinishedTaskAnswersAtOnce)
{
    Reference<Task> task = Start([](const Task::RunFlagStruct&) {});
    task->Wait();
    EXPECT_FALSE(task->IsBusy());
    // After the end, Terminate and repeated Waits must return at once, although the thread has
    // already been joined.
    task->Terminate();
    task->Wait();
    task->Wait();
    EXPECT_FALSE(task->IsBusy());
}

TEST(TaskConcurrent, SeveralThreadsMayWait)
{
    std::atomic<bool> gate{false};
    Reference<Task> task = Start([&](const Task::RunFlagStruct&) { SpinUntil(gate); });
    std::vector<std::thread> waiters;
    // 0 means that the waiter has not stored its id yet; the check below counts it as not waiting.
    std::atomic<pid_t> ids[3] = {};
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back(
            [&, i]
            {
                ids[i] = gettid();
                task->Wait();
            });
    // The task ends only once all three wait (for its thread, or for the one that joins it).
    EXPECT_TRUE(Testing::StepUntil([] { System::SuspendThread(1); },
                                   [&]
                                   {
                                       // The thread that joins and those queued on the join guard
                                       // all sleep in futex, so one system call number covers
                                       // both.
                                       for (const std::atomic<pid_t>& id : ids)
                                           if (id == 0 || Testing::WaitingIn(id).number != SYS_futex)
                                               return false;
                                       return true;
                                   }));
    // Opened even if the check above failed, since the joins below would otherwise never return.
    gate = true;
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_FALSE(task->IsBusy());
}

TEST(TaskConcurrent, ResultsAreVisibleOnceNotBusy)
{
    // Plain stores by the function; the owner polls IsBusy as a clock listener would.
    std::vector<int> results;
    Reference<Task> task = Start(
        [&](const Task::RunFlagStruct&)
        {
            for (int i = 0; i < 1000; ++i)
                results.push_back(i);
        });
    // No Wait on purpose: reading the plain vector afterwards relies on the task's final store to
    // its busy byte being seen by the acquiring load in IsBusy.
    while (task->IsBusy())
        System::SuspendThread(1);
    ASSERT_EQ(results.size(), 1000u);
    EXPECT_EQ(results.back(), 999);
}

TEST(TaskConcurrent, LastReleaseJoinsRunningTask)
{
    Testing::CountingAllocator allocator;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    const pid_t owner = gettid();
    {
        Reference<Task> task = Start(
            [&](const Task::RunFlagStruct& flag)
            {
                started = true;
                while (flag)
                    System::SuspendThread(1);
                // Ends only once the owner waits for its thread in the release.
                const pid_t self = gettid();
                // Keeps the function alive until the release is joining it. A release that did not
                // wait could otherwise go unnoticed, because the function might happen to finish
                // first.
                Testing::StepUntil([] { System::SuspendThread(1); },
                                   [&] { return Testing::Joining(owner, self); });
                finished = true;
            },
            allocator);
        SpinUntil(started);
        // The release that follows at the end of the scope only joins; without this call the loop
        // on the flag would never end.
        task->Terminate();
    }
    EXPECT_TRUE(finished.load());
    // The task object came from this allocator, so a count of zero shows that the release also
    // freed it.
    EXPECT_EQ(allocator.GetLive(), 0u);
}

TEST(TaskConcurrent, EscapingExceptionEndsTheTask)
{
    // An exception leaving a thread's start routine would end the whole process, so getting past
    // Wait shows that the task caught it.
    Reference<Task> task = Start([](const Task::RunFlagStruct&) { throw std::runtime_error("lost"); });
    task->Wait();
    EXPECT_FALSE(task->IsBusy());
}

TEST(TaskConcurrent, EachTaskHasItsOwnThread)
{
    // Starts as null, so the first check below also shows that the function ran and stored an id.
    std::atomic<System::ThreadID> id{nullptr};
    Reference<Task> task = Start([&](const Task::RunFlagStruct&) { id = System::GetThreadID(); });
    task->Wait();
    EXPECT_NE(id.load(), nullptr);
    EXPECT_NE(id.load(), System::GetThreadID());
}

TEST(CriticalSectionConcurrent, HolderMustLeaveAsOftenAsItEntered)
{
    Reference<System::CriticalSection> lock = System::CriticalSection::Create(*Detail::kStandardAllocator);
    lock->Enter();
    lock->Enter();
    lock->Enter();
    std::atomic<bool> entered{false};
    // Taken before the thread starts, so that the difference gives its kernel id, which
    // std::thread does not offer.
    const std::set<pid_t> before = Testing::Threads();
    std::thread other(
        [&]
        {
            lock->Enter();
            entered = true;
            lock->Leave();
        });
    const std::set<pid_t> started = Testing::StartedSince(before);
    EXPECT_EQ(started.size(), 1u);
    // The check above does not stop the test, so an empty set must not be dereferenced here.
    const pid_t waiter = started.empty() ? 0 : *started.begin();
    // Three entries less two leaves one still held, so the other thread must stay out until the
    // last Leave below.
    lock->Leave();
    lock->Leave();
    // The other thread is in its lock's wait (or got in when it should not have).
    auto waits = [&] { return Testing::WaitingIn(waiter).number == SYS_futex; };
    EXPECT_TRUE(Testing::StepUntil([] { System::SuspendThread(1); }, [&] { return entered || waits(); }));
    EXPECT_FALSE(entered.load());
    lock->Leave();
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST(CriticalSectionConcurrent, KeepsThreadsApart)
{
    Reference<System::CriticalSection> lock = System::CriticalSection::Create(*Detail::kStandardAllocator);
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 5000; ++i)
                {
                    // Entered twice per step: if the first Leave already let go of the lock, the
                    // other threads could get in too early. The counter is a plain long, so
                    // overlapping increments could be lost and the sum fall short of 4 * 5000 =
                    // 20000.
                    lock->Enter();
                    lock->Enter();
                    ++counter;
                    lock->Leave();
                    lock->Leave();
                }
            });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 20000);
}

TEST(AtomicConcurrent, CountersAddUpAcrossThreads)
{
    volatile u32 counter = 1;
    // Both calls return the new value: 1 goes down to 0 and back up to 1, which is where the
    // threads start.
    EXPECT_EQ(System::AtomicDecrement(counter), 0u);
    EXPECT_EQ(System::AtomicIncrement(counter), 1u);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 10000; ++i)
                {
                    // Two up and one down add 1 per pass, so four threads of 10000 passes bring
                    // the starting 1 to 40001.
                    System::AtomicIncrement(counter);
                    System::AtomicIncrement(counter);
                    System::AtomicDecrement(counter);
                }
            });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 40001u);
}

TEST(SuspendThread, SleepsAsLongAsAsked)
{
    // A loaded machine may take the core away during any one call, so the quickest of several
    // tells whether zero sleeps at all.
    double quickest = 1e9;
    // Stops at the first call that takes under 5 ms; only twenty slow ones in a row fail the test.
    for (int i = 0; i < 20 && quickest >= 5.0; ++i)
    {
        double start = System::GetHighResTime();
        System::SuspendThread(0);
        quickest = std::min(quickest, System::GetHighResTime() - start);
    }
    double zero = System::GetHighResTime();
    System::SuspendThread(20);
    double twenty = System::GetHighResTime();
    EXPECT_LT(quickest, 5.0);
    // Only a lower bound, since a busy machine may wake the thread late but the sleep must not end
    // early.
    EXPECT_GE(twenty - zero, 20.0);
}
