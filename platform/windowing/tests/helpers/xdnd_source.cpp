// Drops data on a window the way another program would, with the XDND protocol:
//   xdnd_source DISPLAY WINDOW ROOT-X ROOT-Y TYPE DATA...
// TYPE "files" makes a text/uri-list of the DATA paths; TYPE "text" offers DATA as
// UTF8_STRING; TYPE "rich" offers text/rtf only. Exit status 0 when the target took the drop,
// 2 when it refused it, 3 when it finished without taking it, 4 on a time-out, 1 on misuse.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/windowing/tests/helpers/xdnd_events.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <string>

namespace
{
using XdndHelper::Next;
using XdndHelper::Now;
using XdndHelper::Send;

std::string FileUri(const std::string& path)
{
    std::string uri = "file://";
    // The byte must be unsigned: as a negative char it would fail the 0x80 test.
    for (unsigned char c : path)
    {
        if (c == ' ' || c == '%' || c >= 0x80 || c < 0x20)
        {
            // Room for the percent sign, two hex digits and the terminating null.
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            uri += escape;
        }
        else
        {
            uri += static_cast<char>(c);
        }
    }
    return uri;
}

} // namespace

int Drop(Display* display, int argc, char** argv);

int main(int argc, char** argv)
{
    // The program name, five fixed arguments and at least one DATA make seven.
    if (argc < 7) return 1;
    Display* display = XOpenDisplay(argv[1]);
    if (!display) return 1;
    int status = Drop(display, argc, argv);
    // Drop returns from several places without cleaning up; closing the connection destroys its
    // window and gives up the selection.
    XCloseDisplay(display);
    return status;
}

int Drop(Display* display, int argc, char** argv)
{
    // Base 0 takes a window id in decimal or with a 0x prefix.
    Window target = std::strtoul(argv[2], nullptr, 0);
    long x = std::strtol(argv[3], nullptr, 10), y = std::strtol(argv[4], nullptr, 10);
    std::string kind = argv[5];

    Atom type;
    std::string data;
    if (kind == "files")
    {
        type = XInternAtom(display, "text/uri-list", False);
        // Lines starting with "#" are comments in a uri-list, so the target has to skip this one.
        data = "# dropped by the test source\r\n";
        for (int i = 6; i < argc; ++i)
            data += FileUri(argv[i]) + "\r\n";
    }
    else if (kind == "text")
    {
        type = XInternAtom(display, "UTF8_STRING", False);
        data = argv[6];
    }
    else if (kind == "rich")
    {
        type = XInternAtom(display, "text/rtf", False);
        data = argv[6];
    }
    else
    {
        return 1;
    }

    Atom enter = XInternAtom(display, "XdndEnter", False),
         position = XInternAtom(display, "XdndPosition", False),
         status = XInternAtom(display, "XdndStatus", False), drop = XInternAtom(display, "XdndDrop", False),
         leave = XInternAtom(display, "XdndLeave", False),
         finished = XInternAtom(display, "XdndFinished", False),
         selection = XInternAtom(display, "XdndSelection", False),
         copy = XInternAtom(display, "XdndActionCopy", False);
    // The window is never mapped. It is the sender named in the messages and the owner of the
    // selection, which it takes before the target hears of the drag.
    Window source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, selection, source, CurrentTime);

    // The top byte carries protocol version 5. Bit 0 is clear, which says that the types stand in
    // the message itself; here there is one, followed by two empty places.
    Send(display, target, source, enter, 5L << 24, static_cast<long>(type), 0, 0);
    // Root coordinates share one word, x in the upper 16 bits: 150, 120 becomes 150 * 65536 + 120
    // = 9830520.
    Send(display, target, source, position, 0, (x << 16) | y, CurrentTime,
         static_cast<long>(copy));

    // The target answers from its own loop, which a loaded machine runs late.
    double until = Now() + 60;
    XEvent event;
    bool accepted = false, answered = false;
    while (!answered && Next(display, event, until))
        if (event.type == ClientMessage && event.xclient.message_type == status)
        {
            answered = true;
            // Bit 0 of the status says whether the target would take a drop here.
            accepted = event.xclient.data.l[1] & 1;
        }
    if (!answered) return 4;
    if (!accepted)
    {
        Send(display, target, source, leave, 0, 0, 0, 0);
        return 2;
    }

    Send(display, target, source, drop, 0, CurrentTime, 0, 0);
    // The transfer gets a full 60 seconds of its own, however long the status took.
    until = Now() + 60;
    while (Next(display, event, until))
    {
        if (event.type == SelectionRequest)
        {
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            // None tells the requestor that the conversion failed. It is replaced when the asked
            // type is the offered one, after the data has been stored, so the notification never
            // announces a property that is still to be written.
            reply.xselection.property = None;
            if (request.target == type)
            {
                XChangeProperty(display, request.requestor, request.property, type, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(data.data()),
                                static_cast<int>(data.size()));
                reply.xselection.property = request.property;
            }
            XSendEvent(display, request.requestor, False, NoEventMask, &reply);
            XFlush(display);
        }
        else if (event.type == ClientMessage && event.xclient.message_type == finished)
        {
            // In version 5 bit 0 reports whether the target accepted the drop, which separates
            // exit status 0 from 3.
            return event.xclient.data.l[1] & 1 ? 0 : 3;
        }
    }
    return 4;
}
