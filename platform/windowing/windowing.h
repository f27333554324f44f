#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Native windows, their content views, input events, cursors and drag and drop, in the
// manner of the desktop frameworks the window layer was written against: coordinates are
// points with the origin at the bottom left and y growing upwards; screen coordinates start
// at the bottom left of the main screen. Main thread only.
namespace Platform::Windowing
{
struct Point
{
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size
{
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect
{
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

enum StyleMask : unsigned
{
    kStyleBorderless = 0,
    kStyleTitled = 1u << 0,
    kStyleClosable = 1u << 1,
    kStyleMiniaturizable = 1u << 2,
    kStyleResizable = 1u << 3,
    kStyleFullScreen = 1u << 14,
};

inline constexpr int kNormalWindowLevel = 0;

// Modifier flags as events carry them. Linux keyboards: Control is reported as Command (so
// shortcuts read Control+Q), Alt as Option and the Super key as Control.
enum ModifierFlag : std::uint64_t
{
    kFlagShift = 1ull << 17,
    kFlagControl = 1ull << 18,
    kFlagOption = 1ull << 19,
    kFlagCommand = 1ull << 20,
};

enum class EventType
{
    kLeftMouseDown,
    kLeftMouseUp,
    kRightMouseDown,
    kRightMouseUp,
    kMouseMoved,
    kLeftMouseDragged,
    kRightMouseDragged,
    kMouseEntered,
    kMouseExited,
    kScrollWheel,
    kKeyDown,
    kKeyUp,
    kFlagsChanged,
};

struct Event
{
    EventType type = EventType::kMouseMoved;
    // Seconds; every key event of one backend has its own.
    double timestamp = 0;
    // In the content view.
    Point location;
    std::uint64_t modifierFlags = 0;
    int clickCount = 0;
    double deltaX = 0;
    double deltaY = 0;
    // Key events: the text with every modifier applied, and with Shift alone applied.
    std::u32string characters;
    std::u32string charactersIgnoringModifiers;
    bool isARepeat = false;
};

// Function keys arrive as these private-use characters, as on the desktop the window layer
// was written for; Backspace is 127, Return 13, keypad Enter 3, back-tab 25.
enum FunctionKey : char32_t
{
    kUpArrowKey = 0xF700,
    kDownArrowKey = 0xF701,
    kLeftArrowKey = 0xF702,
    kRightArrowKey = 0xF703,
    kF1Key = 0xF704, // to F35 = 0xF726
    kDeleteKey = 0xF728,
    kHomeKey = 0xF729,
    kEndKey = 0xF72B,
    kPageUpKey = 0xF72C,
    kPageDownKey = 0xF72D,
    kHelpKey = 0xF746,
};

// What a drag offers.
enum DragType : unsigned
{
    kDragFileNames = 1,
    kDragRichText = 2,
    kDragText = 4,
};

struct DragInfo
{
    // In the content view.
    Point location;
    // UTF-8 paths in the order the source gave them.
    std::vector<std::string> fileNames;
    // UTF-8.
    std::optional<std::string> text;
    bool richText = false;
};

// A capture of a window's content: 4 bytes a pixel in blue, green, red, alpha order.
struct Image
{
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    std::vector<std::uint8_t> bytes;
};

// How a cursor is made: from PNG bytes that stay where they are (the first image gives the
// size in points, a second one of double resolution is used on dense screens), empty, or
// one of the desktop's own.
struct CursorSpec
{
    enum class Kind
    {
        kEmpty,
        kImage,
        kArrow,
        kOpenHand,
        kIBeam,
    };
    Kind kind = Kind::kArrow;
    const std::uint8_t* png = nullptr;
    std::size_t pngSize = 0;
    const std::uint8_t* png2x = nullptr;
    std::size_t png2xSize = 0;
    Point hotSpot;
};

class Cursor
{
public:
    explicit Cursor(const CursorSpec& spec) : m_spec(spec) {}
    virtual ~Cursor() = default;
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    const CursorSpec& GetSpec() const { return m_spec; }
    // In points: the first image's size, 1 x 1 for the empty one, 0 x 0 for the desktop's.
    Size GetSize() const { return m_size; }

protected:
    CursorSpec m_spec;
    Size m_size;
};

class NativeWindow;

// The content view: receives the window's events. The default of every responder method
// is the base class's behaviour: nothing.
class View
{
public:
    View() = default;
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    virtual void MouseDown(const Event&) {}
    virtual void RightMouseDown(const Event&) {}
    virtual void MouseUp(const Event&) {}
    virtual void RightMouseUp(const Event&) {}
    virtual void MouseMoved(const Event&) {}
    virtual void MouseDragged(const Event&) {}
    virtual void RightMouseDragged(const Event&) {}
    virtual void MouseEntered(const Event&) {}
    virtual void MouseExited(const Event&) {}
    virtual void ScrollWheel(const Event&) {}
    virtual void KeyDown(const Event&) {}
    // Keys with Command come here first; true takes the key.
    virtual bool PerformKeyEquivalent(const Event&) { return false; }
    virtual void KeyUp(const Event&) {}
    virtual void FlagsChanged(const Event&) {}

    virtual void ViewDidMoveToWindow() {}
    virtual void ViewWillStartLiveResize() {}
    virtual void ResetCursorRects() {}
    virtual void UpdateTrackingAreas() {}

    // Window notifications, sent while the view observes its window.
    virtual void WindowDidBecomeKey() {}
    virtual void WindowDidResignKey() {}
    virtual void WindowDidMiniaturize() {}
    virtual void WindowDidDeminiaturize() {}
    virtual void WindowDidMove() {}
    // The window's contents were lost and must be drawn again.
    virtual void WindowDidExpose() {}
    // The view's own frame changed.
    virtual void FrameDidChange() {}

    // Drag destination; true from DraggingEntered accepts the drag.
    virtual bool DraggingEntered(const DragInfo&) { return false; }
    virtual bool PerformDragOperation(const DragInfo&) { return false; }
    virtual void ConcludeDragOperation(const DragInfo&) {}

    // The frame in the superview (for the content view: in its window's content).
    const Rect& GetFrame() const { return m_frame; }
    Rect GetBounds() const { return {0, 0, m_frame.width, m_frame.height}; }
    void SetFrame(const Rect& frame);
    void AddSubview(View& view);
    void RemoveFromSuperview();
    const std::vector<View*>& GetSubviews() const { return m_subviews; }
    View* GetSuperview() const { return m_superview; }
    // The window the view is in, through its superviews.
    NativeWindow* GetWindow() const;

private:
    friend class NativeWindow;
    Rect m_frame;
    View* m_superview = nullptr;
    std::vector<View*> m_subviews;
    NativeWindow* m_window = nullptr;
};

// What a window class of the program decides for its windows.
class WindowHooks
{
public:
    virtual ~WindowHooks() = default;
    virtual bool CanBecomeKeyWindow() { return true; }
    virtual bool CanBecomeMainWindow() { return true; }
    // Every change of the style mask, the full-screen bit included, comes through here; the
    // default applies it.
    virtual void SetStyleMask(NativeWindow& window, unsigned mask);
    // The close button or the window manager asked to close; true lets the window close.
    virtual bool WindowShouldClose() { return true; }
};

// One top-level window. It is hidden until ordered front and goes when destroyed.
class NativeWindow
{
public:
    NativeWindow() = default;
    virtual ~NativeWindow();
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    void SetHooks(WindowHooks* hooks) { m_hooks = hooks; }
    WindowHooks* GetHooks() const { return m_hooks; }

    // Events go to the content view; it fills the window.
    void SetContentView(View* view);
    View* GetContentView() const { return m_contentView; }
    // Null stops the notifications.
    void SetObserver(View* observer) { m_observer = observer; }
    View* GetObserver() const { return m_observer; }
    void MakeFirstResponder(View* view) { m_firstResponder = view; }
    View* GetFirstResponder() const { return m_firstResponder; }

    // The content in screen coordinates.
    virtual Rect GetContentRect() const = 0;
    virtual void SetContentSize(const Size& size) = 0;
    // The bottom-left corner of the window, which is that of its content.
    virtual void SetFrameOrigin(const Point& origin) = 0;
    virtual void SetMinContentSize(const Size& size) = 0;
    virtual void SetTitle(const std::string& utf8) = 0;
    // Above 0 floats over normal windows.
    virtual void SetLevel(int level) = 0;
    virtual int GetLevel() const = 0;
    // The window takes part in the desktop's full-screen mode.
    virtual void SetFullScreenPrimary(bool primary) = 0;
    virtual void ToggleFullScreen() = 0;
    virtual void Miniaturize() = 0;
    virtual void Deminiaturize() = 0;
    virtual bool IsMiniaturized() const = 0;
    virtual bool IsVisible() const = 0;
    virtual void OrderFront() = 0;
    virtual void MakeKeyAndOrderFront() = 0;
    virtual bool IsKeyWindow() const = 0;
    virtual void AddChildWindow(NativeWindow& child) = 0;
    virtual void RemoveChildWindow(NativeWindow& child) = 0;
    virtual NativeWindow* GetParentWindow() const = 0;
    virtual double GetBackingScaleFactor() const = 0;
    // Drops of these types reach the content view.
    virtual void RegisterForDraggedTypes(unsigned types) = 0;
    // Asks the content view for its cursor rectangles again.
    virtual void InvalidateCursorRects(View& view) = 0;
    // Called from View::ResetCursorRects.
    virtual void AddCursorRect(const Rect& rect, Cursor& cursor) = 0;
    // Shows the cursor now, until the pointer leaves or another is set.
    virtual void SetCursor(Cursor& cursor) = 0;
    // Moves, entering and leaving inside the rectangle reach the content view; an empty
    // one stops them.
    virtual void SetTrackingRect(const Rect& rect) = 0;
    // The content alone, at the screen's resolution; nothing when it cannot be read.
    virtual std::optional<Image> CaptureContent() const = 0;
    // Starts dragging files out of the window from `at` (content view), after the press
    // that began it; `icon` is the path whose icon shows. Returns when the drag has ended.
    virtual void DragFiles(const std::vector<std::string>& paths, const std::string& icon, const Point& at,
                           const Event& press, bool slideBack) = 0;
    // The X window of the content, for views that draw into it and for plug-in editors on
    // connections of their own (the server knows the window when this returns); 0 without one.
    virtual std::uintptr_t GetHandle() const = 0;
    // Makes the window a shown child of another program's native window, at its top-left
    // corner and out of the window manager's hands, as a plug-in editor in its host's window;
    // 0 makes it a hidden top-level window again.
    virtual void EmbedIn(std::uintptr_t host) = 0;
    virtual std::uintptr_t GetEmbedder() const = 0;

    // For backends: the style mask as applied.
    unsigned GetStyleMask() const { return m_styleMask; }
    void ApplyStyleMask(unsigned mask) { m_styleMask = mask; }

protected:
    // Hands an event to the content view as the desktop frameworks do: a key with Command
    // goes to the view's key equivalents, then to the application menu, then to KeyDown.
    void Dispatch(const Event& event);
    // To the observer, when there is one.
    void Notify(void (View::*notification)());
    // The content view takes the new size, then the observer hears of it.
    void ContentSizeChanged(const Size& size);
    // Through the hooks, as every change of the mask goes.
    void ChangeStyleMask(unsigned mask);
    bool IsTracking() const { return m_trackingRect.width > 0 && m_trackingRect.height > 0; }

    unsigned m_styleMask = 0;
    Rect m_trackingRect;

private:
    WindowHooks* m_hooks = nullptr;
    View* m_contentView = nullptr;
    View* m_observer = nullptr;
    View* m_firstResponder = nullptr;
};

class Backend
{
public:
    virtual ~Backend() = default;
    virtual std::unique_ptr<NativeWindow> CreateWindow(const Rect& content, unsigned styleMask) = 0;
    virtual std::unique_ptr<Cursor> CreateCursor(const CursorSpec& spec) = 0;
    // The pointer in screen coordinates.
    virtual Point GetMouseLocation() = 0;
    // The modifiers held now, as event flags.
    virtual std::uint64_t GetCurrentModifierFlags() = 0;
    // Moves the pointer; `global` is in points from the top left of the main screen.
    virtual void WarpPointer(const Point& global) = 0;
    // A left-button press and release where the pointer is, as if the user clicked.
    virtual void PostMouseClick() = 0;
    // How long local input is held back after synthetic events.
    virtual void SetLocalEventsSuppressionInterval(double seconds) = 0;
    // Hides the desktop's panels while a window is full screen.
    virtual void SetPresentationOptions(bool hidePanels) = 0;
};

// X when the run loop has an X connection, else offscreen windows; a test may install its
// own.
Backend& GetBackend();
// Null restores the start-up choice.
void SetBackend(Backend* backend);
} // namespace Platform::Windowing
