/*
 * Turns the platform window's callbacks into calls on the object tree. Pointer moves only record a
 * position and set desktop->pointerMoved; the table st_updatemouse then does the hover, drag or
 * drop-target work once per frame. Presses, wheel turns and external drops hit-test at once,
 * because the hover object may be a frame old. Processor::self holds the shared routing state: 0
 * is free, 1 is a captured press and 2 is an internal drag, which StartDrag opens and PerformDrop
 * or CancelDrag closes. Handlers run under a Bracket, which also selects the window that the
 * static Processor methods work on.
 */
#include "strova/glx/desktop.h"
#include "strova/glx/drag.h"
#include "strova/glx/hit_test.h"
#include "strova/glx/window.h"
#include "strova/system/gl/canvas.h"
#include "strova/system/osx/keys.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace Strova::RAZ::Core
{
namespace
{
using Weak = Strova::Detail::WeakReference<RAZ::Object>;

RAZ::Object& NullObject() { return *Strova::Detail::NullInstance<RAZ::Object>::instance; }
RAZ::Object& AsWidget(Core::Object* object) { return *static_cast<RAZ::Object*>(object); }

// The access bracket of a routed callback: the window is current, and leaving moves the
// change counter so that the next frame looks at the pointer again.
class Bracket
{
public:
    explicit Bracket(Window& window) { Window::st_current = &window; }
    ~Bracket() { desktop->IncrementState(); }
    Bracket(const Bracket&) = delete;
    Bracket& operator=(const Bracket&) = delete;

private:
    // Constructed before the constructor body and destroyed after the destructor body, so both the
    // switch of st_current and the counter change happen while it is held.
    Context m_access;
};

System::Point<int> Truncated(const Point& p) { return System::Point<int>{static_cast<int>(p.x), static_cast<int>(p.y)}; }

// Tests at the recorded mousePosition, not at a live pointer query. The result starts as the null
// object, so a miss yields that rather than a null pointer. Reasons in use here: 0 for the frame
// update, 1 for a press, 2 for the wheel, 3 for drops.
RAZ::Object& HitTest(Window& window, MouseOver reason, u8 flags)
{
    Core::Object* result = &NullObject();
    Internal::ParseMouseOver<0>(window.matrix, window.GetContent(), reason, flags, window.mousePosition, result);
    return AsWidget(result);
}

// The cached shape saves platform calls. Code that can no longer rely on the cache sets cursor to
// 255, so that the next real shape gets through.
void ShowCursor(Window& window, u8 shape)
{
    if (shape == window.cursor) return;
    window.cursor = shape;
    window.system.SetMouseCursor(static_cast<System::MouseCursor>(shape));
}

u8 DragShape(bool overTarget)
{
    const Window::Processor& p = Window::Processor::self;
    return p.mouseMode > 2 ? 0 : (overTarget ? p.dragCursor : p.noDropCursor);
}

// Compares bits because OnMouseDown seeds lastDelta with all ones, which is a NaN pair. A first
// delta of (0, 0) therefore counts as new and is delivered once.
bool SameBits(const Point& a, const Point& b) { return std::memcmp(&a, &b, sizeof(Point)) == 0; }

// The per-frame pointer updates by (pending, captured, dragging).
template <bool kPending, bool kCaptured, bool kDragging> void UpdateMouse(Window::Processor& processor)
{
    // Half of the eight table entries are these empty ones: with no pending move there is no hit
    // test.
    if constexpr (!kPending) return;
    else
    {
        Window& window = Window::GetCurrent();
        if constexpr (kCaptured && kDragging)
        {
        }
        else if constexpr (kCaptured)
        {
            // The delta is the whole way from the press, not the step since the last frame: anchor
            // (100, 50) and pointer (130, 45) give (30, -5).
            const Point delta(window.mousePosition.x - processor.anchor.x, window.mousePosition.y - processor.anchor.y);
            if (!SameBits(delta, processor.lastDelta))
            {
                // Stored before the handler runs, so an unmoved pointer does not repeat the call
                // in the next frame.
                processor.lastDelta = delta;
                desktop->GetMouseOver().OnMouseDrag(processor.lastDelta);
            }
        }
        else if constexpr (kDragging)
        {
            RAZ::Object& target = Window::Processor::FindDropTarget(window);
            if (&target != &desktop->GetDragOver()) Window::Processor::SetDragOver(target);
        }
        else
        {
            Window::Processor::SetMouseOver(HitTest(window, 0, 0));
            Window::Processor::RefreshCursor();
        }
        desktop->pointerMoved = 0;
    }
}

// The index packs the three conditions as bits: 3 is pending and captured, which sends drag
// deltas; 5 is pending and dragging, which looks for a drop target.
template <std::size_t... I> void Fill(bool replace, std::index_sequence<I...>)
{
    ((Window::st_updatemouse[I] =
          (replace || !Window::st_updatemouse[I]) ? &UpdateMouse<(I & 1) != 0, (I & 2) != 0, (I & 4) != 0>
                                                   : Window::st_updatemouse[I]),
     ...);
}
} // namespace

u8 Window::Processor::st_mouseover_return[4] = {0, 1, 2, 3};

void Window::InstallMouseUpdate(bool replace) { Fill(replace, std::make_index_sequence<8>()); }

// Reply 3 selects mode 3, where OnMouseMove works with relative movement, or falls back to mode 2
// with absolute positions. Both modes keep the capture.
void Window::EnableIncrementalMouse(bool on) { Processor::st_mouseover_return[3] = on ? 3 : 2; }

void Window::SetRect(const Rect& newRect)
{
    rect = newRect;
    // Rounds by the current floating-point mode, by default halves to even: 2.5 becomes 2 and 3.5
    // becomes 4. The member rect keeps the fractions until OnSetRect overwrites it with the
    // platform's integers.
    auto round = [](float v) { return static_cast<s32>(std::nearbyint(v)); };
    system.SetRect(round(rect.origin.x), round(rect.origin.y), round(rect.size.width), round(rect.size.height));
}

void Window::SetDisplayMode(System::WindowDisplay mode)
{
    // Stored before the platform call, so a report of the same mode arriving during that call
    // finds no difference in OnSetRect and does not update the content again.
    displayMode = static_cast<u8>(mode);
    system.SetDisplayMode(mode);
}

void Window::SetMousePosition(const Point& point)
{
    system.SetMousePosition(Truncated(point));
    if (!(point == mousePosition)) desktop->pointerMoved = 1;
    mousePosition = point;
}

void Window::OnSetRect(System::WindowDisplay display, const System::Rect<int>& report, int density)
{
    if (static_cast<u8>(display) != displayMode)
    {
        displayMode = static_cast<u8>(display);
        GetContent().Update();
    }
    // Display 0 records the mode only; rect, canvas and content size keep their last values.
    if (display == 0) return;
    rect = Rect(static_cast<float>(report.x), static_cast<float>(report.y), static_cast<float>(report.width),
                static_cast<float>(report.height));
    // A plain move ends here with just rect updated. A density change at the same size, say 800 by
    // 600 going from 1 to 2, still goes on, since the canvas depends on it.
    if (report.width == canvasSize.width && report.height == canvasSize.height && density == pixelDensity) return;
    canvasSize = System::Size<int>{report.width, report.height};
    pixelDensity = density;
    Bracket bracket(*this);
    canvas->SetSize(canvasSize, density);
    GetContent().SetSize(rect.size);
    Refresh();
}

void Window::OnSetFocus()
{
    if (&desktop->GetFocus().GetWindow() == this) return;
    Bracket bracket(*this);
    desktop->SetFocus(GetContent());
}

// Cancels the drag before touching the focus. The focus is cleared only if it still lies in this
// window, so a window that has already taken it keeps it, whichever callback comes first.
void Window::OnLoseFocus()
{
    Bracket bracket(*this);
    Processor::CancelDrag();
    if (&desktop->GetFocus().GetWindow() == this) desktop->SetFocus(NullObject());
}

void Window::OnMouseEnter()
{
    Bracket bracket(*this);
    const u8 previous = cursor;
    // Invalidates the cache so that ShowCursor sends the shape again even if it is the one shown
    // before. If it was already 255, no shape is known and nothing is sent.
    cursor = 255;
    const u8 shape = Processor::self.mouseMode > 2 ? 0 : previous;
    if (shape != 255) ShowCursor(*this, shape);
}

void Window::OnMouseLeave()
{
    Bracket bracket(*this);
    mousePosition = Point(-1.0f, -1.0f);
    Processor::SetMouseOver(NullObject());
    Processor::RefreshCursor();
}

void Window::OnMouseMove(int x, int y)
{
    Processor& p = Processor::self;
    desktop->pointerMoved = 1;
    if (p.mouseMode < 3)
    {
        mousePosition = Point(static_cast<float>(x), static_cast<float>(y));
    }
    else if (p.mouseMode == 3)
    {
        // Relative mode adds the distance from the anchor and puts the pointer back there. With
        // the anchor at (100, 100), an event at (103, 98) adds (3, -2), so mousePosition can run
        // past the window's edges.
        mousePosition = Point(mousePosition.x + (static_cast<float>(x) - p.anchor.x),
                              mousePosition.y + (static_cast<float>(y) - p.anchor.y));
        // In mode 4 neither branch above applies, so a move event raised by the warp itself is not
        // added to the position.
        p.mouseMode = 4;
        system.SetMousePosition(Truncated(p.anchor));
        p.mouseMode = 3;
    }
}

void Window::OnMouseDown(bool right, bool doubleClick)
{
    Bracket bracket(*this);
    Processor& p = Processor::self;
    // A second button pressed during a capture or drag is ignored; the first press keeps its
    // anchor and target.
    if (p.state != 0) return;
    const u8 flags = static_cast<u8>((right ? 1 : 0) | (doubleClick ? 2 : 0));
    Processor::SetMouseOver(HitTest(*this, 1, flags));
    Processor::RefreshCursor();
    desktop->SetFocus(desktop->GetMouseOver());
    // Set before the click handler runs: a handler that calls StartDrag turns this into 2, and the
    // test after the call then leaves the drag's state alone.
    p.state = 1;
    p.anchor = mousePosition;
    p.lastDelta = std::bit_cast<Point>(~u64(0));
    u8 reply = desktop->GetMouseOver().OnMouseClick(flags);
    // Any handler may store a reply; one the tables do not know takes no capture.
    if (reply > 3) reply = 1;
    if (p.state == 1)
    {
        // Replies 0 and 1 return the state to 0, so hovering goes on; replies 2 and 3 hold it at
        // 1, and later moves reach the object as drag deltas.
        p.mouseMode = Processor::st_mouseover_return[reply];
        p.state = Processor::kReturnToMouseMode[reply];
        Processor::RefreshCursor();
    }
}

void Window::OnMouseUp(bool)
{
    Bracket bracket(*this);
    Processor::EndCapture();
    Processor::PerformDrop();
}

void Window::OnMouseWheel(const System::Point<float>& delta)
{
    Bracket bracket(*this);
    // While a press is captured the wheel is dropped, as its hit test would change the hover
    // object that receives the drag deltas.
    if (Processor::self.state == 1) return;
    Processor::SetMouseOver(HitTest(*this, 2, 0));
    Processor::RefreshCursor();
    desktop->GetMouseOver().OnMouseWheel(Point(delta.x, delta.y));
}

bool Window::OnKeyPress(System::KeyCode code, bool repeat)
{
    Bracket bracket(*this);
    if (code == System::kKeyEscape && Processor::self.state == 2)
    {
        Processor::CancelDrag();
        return true;
    }
    // Remembers which object took the press, so that repeats and the release reach the same one
    // even if the focus has moved meanwhile.
    Weak& entry = desktop->keyTargets.Retrieve(code);
    if (repeat) return entry->OnKeyPress(code, true);
    RAZ::Object& focus = desktop->GetFocus();
    RAZ::Object& target = &focus.GetWindow() == this ? focus : GetContent();
    entry = target;
    return target.OnKeyPress(code, false);
}

void Window::OnKeyRelease(System::KeyCode code)
{
    Bracket bracket(*this);
    const s32 at = desktop->keyTargets.Search(code);
    if (at < 0) return;
    // Copied out first, because the entry may be removed before the handler is called. A release
    // without a recorded press has already returned.
    Weak target(*desktop->keyTargets.GetValue(static_cast<u32>(at)));
    // Every modifier reports as key 0: its entry serves until the last of them is let go.
    if (code != System::kKeyNone || (System::GetModifierKeys() & 15) == 0)
        desktop->keyTargets.Remove(static_cast<u32>(at));
    target->OnKeyRelease(code);
}

bool Window::OnCharacter(wchar_t character)
{
    Bracket bracket(*this);
    // As with the press: a key typed here must not type into a field of another window.
    RAZ::Object& focus = desktop->GetFocus();
    RAZ::Object& target = &focus.GetWindow() == this ? focus : GetContent();
    return target.OnCharacter(character);
}

void Window::OnDrop(const Strova::Object& data)
{
    Bracket bracket(*this);
    Processor::SetMouseOver(HitTest(*this, 3, 0));
    Processor::RefreshCursor();
    Weak at(desktop->GetMouseOver());
    while (!at->OnDropExternal(data))
    {
        // The walk ends after the first object that no parent holds: normally the content.
        if (!at->IsLinked()) break;
        at = at->GetParent();
    }
    // Leaves no capture or drag behind; with a state other than 0, OnMouseDown would ignore the
    // next press.
    Processor::self.state = 0;
    Processor::self.mouseMode = 0;
}

void Window::OnRequestClose()
{
    Bracket bracket(*this);
    OnClose();
}

void Window::DragFiles(const Array<Array<wchar_t>>& paths)
{
    Bracket bracket(*this);
    Processor::EndCapture();
    Processor::CancelDrag();
    system.DragFiles(paths);
    cursor = 255;
}

// Asks the object under the pointer, then its parents in turn, and returns the first that accepts
// the current source; the null object means nobody did. The weak reference covers an object that
// goes away while being asked.
RAZ::Object& Window::Processor::FindDropTarget(Core::Window& window)
{
    Weak at(HitTest(window, 3, 0));
    while (at.IsAlive())
    {
        if (at->OnDragOver(desktop->GetDragSource())) return *at;
        at = at->GetParent();
    }
    return NullObject();
}

void Window::Processor::SetDragOver(RAZ::Object& target)
{
    if (&target == &desktop->GetDragOver()) return;
    Weak previous(desktop->GetDragOver());
    // Switched before either handler is called, so both see the new target. The early return above
    // keeps a target from being left and entered again on each move.
    desktop->dragOver = target;
    previous->OnDragLeave(desktop->GetDragSource());
    desktop->GetDragOver().OnDragEnter(desktop->GetDragSource());
    desktop->dragOverSignal.Notify(desktop->GetDragOver());
    ShowCursor(Window::GetCurrent(), DragShape(&desktop->GetDragOver() != &NullObject()));
}

void Window::Processor::StartDrag(RAZ::Object& source, u8 dragCursor, u8 noDropCursor)
{
    Window& window = Window::GetCurrent();
    Bracket bracket(window);
    EndCapture();
    self.state = 2;
    desktop->dragData = &source;
    // The source must be in place before FindDropTarget, which passes it to OnDragOver.
    desktop->dragSource = source;
    self.dragCursor = dragCursor;
    self.noDropCursor = noDropCursor;
    SetMouseOver(NullObject());
    RefreshCursor();
    desktop->dragOver = NullObject();
    SetDragOver(FindDropTarget(window));
    // Needed when there is no target at the start: SetDragOver then sees null to null and returns
    // before setting a cursor.
    ShowCursor(window, DragShape(&desktop->GetDragOver() != &NullObject()));
    desktop->dragStartSignal.Notify(desktop->GetDragSource());
}

void Window::Processor::PerformDrop()
{
    if (self.state != 2) return;
    // Cleared first, so a drop handler that calls DropDrag or CancelDrag finds no drag and
    // returns. The source is reset only at the end, since OnDragLeave still receives it.
    self.state = 0;
    Window& window = Window::GetCurrent();
    Bracket bracket(window);
    Weak source(desktop->GetDragSource());
    desktop->GetDragOver().OnDragDrop(*source);
    desktop->dragEndSignal.Notify(*source);
    SetDragOver(NullObject());
    SetMouseOver(HitTest(window, 3, 0));
    RefreshCursor();
    desktop->dragSource = NullObject();
    desktop->dragData = &Strova::Detail::gNullObject;
}

void Window::Processor::CancelDrag()
{
    if (self.state != 2) return;
    Bracket bracket(Window::GetCurrent());
    // Cancelling is a drop on the null object: the target gets OnDragLeave here, PerformDrop then
    // has nobody to deliver to, and the end signal still goes out.
    SetDragOver(NullObject());
    PerformDrop();
}

void Object::StartDrag(u8 dragCursor, u8 noDropCursor)
{
    Window::Processor::StartDrag(*static_cast<RAZ::Object*>(this), dragCursor, noDropCursor);
}

void Object::DropDrag()
{
    // Only the source can drop its own drag; calls from other objects do nothing. CancelDrag makes
    // no such check.
    if (&desktop->GetDragSource() == this) Window::Processor::PerformDrop();
}

void Object::CancelDrag() { Window::Processor::CancelDrag(); }
} // namespace Strova::RAZ::Core

namespace Strova::RAZ
{
bool IsInitiatingDrag(const Point& offset, float threshold)
{
    // Sums the two axes instead of taking the straight distance: (3, -4) counts as 7, which passes
    // a threshold of 6 but not one of 7.
    return std::fabs(offset.x) + std::fabs(offset.y) > threshold;
}
} // namespace Strova::RAZ
