/*
 * Starts real script threads and child programs from small scripts in a folder and checks their
 * results, how long dropping them takes, what a confined program may reach and how a quit ends
 * them. The scripts report through Emit, while the captured log shows how many copies or file
 * accesses were refused. Where a thread has to be caught running, its function polls for the file
 * "go", so the test decides when it may end.
 */
#include "strova/vm/framework/tests/bound_fixture.h"
#include "strova/vm/framework/threads.h"
#include "strova/vm/library/host_link.h"
#include "strova/vm/library/strings.h"
#include "strova/vm/log.h"
#include "testing/captured_channel.h"
#include "testing/processes.h"
#include "testing/threads.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <unistd.h>

namespace CompilerTesting
{
namespace
{
// Shared by the test, which fills it before the run, and TestArgument, which the script calls
// during it.
std::vector<std::wstring>& Arguments()
{
    static std::vector<std::wstring> arguments;
    return arguments;
}
// "TestArgument(i)": the i-th text the test prepared, so scripts can pass any characters.
String* TestArgument(s32 i)
{
    // The index has to lie within the texts the test has set.
    const std::wstring& text = Arguments()[static_cast<size_t>(i)];
    return VD::MakeString(ArrayViewOfType<const wchar_t>(text.data(), static_cast<u32>(text.size())));
}

// "StopThreads()": the program's quit, called from the script between two statements.
void StopThreads() { Strova::SystemVM::StopThreads(); }

// Each test gets the same small thread scripts: one that works, one that waits for "go" and two
// that cannot be started.
class Threads : public BoundFixture
{
protected:
    Threads()
    {
        VD::BindFast<&TestArgument>(*environment, "TestArgument");
        VD::BindFast<&StopThreads>(*environment, "StopThreads");
        // Adds one to the number it is given and returns it with a text, so a right result shows
        // that values crossed in both directions.
        folder.Write("work.tsc", "Object Work(Object o) { Dynamic d = cast@Dynamic(o); Int32 v = d[\"v\"];"
                                     "Dynamic r; r[\"v\"] = v + 1; r[\"s\"] = \"done\"; return r; }\n");
        // Returns only once the file "go" exists.
        folder.Write("wait.tsc", "Object Wait(Object o) { while (System::Exists(\"" + folder.Native("go") +
                                         "\") == 0ub) {} Dynamic r; r[\"v\"] = 9; return r; }\n");
        // The name fits but there is no Object result, so a lookup by signature does not accept
        // it.
        folder.Write("void.tsc", "void Work(Object o) {}\n");
        // A thread's environment binds the core library, data and files but not the RAZ types, so
        // this file does not compile there.
        folder.Write("raz.tsc", "Object Work(Object o) { RAZ::Object x; return o; }\n");
    }
};

TEST_F(Threads, AFinishedThreadHandsItsOutputToTheCaller)
{
    // The loop is needed before GetOutput, which gives null while the function still runs. The
    // input 4 comes back as 5.
    EXPECT_EQ(Outcome("Dynamic in; in[\"v\"] = 4; System::Thread t = new System::Thread(\"work.tsc\", \"Work\", in);"
                      "while (t.IsBusy()) {} Dynamic out = cast@Dynamic(t.GetOutput()); Int32 v = out[\"v\"]; Emit(v);"
                      "String s = out[\"s\"]; Emit(s); Emit(t.IsBusy());"),
              (std::vector<std::string>{"5", "\"done\"", "0ub"}));
}

// The caller's variables and the thread's script count the shared null object meanwhile.
TEST_F(Threads, ARunningThreadGivesNoOutputAndTerminateChangesNothingConcurrent)
{
    Testing::CapturedChannel log(Strova::VM::log);
    const std::string go = folder.Native("go");
    // While the function waits for "go", the output is null and Terminate leaves the thread busy,
    // which gives the three 1ub. The script then creates the file itself, the function returns and
    // 9 arrives.
    EXPECT_EQ(Outcome("Dynamic in; System::Thread t = new System::Thread(\"wait.tsc\", \"Wait\", in);"
                      "Emit(t.IsBusy()); Object o = t.GetOutput(); Emit(o == null); t.Terminate(); Emit(t.IsBusy());"
                      "File::Save(\"" + go + "\", Data::HexToBytes(\"00\")); while (t.IsBusy()) {}"
                      "Dynamic out = cast@Dynamic(t.GetOutput()); Int32 v = out[\"v\"]; Emit(v);"),
              (std::vector<std::string>{"1ub", "1ub", "1ub", "9"}));
    // The one line comes from the early GetOutput; copying the input and the finished output
    // logged nothing.
    EXPECT_EQ(log.Count("cross-context copy failed"), 1);
}

TEST_F(Threads, ThreadsThatCannotStartAreNeverBusy)
{
    // The starts fail for different reasons: no such file, no matching signature, no such
    // function, a file that does not compile. Each still gives the script a Thread object, idle
    // and with a null output.
    for (const char* start : {"\"none.tsc\", \"Work\"", "\"void.tsc\", \"Work\"", "\"work.tsc\", \"Other\"", "\"raz.tsc\", \"Work\""})
        EXPECT_EQ(Outcome(std::string("Dynamic in; System::Thread t = new System::Thread(") + start +
                          ", in); Emit(t.IsBusy()); Emit(t.GetOutput() == null);"),
                  (std::vector<std::string>{"0ub", "1ub"}))
            << start;
}

TEST_F(Threads, AnInputThatCannotCrossArrivesAsNull)
{
    folder.Write("echo.tsc", "Object Echo(Object o) { Dynamic r; UInt8 n = o == null; r[\"null\"] = n; return r; }\n");
    Testing::CapturedChannel log(Strova::VM::log);
    // A Thread object cannot be copied into another context. The function is started all the same
    // and receives the null object, so o == null holds.
    EXPECT_EQ(Outcome("System::Thread idle; System::Thread t = new System::Thread(\"echo.tsc\", \"Echo\", idle);"
                      "while (t.IsBusy()) {} Dynamic out = cast@Dynamic(t.GetOutput()); UInt8 n = out[\"null\"]; Emit(n);"),
              (std::vector<std::string>{"1ub"}));
    EXPECT_EQ(log.Count("cross-context copy failed"), 1);
}

TEST_F(Threads, DroppingARunningThreadWaitsForItsFunction)
{
    const std::string go = folder.Native("go");
    // The variable t is local to Start, so the thread is dropped when Start returns, before
    // Emit(1) runs.
    Reference<Executable> program = CompileText(
        "void Start() { Dynamic in; System::Thread t = new System::Thread(\"wait.tsc\", \"Wait\", in); }\nStart(); Emit(1);");
    ASSERT_TRUE(*program);
    // "go" comes only once the caller waits for the end of the function's thread, or once
    // the run is over (too early).
    const pid_t caller = gettid();
    // Taken before the opener and the worker exist, so both count as started since.
    const std::set<pid_t> before = Testing::Threads();
    std::atomic<bool> returned{false}, joined{false};
    // Run blocks this thread until the script has ended, so the file must be written from another
    // one.
    std::thread opener(
        [&]
        {
            const pid_t self = gettid();
            Testing::StepUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); },
                               [&]
                               {
                                   // The opener leaves itself out because the caller joins it at
                                   // the end, which would otherwise look like the wait for the
                                   // worker.
                                   for (pid_t worker : Testing::StartedSince(before))
                                       if (worker != self && Testing::Joining(caller, worker)) joined = true;
                                   // The second condition ends the polling when the run did not
                                   // wait, so the test fails instead of hanging.
                                   return joined || returned;
                               });
            folder.Write("go", "x");
        });
    EXPECT_EQ(Run(*program), std::vector<std::string>{"1"});
    // Must be set before the join: an opener that never saw the caller waiting would go on polling
    // without it.
    returned = true;
    opener.join();
    EXPECT_TRUE(joined) << "the run went on before the function ended";
}

TEST_F(Threads, APolledThreadBuildsItsDynamicWhileTheCallerRunsConcurrent)
{
    // The number of polls depends on timing and is not emitted; the loop only keeps the caller
    // counting while the worker builds its own Dynamic. The input 1 comes back as 2.
    EXPECT_EQ(Outcome("Int32 polls = 0; Dynamic in; in[\"v\"] = 1; System::Thread t = new System::Thread(\"work.tsc\", \"Work\", in);"
                      "while (t.IsBusy()) { polls = polls + 1; } Dynamic out = cast@Dynamic(t.GetOutput());"
                      "Int32 v = out[\"v\"]; Emit(v);"),
              (std::vector<std::string>{"2"}));
}

// A confined program's thread is confined as the program, also where the core library
// writes: its Dump writes inside the folder and nothing outside. The host knows every
// context's bindings, as the product's does, but the thread's context is none of its own.
TEST_F(Threads, AConfinedProgramsThreadDumpsOnlyInsideItsFolder)
{
    using Strova::VM::Detail::HostLink;
    // Starts from the link in force, so only its lookup of bindings is replaced.
    HostLink link = Strova::VM::Detail::GetHostLink();
    link.bindings = [](const Context* context) { return context ? &context->GetExecutable().GetBindings() : nullptr; };
    // The destructor puts the former link back on every way out, also when an ASSERT returns
    // early. SetHostLink installs the new link and hands back the one before it, which is what
    // gets stored here.
    struct Restore
    {
        HostLink previous;
        ~Restore() { Strova::VM::Detail::SetHostLink(previous); }
    } restore{Strova::VM::Detail::SetHostLink(link)};

    std::filesystem::create_directories(folder.Native("pack"));
    // The same function tries the outside path first and the inside path second, so a refusal must
    // not end it. It returns its input, which makes the output non-null.
    folder.Write("pack/dump.tsc", "Object Dumps(Object o) { Dump(\"types\", \"" + folder.Native("dumped") + "\");"
                                  "Dump(\"types\", \"" + folder.Native("pack/dumped") + "\"); return o; }\n");
    const std::string content = folder.Native("pack") + "/";
    Rebind(std::wstring(content.begin(), content.end()));
    Testing::CapturedChannel log(Strova::VM::log);
    // The program is compiled as pack/main.tsc, and a thread's file is looked up beside its
    // program, so "dump.tsc" means pack/dump.tsc.
    Reference<Executable> program = CompileText("Dynamic in; System::Thread t = new System::Thread(\"dump.tsc\", \"Dumps\", in);"
                                                "while (t.IsBusy()) {} Emit(t.GetOutput() == null);",
                                                "pack/main.tsc");
    ASSERT_TRUE(*program);
    EXPECT_EQ(CompilerFixture::Run(*program), std::vector<std::string>{"0ub"});
    EXPECT_TRUE(std::filesystem::exists(folder.Native("pack/dumped")));
    EXPECT_FALSE(std::filesystem::exists(folder.Native("dumped")));
    EXPECT_EQ(log.Count("Dump refused outside the content folder: "), 1);
}

TEST_F(Threads, TasksStartChildProgramsAndDroppingOneWaitsForIt)
{
    const std::string out = folder.Native("args.out");
    // Texts 0 to 3 go to the helper program, the second being the file it writes; text 4 is the
    // number of seconds for the sleeper below.
    Arguments() = {L"args", std::wstring(out.begin(), out.end()), L"\"abc\"", L"\"abc", L"0.3"};
    const std::string helper = TESSALINE_CHILD_HELPER;
    EXPECT_EQ(Outcome("Array@String a = [TestArgument(0), TestArgument(1), TestArgument(2), TestArgument(3)];"
                      "System::Task t = new System::Task(\"" + helper + "\", a); while (t.IsBusy()) {} Emit(1);"),
              std::vector<std::string>{"1"});
    // The pair of quotes around the third text is taken off, the lone leading quote of the fourth
    // stays. With a zero byte after each that is 4 + 5 = 9 bytes; the explicit length keeps the
    // zeros in the comparison.
    EXPECT_EQ(ReadAll(out), std::string("abc\0\"abc\0", 9));

    Reference<Executable> sleeper = CompileText("void Start() { Array@String a = [TestArgument(4)];"
                                                "System::Task t = new System::Task(\"/bin/sleep\", a); }\nStart(); Emit(1);");
    ASSERT_TRUE(*sleeper);
    // No child may be left from the first task, or the check after the run would not speak of the
    // sleeper alone.
    ASSERT_TRUE(Testing::Children().empty());
    EXPECT_EQ(Run(*sleeper), std::vector<std::string>{"1"});
    EXPECT_TRUE(Testing::Children().empty()) << "the run went on before the program ended and was collected";

    // A program that cannot be started gives a task that is not busy, not a runtime error.
    EXPECT_EQ(Outcome("Array@String a; System::Task t = new System::Task(\"" + folder.Native("no-such-program") +
                      "\", a); Emit(t.IsBusy());"),
              std::vector<std::string>{"0ub"});
}

TEST_F(Threads, AConfinedProgramsThreadIsConfinedAndItStartsNoTask)
{
    std::filesystem::create_directories(folder.Native("content"));
    folder.Write("secret", "secret");
    const std::string content = folder.Native("content") + "/";
    Rebind(std::wstring(content.begin(), content.end()));
    // The secret lies beside the content folder and is 6 bytes long, so a thread that could read
    // it would report 6 and not 0.
    folder.Write("content/peek.tsc", "Object Peek(Object o) { Dynamic r; r[\"n\"] = File::Open(\"" + folder.Native("secret") +
                                             "\").GetSize(); return r; }\n");
    Testing::CapturedChannel log(Strova::VM::log);
    Reference<Executable> program =
        CompileText("Dynamic in; System::Thread t = new System::Thread(\"peek.tsc\", \"Peek\", in); while (t.IsBusy()) {}"
                    "Dynamic out = cast@Dynamic(t.GetOutput()); Int32 n = out[\"n\"]; Emit(n);",
                    "content/main.tsc");
    ASSERT_TRUE(*program);
    EXPECT_EQ(Run(*program), std::vector<std::string>{"0"});
    EXPECT_EQ(log.Count("Open refused outside the content folder: "), 1);
    // For a confined program the use of Task already fails at compile time, so there is nothing to
    // run.
    EXPECT_FALSE(*CompileText("Array@String a; System::Task t = new System::Task(\"x\", a);", "content/task.tsc"));
}

// Functions that would never return (or not for minutes) end at the quit, each at its loop,
// and the threads can then be dropped; the caller's own loop on its thread goes on.
TEST_F(Threads, AQuitStopsThreadFunctionsThatNeverReturnConcurrent)
{
    // Three kinds of loop: an empty while, a foreach over a huge count and a while that calls a
    // native function each turn. The file "never" is not created by the test.
    folder.Write("spin.tsc",
                 "Object Spin(Object o) { Int32 n = 0; while (n == 0) {} return o; }\n"
                 "Object Count(Object o) { Int32 n = 0; foreach (i : 2000000000) { n = i; } return o; }\n"
                 "Object Poll(Object o) { while (System::Exists(\"" +
                     folder.Native("never") + "\") == 0ub) {} return o; }\n");
    // Each variable is named after its function, so one loop builds both the starts and the waits.
    std::string start, wait;
    for (const char* function : {"Spin", "Count", "Poll"})
    {
        start += std::string("System::Thread ") + function + " = new System::Thread(\"spin.tsc\", \"" +
                 function + "\", in);";
        wait +=
            std::string("while (") + function + ".IsBusy()) {} Emit(" + function + ".GetOutput() == null);";
    }
    // All three threads are busy before the quit and have a null output after it, as none reached
    // its return. The stop flag stays set for the rest of the process, so a thread function
    // started later would be stopped at its loops too.
    EXPECT_EQ(Outcome("Dynamic in; " + start +
                      "Emit(Spin.IsBusy()); Emit(Count.IsBusy()); Emit(Poll.IsBusy()); StopThreads();" +
                      wait),
              (std::vector<std::string>{"1ub", "1ub", "1ub", "1ub", "1ub", "1ub"}));
}
} // namespace
} // namespace CompilerTesting
