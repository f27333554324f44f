/*
 * Checks the clock, the thread pool and the folder monitor, whose work runs on other threads while
 * its results arrive on ticks of the main one. A closed gate holds pool work back, and comparing
 * the process's threads before and after a start tells which ones to wait for, so a test can
 * settle what has finished before it ticks again. The monitor's sums are compared with those of a
 * Python script, and its reports with changes made in a temporary folder.
 */
#include "quib/clock.h"
#include "quib/folder_monitor.h"
#include "quib/tests/app_fixture.h"
#include "quib/thread_pool.h"
#include "strova/core/convert.h"
#include "strova/core/tests/python_oracle.h"
#include "strova/system/base/thread.h"
#include "testing/threads.h"

#include <atomic>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

namespace QuibTest
{
namespace
{
using namespace Strova;
using Quib::FolderMonitor;
using Quib::ThreadPool;

using ClockTest = AppFixture;

// The context is the counter itself, so separate counters show which start is in force.
void Count(void* context) { ++*static_cast<int*>(context); }

TEST_F(ClockTest, TicksUntilStoppedAndRestartsWithTheNewFunction)
{
    int a = 0, b = 0;
    {
        Quib::Clock clock;
        EXPECT_FALSE(clock.IsRunning());
        clock.Start_(&a, Count);
        Tick(3);
        // Starting a running clock replaces both function and context: from here the ticks go to
        // b, and a stays at 3.
        clock.Start_(&b, Count);
        Tick(2);
        clock.Stop();
        Tick(2);
        // Left running so that only the destructor can end it; a tick that still came through
        // would raise a above 3.
        clock.Start_(&a, Count);
    }
    Tick(2);
    EXPECT_EQ(a, 3) << "the destroyed clock ticks no more";
    EXPECT_EQ(b, 2);
}

using PoolConcurrent = AppFixture;

struct Gate
{
    std::atomic<bool> open{false};
    // Work functions that have returned.
    std::atomic<int> finished{0};
};

// The work keeps a reference to the gate, so the gate has to outlive the jobs made with it.
ThreadPool::Work WaitFor(Gate& gate, bool result)
{
    return [&gate, result](const System::Task::RunFlagStruct& run, float& progress)
    {
        // The run flag is the second way out: without it, stopping a job behind a closed gate
        // would never end.
        while (!gate.open.load() && run)
            System::SuspendThread(1);
        progress = 1.f;
        gate.finished.fetch_add(1);
        // A stopped job answers false even when asked for true, which lets the tests tell a stop
        // from a normal end.
        return result && static_cast<bool>(run);
    };
}

TEST_F(PoolConcurrent, CompletionsComeNewestFirstAndOnlyForHeldJobs)
{
    Reference<ThreadPool> pool(&ThreadPool::Acquire());
    Gate gate;
    const std::set<pid_t> before = Testing::Threads();
    std::vector<std::string> order;
    // One string carries both the job's name and its result, such as "first+" or "second-", so
    // comparing the list checks order and outcome together.
    auto note = [&order](const char* name) { return [&order, name](bool ok) { order.push_back(std::string(name) + (ok ? "+" : "-")); }; };
    Reference<ThreadPool::Job> first = pool->CreateJob(WaitFor(gate, true), note("first"));
    Reference<ThreadPool::Job> second = pool->CreateJob(WaitFor(gate, false), note("second"));
    Reference<ThreadPool::Job> released = pool->CreateJob(WaitFor(gate, true), note("released"));
    const std::set<pid_t> workers = Testing::StartedSince(before);
    // Dropping the handle takes away the completion but not the count: finished still reaches 3,
    // while "released" never appears in the order.
    released = Reference<ThreadPool::Job>();
    Tick(3);
    EXPECT_TRUE(order.empty()) << "nothing completes while the work runs";
    EXPECT_TRUE(pool->IsTicking());

    gate.open = true;
    // All three end before the next tick, which then sees them together.
    // The released job has no handle to ask: its thread's end is waited for.
    ASSERT_TRUE(Testing::Ended(workers));
    EXPECT_EQ(gate.finished.load(), 3);
    Tick();
    // The job made last completes first; its "-" comes from the false given to WaitFor, not from a
    // stop.
    EXPECT_EQ(order, (std::vector<std::string>{"second-", "first+"}));
    EXPECT_EQ(pool->GetJobCount(), 0u);
    EXPECT_FALSE(pool->IsTicking()) << "the clock stops with the last job";
    EXPECT_FLOAT_EQ(first->GetProgress(), 1.f);
    Tick(2);
    EXPECT_EQ(order.size(), 2u) << "a completion never runs twice";

    // A new job must start the stopped clock again. The gate is still open, so this one ends by
    // itself and brings the list from 2 entries to 3.
    Reference<ThreadPool::Job> again = pool->CreateJob(WaitFor(gate, true), note("again"));
    EXPECT_TRUE(pool->IsTicking());
    EXPECT_TRUE(TickUntil([&] { return order.size() == 3; }));
}

TEST_F(PoolConcurrent, AbortStopsTheWorkAndTheCompletionStillFollows)
{
    Reference<ThreadPool> pool(&ThreadPool::Acquire());
    Gate gate;
    // The result starts as true, so a false can only have come from the completion.
    bool result = true, called = false;
    Reference<ThreadPool::Job> job = pool->CreateJob(WaitFor(gate, true), [&](bool ok) { called = true, result = ok; });
    Tick();
    // The gate stays closed throughout this test, so the cleared run flag is the only thing that
    // can end the work.
    ThreadPool::AbortJob(*job);
    EXPECT_TRUE(TickUntil([&] { return called; }));
    EXPECT_FALSE(result) << "the work saw its run flag cleared";
    // The job has completed by now; a late abort must leave the next tick undisturbed.
    ThreadPool::AbortJob(*job);
    Tick();
}

TEST_F(PoolConcurrent, StopJobsReturnsOnlyOnceEveryWorkHasSeenItsFlagAndReturned)
{
    Reference<ThreadPool> pool(&ThreadPool::Acquire());
    Gate gate;
    std::vector<bool> results;
    auto note = [&results](bool ok) { results.push_back(ok); };
    Reference<ThreadPool::Job> first = pool->CreateJob(WaitFor(gate, true), note);
    Reference<ThreadPool::Job> second = pool->CreateJob(WaitFor(gate, true), note);
    // One only the pool holds is stopped too.
    pool->CreateJob(WaitFor(gate, true), note);
    // The gate is closed, so StopJobs has to clear the run flags before it waits; waiting first
    // would hang.
    pool->StopJobs();
    EXPECT_EQ(gate.finished.load(), 3) << "every work function has returned";
    EXPECT_FALSE(first->IsBusy());
    EXPECT_FALSE(second->IsBusy());
    EXPECT_TRUE(results.empty()) << "completions wait for the tick";
    Tick();
    // Three jobs give two results, because the handle of the third was dropped as soon as it was
    // made.
    EXPECT_EQ(results, (std::vector<bool>{false, false})) << "the held jobs complete, having been stopped";
    // With no job left there is nothing to wait for, and the call has to return all the same.
    pool->StopJobs();
}

TEST_F(PoolConcurrent, ReleasingThePoolEndsItsJobsWithoutCompletion)
{
    // Declared outside the pool's scope because the work may still look at the gate while the pool
    // goes away.
    Gate gate;
    bool called = false;
    Reference<ThreadPool::Job> job;
    {
        Reference<ThreadPool> pool(&ThreadPool::Acquire());
        job = pool->CreateJob(WaitFor(gate, true), [&](bool) { called = true; });
    }
    // The job's handle is still held here, and it must not keep the pool awake.
    EXPECT_FALSE(ThreadPool::IsAwake());
    // Opening the gate after the pool has gone must not bring the completion back.
    gate.open = true;
    job = Reference<ThreadPool::Job>();
    Tick(2);
    EXPECT_FALSE(called);
}

using MonitorConcurrent = AppFixture;

// The sums as Python computes them over the same names and times.
std::string PythonChecksum(const std::string& folder, bool recursive)
{
    // Each entry adds the hash of its name times 32: "x" hashes to 5381 * 33 + 120 = 177693 and
    // adds 5686176. The deep form also adds a file's modification time in whole seconds times 32,
    // or the sum of a subfolder. A linked folder counts by its time and is not entered, names with
    // a leading dot are skipped, and the mask wraps the sums at 64 bits as u64 does.
    const std::string script = R"(
import os, sys
M = (1 << 64) - 1
def name(n):
    h = 5381
    for c in n:
        h = (h * 33 + ord(c)) & M
    return h
def walk(path, deep):
    s = 0
    for e in os.listdir(path):
        if e.startswith('.'):
            continue
        s = (s + name(e) * 32) & M
        full = os.path.join(path, e)
        if deep:
            if os.path.isdir(full) and not os.path.islink(full):
                s = (s + walk(full, deep)) & M
            else:
                s = (s + int(os.stat(full).st_mtime) * 32) & M
    return s
folder, deep = sys.stdin.read().split('\n')[:2]
print(walk(folder, deep == '1'))
)";
    std::string out = Testing::PythonOutput(script, folder + "\n" + (recursive ? "1" : "0") + "\n");
    return out.substr(0, out.find('\n'));
}

// Sets the access and modification times together, in whole seconds, so that a test can change an
// entry's time without changing its name.
void Touch(const std::string& path, long seconds)
{
    utimbuf times{seconds, seconds};
    utime(path.c_str(), &times);
}

TEST_F(MonitorConcurrent, ChecksumsMatchTheModelAndFollowNamesAndTimes)
{
    TempFolder folder;
    folder.Write("a.txt", "a");
    // The letters outside ASCII show whether the hash runs over decoded characters, as the
    // script's does, or over UTF-8 bytes.
    folder.Write("Ünïcode", "b");
    folder.Write(".hidden", "c");
    mkdir(folder.Native("sub").c_str(), 0755);
    folder.Write("sub/inner.wav", "d");
    Touch(folder.Native("a.txt"), 1600000000);
    Touch(folder.Native("sub/inner.wav"), 1600000123);

    Array<wchar_t> decoded;
    DecodeUTF8(ArrayViewOfType<const char>(folder().c_str()), decoded);
    u64 flat = FolderMonitor::FlatChecksum(decoded.GetView(), nullptr);
    EXPECT_EQ(std::to_string(flat), PythonChecksum(folder(), false));
    FolderMonitor::ChecksumCalculator deep;
    FolderMonitor::ParseFolder(deep, decoded.GetView(), nullptr);
    EXPECT_TRUE(deep.valid);
    // The calculator's sum carries an extra 5381 over the script's, which starts from 0.
    EXPECT_EQ(std::to_string(deep.sum - 5381), PythonChecksum(folder(), true));

    // Touching changes only the recursive sum; renaming changes both.
    Touch(folder.Native("a.txt"), 1600000500);
    EXPECT_EQ(FolderMonitor::FlatChecksum(decoded.GetView(), nullptr), flat);
    FolderMonitor::ChecksumCalculator touched;
    FolderMonitor::ParseFolder(touched, decoded.GetView(), nullptr);
    EXPECT_NE(touched.sum, deep.sum);
    rename(folder.Native("a.txt").c_str(), folder.Native("b.txt").c_str());
    EXPECT_NE(FolderMonitor::FlatChecksum(decoded.GetView(), nullptr), flat);
    // A folder that cannot be listed gives 0 and no error, while a name without characters gives
    // the bare starting value of the hash.
    EXPECT_EQ(FolderMonitor::FlatChecksum(Array<wchar_t>(L"/no/such/folder/").GetView(), nullptr), 0u);
    EXPECT_EQ(FolderMonitor::NameChecksum(ArrayViewOfType<const wchar_t>()), 5381u);
}

TEST_F(MonitorConcurrent, SwappedNamesGiveTheSameSum)
{
    TempFolder one, two;
    one.Write("x", "1");
    one.Write("y", "22");
    two.Write("y", "1");
    two.Write("x", "22");
    Array<wchar_t> a = ToWString(ArrayViewOfType<const char>(one().c_str()));
    Array<wchar_t> b = ToWString(ArrayViewOfType<const char>(two().c_str()));
    // Adding does not depend on order, and contents play no part: "x" and "y" give 5686176 +
    // 5686208 = 11372384 in both folders.
    EXPECT_EQ(FolderMonitor::FlatChecksum(a.GetView(), nullptr), FolderMonitor::FlatChecksum(b.GetView(), nullptr));
}

TEST_F(MonitorConcurrent, ReportsOnlyDifferencesFromWhatTheOwnerKnows)
{
    TempFolder folder;
    folder.Write("one", "1");
    Array<wchar_t> path = ToWString(ArrayViewOfType<const char>(folder().c_str()));
    const u64 right = FolderMonitor::FlatChecksum(path.GetView(), nullptr);
    struct Case
    {
        u64 known;
        int calls;
    };
    // A known sum of 0 takes the first scan's result silently, and the right sum has nothing to
    // report; only right + 1 differs, and it calls once.
    for (Case c : {Case{0, 0}, Case{right, 0}, Case{right + 1, 1}})
    {
        int calls = 0;
        u64 reported = 0;
        const std::set<pid_t> before = Testing::Threads();
        Reference<FolderMonitor> monitor = FolderMonitor::Create(
            path, false, [&](const Array<wchar_t>&, u64 sum) { ++calls, reported = sum; }, c.known, false);
        const std::set<pid_t> scan = Testing::StartedSince(before);
        // When the known sum is already right, this can hold before the scan has ended, so the
        // checks below also wait for the scan's thread and one more tick.
        EXPECT_TRUE(TickUntil([&] { return monitor->GetChecksum() == right; }));
        // Once the first scan's thread has ended, the next tick has compared what it found.
        ASSERT_TRUE(Testing::Ended(scan));
        Tick();
        EXPECT_EQ(calls, c.calls) << "known " << c.known;
        EXPECT_EQ(monitor->GetChecksum(), right);
        if (c.calls) { EXPECT_EQ(reported, right); }
    }

    int calls = 0;
    std::set<pid_t> before = Testing::Threads();
    Reference<FolderMonitor> monitor =
        FolderMonitor::Create(path, false, [&](const Array<wchar_t>&, u64) { ++calls; }, 0, true);
    // The first scan ends before any tick, so the one that adopts it starts no periodic scan
    // that could have listed the folder before the write below.
    ASSERT_TRUE(Testing::Ended(Testing::StartedSince(before)));
    Tick();
    EXPECT_EQ(monitor->GetChecksum(), right);
    folder.Write("two", "2");
    const u64 changed = FolderMonitor::FlatChecksum(path.GetView(), nullptr);
    monitor->Refresh();
    // Taken after Refresh, because the rescan's thread is expected to start on the tick and not in
    // the call itself.
    before = Testing::Threads();
    Tick();
    const std::set<pid_t> rescan = Testing::StartedSince(before);
    // The rescan runs now; the owner announces the sum it will find.
    monitor->SetChecksum(changed);
    ASSERT_TRUE(Testing::Ended(rescan));
    Tick();
    EXPECT_EQ(calls, 0) << "the owner already knew the new sum";
    // No Refresh follows this write, so only the periodic scan can raise the count from 0 to 1.
    folder.Write("three", "3");
    EXPECT_TRUE(TickUntil([&] { return calls == 1; })) << "the periodic rescan finds the new file";
}
// Some entries never give a time: a link to nothing, a link to itself. Such a tree is how the folder is, not a scan caught
// mid-change, so its changes are still reported.
TEST_F(MonitorConcurrent, EntriesWhoseTimeNeverReadsDoNotHideChanges)
{
    // Reading the time follows the link: one has no target, the other leads back to itself, so
    // both fail on every scan.
    for (const char* kind : {"link", "loop"})
    {
        SCOPED_TRACE(kind);
        TempFolder folder;
        folder.Write("a.wav", "a");
        mkdir(folder.Native("sub").c_str(), 0755);
        if (std::string(kind) == "link")
            ASSERT_EQ(symlink("/nonexistent/target.wav", folder.Native("sub/gone.wav").c_str()), 0);
        else
            ASSERT_EQ(symlink("loop.wav", folder.Native("sub/loop.wav").c_str()), 0);
        Array<wchar_t> path = ToWString(ArrayViewOfType<const char>(folder().c_str()));
        FolderMonitor::ChecksumCalculator probe;
        FolderMonitor::ParseFolder(probe, path.GetView(), nullptr);
        ASSERT_FALSE(probe.valid) << "the entry's time must not read for this test to mean anything";

        int calls = 0;
        u64 reported = 0;
        Reference<FolderMonitor> monitor = FolderMonitor::Create(
            path, true, [&](const Array<wchar_t>&, u64 sum) { ++calls, reported = sum; }, 0, true);
        // The monitor reports its sum without the calculator's extra 5381. The known sum was 0, so
        // this first result is taken without a call.
        ASSERT_TRUE(TickUntil([&] { return monitor->GetChecksum() == probe.sum - 5381; }))
            << "the steady tree is adopted";
        EXPECT_EQ(calls, 0) << "adopting calls nobody";
        folder.Write("sub/new.wav", "n");
        // The time enters the recursive sum, so it is fixed before the expected sum is computed.
        Touch(folder.Native("sub/new.wav"), 1600000000);
        FolderMonitor::ChecksumCalculator changed;
        FolderMonitor::ParseFolder(changed, path.GetView(), nullptr);
        ASSERT_TRUE(TickUntil([&] { return calls > 0; })) << "the new file is reported";
        EXPECT_EQ(reported, changed.sum - 5381);
    }
}
} // namespace
} // namespace QuibTest
