/*
 * Runs a dialog of header, body and footer in one of two forms, told apart by whether owner is
 * set. With an owner it floats inside the owner's window, and Show and Hide attach and detach it;
 * without one it lives in a system window of its own, which Hide minimises. An owned dialog is
 * centred in two stages: attaching starts the clock, and OnClock fixes the position once the
 * parent has a size. It also watches the focus signal, so that it can take the focus back when its
 * window regains it.
 */
#include "strova/glx/dialog.h"

#include "strova/glx/library.h"
#include "strova/glx/scenes.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/osx/screen.h"

#include <cmath>

namespace Strova::RAZ
{
const ObjectClass Dialog::CStyle::kObjectType(&Strova::Object::kObjectType, &RunTimeTypeIndex<Dialog::CStyle>::value,
                                              "RAZ::Dialog::CStyle", Key("RAZ::Dialog::CStyle"));

namespace
{
const Style& NullStyle() { return *Strova::Detail::NullInstance<Style>::instance; }
RAZ::Object& NullWidget() { return *Strova::Detail::NullInstance<RAZ::Object>::instance; }
Address HostWindowAddress() { return Address(Data::Detail::TypeIndexOf<RAZ::Window>(), Key()); }

// Whether the focus is the object or lies inside it.
bool HoldsFocus(const RAZ::Object& object, bool strictly)
{
    const RAZ::Object* f = &Core::desktop->GetFocus();
    if (strictly)
    {
        if (f == &object) return false;
    }
    // The parent chain ends at the null object, so with no focus at all the loop does not run and
    // the answer is false.
    for (; f != &NullWidget(); f = &f->GetParent())
        if (f == &object) return true;
    return false;
}

// What a window gives the focus to when it gets it back: its root.
RAZ::Object& WindowRoot(const RAZ::Object& object) { return static_cast<Core::Window&>(object.GetWindow()).GetContent(); }

void UpdateNow(RAZ::Object& object)
{
    // OnClock passes a grandparent that may not exist, in which case the null object arrives here
    // and is left alone.
    if (&object != &NullWidget()) Detail::UpdateNow(object);
}
} // namespace

Dialog::CStyle::CStyle(const Style& style)
    : header(style.QueryChildByID(Key("header"), &NullStyle())), body(style.QueryChildByID(Key("body"), &NullStyle())),
      footer(style.QueryChildByID(Key("footer"), &NullStyle()))
{
    m_class = &kObjectType;
}

// Compiles the three part styles once per style and keeps the record in the style's own store, so
// later calls with that style find it there. The store owns the record. The const_cast only serves
// to fill this cache.
Dialog::CStyle& Dialog::CStyle::Retrieve(const Style& style)
{
    const Address address(Data::Detail::TypeIndexOf<CStyle>(), Key("CStyle"));
    Strova::Object* found = nullptr;
    style.OnQueryObject(address, found);
    if (found && found->Is<CStyle>()) return static_cast<CStyle&>(*found);
    CStyle& fresh = *new (*Strova::Detail::kStandardAllocator) CStyle(style);
    const_cast<Style&>(style).OnStoreObject(address, Reference<Strova::Object>(&fresh));
    return fresh;
}

Dialog::Dialog(RAZ::Object& ownerObject, ArrayViewOfType<const wchar_t> title)
    : window(Strova::Detail::NullInstance<System::Window>::instance), owner(&ownerObject)
{
    EnableMove(true, true);
    EnableResize(true, true);
    SetMouseCursor(3);
    Init(title);
    // Both callbacks capture this, so the destructor has to disconnect them before the members go.
    focusWatch = FnOfType<void(RAZ::Object&)>([this](RAZ::Object& now) { OnFocusMoved(now); });
    refocusTick = FnOfType<void(float)>(
        [this](float)
        {
            // Runs once per connection. The conditions are tested again because the dialog may
            // have been hidden, or the focus moved on, since the tick was requested.
            refocusTick.Leave();
            if (IsVisible() && HasWindow() && &Core::desktop->GetFocus() == &WindowRoot(*this)) Core::desktop->SetFocus(*this);
        });
    Core::desktop->ConnectOnFocus(focusWatch);
}

Dialog::Dialog(ArrayViewOfType<const wchar_t> title) : owner(nullptr)
{
    window = Reference<System::Window>(System::Window::Create(5, true));
    window->SetTitle(Array<wchar_t>(title));
    auto* host = new (*Strova::Detail::kStandardAllocator) RAZ::Window(*window, *library);
    // Stored before it is passed on, so the new host already has an owner when the window and the
    // dialog are linked to it.
    OnStoreObject(HostWindowAddress(), Reference<Strova::Object>(host));
    host->SetContent(*this);
    window->SetClient(*host);
    Init(title);
}

// The zone's store releases the host window after the parts.
Dialog::~Dialog()
{
    focusWatch.Leave();
    refocusTick.Leave();
    window = nullptr;
}

// Recognises the window losing and regaining the focus. With the focus in the body, losing it
// reports the null object and sets focusLeftWindow; if the next report is the window's root, a
// clock tick is requested that focuses the dialog. Any other object clears the flag and nothing is
// restored. Waiting for the tick keeps a second focus change out of the running notification.
void Dialog::OnFocusMoved(RAZ::Object& now)
{
    const bool wasInside = focusInside;
    focusInside = HoldsFocus(*this, false);
    // The window losing the key focus clears it.
    if (&now == &NullWidget())
    {
        focusLeftWindow = wasInside;
        return;
    }
    // HasWindow is tested before WindowRoot, which casts the object's window and asks it for its
    // content.
    const bool back = focusLeftWindow && IsVisible() && HasWindow() && &now == &WindowRoot(*this);
    focusLeftWindow = false;
    if (back && !refocusTick.IsConnected()) Core::desktop->ConnectOnClock(refocusTick);
}

void Dialog::Init(ArrayViewOfType<const wchar_t> title)
{
    SetText(header, Array<wchar_t>(title));
    header.EnableMouse(false, false);
    body.SetFlow(kFlowY);
    body.EnableClip(true);
    SetFlow(kFlowY);
    header.SetAlignment(kPositioningInline, kOrientationNear, kOrientationFit);
    body.SetAlignment(kPositioningInline, kOrientationFit, kOrientationFit);
    footer.SetAlignment(kPositioningInline, kOrientationNear, kOrientationFit);
    header.SetParent(*this);
    body.SetParent(*this);
    footer.SetParent(*this);
}

RAZ::Window& Dialog::GetHostWindow() const
{
    Strova::Object* found = nullptr;
    OnQueryObject(HostWindowAddress(), found);
    // An owned dialog stores no host, so callers get the null window instead of a null pointer.
    return found ? static_cast<RAZ::Window&>(*found) : *Strova::Detail::NullInstance<RAZ::Window>::instance;
}

void Dialog::Show()
{
    if (!owner)
    {
        // The layout must be current before measured is read, as it sets both the window's size
        // and its position.
        Detail::UpdateNow(*this);
        const Size measured = layoutData.measured;
        const System::Rect<int> screen = System::GetScreen(0);
        // The toolkit's centre factor, halves to the even neighbour.
        const float cx = Detail::kAlignOrigin[kAlignmentCenter].x, cy = Detail::kAlignOrigin[kAlignmentCenter].y;
        // With a factor of 0.5 and a screen 1440 wide, a dialog 401 wide gives 519.5 and lands at
        // 520, while one 403 wide gives 518.5 and lands at 518.
        const float x = std::nearbyint((static_cast<float>(screen.width) - measured.width) * cx);
        const float y = std::nearbyint((static_cast<float>(screen.height) - measured.height) * cy);
        RAZ::Window& host = GetHostWindow();
        host.SetRect(Rect(x, y, measured.width, measured.height));
        host.SetDisplayMode(System::kWindowNormal);
        if (!HoldsFocus(*this, false)) Core::desktop->SetFocus(*this);
        return;
    }
    RAZ::Object& focus = Core::desktop->GetFocus();
    // Enabled before SetParent so that attaching reaches OnAttachWindow, which switches it off
    // again; each Show therefore has to enable it anew.
    EnableOnAttachDetachWindow(true);
    SetAlignment(kPositioningFloat, kOrientationCenter, kOrientationCenter);
    SetParent(*owner);
    // The focus is taken only if it was already in the owner's window, so opening a dialog does
    // not pull it away from another window.
    if (&focus.GetWindow() == &owner->GetWindow() && !HoldsFocus(*this, false)) Core::desktop->SetFocus(*this);
}

void Dialog::Hide()
{
    if (!owner)
    {
        // Recorded in the host too, so that IsVisible and Toggle follow at once.
        GetHostWindow().SetDisplayMode(System::kWindowMinimised);
        return;
    }
    // Moved before the detach, so the focus is not left inside a tree that no longer has a window.
    Core::desktop->SetFocus(*owner);
    Detach();
}

void Dialog::Toggle()
{
    if (IsVisible())
        Hide();
    else
        Show();
}

bool Dialog::IsVisible() const
{
    if (!owner) return GetHostWindow().GetDisplayMode() != System::kWindowMinimised;
    return &GetParent() != &NullWidget();
}

void Dialog::OnSetStyle(const Style& style)
{
    const CStyle& record = CStyle::Retrieve(style);
    header.SetStyle(*record.header);
    body.SetStyle(*record.body);
    footer.SetStyle(*record.footer);
}

void Dialog::OnAttachWindow()
{
    EnableOnAttachDetachWindow(false);
    EnableOnClock(true);
    // Sizes may not be known yet at this point, so the centring is left to OnClock.
    centerPending = true;
}

void Dialog::OnClock(float)
{
    RAZ::Object& parent = GetParent();
    // Stays on the clock and tries again next frame until the parent has a real area. The negated
    // comparison also treats a NaN size as not ready.
    if (!(parent.size.width * parent.size.height > 1.0f) || !centerPending) return;
    centerPending = false;
    EnableOnClock(false);
    // The grandparent is updated first and the dialog second, so that both sizes read below are
    // current.
    UpdateNow(parent.GetParent());
    UpdateNow(*this);
    const Size outer = parent.size;
    const Size inner = layoutData.measured;
    // The small offset keeps a value just under a whole number, such as 199.99995, from dropping
    // to 199; a true half like 33.5 still goes down to 33.
    const float x = std::floor((outer.width - inner.width) * 0.5f + 0.0001f);
    const float y = std::floor((outer.height - inner.height) * 0.5f + 0.0001f);
    SetRect(Rect(x, y, inner.width, inner.height));
    // Leaves the floating centred placement used by Show, so that the rectangle just set decides
    // the position from here on.
    SetAlignment(kPositioningAbsolute, kOrientationFit, kOrientationFit);
}

void Dialog::OnFocusNotification(RAZ::Object& object)
{
    // The strict test raises an object only for a focus inside it, not when the object itself has
    // the focus.
    if (HoldsFocus(object, true)) object.SendTop();
}
} // namespace Strova::RAZ
