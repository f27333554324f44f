// Windows on X11 through Xlib. The X server's coordinates (pixels from the top left of the
// root window) are turned into points from the bottom left of the main monitor here, and
// nowhere else.
#include "platform/display/display.h"
#include "platform/runloop/application.h"
#include "platform/runloop/x_connection.h"
#include "platform/windowing/cursor_image.h"
#include "platform/windowing/input_map.h"
#include "platform/windowing/selection_data.h"
#include "platform/windowing/windowing.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace Platform::Windowing
{
namespace
{
// Xlib's default handler ends the program on any error; a window that went away between a
// request and its reply is no reason to.
// The main monitor on the root window, in pixels, and the points per pixel.
struct Mapping
{
    // Root-window pixels, y growing downwards, so a point's height above the main monitor's bottom
    // is (bottomY - pixelY) / scale. With bottomY 1080 and scale 2, pixel row 880 is 100 points
    // up. topY serves WarpPointer, whose coordinates start at the top.
    double originX = 0;
    double topY = 0;
    double bottomY = 0;
    double width = 0;
    double scale = 1;
};

// The Motif hints that tell window managers which decorations and functions to offer.
struct MotifHints
{
    // Written to the server as a property of format 32, which Xlib reads as an array of long
    // whatever the width on the wire is. The members must therefore stay long-sized and in this
    // order; UpdateMotifHints passes their count, 5.
    unsigned long flags;
    unsigned long functions;
    unsigned long decorations;
    long inputMode;
    unsigned long status;
};
constexpr unsigned long kMwmHintsFunctions = 1, kMwmHintsDecorations = 2;
constexpr unsigned long kMwmFuncResize = 2, kMwmFuncMove = 4, kMwmFuncMinimize = 8, kMwmFuncMaximize = 16,
                        kMwmFuncClose = 32;
constexpr unsigned long kMwmDecorBorder = 2, kMwmDecorResize = 4, kMwmDecorTitle = 8, kMwmDecorMenu = 16,
                        kMwmDecorMinimize = 32, kMwmDecorMaximize = 64;

constexpr long kXdndVersion = 5;
// How long a drop waits for the source's data.
constexpr double kDropTimeoutMs = 2000;

// A drag out of one of our windows, while it runs.
struct DragSession;
void OnDragStatus(DragSession& session, const XClientMessageEvent& status);
void OnDragFinished(DragSession& session);
void AnswerSelection(DragSession& session, const XSelectionRequestEvent& request);

class X11Cursor final : public Cursor
{
public:
    X11Cursor(const CursorSpec& spec, ::Display* display, ::Cursor handle, Size size)
        : Cursor(spec), m_display(display), m_handle(handle)
    {
        m_size = size;
    }
    ~X11Cursor() override
    {
        // The handle is None when nothing could be loaded, and that must not be freed. A window
        // still showing the cursor keeps it: the server drops the shape once nothing refers to it.
        if (m_handle != None) XFreeCursor(m_display, m_handle);
    }
    ::Cursor GetHandle() const { return m_handle; }

private:
    ::Display* m_display;
    ::Cursor m_handle;
};

Mapping ReadMapping(::Display* display)
{
    Mapping m;
    ::Window root = DefaultRootWindow(display);
    bool found = false;
    if (Display::HasMonitorList(display))
    {
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
        // The first monitor fills m as a fallback and a later primary overwrites it: with monitors
        // at x 0 and x 1920, the second being primary, originX ends as 1920 and the loop stops.
        for (int i = 0; i < count; ++i)
        {
            // The primary monitor is the main screen; without one, the first.
            if (!found || monitors[i].primary)
            {
                m.originX = monitors[i].x;
                m.topY = monitors[i].y;
                m.bottomY = monitors[i].y + monitors[i].height;
                m.width = monitors[i].width;
                found = true;
                if (monitors[i].primary) break;
            }
        }
        if (monitors) XRRFreeMonitors(monitors);
    }
    // No monitor list, or an empty one: the screen as a whole stands in, with originX and topY
    // left at 0.
    if (!found)
    {
        int screen = DefaultScreen(display);
        m.bottomY = DisplayHeight(display, screen);
        m.width = DisplayWidth(display, screen);
    }
    // This is the string Xlib took when the connection opened, so the scale does not follow later
    // changes to it, while the monitor layout above is read anew on each call.
    const char* resources = XResourceManagerString(display);
    m.scale = Display::ScaleFromResources(resources ? resources : "");
    return m;
}
} // namespace

class X11Backend;

class X11Window final : public NativeWindow
{
public:
    X11Window(X11Backend& backend, const Rect& content, unsigned styleMask);
    ~X11Window() override;

    Rect GetContentRect() const override { return m_rect; }
    void SetContentSize(const Size& size) override;
    void SetFrameOrigin(const Point& origin) override;
    void SetMinContentSize(const Size& size) override;
    void SetTitle(const std::string& utf8) override;
    void SetLevel(int level) override;
    int GetLevel() const override { return m_level; }
    void SetFullScreenPrimary(bool primary) override { m_fullScreenPrimary = primary; }
    void ToggleFullScreen() override;
    void Miniaturize() override;
    void Deminiaturize() override;
    bool IsMiniaturized() const override { return m_miniaturized; }
    bool IsVisible() const override { return m_visible; }
    void OrderFront() override;
    // Back over the window just brought to front, when this one stays on top.
    void RaiseIfOnTop();
    void MakeKeyAndOrderFront() override;
    bool IsKeyWindow() const override { return m_key; }
    void AddChildWindow(NativeWindow& child) override;
    void RemoveChildWindow(NativeWindow& child) override;
    NativeWindow* GetParentWindow() const override { return m_parent; }
    double GetBackingScaleFactor() const override;
    void RegisterForDraggedTypes(unsigned types) override;
    // No rectangle is stored: the view is asked at once, and each AddCursorRect it makes sets the
    // cursor for the whole window, so the last one stays.
    void InvalidateCursorRects(View& view) override { view.ResetCursorRects(); }
    void AddCursorRect(const Rect&, Cursor& cursor) override { SetCursor(cursor); }
    void SetCursor(Cursor& cursor) override;
    void SetTrackingRect(const Rect& rect) override { m_trackingRect = rect; }
    std::optional<Image> CaptureContent() const override;
    void DragFiles(const std::vector<std::string>& paths, const std::string& icon, const Point& at,
                   const Event& press, bool slideBack) override;
    std::uintptr_t GetHandle() const override
    {
        // Another connection may use the id at once: our requests must have reached the server.
        XSync(m_display, False);
        return m_window;
    }

    void EmbedIn(std::uintptr_t host) override;
    std::uintptr_t GetEmbedder() const override { return m_embedder; }

    ::Window GetXWindow() const { return m_window; }
    // True when the event was this window's.
    bool Handle(XEvent& event);

private:
    friend class X11Backend;
    // Turns pixels from the window's top left into points from its bottom left. At scale 2 with a
    // content height of 300, pixel (50, 100) becomes (25, 250). It relies on the m_scale and
    // m_rect last stored by ApplyGeometry or OnConfigure.
    Point ToView(double x, double y) const
    {
        double scale = m_scale;
        return {x / scale, m_rect.height - y / scale};
    }
    void ApplyGeometry();
    void UpdateSizeHints();
    void UpdateMotifHints();
    void WriteNetState();
    void SendNetState(bool add, Atom state);
    void Focus();
    bool ReadIconic();
    void OnConfigure();
    void OnKey(XKeyEvent& key);
    std::u32string LookUp(const XKeyEvent& key, unsigned state, unsigned long& keysym);
    void OnButton(const XButtonEvent& button, bool press);
    void OnClientMessage(const XClientMessageEvent& message);
    void OnXdndEnter(const XClientMessageEvent& message);
    void OnXdndPosition(const XClientMessageEvent& message);
    void OnXdndDrop(const XClientMessageEvent& message);
    void SendXdndStatus();
    void SendXdndFinished(bool accepted);
    DragInfo MakeDragInfo() const;
    Atom ChooseDropTarget() const;

    X11Backend& m_backend;
    ::Display* m_display;
    ::Window m_window = None;
    XIC m_ic = nullptr;
    double m_scale = 1;
    // m_rect is the content as the program wants or last knew it, changed at once by the setters.
    // m_reported is what OnConfigure last passed on, so it still sees a difference when the server
    // confirms a size the program set itself.
    Rect m_rect;
    Rect m_reported;
    Rect m_savedRect;
    Size m_minSize;
    int m_level = kNormalWindowLevel;
    bool m_fullScreenPrimary = false;
    // m_visible is what the program asked for and changes at once; a miniaturized window keeps it.
    // m_mapped follows the server's MapNotify and UnmapNotify, and helps decide whether a state
    // goes to the window manager as a request or straight into the property.
    bool m_visible = false;
    bool m_mapped = false;
    bool m_miniaturized = false;
    // Set by Miniaturize before the window is unmapped, so UnmapNotify can tell a miniaturized
    // window from a hidden one even where no window manager writes WM_STATE.
    bool m_wantIconic = false;
    bool m_pendingFocus = false;
    bool m_key = false;
    bool m_emulatedFullScreen = false;
    unsigned m_draggedTypes = 0;
    X11Window* m_parent = nullptr;
    std::uintptr_t m_embedder = 0;
    std::vector<X11Window*> m_children;
    // Keycodes now held, without the modifier keys. A press whose code is already here is a
    // repeat.
    std::vector<unsigned> m_pressedKeys;
    ClickCounter m_clicks;
    int m_lastClickCount = 1;

    // Points at a DragSession on DragFiles' stack and is null outside it; Handle routes the
    // target's answers through it, and a second drag is refused while it is set.
    DragSession* m_drag = nullptr;
    // The drop in progress.
    ::Window m_dndSource = None;
    // State of one drag over this window, from XdndEnter to the leave or the drop. m_dndAccepted
    // is the view's answer to DraggingEntered; positions and drops from a window other than
    // m_dndSource are ignored.
    long m_dndVersion = 0;
    std::vector<Atom> m_dndTypes;
    bool m_dndAccepted = false;
    Point m_dndLocation;
};

class X11Backend final : public Backend
{
public:
    explicit X11Backend(Runloop::XConnection& x);
    ~X11Backend() override;

    std::unique_ptr<NativeWindow> CreateWindow(const Rect& content, unsigned styleMask) override
    {
        return std::make_unique<X11Window>(*this, content, styleMask);
    }
    std::unique_ptr<Cursor> CreateCursor(const CursorSpec& spec) override;
    Point GetMouseLocation() override;
    std::uint64_t GetCurrentModifierFlags() override;
    void WarpPointer(const Point& global) override;
    void PostMouseClick() override;
    void SetLocalEventsSuppressionInterval(double seconds) override { m_suppression = seconds; }
    void SetPresentationOptions(bool hidePanels) override { m_hidePanels = hidePanels; }

    Runloop::XConnection& GetConnection() { return m_x; }
    ::Display* GetDisplay() const { return m_display; }
    ::Window GetRoot() const { return DefaultRootWindow(m_display); }
    XIM GetInputMethod() const { return m_im; }
    bool HasWindowManager();
    Mapping GetMapping() const { return ReadMapping(m_display); }
    X11Window* Find(::Window window) const;
    void Add(X11Window* window) { m_windows.push_back(window); }
    void Remove(X11Window* window) { std::erase(m_windows, window); }
    // What a window manager does for the windows asking to stay above the others.
    void RaiseWindowsOnTop() const;
    // Key events get times of their own, however close together the server stamped them:
    // the same time means the same event offered twice.
    double NextKeyTime(Time serverTime);
    bool HasDetectableAutoRepeat() const { return m_detectableRepeat; }

    struct Atoms
    {
        Atom protocols, deleteWindow, wmState, motifHints, netWmState, netFullScreen, netAbove, netWmName,
            netActiveWindow, netSupportingWmCheck, utf8String, xdndAware, xdndEnter, xdndPosition, xdndStatus,
            xdndLeave, xdndDrop, xdndFinished, xdndSelection, xdndTypeList, xdndActionCopy, uriList,
            textPlainUtf8, textPlain, textRtf, textRichText, dropProperty, targets;
    } atoms;

private:
    static bool OnEvent(XEvent& event, void* context);

    Runloop::XConnection& m_x;
    ::Display* m_display;
    XIM m_im = nullptr;
    bool m_detectableRepeat = false;
    // The windows are not owned: each adds itself at the end of its constructor and removes itself
    // in its destructor, so the backend has to outlive them.
    std::vector<X11Window*> m_windows;
    double m_lastKeyTime = 0;
    double m_suppression = 0.25;
    bool m_hidePanels = false;
    bool m_xtest = false;
};

// ---------------------------------------------------------------------------------------

X11Backend::X11Backend(Runloop::XConnection& x) : m_x(x), m_display(x.GetDisplay())
{
    auto intern = [this](const char* name) { return XInternAtom(m_display, name, False); };
    atoms.protocols = intern("WM_PROTOCOLS");
    atoms.deleteWindow = intern("WM_DELETE_WINDOW");
    atoms.wmState = intern("WM_STATE");
    atoms.motifHints = intern("_MOTIF_WM_HINTS");
    atoms.netWmState = intern("_NET_WM_STATE");
    atoms.netFullScreen = intern("_NET_WM_STATE_FULLSCREEN");
    atoms.netAbove = intern("_NET_WM_STATE_ABOVE");
    atoms.netWmName = intern("_NET_WM_NAME");
    atoms.netActiveWindow = intern("_NET_ACTIVE_WINDOW");
    atoms.netSupportingWmCheck = intern("_NET_SUPPORTING_WM_CHECK");
    atoms.utf8String = intern("UTF8_STRING");
    atoms.xdndAware = intern("XdndAware");
    atoms.xdndEnter = intern("XdndEnter");
    atoms.xdndPosition = intern("XdndPosition");
    atoms.xdndStatus = intern("XdndStatus");
    atoms.xdndLeave = intern("XdndLeave");
    atoms.xdndDrop = intern("XdndDrop");
    atoms.xdndFinished = intern("XdndFinished");
    atoms.xdndSelection = intern("XdndSelection");
    atoms.xdndTypeList = intern("XdndTypeList");
    atoms.xdndActionCopy = intern("XdndActionCopy");
    atoms.uriList = intern("text/uri-list");
    atoms.textPlainUtf8 = intern("text/plain;charset=utf-8");
    atoms.textPlain = intern("text/plain");
    atoms.textRtf = intern("text/rtf");
    atoms.textRichText = intern("text/richtext");
    atoms.dropProperty = intern("TESSALINE_DROP");
    atoms.targets = intern("TARGETS");

    Bool supported = False;
    // Both must hold: the call's own result and the server's support. When they do, a held key
    // sends presses without releases between, and OnKey skips its look ahead.
    m_detectableRepeat = XkbSetDetectableAutoRepeat(m_display, True, &supported) && supported;

    // The built-in input method: UTF-8 text and compose sequences without an input server.
    XSetLocaleModifiers("@im=none");
    // XOpenIM reads the locale modifiers, so they are set first. It may fail and leave m_im null;
    // windows then get no input context and LookUp falls back to XLookupString.
    m_im = XOpenIM(m_display, nullptr, nullptr, nullptr);

    int event = 0, error = 0, major = 0, minor = 0;
    m_xtest = XTestQueryExtension(m_display, &event, &error, &major, &minor);
    m_x.AddHandler(OnEvent, this);
}

X11Backend::~X11Backend()
{
    m_x.RemoveHandler(OnEvent, this);
    if (m_im) XCloseIM(m_im);
}

bool X11Backend::OnEvent(XEvent& event, void* context)
{
    auto* self = static_cast<X11Backend*>(context);
    // Keys typed through a changed keyboard map (xdotool, a layout switch) must be read
    // with the new one; other clients want to hear of it too.
    if (event.type == MappingNotify)
    {
        XRefreshKeyboardMapping(&event.xmapping);
        return false;
    }
    X11Window* window = self->Find(event.xany.window);
    // The renderer draws into a child window of the content window, which is where the
    // server reports lost pixels. The connection knows it only while it lives: a report
    // still queued for one that has gone is dropped.
    if (!window && event.type == Expose) window = self->Find(self->m_x.GetParentWindow(event.xany.window));
    return window && window->Handle(event);
}

X11Window* X11Backend::Find(::Window window) const
{
    for (X11Window* w : m_windows)
        if (w->GetXWindow() == window) return w;
    return nullptr;
}

bool X11Backend::HasWindowManager()
{
    // A window manager that follows the desktop conventions names a window of its own on
    // the root, and that window names itself.
    auto read = [this](::Window window, ::Window& out)
    {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        bool ok = XGetWindowProperty(m_display, window, atoms.netSupportingWmCheck, 0, 1, False, XA_WINDOW,
                                     &type, &format, &count, &after, &data) == Success &&
                  data && count == 1 && format == 32;
        if (ok) out = *reinterpret_cast<::Window*>(data);
        if (data) XFree(data);
        return ok;
    };
    ::Window check = None, self = None;
    // The root's property alone could be left over from a window manager that has ended; asking
    // the named window for the same property, and finding its own id there, shows it still lives.
    // The question is put anew on each call, so a window manager may start or stop meanwhile.
    return read(GetRoot(), check) && read(check, self) && self == check;
}

double X11Backend::NextKeyTime(Time serverTime)
{
    // The server's time is in milliseconds. Two keys stamped 5000 give 5.0 and 5.000001: the
    // second is pushed a microsecond past the last time handed out, so the times keep increasing.
    double seconds = static_cast<double>(serverTime) / 1000.0;
    if (seconds <= m_lastKeyTime) seconds = m_lastKeyTime + 1e-6;
    m_lastKeyTime = seconds;
    return seconds;
}

std::unique_ptr<Cursor> X11Backend::CreateCursor(const CursorSpec& spec)
{
    auto themed = [this](const char* name, unsigned shape)
    {
        ::Cursor cursor = XcursorLibraryLoadCursor(m_display, name);
        // A theme without the name leaves None; the X cursor font then supplies a similar shape.
        return cursor != None ? cursor : XCreateFontCursor(m_display, shape);
    };
    auto fromImage = [this](const RgbaImage& image, Point hot) -> ::Cursor
    {
        XcursorImage* cursor =
            XcursorImageCreate(static_cast<int>(image.width), static_cast<int>(image.height));
        if (!cursor) return None;
        // The hot spot has to lie inside the picture or the server refuses the cursor, so it is
        // held to 0 through width - 1. A hot x of 20 on a 16-pixel image becomes 15.
        cursor->xhot =
            static_cast<XcursorDim>(std::clamp(hot.x, 0.0, double(image.width ? image.width - 1 : 0)));
        cursor->yhot =
            static_cast<XcursorDim>(std::clamp(hot.y, 0.0, double(image.height ? image.height - 1 : 0)));
        // Xcursor wants premultiplied ARGB.
        for (std::size_t i = 0; i < std::size_t(image.width) * image.height; ++i)
        {
            unsigned r = image.rgba[i * 4], g = image.rgba[i * 4 + 1], b = image.rgba[i * 4 + 2];
            unsigned a = image.rgba[i * 4 + 3];
            // Integer division rounds down: red 200 at alpha 128 becomes 25600 / 255 = 100. Alpha
            // 0 clears the colour altogether, as premultiplied pixels require.
            r = r * a / 255;
            g = g * a / 255;
            b = b * a / 255;
            cursor->pixels[i] = (a << 24) | (r << 16) | (g << 8) | b;
        }
        ::Cursor handle = XcursorImageLoadCursor(m_display, cursor);
        XcursorImageDestroy(cursor);
        return handle;
    };

    ::Cursor handle = None;
    Size size;
    switch (spec.kind)
    {
    // A handle of None would show the parent window's cursor instead, so the empty cursor is one
    // transparent pixel.
    case CursorSpec::Kind::kEmpty:
    {
        RgbaImage empty{1, 1, {0, 0, 0, 0}};
        handle = fromImage(empty, {0, 0});
        size = {1, 1};
        break;
    }
    case CursorSpec::Kind::kImage:
    {
        std::optional<RgbaImage> image = DecodePng(spec.png, spec.pngSize);
        if (image)
        {
            size = {double(image->width), double(image->height)};
            Point hot = spec.hotSpot;
            // On a dense screen the double-resolution picture, scaled to the first one's size.
            if (GetMapping().scale >= 2 && spec.png2x)
                if (std::optional<RgbaImage> dense = DecodePng(spec.png2x, spec.png2xSize))
                {
                    // Scales by the ratio of the two pictures, so it has to run while image is
                    // still the first one. Hot spot (4, 6) with widths and heights of 16 and 32
                    // becomes (8, 12).
                    hot = {hot.x * dense->width / image->width, hot.y * dense->height / image->height};
                    image = std::move(dense);
                }
            handle = fromImage(*image, hot);
        }
        // Data that would not decode, or a cursor the library could not make, falls back to the
        // arrow. After failed decoding the size stays 0 x 0.
        if (handle == None) handle = themed("left_ptr", XC_left_ptr);
        break;
    }
    case CursorSpec::Kind::kArrow:
        handle = themed("left_ptr", XC_left_ptr);
        break;
    case CursorSpec::Kind::kOpenHand:
        handle = themed("openhand", XC_hand2);
        break;
    case CursorSpec::Kind::kIBeam:
        handle = themed("xterm", XC_xterm);
        break;
    }
    return std::make_unique<X11Cursor>(spec, m_display, handle, size);
}

Point X11Backend::GetMouseLocation()
{
    ::Window root, child;
    int rootX = 0, rootY = 0, x, y;
    unsigned mask;
    if (!XQueryPointer(m_display, GetRoot(), &root, &child, &rootX, &rootY, &x, &y, &mask)) return {-1, -1};
    Mapping m = GetMapping();
    return {(rootX - m.originX) / m.scale, (m.bottomY - rootY) / m.scale};
}

std::uint64_t X11Backend::GetCurrentModifierFlags()
{
    ::Window root, child;
    int rootX, rootY, x, y;
    unsigned mask = 0;
    // A round trip to the server, so the answer is the state now, not that of the last event
    // handled. mask starts at 0, which reads as no modifiers.
    XQueryPointer(m_display, GetRoot(), &root, &child, &rootX, &rootY, &x, &y, &mask);
    return FlagsFromState(mask);
}

void X11Backend::WarpPointer(const Point& global)
{
    Mapping m = GetMapping();
    // The y axis is not turned over here: the argument counts from the top left, so it is added to
    // topY. At scale 1.5 and originX 0, a global x of 101 becomes 151.5 and rounds to pixel 152.
    int x = static_cast<int>(std::lround(m.originX + global.x * m.scale));
    int y = static_cast<int>(std::lround(m.topY + global.y * m.scale));
    if (m_xtest)
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), x, y, CurrentTime);
    else
        XWarpPointer(m_display, None, GetRoot(), 0, 0, 0, 0, x, y);
    XFlush(m_display);
}

void X11Backend::PostMouseClick()
{
    if (!m_xtest) return;
    XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
    XFlush(m_display);
}

// ---------------------------------------------------------------------------------------

X11Window::X11Window(X11Backend& backend, const Rect& content, unsigned styleMask)
    : m_backend(backend), m_display(backend.GetDisplay()), m_rect(content), m_reported(content)
{
    m_styleMask = styleMask;
    Mapping m = backend.GetMapping();
    m_scale = m.scale;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(m_display, DefaultScreen(m_display));
    // On a resize the server keeps the old pixels at the top left rather than discarding them, and
    // fills what is new with the black background.
    attributes.bit_gravity = NorthWestGravity;
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | EnterWindowMask | LeaveWindowMask | FocusChangeMask |
                            StructureNotifyMask | PropertyChangeMask;
    // X has no empty windows: a zero rectangle is kept here and shown as one pixel.
    int width = std::max(1, static_cast<int>(std::lround(content.width * m_scale)));
    int height = std::max(1, static_cast<int>(std::lround(content.height * m_scale)));
    int x = static_cast<int>(std::lround(m.originX + content.x * m_scale));
    // The server wants the top edge, the program gives the bottom one. With bottomY 1080, scale 2,
    // y 100 and height 300 the top is 1080 - 400 * 2 = 280.
    int y = static_cast<int>(std::lround(m.bottomY - (content.y + content.height) * m_scale));
    m_window = XCreateWindow(m_display, backend.GetRoot(), x, y, static_cast<unsigned>(width),
                             static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWBackPixel | CWBitGravity | CWEventMask, &attributes);
    // Offering WM_DELETE_WINDOW makes the window manager ask by message, which OnClientMessage
    // answers; without it, closing would cut the program's connection.
    Atom protocols[] = {backend.atoms.deleteWindow};
    XSetWMProtocols(m_display, m_window, protocols, 1);
    XClassHint classHint;
    char name[] = "tessaline", className[] = "Tessaline";
    classHint.res_name = name;
    classHint.res_class = className;
    XSetClassHint(m_display, m_window, &classHint);
    // Window managers and tools (xdotool search --pid) find a program's windows by this.
    const long pid = static_cast<long>(getpid());
    XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    XSetWMHints(m_display, m_window, &hints);
    // Set before the window is first mapped, since the window manager looks at the hints as it
    // takes the window over. m_rect and m_scale already hold their values, which UpdateSizeHints
    // needs.
    UpdateMotifHints();
    UpdateSizeHints();
    if (XIM im = backend.GetInputMethod())
        m_ic = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, m_window,
                         XNFocusWindow, m_window, nullptr);
    backend.Add(this);
}

X11Window::~X11Window()
{
    // RemoveChildWindow also deletes the transient property, so it needs the X window still there.
    // The children below stay alive and lose just their parent pointer.
    if (m_parent) m_parent->RemoveChildWindow(*this);
    for (X11Window* child : m_children)
        child->m_parent = nullptr;
    // Off the backend's list before the X window goes, so events still queued for the id find no
    // window here.
    m_backend.Remove(this);
    if (m_ic) XDestroyIC(m_ic);
    XDestroyWindow(m_display, m_window);
    XFlush(m_display);
}

void X11Window::UpdateMotifHints()
{
    // Each style bit adds its decorations and the matching functions. Titled and miniaturizable,
    // for instance, give border, title, menu and minimize, with move, close and minimize allowed.
    // A borderless window has no decorations but may still be moved.
    MotifHints hints{};
    hints.flags = kMwmHintsFunctions | kMwmHintsDecorations;
    hints.functions = kMwmFuncMove;
    if (m_styleMask & kStyleTitled)
    {
        hints.decorations = kMwmDecorBorder | kMwmDecorTitle | kMwmDecorMenu;
        hints.functions |= kMwmFuncClose;
    }
    if (m_styleMask & kStyleMiniaturizable)
    {
        hints.decorations |= kMwmDecorMinimize;
        hints.functions |= kMwmFuncMinimize;
    }
    if (m_styleMask & kStyleResizable)
    {
        hints.decorations |= kMwmDecorResize | kMwmDecorMaximize;
        hints.functions |= kMwmFuncResize | kMwmFuncMaximize;
    }
    XChangeProperty(m_display, m_window, m_backend.atoms.motifHints, m_backend.atoms.motifHints, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&hints), 5);
}

void X11Window::UpdateSizeHints()
{
    XSizeHints* hints = XAllocSizeHints();
    if (!hints) return;
    // Where the program puts the window is where its content goes.
    hints->flags = PPosition | USPosition | PWinGravity | PMinSize;
    hints->win_gravity = StaticGravity;
    int width = std::max(1, static_cast<int>(std::lround(m_rect.width * m_scale)));
    int height = std::max(1, static_cast<int>(std::lround(m_rect.height * m_scale)));
    if (m_styleMask & (kStyleResizable | kStyleFullScreen))
    {
        hints->min_width = std::max(1, static_cast<int>(std::lround(m_minSize.width * m_scale)));
        hints->min_height = std::max(1, static_cast<int>(std::lround(m_minSize.height * m_scale)));
    }
    else
    {
        // Equal minimum and maximum is how X says a window cannot be resized. m_minSize plays no
        // part then, and the hints must be rewritten when m_rect changes size, as ApplyGeometry
        // does.
        hints->flags |= PMaxSize;
        hints->min_width = hints->max_width = width;
        hints->min_height = hints->max_height = height;
    }
    XSetWMNormalHints(m_display, m_window, hints);
    XFree(hints);
    XFlush(m_display);
}

// Pushes m_rect to the server; the setters change m_rect first and then call this. The views hear
// of the new size later, when ConfigureNotify brings OnConfigure round.
void X11Window::ApplyGeometry()
{
    Mapping m = m_backend.GetMapping();
    m_scale = m.scale;
    int width = std::max(1, static_cast<int>(std::lround(m_rect.width * m_scale)));
    int height = std::max(1, static_cast<int>(std::lround(m_rect.height * m_scale)));
    int x = static_cast<int>(std::lround(m.originX + m_rect.x * m_scale));
    int y = static_cast<int>(std::lround(m.bottomY - (m_rect.y + m_rect.height) * m_scale));
    // The host places its window; ours fills it from the top-left corner.
    if (m_embedder) x = y = 0;
    // The hints go first: a fixed-size window still carrying its old limits could have the new
    // size refused by the window manager.
    UpdateSizeHints();
    XMoveResizeWindow(m_display, m_window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(m_display);
}

void X11Window::EmbedIn(std::uintptr_t host)
{
    if (host == m_embedder) return;
    // A mapped top-level window would go back to the window manager on the way.
    XUnmapWindow(m_display, m_window);
    m_embedder = host;
    XReparentWindow(m_display, m_window, host ? static_cast<::Window>(host) : m_backend.GetRoot(), 0, 0);
    // Embedding shows the window at once; going back leaves it hidden until it is ordered front.
    // ApplyGeometry comes last, as it looks at m_embedder to choose the position.
    m_visible = host != 0;
    if (host) XMapWindow(m_display, m_window);
    ApplyGeometry();
}

void X11Window::SetContentSize(const Size& size)
{
    // The bottom-left corner stays where it is, as with the offscreen windows.
    m_rect.width = size.width;
    // m_rect.y is the bottom edge, so a taller window grows upwards: going from height 300 to 400
    // at y 100 moves the top from 400 to 500.
    m_rect.height = size.height;
    ApplyGeometry();
}

void X11Window::SetFrameOrigin(const Point& origin)
{
    m_rect.x = origin.x;
    m_rect.y = origin.y;
    ApplyGeometry();
}

void X11Window::SetMinContentSize(const Size& size)
{
    m_minSize = size;
    UpdateSizeHints();
}

void X11Window::SetTitle(const std::string& utf8)
{
    // WM_NAME is Latin-1; what it cannot hold shows as "?". Window managers read the UTF-8
    // name first.
    std::string latin1;
    // DecodeUtf8 gives code points; those below 256 have the same numbers in Latin-1 and pass as
    // they are. U+00E9 becomes the single byte 0xE9, while U+20AC turns into a question mark.
    for (char32_t c : DecodeUtf8(utf8))
        latin1 += c < 256 ? static_cast<char>(c) : '?';
    XChangeProperty(m_display, m_window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
    XChangeProperty(m_display, m_window, m_backend.atoms.netWmName, m_backend.atoms.utf8String, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(utf8.data()),
                    static_cast<int>(utf8.size()));
    XFlush(m_display);
}

void X11Window::WriteNetState()
{
    // Replaces the whole property, so both states must be listed each time. This is the way for a
    // window not yet mapped, or without a window manager; once a window is mapped, the window
    // manager looks after the property and SendNetState asks it for changes.
    std::vector<Atom> states;
    if (m_level > kNormalWindowLevel) states.push_back(m_backend.atoms.netAbove);
    if (m_styleMask & kStyleFullScreen) states.push_back(m_backend.atoms.netFullScreen);
    XChangeProperty(m_display, m_window, m_backend.atoms.netWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(states.data()), static_cast<int>(states.size()));
}

void X11Window::SendNetState(bool add, Atom state)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = m_window;
    event.xclient.message_type = m_backend.atoms.netWmState;
    event.xclient.format = 32;
    event.xclient.data.l[0] = add ? 1 : 0;
    event.xclient.data.l[1] = static_cast<long>(state);
    event.xclient.data.l[3] = 1;
    XSendEvent(m_display, m_backend.GetRoot(), False, SubstructureNotifyMask | SubstructureRedirectMask,
               &event);
}

void X11Window::SetLevel(int level)
{
    m_level = level;
    if (m_mapped && m_backend.HasWindowManager())
        SendNetState(level > kNormalWindowLevel, m_backend.atoms.netAbove);
    else
        WriteNetState();
    // Without a window manager the level has no effect of its own: this lifts the window once, and
    // RaiseWindowsOnTop lifts it again after another window comes forward.
    if (level > kNormalWindowLevel && m_mapped) XRaiseWindow(m_display, m_window);
    XFlush(m_display);
}

void X11Window::ToggleFullScreen()
{
    // Read before the mask changes. The change goes through the hooks and comes before the
    // request, so once they have applied it, the window manager's PropertyNotify finds the bit in
    // agreement and the mask is not changed a second time.
    bool entering = !(m_styleMask & kStyleFullScreen);
    ChangeStyleMask(entering ? m_styleMask | kStyleFullScreen : m_styleMask & ~kStyleFullScreen);
    if (m_mapped && m_backend.HasWindowManager())
    {
        SendNetState(entering, m_backend.atoms.netFullScreen);
        XFlush(m_display);
        return;
    }
    // Without a window manager the window covers the main monitor itself.
    WriteNetState();
    if (entering && !m_emulatedFullScreen)
    {
        // Saved once on the way in; the flag keeps a repeated entry from storing the full-screen
        // rectangle as the one to return to.
        m_savedRect = m_rect;
        m_emulatedFullScreen = true;
        Mapping m = m_backend.GetMapping();
        m_rect = {0, 0, m.width / m.scale, (m.bottomY - m.topY) / m.scale};
        XRaiseWindow(m_display, m_window);
    }
    else if (!entering && m_emulatedFullScreen)
    {
        m_rect = m_savedRect;
        m_emulatedFullScreen = false;
    }
    ApplyGeometry();
}

void X11Window::Miniaturize()
{
    if (m_miniaturized || !m_visible) return;
    m_wantIconic = true;
    if (m_backend.HasWindowManager())
        XIconifyWindow(m_display, m_window, DefaultScreen(m_display));
    else
        XUnmapWindow(m_display, m_window);
    XFlush(m_display);
}

void X11Window::Deminiaturize()
{
    if (!m_miniaturized) return;
    m_wantIconic = false;
    XMapRaised(m_display, m_window);
    XFlush(m_display);
}

void X11Window::OrderFront()
{
    if (!m_visible)
    {
        m_visible = true;
        // The window manager reads the states as the window is mapped, so they have to be in place
        // first.
        WriteNetState();
        XMapRaised(m_display, m_window);
    }
    else
    {
        XRaiseWindow(m_display, m_window);
    }
    for (X11Window* child : m_children)
        if (child->m_visible) XRaiseWindow(m_display, child->m_window);
    // A window manager keeps windows of a higher level above by itself; without one they are
    // lifted again over the window just raised. A window that itself floats skips this.
    if (m_level <= kNormalWindowLevel && !m_backend.HasWindowManager()) m_backend.RaiseWindowsOnTop();
    XFlush(m_display);
}

void X11Window::RaiseIfOnTop()
{
    if (m_level > kNormalWindowLevel && m_visible) XRaiseWindow(m_display, m_window);
}

void X11Backend::RaiseWindowsOnTop() const
{
    for (X11Window* window : m_windows)
        window->RaiseIfOnTop();
}

void X11Window::MakeKeyAndOrderFront()
{
    OrderFront();
    if (GetHooks() && !GetHooks()->CanBecomeKeyWindow()) return;
    // Focus goes to viewable windows only: an unmapped one takes it once the server maps it.
    if (m_mapped)
        Focus();
    else
        m_pendingFocus = true;
}

void X11Window::Focus()
{
    m_pendingFocus = false;
    if (m_backend.HasWindowManager())
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = m_window;
        event.xclient.message_type = m_backend.atoms.netActiveWindow;
        event.xclient.format = 32;
        // Source 1: an ordinary application asks, and the window manager may still decline to give
        // the focus. Becoming key therefore waits for FocusIn, where m_key is set.
        event.xclient.data.l[0] = 1;
        XSendEvent(m_display, m_backend.GetRoot(), False, SubstructureNotifyMask | SubstructureRedirectMask,
                   &event);
    }
    else
    {
        // RevertToParent hands the focus on when this window goes away. The server raises an error
        // for a window that is not viewable, which is why m_pendingFocus exists.
        XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
    }
    XFlush(m_display);
}

void X11Window::AddChildWindow(NativeWindow& child)
{
    // Both windows must come from this backend; the cast does not check it.
    auto& window = static_cast<X11Window&>(child);
    if (window.m_parent) window.m_parent->RemoveChildWindow(window);
    window.m_parent = this;
    m_children.push_back(&window);
    XSetTransientForHint(m_display, window.m_window, m_window);
    if (window.m_visible) XRaiseWindow(m_display, window.m_window);
    XFlush(m_display);
}

void X11Window::RemoveChildWindow(NativeWindow& child)
{
    auto& window = static_cast<X11Window&>(child);
    if (window.m_parent != this) return;
    window.m_parent = nullptr;
    std::erase(m_children, &window);
    XDeleteProperty(m_display, window.m_window, XA_WM_TRANSIENT_FOR);
    XFlush(m_display);
}

double X11Window::GetBackingScaleFactor() const { return m_scale; }

void X11Window::RegisterForDraggedTypes(unsigned types)
{
    m_draggedTypes = types;
    long version = kXdndVersion;
    // XdndAware advertises the window to drag sources and stays even when types is 0; OnXdndEnter
    // then turns each drag away.
    XChangeProperty(m_display, m_window, m_backend.atoms.xdndAware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&version), 1);
    XFlush(m_display);
}

void X11Window::SetCursor(Cursor& cursor)
{
    // The cursor must come from this backend's CreateCursor. A handle of None makes the window
    // show its parent's cursor.
    XDefineCursor(m_display, m_window, static_cast<X11Cursor&>(cursor).GetHandle());
    XFlush(m_display);
}

std::optional<Image> X11Window::CaptureContent() const
{
    XWindowAttributes attributes;
    // Asking the server for the pixels of an unmapped window is an error, so hidden or
    // miniaturized windows give nothing.
    if (!XGetWindowAttributes(m_display, m_window, &attributes) || attributes.map_state != IsViewable)
        return std::nullopt;
    // The server reads a window only where it lies on the screen: a window moved or sized
    // past an edge is read there, and the rest stays black at the window's own size.
    ::Window child = 0, rootOfRoot = 0;
    int left = 0, top = 0, rootX = 0, rootY = 0;
    unsigned screenWidth = 0, screenHeight = 0, border = 0, depth = 0;
    if (!XTranslateCoordinates(m_display, m_window, attributes.root, 0, 0, &left, &top, &child) ||
        !XGetGeometry(m_display, attributes.root, &rootOfRoot, &rootX, &rootY, &screenWidth, &screenHeight, &border,
                      &depth))
        return std::nullopt;
    Image image;
    image.width = attributes.width;
    image.height = attributes.height;
    image.bytesPerRow = image.width * 4;
    image.bytes.assign(static_cast<std::size_t>(image.bytesPerRow) * image.height, 0);
    // Alpha starts at 255 all over, so parts that are not read come out opaque black.
    for (std::size_t i = 3; i < image.bytes.size(); i += 4)
        image.bytes[i] = 255;
    // The part on the screen, in window pixels. A window 800 wide at left -30 is read from column
    // 30; one at left 1500 on a screen 1920 wide is read up to column 420. A window wholly outside
    // returns as black.
    const int x0 = std::max(0, -left), y0 = std::max(0, -top);
    const int x1 = std::min(attributes.width, static_cast<int>(screenWidth) - left);
    const int y1 = std::min(attributes.height, static_cast<int>(screenHeight) - top);
    if (x1 <= x0 || y1 <= y0) return image;
    XImage* x = XGetImage(m_display, m_window, x0, y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0),
                          AllPlanes, ZPixmap);
    if (!x) return std::nullopt;
    // Stretches one colour channel to 0 through 255 whatever its width in the pixel. With the
    // green mask 0x07E0 the shift is 5 and the maximum 63, so a value of 32 becomes 32 * 255 / 63
    // = 129. An empty mask gives 0.
    auto component = [](unsigned long pixel, unsigned long mask) -> std::uint8_t
    {
        if (!mask) return 0;
        int shift = __builtin_ctzl(mask);
        unsigned long max = mask >> shift;
        return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / max);
    };
    // The image read starts at (x0, y0) of the window, so that offset comes back in when the pixel
    // is stored. Alpha, at index 3, keeps its 255.
    for (int row = 0; row < x->height && y0 + row < image.height; ++row)
        for (int column = 0; column < x->width && x0 + column < image.width; ++column)
        {
            unsigned long pixel = XGetPixel(x, column, row);
            std::uint8_t* out =
                &image.bytes[static_cast<std::size_t>(y0 + row) * image.bytesPerRow + static_cast<std::size_t>(x0 + column) * 4];
            out[0] = component(pixel, x->blue_mask);
            out[1] = component(pixel, x->green_mask);
            out[2] = component(pixel, x->red_mask);
        }
    XDestroyImage(x);
    return image;
}

// ---------------------------------------------------------------------------------------
// Events

bool X11Window::Handle(XEvent& event)
{
    switch (event.type)
    {
    case KeyPress:
    case KeyRelease:
        OnKey(event.xkey);
        return true;
    case ButtonPress:
    case ButtonRelease:
        OnButton(event.xbutton, event.type == ButtonPress);
        return true;
    case MotionNotify:
    {
        Event e;
        unsigned state = event.xmotion.state;
        // With a button held a motion is a drag, and the left button wins over the right. Dispatch
        // passes plain moves on only with a tracking rectangle set, but drags regardless.
        e.type = state & Button1Mask   ? EventType::kLeftMouseDragged
                 : state & Button3Mask ? EventType::kRightMouseDragged
                                       : EventType::kMouseMoved;
        e.timestamp = static_cast<double>(event.xmotion.time) / 1000.0;
        e.location = ToView(event.xmotion.x, event.xmotion.y);
        e.modifierFlags = FlagsFromState(state);
        Dispatch(e);
        return true;
    }
    case EnterNotify:
    case LeaveNotify:
    {
        const XCrossingEvent& crossing = event.xcrossing;
        // Grabs and moves into our own child windows are not the pointer coming or going.
        if (crossing.mode != NotifyNormal || crossing.detail == NotifyInferior) return true;
        // X tells no one when a user's resize starts, and the content's minimum changes as it
        // shows or hides parts. The frame a resize grabs lies outside the content, so the
        // pointer leaves first: the window manager then reads the minimum of now.
        if (event.type == LeaveNotify && (m_styleMask & kStyleResizable))
            if (View* view = GetContentView()) view->ViewWillStartLiveResize();
        Event e;
        e.type = event.type == EnterNotify ? EventType::kMouseEntered : EventType::kMouseExited;
        e.timestamp = static_cast<double>(crossing.time) / 1000.0;
        e.location = ToView(crossing.x, crossing.y);
        e.modifierFlags = FlagsFromState(crossing.state);
        Dispatch(e);
        return true;
    }
    case FocusIn:
    case FocusOut:
    {
        const XFocusChangeEvent& focus = event.xfocus;
        if (focus.mode == NotifyGrab || focus.mode == NotifyUngrab || focus.detail == NotifyInferior ||
            focus.detail == NotifyPointer)
            return true;
        bool in = event.type == FocusIn;
        // A repeat of the state already known is dropped, so the observer gets become and resign
        // in turn.
        if (in == m_key) return true;
        m_key = in;
        if (m_ic) in ? XSetICFocus(m_ic) : XUnsetICFocus(m_ic);
        // Keys released elsewhere are never seen: no key counts as held any more.
        if (!in) m_pressedKeys.clear();
        Notify(in ? &View::WindowDidBecomeKey : &View::WindowDidResignKey);
        return true;
    }
    case ConfigureNotify:
        OnConfigure();
        return true;
    case Expose:
        // One report for the last rectangle of a series.
        if (event.xexpose.count == 0) Notify(&View::WindowDidExpose);
        return true;
    case MapNotify:
        m_mapped = true;
        if (m_miniaturized)
        {
            m_miniaturized = false;
            Notify(&View::WindowDidDeminiaturize);
        }
        if (m_styleMask & kStyleResizable)
            if (View* view = GetContentView()) view->ViewWillStartLiveResize();
        if (m_pendingFocus) Focus();
        return true;
    case UnmapNotify:
        m_mapped = false;
        // An unmap alone could be a window merely hidden. The flag covers our own request,
        // WM_STATE one made through the window manager; the last test keeps PropertyNotify and
        // this from reporting the same change twice.
        if ((m_wantIconic || ReadIconic()) && !m_miniaturized)
        {
            m_wantIconic = false;
            m_miniaturized = true;
            Notify(&View::WindowDidMiniaturize);
        }
        return true;
    case PropertyNotify:
        if (event.xproperty.atom == m_backend.atoms.wmState && !m_miniaturized && ReadIconic())
        {
            m_miniaturized = true;
            Notify(&View::WindowDidMiniaturize);
        }
        else if (event.xproperty.atom == m_backend.atoms.netWmState && m_backend.HasWindowManager())
        {
            // The window manager may change full screen itself, from its own controls.
            Atom type;
            int format;
            unsigned long count = 0, after;
            unsigned char* data = nullptr;
            bool full = false;
            // A property that is missing or empty counts as not full screen, so its removal takes
            // the bit away.
            if (XGetWindowProperty(m_display, m_window, m_backend.atoms.netWmState, 0, 64, False, XA_ATOM,
                                   &type, &format, &count, &after, &data) == Success &&
                data && format == 32)
                for (unsigned long i = 0; i < count; ++i)
                    full = full || reinterpret_cast<Atom*>(data)[i] == m_backend.atoms.netFullScreen;
            if (data) XFree(data);
            if (full != ((m_styleMask & kStyleFullScreen) != 0))
                ChangeStyleMask(full ? m_styleMask | kStyleFullScreen : m_styleMask & ~kStyleFullScreen);
        }
        return true;
    case ClientMessage:
        // While a drag out runs, its target's answers arrive at this source window and go to the
        // session; other messages keep their usual way, so a close request still gets through.
        if (m_drag && event.xclient.message_type == m_backend.atoms.xdndStatus)
            OnDragStatus(*m_drag, event.xclient);
        else if (m_drag && event.xclient.message_type == m_backend.atoms.xdndFinished)
            OnDragFinished(*m_drag);
        else
            OnClientMessage(event.xclient);
        return true;
    case SelectionRequest:
        if (m_drag && event.xselectionrequest.selection == m_backend.atoms.xdndSelection)
            AnswerSelection(*m_drag, event.xselectionrequest);
        return true;
    case SelectionNotify:
        // A drop's data comes through X11Window::OnXdndDrop's wait.
        return true;
    default:
        return false;
    }
}

bool X11Window::ReadIconic()
{
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    bool iconic =
        XGetWindowProperty(m_display, m_window, m_backend.atoms.wmState, 0, 2, False, m_backend.atoms.wmState,
                           &type, &format, &count, &after, &data) == Success &&
        data && format == 32 && count >= 1 && reinterpret_cast<long*>(data)[0] == IconicState;
    if (data) XFree(data);
    return iconic;
}

void X11Window::OnConfigure()
{
    // The position the server reports may be relative to a window manager's frame; ask
    // where the content is on the root.
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, m_window, &attributes)) return;
    int rootX = 0, rootY = 0;
    ::Window child;
    XTranslateCoordinates(m_display, m_window, m_backend.GetRoot(), 0, 0, &rootX, &rootY, &child);
    Mapping m = m_backend.GetMapping();
    m_scale = m.scale;
    Rect now;
    // The views take a content size in whole points, dropping a fraction. At a density above
    // 1 an odd pixel size is such a fraction, and its last pixel column or row would stay
    // undrawn: the content takes the whole point that holds it, its top where the window's is.
    now.width = std::ceil(attributes.width / m.scale - 1e-9);
    // At scale 1.5, 301 pixels are 200.67 points and become 201. The small subtraction keeps an
    // exact fit such as 300 / 1.5, should rounding leave it a hair above 200, from growing to 201.
    now.height = std::ceil(attributes.height / m.scale - 1e-9);
    now.x = (rootX - m.originX) / m.scale;
    // The top edge is exact and the rounded-up height hangs below it: with bottomY 1080, scale
    // 1.5, rootY 480 and height 201, the top is 400 and y is 199.
    now.y = (m.bottomY - rootY) / m.scale - now.height;
    // A window kept at zero size is one pixel on the server.
    if (m_rect.width == 0 && attributes.width == 1) now.width = 0;
    // Without this the single pixel would come back as one point and a size of zero would be lost.
    // The y is worked out again, as the height it was based on has changed.
    if (m_rect.height == 0 && attributes.height == 1)
    {
        now.height = 0;
        now.y = (m.bottomY - rootY) / m.scale;
    }
    // Compared with m_reported, not m_rect: the setters have changed m_rect already, and the view
    // would not hear of a size set by the program.
    bool resized = now.width != m_reported.width || now.height != m_reported.height;
    bool moved = now.x != m_reported.x || now.y != m_reported.y;
    // Stored before the calls below, so a view that reads GetContentRect sees the new values, and
    // a size it sets in answer is not overwritten here.
    m_rect = now;
    m_reported = now;
    if (resized) ContentSizeChanged({now.width, now.height});
    if (moved) Notify(&View::WindowDidMove);
}

std::u32string X11Window::LookUp(const XKeyEvent& key, unsigned state, unsigned long& keysym)
{
    XKeyEvent copy = key;
    // Xutf8LookupString gives defined results for presses alone, and OnKey looks up releases as
    // well, so the copy poses as a press.
    copy.type = KeyPress;
    copy.state = state;
    char buffer[64];
    KeySym sym = NoSymbol;
    int length;
    if (m_ic)
    {
        Status status;
        length = Xutf8LookupString(m_ic, &copy, buffer, sizeof buffer, &sym, &status);
        // In these cases the buffer holds no text, so its bytes must not be decoded. An overflow
        // means text longer than 64 bytes, which is dropped.
        if (status == XBufferOverflow || status == XLookupNone || status == XLookupKeySym) length = 0;
    }
    else
    {
        length = XLookupString(&copy, buffer, sizeof buffer, &sym, nullptr);
    }
    keysym = sym;
    if (char32_t special = FunctionKeyCharacter(sym)) return std::u32string(1, special);
    return DecodeUtf8(std::string(buffer, static_cast<std::size_t>(std::max(0, length))));
}

void X11Window::OnKey(XKeyEvent& key)
{
    bool press = key.type == KeyPress;
    KeySym base = XkbKeycodeToKeysym(m_display, static_cast<KeyCode>(key.keycode), 0, 0);
    bool isModifier = false;
    unsigned bit = StateBitOfKey(base, isModifier);

    Event e;
    e.timestamp = m_backend.NextKeyTime(key.time);
    e.location = ToView(key.x, key.y);
    if (isModifier)
    {
        // The state of a key event is the one before it.
        unsigned state = press ? key.state | bit : key.state & ~bit;
        e.type = EventType::kFlagsChanged;
        e.modifierFlags = FlagsFromState(state);
        Dispatch(e);
        return;
    }

    // The pair shares keycode and time. Dropping the release leaves the code in m_pressedKeys, so
    // the press that follows counts as a repeat. XPeekEvent would block on an empty queue, hence
    // the check for queued events.
    if (!press && !m_backend.HasDetectableAutoRepeat() && XEventsQueued(m_display, QueuedAfterReading))
    {
        // Without detectable auto-repeat a held key sends release and press together.
        XEvent next;
        XPeekEvent(m_display, &next);
        if (next.type == KeyPress && next.xkey.keycode == key.keycode && next.xkey.time == key.time) return;
    }

    unsigned long keysym = 0;
    // Command (the Control key) does not change the text; Option does, as it does on a Mac.
    e.characters = LookUp(key, key.state & ~(ControlMask | Mod4Mask), keysym);
    // With Control+Q the first lookup drops Control and gives q rather than a control character;
    // here Option goes as well, leaving Shift and Caps Lock.
    e.charactersIgnoringModifiers = LookUp(key, key.state & (ShiftMask | LockMask), keysym);
    e.modifierFlags = FlagsFromState(key.state);
    auto held = std::find(m_pressedKeys.begin(), m_pressedKeys.end(), key.keycode);
    if (press)
    {
        e.type = EventType::kKeyDown;
        e.isARepeat = held != m_pressedKeys.end();
        if (!e.isARepeat) m_pressedKeys.push_back(key.keycode);
    }
    else
    {
        e.type = EventType::kKeyUp;
        if (held != m_pressedKeys.end()) m_pressedKeys.erase(held);
    }
    Dispatch(e);
}

void X11Window::OnButton(const XButtonEvent& button, bool press)
{
    Event e;
    e.timestamp = static_cast<double>(button.time) / 1000.0;
    e.location = ToView(button.x, button.y);
    e.modifierFlags = FlagsFromState(button.state);
    switch (button.button)
    {
    case Button1:
    case Button3:
        // Clicks are counted at the press, by button, time and place; the release takes over the
        // last count, so both halves of a double click agree.
        if (press) m_lastClickCount = m_clicks.Press(button.button, button.time, button.x, button.y);
        e.clickCount = m_lastClickCount;
        if (button.button == Button1)
            e.type = press ? EventType::kLeftMouseDown : EventType::kLeftMouseUp;
        else
            e.type = press ? EventType::kRightMouseDown : EventType::kRightMouseUp;
        break;
    case 4:
    case 5:
    case 6:
    case 7:
        // The wheel comes as presses of buttons 4 to 7, each one step: up, down, left, right.
        if (!press) return;
        // X also sends a release for each step, dropped above so one notch does not scroll twice.
        // Button 4 gives deltaY 1, button 7 deltaX -1.
        e.type = EventType::kScrollWheel;
        e.deltaY = button.button == 4 ? 1 : button.button == 5 ? -1 : 0;
        e.deltaX = button.button == 6 ? 1 : button.button == 7 ? -1 : 0;
        break;
    default:
        return;
    }
    Dispatch(e);
}

void X11Window::OnClientMessage(const XClientMessageEvent& message)
{
    const X11Backend::Atoms& atoms = m_backend.atoms;
    if (message.message_type == atoms.protocols && static_cast<Atom>(message.data.l[0]) == atoms.deleteWindow)
    {
        // Closing hides the window and keeps the object; its owner decides when it goes. Without
        // hooks the close is always allowed.
        if (!GetHooks() || GetHooks()->WindowShouldClose())
        {
            m_visible = false;
            XUnmapWindow(m_display, m_window);
            XFlush(m_display);
        }
    }
    else if (message.message_type == atoms.xdndEnter)
    {
        OnXdndEnter(message);
    }
    else if (message.message_type == atoms.xdndPosition)
    {
        OnXdndPosition(message);
    }
    else if (message.message_type == atoms.xdndLeave)
    {
        m_dndSource = None;
        m_dndTypes.clear();
        m_dndAccepted = false;
    }
    else if (message.message_type == atoms.xdndDrop)
    {
        OnXdndDrop(message);
    }
}

// ---------------------------------------------------------------------------------------
// Drops (XDND, as a target)

void X11Window::OnXdndEnter(const XClientMessageEvent& message)
{
    m_dndSource = static_cast<::Window>(message.data.l[0]);
    // The top byte is the source's protocol version, and bit 0 says that more types are offered
    // than the message holds. 0x05000001 is version 5 with a list on the source window.
    m_dndVersion = (message.data.l[1] >> 24) & 0xFF;
    Atom type;
    int format = 0;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    if (!(message.data.l[1] & 1) ||
        XGetWindowProperty(m_display, m_dndSource, m_backend.atoms.xdndTypeList, 0, 256, False, XA_ATOM, &type,
                           &format, &count, &after, &data) != Success)
        data = nullptr;
    std::vector<unsigned long> offered = Detail::OfferedTypes(message.data.l, data, format, count);
    m_dndTypes.assign(offered.begin(), offered.end());
    if (data) XFree(data);
    m_dndAccepted = false;
    // m_dndTypes is filled before the view is asked, because MakeDragInfo derives richText from
    // it. A newer protocol than ours, or no registered types, leaves the drag refused.
    if (m_dndVersion > kXdndVersion || !(m_draggedTypes)) return;
    View* view = GetContentView();
    m_dndAccepted = view && view->DraggingEntered(MakeDragInfo());
}

void X11Window::OnXdndPosition(const XClientMessageEvent& message)
{
    if (static_cast<::Window>(message.data.l[0]) != m_dndSource) return;
    // Root coordinates come packed in one long, x in the upper 16 bits: 0x01F400C8 is x 500, y
    // 200.
    int rootX = static_cast<int>((message.data.l[2] >> 16) & 0xFFFF);
    int rootY = static_cast<int>(message.data.l[2] & 0xFFFF);
    int x = 0, y = 0;
    ::Window child;
    XTranslateCoordinates(m_display, m_backend.GetRoot(), m_window, rootX, rootY, &x, &y, &child);
    m_dndLocation = ToView(x, y);
    SendXdndStatus();
}

Atom X11Window::ChooseDropTarget() const
{
    const X11Backend::Atoms& atoms = m_backend.atoms;
    auto offered = [this](Atom a)
    { return std::find(m_dndTypes.begin(), m_dndTypes.end(), a) != m_dndTypes.end(); };
    // File names come before text, since a source of files may offer their paths as text too.
    // Among the text types the UTF-8 ones come first and Latin-1 last; the order decides which is
    // fetched.
    if ((m_draggedTypes & kDragFileNames) && offered(atoms.uriList)) return atoms.uriList;
    if (m_draggedTypes & kDragText)
        for (Atom a : {atoms.utf8String, atoms.textPlainUtf8, atoms.textPlain, Atom(XA_STRING)})
            if (offered(a)) return a;
    return None;
}

DragInfo X11Window::MakeDragInfo() const
{
    const X11Backend::Atoms& atoms = m_backend.atoms;
    DragInfo info;
    info.location = m_dndLocation;
    // richText is a flag alone: the rich text is not fetched. It is set when the source offers one
    // of the two types and the window registered for it.
    for (Atom a : m_dndTypes)
        if (a == atoms.textRtf || a == atoms.textRichText)
            info.richText = (m_draggedTypes & kDragRichText) != 0;
    return info;
}

void X11Window::SendXdndStatus()
{
    // The view's yes is not enough: there must be a type that OnXdndDrop can fetch, or rich text,
    // which needs no fetching.
    bool accept = m_dndAccepted && (ChooseDropTarget() != None || MakeDragInfo().richText);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = m_dndSource;
    event.xclient.message_type = m_backend.atoms.xdndStatus;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(m_window);
    // Bit 1: positions wanted everywhere, so every move is heard.
    event.xclient.data.l[1] = (accept ? 1 : 0) | 2;
    event.xclient.data.l[4] = accept ? static_cast<long>(m_backend.atoms.xdndActionCopy) : 0;
    XSendEvent(m_display, m_dndSource, False, NoEventMask, &event);
    XFlush(m_display);
}

void X11Window::SendXdndFinished(bool accepted)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = m_dndSource;
    event.xclient.message_type = m_backend.atoms.xdndFinished;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(m_window);
    event.xclient.data.l[1] = accepted ? 1 : 0;
    event.xclient.data.l[2] = accepted ? static_cast<long>(m_backend.atoms.xdndActionCopy) : 0;
    XSendEvent(m_display, m_dndSource, False, NoEventMask, &event);
    XFlush(m_display);
}

namespace
{
struct SelectionWait
{
    ::Window window;
    Atom selection;
};

bool IsSelectionNotify(const XEvent& event, void* context)
{
    auto* wait = static_cast<SelectionWait*>(context);
    return event.type == SelectionNotify && event.xselection.requestor == wait->window &&
           event.xselection.selection == wait->selection;
}
} // namespace

void X11Window::OnXdndDrop(const XClientMessageEvent& message)
{
    if (static_cast<::Window>(message.data.l[0]) != m_dndSource) return;
    // The drop's own time lets the source see which selection the request is about; version 0 sent
    // none.
    Time time = m_dndVersion >= 1 ? static_cast<Time>(message.data.l[2]) : CurrentTime;
    View* view = GetContentView();
    Atom target = ChooseDropTarget();
    DragInfo info = MakeDragInfo();
    bool accepted = false;
    if (m_dndAccepted && view && (target != None || info.richText))
    {
        if (target != None)
        {
            const X11Backend::Atoms& atoms = m_backend.atoms;
            XDeleteProperty(m_display, m_window, atoms.dropProperty);
            XConvertSelection(m_display, atoms.xdndSelection, target, atoms.dropProperty, m_window, time);
            SelectionWait wait{m_window, atoms.xdndSelection};
            XEvent reply;
            // The data comes asynchronously, so the drop waits here for up to 2 seconds. After a
            // timeout or a refusal info has no names or text, and PerformDragOperation is still
            // asked.
            if (m_backend.GetConnection().WaitFor(IsSelectionNotify, &wait, reply, kDropTimeoutMs) &&
                reply.xselection.property != None)
            {
                Atom type;
                int format;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                std::string bytes;
                // The length counts 32-bit units: 16 * 1024 * 1024 of them are 64 MiB. True
                // deletes the property once it has been read whole.
                if (XGetWindowProperty(m_display, m_window, atoms.dropProperty, 0, 16 * 1024 * 1024, True,
                                       AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
                    data && format == 8)
                    bytes.assign(reinterpret_cast<char*>(data), count);
                if (data) XFree(data);
                if (target == atoms.uriList)
                {
                    info.fileNames = ParseUriList(bytes);
                }
                else if (target == XA_STRING)
                {
                    // XA_STRING is Latin-1 by definition, while DragInfo carries UTF-8.
                    info.text = Detail::Latin1ToUtf8(bytes);
                }
                else
                {
                    info.text = bytes;
                }
            }
        }
        accepted = view->PerformDragOperation(info);
    }
    // Sent on refusal as well, and before ConcludeDragOperation, so the source need not wait for
    // what the view does afterwards.
    SendXdndFinished(accepted);
    if (accepted && view) view->ConcludeDragOperation(info);
    m_dndSource = None;
    m_dndTypes.clear();
    m_dndAccepted = false;
}

// ---------------------------------------------------------------------------------------
// Drags out of the window (XDND, as a source)

namespace
{
// State of one drag, living on DragFiles' stack. That loop changes it, and so do OnDragStatus and
// OnDragFinished, called from Handle while the loop waits; AnswerSelection reads the file list
// from it.
struct DragSession
{
    X11Backend* backend;
    ::Window source;
    std::string uriList;
    ::Window target = None;
    long targetVersion = 0;
    bool accepted = false;
    // waitingStatus is set while a position is unanswered and positionPending when the pointer
    // moved meanwhile; SendPosition and OnDragStatus keep one message under way at a time.
    bool waitingStatus = false;
    bool positionPending = false;
    bool dropped = false;
    bool finished = false;
    int rootX = 0;
    int rootY = 0;
    Time time = CurrentTime;
};

// The pointer and keys the drag has grabbed; the target's answers and its requests for the
// data reach the source window's handler, however deep the event loops are nested.
bool IsDragEvent(const XEvent& event, void* context)
{
    auto* s = static_cast<DragSession*>(context);
    // Events of these kinds are taken by DragFiles' loop itself; others go to their usual handlers
    // while it waits.
    bool input = event.type == MotionNotify || event.type == ButtonRelease || event.type == KeyPress;
    return input && event.xany.window == s->source;
}

long XdndVersionOf(::Display* display, ::Window window, Atom aware)
{
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    long version = -1;
    if (XGetWindowProperty(display, window, aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1 && format == 32)
        version = reinterpret_cast<long*>(data)[0];
    if (data) XFree(data);
    return version;
}

// The window under the root position that takes drops, searching down from the top-level
// window there through window managers' frames.
::Window FindDropTarget(::Display* display, ::Window root, Atom aware, int x, int y, long& version)
{
    ::Window window = root, child = None;
    int cx, cy;
    for (int depth = 0; depth < 16; ++depth)
    {
        // Each step goes one child deeper along the point: from the root to a frame, then to the
        // client inside it. No child there ends the search, and 16 levels bound it.
        if (!XTranslateCoordinates(display, root, window, x, y, &cx, &cy, &child) || child == None) break;
        window = child;
        version = XdndVersionOf(display, window, aware);
        if (version >= 3) return window;
    }
    return None;
}

void SendToTarget(DragSession& s, Atom type, long l1, long l2, long l3, long l4)
{
    ::Display* display = s.backend->GetDisplay();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = s.target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(s.source);
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, s.target, False, NoEventMask, &event);
    XFlush(display);
}

void SendPosition(DragSession& s)
{
    if (s.waitingStatus)
    {
        // Moves that come before the answer are merged: rootX and rootY already hold the newest
        // place, and one message for it goes out from OnDragStatus.
        s.positionPending = true;
        return;
    }
    // The same packing OnXdndPosition takes apart: x 500, y 200 becomes 0x01F400C8. The mask keeps
    // a y from spilling into the x half.
    SendToTarget(s, s.backend->atoms.xdndPosition, 0, (s.rootX << 16) | (s.rootY & 0xFFFF),
                 static_cast<long>(s.time), static_cast<long>(s.backend->atoms.xdndActionCopy));
    s.waitingStatus = true;
    s.positionPending = false;
}

void OnDragStatus(DragSession& s, const XClientMessageEvent& status)
{
    // A late answer from a target the pointer has left must not decide for the present one.
    if (static_cast<::Window>(status.data.l[0]) != s.target) return;
    s.accepted = status.data.l[1] & 1;
    s.waitingStatus = false;
    // waitingStatus has to be cleared first, or SendPosition would merely mark the position
    // pending again.
    if (s.positionPending && !s.dropped) SendPosition(s);
}

void OnDragFinished(DragSession& s) { s.finished = true; }

void AnswerSelection(DragSession& s, const XSelectionRequestEvent& request)
{
    ::Display* display = s.backend->GetDisplay();
    const X11Backend::Atoms& atoms = s.backend->atoms;
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    // Old clients name no property; by convention the target's atom then serves as one.
    Atom property = request.property != None ? request.property : request.target;
    reply.xselection.property = property;
    if (request.target == atoms.uriList)
    {
        XChangeProperty(display, request.requestor, property, atoms.uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(s.uriList.data()),
                        static_cast<int>(s.uriList.size()));
    }
    else if (request.target == atoms.targets)
    {
        Atom targets[] = {atoms.targets, atoms.uriList};
        XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(targets), 2);
    }
    else
    {
        // None tells the requestor that the conversion was refused; the reply goes out all the
        // same, or it would wait in vain.
        reply.xselection.property = None;
    }
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
}
} // namespace

void X11Window::DragFiles(const std::vector<std::string>& paths, const std::string&, const Point&,
                          const Event& press, bool)
{
    // The clock runs during a drag: a timer that asks for another drag meanwhile is refused.
    if (paths.empty() || m_drag) return;
    const X11Backend::Atoms& atoms = m_backend.atoms;
    DragSession s;
    s.backend = &m_backend;
    s.source = m_window;
    s.uriList = MakeUriList(paths);
    s.time = static_cast<Time>(press.timestamp * 1000.0);
    XSetSelectionOwner(m_display, atoms.xdndSelection, m_window, CurrentTime);
    // The grab keeps motion and the release coming to this window wherever the pointer goes. If it
    // is refused the drag does not start, and m_drag has not been set yet.
    if (XGrabPointer(m_display, m_window, False, PointerMotionMask | ButtonReleaseMask, GrabModeAsync,
                     GrabModeAsync, None, None, CurrentTime) != GrabSuccess)
        return;
    XGrabKeyboard(m_display, m_window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    m_drag = &s;

    // The drag runs its own loop until the button goes up and the target has answered;
    // everything else is handled meanwhile as usual, and the run loop's timers keep firing
    // (the UI clock, which fills a rendered export's files while they are dragged).
    Runloop::Loop& loop = Runloop::GetMainLoop();
    // A step is the longest single wait. waited adds up steps in which no drag event came, so a
    // pointer that keeps moving does not use up the two minutes; finishing allows the target 3
    // seconds after the drop.
    constexpr double kStepMs = 50, kLimitMs = 120000, kFinishMs = 3000;
    double waited = 0, finishing = 0;
    Event release;
    release.type = EventType::kLeftMouseUp;
    release.clickCount = press.clickCount;
    bool released = false, decided = false;
    Time releaseTime = CurrentTime;
    double answering = 0;
    while (!s.finished && waited < kLimitMs && (!s.dropped || finishing < kFinishMs))
    {
        // At the release the target's answer to the last position decides; one still on its
        // way (a busy target) is waited for, within kFinishMs.
        if (released && !decided && (s.target == None || !s.waitingStatus || answering >= kFinishMs))
        {
            // The flag makes this run once. A dropped drag stays in the loop, as the target still
            // has to request the data and report XdndFinished; without a willing target the drag
            // ends here.
            decided = true;
            if (s.target != None && s.accepted && !s.waitingStatus)
            {
                SendToTarget(s, atoms.xdndDrop, 0, static_cast<long>(releaseTime), 0, 0);
                s.dropped = true;
            }
            else
            {
                if (s.target != None) SendToTarget(s, atoms.xdndLeave, 0, 0, 0, 0);
                break;
            }
        }
        // The wait ends by the time the next timer is due: 12 ms away gives 12, overdue gives 1,
        // and beyond 50 ms the loop comes round after 50.
        const double step = std::clamp(loop.FireTimers() - loop.Now(), 1.0, kStepMs);
        XEvent event;
        // Meanwhile the target's messages and its requests for the data pass through Handle and
        // change s, so the loop's conditions are looked at again after each step.
        if (!m_backend.GetConnection().WaitFor(IsDragEvent, &s, event, step, Runloop::XConnection::Others::kHandle))
        {
            waited += step;
            if (s.dropped) finishing += step;
            if (released && !decided) answering += step;
            continue;
        }
        if (event.type == MotionNotify && !released)
        {
            s.rootX = event.xmotion.x_root;
            s.rootY = event.xmotion.y_root;
            s.time = event.xmotion.time;
            long version = 0;
            ::Window target =
                FindDropTarget(m_display, m_backend.GetRoot(), atoms.xdndAware, s.rootX, s.rootY, version);
            if (target != s.target)
            {
                // The old target is told before the new one: leave, enter, then position. Answers
                // the old target still owes no longer count, so accepted and waitingStatus start
                // again.
                if (s.target != None) SendToTarget(s, atoms.xdndLeave, 0, 0, 0, 0);
                s.target = target;
                // The lower of the two versions is spoken: a target at 4 gets 4, one at 6 gets 5.
                // Shifted by 24 it fills the top byte and leaves bit 0 clear, as the one type fits
                // in the message.
                s.targetVersion = std::min(version, kXdndVersion);
                s.accepted = false;
                s.waitingStatus = false;
                if (target != None)
                    SendToTarget(s, atoms.xdndEnter, s.targetVersion << 24, static_cast<long>(atoms.uriList),
                                 0, 0);
            }
            if (s.target != None) SendPosition(s);
        }
        else if (event.type == ButtonRelease && !released)
        {
            released = true;
            release.timestamp = static_cast<double>(event.xbutton.time) / 1000.0;
            release.location = ToView(event.xbutton.x, event.xbutton.y);
            release.modifierFlags = FlagsFromState(event.xbutton.state);
            // The grabs end with the button, though the loop may still wait for the target: the
            // user has the pointer and keyboard back meanwhile.
            XUngrabPointer(m_display, CurrentTime);
            XUngrabKeyboard(m_display, CurrentTime);
            releaseTime = event.xbutton.time;
        }
        else if (event.type == KeyPress && !released)
        {
            KeySym sym = XkbKeycodeToKeysym(m_display, static_cast<KeyCode>(event.xkey.keycode), 0, 0);
            if (sym == XK_Escape)
            {
                if (s.target != None) SendToTarget(s, atoms.xdndLeave, 0, 0, 0, 0);
                break;
            }
        }
    }
    // s ends with this function, so Handle must stop using it before further events are handled.
    m_drag = nullptr;
    XUngrabPointer(m_display, CurrentTime);
    XUngrabKeyboard(m_display, CurrentTime);
    XFlush(m_display);
    // The release ended the drag here; the view still hears of it, so the press is over.
    if (released) Dispatch(release);
}

std::unique_ptr<Backend> CreateX11Backend(Runloop::XConnection& x) { return std::make_unique<X11Backend>(x); }
} // namespace Platform::Windowing
