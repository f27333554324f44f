#pragma once
// A popup opens a menu styled with its host style's "menu": where the host has none, or an empty
// one, the menu opens with nothing drawn. Checks that each host of a sheet has one with items.
#include "strova/glx/style.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace WidgetsTest
{
// The style at a path of child names from the sheet, as "Controls > Engine > Mode"; null when
// absent.
inline const Strova::RAZ::Style* StyleAt(const Strova::RAZ::Style& sheet, const std::string& path)
{
    const Strova::RAZ::Style* style = &sheet;
    for (std::size_t at = 0; style && at != std::string::npos;)
    {
        const std::size_t end = path.find(" > ", at);
        const std::string_view name =
            std::string_view(path).substr(at, end == std::string::npos ? end : end - at);
        style = style->QueryChildByID(Strova::Key(name), nullptr);
        at = end == std::string::npos ? end : end + 3;
    }
    return style;
}

// Each host is such a path.
inline void ExpectPopupMenus(const Strova::RAZ::Style& sheet, std::initializer_list<const char*> hosts)
{
    for (const char* host : hosts)
        EXPECT_NE(StyleAt(sheet, std::string(host) + " > menu > item"), nullptr)
            << host << " has no menu with items";
}
} // namespace WidgetsTest
