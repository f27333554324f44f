#pragma once
// What a user sees in a window's open menus: a test reads the choices and finds the one to
// click here.
#include "strova/glx/menu.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"

#include <string>
#include <vector>

namespace RazTest
{
// Every item of every open menu of the window's foreground that takes room, in menu order.
inline std::vector<Strova::RAZ::Object*> ShownMenuItems(Strova::RAZ::Window& window)
{
    namespace RAZ = Strova::RAZ;
    std::vector<RAZ::Object*> items;
    for (RAZ::Core::Object* child = window.GetForeground().GetFirstChild(); child; child = child->GetNextSibling())
        if (auto* menu = dynamic_cast<RAZ::Menu*>(child); menu && menu->IsOpen())
            for (RAZ::Core::Object* c = menu->GetContent().GetFirstChild(); c; c = c->GetNextSibling())
                if (RAZ::GetAbsRect(static_cast<RAZ::Object&>(*c)).size.height > 0.0f)
                    items.push_back(static_cast<RAZ::Object*>(c));
    return items;
}

// The texts of those items; separators, which have none, are left out.
inline std::vector<std::wstring> ShownMenuTexts(Strova::RAZ::Window& window)
{
    std::vector<std::wstring> texts;
    for (Strova::RAZ::Object* item : ShownMenuItems(window))
        if (const auto& text = Strova::RAZ::GetText(*item); text.GetSize()) texts.emplace_back(text.GetData(), text.GetSize());
    return texts;
}

// The first shown item reading `text`, or null.
inline Strova::RAZ::Object* ShownMenuItem(Strova::RAZ::Window& window, const std::wstring& text)
{
    for (Strova::RAZ::Object* item : ShownMenuItems(window))
        if (const auto& t = Strova::RAZ::GetText(*item); std::wstring(t.GetData(), t.GetSize()) == text) return item;
    return nullptr;
}
} // namespace RazTest
