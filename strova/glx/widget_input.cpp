/*
 * Turns the input calls a widget receives into messages. The handler of an opening message, such
 * as focus, mouse enter, press or key down, is stored on the receiving widget as a weak link under
 * a key. The matching later messages go straight to that handler, and the closing one removes the
 * link. Enter and leave also share the library's hover chain, which records whose hover state must
 * be cleared. Wheel and drag-and-drop messages remember nothing.
 */
#include "strova/glx/library.h"
#include "strova/glx/standard_messages.h"
#include "strova/system/osx/keys.h"

namespace Strova::RAZ
{
namespace
{
using Weak = Strova::Detail::WeakReference<RAZ::Object>;

RAZ::Object& NullWidget() { return *Strova::Detail::NullInstance<RAZ::Object>::instance; }
Address RememberedAt(Key key) { return Address(Data::Detail::TypeIndexOf<Weak>(), key); }
// Gives each key code a link of its own, so that keys held together keep separate handlers: code 5
// becomes 0xFFFF0005.
Key KeyPressKey(System::KeyCode code) { return Key(0xFFFF0000u | static_cast<u32>(code)); }

void Remember(RAZ::Object& widget, Key key, RAZ::Object& handler)
{
    if (&handler == &NullWidget()) return;
    // A repeating key finds its last handler still remembered: the link is pointed anew.
    Strova::Object* found = nullptr;
    widget.OnQueryObject(RememberedAt(key), found);
    // Only a link that nobody else holds is changed in place. FollowUp holds a reference while it
    // sends, so a message handled during that send gets a new link.
    if (found && found->GetRetainCount() == 1)
    {
        *static_cast<Weak*>(found) = handler;
        return;
    }
    Reference<Strova::Object> keep(new (*Strova::Detail::kStandardAllocator) Weak(handler));
    widget.OnStoreObject(RememberedAt(key), std::move(keep));
}

// Sends the follow-up to the remembered handler, when there is one, and forgets it if asked.
void FollowUp(RAZ::Object& widget, Key key, Msg& message, bool forget)
{
    Strova::Object* found = nullptr;
    widget.OnQueryObject(RememberedAt(key), found);
    if (!found) return;
    // The handler may replace the link or destroy the widget, so the link is held and the widget
    // is reached through a weak reference afterwards.
    Reference<Strova::Object> keep(found);
    Weak self(widget);
    widget.Send(message, **static_cast<Weak*>(found));
    if (forget) self->OnRemoveObject(RememberedAt(key));
}

void ClearHoverChain()
{
    // Walks backwards so that a removal shifts no entry still to be visited. The signed index ends
    // the loop at once for an empty chain, where it starts at -1.
    auto& chain = library->hoverChain;
    for (s32 i = static_cast<s32>(chain.GetSize()) - 1; i >= 0; --i)
        chain.Remove(static_cast<u32>(i));
}

bool SendDrag(RAZ::Object& widget, Key key, RAZ::Object& source, bool* accepted = nullptr)
{
    Event message(key);
    Reference<Strova::Object> keep(&source);
    message.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), Keys::kDragSource), std::move(keep));
    const bool handled = widget.Send(message, widget);
    // A handler that gives no answer accepts the drag; without a handler the result is false.
    if (accepted) *accepted = handled && ReadArgument<bool>(message, Keys::kAccept, true);
    return handled;
}
} // namespace

void RAZ::Object::OnFocus()
{
    SetState(kFocused, 2000);
    Event message(Keys::kFocus);
    Remember(*this, Keys::kFocus, Emit(message));
}

void RAZ::Object::OnLoseFocus()
{
    ClearState(kFocused);
    Event message(Keys::kLoseFocus);
    FollowUp(*this, Keys::kFocus, message, true);
}

void RAZ::Object::OnMouseEnter()
{
    Weak self(*this);
    Event message(Keys::kMouseEnter);
    Remember(*this, Keys::kMouseEnter, Emit(message));
    self->SetState(kHover, 1000);
    ClearHoverChain();
    // Hover covers the widget and its ancestors: a button in a panel puts the button, the panel
    // and so on up to the root in the chain.
    for (RAZ::Object* o = self.Get(); o != &NullWidget(); o = &o->GetParent())
    {
        library->hoverChain.Push(Weak(*o));
        o->SetState(kHover, 1000);
    }
}

void RAZ::Object::OnMouseLeave()
{
    ClearState(kHover);
    // Uses the recorded chain rather than the present parents, which may differ if the widget was
    // moved while hovered.
    for (u32 i = 0; i < library->hoverChain.GetSize(); ++i)
        library->hoverChain[i]->ClearState(kHover);
    ClearHoverChain();
    Event message(Keys::kMouseLeave);
    FollowUp(*this, Keys::kMouseEnter, message, true);
}

u8 RAZ::Object::OnMouseClick(u8 flags)
{
    MouseDownMsg message((flags & 1) != 0, (flags & 2) != 0);
    Weak self(*this);
    RAZ::Object& handler = Emit(message);
    if (&handler == &NullWidget()) return Core::kMouseCaptureClick;
    Remember(*self, Keys::kMouseDown, handler);
    return ReadArgument<Core::Return>(message, Keys::kCapture, Core::kMouseCaptureDrag);
}

void RAZ::Object::OnMouseDrag(const Point& delta)
{
    Event message(Keys::kMouseDrag);
    Data::Detail::Setter<const Point>::Store(message, Keys::kDelta, delta);
    FollowUp(*this, Keys::kMouseDown, message, false);
}

void RAZ::Object::OnMouseRelease()
{
    Event message(Keys::kMouseUp);
    FollowUp(*this, Keys::kMouseDown, message, true);
}

void RAZ::Object::OnMouseWheel(const Point& delta)
{
    Event message(Keys::kMouseWheel);
    Data::Detail::Setter<const Point>::Store(message, Keys::kDelta, delta);
    Emit(message);
}

bool RAZ::Object::OnKeyPress(System::KeyCode code, bool repeat)
{
    const Detail::RecycledMsg<KeyDownMsg> message(code, repeat, Flags<u8>{System::GetModifierKeys()});
    Weak self(*this);
    RAZ::Object& handler = Emit(*message);
    if (&handler == &NullWidget()) return false;
    Remember(*self, KeyPressKey(code), handler);
    return true;
}

void RAZ::Object::OnKeyRelease(System::KeyCode code)
{
    // With two modifiers held, releasing the first leaves a modifier bit set and keeps the link;
    // releasing the second clears the bits and drops it.
    Event message(Keys::kKeyUp);
    Data::Detail::Setter<const System::KeyCode>::Store(message, Keys::kKeycode, code);
    // Every modifier reports as key 0: its handler hears each release until the last.
    FollowUp(*this, KeyPressKey(code), message, code != System::kKeyNone || (System::GetModifierKeys() & 15) == 0);
}

bool RAZ::Object::OnCharacter(wchar_t character)
{
    const Detail::RecycledMsg<KeyCharacterMsg> message(character);
    return &Emit(*message) != &NullWidget();
}

bool RAZ::Object::OnDragOver(RAZ::Object& source)
{
    bool accepted = false;
    SendDrag(*this, Keys::kDragOver, source, &accepted);
    return accepted;
}

void RAZ::Object::OnDragEnter(RAZ::Object& source) { SendDrag(*this, Keys::kDragEnter, source); }
void RAZ::Object::OnDragLeave(RAZ::Object& source) { SendDrag(*this, Keys::kDragLeave, source); }
void RAZ::Object::OnDragDrop(RAZ::Object& source) { SendDrag(*this, Keys::kDragDrop, source); }

bool RAZ::Object::OnDropExternal(const Strova::Object& data)
{
    DropExternalMsg message(data);
    return Send(message, *this);
}
} // namespace Strova::RAZ
