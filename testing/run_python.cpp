/*
 * Starts Python as a child with its three standard streams on pipes, then runs one poll loop that
 * writes the input and collects both outputs until the pipes are closed, and last waits for the
 * exit status. If setup fails, it returns early with a message in err and the status untouched.
 */
#include "run_python.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace Testing
{
namespace
{
// poll skips negative descriptors, so setting -1 takes a closed pipe out of the loop and, once all
// three are -1, ends it.
void Close(int& fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}
} // namespace

PythonRun RunPython(const std::string& script, std::string_view input)
{
    PythonRun run;
    int in[2], out[2], err[2];
    // Close-on-exec keeps the parent's pipe ends out of the child, which would otherwise hold its
    // own input open and never see its end. The copies made by dup2 lose the flag and stay.
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
    {
        run.err = "cannot make pipes";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::string program = "/usr/bin/python3", flag = "-c", code = script;
    std::vector<char*> argv{program.data(), flag.data(), code.data(), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0)
    {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        // posix_spawn returns the error number, so that is what gets printed, not errno.
        run.err = std::string("cannot start /usr/bin/python3 (install python3): ") + std::strerror(spawned);
        return run;
    }
    // Feed the input and drain both outputs together, so that no pipe fills up.
    int writeFd = in[1], outFd = out[0], errFd = err[0];
    std::size_t written = 0;
    if (input.empty()) Close(writeFd);
    ::signal(SIGPIPE, SIG_IGN);
    while (writeFd >= 0 || outFd >= 0 || errFd >= 0)
    {
        pollfd fds[3] = {{writeFd, POLLOUT, 0}, {outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0)
        {
            if (errno == EINTR) continue;
            break;
        }
        if (writeFd >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)))
        {
            const ssize_t n = ::write(writeFd, input.data() + written, input.size() - written);
            if (n <= 0)
                Close(writeFd);
            else if ((written += static_cast<std::size_t>(n)) == input.size())
                Close(writeFd);
        }
        char buffer[4096];
        for (int k = 1; k < 3; ++k)
        {
            int& fd = k == 1 ? outFd : errFd;
            // A hang-up counts as readable, since output may still be waiting; the read that
            // returns 0 closes the pipe.
            if (fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                Close(fd);
            else
                (k == 1 ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    // An exit code of 3 gives 3; a child killed by a signal gives -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
} // namespace Testing
