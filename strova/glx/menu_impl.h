#pragma once
// The menu's implementation, shared by the menu, context menu and popup units and their tests.
#include "strova/core/signal.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/menu.h"

namespace Strova::RAZ
{
class MenuImpl : public Menu
{
public:
    // What a menu needs of one style, shared by the menus with that style.
    class CStyle : public Strova::Object
    {
    public:
        static const ObjectClass kObjectType;
        explicit CStyle(const Style& style);
        static CStyle& Retrieve(const Style& style);

        const Style* folder;
        const Style* item;
        const Style* separator;
        void (*enter)(RAZ::Object&, u8) = &Enter;
    };

    MenuImpl();
    ~MenuImpl() override;

    Strova::Object& operator()(Key key, Strova::Object& argument) override;
    void OnClock(float dt) override;
    void OnAttachWindow() override;
    void OnDetachWindow() override;
    bool OnMessage(RAZ::Object& source, Msg& message) override;
    void OnSetStyle(const Style& style) override;

    void Clear() override;
    RAZ::Object& AddItem(const ArrayViewOfType<const wchar_t>& text, Text::Clip clip) override;
    RAZ::Object& AddSeparator() override;
    Menu& AddSubMenu(const ArrayViewOfType<const wchar_t>& text, Text::Clip clip) override;
    RAZ::Object& AddItem(RAZ::Object& entry) override;
    RAZ::Object& AddSeparator(RAZ::Object& separator) override;
    Menu& AddSubMenu(RAZ::Object& folder, Menu& submenu) override;
    RAZ::Object& GetParentItem() const override;
    void Open(RAZ::Window& window, const Point& point) override;
    bool IsOpen() const override;
    bool OpenSubMenu(RAZ::Object& entry) override;

    // The top of the chain; the menu itself when it is a root.
    MenuImpl& Root();
    bool IsRoot();
    // Whether the focus is in this menu or a menu opened from it, at any depth.
    bool ChainHasFocus();
    // Whether the focus is a direct child of the object, or inside a submenu such a child holds.
    static bool ContainsFocus(RAZ::Object& object);
    void CloseOpenSubMenu();

    Reference<CStyle> menuStyle;
    Reference<RAZ::Object> entries;
    Strova::Detail::WeakReference<RAZ::Object> root;
    Strova::Detail::WeakReference<RAZ::Object> parentItem;
    Strova::Detail::WeakReference<RAZ::Object> openSubMenu;
    u8 closeRequest = 0;
    // Root menus only: what had the focus when the menu opened.
    Strova::Detail::WeakReference<RAZ::Object> rememberedFocus;
    // Root menus only: the entry the hover timer waits on, and its menu.
    Strova::Detail::WeakReference<RAZ::Object> hoverEntry;
    Strova::Detail::WeakReference<RAZ::Object> hoverMenu;
    SignalListener<RAZ::Object&> focusListener;
    SignalListener<RAZ::Object&> hoverListener;

private:
    void OnHover(RAZ::Object& over);
    void OnHoverTimer();
    bool OnKey(System::KeyCode code, u8 modifiers);
    void OnTypeAhead(wchar_t typed);
    RAZ::Object* FocusedEntry();
    RAZ::Object* EntryUnderMouse();
    void RevealEntry(RAZ::Object& entry);
};
} // namespace Strova::RAZ
