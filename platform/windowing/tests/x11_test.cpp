// The Xlib backend on a private X server, checked by the X tools themselves.
#include "platform/runloop/application.h"
#include "platform/runloop/x_connection.h"
#include "platform/windowing/input_map.h"
#include "platform/windowing/windowing.h"
#include "testing/x11_fixture.h"
#include "testing/source_dir.h"

#include <gtest/gtest.h>

// After gtest: Xlib defines None, Bool and Status as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace Platform::Windowing
{
namespace
{
using Strings = std::vector<std::string>;

// "%g" drops trailing zeros, so whole coordinates appear as "280" and "-300" in the expected
// lines.
std::string Num(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// A content view that writes down what reaches it.
class RecordingView final : public View
{
public:
    Strings events;
    bool acceptDrops = true;
    std::vector<DragInfo> drops;

    // Click count and flags are added when they are not zero, so "MouseDragged 30 260" also states
    // that the event carried neither. Expected lists in the tests depend on this exact format.
    void Record(const std::string& name, const Event& e, bool withPlace = true)
    {
        std::string line = name;
        if (withPlace) line += " " + Num(e.location.x) + " " + Num(e.location.y);
        if (e.clickCount) line += " clicks " + std::to_string(e.clickCount);
        // Moves the four modifier bits down to a small number: Shift gives 1, Option 4 and Command
        // 8.
        if (e.modifierFlags) line += " flags " + std::to_string((e.modifierFlags >> 17) & 15);
        events.push_back(line);
    }
    // Writes the characters without modifiers first, then those with them, both in UTF-8, as in
    // "KeyDown A/A flags 1".
    void RecordKey(const std::string& name, const Event& e)
    {
        std::string line =
            name + " " + EncodeUtf8(e.charactersIgnoringModifiers) + "/" + EncodeUtf8(e.characters);
        if (e.modifierFlags) line += " flags " + std::to_string((e.modifierFlags >> 17) & 15);
        if (e.isARepeat) line += " repeat";
        events.push_back(line);
    }
    // Matches from the start of the line and keeps the order of arrival. "Mouse" therefore finds
    // MouseDown and MouseUp but not RightMouseDown, and "WindowDid" finds a whole family of
    // reports.
    Strings Only(const std::string& prefix) const
    {
        Strings found;
        for (const std::string& e : events)
            if (e.compare(0, prefix.size(), prefix) == 0) found.push_back(e);
        return found;
    }

    void MouseDown(const Event& e) override { Record("MouseDown", e); }
    void RightMouseDown(const Event& e) override { Record("RightMouseDown", e); }
    void MouseUp(const Event& e) override { Record("MouseUp", e); }
    void RightMouseUp(const Event& e) override { Record("RightMouseUp", e); }
    void MouseMoved(const Event& e) override { Record("MouseMoved", e); }
    void MouseDragged(const Event& e) override { Record("MouseDragged", e); }
    void MouseEntered(const Event& e) override { Record("MouseEntered", e); }
    void MouseExited(const Event& e) override { Record("MouseExited", e); }
    void ScrollWheel(const Event& e) override
    {
        events.push_back("ScrollWheel " + Num(e.deltaX) + " " + Num(e.deltaY));
    }
    void KeyDown(const Event& e) override { RecordKey("KeyDown", e); }
    bool PerformKeyEquivalent(const Event& e) override
    {
        // Returning false leaves the key unhandled, so a Command key shows up twice in the record:
        // here and then as a KeyDown.
        RecordKey("PerformKeyEquivalent", e);
        return false;
    }
    void KeyUp(const Event& e) override { RecordKey("KeyUp", e); }
    void FlagsChanged(const Event& e) override { Record("FlagsChanged", e, false); }
    void WindowDidBecomeKey() override { events.push_back("WindowDidBecomeKey"); }
    void WindowDidResignKey() override { events.push_back("WindowDidResignKey"); }
    void WindowDidMiniaturize() override { events.push_back("WindowDidMiniaturize"); }
    void WindowDidDeminiaturize() override { events.push_back("WindowDidDeminiaturize"); }
    void WindowDidMove() override { events.push_back("WindowDidMove"); }
    void FrameDidChange() override { events.push_back("FrameDidChange"); }
    void WindowDidExpose() override { events.push_back("WindowDidExpose"); }
    // The least content size the view needs now, given to the window as a resize starts.
    std::optional<Size> minimum;
    void ViewWillStartLiveResize() override
    {
        // With no minimum set this does nothing, so tests that do not ask for one see unchanged
        // hints. The view may also be without a window.
        if (NativeWindow* w = GetWindow(); w && minimum) w->SetMinContentSize(*minimum);
    }
    void UpdateTrackingAreas() override
    {
        // Tracking the whole frame puts the enter and exit reports at the window's own edge.
        if (NativeWindow* w = GetWindow()) w->SetTrackingRect(GetFrame());
    }
    // The answer given as a drag comes in decides whether the source is told yes; a test turns it
    // off to see the refusal.
    bool DraggingEntered(const DragInfo&) override { return acceptDrops; }
    bool PerformDragOperation(const DragInfo& drag) override
    {
        drops.push_back(drag);
        return true;
    }
    void ConcludeDragOperation(const DragInfo&) override { events.push_back("ConcludeDragOperation"); }
};

class RecordingHooks final : public WindowHooks
{
public:
    Strings calls;
    void SetStyleMask(NativeWindow& window, unsigned mask) override
    {
        // Recorded before the base class acts, so the call is noted ahead of whatever follows from
        // it.
        calls.push_back("SetStyleMask " + std::to_string(mask));
        WindowHooks::SetStyleMask(window, mask);
    }
    bool WindowShouldClose() override
    {
        calls.push_back("WindowShouldClose");
        // Refuses the close, which lets a test check that the window asks first and then stays.
        return false;
    }
};

class X11Windows : public Testing::X11Fixture
{
protected:
    void SetUp() override
    {
        Testing::X11Fixture::SetUp();
        // Fetched after the base set-up, since the backend depends on what has been selected
        // there.
        m_backend = &GetBackend();
    }
    void TearDown() override
    {
        // The windows must go first, while the things the base fixture set up for them are still
        // in place.
        m_windows.clear();
        Testing::X11Fixture::TearDown();
    }

    // A shown window of `width` x `height` whose content's top-left corner is at (x, y) from
    // the top left of the screen, with a recording view.
    NativeWindow& Show(int x, int y, int width, int height, unsigned mask = kStyleTitled | kStyleClosable)
    {
        // The window is given plain pointers to the view and the hooks, so all three are stored
        // together in m_windows and live until TearDown. They are attached before the size and
        // origin are set, and so the first frame and move reports are recorded too.
        auto view = std::make_unique<RecordingView>();
        auto hooks = std::make_unique<RecordingHooks>();
        std::unique_ptr<NativeWindow> window = m_backend->CreateWindow({}, mask);
        window->SetHooks(hooks.get());
        window->SetContentView(view.get());
        window->SetObserver(view.get());
        window->SetContentSize({double(width), double(height)});
        // Frame origins count upwards from the bottom of the 1080 pixel screen. A window 200 high
        // at y 50 gets 1080 - (50 + 200) = 830.
        window->SetFrameOrigin({double(x), 1080.0 - (y + height)});
        window->OrderFront();
        // The reference is taken before the pointer is moved away. It stays valid when m_windows
        // grows, because the window itself does not move in memory.
        NativeWindow& shown = *window;
        m_windows.push_back({std::move(view), std::move(hooks), std::move(window)});
        EXPECT_TRUE(Viewable(shown));
        return shown;
    }
    RecordingView& ViewOf(NativeWindow& window)
    {
        // The cast holds for windows made by Show, whose content view is a RecordingView. A window
        // created directly through the backend must not be passed here.
        return static_cast<RecordingView&>(*window.GetContentView());
    }
    RecordingHooks& HooksOf(NativeWindow& window) { return static_cast<RecordingHooks&>(*window.GetHooks()); }
    // The left button held down at (50, 50) in the window: the press a drag out starts from.
    Event HoldLeftButton(NativeWindow& window)
    {
        Do({"mousemove", "--window", Id(window), "50", "50"});
        Do({"mousedown", "1"});
        // Waiting for the report makes sure that the press has been handled before a drag starts
        // from it. An earlier MouseDown in the record would satisfy this at once.
        EXPECT_TRUE(Wait([&] { return !ViewOf(window).Only("MouseDown").empty(); }));
        Event press;
        press.type = EventType::kLeftMouseDown;
        return press;
    }
    // The id in decimal, a form that the X tools and the drop helper accept.
    std::string Id(NativeWindow& window) { return std::to_string(window.GetHandle()); }

    bool Viewable(NativeWindow& window)
    {
        return Wait(
            [&]
            {
                XWindowAttributes a;
                // Asks the server, not our own state. IsViewable requires that the ancestors are
                // mapped as well.
                return XGetWindowAttributes(m_x->GetDisplay(), window.GetHandle(), &a) &&
                       a.map_state == IsViewable;
            });
    }

    Backend* m_backend = nullptr;

private:
    // The order of the members matters: they are destroyed from last to first, so the window goes
    // before the hooks and the view it points to.
    struct Shown
    {
        std::unique_ptr<RecordingView> view;
        std::unique_ptr<RecordingHooks> hooks;
        std::unique_ptr<NativeWindow> window;
        ~Shown()
        {
            // A Shown that has been moved from holds no window, which happens when one is put into
            // the vector or the vector grows.
            if (window) window->SetContentView(nullptr);
        }
        Shown(std::unique_ptr<RecordingView> v, std::unique_ptr<RecordingHooks> h,
              std::unique_ptr<NativeWindow> w)
            : view(std::move(v)), hooks(std::move(h)), window(std::move(w))
        {
        }
        // The destructor above suppresses the implicit move, and the unique pointers rule out
        // copying, so the vector needs this one spelled out.
        Shown(Shown&&) = default;
    };
    std::vector<Shown> m_windows;
};

TEST_F(X11Windows, GeometryIsWhatWasAsked)
{
    NativeWindow& window = Show(100, 50, 320, 200);
    Testing::ToolResult info = Run({"xwininfo", "-id", Id(window)});
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_EQ(Testing::XwininfoField(info.output, "Absolute upper-left X"), 100);
    EXPECT_EQ(Testing::XwininfoField(info.output, "Absolute upper-left Y"), 50);
    EXPECT_EQ(Testing::XwininfoField(info.output, "Width"), 320);
    EXPECT_EQ(Testing::XwininfoField(info.output, "Height"), 200);
    // The tools count y from the top and we count from the bottom: 1080 - 50 - 200 = 830.
    EXPECT_TRUE(Wait([&] { return window.GetContentRect() == Rect{100, 830, 320, 200}; }));
    RecordingView& view = ViewOf(window);
    EXPECT_FALSE(view.Only("FrameDidChange").empty());
    EXPECT_FALSE(view.Only("WindowDidMove").empty());

    // Moved by someone else, the window says so and knows where it is.
    view.events.clear();
    Do({"windowmove", Id(window), "300", "400"});
    // The new top is 400, so the bottom edge lies at 1080 - 400 - 200 = 480.
    EXPECT_TRUE(Wait([&] { return window.GetContentRect() == Rect{300, 480, 320, 200}; }));
    // The whole record is compared, so a pure move must not report a frame change as well.
    EXPECT_EQ(view.events, (Strings{"WindowDidMove"}));
    Do({"windowsize", Id(window), "500", "250"});
    // A resize from outside keeps the top at 400 and lowers the bottom: 1080 - 400 - 250 = 430.
    EXPECT_TRUE(Wait([&] { return window.GetContentRect() == Rect{300, 430, 500, 250}; }));
    EXPECT_EQ(view.Only("FrameDidChange").size(), 1u);
    EXPECT_EQ(view.GetFrame(), (Rect{0, 0, 500, 250})) << "the content view fills the window";
}

// At twice the density the views count in whole points, so a window made an odd number of
// pixels wide or high reports the whole point that holds its last pixel, its top kept: the
// content then covers that pixel instead of leaving it undrawn.
TEST_F(X11Windows, AtTwiceTheDensityAnOddPixelSizeIsCoveredByWholePoints)
{
    ::Display* other = XOpenDisplay(s_server->GetDisplay().c_str());
    ASSERT_NE(other, nullptr);
    // 192 is twice the usual 96 dots per inch, which makes the scale factor 2.
    const std::string resources = "Xft.dpi:\t192\n";
    XChangeProperty(other, DefaultRootWindow(other), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
    XSync(other, False);
    // Takes the resource away again however the test ends, a failed ASSERT included, so that later
    // connections to the same server do not start at double density.
    struct Restore
    {
        ::Display* display;
        ~Restore()
        {
            XDeleteProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER);
            XCloseDisplay(display);
        }
    } restore{other};
    // A connection reads the resources when it opens.
    std::string error;
    // Going through the headless backend drops the present connection, so that selecting X11 opens
    // a new one. Selecting X11 alone would not show that the resource is read.
    ASSERT_TRUE(Platform::Runloop::SelectBackend(Platform::Runloop::Backend::kHeadless, "", error)) << error;
    ASSERT_TRUE(Platform::Runloop::SelectBackend(Platform::Runloop::Backend::kX11, s_server->GetDisplay(), error))
        << error;
    // Both pointers were obtained for the earlier connection and have to be fetched again.
    m_x = Platform::Runloop::GetXConnection();
    m_backend = &GetBackend();

    // Declared before the window, so it outlives it, and detached again at the end.
    RecordingView view;
    std::unique_ptr<NativeWindow> window = m_backend->CreateWindow({}, kStyleTitled | kStyleResizable);
    window->SetContentView(&view);
    window->SetContentSize({160, 100});
    // Its top 20 pixels below the screen's: 1080 - 20 - 200 pixels, 430 points, up from the bottom.
    window->SetFrameOrigin({0, 430});
    window->OrderFront();
    // In points the screen is 540 high. The top lies 10 points down and the content is 100 high,
    // so the bottom is at 540 - 10 - 100 = 430.
    EXPECT_TRUE(Wait([&] { return window->GetContentRect() == Rect{0, 430, 160, 100}; }));
    EXPECT_EQ(window->GetBackingScaleFactor(), 2);

    Do({"windowsize", std::to_string(window->GetHandle()), "321", "201"});
    // 321 x 201 pixels are 160.5 x 100.5 points, rounded up to 161 x 101. The top stays at 530, so
    // the bottom moves from 430 to 529 - 100 = 429.
    EXPECT_TRUE(Wait([&] { return window->GetContentRect() == Rect{0, 429, 161, 101}; }))
        << window->GetContentRect().width << " x " << window->GetContentRect().height;
    EXPECT_EQ(view.GetFrame(), (Rect{0, 0, 161, 101}));
    Do({"windowsize", std::to_string(window->GetHandle()), "320", "200"});
    // An even size gives the exact points back, so the rounding does not accumulate.
    EXPECT_TRUE(Wait([&] { return window->GetContentRect() == Rect{0, 430, 160, 100}; }));
    window->SetContentView(nullptr);
}

TEST_F(X11Windows, MouseButtonsWheelAndCrossings)
{
    NativeWindow& window = Show(100, 100, 400, 300);
    RecordingView& view = ViewOf(window);
    Do({"mousemove", "--window", Id(window), "10", "20"});
    // The first move brings its own reports; they have to arrive before the record is cleared, or
    // they would turn up in the list compared below.
    ASSERT_TRUE(Wait([&] { return !view.Only("MouseMoved").empty(); }));
    view.events.clear();
    Do({"click", "1"});
    // Long enough apart not to count as one double click.
    m_tools->Idle(0.6);
    // 30 ms between the two clicks is short enough for the second to count as 2.
    Do({"click", "--repeat", "2", "--delay", "30", "1"});
    Do({"click", "3"});
    // X reports the wheel as buttons: 4 is one step up and 5 one step down. They must appear as
    // ScrollWheel and not as presses.
    Do({"click", "4"});
    Do({"click", "5"});
    // The right click in between has ended the series, so this press counts as 1 again.
    Do({"mousedown", "1"});
    Do({"mousemove", "--window", Id(window), "30", "40"});
    Do({"mouseup", "1"});
    // The point is outside the window, and the exit is still given in its coordinates: 700 - 100 =
    // 600 across, and 300 - (700 - 100) = -300 up.
    Do({"mousemove", "700", "700"});
    ASSERT_TRUE(Wait([&] { return !view.Only("MouseExited").empty(); }));
    // Pointer y 20 from the top of a window 300 high is 280 from the bottom. Comparing the
    // complete list also proves that no extra move or enter report slipped in between.
    EXPECT_EQ(view.events, (Strings{
                               "MouseDown 10 280 clicks 1",
                               "MouseUp 10 280 clicks 1",
                               "MouseDown 10 280 clicks 1",
                               "MouseUp 10 280 clicks 1",
                               "MouseDown 10 280 clicks 2",
                               "MouseUp 10 280 clicks 2",
                               "RightMouseDown 10 280 clicks 1",
                               "RightMouseUp 10 280 clicks 1",
                               "ScrollWheel 0 1",
                               "ScrollWheel 0 -1",
                               "MouseDown 10 280 clicks 1",
                               "MouseDragged 30 260",
                               "MouseUp 30 260 clicks 1",
                               "MouseExited 600 -300",
                           }));
    Do({"mousemove", "--window", Id(window), "5", "5"});
    EXPECT_TRUE(Wait([&] { return !view.Only("MouseEntered").empty(); }));
}

TEST_F(X11Windows, KeysWithTextRepeatAndModifiers)
{
    NativeWindow& window = Show(0, 0, 200, 100);
    RecordingView& view = ViewOf(window);
    window.MakeKeyAndOrderFront();
    // Typed keys go to the window with the focus, so nothing may be typed before this holds.
    ASSERT_TRUE(Wait([&] { return window.IsKeyWindow(); }));
    EXPECT_EQ(view.events.back(), "WindowDidBecomeKey");
    // Keys for letters the keyboard map lacks, bound before typing: xdotool would rebind a
    // key for each letter and back, faster than any client can follow.
    ::Display* d = m_x->GetDisplay();
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(d, &minCode, &maxCode);
    // The last value follows X's rule for characters without a named symbol: 0x1000000 plus the
    // code point, here U+1F3B9.
    KeySym extra[] = {XK_eacute, XK_EuroSign, XK_Greek_alpha, 0x101F3B9};
    // Takes the four highest key codes, from maxCode downwards, one symbol to each.
    for (int i = 0; i < 4; ++i)
        XChangeKeyboardMapping(d, maxCode - i, 1, &extra[i], 1);
    XSync(d, False);
    // The sync has put the new map into the server; the pause lets clients take notice of it
    // before the first key.
    m_tools->Idle(0.2);
    view.events.clear();
    Do({"key", "a", "shift+a", "Return", "BackSpace", "Delete", "F1", "Up", "shift+Tab", "KP_Enter"});
    Do({"key", "eacute", "EuroSign", "Greek_alpha", "U1F3B9"});
    Do({"key", "ctrl+q"});
    Do({"key", "alt+b"});
    // Releases are left out so that the list stays with presses, key equivalents and modifier
    // changes in their order.
    Strings keys;
    for (const std::string& e : view.events)
        if (e.rfind("KeyDown", 0) == 0 || e.rfind("PerformKeyEquivalent", 0) == 0 || e.rfind("Flags", 0) == 0)
            keys.push_back(e);
    // The three-byte entries are private-use characters: Delete is U+F728, F1 is U+F704 and Up is
    // U+F700. Shift+Tab arrives as 25 and the keypad's Enter as 3. Note that a modifier is
    // reported before the key it applies to, and its release after it.
    EXPECT_EQ(keys, (Strings{
                        "KeyDown a/a",
                        "FlagsChanged flags 1",
                        "KeyDown A/A flags 1",
                        "FlagsChanged",
                        "KeyDown \r/\r",
                        "KeyDown \x7f/\x7f",
                        "KeyDown \xef\x9c\xa8/\xef\x9c\xa8",
                        "KeyDown \xef\x9c\x84/\xef\x9c\x84",
                        "KeyDown \xef\x9c\x80/\xef\x9c\x80",
                        "FlagsChanged flags 1",
                        "KeyDown \x19/\x19 flags 1",
                        "FlagsChanged",
                        "KeyDown \x03/\x03",
                        "KeyDown \xc3\xa9/\xc3\xa9",
                        "KeyDown \xe2\x82\xac/\xe2\x82\xac",
                        "KeyDown \xce\xb1/\xce\xb1",
                        "KeyDown \xf0\x9f\x8e\xb9/\xf0\x9f\x8e\xb9",
                        // Control is Command: the key goes to the key equivalents first, and
                        // keeps its letter.
                        "FlagsChanged flags 8",
                        "PerformKeyEquivalent q/q flags 8",
                        "KeyDown q/q flags 8",
                        "FlagsChanged",
                        "FlagsChanged flags 4",
                        "KeyDown b/b flags 4",
                        "FlagsChanged",
                    }));
    EXPECT_EQ(view.Only("KeyUp \r"), (Strings{"KeyUp \r/\r"}));

    // A held key repeats: one press, then presses marked as repeats, one release.
    view.events.clear();
    Do({"keydown", "x"});
    // Waits for the server's own auto-repeat, whose delay decides how long this takes.
    EXPECT_TRUE(Wait([&] { return view.Only("KeyDown").size() >= 2; })) << "the server did not repeat the key";
    Do({"keyup", "x"});
    Strings down = view.Only("KeyDown");
    ASSERT_GE(down.size(), 2u) << "the server did not repeat the key";
    EXPECT_EQ(down.front(), "KeyDown x/x");
    EXPECT_EQ(down.back(), "KeyDown x/x repeat");
    // X can report a repeat as a release followed by a press. Those releases must be swallowed, so
    // that the real one is the single KeyUp.
    EXPECT_EQ(view.Only("KeyUp"), (Strings{"KeyUp x/x"}));

    // Focus goes elsewhere.
    XSetInputFocus(m_x->GetDisplay(), PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(m_x->GetDisplay(), False);
    // The focus now follows the pointer's root window and belongs to no window of ours, which has
    // to end the key state.
    EXPECT_TRUE(Wait([&] { return !window.IsKeyWindow(); }));
    EXPECT_EQ(view.events.back(), "WindowDidResignKey");
}

TEST_F(X11Windows, CloseButtonMinimiseAndFullScreen)
{
    // The four flags together make 15, the number that the style mask calls below are compared
    // with.
    NativeWindow& window =
        Show(50, 60, 300, 200, kStyleTitled | kStyleClosable | kStyleMiniaturizable | kStyleResizable);
    RecordingView& view = ViewOf(window);
    RecordingHooks& hooks = HooksOf(window);
    ::Display* d = m_x->GetDisplay();

    // The window manager's close button: the window asks and stays.
    XEvent close{};
    // Builds the message a window manager sends for its close button: type WM_PROTOCOLS, with
    // WM_DELETE_WINDOW as the first word. Format 32 makes the data count as longs.
    close.xclient.type = ClientMessage;
    close.xclient.window = window.GetHandle();
    close.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    // With an empty event mask the server delivers to the client that created the window, which is
    // our connection.
    XSendEvent(d, window.GetHandle(), False, NoEventMask, &close);
    XSync(d, False);
    EXPECT_TRUE(Wait([&] { return !hooks.calls.empty(); }));
    EXPECT_EQ(hooks.calls, (Strings{"WindowShouldClose"}));
    EXPECT_TRUE(Viewable(window));

    view.events.clear();
    window.Miniaturize();
    EXPECT_TRUE(Wait([&] { return window.IsMiniaturized(); }));
    window.Deminiaturize();
    EXPECT_TRUE(Wait([&] { return !window.IsMiniaturized() && Viewable(window); }));
    // The prefix would also match move, expose and key reports, so this states that minimising and
    // coming back produce these two and nothing else of that family.
    EXPECT_EQ(view.Only("WindowDid"), (Strings{"WindowDidMiniaturize", "WindowDidDeminiaturize"}));

    hooks.calls.clear();
    window.ToggleFullScreen();
    // There is no wait before this check: the hook has to be called within ToggleFullScreen
    // itself.
    EXPECT_EQ(hooks.calls, (Strings{"SetStyleMask " + std::to_string(15 | kStyleFullScreen)}));
    EXPECT_TRUE(Wait([&] { return window.GetContentRect() == Rect{0, 0, 1920, 1080}; }));
    Testing::ToolResult info = Run({"xwininfo", "-id", Id(window)});
    EXPECT_EQ(Testing::XwininfoField(info.output, "Width"), 1920);
    Testing::ToolResult state = Run({"xprop", "-id", Id(window), "_NET_WM_STATE"});
    EXPECT_NE(state.output.find("_NET_WM_STATE_FULLSCREEN"), std::string::npos) << state.output;
    window.ToggleFullScreen();
    // Leaving full screen restores the earlier place, 1080 - 60 - 200 = 820 from the bottom, and
    // the earlier size.
    EXPECT_TRUE(Wait([&] { return window.GetContentRect() == Rect{50, 820, 300, 200}; }));
    EXPECT_EQ(hooks.calls.back(), "SetStyleMask 15");
}

// The renderer draws into a child window of the content window, made on the connection and
// known to it while it lives: the view hears of the child's lost pixels. A report still queued
// for a child that has gone is dropped, with no request about a window the server no longer has.
TEST_F(X11Windows, LostPixelsOfAKnownChildReachTheViewAndAGoneChildsAreDropped)
{
    NativeWindow& window = Show(200, 200, 300, 200);
    ::Display* display = m_x->GetDisplay();
    const ::Window content = static_cast<::Window>(window.GetHandle());
    // Mapped in a shown window: its first report is queued once the server has answered.
    // Apart, so that one going uncovers nothing of the other.
    auto child = [&](int x)
    {
        XSetWindowAttributes attributes{};
        // The child asks for exposures itself; the content window's own event mask does not cover
        // it.
        attributes.event_mask = ExposureMask;
        const ::Window made = XCreateWindow(display, content, x, 0, 100, 100, 0, CopyFromParent, InputOutput,
                                            CopyFromParent, CWEventMask, &attributes);
        // Registered before it is mapped, so that its first exposure already finds a known parent.
        m_x->AddChildWindow(made, content);
        XMapWindow(display, made);
        // After this round trip the exposure caused by mapping is in our queue but has not been
        // handled.
        XSync(display, False);
        return made;
    };
    const ::Window live = child(0);
    EXPECT_EQ(m_x->GetParentWindow(live), content);
    EXPECT_TRUE(Wait([&] { return !ViewOf(window).Only("WindowDidExpose").empty(); }));

    ViewOf(window).events.clear();
    // The count covers the connection's whole life, so the test compares it with the value before
    // instead of with 0.
    const unsigned long errors = Runloop::XConnection::GetErrorCount();
    const ::Window gone = child(150);
    // Forgotten first and destroyed second, while its exposure is still queued. That leaves Pump a
    // report for a window that neither we nor the server know any longer.
    m_x->RemoveChildWindow(gone);
    XDestroyWindow(display, gone);
    XSync(display, False);
    Pump();
    // A request about the missing window would fail later, when the server answers. This round
    // trip brings such an error in before the count is compared.
    XSync(display, False);
    EXPECT_EQ(m_x->GetParentWindow(gone), 0u);
    EXPECT_EQ(Runloop::XConnection::GetErrorCount(), errors);
    EXPECT_TRUE(ViewOf(window).Only("WindowDidExpose").empty());
    m_x->RemoveChildWindow(live);
    XDestroyWindow(display, live);
}

TEST_F(X11Windows, HintsLevelsAndChildren)
{
    NativeWindow& plain = Show(0, 0, 100, 80, kStyleBorderless);
    NativeWindow& titled = Show(200, 0, 120, 90, kStyleTitled | kStyleClosable | kStyleResizable);
    Testing::ToolResult motif = Run({"xprop", "-id", Id(plain), "-notype", "32c", "_MOTIF_WM_HINTS"});
    // The first 3 marks the functions and decorations fields as set, and the third number, the
    // decorations, is 0.
    EXPECT_NE(motif.output.find("= 3, 4, 0, 0, 0"), std::string::npos) << "no decorations: " << motif.output;
    Testing::ToolResult hints = Run({"xprop", "-id", Id(plain), "WM_NORMAL_HINTS"});
    // Without the resizable style the maximum is held at the content size, so a window manager
    // offers no resizing. The resizable window below has no maximum at all.
    EXPECT_NE(hints.output.find("program specified maximum size: 100 by 80"), std::string::npos)
        << hints.output;
    Testing::ToolResult resizable = Run({"xprop", "-id", Id(titled), "WM_NORMAL_HINTS"});
    EXPECT_EQ(resizable.output.find("maximum size"), std::string::npos) << resizable.output;
    titled.SetMinContentSize({60, 40});
    resizable = Run({"xprop", "-id", Id(titled), "WM_NORMAL_HINTS"});
    EXPECT_NE(resizable.output.find("program specified minimum size: 60 by 40"), std::string::npos)
        << resizable.output;

    plain.SetLevel(101);
    Testing::ToolResult state = Run({"xprop", "-id", Id(plain), "_NET_WM_STATE"});
    EXPECT_NE(state.output.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state.output;

    // Becoming a child window shows up as WM_TRANSIENT_FOR naming the parent, and removing the
    // child has to delete the property again.
    titled.AddChildWindow(plain);
    Testing::ToolResult transient = Run({"xprop", "-id", Id(plain), "WM_TRANSIENT_FOR"});
    char hex[32];
    // xprop prints window ids in hexadecimal, unlike the decimal form that Id gives.
    std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(titled.GetHandle()));
    EXPECT_NE(transient.output.find(hex), std::string::npos) << transient.output;
    titled.RemoveChildWindow(plain);
    transient = Run({"xprop", "-id", Id(plain), "WM_TRANSIENT_FOR"});
    EXPECT_NE(transient.output.find("not found"), std::string::npos) << transient.output;

    // The dash is outside Latin-1, so the title has to reach _NET_WM_NAME as UTF-8.
    plain.SetTitle("Tessaline \xe2\x80\x94 Sampler");
    Testing::ToolResult name = Run({"xprop", "-id", Id(plain), "_NET_WM_NAME"});
    EXPECT_NE(name.output.find("Tessaline \xe2\x80\x94 Sampler"), std::string::npos) << name.output;

    Testing::ToolResult pid = Run({"xprop", "-id", Id(plain), "_NET_WM_PID"});
    EXPECT_NE(pid.output.find("= " + std::to_string(getpid())), std::string::npos) << pid.output;
}

// The content's minimum grows after the window is shown (a side bar comes in): the pointer
// leaving for the frame, where a resize starts, leaves the new minimum in the hints.
TEST_F(X11Windows, TheMinimumTheContentNeedsNowIsInTheHintsWhenThePointerLeaves)
{
    NativeWindow& window = Show(100, 100, 400, 300, kStyleTitled | kStyleClosable | kStyleResizable);
    RecordingView& view = ViewOf(window);
    Do({"mousemove", "--window", Id(window), "10", "20"});
    ASSERT_TRUE(Wait([&] { return !view.Only("MouseEntered").empty(); })) << "shown, its map handled";
    // Set after the window is up, so the value can reach the hints only through
    // ViewWillStartLiveResize.
    view.minimum = Size{320, 240};
    Do({"mousemove", "700", "700"});
    ASSERT_TRUE(Wait([&] { return !view.Only("MouseExited").empty(); }));
    Testing::ToolResult hints = Run({"xprop", "-id", Id(window), "WM_NORMAL_HINTS"});
    EXPECT_NE(hints.output.find("program specified minimum size: 320 by 240"), std::string::npos) << hints.output;

}

// With no window manager to keep it there, a window on top goes back over every window
// brought to front after it (the program's window made anew when its UI restarts).
TEST_F(X11Windows, WithoutAWindowManagerAWindowOnTopStaysAboveOnesBroughtToFront)
{
    NativeWindow& top = Show(0, 0, 100, 80, kStyleBorderless);
    top.SetLevel(101);
    NativeWindow& first = Show(50, 40, 100, 80);
    NativeWindow& second = Show(80, 60, 100, 80);
    // Brings the older of the two plain windows over the newer one, and the top window must still
    // end above both.
    first.OrderFront();
    // The server's stacking order, lowest first.
    const auto stacking = [&]
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        // The server lists children from the bottom to the top, which gives the order compared
        // below.
        XQueryTree(m_x->GetDisplay(), DefaultRootWindow(m_x->GetDisplay()), &root, &parent, &children, &count);
        std::vector<::Window> order(children, children + count);
        if (children) XFree(children);
        // Other windows may also sit on the root, so the list is reduced to our three with their
        // order kept.
        std::vector<std::uintptr_t> ours;
        for (::Window w : order)
            for (NativeWindow* n : {&top, &first, &second})
                if (n->GetHandle() == w) ours.push_back(w);
        return ours;
    };
    // From the bottom: second, first, then top, although first was the last to be brought forward.
    EXPECT_EQ(stacking(), (std::vector<std::uintptr_t>{second.GetHandle(), first.GetHandle(), top.GetHandle()}));
}

TEST_F(X11Windows, AHandleIsKnownToOtherConnectionsAtOnce)
{
    // A plug-in editor gets the id and opens its own connection before we flush again.
    std::unique_ptr<NativeWindow> window = m_backend->CreateWindow({}, kStyleTitled);
    // Nothing is pumped or synced by the test between creating the window and this call, so
    // CreateWindow itself has to have sent the request to the server.
    Testing::ToolResult info = Run({"xwininfo", "-id", Id(*window)});
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("Map State: IsUnMapped"), std::string::npos) << info.output;
}

TEST_F(X11Windows, EmbeddedInAnotherProgramsWindowItFillsItFromTheTopLeft)
{
    // The host's window: white, 300 x 200, shown, made on a connection of its own.
    ::Display* other = XOpenDisplay(s_server->GetDisplay().c_str());
    ASSERT_NE(other, nullptr);
    const int screen = DefaultScreen(other);
    // White, because the editor's background is black: each pixel then shows which of the two
    // windows covers it.
    const ::Window host = XCreateSimpleWindow(other, RootWindow(other, screen), 40, 30, 300, 200, 0, 0,
                                              WhitePixel(other, screen));
    XMapWindow(other, host);
    XSync(other, False);
    auto parentOf = [&](::Window window)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(other, window, &root, &parent, &children, &count);
        if (children) XFree(children);
        return parent;
    };
    auto hostPixel = [&](int x, int y)
    {
        XImage* image = XGetImage(other, host, x, y, 1, 1, AllPlanes, ZPixmap);
        unsigned long pixel = image ? XGetPixel(image, 0, 0) : ~0ul;
        if (image) XDestroyImage(image);
        // Keeps the 24 colour bits, since the upper bits of a pixel value may hold anything.
        return pixel & 0xffffff;
    };
    ASSERT_TRUE(Wait([&] { return hostPixel(10, 10) == 0xffffff; }));

    // Shown at a place of its own first, so the test can see that embedding moves it to the host's
    // corner.
    NativeWindow& editor = Show(500, 400, 120, 80, kStyleTitled | kStyleClosable);
    const ::Window id = static_cast<::Window>(editor.GetHandle());
    editor.EmbedIn(host);
    EXPECT_EQ(editor.GetEmbedder(), host);
    EXPECT_TRUE(editor.IsVisible());
    EXPECT_EQ(parentOf(id), host);
    auto geometry = [&]
    {
        // Positions are relative to the parent, so 0, 0 means the host's top-left corner and not
        // the screen's.
        XWindowAttributes a{};
        XGetWindowAttributes(other, id, &a);
        return std::vector<int>{a.x, a.y, a.width, a.height, a.map_state};
    };
    EXPECT_TRUE(Wait([&] { return geometry() == std::vector<int>({0, 0, 120, 80, IsViewable}); }))
        << geometry()[0] << "," << geometry()[1] << " " << geometry()[2] << "x" << geometry()[3];
    // Its black background shows in the host's window, and only over its own rectangle.
    EXPECT_TRUE(Wait([&] { return hostPixel(10, 10) == 0 && hostPixel(119, 79) == 0; }));
    // Just outside the 120 x 80 editor: 130 lies past its width, and 90 in the next check lies
    // past its height.
    EXPECT_EQ(hostPixel(130, 10), 0xffffffu);
    EXPECT_EQ(hostPixel(10, 90), 0xffffffu);

    // A new size keeps the corner.
    editor.SetContentSize({200, 150});
    EXPECT_TRUE(Wait([&] { return geometry() == std::vector<int>({0, 0, 200, 150, IsViewable}); }));
    // This point was outside the old 120 x 80 and is inside 200 x 150, so black here proves that
    // the new area is drawn.
    EXPECT_TRUE(Wait([&] { return hostPixel(150, 120) == 0; }));

    // Passing 0 undoes the embedding: the window returns to the root, unmapped, and the host's own
    // white shows again.
    editor.EmbedIn(0);
    EXPECT_EQ(editor.GetEmbedder(), 0u);
    EXPECT_FALSE(editor.IsVisible());
    EXPECT_TRUE(Wait([&] { return parentOf(id) == RootWindow(other, screen) && geometry()[4] == IsUnmapped; }));
    EXPECT_TRUE(Wait([&] { return hostPixel(10, 10) == 0xffffff; }));
    XDestroyWindow(other, host);
    XCloseDisplay(other);
}

TEST_F(X11Windows, CaptureMatchesXwd)
{
    NativeWindow& window = Show(10, 10, 64, 48);
    ::Display* d = m_x->GetDisplay();
    // Paint from another connection, as another client (the renderer) would.
    ::Display* painter = XOpenDisplay(s_server->GetDisplay().c_str());
    ASSERT_NE(painter, nullptr);
    GC gc = XCreateGC(painter, window.GetHandle(), 0, nullptr);
    const unsigned long colours[] = {0xff0000, 0x00ff00, 0x0000ff, 0x123456};
    for (int i = 0; i < 4; ++i)
    {
        XSetForeground(painter, gc, colours[i]);
        // Four stripes 16 wide, each starting 8 rows lower than the one before. The uneven shape
        // would give away a capture that is flipped or shifted.
        XFillRectangle(painter, window.GetHandle(), gc, i * 16, i * 8, 16, 48 - i * 8);
    }
    // The paint must have reached the server before the capture is taken on the other connection.
    XSync(painter, False);
    XFreeGC(painter, gc);
    XCloseDisplay(painter);
    XSync(d, False);

    std::optional<Image> capture = window.CaptureContent();
    ASSERT_TRUE(capture);
    ASSERT_EQ(capture->width, 64);
    ASSERT_EQ(capture->height, 48);
    Testing::ToolResult dump = Run({"xwd", "-silent", "-id", Id(window)});
    ASSERT_EQ(dump.status, 0) << dump.output;
    Testing::XwdImage xwd = Testing::ReadXwd(dump.output);
    ASSERT_TRUE(xwd.error.empty()) << xwd.error;
    ASSERT_EQ(xwd.width, 64);
    ASSERT_EQ(xwd.height, 48);
    int differing = 0;
    for (int i = 0; i < 64 * 48; ++i)
    {
        // Rows are stepped by bytesPerRow, which may be more than 64 * 4. Our bytes run blue,
        // green, red, while the dump's run red, green, blue, hence the crossed indices below.
        const std::uint8_t* ours = &capture->bytes[std::size_t(i / 64) * capture->bytesPerRow + (i % 64) * 4];
        if (ours[2] != xwd.rgb[i * 3] || ours[1] != xwd.rgb[i * 3 + 1] || ours[0] != xwd.rgb[i * 3 + 2])
            ++differing;
    }
    EXPECT_EQ(differing, 0);
    // Column 60, row 47 lies in the fourth stripe, whose colour 0x123456 has green 0x34. Two
    // images that were both blank would agree above but fail here.
    EXPECT_EQ(xwd.rgb[(47 * 64 + 60) * 3 + 1], 0x34) << "the last stripe is there";

    window.Miniaturize();
    EXPECT_TRUE(Wait([&] { return window.IsMiniaturized(); }));
    EXPECT_FALSE(window.CaptureContent()) << "a hidden window has nothing to show";
}

TEST_F(X11Windows, AWindowPastTheScreensEdgeCapturesWhatIsOnIt)
{
    // The screen is 1920 x 1080: each window has only a corner on it.
    struct Case
    {
        int x, y;
        int firstColumn, lastColumn, firstRow, lastRow; // on the screen
    };
    // At 1900, 1060 the screen ends after 20 columns and 20 rows, so 0 to 19 are on it. At -30,
    // -20 the first 30 columns and 20 rows are off it, which leaves columns 30 to 63 and rows 20
    // to 47.
    for (const Case c : {Case{1900, 1060, 0, 19, 0, 19}, Case{-30, -20, 30, 63, 20, 47}})
    {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        NativeWindow& window = Show(c.x, c.y, 64, 48);
        ::Display* d = m_x->GetDisplay();
        int left = 0, top = 0;
        ::Window child = 0;
        // The expected ranges hold only if the window really stands where it was asked to, so its
        // position is read from the server first.
        XTranslateCoordinates(d, window.GetHandle(), DefaultRootWindow(d), 0, 0, &left, &top, &child);
        ASSERT_EQ(left, c.x);
        ASSERT_EQ(top, c.y);
        ::Display* painter = XOpenDisplay(s_server->GetDisplay().c_str());
        ASSERT_NE(painter, nullptr);
        GC gc = XCreateGC(painter, window.GetHandle(), 0, nullptr);
        XSetForeground(painter, gc, 0x123456);
        XFillRectangle(painter, window.GetHandle(), gc, 0, 0, 64, 48);
        XSync(painter, False);
        XFreeGC(painter, gc);
        XCloseDisplay(painter);
        XSync(d, False);

        std::optional<Image> capture = window.CaptureContent();
        ASSERT_TRUE(capture) << "a window partly on the screen is read where it is on it";
        ASSERT_EQ(capture->width, 64);
        ASSERT_EQ(capture->height, 48);
        int wrong = 0;
        for (int row = 0; row < 48; ++row)
            for (int column = 0; column < 64; ++column)
            {
                const std::uint8_t* p = &capture->bytes[std::size_t(row) * capture->bytesPerRow + column * 4];
                const bool shown = column >= c.firstColumn && column <= c.lastColumn && row >= c.firstRow && row <= c.lastRow;
                // The capture keeps its full 64 x 48 size. Pixels off the screen come out black,
                // and alpha is 255 for both kinds.
                const std::uint32_t expected = shown ? 0x123456u : 0u;
                if ((std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]) != expected || p[3] != 255) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(X11Windows, DropsThroughXdnd)
{
    NativeWindow& window = Show(100, 100, 300, 200);
    RecordingView& view = ViewOf(window);
    // Runs the helper as another program would drop at root position 150, 120, and gives back its
    // exit status: 0 when the drop was taken, 2 when it was refused.
    auto drop = [&](std::vector<std::string> args)
    {
        args.insert(args.begin(), {TESSALINE_XDND_SOURCE, s_server->GetDisplay(), Id(window), "150", "120"});
        return Run(args).status;
    };
    // Not registered for drops yet: refused.
    EXPECT_EQ(drop({"files", "/tmp/a.wav"}), 2);
    window.RegisterForDraggedTypes(kDragFileNames | kDragRichText | kDragText);
    Testing::ToolResult aware = Run({"xprop", "-id", Id(window), "XdndAware"});
    EXPECT_NE(aware.output.find("XdndAware(ATOM)"), std::string::npos) << aware.output;

    EXPECT_EQ(drop({"files", "/tmp/one.wav", "/tmp/two words \xc3\xa9.aif"}), 0);
    EXPECT_EQ(drop({"text", "caf\xc3\xa9 \xe2\x82\xac"}), 0);
    EXPECT_EQ(drop({"rich", "{\\rtf1 x}"}), 0);
    ASSERT_EQ(view.drops.size(), 3u);
    EXPECT_EQ(view.drops[0].fileNames, (Strings{"/tmp/one.wav", "/tmp/two words \xc3\xa9.aif"}));
    // The root position becomes a place in the window, counted from the bottom: 150 - 100 = 50 and
    // 200 - (120 - 100) = 180.
    EXPECT_EQ(view.drops[0].location, (Point{50, 180}));
    EXPECT_FALSE(view.drops[0].text);
    EXPECT_EQ(view.drops[1].text.value_or("none"), "caf\xc3\xa9 \xe2\x82\xac");
    // Rich text is reported as present and is kept apart from plain text, which stays empty.
    EXPECT_TRUE(view.drops[2].richText);
    EXPECT_FALSE(view.drops[2].text);
    // One conclusion for each drop taken; the refused one before them must not add another.
    EXPECT_EQ(view.Only("Conclude").size(), 3u);

    view.acceptDrops = false;
    EXPECT_EQ(drop({"files", "/tmp/a.wav"}), 2) << "a view that does not want the drag refuses it";
}

TEST_F(X11Windows, DraggingFilesOutToAnotherWindow)
{
    NativeWindow& source = Show(0, 0, 200, 200);
    NativeWindow& target = Show(400, 0, 200, 200);
    target.RegisterForDraggedTypes(kDragFileNames);
    RecordingView& from = ViewOf(source);
    RecordingView& to = ViewOf(target);
    const Event press = HoldLeftButton(source);
    // The pointer travels to the other window and lets go while the drag runs.
    Testing::RunX(s_server->GetDisplay(),
                  {"sh", "-c",
                   "(sleep 0.3; xdotool mousemove 450 60; sleep 0.2; xdotool mousemove 460 70;"
                   " sleep 0.3; xdotool mouseup 1) >/dev/null 2>&1 &"});
    // DragFiles runs a loop of its own until the drag ends, so the script that moves the pointer
    // had to be started in the background before this call.
    source.DragFiles({"/tmp/out one.wav", "/tmp/out2.wav"}, "/tmp/out one.wav", {50, 150}, press, true);
    // Checked without a wait: the drop has to be delivered by the time DragFiles returns.
    ASSERT_EQ(to.drops.size(), 1u);
    EXPECT_EQ(to.drops[0].fileNames, (Strings{"/tmp/out one.wav", "/tmp/out2.wav"}));
    // The last move went to 460, 70, which is 460 - 400 = 60 across and 200 - 70 = 130 up in the
    // target.
    EXPECT_EQ(to.drops[0].location, (Point{60, 130}));
    EXPECT_EQ(from.Only("MouseUp").size(), 1u) << "the press ends with the drag";
}

// Another program reads the dropped files at the drop. A rendered export's files are filled by
// the UI clock (a run loop timer here) while the user holds the drag, so the clock must run
// inside the drag's own loop.
TEST_F(X11Windows, TheClockRunsDuringADragSoAnotherProgramReadsFilledFiles)
{
    NativeWindow& source = Show(0, 0, 200, 200);
    RecordingView& from = ViewOf(source);
    std::string folder = std::filesystem::temp_directory_path().string() + "/xdnd-out-XXXXXX";
    // mkdtemp replaces the X characters in the string itself, so folder holds the real name
    // afterwards.
    ASSERT_TRUE(mkdtemp(folder.data()));
    // Removes the folder on each way out of the test, a failed ASSERT included.
    struct Gone
    {
        std::string path;
        ~Gone() { std::filesystem::remove_all(path); }
    } gone{folder};
    const std::string file = folder + "/Loop one.wav", out = folder + "/dropped";
    // The file exists but is empty when the drag starts. Its content can come only from the timer
    // below.
    std::ofstream(file, std::ios::binary).flush();
    // The paths are handed over as shell parameters and not pasted into the script, so spaces in
    // them do no harm. The exit status is written once the helper has ended.
    Testing::RunX(s_server->GetDisplay(),
                  {"sh", "-c",
                   "(\"$0\" \"$1\" 400 0 200 200 \"$2\"; echo $? > \"$2.status\") >/dev/null 2>&1 &",
                   TESSALINE_XDND_TARGET, s_server->GetDisplay(), out});
    ASSERT_TRUE(Wait([&] { return std::ifstream(out + ".ready").good(); })) << "the target's window is up";

    // Passed to the timer by address, so it has to stay alive until the timer is removed.
    struct Render
    {
        std::string path;
        std::string audio;
        int ticks = 0;
    } render{file, std::string(96 * 1024, 'a'), 0};
    // A repeat of 23 does not divide the 4096 byte blocks the helper reads in: 4096 leaves 2 over.
    // A lost or swapped block would therefore change the letters that follow.
    for (size_t i = 0; i < render.audio.size(); ++i)
        render.audio[i] = char('a' + i % 23);
    Runloop::Loop& loop = Runloop::GetMainLoop();
    // The callback captures nothing and gets its state through the context pointer. It first fires
    // after 25 ms and then every 25 ms.
    const Runloop::TimerId clock = loop.AddTimer(
        loop.Now() + 25, 25,
        [](Runloop::TimerId, void* context)
        {
            auto& r = *static_cast<Render*>(context);
            // Writes on the first tick alone. The temporary stream is closed at the end of the
            // statement, so the complete content is on disk when the callback returns.
            if (r.ticks++ == 0) std::ofstream(r.path, std::ios::binary) << r.audio;
        },
        &render);

    const Event press = HoldLeftButton(source);
    // Over the target, the pointer lets go once the file is written (or after a long while
    // without it, when the clock is stopped).
    Testing::RunX(s_server->GetDisplay(),
                  {"sh", "-c",
                   "(sleep 0.3; xdotool mousemove 450 60; sleep 0.2; xdotool mousemove 460 70; i=0;"
                   " while [ ! -s \"$0\" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done;"
                   " xdotool mousemove 465 75; sleep 0.3; xdotool mouseup 1) >/dev/null 2>&1 &",
                   file});
    // The script lets go once the file has content, or after 400 waits of 0.05 s, about 20
    // seconds. A stopped clock thus fails the checks below instead of hanging the test.
    source.DragFiles({file}, file, {50, 150}, press, true);
    loop.RemoveTimer(clock);
    EXPECT_GT(render.ticks, 0) << "the clock ran while the drag did";
    EXPECT_TRUE(from.Only("MouseDragged").empty()) << "the drag's input stays with the drag";

    // The target may still be copying when the drag ends; its status file appears after it has
    // exited.
    ASSERT_TRUE(Wait([&] { return std::ifstream(out + ".status").good(); }));
    std::string status;
    std::ifstream(out + ".status") >> status;
    EXPECT_EQ(status, "0") << "the target took the drop";
    // The helper stores the first dropped file as ".1".
    std::ifstream copy(out + ".1", std::ios::binary);
    const std::string read((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>());
    EXPECT_EQ(read.size(), render.audio.size()) << "the bytes the target read at the drop";
    // Compared as a truth value so that a difference does not print 96 KB; the size check above
    // gives the readable hint.
    EXPECT_TRUE(read == render.audio);
}

TEST_F(X11Windows, PointerWarpAndSyntheticClick)
{
    NativeWindow& window = Show(100, 100, 300, 200);
    RecordingView& view = ViewOf(window);
    m_backend->WarpPointer({150, 160});
    XSync(m_x->GetDisplay(), False);
    Testing::ToolResult where = Run({"xdotool", "getmouselocation"});
    // Warping counts y from the top of the screen, as the X tools do.
    EXPECT_EQ(where.output.rfind("x:150 y:160 ", 0), 0u) << where.output;
    // Reading the place back counts from the bottom instead: 1080 - 160 = 920. The two calls do
    // not use the same direction.
    EXPECT_EQ(m_backend->GetMouseLocation(), (Point{150, 920}));
    m_backend->PostMouseClick();
    EXPECT_TRUE(Wait([&] { return !view.Only("MouseUp").empty(); }));
    // The click lands where the pointer was put: 150 - 100 = 50 and 200 - (160 - 100) = 140 in the
    // window.
    EXPECT_EQ(view.Only("Mouse").back(), "MouseUp 50 140 clicks 1");
}

TEST_F(X11Windows, CursorsFromImagesAndTheDesktop)
{
    std::ifstream file(std::string(Testing::SourceDir()) + "/strova/file/resources/platform/cursors/move.png",
                       std::ios::binary);
    std::string png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(png.empty());
    CursorSpec spec;
    spec.kind = CursorSpec::Kind::kImage;
    // The spec points into the string's bytes without owning them, so png has to outlive each use
    // of spec and of its copy.
    spec.png = reinterpret_cast<const std::uint8_t*>(png.data());
    spec.pngSize = png.size();
    spec.hotSpot = {9, 9};
    std::unique_ptr<Cursor> image = m_backend->CreateCursor(spec);
    EXPECT_EQ(image->GetSize(), (Size{18, 18}));
    CursorSpec broken = spec;
    // Ten bytes cut the file off inside its header, so decoding has to fail. A cursor object comes
    // back even so, with size 0 x 0.
    broken.pngSize = 10;
    EXPECT_EQ(m_backend->CreateCursor(broken)->GetSize(), (Size{0, 0})) << "shown as the arrow";
    CursorSpec empty;
    empty.kind = CursorSpec::Kind::kEmpty;
    // The empty cursor is a real one of 1 x 1, which tells it apart from the failed image.
    EXPECT_EQ(m_backend->CreateCursor(empty)->GetSize(), (Size{1, 1}));
    NativeWindow& window = Show(0, 0, 50, 50);
    window.SetCursor(*image);
    window.AddCursorRect({0, 0, 50, 50}, *m_backend->CreateCursor(CursorSpec{}));
    // Makes the server work through the cursor requests now, so that an error they cause arrives
    // during this test.
    XSync(m_x->GetDisplay(), False);
}
} // namespace
} // namespace Platform::Windowing
