/*
 * Runs a window from its platform window down to the widgets in it: the list of windows, the
 * pointer and its capture, redrawing and fitting. Core::Window holds one content object.
 * RAZ::Window makes that a Container, which holds the shown content and a foreground over it. A
 * refresh brings the layout up to date and then draws the whole canvas, one changed area or
 * nothing, judged mainly by the desktop's change counter. An area is drawn alone only when
 * BeginAreaChange and EndAreaChange enclosed the change. Fit requests sent as messages wait for a
 * clock tick, and AutoFit then sizes the window to its content.
 */
#include "strova/glx/window.h"

#include "strova/glx/animation.h"
#include "strova/glx/behaviour.h"
#include "strova/glx/desktop.h"
#include "strova/glx/focus.h"
#include "strova/glx/log.h"
#include "strova/glx/message.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/gl/renderer.h"
#include "strova/system/osx/keys.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace Strova::RAZ
{
namespace
{
RAZ::Object& NullObject() { return *Strova::Detail::NullInstance<RAZ::Object>::instance; }
RAZ::Window& NullWindow() { return *Strova::Detail::NullInstance<RAZ::Window>::instance; }
System::Canvas& NullCanvas() { return *Strova::Detail::NullInstance<System::Canvas>::instance; }
System::Colour ToSystem(const Colour& c) { return System::Colour{c.r, c.g, c.b, c.a}; }
} // namespace

namespace Core
{
Window* Window::st_current = nullptr;
Window::Processor Window::Processor::self;
Window::UpdateMouseFunction Window::st_updatemouse[8] = {};

Matrix::Matrix() : canvas(&NullCanvas()) { Strova::Detail::Retain<Strova::Object>(canvas); }
Matrix::~Matrix() { Strova::Detail::Release<Strova::Object>(canvas); }

void Matrix::SetCanvas(System::Canvas& newCanvas)
{
    // The new canvas is retained first, so setting the current one again cannot free it in
    // between.
    Strova::Detail::Retain<Strova::Object>(&newCanvas);
    Strova::Detail::Release<Strova::Object>(canvas);
    canvas = &newCanvas;
}

void Matrix::Reset()
{
    offset = kOrigin;
    scale = kNormal;
    word = 0;
    opacity = 1.0f;
    const System::Size<int>& s = canvas->GetSize();
    // The clip holds edges, not a size: an 800 by 600 canvas gives 0, 0, 800, 600.
    clip = Clip{0, 0, s.width, s.height};
}

namespace
{
// Whether the mouse-over listeners were last told of an object. One that dies under the pointer
// goes without a word, so they may still hold on to it when the pointer is found over nothing.
bool st_toldofobject = false;
} // namespace

void Window::Processor::SetMouseOver(RAZ::Object& object)
{
    const bool nothing = &object == &NullObject();
    if (desktop->mouseOver.Get() == &object)
    {
        // An object that died under the pointer reads as the null object here, so the test above
        // already matches. Listeners are then told once; the exchange clears the flag and later
        // calls stay silent.
        if (nothing && std::exchange(st_toldofobject, false)) desktop->mouseOverSignal.Notify(object);
        return;
    }
    // Held weakly, because OnMouseLeave may destroy the old object. mouseOver already names the
    // new object when either widget is called, and the listeners hear last, after both.
    Strova::Detail::WeakReference<RAZ::Object> previous(*desktop->mouseOver.Get());
    desktop->mouseOver = object;
    previous.Get()->options &= static_cast<u8>(~kOptionMouseOver);
    previous.Get()->OnMouseLeave();
    object.options |= kOptionMouseOver;
    object.OnMouseEnter();
    st_toldofobject = !nothing;
    desktop->mouseOverSignal.Notify(object);
}

void Window::Processor::RefreshCursor()
{
    RAZ::Object& over = *desktop->mouseOver.Get();
    const u8 shape = self.mouseMode > 2 ? 0 : over.cursor;
    Core::Window& w = over.GetWindow();
    if (shape == w.cursor) return;
    w.cursor = shape;
    w.system.SetMouseCursor(static_cast<System::MouseCursor>(shape));
}

void Window::Processor::EndCapture()
{
    if (self.state != 1) return;
    // Idle before the release runs: a release that removes its own branch finds no capture
    // left to end a second time.
    const bool incremental = self.mouseMode == 3;
    self.state = 0;
    self.mouseMode = 0;
    // The release may destroy the object, and its window is still looked up below for the
    // pointer's return.
    Strova::Detail::WeakReference<RAZ::Object> over(*desktop->mouseOver.Get());
    over->OnMouseRelease();
    if (incremental)
    {
        Core::Window& w = over->GetWindow();
        w.system.SetMousePosition(
            System::Point<int>{static_cast<int>(self.anchor.x), static_cast<int>(self.anchor.y)});
        // The pointer has been put back at the anchor, which counts as a move unless it was
        // already there.
        if (!(self.anchor == w.mousePosition)) desktop->pointerMoved = 1;
        w.mousePosition = self.anchor;
    }
}

void Window::Processor::DropCapture(Core::Object& branch, bool release)
{
    // The null object ends every walk up the tree, but it is no branch: detaching it (a viewport
    // without content does as it goes) must not end a capture elsewhere.
    if (self.state != 1 || !desktop || &branch == &NullObject()) return;
    RAZ::Object& over = *desktop->mouseOver.Get();
    // The capture belongs to the branch only when the object under the pointer is the branch
    // itself or lies below it.
    const Core::Object* o = &over;
    while (o != &branch && o != &NullObject())
        o = o->parent;
    if (o != &branch) return;
    if (release)
    {
        EndCapture();
        SetMouseOver(NullObject());
    }
    else
    {
        // Clearing mouseOver first sends the release to the null object, so nothing in the branch
        // is called. With release set, the object hears OnMouseRelease and then OnMouseLeave.
        desktop->mouseOver = NullObject();
        EndCapture();
    }
    RefreshCursor();
}

Window::Window()
    : system(*Strova::Detail::NullInstance<System::Window>::instance), canvas(&NullCanvas()), content(NullObject()),
      mousePosition(-1024.0f, -1024.0f), refreshProfiler(log, ArrayViewOfType<const char>("Refresh"), 2)
{
    Strova::Detail::Retain<Strova::Object>(canvas);
    st_current = this;
}

Window::Window(System::Window& platformWindow, Strova::Object& ownerObject)
    : system(platformWindow), owner(&ownerObject), canvas(nullptr), content(NullObject()),
      refreshProfiler(log, ArrayViewOfType<const char>("Refresh"), 2)
{
    Link();
    canvas = desktop->renderer->CreateCanvas(system.GetSystemWindow());
    Strova::Detail::Retain<Strova::Object>(canvas);
    matrix.SetCanvas(*canvas);
    matrix.Reset();
    system.SetClient(*this);
    canvasSize = System::Size<int>{0, 0};
    pixelDensity = 0;
}

Window::~Window()
{
    if (st_current == this) st_current = &NullWindow();
    Unlink();
    RAZ::Object& old = *content.Get();
    if (&old != &NullObject()) old.Detach();
    content = NullObject();
    contentRef = nullptr;
    Strova::Detail::Release<Strova::Object>(canvas);
}

void Window::OnDelete() const
{
    // The window may hold the toolkit's last reference (a program's editor window closed at
    // quit): the desktop stays until the access bracket has closed.
    Desktop* const held = desktop;
    Strova::Detail::Retain<Strova::Object>(held);
    {
        Context access;
        desktop->IncrementState();
        Window* self = const_cast<Window*>(this);
        st_current = self;
        // The window may be gone after this call, so nothing below touches it. The braces end the
        // access before the desktop is let go.
        Strova::Object::OnDelete();
    }
    Strova::Detail::Release<Strova::Object>(held);
}

void Window::Link()
{
    // New windows go in at the front: linking A and then B gives B, A. The list takes no
    // reference, so the destructor must unlink.
    listed = true;
    listNext = Desktop::st_windows.first;
    if (listNext)
        listNext->listPrevious = this;
    else
        Desktop::st_windows.last = this;
    Desktop::st_windows.first = this;
    ++Desktop::st_windows.count;
}

void Window::Unlink()
{
    if (!listed) return;
    if (listPrevious)
        listPrevious->listNext = listNext;
    else
        Desktop::st_windows.first = listNext;
    if (listNext)
        listNext->listPrevious = listPrevious;
    else
        Desktop::st_windows.last = listPrevious;
    listNext = listPrevious = nullptr;
    listed = false;
    --Desktop::st_windows.count;
}

void Window::SetContent(RAZ::Object& object)
{
    RAZ::Object& old = *content.Get();
    if (&old != &NullObject()) old.Detach();
    content = object;
    contentRef = &object;
    object.SetSize(rect.size);
    // The null object stands for no content: it never joins a window.
    if (&object == &NullObject()) return;
    RAZ::Window& self = static_cast<RAZ::Window&>(*this);
    // The low four option bits and the window bit together pick one of the ready-built attach
    // functions. For the null window the bit stays off.
    const u8 index = static_cast<u8>((object.options & 0x0F) | (&self != &NullWindow() ? kAttachToWindow : 0));
    Strova::Detail::TBinder<Internal::AttachRecursiveBinder, 5>::kFunctions[index](self, object);
}

bool Window::NeedsDrawing() const
{
    // Any step of the change counter since the last drawing counts: a picture drawn at 41 is drawn
    // again at 42. A picture made for another canvas size or density cannot stay either.
    if (!drawn || exposed || *desktop->changeWatch != drawnChange) return true;
    const RAZ::Object& root = *content.Get();
    if (root.dirty || (root.renderFlags & kRenderChanged)) return true;
    const System::Size<int>& size = canvas->GetSize();
    return size.width != drawnSize.width || size.height != drawnSize.height ||
           canvas->GetPixelDensity() != drawnDensity;
}

void Window::RefreshBody(bool always)
{
    const double start = Debug::Detail::GetHighResTime();
    Desktop::st_onupdatecount = Desktop::st_onsetlayoutcount = 0;
    Desktop::st_onaccommodatecount = Desktop::st_onaligncount = 0;
    OnRefresh();
    RAZ::Object& root = *content.Get();
    // A software rasteriser pays for a whole window each frame: an unchanged picture stays,
    // and a change kept to an area draws that area alone.
    const bool inArea = !always && areaPending && *desktop->changeWatch == areaTo && drawnChange == areaFrom;
    // An area counts only while the counter stands where EndAreaChange left it: with a picture
    // drawn at 7, a change from 7 to 9 qualifies at 9 but not at 10. Layout runs before
    // TakeAreaClip, which compares the area's place with the one recorded.
    Core::Object::BringUpToDate(root);
    Matrix::Clip areaClip;
    const bool part = inArea && TakeAreaClip(areaClip);
    areaPending = areaOpen = false;
    changedArea.Reset();
    if (always || NeedsDrawing())
    {
        canvas->SetCurrent();
        matrix.Reset();
        if (part)
        {
            matrix.clip = areaClip;
            // The canvas takes a width and height where the clip holds edges: left 10 and right 31
            // make a width of 21.
            canvas->SetClip(areaClip.left, areaClip.top, areaClip.right - areaClip.left, areaClip.bottom - areaClip.top);
        }
        desktop->renderer->Clear(ToSystem(backgroundColour));
        root.renderer->Draw(matrix, root, (root.renderFlags & kRenderChanged) != 0);
        root.renderFlags &= static_cast<u8>(~kRenderChanged);
        canvas->Flush();
        drawn = true;
        exposed = false;
        // Read after drawing, so a counter moved by the drawing itself does not ask for another
        // frame.
        drawnChange = *desktop->changeWatch;
        drawnSize = canvas->GetSize();
        drawnDensity = canvas->GetPixelDensity();
        ++(part ? areaFrames : drawnFrames);
    }
    else
    {
        ++restedFrames;
    }
    // The counts are shared by all windows and start again with the next refresh, so the window
    // keeps its own copy.
    lastUpdates = Desktop::st_onupdatecount;
    lastSetLayouts = Desktop::st_onsetlayoutcount;
    lastAccommodates = Desktop::st_onaccommodatecount;
    lastAligns = Desktop::st_onaligncount;
    refreshProfiler.AddSample(static_cast<float>(Debug::Detail::GetHighResTime() - start));
}

void Window::BeginAreaChange(const RAZ::Object& area)
{
    // Only a picture that is on the screen as drawn can be mended in part.
    areaPending = areaOpen = false;
    changedArea.Reset();
    // Must run before the change, as the rectangle and counter recorded are those of the picture
    // on the screen. A second change that finds the counter already moved records no area, and the
    // whole window is drawn.
    if (NeedsDrawing() || &area.GetWindow() != this) return;
    changedArea = const_cast<RAZ::Object&>(area);
    changedRect = GetAbsRect(area);
    areaFrom = *desktop->changeWatch;
    areaOpen = true;
}

void Window::EndAreaChange()
{
    if (!areaOpen) return;
    areaOpen = false;
    areaPending = true;
    areaTo = *desktop->changeWatch;
}

bool Window::TakeAreaClip(Matrix::Clip& clip)
{
    // Drawing a part relies on the rest of the last frame still being in the canvas. False means
    // the whole window is drawn.
    if (!changedArea.IsAlive() || !changedArea.Get() || !canvas->KeepsPixels() || !drawn || exposed) return false;
    const System::Size<int>& size = canvas->GetSize();
    if (size.width != drawnSize.width || size.height != drawnSize.height ||
        canvas->GetPixelDensity() != drawnDensity)
        return false;
    // The area must not have moved or changed size with what it holds.
    const Rect now = GetAbsRect(*changedArea.Get());
    // Compares the bits, so even the smallest shift falls back to the whole window.
    if (std::memcmp(&now, &changedRect, sizeof now) != 0) return false;
    // Edges round outwards, so that partly covered pixels are redrawn, and are held to the canvas:
    // an area from 10.4 with a width of 20.2 gives 10 to 31, and a left edge at -5.5 gives 0.
    const auto edge = [](float at, s32 low, s32 high, bool up) {
        const float rounded = up ? std::ceil(at) : std::floor(at);
        return static_cast<s32>(std::min(std::max(rounded, float(low)), float(high)));
    };
    clip.left = edge(now.origin.x, 0, size.width, false);
    clip.top = edge(now.origin.y, 0, size.height, false);
    clip.right = edge(now.origin.x + now.size.width, 0, size.width, true);
    clip.bottom = edge(now.origin.y + now.size.height, 0, size.height, true);
    // An area wholly outside shrinks to nothing: at 900 on a canvas 800 wide, both edges become
    // 800.
    return clip.right > clip.left && clip.bottom > clip.top;
}

void Window::Refresh()
{
    Context access;
    // Every entry point of the window moves the change counter.
    desktop->IncrementState();
    st_current = this;
    RefreshBody();
}
} // namespace Core

namespace
{
constexpr s32 kLargestSide = 32767;

// The auto-fit re-entry counter on the container, made with 0 on first use.
ObjectOf<u32>& FitCounter(RAZ::Object& container)
{
    const Address address(Data::Detail::TypeIndexOf<ObjectOf<u32>>(), Key());
    Strova::Object* found = nullptr;
    container.OnQueryObject(address, found);
    if (!found)
    {
        Data::Detail::Setter<const u32>::Store(container, Key(), 0u);
        container.OnQueryObject(address, found);
    }
    return *static_cast<ObjectOf<u32>*>(found);
}

void FloatFitted(RAZ::Object& object) { object.SetAlignment(kPositioningFloat, kOrientationFit, kOrientationFit); }

void DetachChildren(RAZ::Object& parent)
{
    while (Core::Object* child = parent.GetFirstChild()) child->Detach();
}

const Detail::FocusHighlightFactory* FindHighlightFactory(const RAZ::Object& marked)
{
    const Address address(Data::Detail::TypeIndexOf<ObjectOf<Detail::FocusHighlightFactory>>(),
                          Detail::kWantsFocusFlag);
    // The walk ends on the null object, which holds the program-wide factory.
    for (const RAZ::Object* o = &marked;; o = &o->GetParent())
    {
        // The nearest factory wins, so one stored on a panel serves everything inside it that has
        // none nearer. The null object is asked too before the walk gives up.
        Strova::Object* found = nullptr;
        o->OnQueryObject(address, found);
        if (found) return &static_cast<ObjectOf<Detail::FocusHighlightFactory>*>(found)->GetValue();
        if (Detail::IsNull(*o)) return nullptr;
    }
}
} // namespace

// The window keeps its container too, so that it outlives content set on the host itself.
RAZ::Window::Window() : container(new (*Strova::Detail::kStandardAllocator) Container())
{
    Strova::Detail::Retain<Core::Object>(container);
    Core::Window::SetContent(*container);
}

RAZ::Window::Window(System::Window& platformWindow, Strova::Object& ownerObject)
    : Core::Window(platformWindow, ownerObject), container(new (*Strova::Detail::kStandardAllocator) Container())
{
    Strova::Detail::Retain<Core::Object>(container);
    Core::Window::SetContent(*container);
}

RAZ::Window::~Window()
{
    // The null window goes with the library, after any menu.
    if (this != &NullWindow()) CloseContextMenu();
    DetachChildren(*container);
    Core::Window::SetContent(NullObject());
    Strova::Detail::Release<Core::Object>(container);
}

RAZ::Object& RAZ::Window::GetContent() const { return *container->content.Get(); }

RAZ::Object& RAZ::Window::GetForeground() { return container->foreground; }

void RAZ::Window::SetContent(RAZ::Object& object)
{
    // The container may hold the only reference to the object it shows now.
    Reference<RAZ::Object> keep(&object);
    {
        Core::Context access;
        Core::Object::BringUpToDate(object);
        const Detail::CStyle* style = object.layoutData.cstyle.Get();
        // The style is read only after the object is up to date. Without a background colour in
        // it, the window turns opaque black.
        SetBackgroundColour(style && style->hasBackgroundColour ? style->backgroundColour : Colour(0, 0, 0, 1));
    }
    Container& c = *container;
    c.content = object;
    DetachChildren(c);
    // The null object stands for no content and joins no tree.
    if (!Detail::IsNull(object))
    {
        FloatFitted(object);
        object.SetParent(c);
    }
    // The foreground is put back after the content so that it stays above it.
    FloatFitted(c.foreground);
    c.foreground.SetParent(c);
    Detail::BeginForwarding(c, object, Keys::kKeyDown);
    AutoFit();
}

void RAZ::Window::AutoFit()
{
    ObjectOf<u32>& counter = FitCounter(*container);
    // Setting the rectangle can lead back here, and the nested call returns at once. The reference
    // is declared before the guard, so the counter is still alive when the guard's destructor puts
    // it back to 0.
    Reference<Strova::Object> keep(&counter);
    if (counter.GetValue() != 0) return;
    // Back to 0 also when a pass throws, or the window would never fit again.
    struct Running
    {
        explicit Running(ObjectOf<u32>& c) : counter(c) { counter.GetValue() = 1; }
        ~Running() { counter.GetValue() = 0; }
        ObjectOf<u32>& counter;
    } running(counter);
    Core::Context access;
    const Point position = rect.origin;
    RAZ::Object& content = GetContent();
    Core::Object::BringUpToDate(content);
    SetRect(Rect(position, content.layoutData.measured));
}

void RAZ::Window::SetPosition(const Point& point) { SetRect(Rect(point, rect.size)); }

void RAZ::Window::OnClipSize(System::Size<int>& minimum, System::Size<int>& maximum)
{
    Core::Context access;
    RAZ::Object& content = GetContent();
    Core::Object::BringUpToDate(content);
    const Size& measured = content.layoutData.measured;
    minimum = System::Size<int>{static_cast<int>(measured.width), static_cast<int>(measured.height)};
    // A side that may not be resized has equal limits. Content measured 300 by 200 with only
    // kResizeX true gives a minimum of 300 by 200 and a maximum of 32767 by 200.
    maximum = System::Size<int>{Detail::HoldsTrue(content, Detail::kResizeX) ? kLargestSide : minimum.width,
                                Detail::HoldsTrue(content, Detail::kResizeY) ? kLargestSide : minimum.height};
}

void RAZ::Window::OnClose() { Event::Emit(GetContent(), Keys::kClose, Data::Dynamic()); }

RAZ::Window::Container::Container() : content(NullObject()), highlighted(NullObject())
{
    FloatFitted(foreground);
    foreground.SetParent(*this);
    // The foreground covers the window and never sizes itself to what it holds.
    foreground.EnableMouse(false, false);
    foreground.EnableAutoFit(false, false, false);
}

RAZ::Window::Container::~Container() = default;

bool RAZ::Window::Container::OnMessage(RAZ::Object& source, Msg& message)
{
    if (message.key == Keys::kRequestAutoFit)
    {
        // Waits for the next clock tick, so that several requests before it lead to one fit.
        EnableOnClock(true);
        return true;
    }
    if (message.key != Keys::kFocus) return false;
    RAZ::Object* stop = &source;
    while (!Detail::IsNull(*stop) && !Detail::HoldsTrue(*stop, Detail::kWantsFocusFlag)) stop = &stop->GetParent();
    if (Detail::IsNull(*stop))
    {
        highlighted = NullObject();
        return false;
    }
    // Moving the focus between two widgets inside the same stop starts no second highlight.
    if (highlighted.Get() == stop) return true;
    // Recorded before the key test below, so a focus moved by the mouse also becomes the current
    // stop.
    highlighted = *stop;
    // Only a focus that a key press moved is highlighted.
    if (!InheritsFrom(message, Keys::kKeyDown)) return true;
    if (const Detail::FocusHighlightFactory* factory = FindHighlightFactory(*stop))
    {
        Play(*stop, Key(highlightCount), (*factory)(*stop));
        // A new key each time, so a highlight still running is not replaced.
        ++highlightCount;
    }
    return true;
}

void RAZ::Window::Container::OnClock(float)
{
    // Switched off first, so a request that arrives during the fit switches it on again for
    // another tick.
    EnableOnClock(false);
    static_cast<RAZ::Window&>(GetWindow()).AutoFit();
}

void RAZ::Window::Container::OnUpdate()
{
    RAZ::Object& shown = *content.Get();
    if (!Detail::IsNull(shown)) shown.Update();
}

void SetHotKey(RAZ::Window& window, Key key, System::KeyCode code, const FnOfType<void()>& function, bool command,
               bool shift)
{
    const u8 modifiers = static_cast<u8>((command ? System::kModifierCommand : 0) | (shift ? System::kModifierShift : 0));
    window.container->SetDelegate(key, [code, modifiers, function](RAZ::Object&, Msg& message) {
        const System::KeyCode arrived =
            message.key == Keys::kKeyDown ? ReadArgument<System::KeyCode>(message, Keys::kKeycode, System::KeyCode(0))
                                          : System::KeyCode(0);
        constexpr u8 kCompared = System::kModifierCommand | System::kModifierShift;
        // Command and shift must match exactly, while other modifiers are ignored: a hot key for
        // command alone stays quiet with command and shift held.
        if (arrived == code && (System::GetModifierKeys() & kCompared) == modifiers) function();
        // Even a press that ran the function is reported as not handled, so it can go on to other
        // handlers.
        return false;
    });
}

void ClearHotKey(RAZ::Window& window, Key key) { window.container->ClearDelegate(key); }

void ToggleFullScreen(RAZ::Window& window)
{
    window.SetDisplayMode(window.GetDisplayMode() == 2 ? System::kWindowNormal : System::kWindowFullScreen);
}
} // namespace Strova::RAZ
