#pragma once
// The texts of the preferences pages' widgets, wide (shell_instance.h has the narrow TextOf),
// for the desktop and the Mesa tests.
#include "strova/glx/form.h"
#include "strova/glx/menu.h"
#include "strova/glx/utilities.h"

#include <string>
#include <vector>

namespace PageTexts
{
inline std::wstring TextOf(const Strova::RAZ::Object& object)
{
    const Strova::Array<wchar_t>& text = Strova::RAZ::GetText(object);
    return std::wstring(text.GetData(), text.GetSize());
}

inline std::vector<std::wstring> TabCaptions(const Strova::RAZ::TabGroup& tabs)
{
    std::vector<std::wstring> out;
    for (const auto& tab : tabs.tabs)
        if (Strova::RAZ::Object* t = tab.Get()) out.push_back(TextOf(*t));
    return out;
}
// The texts of a menu's options (its buttons with a text), in menu order.
inline std::vector<std::wstring> MenuOptions(const Strova::RAZ::Menu& menu)
{
    std::vector<std::wstring> options;
    std::vector<const Strova::RAZ::Core::Object*> stack{&menu};
    while (!stack.empty())
    {
        const Strova::RAZ::Core::Object* o = stack.back();
        stack.pop_back();
        for (const Strova::RAZ::Core::Object* c = o->GetLastChild(); c; c = c->GetPreviousSibling()) stack.push_back(c);
        if (o != &menu && dynamic_cast<const Strova::RAZ::Button*>(o))
            if (std::wstring text = TextOf(*static_cast<const Strova::RAZ::Object*>(o)); !text.empty())
                options.push_back(text);
    }
    return options;
}
} // namespace PageTexts
