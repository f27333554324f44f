#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Xlib's own header defines macros (Status, None, Bool) that clash with the framework's
// names, so only the X backends' sources include it.
struct _XDisplay;
union _XEvent;

namespace Platform::Runloop
{
// The program's one connection to the X server, shared by the run loop, the screens, the
// clipboard and the windows. Events are read on the main thread and offered to the
// handlers in the order they were added, until one takes the event.
class XConnection
{
public:
    using Handler = bool (*)(_XEvent& event, void* context);
    using Match = bool (*)(const _XEvent& event, void* context);

    // Null, with the reason in `error`, when the display cannot be opened. An empty name
    // means $DISPLAY.
    static std::unique_ptr<XConnection> Open(const std::string& name, std::string& error);
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    _XDisplay* GetDisplay() const { return m_display; }
    int GetFd() const;
    std::string GetName() const;

    // Called, last added first, when the connection is about to close, so that objects
    // bound to it can go first.
    using CloseHook = void (*)(XConnection& connection, void* context);
    void AddCloseHook(CloseHook hook, void* context);

    void AddHandler(Handler handler, void* context);
    void RemoveHandler(Handler handler, void* context);
    // Sends what is queued and handles every event that has arrived, those held back by
    // WaitFor first.
    void Dispatch();
    // Returns once the server has handled every request sent so far (drawing included); the
    // events that came meanwhile wait for the next Dispatch.
    void Sync();
    // What a wait does with the events it does not want.
    enum class Others
    {
        // Held back, in order, for the next Dispatch: no handler runs during the wait, so a
        // close or a second drop cannot pull the waiting code's window away under it. Requests
        // for a selection we own are still answered, as a paste from ourselves needs them.
        kHold,
        // Handled as usual: for a loop of its own such as a drag, which runs until it ends.
        kHandle,
    };
    // Waits until an event that `match` accepts arrives (it is copied to `event`, not handled)
    // or `timeoutMs` passes, looking only at events that arrive meanwhile. For request/reply
    // exchanges such as selections.
    bool WaitFor(Match match, void* context, _XEvent& event, double timeoutMs, Others others = Others::kHold);

    // X errors are logged (request and error code) on standard error and counted; none ends
    // the program. The handler is the process's, installed when a connection opens.
    static unsigned long GetErrorCount();

    // The server went away (it ended, or killed this client). Xlib's own answer is to exit
    // at once, which would drop what the program has not written yet; instead every later
    // request does nothing and the lost handler runs once, from the next Dispatch, so the
    // program can end in order.
    bool IsLost() const { return m_lost; }
    using LostHandler = void (*)(void* context);
    void SetLostHandler(LostHandler handler, void* context);

    // The renderer's child windows, whose lost pixels their parent's owner draws again.
    // Known only while they live, so a report still queued for one that has gone is
    // dropped without asking the server about a window it no longer has.
    void AddChildWindow(unsigned long child, unsigned long parent);
    void RemoveChildWindow(unsigned long child);
    // 0 for a window that is no such child.
    unsigned long GetParentWindow(unsigned long child) const;

private:
    explicit XConnection(_XDisplay* display);
    void Handle(_XEvent& event);
    static void OnIOErrorExit(_XDisplay* display, void* self);

    struct Entry
    {
        Handler handler;
        void* context;
    };
    struct Hook
    {
        CloseHook hook;
        void* context;
    };
    _XDisplay* m_display;
    std::vector<Entry> m_handlers;
    std::vector<std::unique_ptr<_XEvent>> m_held;
    std::vector<Hook> m_closeHooks;
    std::vector<std::pair<unsigned long, unsigned long>> m_children;
    // The handler before ours (Xlib's error handler type, held untyped): put back at the close,
    // so a host's connection never calls into a plug-in that has gone.
    void (*m_previousErrorHandler)() = nullptr;
    void (*m_previousIOErrorHandler)() = nullptr;
    bool m_lost = false;
    bool m_lostReported = false;
    LostHandler m_lostHandler = nullptr;
    void* m_lostContext = nullptr;
};
} // namespace Platform::Runloop
