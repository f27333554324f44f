#include "platform/runloop/x_connection.h"
#include "platform/windowing/clipboard.h"
#include "platform/windowing/selection_data.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>

namespace Platform::Windowing
{
namespace
{
// How long a paste waits for the owner's answer: a hung owner must not hang the program.
constexpr double kReplyTimeoutMs = 1000;

// The CLIPBOARD selection, owned through a window of our own that is never shown. Text is
// offered and asked for as UTF8_STRING; an owner that only has STRING gets read as Latin-1,
// and one that only offers the MIME name or TEXT is asked for those last.
class X11Clipboard final : public Clipboard
{
public:
    explicit X11Clipboard(Runloop::XConnection& x) : m_x(x), m_display(x.GetDisplay())
    {
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(m_display, m_window, PropertyChangeMask);
        m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        m_utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        m_targets = XInternAtom(m_display, "TARGETS", False);
        m_text = XInternAtom(m_display, "TEXT", False);
        m_mimeUtf8 = XInternAtom(m_display, "text/plain;charset=utf-8", False);
        m_incr = XInternAtom(m_display, "INCR", False);
        m_property = XInternAtom(m_display, "TESSALINE_CLIPBOARD", False);
        m_x.AddHandler(OnEvent, this);
    }
    ~X11Clipboard() override
    {
        m_x.RemoveHandler(OnEvent, this);
        XDestroyWindow(m_display, m_window);
        XFlush(m_display);
    }

    void SetText(const std::string& text) override
    {
        m_held = text;
        XSetSelectionOwner(m_display, m_clipboard, m_window, CurrentTime);
        m_owner = XGetSelectionOwner(m_display, m_clipboard) == m_window;
    }

    std::optional<std::string> GetText() override
    {
        ::Window owner = XGetSelectionOwner(m_display, m_clipboard);
        if (owner == m_window && m_owner) return m_held;
        if (owner == None) return std::nullopt;
        m_silent = false;
        if (std::optional<std::string> text = Convert(m_utf8)) return text;
        // An owner that did not answer in time is not asked again, so a paste waits once.
        if (m_silent) return std::nullopt;
        if (std::optional<std::string> latin1 = Convert(XA_STRING)) return Detail::Latin1ToUtf8(*latin1);
        if (m_silent) return std::nullopt;
        if (std::optional<std::string> text = Convert(m_mimeUtf8)) return text;
        if (m_silent) return std::nullopt;
        // TEXT lets the owner choose the encoding and name it as the reply's type.
        Atom chosen = None;
        if (std::optional<std::string> text = Convert(m_text, &chosen))
            return chosen == XA_STRING ? Detail::Latin1ToUtf8(*text) : text;
        return std::nullopt;
    }

private:
    struct Wait
    {
        ::Window window;
        int type;
        Atom atom;
    };
    static bool Matches(const XEvent& event, void* context)
    {
        const Wait& w = *static_cast<Wait*>(context);
        if (event.type != w.type || event.xany.window != w.window) return false;
        if (w.type == PropertyNotify)
            return event.xproperty.atom == w.atom && event.xproperty.state == PropertyNewValue;
        return true;
    }

    // Asks the owner for the selection as `target` and reads the answer, in INCR chunks
    // when the owner sends it that way. With `chosen`, a reply in any text type is taken and
    // its type given there.
    std::optional<std::string> Convert(Atom target, Atom* chosen = nullptr)
    {
        const auto fits = [&](Atom type)
        {
            if (!chosen) return type == target;
            *chosen = type;
            return type == target || type == m_utf8 || type == XA_STRING;
        };
        XDeleteProperty(m_display, m_window, m_property);
        XConvertSelection(m_display, m_clipboard, target, m_property, m_window, CurrentTime);
        Wait notify{m_window, SelectionNotify, None};
        XEvent event;
        if (!m_x.WaitFor(Matches, &notify, event, kReplyTimeoutMs))
        {
            m_silent = true;
            return std::nullopt;
        }
        if (event.xselection.property == None) return std::nullopt;

        Atom type = None;
        std::string data;
        if (!ReadProperty(type, data)) return std::nullopt;
        if (type != m_incr)
            return fits(type) && data.size() <= LargestText() ? std::optional<std::string>(data)
                                                              : std::nullopt;

        // Each chunk arrives as a new value of the property; an empty one ends the transfer.
        std::string whole;
        Wait chunk{m_window, PropertyNotify, m_property};
        for (;;)
        {
            if (!m_x.WaitFor(Matches, &chunk, event, kReplyTimeoutMs)) return std::nullopt;
            if (!ReadProperty(type, data)) return std::nullopt;
            if (data.empty()) break;
            // No larger than we would send: a paste beyond that is refused, not cut.
            if (!Detail::AppendIncrChunk(whole, data, LargestText())) return std::nullopt;
        }
        return fits(type) ? std::optional<std::string>(whole) : std::nullopt;
    }

    // Reads and deletes our property; deleting it is what asks an INCR owner for more.
    bool ReadProperty(Atom& type, std::string& data)
    {
        data.clear();
        long offset = 0;
        for (;;)
        {
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* bytes = nullptr;
            if (XGetWindowProperty(m_display, m_window, m_property, offset, 1 << 16, False, AnyPropertyType,
                                   &type, &format, &count, &after, &bytes) != Success)
                return false;
            const bool read = !bytes || Detail::AppendPropertyItems(data, bytes, format, count, offset);
            if (bytes) XFree(bytes);
            if (!read) return false;
            if (after == 0) break;
        }
        XDeleteProperty(m_display, m_window, m_property);
        XFlush(m_display);
        return true;
    }

    static bool OnEvent(XEvent& event, void* context)
    {
        auto* self = static_cast<X11Clipboard*>(context);
        if (event.type == SelectionRequest && event.xselectionrequest.owner == self->m_window)
        {
            self->Answer(event.xselectionrequest);
            return true;
        }
        if (event.type == SelectionClear && event.xselectionclear.window == self->m_window)
        {
            if (event.xselectionclear.selection == self->m_clipboard) self->m_owner = false;
            return true;
        }
        return false;
    }

    void Answer(const XSelectionRequestEvent& request)
    {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = m_display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        // Obsolete clients leave the property None and mean the target's name.
        Atom property = request.property == None ? request.target : request.property;
        reply.property = None;

        if (request.selection == m_clipboard && m_owner)
        {
            if (request.target == m_targets)
            {
                Atom offered[] = {m_targets, m_utf8, m_text};
                XChangeProperty(m_display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(offered), 3);
                reply.property = property;
            }
            else if ((request.target == m_utf8 || request.target == m_text) && FitsOneRequest())
            {
                XChangeProperty(m_display, request.requestor, property, m_utf8, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(m_held.data()),
                                static_cast<int>(m_held.size()));
                reply.property = property;
            }
        }
        XSendEvent(m_display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(m_display);
    }

    // Texts beyond the server's request size would need the INCR transfer, which we do not
    // send: such a paste is refused rather than cut. Pastes from others have the same cap.
    bool FitsOneRequest() const { return m_held.size() <= LargestText(); }
    std::size_t LargestText() const
    {
        long units = XExtendedMaxRequestSize(m_display);
        if (units == 0) units = XMaxRequestSize(m_display);
        return static_cast<std::size_t>(units) * 4 - 65;
    }

    Runloop::XConnection& m_x;
    Display* m_display;
    ::Window m_window = None;
    Atom m_clipboard, m_utf8, m_targets, m_text, m_mimeUtf8, m_incr, m_property;
    std::string m_held;
    // The owner let the last request time out.
    bool m_silent = false;
    bool m_owner = false;
};
} // namespace

std::unique_ptr<Clipboard> CreateX11Clipboard(Runloop::XConnection& x)
{
    return std::make_unique<X11Clipboard>(x);
}
} // namespace Platform::Windowing
