/*
 * Checks how child programs are started, watched and ended by running a helper program in one of
 * its modes. The helper has no usable standard streams, so it reports through files in a temporary
 * folder, and a test reads a report only after the task is no longer busy. The remaining evidence
 * is the exit code, the list of the test process's children and the process ids a group writes
 * down. Waits that poll have generous deadlines, so that a hang shows as a failure.
 */
#include "strova/system/tasks/child_process.h"
#include "testing/processes.h"
#include "testing/threads.h"
#include "testing/temp_folder.h"
#include "strova/system/base/thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace Strova;
using System::Task;
using Testing::TempFolder;

namespace
{
using Clock = std::chrono::steady_clock;

// Copies char by char without decoding, so the result is right for ASCII text only; other
// characters are written as wide literals in the cases below.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

Reference<Task> Start(const std::wstring& program, const std::vector<std::wstring>& arguments)
{
    // The view handed to Create points into this vector, so the vector has to outlive the call.
    std::vector<Array<wchar_t>> texts;
    for (const std::wstring& argument : arguments)
        texts.emplace_back(ArrayViewOfType<const wchar_t>(argument));
    return Task::Create(Array<wchar_t>(ArrayViewOfType<const wchar_t>(program)),
                        ArrayViewOfType<const Array<wchar_t>>(texts.data(), static_cast<u32>(texts.size())),
                        System::kPriorityNormal, false);
}

Reference<Task> StartHelper(const std::vector<std::wstring>& arguments)
{
    return Start(Wide(TESSALINE_CHILD_HELPER), arguments);
}

// Polls as the callers do; false when the program is still running at the deadline.
bool PollUntilDone(Task& task, std::chrono::seconds limit)
{
    auto deadline = Clock::now() + limit;
    while (task.IsBusy())
    {
        if (Clock::now() > deadline) return false;
        System::SuspendThread(20);
    }
    return true;
}

// Undoes the report of the helper's args mode, where a 0 byte ends each argument. An empty
// argument is kept: the bytes "a", 0, 0 give "a" and "". Bytes after the last 0 are dropped, so an
// argument cut short goes missing and the comparison fails.
std::vector<std::string> SplitAtZeros(const std::string& bytes)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        if (bytes[i] == '\0')
        {
            parts.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}
} // namespace

TEST(ChildProcess, ArgumentsArriveIntactWithoutAShell)
{
    TempFolder scratch;
    std::string out = scratch.Native("report file.bin");
    // Argument as given, argument as the program must see it.
    std::vector<std::pair<std::wstring, std::string>> cases = {
        {L"\"/tmp/some folder/take 1.wav\"", "/tmp/some folder/take 1.wav"},
        {L"two words", "two words"},
        {L"\"only at the start", "\"only at the start"},
        {L"only at the end\"", "only at the end\""},
        {L"in \"the\" middle", "in \"the\" middle"},
        {L"\"\"", ""},
        {L"\"", "\""},
        {L"$(touch pwned); `x` | > *", "$(touch pwned); `x` | > *"},
        {L"caf\u00e9 \u266b", "caf\xc3\xa9 \xe2\x99\xab"},
        // What a listing makes of a Latin-1 name goes back as that name's bytes.
        {L"\"/tmp/caf\xdce9.wav\"", "/tmp/caf\xe9.wav"},
        {L"-rf --output=x", "-rf --output=x"},
        {L"line\nbreak", "line\nbreak"},
    };
    // The report's path is quoted too and holds spaces; the report is found below only if the
    // enclosing quotes are taken off and the path stays one argument.
    std::vector<std::wstring> arguments = {L"args", L"\"" + Wide(out) + L"\""};
    std::vector<std::string> expected;
    for (auto& [given, seen] : cases)
    {
        arguments.push_back(given);
        expected.push_back(seen);
    }

    Reference<Task> task = StartHelper(arguments);
    ASSERT_TRUE(PollUntilDone(*task, std::chrono::seconds(30)));
    EXPECT_EQ(System::GetExitCode(*task), 0);
    EXPECT_EQ(SplitAtZeros(scratch.Read("report file.bin")), expected);
    // A shell would have run the $(touch pwned) argument and left this file in its working
    // directory.
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST(ChildProcess, AnArgumentHoldingANulStartsNothing)
{
    // Cut at the NUL, "/tmp/out.wav\0.mp3" would have the program write over the WAV.
    TempFolder scratch;
    // The explicit length of 3 keeps the NUL and the b; built from the pointer alone, the string
    // would end after the a.
    std::vector<std::wstring> arguments = {L"args", Wide(scratch.Native("report")), std::wstring(L"a\0b", 3)};
    Reference<Task> task = StartHelper(arguments);
    // There is no polling first: the refusal has to be known by the time Create returns.
    EXPECT_FALSE(task->IsBusy());
    EXPECT_EQ(System::GetExitCode(*task), -1);
    // The args mode creates its report before it looks at later arguments, so a missing report
    // shows that the helper never ran.
    EXPECT_FALSE(std::filesystem::exists(scratch.Native("report")));
}

TEST(ChildProcess, InheritsNoDescriptorsButTheNullStreams)
{
    // Descriptors left open to children on purpose: a pipe and a file without close-on-exec.
    TempFolder scratch;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    int file = open(scratch.Native("open.txt").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(file, 0);
    Reference<Task> task = StartHelper({L"fds", Wide(scratch.Native("fds.txt"))});
    ASSERT_TRUE(PollUntilDone(*task, std::chrono::seconds(30)));
    EXPECT_EQ(System::GetExitCode(*task), 0);
    // Only the three standard streams may show up; the pipe's two ends or the file would add
    // further lines.
    EXPECT_EQ(scratch.Read("fds.txt"), "0\n1\n2\n");
    close(ends[0]);
    close(ends[1]);
    close(file);
}

TEST(ChildProcess, MuchOutputDoesNotBlock)
{
    TempFolder scratch;
    std::string done = scratch.Native("done");
    // 50 MiB is 800 of the helper's 65536-byte blocks, far more than a pipe holds by default. Were
    // the output a pipe that nobody reads, the helper would block in write and never get to its
    // "done" file.
    Reference<Task> task = StartHelper({L"flood", std::to_wstring(50 * 1024 * 1024), Wide(done)});
    ASSERT_TRUE(PollUntilDone(*task, std::chrono::seconds(60)));
    EXPECT_EQ(scratch.Read("done"), "done");
    EXPECT_EQ(System::GetExitCode(*task), 0);
}

TEST(ChildProcess, ExitCodeTellsSuccessFromFailure)
{
    struct Case
    {
        std::vector<std::wstring> arguments;
        s32 code;
    };
    // An exit code of 3 has to come through unchanged, while the crash ends in abort, a signal,
    // and so has no code of its own.
    for (const Case& c : std::vector<Case>{{{L"exit", L"0"}, 0}, {{L"exit", L"3"}, 3}, {{L"crash"}, -1}})
    {
        Reference<Task> task = StartHelper(c.arguments);
        // Neither IsBusy nor Wait has been called yet, so -1 is expected even if the quick helper
        // has already exited.
        EXPECT_EQ(System::GetExitCode(*task), -1) << "no outcome while it may still run";
        task->Wait();
        EXPECT_FALSE(task->IsBusy());
        EXPECT_EQ(System::GetExitCode(*task), c.code);
    }
    // The empty reference is dereferenced on purpose: what it yields has to answer as a task
    // without an exit code.
    EXPECT_EQ(System::GetExitCode(*Reference<Task>()), -1);
}

TEST(ChildProcess, TerminateEndsARunningProgram)
{
    // The helper would sleep for 60 seconds, so an end within the 10 allowed below can only come
    // from Terminate.
    Reference<Task> task = StartHelper({L"sleep", L"60"});
    EXPECT_TRUE(task->IsBusy());
    auto start = Clock::now();
    task->Terminate();
    ASSERT_TRUE(PollUntilDone(*task, std::chrono::seconds(10)));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    // SIGTERM ended the program, so it has no exit code, although it is no longer running.
    EXPECT_EQ(System::GetExitCode(*task), -1);
    // Once it has ended, Terminate changes nothing.
    task->Terminate();
    task->Wait();
    EXPECT_FALSE(task->IsBusy());
}

TEST(ChildProcessConcurrent, TerminateFromAnotherThreadReleasesAWaiter)
{
    Reference<Task> task = StartHelper({L"sleep", L"60"});
    // The stop comes once the owner waits for the program's end, not before.
    const pid_t owner = gettid();
    // The id above is taken on the main thread, because gettid in here would name the stopper.
    std::thread stopper(
        [&]
        {
            // Terminate is held back until the main thread is seen inside waitid, which ties this
            // test to Wait blocking in that system call.
            Testing::StepUntil([] { System::SuspendThread(1); },
                               [&] { return Testing::WaitingIn(owner).number == SYS_waitid; });
            task->Terminate();
        });
    auto start = Clock::now();
    task->Wait();
    stopper.join();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(task->IsBusy());
}

TEST(ChildProcess, LastReleaseWaitsForTheProgram)
{
    // The counts below are of all children of this process, so one left over from an earlier test
    // would spoil them.
    ASSERT_TRUE(Testing::Children().empty());
    Reference<Task> task = StartHelper({L"sleep", L"1"});
    EXPECT_EQ(Testing::Children().size(), 1u);
    // Nothing terminates the program here; the release sits out its one second of sleep, which is
    // why the sleep is short.
    task = nullptr;
    EXPECT_TRUE(Testing::Children().empty()) << "the program was neither waited for nor collected";
}

// A program deaf to SIGTERM whose child is too: whichever way its task ends (ended within a
// grace, ended by itself, released), nothing of its group is left.
TEST(ChildProcess, AGroupEndsWithEverythingItStartedWhateverItDoesWithSignals)
{
    enum Ending
    {
        kEnded,
        kLeaderExits,
        kReleased
    };
    // Each ending gets a new folder and a new group, so the process ids of one round cannot be
    // taken for those of the next.
    for (Ending ending : {kEnded, kLeaderExits, kReleased})
    {
        TempFolder scratch;
        const std::string file = scratch.Native("pids");
        std::vector<Array<wchar_t>> texts;
        for (const std::wstring& argument :
             {std::wstring(L"group"), Wide(file), std::wstring(ending == kLeaderExits ? L"exit" : L"hang")})
            texts.emplace_back(ArrayViewOfType<const wchar_t>(argument));
        Reference<Task> task =
            System::CreateGroup(Array<wchar_t>(ArrayViewOfType<const wchar_t>(Wide(TESSALINE_CHILD_HELPER))),
                                ArrayViewOfType<const Array<wchar_t>>(texts.data(), u32(texts.size())));
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        // The helper writes its ids under another name and renames the file, so they appear
        // together, and only after SIGTERM is being ignored. An earlier Terminate could end the
        // helper before it shows what is tested.
        while (Testing::ReadPids(file).size() != 2 && Clock::now() < deadline)
            System::SuspendThread(5);
        const std::vector<pid_t> pids = Testing::ReadPids(file);
        ASSERT_EQ(pids.size(), 2u) << ending;
        switch (ending)
        {
        case kEnded:
            // Both programs ignore SIGTERM, so the 50 ms of grace run out and SIGKILL has to do
            // the work.
            System::EndGroup(*task, 50);
            EXPECT_FALSE(task->IsBusy());
            break;
        case kLeaderExits:
            // The leader exits with 0 while its child still sleeps. Polling collects the leader,
            // and the rest of the group has to be killed on the way without changing that exit
            // code.
            ASSERT_TRUE(PollUntilDone(*task, std::chrono::seconds(120)));
            EXPECT_EQ(System::GetExitCode(*task), 0);
            break;
        case kReleased:
            // The leader would sleep forever, so a release that only waited, as it does for a
            // plain child program, would hang here.
            task = nullptr;
            break;
        }
        // The file lists the child first and the leader second. The leader was collected by the
        // task, so it must be gone at once; the child is no child of this process, so its end may
        // show a little later and is polled for.
        EXPECT_TRUE(Testing::HasEnded(pids[1])) << ending;
        while (!Testing::HasEnded(pids[0]) && Clock::now() < deadline)
            System::SuspendThread(5);
        EXPECT_TRUE(Testing::HasEnded(pids[0])) << ending << ": the child is left";
    }
}

TEST(ChildProcess, ProgramThatCannotStartIsNotBusy)
{
    TempFolder scratch;
    // A bundle with the right folders but no executable in them.
    std::filesystem::create_directories(scratch.Native("Empty.app/Contents/MacOS"));
    scratch.Write("not-executable", "#!/bin/sh\n");
    for (const std::string& program : {scratch.Native("missing"), scratch.Native("Empty.app"),
                                       scratch.Native("not-executable"), std::string("")})
    {
        Reference<Task> task = Start(Wide(program), {});
        // The failure is known as soon as Create returns. Terminate and Wait then have no process
        // to act on and must return without blocking.
        EXPECT_FALSE(task->IsBusy()) << program;
        task->Terminate();
        task->Wait();
        EXPECT_EQ(System::GetExitCode(*task), -1);
    }
}

TEST(ChildProcess, ResolvedAsBundleThenAsExecutable)
{
    TempFolder scratch;
    std::filesystem::create_directories(scratch.Native("Tool.app/Contents/MacOS"));
    // The executable carries the bundle's name without its extension: Tool.app holds Tool.
    std::filesystem::copy_file(TESSALINE_CHILD_HELPER, scratch.Native("Tool.app/Contents/MacOS/Tool"));

    struct Case
    {
        std::string program;
        std::vector<std::wstring> leading;
    };
    // The helper's args mode creates the file it is given even with no further arguments, and
    // touch does so by itself, so one check fits all four. The last case has no folder and depends
    // on the PATH lookup.
    std::vector<Case> cases = {
        {scratch.Native("Tool.app"), {L"args"}},
        {TESSALINE_CHILD_HELPER, {L"args"}},
        {"/usr/bin/touch", {}},
        {"touch", {}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        // One output name per case, so that a file left by an earlier case cannot pass for the
        // work of a later one.
        std::string out = scratch.Native("out" + std::to_string(i));
        std::vector<std::wstring> arguments = cases[i].leading;
        arguments.push_back(Wide(out));
        Reference<Task> task = Start(Wide(cases[i].program), arguments);
        task->Wait();
        EXPECT_EQ(System::GetExitCode(*task), 0) << cases[i].program;
        EXPECT_TRUE(std::filesystem::exists(out)) << cases[i].program;
    }
}
