#include "platform/runloop/x_connection.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <poll.h>

namespace Platform::Runloop
{
namespace
{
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
        const char* shown = name.empty() ? XDisplayName(nullptr) : name.c_str();
        error = std::string("cannot open display \"") + (shown ? shown : "") + "\"";
        return nullptr;
    }
    return std::unique_ptr<XConnection>(new XConnection(display));
}

XConnection::~XConnection()
{
    while (!m_closeHooks.empty())
    {
        Hook h = m_closeHooks.back();
        m_closeHooks.pop_back();
        h.hook(*this, h.context);
    }
    XCloseDisplay(m_display);
}

void XConnection::AddCloseHook(CloseHook hook, void* context) { m_closeHooks.push_back({hook, context}); }

int XConnection::GetFd() const { return ConnectionNumber(m_display); }

std::string XConnection::GetName() const
{
    const char* name = DisplayString(m_display);
    return name ? name : "";
}

void XConnection::AddHandler(Handler handler, void* context) { m_handlers.push_back({handler, context}); }

void XConnection::RemoveHandler(Handler handler, void* context)
{
    std::erase_if(m_handlers, [&](const Entry& e) { return e.handler == handler && e.context == context; });
}

void XConnection::Handle(XEvent& event)
{
    // A handler may add or remove handlers while it runs: walk a copy.
    std::vector<Entry> handlers = m_handlers;
    for (const Entry& e : handlers)
        if (e.handler(event, e.context)) return;
}

void XConnection::Dispatch()
{
    while (XPending(m_display) > 0)
    {
        XEvent event;
        XNextEvent(m_display, &event);
        Handle(event);
    }
}

bool XConnection::WaitFor(Match match, void* context, XEvent& event, double timeoutMs)
{
    double deadline = MonotonicMs() + timeoutMs;
    XFlush(m_display);
    for (;;)
    {
        while (XPending(m_display) > 0)
        {
            XNextEvent(m_display, &event);
            if (match(event, context)) return true;
            Handle(event);
        }
        double left = deadline - MonotonicMs();
        if (left <= 0) return false;
        pollfd fd{GetFd(), POLLIN, 0};
        int ready = poll(&fd, 1, static_cast<int>(left) + 1);
        if (ready < 0 && errno != EINTR) return false;
    }
}
} // namespace Platform::Runloop
