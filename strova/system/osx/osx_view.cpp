/*
 * Turns the events of one native window into calls on m_client. Pointer events pass through
 * PointerAt, which drops repeats and converts positions with ToClient; key events become a
 * KeyEvent and go to App, which decides whether the client takes them. Changes of position, size
 * and display mode meet in OnResize. Held buttons, pressed keys and modifiers live in App and are
 * shared by all views, so a press held in one view blocks presses in the others. The view makes
 * its native window itself and registers as its content view and observer.
 */
#include "strova/system/osx/osx_view.h"

#include "platform/windowing/input_map.h"
#include "strova/core/object_of.h"
#include "strova/system/files/native_path.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/osx/screen.h"

#include <cmath>

namespace Strova::System::OSX
{
namespace
{
using Platform::Windowing::Event;
using Platform::Windowing::NativeWindow;

// Bits of App::m_mouseButtons. The press handlers below refuse a press while any bit is set, so
// they do not set both.
constexpr u8 kLeftButton = 1;
constexpr u8 kRightButton = 2;

// Only the first character of each string counts. An unmodified character of 0 tells the callers
// that there is no key to look up, and they then leave App::KeyPress and App::KeyRelease alone.
KeyEvent ToKeyEvent(const Event& event)
{
    KeyEvent key;
    key.unmodified = event.charactersIgnoringModifiers.empty()
                         ? 0
                         : static_cast<wchar_t>(event.charactersIgnoringModifiers[0]);
    key.hasCharacters = !event.characters.empty();
    key.character = key.hasCharacters ? static_cast<wchar_t>(event.characters[0]) : 0;
    // Lets App recognise one press that arrives through both PerformKeyEquivalent and KeyDown.
    key.timestamp = event.timestamp;
    key.repeat = event.isARepeat;
    return key;
}

} // namespace

PluginMode g_pluginMode;
ApptsinV2_View* g_pluginview = nullptr;

ApptsinV2_View::ApptsinV2_View(System::Window::Client& client, u32 styleFlags, bool onTop)
    : m_global(&Window::Global::Acquire()), m_client(&client), m_ontop(onTop)
{
    // Taking the plug-in also clears it, so the next view made does not become an editor of the
    // same plug-in.
    if (g_pluginMode.takePlugin) m_plugin = g_pluginMode.takePlugin();
    if (m_plugin) g_pluginview = this;
    // SetCursor and ResetCursorRects dereference this pointer without a test, so it is set before
    // the window exists.
    m_mousecursor = &m_global->GetCursor(kCursorArrow);
    SetFrame({});

    Platform::Windowing::Backend& backend = m_global->GetBackend();
    m_nswindow =
        std::make_unique<ApptsinV2_Window>(backend.CreateWindow({}, Window::ConvertStyleFlags(styleFlags)));
    NativeWindow& native = m_nswindow->GetNative();
    // The window's style hook reaches the view through this pointer, so it is set before the calls
    // below can change the window.
    m_nswindow->m_nsview = this;
    // All three low bits are needed: 7 qualifies, 6 does not.
    if ((styleFlags & 7) == 7) native.SetFullScreenPrimary(true);
    native.SetLevel(onTop ? kOnTopWindowLevel : Platform::Windowing::kNormalWindowLevel);
    native.SetContentView(this);
    native.SetObserver(this);
    native.MakeFirstResponder(this);
    native.RegisterForDraggedTypes(Platform::Windowing::kDragFileNames | Platform::Windowing::kDragRichText |
                                   Platform::Windowing::kDragText);
}

ApptsinV2_View::~ApptsinV2_View()
{
    // A later plug-in view may have taken the pointer over, and then it is not this view's to
    // clear.
    if (g_pluginview == this) g_pluginview = nullptr;
}

// Flips y, using the height last stored in m_xywh, so that must be current. At height 600 the
// point (10.4, 590) becomes (10, 10).
Point<int> ApptsinV2_View::ToClient(const Platform::Windowing::Point& p) const
{
    return {static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(m_xywh.height - p.y))};
}

void ApptsinV2_View::SetCursor()
{
    if (NativeWindow* native = GetNative()) native->SetCursor(*m_mousecursor);
}

void ApptsinV2_View::MouseDown(const Event& event)
{
    App& app = App::Acquire();
    m_mousectrlclick = (event.modifierFlags & Platform::Windowing::kFlagControl) != 0;
    if (app.m_mouseButtons) return;
    // Kept until the release, because Window::DragFiles needs the press that starts a native drag.
    m_mousedownevent = event;
    app.m_mouseView = this;
    app.m_mouseButtons |= m_mousectrlclick ? kRightButton : kLeftButton;
    // The shared state is already set, so a call back from the client sees the button as held. A
    // third click counts as a double click just as the second does.
    m_client->OnMouseDown(m_mousectrlclick, event.clickCount > 1);
    SetCursor();
    // On macOS local mouse events can be held back for this interval after the pointer is warped.
    // Zero lets a drag run on smoothly when the client calls SetMousePosition; the release
    // handlers set 0.25 again.
    m_global->SetLocalEventsSuppressionInterval(0);
}

void ApptsinV2_View::RightMouseDown(const Event& event)
{
    App& app = App::Acquire();
    if (app.m_mouseButtons) return;
    m_mousedownevent = event;
    app.m_mouseView = this;
    app.m_mouseButtons |= kRightButton;
    m_client->OnMouseDown(true, event.clickCount > 1);
    SetCursor();
    m_global->SetLocalEventsSuppressionInterval(0);
}

void ApptsinV2_View::MouseUp(const Event&)
{
    if (NativeWindow* native = GetNative()) native->InvalidateCursorRects(*this);
    App& app = App::Acquire();
    // Goes by Control's state at the press, so letting go of Control before the button still ends
    // the right-button press. Without a matching press nothing is reported, which lets
    // WindowDidResignKey call both release handlers.
    if (!(app.m_mouseButtons & (m_mousectrlclick ? kRightButton : kLeftButton))) return;
    app.m_mouseButtons = 0;
    m_client->OnMouseUp(m_mousectrlclick);
    SetCursor();
    m_global->SetLocalEventsSuppressionInterval(0.25);
    m_mousedownevent.reset();
}

void ApptsinV2_View::RightMouseUp(const Event&)
{
    if (NativeWindow* native = GetNative()) native->InvalidateCursorRects(*this);
    App& app = App::Acquire();
    // A Control-click sets this same bit, so whichever release handler runs first clears it and
    // the other one returns here.
    if (!(app.m_mouseButtons & kRightButton)) return;
    app.m_mouseButtons = 0;
    m_client->OnMouseUp(true);
    SetCursor();
    m_global->SetLocalEventsSuppressionInterval(0.25);
    m_mousedownevent.reset();
}

// A position equal to the last one is dropped; callers that need a report regardless first reset
// m_mousepos to (-1, -1). Modifiers go out before the move, so the client handles the move with
// the current ones.
void ApptsinV2_View::PointerAt(const Platform::Windowing::Point& p, u64 modifierFlags)
{
    if (p == m_mousepos) return;
    m_mousepos = p;
    App& app = App::Acquire();
    // Modifier changes during a drag reach the client this way.
    if (app.m_mouseButtons) app.UpdateModifiers(*m_client, ModifierBitsFromNative(modifierFlags));
    Point<int> at = ToClient(p);
    m_client->OnMouseMove(at.x, at.y);
}

void ApptsinV2_View::MouseMoved(const Event& event) { PointerAt(event.location, event.modifierFlags); }

void ApptsinV2_View::MouseEntered(const Event& event)
{
    // During a drag the pointer belongs to the view where the press began, so entering another one
    // is not reported.
    if (App::Acquire().m_mouseButtons) return;
    m_client->OnMouseEnter();
    SetCursor();
    // The client forgot the pointer when it left; it may come back where it went out (a panel
    // over it closed) and press there without a move.
    m_mousepos = {-1, -1};
    PointerAt(event.location, event.modifierFlags);
}

void ApptsinV2_View::MouseExited(const Event&)
{
    // While a button is held the pointer keeps the view's cursor.
    if (App::Acquire().m_mouseButtons)
        SetCursor();
    else
        m_client->OnMouseLeave();
}

void ApptsinV2_View::ScrollWheel(const Event& event)
{
    Point<float> delta{static_cast<float>(event.deltaX), static_cast<float>(event.deltaY)};
    if (delta.x != 0 || delta.y != 0) m_client->OnMouseWheel(delta);
}

void ApptsinV2_View::KeyDown(const Event& event)
{
    KeyEvent key = ToKeyEvent(event);
    // False means neither the client nor App took the key. A plug-in's editor then hands it to the
    // host, and otherwise the base view gets it.
    if (key.unmodified != 0 && App::Acquire().KeyPress(*m_client, key, m_plugin != nullptr)) return;
    if (m_plugin && g_pluginMode.passKey && !event.charactersIgnoringModifiers.empty())
        g_pluginMode.passKey(m_plugin, event.charactersIgnoringModifiers[0], event.modifierFlags);
    else
        View::KeyDown(event);
}

bool ApptsinV2_View::PerformKeyEquivalent(const Event& event)
{
    KeyEvent key = ToKeyEvent(event);
    if (key.unmodified == 0) return false;
    // False lets the event travel on, which is how a Command key the client does not handle
    // reaches the application menu.
    return App::Acquire().KeyPress(*m_client, key, m_plugin != nullptr);
}

void ApptsinV2_View::KeyUp(const Event& event)
{
    KeyEvent key = ToKeyEvent(event);
    if (key.unmodified != 0) App::Acquire().KeyRelease(*m_client, key.unmodified);
    View::KeyUp(event);
}

void ApptsinV2_View::FlagsChanged(const Event& event)
{
    App::Acquire().UpdateModifiers(*m_client, ModifierBitsFromNative(event.modifierFlags));
    View::FlagsChanged(event);
}

void ApptsinV2_View::ViewDidMoveToWindow()
{
    NativeWindow* native = GetNative();
    if (!native) return;
    // The cast drops the fraction: 2.0 gives 2 and 1.5 gives 1. Anything that falls below 1 is
    // raised to 1 on the next line.
    m_dpifactor = g_enableretina ? static_cast<s32>(native->GetBackingScaleFactor()) : 1;
    if (m_dpifactor < 1) m_dpifactor = 1;
    native->MakeFirstResponder(this);
}

void ApptsinV2_View::ViewWillStartLiveResize()
{
    // A client that leaves these as they are gets no lower limit, since a minimum of 0 by 0 is
    // applied.
    Size<int> minimum{0, 0}, maximum{32767, 32767};
    m_client->OnClipSize(minimum, maximum);
    // Only the minimum is applied, as it always was.
    if (NativeWindow* native = GetNative())
        native->SetMinContentSize({double(minimum.width), double(minimum.height)});
}

void ApptsinV2_View::ResetCursorRects()
{
    // Window::SetMouseCursor invalidates the cursor rectangles, and the new cursor is picked up
    // here.
    if (NativeWindow* native = GetNative()) native->AddCursorRect(GetBounds(), *m_mousecursor);
}

void ApptsinV2_View::UpdateTrackingAreas()
{
    NativeWindow* native = GetNative();
    if (!native) return;
    native->SetTrackingRect(GetFrame());
    m_trackingarea = true;
    View::UpdateTrackingAreas();
}

void ApptsinV2_View::WindowDidBecomeKey()
{
    App& app = App::Acquire();
    // Modifiers may have changed while another window had the focus, so the present state is asked
    // for. This comes before OnSetFocus so that the client starts with the right ones.
    app.UpdateModifiers(*m_client, ModifierBitsFromNative(m_global->GetBackend().GetCurrentModifierFlags()));
    if (NativeWindow* native = GetNative()) native->MakeFirstResponder(this);
    m_client->OnSetFocus();
}

void ApptsinV2_View::WindowDidResignKey()
{
    // An empty event is enough because the release handlers do not look at their argument.
    Event none;
    MouseUp(none);
    RightMouseUp(none);
    App& app = App::Acquire();
    // Keys released while another window has focus are never seen here.
    for (u32 code = 0; code < kKeyCodeCount; ++code)
        if (app.m_keyPressed[code])
        {
            app.m_keyPressed[code] = 0;
            m_client->OnKeyRelease(static_cast<KeyCode>(code));
        }
    m_client->OnLoseFocus();
}

void ApptsinV2_View::WindowDidMiniaturize()
{
    // Window::SetDisplayMode stores the mode before it acts on the window, so a change it asked
    // for ends here without a second report. WindowDidDeminiaturize works the same way.
    if (m_displaymode == kWindowMinimised) return;
    m_displaymode = kWindowMinimised;
    OnResize();
}

void ApptsinV2_View::WindowDidDeminiaturize()
{
    if (m_displaymode == kWindowNormal) return;
    m_displaymode = kWindowNormal;
    OnResize();
}

bool ApptsinV2_View::DraggingEntered(const Platform::Windowing::DragInfo&) { return true; }

bool ApptsinV2_View::PerformDragOperation(const Platform::Windowing::DragInfo& drag)
{
    // The client learns where the drop lands before it receives the content.
    PointerAt(drag.location, m_global->GetBackend().GetCurrentModifierFlags());
    // File names win when a drag carries text as well. The client can tell the two by type: files
    // come as an array of wide strings, text as one array of char.
    if (!drag.fileNames.empty())
    {
        Array<Array<wchar_t>> paths;
        // Names as the system spells them, so a name that is no UTF-8 still opens its file.
        for (const std::string& path : drag.fileNames)
            paths.Push(System::Detail::FromNativePath(path));
        Reference<Object> dropped(new (*Strova::Detail::kStandardAllocator)
                                      ObjectOf<Array<Array<wchar_t>>>(std::move(paths)));
        m_client->OnDrop(*dropped);
    }
    else if (drag.text)
    {
        // Narrow text is UTF-8 here, so every character survives the drop.
        Array<char> text(Array<char>::View(drag.text->data(), static_cast<u32>(drag.text->size())));
        Reference<Object> dropped(new (*Strova::Detail::kStandardAllocator)
                                      ObjectOf<Array<char>>(std::move(text)));
        m_client->OnDrop(*dropped);
    }
    return true;
}

void ApptsinV2_View::ConcludeDragOperation(const Platform::Windowing::DragInfo&)
{
    if (NativeWindow* native = GetNative()) native->MakeKeyAndOrderFront();
    // On macOS a drag session consumes the button's release. Without this the button would still
    // count as held, and MouseDown would refuse later presses.
    App::Acquire().m_mouseButtons = 0;
}

void ApptsinV2_View::OnResize()
{
    NativeWindow* native = GetNative();
    if (!native) return;
    Platform::Windowing::Rect content = native->GetContentRect();
    // Native y runs upwards from the bottom of the main screen. On a screen 1080 high, content at
    // y 300 with height 600 has its top at 900, which gives the client y 180.
    double top = content.y + content.height;
    m_xywh = {static_cast<int>(content.x), static_cast<int>(Detail::MainScreenHeight() - top),
              static_cast<int>(content.width), static_cast<int>(content.height)};
    // OnSetRect may lead to another client being set. This reference keeps the present one alive,
    // and the calls below stay with it.
    Reference<System::Window::Client> client(m_client);
    client->OnSetRect(m_displaymode, m_xywh, m_dpifactor);
    HACK_AlignSubViews();

    // The client learns where the pointer is relative to the moved or resized content.
    m_mousepos = {-1, -1};
    Platform::Windowing::Backend& backend = m_global->GetBackend();
    Platform::Windowing::Point screen = backend.GetMouseLocation();
    Platform::Windowing::Point p{screen.x - content.x, screen.y - content.y};
    // (-1, -1) stands for no known position, so a pointer exactly there is not reported.
    if (p == Platform::Windowing::Point{-1, -1}) return;
    m_mousepos = p;
    App& app = App::Acquire();
    if (app.m_mouseButtons)
        app.UpdateModifiers(*client, ModifierBitsFromNative(backend.GetCurrentModifierFlags()));
    Point<int> at = ToClient(p);
    client->OnMouseMove(at.x, at.y);
}

void ApptsinV2_View::HACK_AlignSubViews()
{
    Platform::Windowing::Rect bounds = GetBounds();
    for (View* sub : GetSubviews())
        sub->SetFrame(bounds);
}

void ApptsinV2_View::ReleaseHeldButtons()
{
    App& app = App::Acquire();
    // The copy makes both reports independent of what the client's first call does to the shared
    // state.
    u8 buttons = app.m_mouseButtons;
    if (buttons & kLeftButton) m_client->OnMouseUp(false);
    if (buttons & kRightButton) m_client->OnMouseUp(true);
    app.m_mouseButtons = 0;
}
} // namespace Strova::System::OSX
