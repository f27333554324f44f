#pragma once
// The looks the plug-in view's parts take from the two sheets: children of the views sheet's
// styles, and children of the product sheet's groups (the null style before that sheet).
#include "app/ui/styles.h"
#include "strova/glx/style_record.h"

#include <cstring>

namespace Tessaline::PluginStyles
{
inline const Strova::RAZ::Style& None() { return *Strova::Detail::NullInstance<Strova::RAZ::Style>::instance; }

inline const Strova::RAZ::Style& Child(const Strova::RAZ::Style& style, const char* name)
{
    const Strova::RAZ::Style* found = Strova::RAZ::Detail::ChildStyle(
        style, Strova::Key(Strova::ArrayViewOfType<const char>(name, Strova::u32(std::strlen(name)))));
    return found ? *found : None();
}

inline const Strova::RAZ::Style& Product(const Strova::RAZ::Style* Styles::*group, const char* name)
{
    if (!styles || !(styles->*group)) return None();
    return Child(*(styles->*group), name);
}
} // namespace Tessaline::PluginStyles
