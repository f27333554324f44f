#pragma once
#include "strova/core/function.h"
#include "strova/glx/behaviour.h"
#include "strova/glx/viewport.h"

namespace Strova::RAZ
{
class Window;

// The menu messages and their arguments.
namespace Keys
{
inline constexpr Key kMenuSelect{"MenuSelect"}, kMenuOpen{"MenuOpen"}, kMenuClose{"MenuClose"};
inline constexpr Key kMenu{"menu"};
} // namespace Keys

// A column of entries (items, options, section headings, separators and folders that open
// submenus) shown in a window's foreground at a point. A choice is reported from the menu that
// holds the entry as "MenuSelect" with "index" and "item"; the chain of open menus then closes
// on the next frame. Main thread only.
class Menu : public ViewPort
{
public:
    static const ObjectClass kObjectType;

    // A new, empty, closed menu.
    static Reference<Menu> Create();

    // Detaches every entry, last first.
    virtual void Clear() = 0;
    virtual RAZ::Object& AddItem(const ArrayViewOfType<const wchar_t>& text, Text::Clip clip) = 0;
    virtual RAZ::Object& AddSeparator() = 0;
    virtual Menu& AddSubMenu(const ArrayViewOfType<const wchar_t>& text, Text::Clip clip) = 0;
    virtual RAZ::Object& AddItem(RAZ::Object& entry) = 0;
    virtual RAZ::Object& AddSeparator(RAZ::Object& separator) = 0;
    // The folder entry holds the submenu from then on.
    virtual Menu& AddSubMenu(RAZ::Object& folder, Menu& submenu) = 0;
    // The folder of the parent menu that opens this one; the null object for a root menu.
    virtual RAZ::Object& GetParentItem() const = 0;
    // Shows the menu at the point of the window's coordinates, kept inside the window.
    virtual void Open(RAZ::Window& window, const Point& point) = 0;
    virtual bool IsOpen() const = 0;
    // Opens the entry's submenu beside it; false when there is none to open.
    virtual bool OpenSubMenu(RAZ::Object& entry) = 0;

protected:
    Menu();
};

// A heading styled with the menu style's "section" child; a press on it goes no further up.
RAZ::Object& AddMenuSection(Menu& menu, const ArrayViewOfType<const wchar_t>& text);
// A button styled with the menu style's "option" child, "selected" when asked.
RAZ::Object& AddMenuOption(Menu& menu, const ArrayViewOfType<const wchar_t>& text, bool selected);
// The one handler of the menu's choices; the function must not be empty.
void SetOnMenuSelect(Menu& menu, const FnOfType<void(RAZ::Object&, u32)>& function);

// The one context menu of the program, at a point of the current window: fill it in the same
// frame; it opens on the next clock tick, and an empty one is discarded then. The previous one
// is closed and let go first.
Reference<Menu> OpenContextMenu(const Point& point, const Style& style);
// The same at the current window's mouse position.
Reference<Menu> OpenContextMenu(const Style& style);
// CloseContextMenu (window.h) closes and lets go the context menu, when there is one.

// The behaviour that makes its host a popup button: a click, a press and drag, Down or Return
// open a new menu below the host, which the host's owner fills on "MenuOpen".
class PopupBehaviour : public Detail::AbstractBehaviour
{
public:
    static const ObjectClass kObjectType;
    virtual void Open() = 0;
    virtual void Close() = 0;

protected:
    explicit PopupBehaviour(RAZ::Object& host);
};

inline constexpr Key kPopupKey{"Popup"};

// Hangs a popup behaviour on the host under "Popup"; the host owns it.
PopupBehaviour& CreatePopupBehaviour(RAZ::Object& host);
// The menu a "MenuOpen" message carries; null for any other message or without one.
Menu* GetPopupMenu(Msg& message);

// The plain clickable object: the pointing hand, and a text under the empty key when given.
class Button : public RAZ::Object
{
public:
    Button();
    explicit Button(const Array<wchar_t>& text);
};

// An object that opens a popup menu when pressed. Its behaviour lives in its store.
class Popup : public RAZ::Object
{
public:
    Popup();

    PopupBehaviour* behaviour;
};
} // namespace Strova::RAZ
