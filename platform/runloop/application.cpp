#include "platform/runloop/application.h"

#include "platform/runloop/poll_loop.h"
#include "platform/runloop/x_connection.h"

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
    return true;
}

Backend GetSelectedBackend() { return GetState().backend; }

XConnection* GetXConnection() { return GetState().x; }

Loop& GetMainLoop()
{
    State& state = GetState();
    if (state.installed) return *state.installed;
    if (!state.loop) state.loop = new PollLoop(nullptr);
    return *state.loop;
}

void SetMainLoop(Loop* loop) { GetState().installed = loop; }

Application& Application::Shared()
{
    static Application* shared = new Application;
    return *shared;
}

int Application::Main(int, char**)
{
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
