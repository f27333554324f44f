#include "platform/runloop/application.h"

#include "platform/runloop/poll_loop.h"
#include "platform/runloop/x_connection.h"

#include <cerrno>
#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

namespace Platform::Runloop
{
namespace
{
struct State
{
    Backend backend = Backend::kHeadless;
    // Never destroyed: objects released during exit may still remove their timers.
    XConnection* x = nullptr;
    Loop* loop = nullptr;
    Loop* installed = nullptr;
    bool chosen = false;
};

State& GetState()
{
    static State* state = new State;
    return *state;
}
} // namespace

bool SelectBackend(Backend backend, const std::string& displayName, std::string& error)
{
    State& state = GetState();
    XConnection* x = nullptr;
    if (backend == Backend::kX11)
    {
        std::unique_ptr<XConnection> opened = XConnection::Open(displayName, error);
        if (!opened) return false;
        x = opened.release();
    }
    // A backend chosen again replaces the old one; tests do this, the program does not.
    delete state.loop;
    delete state.x;
    state.backend = backend;
    state.x = x;
    state.loop = new PollLoop(x);
    state.chosen = true;
    return true;
}

Backend GetSelectedBackend() { return GetState().backend; }

bool IsBackendChosen() { return GetState().chosen; }

void ReleaseBackend()
{
    State& state = GetState();
    delete state.loop;
    delete state.x;
    state.loop = nullptr;
    state.x = nullptr;
    state.backend = Backend::kHeadless;
    state.chosen = false;
}

XConnection* GetXConnection() { return GetState().x; }

Loop& GetMainLoop()
{
    State& state = GetState();
    if (state.installed) return *state.installed;
    if (!state.loop) state.loop = new PollLoop(nullptr);
    return *state.loop;
}

void SetMainLoop(Loop* loop)
{
    State& state = GetState();
    state.installed = loop;
    if (loop) state.chosen = true;
}

Application& Application::Shared()
{
    static Application* shared = new Application;
    return *shared;
}

namespace
{
// Ctrl+C, logout and a terminate request (the crash handler turns a closed pipe into one) end
// the program in order. They are blocked before the delegate starts any thread, so every thread
// the program makes inherits the block and the signals reach the loop through the descriptor.
class TerminationSignals
{
public:
    explicit TerminationSignals(Loop& loop) : m_loop(loop)
    {
        sigemptyset(&m_signals);
        for (int signal : kSignals)
            sigaddset(&m_signals, signal);
        if (pthread_sigmask(SIG_BLOCK, &m_signals, &m_previous) != 0) return;
        m_fd = signalfd(-1, &m_signals, SFD_CLOEXEC | SFD_NONBLOCK);
        if (m_fd < 0)
        {
            pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
            return;
        }
        m_loop.AddWatch(m_fd, &TerminationSignals::OnReadable, this);
    }
    ~TerminationSignals()
    {
        if (m_fd < 0) return;
        m_loop.RemoveWatch(m_fd);
        close(m_fd);
        // One taken before the loop ended is answered; one that is still pending was never
        // read and takes its default action once unblocked, as it would have without us.
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

private:
    static void OnReadable(int fd, void*)
    {
        signalfd_siginfo info;
        bool taken = false;
        while (read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
            taken = true;
        if (taken) Application::Shared().Terminate();
    }

    Loop& m_loop;
    sigset_t m_signals;
    sigset_t m_previous;
    int m_fd = -1;
};
} // namespace

int Application::Main(int, char**)
{
    TerminationSignals signals(GetMainLoop());
    // A display that goes away ends the program as a quit does, so the session is written.
    if (XConnection* x = GetXConnection())
        x->SetLostHandler([](void*) { Application::Shared().Terminate(); }, nullptr);
    if (m_delegate) m_delegate->ApplicationDidFinishLaunching();
    if (!m_terminated) GetMainLoop().Run();
    return 0;
}

void Application::Terminate()
{
    if (m_terminated) return;
    m_terminated = true;
    if (m_delegate) m_delegate->ApplicationWillTerminate();
    GetMainLoop().Stop();
}

bool Application::PerformKeyEquivalent(char32_t key, unsigned modifiers)
{
    if (!m_mainMenu) return false;
    MenuItem* item = m_mainMenu->FindKeyEquivalent(key, modifiers);
    if (!item) return false;
    Perform(*item);
    return true;
}

void Application::Perform(MenuItem& item)
{
    switch (item.GetAction())
    {
    case MenuAction::kFunction:
        if (MenuFunction function = item.GetFunction()) function(item);
        break;
    case MenuAction::kHide:
        Hide();
        break;
    case MenuAction::kTerminate:
        Terminate();
        break;
    case MenuAction::kNone:
        break;
    }
}

void Application::Reset()
{
    m_delegate = nullptr;
    m_mainMenu.reset();
    m_hidden = false;
    m_active = false;
    m_ignoringOtherApps = false;
    m_terminated = false;
}
} // namespace Platform::Runloop
