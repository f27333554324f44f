/*
 * Drives the frame for the RAZ windows and moves the focus between objects. A clock notification
 * reaches OnClock, which measures the time step, ticks the clock set and the signal listeners,
 * refreshes each window and then updates the mouse state. The nested Context count brackets
 * renderer access, so code that enters it during a frame does not end access early.
 */
#include "strova/glx/desktop.h"

#include "strova/core/the.h"
#include "strova/glx/log.h"
#include "strova/glx/layout_data.h"
#include "strova/glx/object.h"
#include "strova/glx/window.h"
#include "strova/system/base/time.h"
#include "strova/system/gl/renderer.h"
#include "strova/system/osx/osx_app.h"

#include <algorithm>

namespace Strova::RAZ::Core
{
Desktop* desktop = reinterpret_cast<Desktop*>(Strova::Detail::TheStatics<Strova::Detail::The<Desktop>>::st_bytes);
float st_animation_speed = 1.0f;

WindowList Desktop::st_windows;
u32 Desktop::st_onupdatecount = 0;
u32 Desktop::st_onsetlayoutcount = 0;
u32 Desktop::st_onaccommodatecount = 0;
u32 Desktop::st_onaligncount = 0;
u32 Context::st_count = 0;

namespace
{

void OnClockTick(void* context) { desktop->OnClock(context); }
} // namespace

Desktop::Desktop(File::ResourcePool& resourcePool, const Configuration& configuration)
    : pool(resourcePool), renderer(System::Renderer::Create(configuration)), clockListener(nullptr),
      // The first frame's step counts from construction, not from an unset time.
      lastTime(System::GetHighResTime()), lastChange(GetStateCounter() - 1), changeWatch(nullptr)
{
    // The four references start at the null object without linking to it: the library makes
    // the null object after the desktop.
    Reference<System::Common::Callback> listener =
        System::CreateListener(System::kNotificationClock, nullptr, &OnClockTick);
    clockListener = listener.Get();
    // The member is a raw pointer, so it needs its own count; the local reference gives up its
    // count when the constructor returns.
    Strova::Detail::Retain<Strova::Object>(clockListener);
    changeWatch = &reinterpret_cast<const u32&>(static_cast<const State&>(*this));
    Strova::Detail::Retain<Strova::Object>(renderer);
}

Desktop::~Desktop()
{
    // The library has reset and destroyed the null object by now.
    focus.Reset();
    previousFocus.Reset();
    mouseOver.Reset();
    dragSource.Reset();
    dragOver.Reset();
    keyTargets.Clear();
    Strova::Detail::Release<Strova::Object>(renderer);
    clockSet.Clear();
    Strova::Detail::Release<Strova::Object>(clockListener);
}

void Desktop::SetFocus(RAZ::Object& object)
{
    if (focus.Get() == &object) return;
    // Both focus fields are already updated when the callbacks run, so OnLoseFocus can read the
    // old and the new holder.
    Strova::Detail::WeakReference<RAZ::Object> previous(*focus.Get());
    previousFocus = *focus.Get();
    focus = object;
    previous.Get()->options &= static_cast<u8>(~kOptionFocus);
    previous.Get()->OnLoseFocus();
    // Read again rather than taken from the parameter, because OnLoseFocus may have moved the
    // focus or destroyed the object.
    RAZ::Object& now = *focus.Get();
    now.options |= kOptionFocus;
    now.OnFocus();
    focusSignal.Notify(*focus.Get());
}

Window& Desktop::GetWindow(u32 index)
{
    // The list runs newest first, so counting from the oldest starts at the tail. The index must
    // be below GetNumWindow(), or the walk runs off the list.
    Window* w = st_windows.last;
    for (u32 i = 0; i < index; ++i)
        w = w->listPrevious;
    return *w;
}

void Desktop::ResetClock() { lastTime = System::GetHighResTime(); }

void Desktop::OnClock(void*)
{
    const double now = System::GetHighResTime();
    const float step = static_cast<float>((now - lastTime) * static_cast<double>(0.001f));
    // The cap comes before the speed factor: a time difference of 100 gives a step of 0.1, is cut
    // to about 0.033, and at speed 2 becomes about 0.067. A long stall therefore cannot make
    // animations jump.
    const float dt = std::min(step, 1.0f / 30.0f) * st_animation_speed;
    lastTime = now;
    Context access;
    renderer->BeginAccess();
    for (u32 i = 0; i < clockSet.GetSize(); ++i)
        clockSet.GetKey(i)->OnClock(dt);
    clockSignal.Notify(dt);
    Window& current = *Window::st_current;
    // Held for the whole frame, since a refresh may drop other references to this window before it
    // is restored as current.
    Strova::Detail::Retain<Strova::Object>(&current);
    for (Window* w = st_windows.first; w; w = w->listNext)
    {
        Window::st_current = w;
        w->RefreshBody(false);
    }
    Window::st_current = &current;
    const bool changed = *changeWatch != lastChange;
    if (changed) lastChange = *changeWatch;
    Window::Processor& processor = Window::Processor::self;
    // Bit 0 says that something changed or the pointer moved, and bits 1 and 2 hold the processor
    // state. State 2 with a change gives 1 + 4 = 5.
    const u32 index = (((changed || pointerMoved) ? 1u : 0u) + 2u * (processor.state & 3u)) & 7u;
    Window::UpdateMouseFunction update = Window::st_updatemouse[index];
    if (!update) Detail::EmptyTableEntry("the window mouse update");
    update(processor);
    Strova::Detail::Release<Strova::Object>(&current);
}

Context::Context() { Enter(); }
Context::~Context() { Leave(); }

void Context::Enter()
{
    if (st_count++ == 0)
    {
        Strova::Detail::Retain<Strova::Object>(desktop->renderer);
        desktop->renderer->BeginAccess();
    }
}

void Context::Leave()
{
    if (--st_count == 0)
    {
        // Access ends before the release, which may drop the last count.
        System::Renderer* renderer = desktop->renderer;
        renderer->EndAccess();
        Strova::Detail::Release<Strova::Object>(renderer);
    }
}
} // namespace Strova::RAZ::Core
