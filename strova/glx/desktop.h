#pragma once
#include "strova/core/signal.h"
#include "strova/core/state.h"
#include "strova/glx/core_object.h"

namespace Strova::File
{
class ResourcePool;
}
namespace Strova::System
{
class Renderer;
namespace Common
{
class Callback;
}
} // namespace Strova::System

namespace Strova::RAZ::Core
{
class Window;
class Desktop;

// Where the desktop singleton lives; valid as an address before the desktop exists.
extern Desktop* desktop;
extern float st_animation_speed;

using Configuration = Sequence<Key, u32, StandardCompare, false>;
using ClockSet = Sequence<Core::Object*, Strova::Detail::Null, StandardCompare, false>;

// The list of live windows, newest first.
struct WindowList
{
    Window* first = nullptr;
    Window* last = nullptr;
    u32 count = 0;
};

// What all RAZ windows share: the renderer, the frame clock, the clock set, focus and
// mouse-over, the held keys, the change counter and the signals. Main thread only.
class Desktop : public Strova::Object, public State
{
public:
    Desktop(File::ResourcePool& pool, const Configuration& configuration);
    ~Desktop() override;

    // One frame (see frame_clock.cpp), called by the UI clock.
    void OnClock(void* context);
    void ResetClock();

    void SetFocus(RAZ::Object& object);
    RAZ::Object& GetFocus() const { return *focus.Get(); }
    // What had the focus before the last change.
    RAZ::Object& GetPreviousFocus() const { return *previousFocus.Get(); }
    RAZ::Object& GetMouseOver() const { return *mouseOver.Get(); }
    RAZ::Object& GetDragSource() const { return *dragSource.Get(); }
    RAZ::Object& GetDragOver() const { return *dragOver.Get(); }

    void ConnectOnClock(SignalListener<float>& listener) { listener.Connect(clockSignal); }
    void ConnectOnFocus(SignalListener<RAZ::Object&>& listener) { listener.Connect(focusSignal); }
    void ConnectOnMouseOver(SignalListener<RAZ::Object&>& listener) { listener.Connect(mouseOverSignal); }
    void ConnectOnDragStart(SignalListener<RAZ::Object&>& listener) { listener.Connect(dragStartSignal); }
    void ConnectOnDragEnd(SignalListener<RAZ::Object&>& listener) { listener.Connect(dragEndSignal); }
    void ConnectOnDragOver(SignalListener<RAZ::Object&>& listener) { listener.Connect(dragOverSignal); }

    u32 GetNumWindow() const { return st_windows.count; }
    // Counted from the oldest window.
    Window& GetWindow(u32 index);

    void AddToClock(Core::Object& object) { clockSet.Retrieve(&object); }
    void RemoveFromClock(Core::Object& object)
    {
        const s32 at = clockSet.Search(&object);
        if (at >= 0) clockSet.Remove(static_cast<u32>(at));
    }

    File::ResourcePool& pool;
    System::Renderer* renderer;
    Strova::Object* clockListener;
    double lastTime;
    Signal<float> clockSignal;
    Signal<RAZ::Object&> focusSignal;
    Signal<RAZ::Object&> mouseOverSignal;
    Signal<RAZ::Object&> dragStartSignal;
    Signal<RAZ::Object&> dragEndSignal;
    Signal<RAZ::Object&> dragOverSignal;
    u8 pointerMoved = 0;
    u32 lastChange;
    const u32* changeWatch;
    Reference<Strova::Object, false> dragData;
    Strova::Detail::WeakReference<RAZ::Object> mouseOver;
    Strova::Detail::WeakReference<RAZ::Object> focus;
    Strova::Detail::WeakReference<RAZ::Object> previousFocus;
    Strova::Detail::WeakReference<RAZ::Object> dragSource;
    Strova::Detail::WeakReference<RAZ::Object> dragOver;
    Sequence<System::KeyCode, Strova::Detail::WeakReference<RAZ::Object>, StandardCompare, false> keyTargets;
    ClockSet clockSet;

    static WindowList st_windows;
    static u32 st_onupdatecount;
    static u32 st_onsetlayoutcount;
    static u32 st_onaccommodatecount;
    static u32 st_onaligncount;
};

// The renderer access bracket: the outermost level retains the desktop's renderer and
// begins access; leaving the outermost ends it and releases the renderer.
class Context
{
public:
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    static void Enter();
    static void Leave();

    static u32 st_count;
};
} // namespace Strova::RAZ::Core
