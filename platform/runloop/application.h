#pragma once
#include "platform/runloop/loop.h"
#include "platform/runloop/menu.h"

#include <memory>
#include <string>

namespace Platform::Runloop
{
class XConnection;

enum class Backend
{
    // poll() over the X connection, an eventfd and the timers.
    kX11,
    // The same loop without a display.
    kHeadless,
};

// Chooses the backend once, before the application is first used. For kX11 it opens the
// display (an empty name means $DISPLAY) and answers false, with the reason in `error`,
// when that fails; nothing is changed then. Without a call the loop is headless.
bool SelectBackend(Backend backend, const std::string& displayName, std::string& error);
Backend GetSelectedBackend();
// Whether anyone chose: a successful SelectBackend or an installed loop. A plug-in in a host
// that never does picks the backend for itself.
bool IsBackendChosen();
// Back to no choice: the X connection closes (its users let go first, through its close
// hooks) and the loop goes; a later GetMainLoop makes a headless one. For a plug-in that chose
// for itself, at its unload, so that no connection outlives its code.
void ReleaseBackend();
// The connection of the X backend; null when headless.
XConnection* GetXConnection();

// The main thread's loop: the selected backend's, or the one a test installed.
Loop& GetMainLoop();
// Tests put a fake loop in place; null restores the backend's.
void SetMainLoop(Loop* loop);

class Delegate
{
public:
    virtual ~Delegate() = default;
    virtual void ApplicationDidFinishLaunching() {}
    virtual void ApplicationWillTerminate() {}
};

// The process's application: delegate, main menu, hidden and active state, and the end of
// the program. Main thread only.
class Application
{
public:
    static Application& Shared();

    void SetDelegate(Delegate* delegate) { m_delegate = delegate; }
    Delegate* GetDelegate() const { return m_delegate; }

    // Tells the delegate that launching finished, then runs the main loop until Terminate.
    // Answers 0. On a fake loop Run returns at once and the test drives the loop after.
    // While it runs, SIGTERM, SIGINT and SIGHUP are blocked (threads started from the
    // delegate inherit that) and taken by the loop as a Terminate.
    int Main(int argc, char** argv);
    // Tells the delegate that the application will terminate and ends the main loop; the
    // caller of Main then returns. Only the first call does anything.
    void Terminate();
    bool IsTerminated() const { return m_terminated; }

    void Hide() { m_hidden = true; }
    void Unhide() { m_hidden = false; }
    bool IsHidden() const { return m_hidden; }
    void Activate(bool ignoringOtherApps)
    {
        m_active = true;
        m_ignoringOtherApps = ignoringOtherApps;
    }
    bool IsActive() const { return m_active; }
    bool IsIgnoringOtherApps() const { return m_ignoringOtherApps; }

    void SetMainMenu(std::unique_ptr<Menu> menu) { m_mainMenu = std::move(menu); }
    Menu* GetMainMenu() const { return m_mainMenu.get(); }
    // Offers a key to the main menu's key equivalents; true when an item took it and ran.
    bool PerformKeyEquivalent(char32_t key, unsigned modifiers);
    // What choosing the item does: its function, the standard hide or terminate, or nothing.
    void Perform(MenuItem& item);

    // Back to the state before launching, for tests that launch more than once.
    void Reset();

private:
    Application() = default;

    Delegate* m_delegate = nullptr;
    std::unique_ptr<Menu> m_mainMenu;
    bool m_hidden = false;
    bool m_active = false;
    bool m_ignoringOtherApps = false;
    bool m_terminated = false;
};
} // namespace Platform::Runloop
