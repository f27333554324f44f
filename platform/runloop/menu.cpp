/*
 * Builds a menu tree in which each item owns its submenu, and searches it for key equivalents.
 */
#include "platform/runloop/menu.h"

namespace Platform::Runloop
{
MenuItem MenuItem::Separator()
{
    MenuItem item({}, 0, MenuAction::kNone);
    item.m_separator = true;
    return item;
}

MenuItem::MenuItem(std::string title, char32_t keyEquivalent, MenuAction action)
    : m_title(std::move(title)), m_keyEquivalent(keyEquivalent), m_action(action)
{
}

void MenuItem::SetSubmenu(std::unique_ptr<Menu> submenu) { m_submenu = std::move(submenu); }

MenuItem& Menu::Add(MenuItem item)
{
    m_items.push_back(std::move(item));
    // Valid only until the next Add, which may reallocate the items.
    return m_items.back();
}

MenuItem* Menu::FindKeyEquivalent(char32_t key, unsigned modifiers)
{
    // Key 0 means no equivalent, so it must not match the items that have none.
    if (key == 0 || !(modifiers & kModifierCommand) || (modifiers & (kModifierControl | kModifierOption)))
        return nullptr;
    for (MenuItem& item : m_items)
    {
        // An item is tested before its own submenu, and the first of duplicates wins.
        if (!item.IsSeparator() && item.GetKeyEquivalent() == key) return &item;
        if (Menu* sub = item.GetSubmenu())
            if (MenuItem* found = sub->FindKeyEquivalent(key, modifiers)) return found;
    }
    return nullptr;
}
} // namespace Platform::Runloop
