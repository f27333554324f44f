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

        static void SetMouseOver(RAZ::Object& object);
        static void RefreshCursor();
        static void EndCapture();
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
    void SetBackgroundColour(const Colour& colour) { backgroundColour = colour; }
    const Colour& GetBackgroundColour() const { return backgroundColour; }
    const Rect& GetRect() const { return rect; }
    static void EndMouseCapture() { Processor::EndCapture(); }
    static Window& GetCurrent() { return *st_current; }
    System::Canvas& GetCanvas() const { return *canvas; }

    // Draws the window now.
    void Refresh();
    // The body of one window's refresh, shared with the frame clock.
    void RefreshBody();

    void OnClipSize(System::Size<int>&, System::Size<int>&) override {}
    void OnSetRect(System::WindowDisplay, const System::Rect<int>&, int) override {}
    void OnSetFocus() override {}
    void OnLoseFocus() override {}
    void OnMouseEnter() override {}
    void OnMouseLeave() override {}
    void OnMouseMove(int, int) override {}
    void OnMouseDown(bool, bool) override {}
    void OnMouseUp(bool) override {}
    void OnMouseWheel(const System::Point<float>&) override {}
    bool OnKeyPress(System::KeyCode, bool) override { return false; }
    void OnKeyRelease(System::KeyCode) override {}
    bool OnCharacter(wchar_t) override { return false; }
    void OnDrop(const Strova::Object&) override {}
    void OnRequestClose() override { OnClose(); }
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

    static Window* st_current;

private:
    void Link();
    void Unlink();
};
} // namespace Core

// The toolkit's window: its root is a container holding the content and a foreground.
class Window : public Core::Window
{
public:
    class Container;

    // The null window's form: a new container as its content, no platform window.
    Window();
    // Over a platform window, with a new container as its content.
    Window(System::Window& platformWindow, Strova::Object& ownerObject);
    ~Window() override;

    void OnRefresh() override {}
    void OnClose() override {}

    Container* container;
};

class Window::Container : public RAZ::Object
{
public:
    Container();
    ~Container() override;

    RAZ::Object* content;
    RAZ::Object foreground;
    Strova::Detail::WeakReference<RAZ::Object> highlighted;
    u32 highlightCount = 0;
};
} // namespace Strova::RAZ
