#pragma once
// A toolkit menu read and pressed as a user sees it: its entries' texts, and a press on the
// entry with a text (header only; the test program brings the toolkit).
#include "strova/glx/menu.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace Testing
{
// The entries' texts in order, "-" for an entry without text (a separator).
inline std::vector<std::wstring> MenuEntries(Strova::RAZ::Menu& menu)
{
    std::vector<std::wstring> out;
    for (Strova::RAZ::Core::Object* o = menu.GetContent().GetFirstChild(); o; o = o->GetNextSibling())
    {
        const Strova::Array<wchar_t>& shown = Strova::RAZ::GetText(static_cast<Strova::RAZ::Object&>(*o));
        out.push_back(shown.GetSize() ? std::wstring(shown.GetData(), shown.GetSize()) : L"-");
    }
    return out;
}

// Presses the first entry whose text is the one given; a test failure when there is none.
inline void ChooseMenuEntry(Strova::RAZ::Menu& menu, const std::wstring& text)
{
    for (Strova::RAZ::Core::Object* o = menu.GetContent().GetFirstChild(); o; o = o->GetNextSibling())
    {
        auto& entry = static_cast<Strova::RAZ::Object&>(*o);
        const Strova::Array<wchar_t>& shown = Strova::RAZ::GetText(entry);
        if (std::wstring(shown.GetData(), shown.GetSize()) != text) continue;
        Strova::RAZ::MouseDownMsg press(false, false);
        entry.Send(press, entry);
        return;
    }
    ADD_FAILURE() << "no entry";
}
} // namespace Testing
