// What both ends of the XDND helpers need: waiting for the next event with a deadline, and
// sending an XDND client message, whose first word is always the sender's window.
#pragma once

#include <X11/Xlib.h>

#include <ctime>
#include <poll.h>

namespace XdndHelper
{
inline double Now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

inline bool Next(Display* display, XEvent& event, double until)
{
    while (Now() < until)
    {
        if (XPending(display))
        {
            XNextEvent(display, &event);
            return true;
        }
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, 20);
    }
    return false;
}

inline void Send(Display* display, Window to, Window self, Atom type, long l1, long l2, long l3, long l4)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = to;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(self);
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, to, False, NoEventMask, &event);
    XFlush(display);
}
} // namespace XdndHelper
