#pragma once
// The texts of the preferences pages' widgets, wide (shell_instance.h has the narrow TextOf),
// for the desktop and the Mesa tests.
#include "strova/glx/form.h"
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
} // namespace PageTexts
