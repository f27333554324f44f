#pragma once
#include "strova/core/array.h"
#include "strova/core/object.h"
#include "strova/core/object_of.h"
#include "strova/core/reference.h"
#include "strova/core/tuple.h"
#include "strova/core/weak_reference.h"
#include "strova/system/osx/keys.h"

namespace Strova::System
{
template <class T> struct Point
{
    T x{};
    T y{};
    friend bool operator==(const Point&, const Point&) = default;
};

template <class T> struct Size
{
    T width{};
    T height{};
    friend bool operator==(const Size&, const Size&) = default;
};

// Screen coordinates with the origin at the top left of the main screen, unless a function
// says otherwise.
template <class T> struct Rect
{
    T x{};
    T y{};
    T width{};
    T height{};
    friend bool operator==(const Rect&, const Rect&) = default;
};

enum WindowDisplay : u32
{
    kWindowMinimised = 0,
    kWindowNormal = 1,
    kWindowFullScreen = 2,
};

// Accepted and ignored.
enum WindowInput : u32
{
};

// Style flags of Window::Create. Any of them gives a titled window with a close button,
// none a borderless one; all three let it take part in the desktop's full-screen mode.
enum WindowStyle : u32
{
    kWindowTitleBar = 1,
    kWindowMinimiseButton = 2,
    kWindowResizable = 4,
};

// Index into the cursor table; 1, 2 and 11 are all the arrow and read back as 1.
enum MouseCursor : u32
{
    kCursorNone = 0, // invisible
    kCursorArrow = 1,
    kCursorSecondArrow = 2,
    kCursorMove = 3,
    kCursorResizeLeftRight = 4,
    kCursorResizeUpDown = 5,
    kCursorResizeNorthWest = 6, // north-west to south-east
    kCursorResizeNorthEast = 7, // north-east to south-west
    kCursorHand = 8,
    kCursorOpenHand = 9,
    kCursorText = 10,
    kCursorThirdArrow = 11,
    kCursorZoom = 12,
};
inline constexpr u32 kMouseCursorCount = 13;

// Width, height, format (index into kBPP) and pixel density of a bitmap.
struct BitmapInfo
{
    s32 width = 0;
    s32 height = 0;
    u32 format = 2;
    u32 density = 1;
};
inline constexpr u32 kBPP[6] = {3, 3, 4, 4, 1, 2};

// A window's content as bytes, filled by ExportBitmap.
using BitmapBuffer = ObjectOf<Tuple<BitmapInfo, Array<u8>>>;

// The platform window: one native window with one content view, reporting what happens
// to it to its client. Weak references to a window fall back to the null window when it
// goes.
class Window : public Object, public Strova::Detail::WeakReferenceTarget<Window>
{
public:
    class Client;

    // A new window on the standard allocator, owned by the caller; hidden until SetRect,
    // SetDisplayMode or SendTop.
    static Window* Create(u32 styleFlags, bool onTop);

    virtual void SetClient(Client& client) = 0;
    virtual Client& GetClient() = 0;
    virtual void Attach(Window& parent) = 0;
    virtual void Detach() = 0;
    virtual void SetTitle(const Array<wchar_t>& title) = 0;
    virtual void SetDisplayMode(WindowDisplay mode) = 0;
    virtual void SetRect(s32 x, s32 y, s32 width, s32 height) = 0;
    virtual void SendTop() = 0;
    virtual void SetInputMode(WindowInput mode) = 0;
    virtual void SetMouseCursor(MouseCursor cursor) = 0;
    virtual MouseCursor GetMouseCursor() const = 0;
    virtual void SetMousePosition(const Point<int>& point) = 0;
    virtual void DragFiles(const Array<Array<wchar_t>>& paths) = 0;
    // A new buffer, owned by the caller.
    virtual BitmapBuffer* CreateExportBitmapBuffer(u8 format) const = 0;
    virtual void ExportBitmap(BitmapBuffer& buffer) const = 0;
    // The native content view.
    virtual void* GetSystemWindow() = 0;
};

// Receives a window's events on the main thread.
class Window::Client : public Object
{
public:
    // Before a live resize: narrows the allowed content size.
    virtual void OnClipSize(Size<int>& minimum, Size<int>& maximum) = 0;
    virtual void OnSetRect(WindowDisplay mode, const Rect<int>& rect, int pixelDensity) = 0;
    virtual void OnSetFocus() = 0;
    virtual void OnLoseFocus() = 0;
    virtual void OnMouseEnter() = 0;
    virtual void OnMouseLeave() = 0;
    // Content coordinates, origin at the top left.
    virtual void OnMouseMove(int x, int y) = 0;
    virtual void OnMouseDown(bool right, bool doubleClick) = 0;
    virtual void OnMouseUp(bool right) = 0;
    virtual void OnMouseWheel(const Point<float>& delta) = 0;
    // True when the client handled the key.
    virtual bool OnKeyPress(KeyCode code, bool repeat) = 0;
    virtual void OnKeyRelease(KeyCode code) = 0;
    virtual bool OnCharacter(wchar_t character) = 0;
    virtual void OnDrop(const Object& dropped) = 0;
    // The user asked to close the window; it stays open until the client closes it.
    virtual void OnRequestClose() = 0;
    // The window's pixels were lost (uncovered, mapped again) and must be drawn anew.
    virtual void OnExpose() {}
};

namespace Detail
{
// What the null client does: nothing, and no key is handled. Clients that care about a few
// calls only may start from it.
class NullWindowClient : public Window::Client
{
public:
    void OnClipSize(Size<int>&, Size<int>&) override {}
    void OnSetRect(WindowDisplay, const Rect<int>&, int) override {}
    void OnSetFocus() override {}
    void OnLoseFocus() override {}
    void OnMouseEnter() override {}
    void OnMouseLeave() override {}
    void OnMouseMove(int, int) override {}
    void OnMouseDown(bool, bool) override {}
    void OnMouseUp(bool) override {}
    void OnMouseWheel(const Point<float>&) override {}
    bool OnKeyPress(KeyCode, bool) override { return false; }
    void OnKeyRelease(KeyCode) override {}
    bool OnCharacter(wchar_t) override { return false; }
    void OnDrop(const Object&) override {}
    void OnRequestClose() override {}
};

// What the null window does: nothing, with the null client and the arrow cursor.
class NullWindow : public Window
{
public:
    void SetClient(Client&) override {}
    Client& GetClient() override { return *Strova::Detail::NullInstance<Client>::instance; }
    void Attach(Window&) override {}
    void Detach() override {}
    void SetTitle(const Array<wchar_t>&) override {}
    void SetDisplayMode(WindowDisplay) override {}
    void SetRect(s32, s32, s32, s32) override {}
    void SendTop() override {}
    void SetInputMode(WindowInput) override {}
    void SetMouseCursor(MouseCursor) override {}
    MouseCursor GetMouseCursor() const override { return kCursorArrow; }
    void SetMousePosition(const Point<int>&) override {}
    void DragFiles(const Array<Array<wchar_t>>&) override {}
    // A new, empty buffer for each call, owned by the caller.
    BitmapBuffer* CreateExportBitmapBuffer(u8) const override
    {
        return new (*Strova::Detail::kStandardAllocator) BitmapBuffer();
    }
    void ExportBitmap(BitmapBuffer& buffer) const override { Get<0>(buffer.GetValue()) = BitmapInfo(); }
    void* GetSystemWindow() override { return nullptr; }
};
} // namespace Detail
} // namespace Strova::System
