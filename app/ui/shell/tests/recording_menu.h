/*
 * Stands in for a real menu: texts, plain separators, sub-menus and ready-made items go through
 * Add into one vector, which a test reads with Lines or searches with Find to act on an entry's
 * object. Nothing is shown: Open does nothing and IsOpen stays false. A sub-menu made from a text
 * is another menu of this type, held by its entry and read the same way.
 */
#pragma once
// A menu that keeps its entries as lines ("Reset", "-", "Open >", "No History (disabled)")
// and their objects, so a test can read the menu an editor filled and press its items.
#include "strova/glx/menu.h"
#include "strova/glx/utilities.h"

#include <string>
#include <vector>

namespace EditorTest
{
class RecordingMenu final : public Strova::RAZ::Menu
{
public:
    struct Entry
    {
        std::string text;
        Strova::Reference<Strova::RAZ::Object> object;
        Strova::Reference<RecordingMenu> submenu;
    };

    void Clear() override { entries.clear(); }
    Strova::RAZ::Object& AddItem(const Strova::ArrayViewOfType<const wchar_t>& text, Strova::RAZ::Text::Clip) override
    {
        return *Add(Narrow(text)).object;
    }
    Strova::RAZ::Object& AddSeparator() override { return *Add("-").object; }
    Menu& AddSubMenu(const Strova::ArrayViewOfType<const wchar_t>& text, Strova::RAZ::Text::Clip) override
    {
        // This reference into the vector holds only until the next Add, so the sub-menu is stored
        // at once; the menu handed back is its own heap object and stays put when the vector
        // grows.
        Entry& entry = Add(Narrow(text) + " >");
        entry.submenu = Strova::Reference<RecordingMenu>(new (*Strova::Detail::kStandardAllocator) RecordingMenu());
        return *entry.submenu;
    }
    // A made entry (an option) is kept with its own text.
    Strova::RAZ::Object& AddItem(Strova::RAZ::Object& entry) override
    {
        const Strova::Array<wchar_t>& text = Strova::RAZ::GetText(entry);
        // The caller's object replaces the placeholder that Add made, so disabling it later still
        // shows in Lines.
        Add(Narrow(Strova::ArrayViewOfType<const wchar_t>(text.GetData(), text.GetSize()))).object = &entry;
        return entry;
    }
    Strova::RAZ::Object& AddSeparator(Strova::RAZ::Object& separator) override { return separator; }
    Menu& AddSubMenu(Strova::RAZ::Object&, Menu& submenu) override { return submenu; }
    Strova::RAZ::Object& GetParentItem() const override { return *Strova::Detail::NullInstance<Strova::RAZ::Object>::instance; }
    void Open(Strova::RAZ::Window&, const Strova::RAZ::Point&) override {}
    bool IsOpen() const override { return false; }
    bool OpenSubMenu(Strova::RAZ::Object&) override { return false; }
    bool OnMessage(Strova::RAZ::Object&, Strova::RAZ::Msg&) override { return false; }

    // The entries' lines, a disabled one marked.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        for (const Entry& e : entries)
            lines.push_back(e.text + (e.object->CheckState(Strova::RAZ::Object::kDisabled) ? " (disabled)" : ""));
        return lines;
    }
    // Compares the stored text: a sub-menu is found as "Open >", a disabled entry without its "
    // (disabled)" mark, and the first of equal entries wins. The pointer lasts until the next add
    // or Clear.
    const Entry* Find(const std::string& text) const
    {
        for (const Entry& e : entries)
            if (e.text == text) return &e;
        return nullptr;
    }

    std::vector<Entry> entries;

private:
    static std::string Narrow(const Strova::ArrayViewOfType<const wchar_t>& text)
    {
        std::string s;
        for (Strova::u32 i = 0; i < text.size; ++i) s.push_back(static_cast<char>(text.data[i]));
        return s;
    }
    Entry& Add(const std::string& text)
    {
        entries.push_back({text, Strova::Reference<Strova::RAZ::Object>(new (*Strova::Detail::kStandardAllocator) Strova::RAZ::Object()), {}});
        return entries.back();
    }
};
} // namespace EditorTest
