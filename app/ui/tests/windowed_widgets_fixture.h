#pragma once
// The widgets fixture with a toolkit window on a null platform window, for widgets whose
// hit tests read the window's pointer or that open the context menu; the transaction stages
// a listener hears and the entries of the open context menu.
#include "app/ui/tests/widgets_fixture.h"

#include "strova/glx/menu.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/osx/window.h"

#include <string>
#include <utility>
#include <vector>

namespace WidgetsTest
{
class WindowedWidgetsFixture : public WidgetsFixture
{
protected:
    void SetUp() override
    {
        WidgetsFixture::SetUp();
        platform = Reference<System::Window>(new (*Strova::Detail::kStandardAllocator) System::Detail::NullWindow());
        window = Reference<RAZ::Window, false>(new (*Strova::Detail::kStandardAllocator)
                                                   RAZ::Window(*platform, Strova::Detail::gNullObject));
    }
    void TearDown() override
    {
        RAZ::CloseContextMenu();
        window = nullptr;
        platform = nullptr;
        WidgetsFixture::TearDown();
    }
    // Records the stage of every transaction message that reaches the listener.
    void HearTransactions(RAZ::Object& listener)
    {
        RAZ::SetEventHandler(listener, RAZ::Keys::kTransaction, [this](RAZ::Object&, RAZ::Msg& m) {
            stages.push_back(RAZ::IsTransaction(m));
            return true;
        });
    }
    // The open context menu's entries with their texts ("-" for one without, a separator).
    static std::vector<std::pair<std::string, RAZ::Object*>> ContextMenuEntries()
    {
        Strova::Object* held = nullptr;
        Strova::Detail::NullInstance<RAZ::Object>::instance->OnQueryObject(
            Address(Data::Detail::TypeIndexOf<RAZ::Menu>(), Key("context-menu")), held);
        std::vector<std::pair<std::string, RAZ::Object*>> entries;
        if (!held) return entries;
        for (RAZ::Core::Object* c = static_cast<RAZ::Menu*>(held)->GetContent().GetFirstChild(); c; c = c->GetNextSibling())
        {
            auto& entry = static_cast<RAZ::Object&>(*c);
            std::string name;
            for (wchar_t ch : RAZ::GetText(entry))
                name.push_back(static_cast<char>(ch));
            entries.emplace_back(name.empty() ? std::string("-") : name, &entry);
        }
        return entries;
    }
    static std::string Names(const std::vector<std::pair<std::string, RAZ::Object*>>& entries)
    {
        std::string names;
        for (const auto& e : entries)
            names += e.first + "|";
        return names;
    }

    Reference<System::Window> platform;
    Reference<RAZ::Window, false> window;
    std::vector<int> stages;
};
} // namespace WidgetsTest
