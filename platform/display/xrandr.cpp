/*
 * Reports the X server's monitors as screens and passes on RandR's change events. The constructor
 * finds out once what the server offers and subscribes; GetScreens then asks for monitors and
 * scale at each call and caches neither. OnEvent carries no layout to the callbacks, so they have
 * to call GetScreens for the new one. The connection is held by reference and must outlive the
 * backend.
 */
#include "platform/display/display.h"
#include "platform/runloop/x_connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <memory>
#include <string>

namespace Platform::Display
{
bool HasMonitorList(::Display* display)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase)) return false;
    if (!XRRQueryVersion(display, &major, &minor)) return false;
    // 1.5 and 2.0 pass, 1.4 does not; the minor number counts only when the major is 1.
    return major > 1 || (major == 1 && minor >= 5);
}

namespace
{
class XRandR final : public Backend
{
public:
    explicit XRandR(Runloop::XConnection& x) : m_x(x)
    {
        ::Display* display = m_x.GetDisplay();
        int error = 0;
        m_hasRandR = XRRQueryExtension(display, &m_eventBase, &error) != 0;
        m_hasMonitors = m_hasRandR && HasMonitorList(display);
        if (m_hasRandR)
        {
            XRRSelectInput(display, DefaultRootWindow(display),
                           RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
            m_x.AddHandler(OnEvent, this);
        }
    }
    ~XRandR() override
    {
        // Removes the same function and context pair the constructor added; left in place, the
        // handler would be called with a destroyed object.
        if (m_hasRandR) m_x.RemoveHandler(OnEvent, this);
    }

    std::vector<Screen> GetScreens() override
    {
        ::Display* display = m_x.GetDisplay();
        Window root = DefaultRootWindow(display);
        std::vector<Monitor> monitors;
        if (m_hasMonitors)
        {
            int count = 0;
            // True asks for active monitors only.
            XRRMonitorInfo* info = XRRGetMonitors(display, root, True, &count);
            for (int i = 0; i < count; ++i)
            {
                Monitor m{info[i].x, info[i].y, info[i].width, info[i].height};
                // ToScreens takes the first monitor as the main screen, so the primary goes to the
                // front. With no primary, the server's first monitor becomes the main one.
                if (info[i].primary)
                    monitors.insert(monitors.begin(), m);
                else
                    monitors.push_back(m);
            }
            if (info) XRRFreeMonitors(info);
        }
        // Reached without a monitor list and also when the server returned no monitors; the whole
        // X screen then counts as one.
        if (monitors.empty())
        {
            int screen = DefaultScreen(display);
            monitors.push_back({0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)});
        }
        return ToScreens(monitors, ReadScale(display, root));
    }

private:
    // Read from the server each time: the connection's copy is from when it opened.
    static double ReadScale(::Display* display, Window root)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The length is in units of 32 bits, so 1 << 16 reads at most 256 KB.
        if (XGetWindowProperty(display, root, XA_RESOURCE_MANAGER, 0, 1 << 16, False, XA_STRING, &type,
                               &format, &count, &after, &data) != Success)
            return 1;
        double scale = 1;
        // A root window without the property gives no usable data, and the scale stays 1.
        if (data && format == 8)
            scale = ScaleFromResources(std::string(reinterpret_cast<char*>(data), count));
        if (data) XFree(data);
        return scale;
    }

    static bool OnEvent(XEvent& event, void* context)
    {
        auto* self = static_cast<XRandR*>(context);
        if (event.type == self->m_eventBase + RRScreenChangeNotify)
        {
            // Updates Xlib's own record of the screen size, which DisplayWidth and DisplayHeight
            // read, so it must come before the callbacks ask for screens.
            XRRUpdateConfiguration(&event);
            self->NotifyReconfiguration(0, 0);
            return true;
        }
        // CRTC and output changes both arrive as this one event type.
        if (event.type == self->m_eventBase + RRNotify)
        {
            self->NotifyReconfiguration(0, 0);
            return true;
        }
        return false;
    }

    Runloop::XConnection& m_x;
    bool m_hasRandR = false;
    bool m_hasMonitors = false;
    int m_eventBase = 0;
};
} // namespace

std::unique_ptr<Backend> CreateXRandR(Runloop::XConnection& x) { return std::make_unique<XRandR>(x); }
} // namespace Platform::Display
