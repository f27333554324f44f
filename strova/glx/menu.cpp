/*
 * Builds and runs pop-up menus, each a viewport over a column of entries. Being attached to a
 * window opens a menu and being detached closes it, so both paths run through the attach and
 * detach callbacks. Submenus hang as properties on their folder entries and share a root, which
 * owns the hover timer and the closing clock. A choice or a loss of focus wakes that clock, the
 * root detaches, and every open submenu goes with it. A context menu is the same thing opened one
 * tick late, so its caller can fill it first.
 */
#include "strova/glx/menu.h"

#include "strova/core/compare.h"
#include "strova/glx/desktop.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/log.h"
#include "strova/glx/menu_impl.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/osx/keys.h"
#include "strova/vm/string.h"

#include <algorithm>

namespace Strova::RAZ
{
const ObjectClass Menu::kObjectType(&ViewPort::kObjectType, &RunTimeTypeIndex<Menu>::value, "RAZ::Menu",
                                    Key("RAZ::Menu"));
const ObjectClass MenuImpl::CStyle::kObjectType(&Strova::Object::kObjectType,
                                                &RunTimeTypeIndex<MenuImpl::CStyle>::value, "RAZ::MenuImpl::CStyle",
                                                Key("RAZ::MenuImpl::CStyle"));

namespace
{
constexpr Key kSeparator{"separator"}, kContextMenuKey{"context-menu"}, kMenuMod{"RAZ::Menu"}, kCStyleKey{"CStyle"};
constexpr float kHoverSeconds = 0.35f;
// A submenu opens this far inside its parent's right edge.
constexpr float kSubMenuOverlap = 8.0f;

RAZ::Object& NullObject() { return *Strova::Detail::NullInstance<RAZ::Object>::instance; }
const Style& NullStyle() { return *Strova::Detail::NullInstance<Style>::instance; }
// Parent chains end in this shared instance instead of a null pointer, so loops over ancestors
// stop by comparing addresses.
bool IsNullObject(const RAZ::Object& o) { return &o == &NullObject(); }

// The cast is unchecked: the type index in the address has to be that of T. An address with
// nothing stored gives null.
template <class T> T* FindStored(const Data::Dynamic& table, Address address)
{
    Strova::Object* found = nullptr;
    table.OnQueryObject(address, found);
    return static_cast<T*>(found);
}

// A folder owns its submenu under this address, and finding something there is how the code tells
// a folder from a plain item.
Address SubMenuAddress() { return Address(Data::Detail::TypeIndexOf<MenuImpl>(), Key()); }
Address TimerAddress() { return Address(Data::Detail::TypeIndexOf<Detail::Timer>(), Key()); }
// Slot on the shared null object that keeps the current context menu alive without help from its
// caller.
Address ContextHoldAddress() { return Address(Data::Detail::TypeIndexOf<Menu>(), kContextMenuKey); }

bool IsSeparator(const RAZ::Object& entry) { return Detail::HoldsTrue(entry, kSeparator); }
RAZ::Object& Widget(Core::Object* o) { return static_cast<RAZ::Object&>(*o); }

// Whether the object is the ancestor or the descendant itself.
bool IsInside(const RAZ::Object& descendant, const RAZ::Object& ancestor)
{
    for (const RAZ::Object* o = &descendant; !IsNullObject(*o); o = &o->GetParent())
        if (o == &ancestor) return true;
    return false;
}

// The direct child of the parent that is or holds the object; null when none.
RAZ::Object* ChildHolding(RAZ::Object& parent, RAZ::Object& object)
{
    for (RAZ::Object* o = &object; !IsNullObject(*o); o = &o->GetParent())
        if (&o->GetParent() == &parent) return o;
    return nullptr;
}

u32 IndexOf(const RAZ::Object& parent, const RAZ::Object& child)
{
    // Separators and headings count too: in item, separator, item the second item has index 2.
    u32 i = 0;
    for (Core::Object* c = parent.GetFirstChild(); c; c = c->GetNextSibling(), ++i)
        if (c == &child) return i;
    return 0xFFFFFFFFu;
}

// The table covers 0 to 255; characters outside that range are returned unchanged, not looked up.
wchar_t Fold(wchar_t c) { return c >= 0 && c <= 255 ? static_cast<wchar_t>(Strova::Detail::kLowerCase[static_cast<u32>(c)]) : c; }

MenuImpl* FindMenu(RAZ::Object& entry)
{
    // Starts at the parent, so an entry is not taken for its own menu. The cast relies on menus
    // being created as MenuImpl, as Menu::Create does.
    for (RAZ::Object* o = &entry.GetParent(); !IsNullObject(*o); o = &o->GetParent())
        if (o->Is<Menu>()) return static_cast<MenuImpl*>(o);
    return nullptr;
}

void ShowPointer(RAZ::Object& o) { o.SetMouseCursor(System::kCursorHand); }

// The choice of an entry: "MenuSelect" from its menu, then the chain closes on the next tick.
bool OnEntryPress(RAZ::Object& entry, Msg& message)
{
    if (message.key != Keys::kMouseDown) return false;
    MenuImpl* menu = FindMenu(entry);
    if (!menu) return false;
    Reference<RAZ::Object> keepEntry(&entry);
    // A handler of the choice may clear or drop the menu, so entry and menu are held until the
    // function returns. The root is only watched, and is asked to close if it still exists.
    Reference<RAZ::Object> keepMenu(menu);
    Strova::Detail::WeakReference<RAZ::Object> root(menu->Root());
    Data::Dynamic arguments;
    Data::Detail::Setter<const u32>::Store(arguments, Keys::kIndex, IndexOf(menu->GetContent(), entry));
    arguments.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), Keys::kItem),
                            Reference<Strova::Object>(&entry));
    Event::Emit(*menu, Keys::kMenuSelect, std::move(arguments));
    if (root.IsAlive())
    {
        auto& r = static_cast<MenuImpl&>(*root.Get());
        // The close waits for the clock, because detaching here would take the menu apart while
        // its press is still being delivered.
        r.closeRequest = 1;
        r.EnableOnClock(true);
    }
    // On to the menu, which consumes presses.
    return false;
}

void Place(RAZ::Object& entry)
{
    entry.SetAlignment(kPositioningInline, kOrientationNear, kOrientationFit);
    entry.Realign();
}

void StyleWithText(RAZ::Object& entry, const Style& style, const ArrayViewOfType<const wchar_t>& text, Text::Clip clip)
{
    entry.SetStyle(style);
    SetTextClip(entry, clip);
    Array<wchar_t> copy;
    copy = text;
    SetText(entry, std::move(copy));
}
} // namespace

MenuImpl::CStyle::CStyle(const Style& style)
    : folder(style.QueryChildByID(Key("folder"), &NullStyle())), item(style.QueryChildByID(Key("item"), &NullStyle())),
      separator(style.QueryChildByID(Key("separator"), &NullStyle()))
{
    m_class = &kObjectType;
    const auto* animate = FindStored<ObjectOf<Key>>(style, Address(Data::Detail::TypeIndexOf<ObjectOf<Key>>(), Key("animate")));
    // A style without "animate" keeps the default entrance; a value other than "true" skips the
    // animation.
    if (animate && animate->GetValue() != Key("true")) enter = &SkipEnter;
}

// Builds the menu's view of a style once and stores it on the style itself, so menus with the same
// style share it. The cast away from const is for that cache entry.
MenuImpl::CStyle& MenuImpl::CStyle::Retrieve(const Style& style)
{
    const Address address(Data::Detail::TypeIndexOf<CStyle>(), kCStyleKey);
    if (auto* found = FindStored<CStyle>(style, address)) return *found;
    CStyle& fresh = *new (*Strova::Detail::kStandardAllocator) CStyle(style);
    const_cast<Style&>(style).OnStoreObject(address, Reference<Strova::Object>(&fresh));
    return fresh;
}

Menu::Menu() : ViewPort(false, false, true) { m_class = &kObjectType; }

Reference<Menu> Menu::Create() { return Reference<Menu>(new (*Strova::Detail::kStandardAllocator) MenuImpl()); }

MenuImpl::MenuImpl()
    : menuStyle(&CStyle::Retrieve(NullStyle())),
      entries(new (*Strova::Detail::kStandardAllocator) RAZ::Object())
{
    SetAlignment(kPositioningAbsolute, kOrientationFit, kOrientationFit);
    EnableAutoFit(true, true, false);
    body->EnableAutoFit(true, true, false);
    entries->SetFlow(kFlowY);
    SetContent(*entries);
    // Without these notifications the menu would neither open nor close, as that work is in
    // OnAttachWindow and OnDetachWindow.
    EnableOnAttachDetachWindow(true);
    // Does not close at once: focus may just be moving into a submenu. The clock tick looks at
    // where it ended up.
    focusListener = FnOfType<void(RAZ::Object&)>([this](RAZ::Object&) { EnableOnClock(true); });
    hoverListener = FnOfType<void(RAZ::Object&)>([this](RAZ::Object& over) { OnHover(over); });
}

MenuImpl::~MenuImpl()
{
    // Both listeners hold this, so they must be disconnected before the menu is gone.
    focusListener.Leave();
    hoverListener.Leave();
}

MenuImpl& MenuImpl::Root()
{
    // A menu without a root, or whose root has been destroyed, acts as its own.
    RAZ::Object* r = root.Get();
    return root.IsAlive() && !IsNullObject(*r) ? static_cast<MenuImpl&>(*r) : *this;
}

bool MenuImpl::IsRoot() { return &Root() == this; }

void MenuImpl::OnSetStyle(const Style& newStyle)
{
    menuStyle = &CStyle::Retrieve(newStyle);
    ViewPort::OnSetStyle(newStyle);
    entries->SetStyle(*newStyle.QueryChildByID(Key("content"), &NullStyle()));
}

// Script entry point. A string makes a text entry and an object becomes the entry itself; other
// arguments and unknown keys give the null object.
Strova::Object& MenuImpl::operator()(Key key, Strova::Object& argument)
{
    const bool item = key == Key("AddItem"), folder = key == Key("AddSubMenu");
    if (item || folder)
    {
        if (const Array<wchar_t>* text = VM::CastString(argument))
        {
            const ArrayViewOfType<const wchar_t> view(text->GetData(), text->GetSize());
            return item ? AddItem(view, 0) : static_cast<Strova::Object&>(AddSubMenu(view, 0));
        }
        if (argument.Is<RAZ::Object>())
        {
            auto& object = static_cast<RAZ::Object&>(argument);
            if (item) return AddItem(object);
            return AddSubMenu(object, *Menu::Create());
        }
        return Strova::Detail::gNullObject;
    }
    if (key == Key("AddSeparator")) return AddSeparator();
    return Strova::Detail::gNullObject;
}

void MenuImpl::Clear()
{
    Detail::StopTimer(*this, Key());
    entries->Core::Object::Clear();
}

RAZ::Object& MenuImpl::AddItem(const ArrayViewOfType<const wchar_t>& text, Text::Clip clip)
{
    Reference<RAZ::Object> entry(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    StyleWithText(*entry, *menuStyle->item, text, clip);
    return AddItem(*entry);
}

RAZ::Object& MenuImpl::AddItem(RAZ::Object& entry)
{
    // Until SetParent the entry may have no other owner, for instance when it was just created.
    Reference<RAZ::Object> keep(&entry);
    ShowPointer(entry);
    entry.SetDelegate(Key(), &OnEntryPress);
    Place(entry);
    entry.SetParent(*entries);
    return entry;
}

RAZ::Object& MenuImpl::AddSeparator()
{
    Reference<RAZ::Object> separator(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    separator->SetStyle(*menuStyle->separator);
    return AddSeparator(*separator);
}

RAZ::Object& MenuImpl::AddSeparator(RAZ::Object& separator)
{
    Reference<RAZ::Object> keep(&separator);
    // Consumes the press, so clicking a separator chooses nothing and leaves the menu open. The
    // flag below is what keyboard moves and the trimming at opening look for.
    SetEventHandler(separator, Keys::kMouseDown, [](RAZ::Object&, Msg&) { return true; });
    SetFlag(separator, kSeparator, true);
    Place(separator);
    separator.SetParent(*entries);
    return separator;
}

Menu& MenuImpl::AddSubMenu(const ArrayViewOfType<const wchar_t>& text, Text::Clip clip)
{
    Reference<RAZ::Object> folder(new (*Strova::Detail::kStandardAllocator) Button());
    StyleWithText(*folder, *menuStyle->folder, text, clip);
    Reference<Menu> submenu = Menu::Create();
    AddSubMenu(*folder, *submenu);
    // Text folders pass on this menu's style; a submenu handed in by the caller keeps its own.
    submenu->SetStyle(GetStyle());
    return *submenu;
}

// Ties a submenu to its folder entry, which then owns it. The submenu must be a MenuImpl, since it
// is cast without a check.
Menu& MenuImpl::AddSubMenu(RAZ::Object& folder, Menu& submenu)
{
    Reference<RAZ::Object> keep(&folder);
    auto& sub = static_cast<MenuImpl&>(submenu);
    // The root is taken as it is now. Add a submenu to its parent before giving it submenus of its
    // own, or those will keep the earlier root.
    sub.root = Root();
    sub.parentItem = folder;
    ShowPointer(folder);
    folder.OnStoreObject(SubMenuAddress(), Reference<Strova::Object>(&sub));
    Place(folder);
    folder.SetParent(*entries);
    SetEventHandler(folder, Keys::kMouseDown, [](RAZ::Object& self, Msg&) {
        // The menu is looked up at each press, so the handler stores no pointer to it. Returning
        // true keeps the press from going further as a choice.
        if (MenuImpl* holder = FindMenu(self)) holder->OpenSubMenu(self);
        return true;
    });
    return submenu;
}

RAZ::Object& MenuImpl::GetParentItem() const { return *parentItem.Get(); }

// Both parts matter: during attachment the menu has a parent but has not entered yet, and
// OnAttachWindow relies on that difference.
bool MenuImpl::IsOpen() const { return !IsNullObject(GetParent()) && HasEntered(*this); }

void MenuImpl::Open(RAZ::Window& window, const Point& point)
{
    // Position and alignment come first, because SetParent may open the menu right away and
    // OnAttachWindow reads the position.
    SetPosition(point);
    SetAlignment(kPositioningAbsolute, kOrientationFit, kOrientationFit);
    SetParent(window.GetForeground());
}

// Follows the open submenus from this menu downward. They are children of the window's foreground
// layer, not of their parent menu, so one ancestor test would miss them.
bool MenuImpl::ChainHasFocus()
{
    RAZ::Object& focus = Core::desktop->GetFocus();
    for (MenuImpl* m = this; m;)
    {
        if (IsInside(focus, *m)) return true;
        RAZ::Object* next = m->openSubMenu.Get();
        m = m->openSubMenu.IsAlive() && !IsNullObject(*next) ? static_cast<MenuImpl*>(next) : nullptr;
    }
    return false;
}

// True when the focus is on a direct child of the object or, through the folders, on an entry of a
// nested submenu.
bool MenuImpl::ContainsFocus(RAZ::Object& object)
{
    RAZ::Object& focus = Core::desktop->GetFocus();
    if (&focus.GetParent() == &object && !IsNullObject(object)) return true;
    for (Core::Object* c = object.GetFirstChild(); c; c = c->GetNextSibling())
        if (auto* sub = FindStored<MenuImpl>(Widget(c), SubMenuAddress()))
            if (ContainsFocus(sub->GetContent())) return true;
    return false;
}

void MenuImpl::OnAttachWindow()
{
    // Drops a close request left from the last time, which would otherwise shut the menu on its
    // first tick.
    closeRequest = 0;
    EnableOnClock(false);
    if (IsOpen()) return;
    Reference<RAZ::Object> self(this);
    // A menu closed before comes back with its style.
    Detail::Show(*this);
    // Sent before measuring, so a handler can still fill the menu. Separators left at the end are
    // removed only after that.
    Event::Emit(*this, Keys::kMenuOpen, Data::Dynamic());
    while (entries->GetLastChild() && IsSeparator(Widget(entries->GetLastChild())))
        Widget(entries->GetLastChild()).Detach();

    RAZ::Object& layer = GetParent();
    const Size room = layer.size;
    const Tuple<Size, Size> bounds = GetBounds(*this, kMenuMod);
    if (!(Get<0>(bounds) == kSmall && Get<1>(bounds) == room)) SetBounds(*this, kMenuMod, kSmall, room);
    // Laid out with the whole layer as room first, then cut down to the size the layout measured.
    SetSize(room);
    Detail::UpdateNow(*this);
    SetSize(layoutData.measured);

    // Pushed left or up to fit, never flipped.
    auto keepIn = [](float at, float extent, float space) {
        // At 950 with extent 200 in a space of 1000 the result is 950 - 150 = 800; a negative
        // position becomes 0. An extent larger than the space is treated as filling it, which
        // gives 0.
        const float s = std::min(extent, space);
        const float p = std::max(at, 0.0f);
        return p - std::max(p + s - space, 0.0f);
    };
    SetPosition(Point(keepIn(position.x, size.width, room.width), keepIn(position.y, size.height, room.height)));

    RAZ::Object& focus = Core::desktop->GetFocus();
    if (IsRoot())
    {
        // Remembered before the menu takes the focus, so that closing can give it back. The focus
        // listener is connected last, so taking the focus here does not wake it.
        rememberedFocus = focus;
        if (!ChainHasFocus()) Core::desktop->SetFocus(*this);
        Core::desktop->ConnectOnFocus(focusListener);
    }
    else
        Core::desktop->SetFocus(*this);
    Core::desktop->ConnectOnMouseOver(hoverListener);

    RAZ::Object& parent = GetParent();
    SendTop();
    Detail::UpdateNow(parent);
    menuStyle->enter(*this, kEnterFade);
}

void MenuImpl::CloseOpenSubMenu()
{
    if (!openSubMenu.IsAlive() || IsNullObject(*openSubMenu.Get())) return;
    Reference<RAZ::Object> sub(openSubMenu.Get());
    // Forgotten before the detach, so a nested call finds nothing left to close. The local
    // reference keeps the submenu alive until the end.
    openSubMenu = NullObject();
    static_cast<MenuImpl&>(*sub).GetParentItem().ClearState(RAZ::Object::kSelected);
    if (!IsNullObject(sub->GetParent())) sub->Detach();
}

// Undoes the opening from the innermost menu outward, then hands the focus back and announces the
// close.
void MenuImpl::OnDetachWindow()
{
    EnableOnClock(false);
    Detail::StopTimer(*this, Key());
    if (!IsOpen()) return;
    Reference<RAZ::Object> self(this);
    // Disconnected before the focus moves below, otherwise giving it back would start the closing
    // clock again.
    focusListener.Leave();
    hoverListener.Leave();
    // The submenu's own detach returns a focus it held to its folder, which is an entry here, so
    // the test below then passes the focus on another level.
    CloseOpenSubMenu();
    // A menu just opened holds the focus on itself (its content); leaving it there would
    // send the next keys to an object no longer in the window.
    if (ContainsFocus(*entries) || IsInside(Core::desktop->GetFocus(), *this))
    {
        // A submenu returns the focus to its folder, a root to whatever had it before. If the
        // focus is already elsewhere, it is left there.
        if (!IsNullObject(GetParentItem()))
            Core::desktop->SetFocus(GetParentItem());
        else if (rememberedFocus.IsAlive() && !IsNullObject(*rememberedFocus.Get()))
            Core::desktop->SetFocus(*rememberedFocus.Get());
    }
    rememberedFocus = NullObject();
    Event::Emit(*this, Keys::kMenuClose, Data::Dynamic());
    // The menu is already leaving its parent: the exit only records the state.
    SkipExit(*this, false);
}

void MenuImpl::OnClock(float)
{
    // Ticks run only while a close is in question: if the focus is still in the chain and nothing
    // was chosen, the clock stops again.
    if (ChainHasFocus() && !closeRequest)
    {
        EnableOnClock(false);
        return;
    }
    Detach();
}

// Open menus each hear about the pointer, and those not holding the object under it ignore the
// call.
void MenuImpl::OnHover(RAZ::Object& over)
{
    RAZ::Object* entry = ChildHolding(*entries, over);
    if (!entry) return;
    MenuImpl& r = Root();
    // Stored on the root, so the one timer works with the latest entry in whichever menu of the
    // chain.
    r.hoverEntry = *entry;
    r.hoverMenu = *this;
    // A pending timer starts over; reusing it keeps pointer moves free of allocations.
    if (auto* pending = FindStored<Detail::Timer>(r, TimerAddress()))
    {
        pending->remaining = pending->period;
        return;
    }
    // The timer must not extend the root's life, and it does nothing if the root has gone.
    Strova::Detail::WeakReference<RAZ::Object> weakRoot(r);
    Detail::StartTimer(r, kHoverSeconds, FnOfType<void()>([weakRoot]() {
                           if (weakRoot.IsAlive() && !IsNullObject(*weakRoot.Get()))
                               static_cast<MenuImpl&>(*weakRoot.Get()).OnHoverTimer();
                       }),
                       Key());
}

void MenuImpl::OnHoverTimer()
{
    Reference<RAZ::Object> keep(this);
    RAZ::Object* entry = hoverEntry.Get();
    RAZ::Object* menu = hoverMenu.Get();
    // The pointer may have left the entry during the wait, in which case nothing opens or closes.
    if (hoverEntry.IsAlive() && hoverMenu.IsAlive() && !IsNullObject(*entry) && !IsNullObject(*menu) &&
        IsInside(Core::desktop->GetMouseOver(), *entry))
        static_cast<MenuImpl&>(*menu).OpenSubMenu(*entry);
    // The timer is meant for one shot; once stopped, the next hover starts a fresh one.
    Detail::StopTimer(*this, Key());
}

// Opens the entry's submenu and returns true only if it did. For an entry without one, the submenu
// of its neighbour is closed instead.
bool MenuImpl::OpenSubMenu(RAZ::Object& entry)
{
    if (!IsOpen()) return false;
    MenuImpl* sub = FindStored<MenuImpl>(entry, SubMenuAddress());
    if (!sub)
    {
        CloseOpenSubMenu();
        return false;
    }
    if (sub->IsOpen()) return false;
    Reference<RAZ::Object> keep(sub);
    CloseOpenSubMenu();
    // Brings the layout up to date, since the entry's absolute position is read next.
    Detail::UpdateNow(*this);
    const Point p = GetAbs(entry);
    const float x = p.x + size.width - kSubMenuOverlap;
    // Going up by the top padding puts the submenu's first entry level with the folder when both
    // share a style. With the entry at x 104 and a menu width of 200, x is 104 + 200 - 8 = 296.
    const float y = p.y - Detail::CompiledStyle(GetStyle()).padding.top;
    entry.SetState(RAZ::Object::kSelected, 3000);
    // Set before Open, which moves the focus into the submenu: the root's check has to find it in
    // the chain, or it would close everything.
    openSubMenu = *sub;
    sub->Open(GetWindow(), Point(x, y));
    return true;
}

RAZ::Object* MenuImpl::FocusedEntry() { return ChildHolding(*entries, Core::desktop->GetFocus()); }

void MenuImpl::RevealEntry(RAZ::Object& entry)
{
    const float y = entry.position.y, h = entry.size.height;
    const float o = view->GetOffset().y, v = view->GetViewRange().height, m = view->GetMaxRange().height;
    float target = o;
    // An entry at the top edge or above leaves one entry height free before it. Below the bottom
    // edge, y 180 and h 20 in a view of 150 give 180 + 20 - 150 + 20 = 70, so the view ends 20
    // past the entry.
    if (o >= y)
        target = y - h;
    else if (y + h >= o + v)
        target = y + h - v + std::min(v - h, h);
    target = std::min(std::max(0.0f, target), m - v);
    kScrollTo[1](*this, target);
    Core::desktop->SetFocus(entry);
}

// The nearest entry that is not a separator from `from` on, stepping by `next`.
template <class Step> RAZ::Object* Nearest(Core::Object* from, Step next)
{
    for (Core::Object* c = from; c; c = next(c))
        if (!IsSeparator(Widget(c))) return &Widget(c);
    return nullptr;
}

// Returns true when the key is used up. Moves choose a target that is revealed and focused at the
// end; without a target the focus stays where it is.
bool MenuImpl::OnKey(System::KeyCode code, u8 modifiers)
{
    RAZ::Object* focused = FocusedEntry();
    auto forward = [](Core::Object* c) { return c->GetNextSibling(); };
    auto backward = [](Core::Object* c) { return c->GetPreviousSibling(); };
    RAZ::Object* target = nullptr;
    switch (code)
    {
    case System::kKeyReturn:
    case System::kKeyRight:
        if (!focused) return true;
        if (auto* sub = FindStored<MenuImpl>(*focused, SubMenuAddress()))
        {
            // Opening emits events whose handlers could drop the folder and with it the submenu,
            // which is still needed for the focus.
            Reference<RAZ::Object> keep(sub);
            OpenSubMenu(*focused);
            if (Core::Object* first = sub->GetContent().GetFirstChild()) Core::desktop->SetFocus(Widget(first));
        }
        else if (code == System::kKeyReturn)
            Event::Emit(*focused, Keys::kMouseDown, Data::Dynamic());
        return true;
    case System::kKeyEscape:
    case System::kKeyLeft:
        // Closes this menu alone. In a submenu that leads back to the folder, in the root it ends
        // the whole chain.
        Detach();
        return true;
    case System::kKeyHome:
        target = Nearest(entries->GetFirstChild(), forward);
        break;
    case System::kKeyEnd:
        target = Nearest(entries->GetLastChild(), backward);
        break;
    case System::kKeyUp:
        // Without a focused entry, Up begins at the bottom and Down at the top. There is no
        // wrapping: past the ends Nearest gives null.
        target = focused ? Nearest(focused->GetPreviousSibling(), backward) : Nearest(entries->GetLastChild(), backward);
        break;
    case System::kKeyDown:
        target = focused ? Nearest(focused->GetNextSibling(), forward) : Nearest(entries->GetFirstChild(), forward);
        break;
    default:
        // The platform sends a key's character only after its press was handled: letters and
        // digits are taken here so that typing reaches the type-ahead.
        return (modifiers & 8) == 0 && ((code >= System::kKeyA && code <= System::kKeyZ) ||
                                        (code >= System::kKey0 && code <= System::kKey9));
    }
    if (target) RevealEntry(*target);
    return true;
}

// Focuses the next entry whose text begins with the typed character, ignoring case where Fold
// does.
void MenuImpl::OnTypeAhead(wchar_t typed)
{
    const wchar_t c = Fold(typed);
    const u32 n = entries->GetNumChildren();
    if (n == 0) return;
    RAZ::Object& focus = Core::desktop->GetFocus();
    const u32 at = &focus.GetParent() == entries.Get() ? IndexOf(*entries, focus) : 0xFFFFFFFFu;
    // Starting after the focused entry makes a repeated letter step through its matches. With 5
    // entries and the focus on 4, the search starts at (4 + 1) % 5 = 0.
    const u32 start = at != 0xFFFFFFFFu ? (at + 1) % n : 0;
    Core::Object* candidate = entries->GetFirstChild();
    for (u32 i = 0; i < start; ++i) candidate = candidate->GetNextSibling();
    for (u32 i = 0; i < n; ++i)
    {
        RAZ::Object& entry = Widget(candidate);
        const Array<wchar_t>& text = GetText(entry);
        // An entry without text gives 0, which cannot match because OnMessage passes on no zero
        // character.
        const wchar_t first = text.GetSize() ? Fold(text[0]) : 0;
        if (first == c && !IsInside(focus, entry))
        {
            Core::Object* reached = candidate;
            while (reached->GetNextSibling() && IsSeparator(Widget(reached))) reached = reached->GetNextSibling();
            RevealEntry(Widget(reached));
            return;
        }
        // Wraps to the first entry, so the n passes see every entry once.
        candidate = candidate->GetNextSibling() ? candidate->GetNextSibling() : entries->GetFirstChild();
    }
}

RAZ::Object* MenuImpl::EntryUnderMouse()
{
    const Point p = GetMousePosition(*entries);
    const Size& s = entries->size;
    // The far edges are excluded here and in the loop, so a point on the border of two entries
    // belongs to one of them.
    if (p.x < 0.0f || p.y < 0.0f || p.x >= s.width || p.y >= s.height) return nullptr;
    for (Core::Object* c = entries->GetFirstChild(); c; c = c->GetNextSibling())
    {
        const Rect r = c->GetRect();
        if (p.x >= r.origin.x && p.y >= r.origin.y && p.x < r.origin.x + r.size.width &&
            p.y < r.origin.y + r.size.height)
            return &Widget(c);
    }
    return nullptr;
}

namespace
{
// Every object of the branch but the one that keeps it loses "hover": clearing and setting it
// again on the same entry at each move would restyle it every time.
void ClearHover(RAZ::Object& object, const RAZ::Object* keep)
{
    for (Core::Object* c = object.GetFirstChild(); c; c = c->GetNextSibling())
    {
        // Children of the kept entry are still cleared; only the entry itself is spared.
        if (c != keep) Widget(c).ClearState(RAZ::Object::kHover);
        ClearHover(Widget(c), keep);
    }
}
} // namespace

bool MenuImpl::OnMessage(RAZ::Object& source, Msg& message)
{
    const Key key = message.key;
    // Presses that an entry has passed on end here and do not reach what lies behind the menu.
    if (key == Keys::kMouseDown) return true;
    if (key == Keys::kKeyDown)
    {
        if (OnKey(ReadArgument<System::KeyCode>(message, Keys::kKeycode, static_cast<System::KeyCode>(0)),
                  ReadArgument<Flags<u8>>(message, Keys::kModifiers, Flags<u8>()).value))
            return true;
        // The window hands the keys nobody took to its content: an open menu keeps the keyboard,
        // or Delete or Control+Z would change, behind it, what its entries are about.
        ViewPort::OnMessage(source, message);
        return IsOpen();
    }
    else if (key == Keys::kKeyCharacter)
    {
        const wchar_t c = ReadArgument<wchar_t>(message, Keys::kCharacter, 0);
        if (c != 0)
        {
            OnTypeAhead(c);
            return true;
        }
    }
    else if (key == Keys::kDragOver)
    {
        RAZ::Object* dragged = FindObjectArgument<RAZ::Object>(message, Keys::kDragSource);
        auto* payload = dragged ? GetDragPayload<ObjectOf<RAZ::Object*>>(*dragged) : nullptr;
        // Reacts only to a drag whose payload names this menu; other drags go to the viewport.
        if (payload && payload->GetValue() == this)
        {
            RAZ::Object* entry = EntryUnderMouse();
            ClearHover(*entries, entry);
            if (entry) entry->SetState(RAZ::Object::kHover, 1000);
            return true;
        }
    }
    else if (key == Keys::kDragDrop)
    {
        if (RAZ::Object* entry = EntryUnderMouse())
        {
            Reference<RAZ::Object> keep(entry);
            // Dropping on an entry counts as pressing it, so it takes the same path as a click.
            // The reference keeps the entry alive while its handlers run.
            Event::Emit(*entry, Keys::kMouseDown, Data::Dynamic());
        }
        return true;
    }
    return ViewPort::OnMessage(source, message);
}

// The context menu: opens itself on the next clock tick in the window current when it was made.
class ContextMenu : public MenuImpl
{
public:
    ContextMenu(RAZ::Window& current, const Point& at) : window(current), point(at)
    {
        clock = FnOfType<void(float)>([this](float dt) { OnInit(dt); });
        SetEventHandlerVoid(*this, Keys::kMenuClose, FnOfType<void()>([] {}));
    }
    ~ContextMenu() override
    {
        clock.Leave();
        // A replaced menu that its caller still held must not forget the live one.
        if (st_self == this) st_self = nullptr;
    }

    void OnInit(float)
    {
        // Leaves the clock first, so this runs once.
        clock.Leave();
        if (GetContent().GetFirstChild() && window.IsAlive())
        {
            Open(*window.Get(), point);
            return;
        }
        // Nothing to show, or no window: give up the hold. This may destroy the menu, so no member
        // may be used after it.
        if (st_self == this) NullObject().OnRemoveObject(ContextHoldAddress());
    }

    Strova::Detail::WeakReference<RAZ::Window> window;
    SignalListener<float> clock;
    Point point;

    // Points to the current context menu without owning it; the destructor clears it when it still
    // refers to that menu.
    static ContextMenu* st_self;
};
ContextMenu* ContextMenu::st_self = nullptr;

void CloseContextMenu()
{
    ContextMenu* menu = ContextMenu::st_self;
    if (!menu) return;
    // Keeps the menu alive through the detach and the removal of its hold.
    Reference<RAZ::Object> keep(menu);
    // Closed before its first tick, it must not open then.
    menu->clock.Leave();
    if (!IsNullObject(menu->GetParent())) menu->Detach();
    NullObject().OnRemoveObject(ContextHoldAddress());
}

Reference<Menu> OpenContextMenu(const Point& point, const Style& style)
{
    Log(Debug::kLogMessage, "OpenContextMenu");
    // The old menu goes first, because the new one takes over both st_self and the hold.
    CloseContextMenu();
    auto* menu = new (*Strova::Detail::kStandardAllocator)
        ContextMenu(static_cast<RAZ::Window&>(Core::Window::GetCurrent()), point);
    Reference<Menu> made(menu);
    menu->SetStyle(style);
    // Opening waits for the next tick, which gives the caller time to add entries to the returned
    // menu; an empty one is not opened.
    Core::desktop->ConnectOnClock(menu->clock);
    ContextMenu::st_self = menu;
    // The hold lets the caller drop the returned reference. Closing through a choice does not
    // release it, CloseContextMenu does.
    NullObject().OnStoreObject(ContextHoldAddress(), Reference<Strova::Object>(menu));
    return made;
}

Reference<Menu> OpenContextMenu(const Style& style)
{
    return OpenContextMenu(Core::Window::GetCurrent().GetMousePosition(), style);
}

RAZ::Object& AddMenuSection(Menu& menu, const ArrayViewOfType<const wchar_t>& text)
{
    Reference<RAZ::Object> section(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    StyleWithText(*section, *menu.GetStyle().QueryChildByID(Key("section"), &NullStyle()), text, 0);
    // Answers the press like a separator does. It carries no separator flag, though, so arrow keys
    // can stop on the heading.
    SetEventHandler(*section, Keys::kMouseDown, [](RAZ::Object&, Msg&) { return true; });
    return menu.AddItem(*section);
}

RAZ::Object& AddMenuOption(Menu& menu, const ArrayViewOfType<const wchar_t>& text, bool selected)
{
    Reference<RAZ::Object> option(new (*Strova::Detail::kStandardAllocator) Button());
    StyleWithText(*option, *menu.GetStyle().QueryChildByID(Key("option"), &NullStyle()), text, 0);
    RAZ::Object& item = menu.AddItem(*option);
    // The choice is shown by the same state that marks a folder whose submenu is open.
    if (selected)
        item.SetState(RAZ::Object::kSelected, 3000);
    else
        item.ClearState(RAZ::Object::kSelected);
    return item;
}

void SetOnMenuSelect(Menu& menu, const FnOfType<void(RAZ::Object&, u32)>& function)
{
    // The function is copied into the handler, so the caller's object need not outlive the call. A
    // message without an item passes the null object, one without an index passes 0.
    SetEventHandler(menu, Keys::kMenuSelect, [function](RAZ::Object&, Msg& message) {
        RAZ::Object* item = GetEventItem(message);
        function(item ? *item : NullObject(), ReadArgument<u32>(message, Keys::kIndex, 0));
        return true;
    });
}
} // namespace Strova::RAZ
