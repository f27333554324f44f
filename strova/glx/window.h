#pragma once
#include "strova/core/debug.h"
#include "strova/glx/object.h"
#include "strova/system/gl/graphic.h"
#include "strova/system/osx/window.h"

namespace Strova::System
{
class Canvas;
}

namespace Strova::RAZ
{
class Window;

inline constexpr Point kOrigin{0.0f, 0.0f};
inline constexpr Scale kNormal{1.0f, 1.0f};

namespace Core
{
// The drawing state handed down the tree: offset, scale, opacity, the canvas (retained)
// and the clip rectangle.
struct Matrix
{
    Matrix();
    ~Matrix();
    Matrix(const Matrix&) = delete;
    Matrix& operator=(const Matrix&) = delete;

    void SetCanvas(System::Canvas& newCanvas);
    // Origin, normal scale, opacity 1, clipped to the canvas.
    void Reset();

    // The transform part as the platform's graphics take it.
    System::Transform GetTransform() const
    {
        return System::Transform{{offset.x, offset.y}, {scale.x, scale.y}, word, opacity};
    }

    // Whole canvas units, edges rather than a size.
    struct Clip
    {
        s32 left = 0, top = 0, right = 0, bottom = 0;
    };

    Point offset;
    Scale scale;
    u32 word = 0;
    float opacity = 1.0f;
    System::Canvas* canvas;
    Clip clip;
};

// Binds one platform window to one object tree: its callbacks, its canvas and its drawing.
// Abstract: RAZ::Window is the concrete window.
class Window : public System::Window::Client, public Strova::Detail::WeakReferenceTarget<RAZ::Window>
{
public:
    // The routing state shared by all windows.
    struct Processor
    {
        u8 state = 0;
        u8 mouseMode = 0;
        Point anchor;
        Point lastDelta;
        u8 dragCursor = 0;
        u8 noDropCursor = 0;

        static Processor self;
        // A press reply to the mouse mode (its last entry follows the incremental switch) and
        // to the state.
        static u8 st_mouseover_return[4];
        static constexpr u8 kReturnToMouseMode[4] = {0, 0, 1, 1};

        static void SetMouseOver(RAZ::Object& object);
        static void RefreshCursor();
        static void EndCapture();
        // Ends a capture held inside the branch as it leaves the tree: with the release while
        // the branch still hangs together, or, as it is destroyed, only freeing the state.
        static void DropCapture(Core::Object& branch, bool release);

        // Internal drag and drop.
        static void StartDrag(RAZ::Object& source, u8 dragCursor, u8 noDropCursor);
        static void PerformDrop();
        static void CancelDrag();
        static RAZ::Object& FindDropTarget(Core::Window& window);
        static void SetDragOver(RAZ::Object& target);
    };
    using UpdateMouseFunction = void (*)(Processor& processor);
    // The per-frame pointer update, by (moved, captured, dragging); filled by the input
    // routing at start-up.
    static UpdateMouseFunction st_updatemouse[8];

    // The null window.
    Window();
    Window(System::Window& platformWindow, Strova::Object& ownerObject);
    ~Window() override;
    void OnDelete() const override;

    void SetContent(RAZ::Object& object);
    RAZ::Object& GetContent() const { return *content.Get(); }
    // The clear is the picture too: a new colour draws the next frame.
    void SetBackgroundColour(const Colour& colour)
    {
        backgroundColour = colour;
        drawn = false;
    }
    const Colour& GetBackgroundColour() const { return backgroundColour; }
    const Rect& GetRect() const { return rect; }
    static void EndMouseCapture() { Processor::EndCapture(); }
    static void EnableIncrementalMouse(bool on);
    // Fills the per-frame pointer update table; entries already set stay unless replaced.
    static void InstallMouseUpdate(bool replace);
    void SetRect(const Rect& newRect);
    void SetDisplayMode(System::WindowDisplay mode);
    u8 GetDisplayMode() const { return displayMode; }
    void SetMousePosition(const Point& point);
    const Point& GetMousePosition() const { return mousePosition; }
    // The layout work of the window's last frame.
    u32 GetUpdateCount() const { return lastUpdates; }
    u32 GetAccommodateCount() const { return lastAccommodates; }
    u32 GetRealignCount() const { return lastAligns; }
    void DragFiles(const Array<Array<wchar_t>>& paths);
    static Window& GetCurrent() { return *st_current; }
    System::Canvas& GetCanvas() const { return *canvas; }

    // Draws the window now.
    void Refresh();
    // The body of one window's refresh, shared with the frame clock. Unless `always`, the
    // clear, draw and flush are left out while the picture cannot have changed since the
    // last drawn frame (see NeedsDrawing).
    void RefreshBody(bool always = true);
    // True when the last drawn frame may no longer be what the window shows: never drawn,
    // the change counter moved, the tree holds marks, the canvas changed size or density,
    // or the platform reported the window's pixels lost.
    bool NeedsDrawing() const;
    // Frames drawn whole, and frames in which drawing was left out.
    u32 GetDrawnCount() const { return drawnFrames; }
    u32 GetRestedCount() const { return restedFrames; }
    // A change that stays inside `area`, an object of this window whose rectangle does not
    // move with it (a read-out's bar): BeginAreaChange before making it, EndAreaChange after.
    // When nothing else changed since the last drawn frame and the canvas keeps its pixels
    // between frames, the next frame draws the area alone.
    void BeginAreaChange(const RAZ::Object& area);
    void EndAreaChange();
    // Frames of which only an area was drawn.
    u32 GetAreaCount() const { return areaFrames; }

    void OnClipSize(System::Size<int>&, System::Size<int>&) override {}
    // The platform window's callbacks, routed to the tree (window_input.cpp).
    void OnSetRect(System::WindowDisplay display, const System::Rect<int>& report, int density) override;
    void OnSetFocus() override;
    void OnLoseFocus() override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    void OnMouseMove(int x, int y) override;
    void OnMouseDown(bool right, bool doubleClick) override;
    void OnMouseUp(bool right) override;
    void OnMouseWheel(const System::Point<float>& delta) override;
    bool OnKeyPress(System::KeyCode code, bool repeat) override;
    void OnKeyRelease(System::KeyCode code) override;
    bool OnCharacter(wchar_t character) override;
    void OnDrop(const Strova::Object& data) override;
    void OnRequestClose() override;
    void OnExpose() override { exposed = true; }
    virtual void OnRefresh() = 0;
    virtual void OnClose() = 0;

    System::Window& system;
    Reference<Strova::Object, false> owner;
    Window* listNext = nullptr;
    Window* listPrevious = nullptr;
    bool listed = false;
    System::Canvas* canvas;
    Matrix matrix;
    Colour backgroundColour{0.0f, 0.0f, 0.0f, 1.0f};
    Strova::Detail::WeakReference<RAZ::Object> content;
    Reference<RAZ::Object> contentRef;
    u8 displayMode = 0;
    Rect rect;
    System::Size<int> canvasSize;
    int pixelDensity = 0;
    Point mousePosition{-1.0f, -1.0f};
    u8 cursor = 1;
    Debug::Profiler refreshProfiler;
    u32 lastUpdates = 0;
    u32 lastSetLayouts = 0;
    u32 lastAccommodates = 0;
    u32 lastAligns = 0;
    // What the last drawn frame was drawn for.
    bool drawn = false;
    bool exposed = false;
    u32 drawnChange = 0;
    System::Size<int> drawnSize;
    int drawnDensity = 0;
    u32 drawnFrames = 0;
    u32 restedFrames = 0;
    u32 areaFrames = 0;
    // The area change under way or done since the last drawn frame: its object, its rectangle
    // before the change, and the change counter before and after it.
    Strova::Detail::WeakReference<RAZ::Object> changedArea;
    Rect changedRect;
    u32 areaFrom = 0;
    u32 areaTo = 0;
    bool areaOpen = false;
    bool areaPending = false;

    static Window* st_current;

private:
    void Link();
    void Unlink();
    // The window clip that the coming frame may keep to, in canvas units; false for a whole one.
    bool TakeAreaClip(Matrix::Clip& clip);
};
} // namespace Core

class Animation;

// The toolkit's window: its root is a container holding the content and a foreground.
class Window : public Core::Window
{
public:
    class Container;

    // The null window's form: a new container as its content, no platform window.
    Window();
    // Over a platform window, with a new container as its content.
    Window(System::Window& platformWindow, Strova::Object& ownerObject);
    // Closes any open context menu and lets the container go.
    ~Window() override;

    // Shows the object under the foreground, forwards unhandled key presses to it and
    // sizes the window to it.
    void SetContent(RAZ::Object& object);
    RAZ::Object& GetContent() const;
    RAZ::Object& GetForeground();
    // Sizes the platform window to the content's measured size; nested calls do nothing.
    void AutoFit();
    void SetPosition(const Point& point);

    // During a live resize: at least the measured size, wider or higher only where the
    // content holds "resize-x" or "resize-y".
    void OnClipSize(System::Size<int>& minimum, System::Size<int>& maximum) override;
    void OnRefresh() override {}
    // The content hears "Close" and decides; the window does not close itself.
    void OnClose() override;

    // The root; the window holds it as well as the host, so it outlives other host content.
    Container* container;
};

class Window::Container : public RAZ::Object
{
public:
    Container();
    ~Container() override;

    // "RequestAutoFit" waits for the next clock pass; "Focus" moves the focus highlight.
    bool OnMessage(RAZ::Object& source, Msg& message) override;
    void OnClock(float dt) override;
    void OnUpdate() override;

    // Weak: the child list holds it, and a content detached by others must not dangle here.
    Strova::Detail::WeakReference<RAZ::Object> content;
    RAZ::Object foreground;
    Strova::Detail::WeakReference<RAZ::Object> highlighted;
    u32 highlightCount = 0;
};

// Window-wide keys: the function runs when the key code arrives with exactly the recorded
// Shift and Command (Control on Linux) states. One per key; the key press goes on unconsumed.
void SetHotKey(RAZ::Window& window, Key key, System::KeyCode code, const FnOfType<void()>& function, bool command,
               bool shift);
void ClearHotKey(RAZ::Window& window, Key key);
// Normal window from full screen, full screen from any other mode.
void ToggleFullScreen(RAZ::Window& window);

// Closes and lets go the context menu open anywhere (menu.cpp), when there is one.
void CloseContextMenu();

namespace Detail
{
// Where the content lets the user resize its window.
inline constexpr Key kResizeX{"resize-x"}, kResizeY{"resize-y"};


// Makes a focus highlight for a marked object; stored under kWantsFocusFlag on the object,
// an ancestor, or the null object for everyone.
using FocusHighlightFactory = FnOfType<Animation&(RAZ::Object&)>;
} // namespace Detail
} // namespace Strova::RAZ
