#include "platform/panels/panels.h"

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

extern char** environ;

namespace Platform::Panels
{
namespace
{
constexpr int kOpenWaitMilliseconds = 5000;

// Starts the program found on the PATH with exactly these arguments: no shell ever sees
// them. Standard input and error are the null device; standard output goes to `output`
// when asked for, else to the null device too. Descriptors of ours are not inherited.
// Answers 0, or the error that kept the program from starting.
int Spawn(const std::vector<std::string>& arguments, pid_t& pid, int* output)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int pipeEnds[2] = {-1, -1};
    if (output && pipe2(pipeEnds, O_CLOEXEC) != 0) return errno;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output)
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (output)
    {
        close(pipeEnds[1]);
        if (error == 0)
            *output = pipeEnds[0];
        else
            close(pipeEnds[0]);
    }
    return error;
}

int WaitFor(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A quit request (Ctrl+C, logout, a terminate request) must not wait for the user to answer a
// box. The application takes those signals blocked, through a descriptor of its run loop; a
// descriptor of our own only looks at them: the signal stays pending for the loop, which quits
// in order once the box is gone. Signals not blocked here act as they always do.
class QuitWatch
{
public:
    QuitWatch()
    {
        sigset_t blocked, quit;
        sigemptyset(&quit);
        if (pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0) return;
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            if (sigismember(&blocked, signal) == 1) sigaddset(&quit, signal);
        if (sigisemptyset(&quit)) return;
        m_fd = signalfd(-1, &quit, SFD_CLOEXEC | SFD_NONBLOCK);
    }
    ~QuitWatch()
    {
        if (m_fd >= 0) close(m_fd);
    }
    QuitWatch(const QuitWatch&) = delete;
    QuitWatch& operator=(const QuitWatch&) = delete;

    int GetDescriptor() const { return m_fd; }
    bool IsRequested() const
    {
        pollfd entry{m_fd, POLLIN, 0};
        return m_fd >= 0 && poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN);
    }

private:
    int m_fd = -1;
};

// Waits until `handle` is readable or closed (true) or a quit is requested (false).
bool WaitReadable(int handle, const QuitWatch& quit)
{
    pollfd entries[2] = {{handle, POLLIN, 0}, {quit.GetDescriptor(), POLLIN, 0}};
    for (;;)
    {
        int ready = poll(entries, quit.GetDescriptor() >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return true; // the plain blocking wait follows
        if (entries[1].revents & POLLIN) return false;
        if (entries[0].revents) return true;
    }
}

// The box is of no use once the program quits: it goes at once and answers nothing.
void EndChild(pid_t pid)
{
    kill(pid, SIGKILL);
    WaitFor(pid);
}

// Everything the child writes until it closes its output; false when a quit came first.
bool ReadAll(int handle, const QuitWatch& quit, std::string& text)
{
    char buffer[4096];
    for (;;)
    {
        if (!WaitReadable(handle, quit)) return false;
        ssize_t n = read(handle, buffer, sizeof(buffer));
        if (n > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            return true;
    }
}

// Only plain extensions reach the filter text, whose own syntax uses "|" and blanks.
bool IsPlainType(const std::string& type)
{
    if (type.empty()) return false;
    for (char c : type)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '-' || c == '+'))
            return false;
    return true;
}

std::string Upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}
} // namespace

std::vector<std::string> Desktop::MakeDialogArguments(const Request& request)
{
    // Values always go in the "--option=value" form, so none can pass for an option.
    std::vector<std::string> arguments = {"zenity", "--file-selection", "--title=" + request.title};
    if (request.kind == Kind::kSave)
    {
        arguments.push_back("--save");
        arguments.push_back("--confirm-overwrite");
    }
    if (request.kind == Kind::kFolder) arguments.push_back("--directory");
    if (!request.folder.empty() || !request.name.empty())
    {
        std::string start = request.folder;
        if (!start.empty() && start.back() != '/') start.push_back('/');
        arguments.push_back("--filename=" + start + request.name);
    }
    std::string label, patterns;
    for (const std::string& type : request.types)
    {
        if (!IsPlainType(type)) continue;
        label += (label.empty() ? "" : " ") + type;
        patterns += (patterns.empty() ? "*." : " *.") + type;
        if (Upper(type) != type) patterns += " *." + Upper(type);
    }
    if (!patterns.empty()) arguments.push_back("--file-filter=" + label + " | " + patterns);
    return arguments;
}

Answer Desktop::Run(const Request& request)
{
    QuitWatch quit;
    if (quit.IsRequested()) return {};
    pid_t pid;
    int output = -1;
    if (const int error = Spawn(MakeDialogArguments(request), pid, &output))
    {
        Answer answer;
        answer.unavailable = error == ENOENT ? "zenity was not found on the PATH"
                                             : "zenity could not be started (" + std::string(strerror(error)) + ")";
        return answer;
    }
    std::string text;
    const bool answered = ReadAll(output, quit, text);
    close(output);
    if (!answered)
    {
        EndChild(pid);
        return {};
    }
    int status = WaitFor(pid);
    // zenity ends the path with one line end; a name may end with more of its own.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // 0 is a choice, 1 a cancel, 5 the time-out; any other end is a box that never came up.
    if (status != 0 && status != 1 && status != 5)
    {
        Answer answer;
        answer.unavailable = status < 0 ? "zenity ended abnormally" : "zenity ended with status " + std::to_string(status);
        return answer;
    }
    // zenity answers with an absolute path; for a file whose path is no UTF-8 it prints "(null)",
    // which names no file the user chose.
    if (status != 0 || text.empty() || text.front() != '/') return {};
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return {true, text};
}

std::vector<std::string> Desktop::MakeMessageArguments(const Message& message)
{
    const std::size_t count = message.buttons.size();
    std::vector<std::string> arguments = {"zenity"};
    if (count >= 2)
    {
        // The question box is the one with two buttons; it keeps the kind's icon.
        const char* icon = message.icon == Icon::kError     ? "dialog-error"
                           : message.icon == Icon::kWarning ? "dialog-warning"
                                                            : "dialog-information";
        arguments.push_back("--question");
        arguments.push_back(std::string("--icon-name=") + icon);
    }
    else
    {
        arguments.push_back(message.icon == Icon::kError     ? "--error"
                            : message.icon == Icon::kWarning ? "--warning"
                                                             : "--info");
    }
    arguments.push_back("--title=" + message.title);
    arguments.push_back("--text=" + message.text);
    arguments.push_back("--no-markup");
    if (count >= 1) arguments.push_back("--ok-label=" + message.buttons.front());
    if (count >= 2) arguments.push_back("--cancel-label=" + message.buttons.back());
    return arguments;
}

int Desktop::Show(const Message& message)
{
    if (message.buttons.empty()) return -1;
    const int last = static_cast<int>(message.buttons.size()) - 1;
    QuitWatch quit;
    // Answered as a box closed unanswered.
    if (quit.IsRequested()) return last;
    pid_t pid;
    if (Spawn(MakeMessageArguments(message), pid, nullptr) != 0) return -1;
    // Readable once the child has ended; the libc header lacks C linkage under C++.
    const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (exited >= 0)
    {
        const bool answered = WaitReadable(exited, quit);
        close(exited);
        if (!answered)
        {
            EndChild(pid);
            return last;
        }
    }
    // zenity: 0 is the first button, 1 the other or a closed box, 5 its time-out; anything
    // else is a box that never came up.
    switch (WaitFor(pid))
    {
    case 0: return 0;
    case 1:
    case 5: return last;
    default: return -1;
    }
}

bool Desktop::Open(const std::string& target, bool isWebAddress)
{
    if (target.empty()) return false;
    // A document path that starts with "-" must not read as an option.
    std::string argument = !isWebAddress && target.front() == '-' ? "./" + target : target;
    pid_t pid;
    if (Spawn({"xdg-open", argument}, pid, nullptr) != 0) return false;
    // xdg-open usually answers at once; one that keeps running (a browser started in the
    // foreground) has been accepted, and a thread collects it later.
    for (int waited = 0; waited < kOpenWaitMilliseconds; waited += 10)
    {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0 && errno != EINTR) return false;
        timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    std::thread([pid] { WaitFor(pid); }).detach();
    return true;
}
} // namespace Platform::Panels
