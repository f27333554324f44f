#include "testing/xvfb.h"
#include "testing/patience.h"
#include "testing/spawn_args.h"

#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

extern char** environ;

namespace Testing
{
Xvfb::Xvfb(const std::string& screen, const std::vector<std::string>& extra)
{
    int fds[2];
    if (pipe(fds) != 0)
    {
        m_error = "pipe failed";
        return;
    }
    // Xvfb writes the display number it chose to this descriptor once it accepts clients.
    std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd,    "-screen", "0",
                                     screen, "-nolisten",  "tcp", "-noreset"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv = SpawnVector(args);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int failed = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (failed != 0)
    {
        close(fds[0]);
        m_error = "cannot start Xvfb (install the Debian package xvfb: scripts/setup)";
        return;
    }
    m_pid = pid;

    // The pipe ends with Xvfb, so the wait is for the number or its end; on a loaded machine
    // its start (and the keymap compiler it runs) may take long.
    std::string number;
    bool ended = false;
    Patience patience;
    for (;;)
    {
        // A short poll at a time, so a load that comes meanwhile stretches the patience.
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, 100);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0 && !patience.Spent()) continue;
        if (ready <= 0) break;
        char c;
        const ssize_t got = read(fds[0], &c, 1);
        if (got < 0 && errno == EINTR) continue;
        ended = got == 0;
        if (got <= 0 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty())
    {
        m_error = ended ? "Xvfb ended without reporting a display"
                        : "Xvfb reported no display within " + std::to_string(int(kPatience)) + " s";
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        return;
    }
    m_display = ":" + number;
}

Xvfb::~Xvfb()
{
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR)
    {
    }
}
} // namespace Testing
