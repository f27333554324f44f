/*
 * Gives a host widget a menu that opens on a press, a drag, the down or return key, or a call.
 * Open creates the menu, stores it in the host's own object table, lets a menu-open message fill
 * it, then shows it and places it against the host. That table entry is the only mark that a menu
 * is open, so every path checks or removes it there. The menu's close handler undoes the rest:
 * focus, shield and entry. Message handling runs press, drag, release, linked by one flag that all
 * hosts share.
 */
#include "strova/glx/cstyle.h"
#include "strova/glx/desktop.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/menu.h"
#include "strova/glx/menu_impl.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Strova::RAZ
{
const ObjectClass PopupBehaviour::kObjectType(&Detail::AbstractBehaviour::kObjectType,
                                              &RunTimeTypeIndex<PopupBehaviour>::value, "RAZ::PopupBehaviour",
                                              Key("RAZ::PopupBehaviour"));

namespace
{
constexpr Key kAutoOpen{"auto-open"}, kDragCursor{"DragCursor"}, kAlign{"align"};
// Unit drag past which a press opens the menu at once.
constexpr float kDragThreshold = 2.0f;

RAZ::Object& NullObject() { return *Strova::Detail::NullInstance<RAZ::Object>::instance; }
const Style& NullStyle() { return *Strova::Detail::NullInstance<Style>::instance; }

// The cast is unchecked, so the type in the address must match T. The menu is stored as
// RAZ::Object, hence lookups ask for RAZ::Object and not Menu. Gives null when nothing is stored.
template <class T> T* FindStored(const Data::Dynamic& table, Address address)
{
    Strova::Object* found = nullptr;
    table.OnQueryObject(address, found);
    return static_cast<T*>(found);
}

Address MenuAddress() { return Address(Data::Detail::TypeIndexOf<RAZ::Object>(), Keys::kMenu); }

// Tests the object itself first, then its parents; the null object ends the chain.
bool InsideMenu(const RAZ::Object& object)
{
    for (const RAZ::Object* o = &object; o != &NullObject(); o = &o->GetParent())
        if (o->Is<Menu>()) return true;
    return false;
}

// Keeps [v, v + s] inside [0, room]: pushed back from the far edge, never past the near one.
float KeepIn(float v, float s, float room)
{
    // With v = 90, s = 30 and room = 100 the overshoot is 20 and the result 70. This needs s <=
    // room: s = 120 would give -20, which is why PlaceMenu caps the menu's size to the room before
    // calling.
    const float c = std::max(v, 0.0f);
    return c - std::max(c + s - room, 0.0f);
}

class PopupBehaviourImpl : public PopupBehaviour
{
public:
    // What a popup needs of its host's style, shared by the hosts with that style.
    class CStyle : public Strova::Object
    {
    public:
        static const ObjectClass kObjectType;
        explicit CStyle(const Style& style)
            : menuStyle(style.QueryChildByID(Keys::kMenu, &NullStyle())),
              hostPadding(Detail::CompiledStyle(style).padding), menuMargin(Detail::CompiledStyle(*menuStyle).margin)
        {
            m_class = &kObjectType;
        }
        // Built once per style and stored in that style, which then owns it; the const_cast is
        // there because storing a cache entry changes the table of a const style. Later calls get
        // the margins as they were first read.
        static CStyle& Retrieve(const Style& style)
        {
            const Address address(Data::Detail::TypeIndexOf<CStyle>(), Key("CStyle"));
            if (auto* found = FindStored<CStyle>(style, address)) return *found;
            CStyle& fresh = *new (*Strova::Detail::kStandardAllocator) CStyle(style);
            const_cast<Style&>(style).OnStoreObject(address, Reference<Strova::Object>(&fresh));
            return fresh;
        }

        const Style* menuStyle;
        Margin hostPadding;
        Margin menuMargin;
    };

    explicit PopupBehaviourImpl(RAZ::Object& host) : PopupBehaviour(host) {}

    // A known key answers with the null widget, any other with gNullObject, so the two cases
    // return through different objects.
    Strova::Object& operator()(Key key, Strova::Object& argument) override
    {
        if (key == Key("Open") || key == Key("Close"))
        {
            if (key == Key("Open"))
                Open();
            else
                Close();
            return NullObject();
        }
        (void)argument;
        return Strova::Detail::gNullObject;
    }

    bool OnMessage(RAZ::Object&, Msg& message) override
    {
        RAZ::Object& h = *host;
        const Key k = message.key;
        if (k == Keys::kMouseDown)
        {
            if (!ReadArgument<bool>(message, Keys::kRmb, false))
            {
                // The press gave the host the focus; the menu it opens gives it back to what had
                // it, so keys meant there do not open the menu again.
                RAZ::Object& before = Core::desktop->GetPreviousFocus();
                // The previous focus counts only if the host holds the focus now, and not if it
                // lay in a menu, since a menu's widgets can go away with it.
                returnFocus = &Core::desktop->GetFocus() == &h && !InsideMenu(before) ? before : NullObject();
                EnableCapture(message, true, false);
                // A missing auto-open entry means true. With a stored false the press is reported
                // as unhandled, and neither drag nor release opens the menu.
                const auto* autoOpen = FindArgumentIn(h);
                st_opening = autoOpen ? autoOpen->GetValue() : true;
            }
            else
                st_opening = false;
            return st_opening;
        }
        if (k == Keys::kMouseDrag)
        {
            const Point* delta = IsDrag(message);
            if (!delta) return false;
            // The two distances are added: (1.5, -0.6) makes 2.1 and opens, (1, 1) makes exactly 2
            // and does not.
            if (st_opening && std::fabs(delta->x) + std::fabs(delta->y) > kDragThreshold) StartMenuDrag(h);
            return st_opening;
        }
        if (k == Keys::kKeyDown)
        {
            const System::KeyCode code = IsKey(message, Keys::kKeyDown);
            if (code != System::kKeyDown && code != System::kKeyReturn) return false;
            // Drops what an earlier press remembered, so that Open falls back on the current
            // focus.
            returnFocus = NullObject();
            Open();
            return true;
        }
        // After a drag has opened the menu, Open finds it stored and returns early. The release is
        // still reported as unhandled.
        if (k == Keys::kMouseUp && st_opening) Open();
        return false;
    }

    void Open() override
    {
        RAZ::Object& h = *host;
        // Taken into a local and cleared at once, so that even an early return leaves nothing for
        // a later Open to reuse.
        Strova::Detail::WeakReference<RAZ::Object> back(*returnFocus.Get());
        returnFocus = NullObject();
        // Opened from the keyboard or by a call: what holds the focus now, before an owner that
        // opens the menu on an entry moves it there; that entry goes away with the menu.
        if (!back.IsAlive() || back.Get() == &NullObject()) back = Core::desktop->GetFocus();
        if (&h == &NullObject() || FindStored<RAZ::Object>(h, MenuAddress())) return;
        // Handlers of the menu-open message run arbitrary code; these references keep host and
        // menu alive until Open returns, even if the table entry goes meanwhile.
        Reference<RAZ::Object> keepHost(&h);
        Reference<Menu> menu = Menu::Create();
        // Stored before any message is sent, so a nested Open returns at the check above.
        h.OnStoreObject(MenuAddress(), Reference<Strova::Object>(menu.Get()));
        const CStyle& cs = CStyle::Retrieve(h.GetStyle());
        menu->SetStyle(*cs.menuStyle);
        // Held weakly because the host's table owns the menu and the menu owns this handler; a
        // strong reference would close the circle and keep all three alive.
        Strova::Detail::WeakReference<RAZ::Object> weakHost(h);
        SetEventHandler(*menu, Keys::kMenuClose, [weakHost, back](RAZ::Object&, Msg&) {
            if (!weakHost.IsAlive()) return false;
            RAZ::Object& owner = *weakHost.Get();
            for (Core::Object* c = owner.GetFirstChild(); c; c = c->GetNextSibling())
                if (static_cast<RAZ::Object&>(*c).GetID() == kPopupKey)
                {
                    // A press on the shield closed the menu: the focus must not go with the shield.
                    if (&Core::desktop->GetFocus() == c)
                        Core::desktop->SetFocus(back.IsAlive() && back.Get() != &NullObject() ? *back.Get() : owner);
                    // The loop must stop here, as the detached child may be gone and its sibling
                    // link with it.
                    static_cast<RAZ::Object&>(*c).Detach();
                    break;
                }
            // Until this entry goes, further calls to Open do nothing.
            owner.OnRemoveObject(MenuAddress());
            return false;
        });
        // GetPopupMenu reads the menu back from this argument, so a handler can add entries before
        // it is shown.
        Data::Dynamic arguments;
        arguments.OnStoreObject(MenuAddress(), Reference<Strova::Object>(menu.Get()));
        Event::Emit(h, Keys::kMenuOpen, std::move(arguments));
        // Opened at the origin first, because PlaceMenu needs the menu's size and its parent's.
        menu->Open(h.GetWindow(), kOrigin);
        // No handler added content, so there is nothing to show: the menu is taken out again, with
        // no placement and no shield.
        if (!menu->GetContent().GetFirstChild())
        {
            if (&menu->GetParent() != &NullObject()) menu->Detach();
            return;
        }
        if (!menu->IsOpen()) return;
        if (back.IsAlive() && back.Get() != &NullObject()) static_cast<MenuImpl&>(*menu).rememberedFocus = *back.Get();
        PlaceMenu(h, *menu, cs);
        // A plain child laid over the host while the menu is open. Its empty handler receives
        // presses there in place of the host, and its ID is how the close handler finds it.
        Reference<RAZ::Object> shield(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        shield->SetAlignment(kPositioningFloat, kOrientationFit, kOrientationFit);
        shield->SetID(kPopupKey);
        SetEventHandlerVoid(*shield, Keys::kMouseDown, FnOfType<void()>([] {}));
        shield->SetParent(h);
    }

    void Close() override
    {
        RAZ::Object& h = *host;
        if (auto* menu = FindStored<RAZ::Object>(h, MenuAddress()))
        {
            // Detaching can lead to the close handler, which drops the host's reference; this one
            // keeps the menu alive through the call. Entry and shield are left to that handler.
            Reference<RAZ::Object> keep(menu);
            if (&menu->GetParent() != &NullObject()) menu->Detach();
        }
    }

    // One flag for all hosts: written at mouse down, read by the drag and release that follow.
    static bool st_opening;
    // What had the focus before the press that opens the menu; the null object otherwise.
    Strova::Detail::WeakReference<RAZ::Object> returnFocus;

private:
    static const ObjectOf<bool>* FindArgumentIn(const RAZ::Object& h)
    {
        return FindStored<ObjectOf<bool>>(h, Address(Data::Detail::TypeIndexOf<ObjectOf<bool>>(), kAutoOpen));
    }

    void StartMenuDrag(RAZ::Object& h)
    {
        Open();
        Reference<RAZ::Object> keep(&h);
        using MakeImage = FnOfType<RAZ::Object&()>;
        // The drag image is the null widget with the null style, so the drag carries no picture of
        // its own.
        Data::Detail::Setter<const MakeImage>::Store(h, kDragCursor, MakeImage([]() -> RAZ::Object& {
                                                         NullObject().SetStyle(NullStyle());
                                                         return NullObject();
                                                     }));
        // Null when Open left no menu stored; the payload holds the bare pointer and does not own
        // the menu.
        RAZ::Object* menu = FindStored<RAZ::Object>(h, MenuAddress());
        Reference<ObjectOf<RAZ::Object*>> payload(new (*Strova::Detail::kStandardAllocator) ObjectOf<RAZ::Object*>(menu));
        StartDrag(h, payload, System::kCursorArrow, System::kCursorArrow);
    }

    // Measures in the coordinates of the menu's parent and prefers the place below the host, going
    // above only when the lower one does not fit.
    static void PlaceMenu(RAZ::Object& h, Menu& menu, const CStyle& cs)
    {
        const Rect host = GetAbsRect(h);
        const Margin& hp = cs.hostPadding;
        const Margin& mm = cs.menuMargin;
        float mw = menu.size.width;
        const float mh = menu.size.height;
        // A host 200 wide with padding 5 and menu margin 2 on both sides leaves 186.
        const float inner = host.size.width - hp.left - hp.right - mm.left - mm.right;
        u32 orientation = kOrientationFit;
        if (const auto* align = FindStored<ObjectOf<Key>>(*cs.menuStyle,
                                                          Address(Data::Detail::TypeIndexOf<ObjectOf<Key>>(), kAlign)))
        {
            const Key a = align->GetValue();
            orientation = a == Key("near") ? 0u : a == Key("center") ? 1u : a == Key("far") ? 2u : 3u;
        }
        if (orientation == kOrientationFit)
        {
            // When fitting, the host's inner width is the menu's least width and long entries may
            // still widen it. Bounds are set only when they differ.
            const Tuple<Size, Size> bounds = GetBounds(menu, kPopupKey);
            if (!(Get<0>(bounds) == Size(inner, 0.0f) && Get<1>(bounds) == kLarge))
                SetBounds(menu, kPopupKey, Size(inner, 0.0f), kLarge);
            // The menu's recorded size was read before the new bounds, so the wider value is used
            // directly.
            mw = std::max(mw, inner);
        }
        else
            ClearBounds(menu, kPopupKey);
        const Size room = menu.GetParent().size;
        const float fw = std::min(mw, room.width), fh = std::min(mh, room.height);
        // The spare width is shared out by the alignment fraction: inner 186, menu 100 and a
        // fraction of 0.5 shift it by 43.
        const float x = host.origin.x + hp.left + mm.left + (inner - mw) * Detail::kOrientationToAlign[orientation];
        const float below = host.origin.y + host.size.height - hp.bottom - mm.bottom;
        const float above = host.origin.y + hp.top + mm.top - fh;
        // If keeping the menu in the room would move it up over the host, it goes above instead.
        // Without margins, a host at y 550 and 30 high with a menu of 100 in a room of 600 gives
        // below 580, kept 500, so y becomes 450.
        const float keptBelow = KeepIn(below, fh, room.height);
        const float y = keptBelow >= below ? below : KeepIn(above, fh, room.height);
        menu.SetPosition(Point(std::nearbyint(KeepIn(x, fw, room.width)), std::nearbyint(y)));
    }
};
bool PopupBehaviourImpl::st_opening = false;
const ObjectClass PopupBehaviourImpl::CStyle::kObjectType(&Strova::Object::kObjectType,
                                                          &RunTimeTypeIndex<PopupBehaviourImpl::CStyle>::value,
                                                          "RAZ::PopupBehaviourImpl::CStyle",
                                                          Key("RAZ::PopupBehaviourImpl::CStyle"));
} // namespace

PopupBehaviour::PopupBehaviour(RAZ::Object& host) : Detail::AbstractBehaviour(kPopupKey, host)
{
    m_class = &kObjectType;
}

PopupBehaviour& CreatePopupBehaviour(RAZ::Object& host)
{
    auto* behaviour = new (*Strova::Detail::kStandardAllocator) PopupBehaviourImpl(host);
    host.SetMouseCursor(System::kCursorHand);
    return *behaviour;
}

// Null for any other message and for an argument that is not a Menu; the type is checked before
// the cast.
Menu* GetPopupMenu(Msg& message)
{
    if (message.key != Keys::kMenuOpen) return nullptr;
    RAZ::Object* menu = FindObjectArgument<RAZ::Object>(message, Keys::kMenu);
    return menu && menu->Is<Menu>() ? static_cast<Menu*>(menu) : nullptr;
}

Button::Button() { SetMouseCursor(System::kCursorHand); }

Button::Button(const Array<wchar_t>& text) : Button() { SetText(*this, text); }

Popup::Popup() : behaviour(new (*Strova::Detail::kStandardAllocator) PopupBehaviourImpl(*this))
{
    SetMouseCursor(System::kCursorHand);
}
} // namespace Strova::RAZ
