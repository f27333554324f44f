// The standalone program as a user starts it: it runs its UI clock until Control+Q reaches
// the application menu.
#include "testing/alsa_probe.h"
#include "testing/xvfb.h"
#include "testing/spawn_args.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
double Now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

class Program
{
public:
    // `display` empty: started without $DISPLAY. `terminal`, when given, becomes standard input.
    Program(std::vector<std::string> args, const std::string& display, int terminal = -1)
    {
        std::vector<std::string> env = Testing::EnvironmentWithDisplay(display);
        args.insert(args.begin(), TESSALINE_PROGRAM);
        std::vector<char*> argv = Testing::SpawnVector(args), envp = Testing::SpawnVector(env);

        int in[2], err[2];
        if (pipe(in) != 0 || pipe(err) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, terminal >= 0 ? terminal : in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(err[1]);
        m_in = in[1];
        m_err = err[0];
    }
    ~Program()
    {
        if (m_pid > 0 && !m_exited)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_in >= 0) close(m_in);
        if (m_err >= 0) close(m_err);
    }

    void Type(unsigned char byte) { ASSERT_EQ(write(m_in, &byte, 1), 1); }
    void Signal(int signal) { ASSERT_EQ(kill(m_pid, signal), 0); }

    // The exit status, or -1 when it has not ended within `seconds`; stderr is collected.
    int Wait(double seconds)
    {
        double until = Now() + seconds;
        while (Now() < until)
        {
            Drain(20);
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid)
            {
                m_exited = true;
                Drain(0);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        return -1;
    }
    const std::string& GetErrors() const { return m_errors; }

private:
    void Drain(int timeoutMs)
    {
        pollfd p{m_err, POLLIN, 0};
        while (poll(&p, 1, timeoutMs) > 0)
        {
            char buffer[4096];
            ssize_t n = read(m_err, buffer, sizeof buffer);
            if (n <= 0) break;
            m_errors.append(buffer, static_cast<std::size_t>(n));
            timeoutMs = 0;
        }
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_err = -1;
    bool m_exited = false;
    std::string m_errors;
};

// Runs the program for about three seconds, hides it and quits it with the menu's keys,
// and reads back its report of the UI clock.
void RunsItsClockAndQuitsWithControlQ(const std::string& display, std::vector<std::string> args)
{
    args.insert(args.end(), {"--stdin-keys", "--verbose"});
    const auto started = std::chrono::steady_clock::now();
    Program program(args, display);
    EXPECT_EQ(program.Wait(3), -1) << "ended before it was asked to: " << program.GetErrors();
    program.Type(8); // Control+H: Hide, the program goes on
    EXPECT_EQ(program.Wait(0.3), -1) << program.GetErrors();
    program.Type(17); // Control+Q: Quit
    ASSERT_EQ(program.Wait(5), 0) << program.GetErrors();
    const double lived = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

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
    // The program counts from its own start, which a loaded machine delays by a moment.
    EXPECT_LE(seconds, lived);
    EXPECT_GE(seconds, lived - 1.0);
    EXPECT_GE(seconds, 2.5);
    // 40 a second; a busy machine drops ticks, never adds them.
    EXPECT_LE(ticks, static_cast<unsigned>(seconds * 40) + 1);
    EXPECT_GE(ticks, static_cast<unsigned>(seconds * 30));
    EXPECT_GE(uptime, static_cast<long long>(seconds) - 1);
    EXPECT_LE(uptime, static_cast<long long>(seconds) + 1);
}

// Ctrl+C in its terminal, a logout or a terminate request: the program ends as it does from
// its menu, and its closing report shows that it got there.
void QuitsInOrderOnSignals(const std::string& display, std::vector<std::string> args)
{
    args.push_back("--verbose");
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
    {
        Program program(args, display);
        EXPECT_EQ(program.Wait(1), -1) << program.GetErrors();
        program.Signal(signal);
        EXPECT_EQ(program.Wait(5), 0) << "signal " << signal << ": " << program.GetErrors();
        EXPECT_NE(program.GetErrors().find("tessaline: quit after"), std::string::npos)
            << "signal " << signal << ": " << program.GetErrors();
        EXPECT_NE(program.GetErrors().find("tessaline: audio devices: "), std::string::npos);
    }
}

std::size_t CountOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(Program, RunsHeadlessWithoutADisplay) { RunsItsClockAndQuitsWithControlQ("", {}); }

TEST(Program, HeadlessSaysOnceHowToEndIt)
{
    // Without --verbose too: a user who starts it without a display is told what goes on.
    Program program({}, "");
    EXPECT_EQ(program.Wait(1), -1);
    program.Signal(SIGINT);
    EXPECT_EQ(program.Wait(5), 0) << program.GetErrors();
    EXPECT_EQ(CountOf(program.GetErrors(), "running without a display"), 1u) << program.GetErrors();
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
        EXPECT_EQ(program.Wait(1), -1) << program.GetErrors();
        const unsigned char quit = 17;
        ASSERT_EQ(write(master, &quit, 1), 1);
        EXPECT_EQ(program.Wait(5), 0) << program.GetErrors();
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
    EXPECT_EQ(program.Wait(5), 0);
    EXPECT_NE(program.GetErrors().find("tessaline: headless"), std::string::npos) << program.GetErrors();
}

TEST(Program, ReportsADisplayItCannotOpenAndUnknownOptions)
{
    Program bad({}, ":987654");
    EXPECT_EQ(bad.Wait(10), 1);
    EXPECT_NE(bad.GetErrors().find("cannot open display"), std::string::npos) << bad.GetErrors();
    Program unknown({"--fast"}, "");
    EXPECT_EQ(unknown.Wait(10), 2);
    EXPECT_NE(unknown.GetErrors().find("usage"), std::string::npos);
}

// The audio devices the program reports it was offered.
std::string AudioDevicesOf(const std::string& display, std::vector<std::string> args)
{
    args.insert(args.end(), {"--stdin-keys", "--verbose"});
    Program program(args, display);
    program.Type(17);
    EXPECT_EQ(program.Wait(10), 0) << program.GetErrors();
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
} // namespace
