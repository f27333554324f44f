#include "wrappers/au/plugin_view.h"

#include "strova/system/osx/osx_app.h"
#include "strova/system/osx/osx_view.h"
#include "platform/runloop/application.h"
#include "platform/runloop/x_connection.h"
#include "platform/windowing/input_map.h"
#include "wrappers/au/au_kind.h"

#include <cmath>

// Last: Xlib's macros would reach the declarations above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace Strova::System
{
PluginView::PluginView(AudioUnit& instance) : m_instance(&instance) { instance.AddView(*this); }

PluginView::~PluginView()
{
    if (!m_instance) return;
    Close();
    m_instance->RemoveView(*this);
}

void PluginView::Open()
{
    if (m_open || !m_instance) return;
    AudioPlugin::Client* client = m_instance->GetClient();
    if (!client) return;
    // One editor per instance: a host that makes a new view while an older one lives (its
    // window reopened before the old view went) shows the new one, which takes the editor over.
    m_instance->CloseViewsBut(*this);
    Common::AudioPluginImplementation::st_plugin = m_instance;
    m_instance->SetParentView(nullptr);
    OSX::g_pluginview = nullptr;
    m_window = &client->OnOpenEditor();
    m_open = true;
    m_nsview = OSX::g_pluginview;
    m_width = m_nsview ? static_cast<s32>(std::lround(m_nsview->GetFrame().width)) : 0;
    m_height = m_nsview ? static_cast<s32>(std::lround(m_nsview->GetFrame().height)) : 0;
    Common::AudioPluginImplementation::st_plugin = nullptr;
}

void PluginView::Close()
{
    if (!m_open || !m_instance) return;
    m_open = false;
    // The client hears of it only once the window is no longer held.
    m_window = Reference<Window>();
    m_nsview = nullptr;
    m_instance->SetParentView(nullptr);
    if (AudioPlugin::Client* client = m_instance->GetClient()) client->OnCloseEditor();
}

void PluginView::Detach()
{
    Close();
    m_instance = nullptr;
}

void PluginView::SetSize(s32 width, s32 height)
{
    m_width = width;
    m_height = height;
}

std::uintptr_t PluginView::GetWindowHandle() const
{
    Platform::Windowing::NativeWindow* native = m_nsview ? m_nsview->GetNative() : nullptr;
    return native ? native->GetHandle() : 0;
}

namespace
{
// The view factory of the class table: views for the instances of this library.
const char* Description() { return "Default View"; }
unsigned InterfaceVersion() { return 0; }

void* ViewForAudioUnit(::AudioUnit unit, double, double)
{
    for (Instance& item : Instance::GetList())
    {
        auto* instance = dynamic_cast<AudioUnit*>(&item);
        if (!instance || instance->GetComponentInstance() != unit) continue;
        void* view = nullptr;
        UInt32 size = sizeof view;
        if (instance->GetProperty(kAudioUnitProperty_FirstPrivate, kAudioUnitScope_Global, 0, &view, &size) != 0)
            return nullptr;
        return view;
    }
    return nullptr;
}

void ReleaseView(void* view) { delete static_cast<PluginView*>(view); }

std::uintptr_t WindowOf(void* view) { return view ? static_cast<PluginView*>(view)->GetWindowHandle() : 0; }

const TsViewFactory kFactory{&Description, &InterfaceVersion, &ViewForAudioUnit, &ReleaseView, &WindowOf};

// The X key of a character as the windowing layer reports it: a function or cursor key, or a
// Latin-1 character (whose key symbol is its code); 0 for others.
KeySym KeysymOf(char32_t character)
{
    static const KeySym kKeys[] = {XK_Up,     XK_Down,   XK_Left,      XK_Right,  XK_Home,   XK_End,
                                   XK_Prior,  XK_Next,   XK_Return,    XK_Tab,    XK_Escape, XK_BackSpace,
                                   XK_Delete, XK_Insert, XK_KP_Enter};
    for (KeySym key : kKeys)
        if (Platform::Windowing::FunctionKeyCharacter(key) == character) return key;
    for (KeySym key = XK_F1; key <= XK_F35; ++key)
        if (Platform::Windowing::FunctionKeyCharacter(key) == character) return key;
    if ((character >= 0x20 && character < 0x7F) || (character >= 0xA0 && character <= 0xFF)) return character;
    return 0;
}

unsigned StateOf(u64 flags)
{
    using namespace Platform::Windowing;
    return (flags & kFlagShift ? ShiftMask : 0u) | (flags & kFlagCommand ? ControlMask : 0u) |
           (flags & kFlagOption ? Mod1Mask : 0u) | (flags & kFlagControl ? Mod4Mask : 0u);
}

// Sends the key to the X parent of the view's window, as the press its user made there; nothing
// when the view is not embedded or not on X.
void SendToParent(const PluginView& view, char32_t character, u64 modifierFlags)
{
    Platform::Runloop::XConnection* connection = Platform::Runloop::GetXConnection();
    const std::uintptr_t window = view.GetWindowHandle();
    const KeySym key = KeysymOf(character);
    if (!connection || !window || !key) return;
    ::Display* display = connection->GetDisplay();
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
    if (children) XFree(children);
    if (!parent || parent == root) return;
    const ::KeyCode code = XKeysymToKeycode(display, key);
    if (!code) return;
    XEvent event{};
    XKeyEvent& press = event.xkey;
    press.display = display;
    press.window = parent;
    press.root = root;
    press.time = CurrentTime;
    press.same_screen = True;
    press.state = StateOf(modifierFlags);
    press.keycode = code;
    for (int type : {KeyPress, KeyRelease})
    {
        press.type = type;
        XSendEvent(display, parent, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
    }
    XFlush(display);
}

// What the editor leaves goes up to the window the host put the view in.
void PassKey(void* plugin, char32_t character, u64 modifierFlags)
{
    auto* instance = dynamic_cast<AudioUnit*>(static_cast<Common::AudioPluginImplementation*>(plugin));
    PluginView* view = instance ? instance->GetEditorView() : nullptr;
    if (!view) return;
    SendToParent(*view, character, modifierFlags);
    if (auto hook = TsGetAudioUnitHooks().keyPassed) hook(view, character, modifierFlags);
}

struct Registration
{
    Registration()
    {
        TsRegisterClass(AUKind::kViewFactoryClass, &kFactory);
        OSX::g_pluginMode.passKey = &PassKey;
    }
    ~Registration() { TsUnregisterClass(AUKind::kViewFactoryClass); }
} g_registration;
} // namespace
} // namespace Strova::System
