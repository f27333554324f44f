#pragma once
// A test's own server program on the loopback: it binds a port of its choosing and prints the
// number on its first line of standard output. Ended with the test. Header only.
#include "testing/spawn_args.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace Testing
{
class LoopbackServer
{
public:
    // words[0] is the program's path; 0 for Port() when it did not start or said no port.
    explicit LoopbackServer(std::vector<std::string> words)
    {
        int pipe[2];
        if (pipe2(pipe, O_CLOEXEC) != 0) return;
        std::vector<char*> argv = SpawnVector(words);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pipe[1]);
        std::string line;
        pollfd wait = {pipe[0], POLLIN, 0};
        char c;
        while (m_pid > 0 && poll(&wait, 1, 20000) == 1 && read(pipe[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(pipe[0]);
        m_port = std::atoi(line.c_str());
    }
    ~LoopbackServer()
    {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int Port() const { return m_port; }
    std::string Host() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};
} // namespace Testing
