#pragma once
// The application fakes of the library fixture with the toolkit over them, so that menus can be
// made and filled without a window.
#include "quib/tests/library_fixture.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/glx.h"
#include "strova/glx/menu.h"
#include "strova/glx/utilities.h"

#include <string>

namespace ModulesTest
{
inline std::string Narrow(Strova::ArrayViewOfType<const wchar_t> text)
{
    std::string out;
    for (wchar_t c : text) out += static_cast<char>(c);
    return out;
}

// The submenu a folder entry holds, or null.
inline Strova::RAZ::Menu* SubMenuOf(Strova::RAZ::Object& entry)
{
    const auto& entries = entry.GetEntries();
    for (Strova::u32 i = 0; i < entries.GetSize(); ++i)
        if (entries.GetValue(i)->IsKindOf(Strova::RAZ::Menu::kObjectType))
            return static_cast<Strova::RAZ::Menu*>(entries.GetValue(i).Get());
    return nullptr;
}

// A menu as text: entries by their text joined with ",", "-" for a separator, a submenu as
// "text>[...]"; with the states, " (off)" after a disabled entry and " (on)" after a selected one.
inline std::string Dump(Strova::RAZ::Menu& menu, bool states = false)
{
    std::string out;
    for (Strova::RAZ::Core::Object* c = menu.GetContent().GetFirstChild(); c; c = c->GetNextSibling())
    {
        auto& entry = static_cast<Strova::RAZ::Object&>(*c);
        if (!out.empty()) out += ",";
        std::string text = Narrow(Strova::RAZ::GetText(entry).GetView());
        Strova::RAZ::Menu* sub = SubMenuOf(entry);
        if (text.empty() && !sub) text = "-";
        if (states && entry.CheckState(Strova::Key("disabled"))) text += " (off)";
        if (states && entry.CheckState(Strova::Key("selected"))) text += " (on)";
        if (sub) text += ">[" + Dump(*sub, states) + "]";
        out += text;
    }
    return out;
}

class MenuToolkit : public QuibTest::LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        files = Strova::File::FileSystem::Create(false);
        pool = Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("menus"), *files);
        toolkit = &Strova::RAZ::AquireLibrary(*pool, Strova::RAZ::Core::Configuration());
    }
    void TearDown() override
    {
        toolkit = Strova::Reference<Strova::RAZ::Library>();
        pool = Strova::Reference<Strova::File::ResourcePool>();
        files = Strova::Reference<Strova::File::FileSystem>();
        LibraryFixture::TearDown();
    }

    Strova::Reference<Strova::File::FileSystem> files;
    Strova::Reference<Strova::File::ResourcePool> pool;
    Strova::Reference<Strova::RAZ::Library> toolkit;
};
} // namespace ModulesTest
