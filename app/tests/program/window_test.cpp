// The standalone program opens its window on the display and quits on Control+Q typed into
// it.
#include "testing/x_tools.h"
#include "testing/spawn_args.h"
#include "testing/xvfb.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
TEST(ProgramWindow, OpensItsWindowAndQuitsOnControlQ)
{
    Testing::Xvfb server;
    ASSERT_TRUE(server.IsRunning()) << server.GetError();
    std::vector<std::string> env = Testing::EnvironmentWithDisplay(server.GetDisplay());
    std::vector<char*> envp = Testing::SpawnVector(env);
    std::string program = TESSALINE_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, envp.data()), 0);

    auto ended = [&](double seconds)
    {
        int status = 0;
        bool done = Testing::PumpUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, {}, seconds);
        return done ? (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) : -1;
    };
    Testing::ToolResult found =
        Testing::RunX(server.GetDisplay(), {"xdotool", "search", "--sync", "--name", "^Tessaline$"}, {}, 15);
    ASSERT_EQ(found.status, 0) << "no window: " << found.output;
    std::string id = found.output.substr(0, found.output.find('\n'));

    Testing::ToolResult info = Testing::RunX(server.GetDisplay(), {"xwininfo", "-id", id});
    EXPECT_EQ(Testing::XwininfoField(info.output, "Absolute upper-left X"), 100) << info.output;
    EXPECT_EQ(Testing::XwininfoField(info.output, "Absolute upper-left Y"), 100);
    EXPECT_EQ(Testing::XwininfoField(info.output, "Width"), 1024);
    EXPECT_EQ(Testing::XwininfoField(info.output, "Height"), 640);
    EXPECT_TRUE(Testing::PumpUntil(
        [&] {
            return Testing::RunX(server.GetDisplay(), {"xdotool", "getwindowfocus"}).output == id + "\n";
        },
        {}))
        << "the window did not take the keyboard";

    EXPECT_EQ(ended(0.5), -1) << "ended before it was asked to";
    Testing::ToolResult key = Testing::RunX(server.GetDisplay(), {"xdotool", "key", "ctrl+q"});
    ASSERT_EQ(key.status, 0) << key.output;
    int status = ended(5);
    if (status == -1)
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    EXPECT_EQ(status, 0);
}
} // namespace
