#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Platform::Runloop
{
// Modifier bits of a key, as the framework numbers them. On Linux the Control key is the
// one reported as Command, so shortcuts read Control+Q where a Mac reads Command-Q.
enum Modifier : unsigned
{
    kModifierShift = 1,
    kModifierControl = 2,
    kModifierOption = 4,
    kModifierCommand = 8,
};

class MenuItem;
using MenuFunction = void (*)(MenuItem& sender);

enum class MenuAction
{
    kNone,
    kFunction,
    kHide,
    kTerminate,
};

class Menu;

// An entry of the in-process menu model: title (UTF-8), key equivalent (0 for none), what
// choosing it does, and the number the caller attached to it.
class MenuItem
{
public:
    static MenuItem Separator();
    MenuItem(std::string title, char32_t keyEquivalent, MenuAction action);

    const std::string& GetTitle() const { return m_title; }
    char32_t GetKeyEquivalent() const { return m_keyEquivalent; }
    MenuAction GetAction() const { return m_action; }
    bool IsSeparator() const { return m_separator; }

    void SetFunction(MenuFunction function)
    {
        m_action = MenuAction::kFunction;
        m_function = function;
    }
    MenuFunction GetFunction() const { return m_function; }
    void SetRepresentedObject(std::intptr_t value) { m_represented = value; }
    std::intptr_t GetRepresentedObject() const { return m_represented; }

    void SetSubmenu(std::unique_ptr<Menu> submenu);
    Menu* GetSubmenu() const { return m_submenu.get(); }

private:
    std::string m_title;
    char32_t m_keyEquivalent = 0;
    MenuAction m_action = MenuAction::kNone;
    MenuFunction m_function = nullptr;
    std::intptr_t m_represented = 0;
    bool m_separator = false;
    std::unique_ptr<Menu> m_submenu;
};

class Menu
{
public:
    explicit Menu(std::string title = {}) : m_title(std::move(title)) {}

    const std::string& GetTitle() const { return m_title; }
    MenuItem& Add(MenuItem item);
    std::size_t GetCount() const { return m_items.size(); }
    MenuItem& GetItem(std::size_t index) { return m_items[index]; }
    const MenuItem& GetItem(std::size_t index) const { return m_items[index]; }

    // The item, searched depth first through submenus, whose key equivalent is `key` when
    // Command alone is held (Shift is part of the character, as "Q" differs from "q").
    MenuItem* FindKeyEquivalent(char32_t key, unsigned modifiers);

private:
    std::string m_title;
    std::vector<MenuItem> m_items;
};
} // namespace Platform::Runloop
