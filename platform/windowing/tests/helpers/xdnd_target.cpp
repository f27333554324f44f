// Takes a drop the way another program's window would, with the XDND protocol:
//   xdnd_target DISPLAY X Y WIDTH HEIGHT OUT
// Shows a window at X, Y that accepts text/uri-list only, writes OUT.ready once it is mapped,
// and on a drop writes the dropped list to OUT and answers XdndFinished. It reads the files
// at once, as most programs do: the n-th file:// entry's bytes, as they are at the drop, go
// to OUT.n (from 1) before the answer. Exit status 0 after
// a drop was taken, 3 when the source left without dropping, 4 on a time-out (60 s), 1 on
// misuse.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/windowing/tests/helpers/xdnd_events.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <string>

namespace
{
using XdndHelper::Next;
using XdndHelper::Now;
using XdndHelper::Send;

bool Write(const std::string& path, const std::string& data)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

std::string Read(const std::string& path)
{
    std::string data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return data;
    char block[4096];
    for (size_t got; (got = std::fread(block, 1, sizeof block, f)) > 0;)
        data.append(block, got);
    std::fclose(f);
    return data;
}

// The local path of a file:// entry, its %XX escapes decoded; empty for any other entry.
std::string LocalPath(const std::string& uri)
{
    const std::string scheme = "file://";
    if (uri.compare(0, scheme.size(), scheme) != 0) return {};
    std::string path;
    for (size_t i = scheme.size(); i < uri.size(); ++i)
    {
        if (uri[i] == '%' && i + 2 < uri.size())
        {
            path += static_cast<char>(std::strtol(uri.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        }
        else
            path += uri[i];
    }
    return path;
}

// Copies every dropped file as it is now to OUT.n.
bool CopyDropped(const std::string& list, const std::string& out)
{
    bool ok = true;
    int n = 0;
    for (size_t from = 0; from < list.size();)
    {
        size_t end = list.find("\r\n", from);
        if (end == std::string::npos) end = list.size();
        const std::string path = LocalPath(list.substr(from, end - from));
        if (!path.empty()) ok = Write(out + "." + std::to_string(++n), Read(path)) && ok;
        from = end + 2;
    }
    return ok;
}

// Whether the source offers the type: in the message itself, or in its XdndTypeList.
bool Offers(Display* display, const XClientMessageEvent& enter, Atom typeList, Atom wanted)
{
    if (!(enter.data.l[1] & 1))
        return static_cast<Atom>(enter.data.l[2]) == wanted || static_cast<Atom>(enter.data.l[3]) == wanted ||
               static_cast<Atom>(enter.data.l[4]) == wanted;
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display, static_cast<Window>(enter.data.l[0]), typeList, 0, 64, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 32)
        for (unsigned long i = 0; i < count; ++i)
            found = found || reinterpret_cast<Atom*>(data)[i] == wanted;
    if (data) XFree(data);
    return found;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 7) return 1;
    Display* display = XOpenDisplay(argv[1]);
    if (!display) return 1;
    const int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
    const unsigned w = static_cast<unsigned>(std::atoi(argv[4])), h = static_cast<unsigned>(std::atoi(argv[5]));
    const std::string out = argv[6];
    auto atom = [&](const char* name) { return XInternAtom(display, name, False); };
    const Atom aware = atom("XdndAware"), enter = atom("XdndEnter"), position = atom("XdndPosition"),
               status = atom("XdndStatus"), leave = atom("XdndLeave"), drop = atom("XdndDrop"),
               finished = atom("XdndFinished"), selection = atom("XdndSelection"), typeList = atom("XdndTypeList"),
               copy = atom("XdndActionCopy"), uriList = atom("text/uri-list"), property = atom("XDND_TARGET_DATA");

    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0x336699;
    attributes.event_mask = StructureNotifyMask | PropertyChangeMask;
    const Window self = XCreateWindow(display, DefaultRootWindow(display), x, y, w, h, 0, CopyFromParent, InputOutput,
                                      CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    const long version = 5;
    XChangeProperty(display, self, aware, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&version), 1);
    XMapRaised(display, self);
    XFlush(display);

    int result = 4;
    bool offered = false, entered = false;
    Window source = None;
    const double until = Now() + 60.0;
    XEvent event;
    while (result == 4 && Next(display, event, until))
    {
        if (event.type == MapNotify)
        {
            XSync(display, False);
            if (!Write(out + ".ready", "ready\n")) result = 1;
        }
        else if (event.type == ClientMessage && event.xclient.message_type == enter)
        {
            source = static_cast<Window>(event.xclient.data.l[0]);
            offered = Offers(display, event.xclient, typeList, uriList);
            entered = true;
        }
        else if (event.type == ClientMessage && event.xclient.message_type == position && entered)
            Send(display, source, self, status, offered ? 1 : 0, 0, 0, offered ? static_cast<long>(copy) : 0);
        else if (event.type == ClientMessage && event.xclient.message_type == leave)
        {
            entered = false;
            result = 3;
        }
        else if (event.type == ClientMessage && event.xclient.message_type == drop && entered)
        {
            if (!offered)
            {
                Send(display, source, self, finished, 0, 0, 0, 0);
                result = 3;
                continue;
            }
            XConvertSelection(display, selection, uriList, property, self, static_cast<Time>(event.xclient.data.l[2]));
            XFlush(display);
        }
        else if (event.type == SelectionNotify && event.xselection.property != None)
        {
            Atom type;
            int format;
            unsigned long count = 0, after;
            unsigned char* data = nullptr;
            std::string list;
            if (XGetWindowProperty(display, self, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                                   &after, &data) == Success &&
                data)
                list.assign(reinterpret_cast<const char*>(data), count);
            if (data) XFree(data);
            const bool copied = CopyDropped(list, out);
            Send(display, source, self, finished, 1, static_cast<long>(copy), 0, 0);
            result = Write(out, list) && copied ? 0 : 1;
        }
        else if (event.type == SelectionNotify)
        {
            Send(display, source, self, finished, 0, 0, 0, 0);
            result = 3;
        }
    }
    XDestroyWindow(display, self);
    XCloseDisplay(display);
    return result;
}
