// The standalone program as a user starts it: it runs its UI clock until Control+Q reaches
// the application menu.
#include "program_runner.h"
#include "testing/alsa_probe.h"
#include "testing/xvfb.h"
#include "testing/spawn_args.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"
#include "testing/x_tools.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utility>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
using ProgramTest::Program;

// Runs the program until its UI clock has come round (and, with a display, its window is
// mapped), hides it and quits it with the menu's keys, and reads back its report of the clock.
void RunsItsClockAndQuitsWithControlQ(const std::string& display, std::vector<std::string> args)
{
    args.insert(args.end(), {"--stdin-keys", "--verbose"});
    Program program(args, display);
    if (!display.empty())
    {
        EXPECT_FALSE(WaitForWindow(program, display).empty()) << WindowMissing(program);
    }
    // Each answer takes two ticks of the clock.
    ASSERT_TRUE(program.Drawn()) << "the UI clock did not come round: " << program.GetErrors();
    program.Type(8); // Control+H: Hide, the program goes on
    ASSERT_TRUE(program.Drawn()) << "not running after Hide: " << program.GetErrors();
    program.Type(17); // Control+Q: Quit
    ASSERT_EQ(program.Wait(ProgramTest::kPatience), 0) << program.GetErrors();

    double seconds = 0, rate = 0;
    unsigned ticks = 0;
    long long uptime = -1;
    const std::string& report = program.GetErrors();
    std::size_t at = report.find("tessaline: quit after");
    ASSERT_NE(at, std::string::npos) << report;
    ASSERT_EQ(std::sscanf(report.c_str() + at,
                          "tessaline: quit after %lf s; UI clock %u ticks (%lf per second), uptime %lld s",
                          &seconds, &ticks, &rate, &uptime),
              4)
        << report;
    EXPECT_GE(ticks, 4u);
    // 40 a second at most: a busy machine drops ticks, never adds them.
    EXPECT_LE(ticks, static_cast<unsigned>(seconds * 40) + 1);
    // The clock's uptime is real time since the program started, never more.
    EXPECT_GE(uptime, 0);
    EXPECT_LE(uptime, static_cast<long long>(seconds) + 1);
}

// Ctrl+C in its terminal, a logout or a terminate request: the program ends as it does from
// its menu, and its closing report shows that it got there.
void QuitsInOrderOnSignals(const std::string& display, std::vector<std::string> args)
{
    args.insert(args.end(), {"--verbose", "--stdin-keys"});
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
    {
        Program program(args, display);
        // The signal comes while its loop runs.
        EXPECT_TRUE(program.Drawn()) << program.GetErrors();
        program.Signal(signal);
        EXPECT_EQ(program.Wait(ProgramTest::kPatience), 0) << "signal " << signal << ": " << program.GetErrors();
        EXPECT_NE(program.GetErrors().find("tessaline: quit after"), std::string::npos)
            << "signal " << signal << ": " << program.GetErrors();
        EXPECT_NE(program.GetErrors().find("tessaline: audio devices: "), std::string::npos);
    }
}

TEST(Program, RunsHeadlessWithoutADisplay) { RunsItsClockAndQuitsWithControlQ("", {}); }

TEST(Program, HeadlessSaysOnceHowToEndIt)
{
    // Without --verbose too: a user who starts it without a display is told what goes on.
    Program program({}, "");
    EXPECT_TRUE(program.WaitForError("running without a display")) << program.GetErrors();
    program.Signal(SIGINT);
    EXPECT_EQ(program.Wait(ProgramTest::kPatience), 0) << program.GetErrors();
    EXPECT_EQ(program.CountOf("running without a display"), 1u) << program.GetErrors();
    EXPECT_NE(program.GetErrors().find("Control+C"), std::string::npos) << program.GetErrors();
    EXPECT_NE(program.GetErrors().find("Control+Q"), std::string::npos) << program.GetErrors();
}

TEST(Program, QuitsInOrderOnSignalsHeadless) { QuitsInOrderOnSignals("", {}); }

TEST(Program, QuitsInOrderOnSignalsUnderAnXServer)
{
    Testing::Xvfb server;
    ASSERT_TRUE(server.IsRunning()) << server.GetError();
    QuitsInOrderOnSignals(server.GetDisplay(), {});
}

TEST(Program, ControlQFromATerminalQuitsAndTheTerminalIsRestored)
{
    // A terminal would take Control+Q as flow control; the program reads it raw meanwhile.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(terminal, &before), 0);
    ASSERT_NE(before.c_iflag & IXON, 0u) << "a fresh terminal has flow control on";
    {
        Program program({"--stdin-keys"}, "", terminal);
        // Typed before it takes the terminal raw, the byte would be flow control.
        EXPECT_TRUE(program.Until([&] {
            termios now{};
            return tcgetattr(terminal, &now) == 0 && (now.c_iflag & IXON) == 0;
        })) << "the terminal was not taken raw: "
            << program.GetErrors();
        const unsigned char quit = 17;
        ASSERT_EQ(write(master, &quit, 1), 1);
        EXPECT_EQ(program.Wait(ProgramTest::kPatience), 0) << program.GetErrors();
    }
    termios after{};
    ASSERT_EQ(tcgetattr(terminal, &after), 0);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    close(terminal);
    close(master);
}

TEST(Program, RunsUnderAnXServer)
{
    Testing::Xvfb server;
    ASSERT_TRUE(server.IsRunning()) << server.GetError();
    RunsItsClockAndQuitsWithControlQ(server.GetDisplay(), {});
    Program program({"--verbose", "--headless", "--stdin-keys"}, server.GetDisplay());
    program.Type(17);
    EXPECT_EQ(program.Wait(ProgramTest::kPatience), 0);
    EXPECT_NE(program.GetErrors().find("tessaline: headless"), std::string::npos) << program.GetErrors();
}

TEST(Program, ReportsADisplayItCannotOpenAndUnknownOptions)
{
    Program bad({}, ":987654");
    EXPECT_EQ(bad.Wait(ProgramTest::kPatience), 1);
    EXPECT_NE(bad.GetErrors().find("cannot open display"), std::string::npos) << bad.GetErrors();
    Program unknown({"--fast"}, "");
    EXPECT_EQ(unknown.Wait(ProgramTest::kPatience), 2);
    EXPECT_NE(unknown.GetErrors().find("usage"), std::string::npos);
}

// A wait's patience against a clock and a load the test sets: idle it is the clock's seconds,
// loaded past the cores it stretches by the load per core, never more than four times.
TEST(Patience, StretchesByTheLoadPerCoreUpToFourTimes)
{
    struct Case
    {
        double load, lastedUntil;
    } cases[] = {{0.0, 120}, {0.5, 120}, {1.0, 120}, {2.0, 240}, {4.0, 480}, {8.0, 480}};
    for (const Case& c : cases)
    {
        double now = 1000;
        Testing::Patience patience(120, [&] { return now; }, [&] { return c.load; });
        // One second at a time, as the waits step.
        while (!patience.Spent() && now < 2000)
            now += 1;
        EXPECT_DOUBLE_EQ(now - 1000, c.lastedUntil) << "at a load of " << c.load << " per core";
    }
}

// A program that ends before its window shows is reported at once, with its status and errors,
// not after the whole patience.
TEST(Program, OneThatEndsBeforeItsWindowShowsIsReportedWithItsStatus)
{
    Testing::Xvfb server;
    ASSERT_TRUE(server.IsRunning()) << server.GetError();
    Program program({"--fast"}, server.GetDisplay());
    EXPECT_TRUE(WaitForWindow(program, server.GetDisplay()).empty());
    const std::string said = WindowMissing(program);
    EXPECT_NE(said.find("ended with status 2"), std::string::npos) << said;
    EXPECT_NE(said.find("usage"), std::string::npos) << said;
}

// The audio devices the program reports it was offered.
std::string AudioDevicesOf(const std::string& display, std::vector<std::string> args)
{
    args.insert(args.end(), {"--stdin-keys", "--verbose"});
    Program program(args, display);
    program.Type(17);
    EXPECT_EQ(program.Wait(ProgramTest::kPatience), 0) << program.GetErrors();
    const std::string& report = program.GetErrors();
    std::size_t at = report.find("tessaline: audio devices: ");
    if (at == std::string::npos) return "(no report) " + report;
    at += std::strlen("tessaline: audio devices: ");
    return report.substr(at, report.find('\n', at) - at);
}

TEST(Program, HeadlessOffersTheNullDeviceAloneThoughAlsaHasDevices)
{
    Testing::AlsaProbe alsa;
    EXPECT_EQ(AudioDevicesOf("", {"--headless"}), "Null Device");
    EXPECT_EQ(AudioDevicesOf("", {}), "Null Device");

    Testing::Xvfb server;
    ASSERT_TRUE(server.IsRunning()) << server.GetError();
    EXPECT_NE(AudioDevicesOf(server.GetDisplay(), {}).find(Testing::AlsaProbe::kDeviceName), std::string::npos);
    EXPECT_EQ(AudioDevicesOf(server.GetDisplay(), {"--headless"}), "Null Device");
}
// Whether the process's main thread holds SIGTERM, SIGINT and SIGHUP blocked: the program's
// first own instruction does, and nothing of it runs before (the loader's time before it is
// not the program's, and on a loaded machine it can pass 50 ms).
namespace
{
bool HoldsQuitSignals(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const unsigned long long quits = (1ull << (SIGTERM - 1)) | (1ull << (SIGINT - 1)) | (1ull << (SIGHUP - 1));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigBlk:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) & quits) == quits;
    return false;
}
} // namespace

// A quit request while the program is still loading waits for its main loop and takes the
// orderly quit, however early it comes after the program's own code has started.
TEST(Program, ASignalWhileItStartsTakesTheOrderlyQuit)
{
    const std::string image = std::filesystem::canonical(TESSALINE_PROGRAM).string();
    for (double delay : {0.0, 0.05, 0.1, 0.15})
        for (int signal : {SIGTERM, SIGINT})
        {
            SCOPED_TRACE("signal " + std::to_string(signal) + " after " + std::to_string(delay) + " s");
            Program program({"--verbose"}, "");
            // From the moment the process runs the program rather than the test's copy.
            const std::string exe = "/proc/" + std::to_string(program.GetPid()) + "/exe";
            const double until = ProgramTest::Now() + ProgramTest::kPatience;
            std::error_code error;
            while ((std::filesystem::read_symlink(exe, error).string() != image || !HoldsQuitSignals(program.GetPid())) &&
                   ProgramTest::Now() < until)
                usleep(200);
            usleep(static_cast<useconds_t>(delay * 1e6));
            program.Signal(signal);
            EXPECT_EQ(program.Wait(ProgramTest::kPatience), 0) << program.GetErrors();
            EXPECT_NE(program.GetErrors().find("tessaline: quit after"), std::string::npos) << program.GetErrors();
        }
}

// The program's folders under `home`, as a user's environment names them.
std::vector<std::string> HomeAt(const std::string& home)
{
    return {"HOME=" + home, "XDG_DATA_HOME=" + home + "/.local/share", "XDG_CONFIG_HOME=" + home + "/.config",
            "XDG_CACHE_HOME=" + home + "/.cache"};
}

// Runs the program headless until it is told to quit; its exit status and what it said.
std::pair<int, std::string> RunAndQuit(const std::vector<std::string>& environment)
{
    Program program({}, "", -1, environment);
    EXPECT_TRUE(program.WaitForError("running without a display")) << program.GetErrors();
    program.Signal(SIGTERM);
    const int status = program.Wait(ProgramTest::kPatience);
    return {status, program.GetErrors()};
}

std::vector<unsigned char> Bytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), {});
}

TEST(Program, ASessionItCannotWriteIsReportedAndTheExitSaysSo)
{
    Testing::TempFolder root;
    root.Write("file", "not a folder");
    struct Case
    {
        const char* name;
        std::string home;
        rlim_t cap; // the largest file the program may write; 0 for none
        bool saves;
    };
    const Case cases[] = {
        {"a writable home", root.Native("home"), 0, true},
        {"a home that is a file", root.Native("file"), 0, false},
        {"a home under a file", root.Native("file/home"), 0, false},
        {"a home nobody may write", "/proc", 0, false},
        {"files capped at 8 bytes", root.Native("capped"), 8, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A cap and the ignored SIGXFSZ reach the child through the spawn.
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        struct sigaction ignore{}, previous{};
        ignore.sa_handler = SIG_IGN;
        if (c.cap)
        {
            sigaction(SIGXFSZ, &ignore, &previous);
            rlimit capped{c.cap, saved.rlim_max};
            setrlimit(RLIMIT_FSIZE, &capped);
        }
        Program program({}, "", -1, HomeAt(c.home));
        if (c.cap)
        {
            setrlimit(RLIMIT_FSIZE, &saved);
            sigaction(SIGXFSZ, &previous, nullptr);
        }
        EXPECT_TRUE(program.WaitForError("running without a display")) << program.GetErrors();
        program.Signal(SIGTERM);
        const int status = program.Wait(ProgramTest::kPatience);
        const std::string& errors = program.GetErrors();
        if (c.saves)
        {
            EXPECT_EQ(status, 0) << errors;
            EXPECT_EQ(errors.find("could not save"), std::string::npos) << errors;
            EXPECT_TRUE(std::filesystem::exists(c.home + "/.local/share/Morvaine/Tessaline/prefs"));
        }
        else
        {
            EXPECT_EQ(status, 1) << errors;
            EXPECT_NE(errors.find("tessaline: could not save the session to " + c.home), std::string::npos) << errors;
        }
    }
}

// Under a file-size limit the program's own signal setting makes a save fail as on a full
// disk: no SIGXFSZ ends it, it says so, and the old file stays whole with no temporary left.
TEST(Program, AFileSizeLimitFailsTheSaveAsAFullDiskDoes)
{
    Testing::TempFolder root;
    const std::string home = root.Native("home");
    const std::string folder = home + "/.local/share/Morvaine/Tessaline/";
    ASSERT_EQ(RunAndQuit(HomeAt(home)).first, 0);
    const std::vector<unsigned char> good = Bytes(folder + "prefs");
    ASSERT_GT(good.size(), 16u);
    for (const rlim_t cap : {rlim_t(0), rlim_t(100), rlim_t(good.size() - 1)})
    {
        SCOPED_TRACE("a cap of " + std::to_string(cap) + " bytes");
        // The signal keeps its default disposition: only the program may ignore it.
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit capped{cap, saved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &capped);
        Program program({}, "", -1, HomeAt(home));
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_TRUE(program.WaitForError("running without a display")) << program.GetErrors();
        program.Signal(SIGTERM);
        const int status = program.Wait(ProgramTest::kPatience);
        const std::string& errors = program.GetErrors();
        EXPECT_EQ(status, 1) << errors;
        EXPECT_NE(errors.find("tessaline: could not save the session to " + home), std::string::npos) << errors;
        EXPECT_EQ(Bytes(folder + "prefs"), good);
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            EXPECT_EQ(entry.path().string().find(".new"), std::string::npos) << entry.path();
    }
}

// A pager its log is piped into is quit: the program's writes to the pipe fail, it runs on,
// and its quit ends in order with the session saved, not by the signal of a closed pipe.
TEST(Program, AClosedLogPipeFailsItsWritesAndTheQuitStillSaves)
{
    Testing::TempFolder root;
    const std::string home = root.Native("home");
    // The default disposition, whatever this process was given: only the program may ignore it.
    struct sigaction byDefault{}, previous{};
    byDefault.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &byDefault, &previous);
    Program program({"--verbose", "--stdin-keys"}, "", -1, HomeAt(home));
    sigaction(SIGPIPE, &previous, nullptr);
    ASSERT_TRUE(program.Drawn()) << program.GetErrors();
    program.CloseErrors();
    // Its answer goes to the closed pipe; the quit and the closing report come after it.
    program.Type(0);
    program.Type(17);
    EXPECT_EQ(program.Wait(ProgramTest::kPatience), 0);
    EXPECT_TRUE(std::filesystem::exists(home + "/.local/share/Morvaine/Tessaline/prefs"));
}

// With few descriptors the program still starts, draws and quits on Control+Q: an archive or
// file it could not open is left unread, the log says so, and no sanitizer reports anything.
TEST(Program, FewDescriptorsEndInReportedFailuresNotUndefinedBehaviour)
{
    Testing::Xvfb server;
    ASSERT_TRUE(server.IsRunning()) << server.GetError();
    const std::string prlimit = Testing::ToolPath("prlimit", "util-linux");
    for (const int limit : {16, 24, 32, 64})
    {
        SCOPED_TRACE(std::to_string(limit) + " descriptors");
        Testing::TempFolder root;
        Program program({"--stdin-keys", "--verbose"}, server.GetDisplay(), -1, HomeAt(root.Native("home")),
                        {prlimit, "--nofile=" + std::to_string(limit), "--"});
        EXPECT_TRUE(program.Drawn()) << program.GetErrors();
        program.Type(17);
        EXPECT_EQ(program.Wait(ProgramTest::kPatience), 0) << program.GetErrors();
        const std::string& errors = program.GetErrors();
        for (const char* report : {"Sanitizer", "runtime error"})
            EXPECT_EQ(errors.find(report), std::string::npos) << errors;
        if (limit == 16)
        {
            EXPECT_NE(errors.find("could not"), std::string::npos) << errors;
        }
    }
}

TEST(Program, ADamagedSessionIsKeptAsPrefsDamagedBeforeDefaultsReplaceIt)
{
    Testing::TempFolder root;
    const std::string home = root.Native("home");
    const std::string prefs = home + "/.local/share/Morvaine/Tessaline/prefs";
    const std::string damagedPath = prefs + ".damaged";
    ASSERT_EQ(RunAndQuit(HomeAt(home)).first, 0);
    const std::vector<unsigned char> good = Bytes(prefs);
    ASSERT_GT(good.size(), 16u);

    std::vector<unsigned char> noise(200);
    unsigned state = 12345;
    for (unsigned char& byte : noise)
        byte = static_cast<unsigned char>((state = state * 1103515245u + 12345u) >> 24);
    std::vector<unsigned char> huge = good;
    for (int i = 0; i < 4; ++i)
        huge[4 + i] = i == 3 ? 0x7F : 0xFF;
    const std::pair<const char*, std::vector<unsigned char>> damages[] = {
        {"random bytes", noise},
        {"cut short", std::vector<unsigned char>(good.begin(), good.begin() + good.size() / 2)},
        {"a count of 0x7FFFFFFF", huge},
    };
    for (const auto& [name, damaged] : damages)
    {
        SCOPED_TRACE(name);
        std::filesystem::remove(damagedPath);
        std::ofstream(prefs, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(damaged.data()), static_cast<std::streamsize>(damaged.size()));
        const auto [status, errors] = RunAndQuit(HomeAt(home));
        EXPECT_EQ(status, 0) << errors;
        EXPECT_EQ(Bytes(damagedPath), damaged) << "the damaged file is kept as it was";
        EXPECT_NE(Bytes(prefs), damaged) << "defaults are written in its place";
        // What was written reads: the next run keeps no copy.
        std::filesystem::remove(damagedPath);
        EXPECT_EQ(RunAndQuit(HomeAt(home)).first, 0);
        EXPECT_FALSE(std::filesystem::exists(damagedPath));
    }
}

// A FIFO with no writer where the settings file belongs is refused at once: the program starts
// on defaults, quits in order on a terminate request, and saves its settings in its place.
TEST(Program, AFifoAsPrefsIsRefusedAndTheProgramStillQuits)
{
    Testing::TempFolder root;
    const std::string home = root.Native("home");
    const std::string prefs = home + "/.local/share/Morvaine/Tessaline/prefs";
    std::filesystem::create_directories(std::filesystem::path(prefs).parent_path());
    ASSERT_EQ(mkfifo(prefs.c_str(), 0600), 0);
    const auto [status, errors] = RunAndQuit(HomeAt(home));
    EXPECT_EQ(status, 0) << errors;
    EXPECT_TRUE(std::filesystem::is_regular_file(prefs));
    EXPECT_GT(Bytes(prefs).size(), 16u);
}

TEST(Program, LinksNoTestDouble)
{
    // The program is the product: none of the test doubles under testing/ is linked into it,
    // nor into the libraries of ours it loads (the test build links them shared).
    const std::string nm = Testing::ToolPath("nm", "binutils") + " -C ";
    std::string symbols, loaded;
    ASSERT_EQ(Testing::RunTool(nm + TESSALINE_PROGRAM, &symbols), 0);
    ASSERT_EQ(Testing::RunTool(Testing::ToolPath("ldd", "libc-bin") + " " + TESSALINE_PROGRAM, &loaded), 0);
    const std::string ours = std::filesystem::path(TESSALINE_PROGRAM).parent_path().parent_path().string() + "/";
    std::istringstream lines(loaded);
    for (std::string line; std::getline(lines, line);)
    {
        const std::size_t at = line.find("=> " + ours);
        if (at == std::string::npos) continue;
        const std::string library = line.substr(at + 3, line.find(' ', at + 3) - at - 3);
        std::string more;
        ASSERT_EQ(Testing::RunTool(nm + library, &more), 0) << library;
        symbols += more;
    }
    EXPECT_NE(symbols.find("Tessaline::Instance::OnProcess"), std::string::npos);
    const std::size_t fake = symbols.find("Testing::");
    EXPECT_EQ(fake, std::string::npos) << symbols.substr(fake == std::string::npos ? 0 : fake, 200);
}
} // namespace
