/*
 * Opens an X display, offers its events to the registered handlers, and turns Xlib's fatal errors
 * into log lines and a flag. Events are read by Dispatch or by WaitFor; what a wait sets aside
 * goes to m_held, which Dispatch empties before it reads anything newer. A loss found inside Xlib
 * only sets m_lost, which both loops test before and after they read, and Dispatch reports it
 * once. The error handlers, the error count and the table of displays belong to the process,
 * everything else to one connection.
 */
#include "platform/runloop/x_connection.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <poll.h>

namespace Platform::Runloop
{
namespace
{
// Relaxed access is enough, since no other data is published through the count.
std::atomic<unsigned long> g_errors{0};

int LogXError(Display*, XErrorEvent* error)
{
    g_errors.fetch_add(1, std::memory_order_relaxed);
    // No request may be made from here: the codes alone.
    std::fprintf(stderr, "X error: request %u.%u, error %u, resource 0x%lx\n",
                 static_cast<unsigned>(error->request_code), static_cast<unsigned>(error->minor_code),
                 static_cast<unsigned>(error->error_code), error->resourceid);
    // Xlib ignores the value; what counts is that the handler returns, so the program goes on.
    return 0;
}

// The displays our connections opened. A host's own (the plug-in builds) keep the handler
// the host had.
std::atomic<Display*> g_ours[4];
// Kept for the whole process because SayConnectionLost is given only a display, with no connection
// to ask for the handler before it.
XIOErrorHandler g_previousIOErrorHandler = nullptr;

bool IsOurs(Display* display)
{
    for (std::atomic<Display*>& slot : g_ours)
        if (slot.load() == display) return true;
    return false;
}

// Claims the first free slot by exchanging null for the display, or frees the display's slot by
// the reverse exchange. The atomic exchange keeps two threads from taking the same slot.
void SetOurs(Display* display, bool ours)
{
    for (std::atomic<Display*>& slot : g_ours)
    {
        // Set anew for each slot, because a failed exchange overwrites it with what the slot held.
        Display* expected = ours ? nullptr : display;
        if (slot.compare_exchange_strong(expected, ours ? display : nullptr)) return;
    }
}

// Xlib's default handler exits; for our connections the exit handler takes the loss instead.
int SayConnectionLost(Display* display)
{
    // A display that is not ours goes to the handler found before ours, which need not return.
    if (!IsOurs(display) && g_previousIOErrorHandler) return g_previousIOErrorHandler(display);
    std::fprintf(stderr, "X connection to %s broken\n", DisplayString(display));
    return 0;
}

// Setting the wall clock does not move this one, so deadlines built on it hold. 12 s and
// 500,000,000 ns give 12,500 ms.
double MonotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) * 1e-6;
}
} // namespace

std::unique_ptr<XConnection> XConnection::Open(const std::string& name, std::string& error)
{
    Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!display)
    {
        // For an empty name, asks Xlib which display it tried, so the message names that one.
        const char* shown = name.empty() ? XDisplayName(nullptr) : name.c_str();
        error = std::string("cannot open display \"") + (shown ? shown : "") + "\"";
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<XConnection>(new XConnection(display));
}

// Before anything else talks to the server: Xlib's default handler ends the program.
XConnection::XConnection(Display* display) : m_display(display)
{
    m_previousErrorHandler = reinterpret_cast<void (*)()>(XSetErrorHandler(LogXError));
    SetOurs(display, true);
    XIOErrorHandler previous = XSetIOErrorHandler(SayConnectionLost);
    // With a second connection open, the handler found here is already ours; storing it would make
    // SayConnectionLost call itself for a foreign display.
    if (previous != SayConnectionLost) g_previousIOErrorHandler = previous;
    m_previousIOErrorHandler = reinterpret_cast<void (*)()>(previous);
    // Xlib keeps this address, so the object must not move while the display is open; copying is
    // deleted for the class.
    XSetIOErrorExitHandler(display, &XConnection::OnIOErrorExit, this);
}

// Called inside whichever Xlib call found the connection gone: only a mark here, the
// handler runs from Dispatch, outside Xlib.
void XConnection::OnIOErrorExit(Display*, void* self) { static_cast<XConnection*>(self)->m_lost = true; }

// Set it before the first Dispatch that finds the loss: that one marks the loss as reported even
// without a handler, and a later handler is not told.
void XConnection::SetLostHandler(LostHandler handler, void* context)
{
    m_lostHandler = handler;
    m_lostContext = context;
}

unsigned long XConnection::GetErrorCount() { return g_errors.load(std::memory_order_relaxed); }

XConnection::~XConnection()
{
    while (!m_closeHooks.empty())
    {
        // Taken off the list before it runs, so a hook may add another, which then runs next. The
        // display is still open for all of them.
        Hook h = m_closeHooks.back();
        m_closeHooks.pop_back();
        h.hook(*this, h.context);
    }
    XCloseDisplay(m_display);
    // Only after the close, which still talks to the server: a loss found there must count as
    // ours.
    SetOurs(m_display, false);
    // Only if nobody replaced ours meanwhile.
    XErrorHandler current = XSetErrorHandler(reinterpret_cast<XErrorHandler>(m_previousErrorHandler));
    // Xlib tells the current handler only when another is set. So the earlier one goes in first,
    // and if what came out was not ours, it is put back.
    if (current != LogXError) XSetErrorHandler(current);
    XIOErrorHandler currentIO = XSetIOErrorHandler(reinterpret_cast<XIOErrorHandler>(m_previousIOErrorHandler));
    if (currentIO != SayConnectionLost) XSetIOErrorHandler(currentIO);
}

void XConnection::AddCloseHook(CloseHook hook, void* context) { m_closeHooks.push_back({hook, context}); }

int XConnection::GetFd() const { return ConnectionNumber(m_display); }

std::string XConnection::GetName() const
{
    const char* name = DisplayString(m_display);
    return name ? name : "";
}

void XConnection::AddHandler(Handler handler, void* context) { m_handlers.push_back({handler, context}); }

// Both handler and context must match, so the same function registered for another object stays.
void XConnection::RemoveHandler(Handler handler, void* context)
{
    std::erase_if(m_handlers, [&](const Entry& e) { return e.handler == handler && e.context == context; });
}

void XConnection::Handle(XEvent& event)
{
    // A handler may add or remove handlers while it runs: walk a copy.
    std::vector<Entry> handlers = m_handlers;
    // Because of the copy, a handler removed during the walk is still offered this event, and one
    // added is first offered the next. An event that nobody takes is dropped.
    for (const Entry& e : handlers)
        if (e.handler(event, e.context)) return;
}

void XConnection::Dispatch()
{
    // Events held back by a wait go first; a handler may wait and hold back more.
    for (;;)
    {
        if (!m_held.empty())
        {
            // Moved out before it is handled: a handler that waits may append to m_held, and the
            // vector may then move its elements.
            std::unique_ptr<XEvent> event = std::move(m_held.front());
            m_held.erase(m_held.begin());
            Handle(*event);
            continue;
        }
        // m_lost is tested first, so no further Xlib call is made on a dead connection. Events
        // held earlier have been handled by then.
        if (m_lost || XPending(m_display) <= 0) break;
        XEvent event;
        XNextEvent(m_display, &event);
        // A read that found the connection gone has left no valid event.
        if (m_lost) break;
        Handle(event);
    }
    if (m_lost && !m_lostReported)
    {
        // Set before the call, so a handler that dispatches again does not run twice.
        m_lostReported = true;
        if (m_lostHandler) m_lostHandler(m_lostContext);
    }
}

// False keeps the queued events; True would discard them.
void XConnection::Sync() { XSync(m_display, False); }

void XConnection::AddChildWindow(unsigned long child, unsigned long parent)
{
    // Keeps one entry per child: adding 7 under 1 and then 7 under 2 leaves only parent 2.
    RemoveChildWindow(child);
    m_children.emplace_back(child, parent);
}

void XConnection::RemoveChildWindow(unsigned long child)
{
    std::erase_if(m_children, [child](const auto& entry) { return entry.first == child; });
}

unsigned long XConnection::GetParentWindow(unsigned long child) const
{
    for (const auto& [window, parent] : m_children)
        if (window == child) return parent;
    return 0;
}

bool XConnection::WaitFor(Match match, void* context, XEvent& event, double timeoutMs, Others others)
{
    // Fixed once, so a stream of unwanted events cannot prolong the wait.
    double deadline = MonotonicMs() + timeoutMs;
    XFlush(m_display);
    for (;;)
    {
        while (!m_lost && XPending(m_display) > 0)
        {
            // Reads straight into the caller's event, so after a false answer it may hold an
            // unrelated one.
            XNextEvent(m_display, &event);
            if (m_lost) break;
            if (match(event, context)) return true;
            if (others == Others::kHandle || event.type == SelectionRequest)
                Handle(event);
            else
                m_held.push_back(std::make_unique<XEvent>(event));
        }
        // Checked only after the queue is drained, so even a timeout of 0 looks once at what has
        // arrived.
        double left = deadline - MonotonicMs();
        if (m_lost || left <= 0) return false;
        pollfd fd{GetFd(), POLLIN, 0};
        // The cast cuts off the fraction and the added 1 rounds up: 0.4 ms left becomes 1, where 0
        // would make the loop spin. An interrupted poll goes round again with the time that
        // remains.
        int ready = poll(&fd, 1, static_cast<int>(left) + 1);
        if (ready < 0 && errno != EINTR) return false;
    }
}
} // namespace Platform::Runloop
