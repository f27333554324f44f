/*
 * Brings up a library, session and toolkit for the view tests and gives them a database view whose
 * areas and selection they can reach. A test makes the view on an open database and lets the
 * extensions attach to it through Equip. It then builds a menu by sending the view the same
 * message a browser would, and reads or presses the entries through the static helpers. The view
 * has to be made while the fixture is up and dropped before it comes down.
 */
#pragma once
// A record-database browser for the library views' tests: one database and one query, four
// client areas, a selection the test sets, and menus built as the real browser builds them
// ("PopulateMenu" to itself, which the extensions' delegates take).
#include "nimbrel/tests/nimbrel_fixture.h"
#include "nimbrel/views/database_view.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/library.h"
#include "strova/system/osx/osx_app.h"
#include "strova/glx/glx.h"
#include "strova/glx/menu.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"

#include <string>
#include <vector>

namespace LirrowViewsTest
{
// The maker library on a temporary home with the data layer's session, and the toolkit.
class ToolkitFixture : public NimbrelTest::NimbrelFixture
{
protected:
    void SetUp() override
    {
        NimbrelFixture::SetUp();
        Open();
        // The file system feeds the pool and the pool feeds the toolkit, so they are made in this
        // order.
        files = Strova::File::FileSystem::Create(false);
        pool = Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("views"), *files);
        toolkit = &Strova::RAZ::AquireLibrary(*pool, Strova::RAZ::Core::Configuration());
    }
    void TearDown() override
    {
        // The modifier state sits in the application object, not in the fixture, so a key one test
        // held would otherwise still be down in the next.
        Strova::System::OSX::App::Acquire().m_modifiers = 0;
        // Released in the reverse of the order SetUp made them, each user before what it was built
        // on.
        toolkit = Strova::Reference<Strova::RAZ::Library>();
        pool = Strova::Reference<Strova::File::ResourcePool>();
        files = Strova::Reference<Strova::File::FileSystem>();
        NimbrelFixture::TearDown();
    }

    Strova::Reference<Strova::File::FileSystem> files;
    Strova::Reference<Strova::File::ResourcePool> pool;
    Strova::Reference<Strova::RAZ::Library> toolkit;
};

class TestView final : public Nimbrel::DatabaseView
{
public:
    explicit TestView(Nimbrel::Database& database) : Nimbrel::DatabaseView(database)
    {
        for (auto& area : m_areas)
        {
            area = new (*Strova::Detail::kStandardAllocator) Strova::RAZ::Object();
            area->SetParent(*this);
        }
    }

    void RegisterTagVisualiser(Strova::Key, const TagVisualiser&) override {}
    void Refresh() override {}
    void AddPanel(const Strova::Array<wchar_t>&, Strova::RAZ::Object&) override {}
    void RemovePanel(Strova::Key) override {}
    // The mask wraps the index into the four areas, so 5 gives area 1 and the array is never
    // overrun.
    Strova::RAZ::Object& GetClientArea(Strova::u32 index) override { return *m_areas[index & 3]; }
    void EnableFilter(Strova::Key, bool) override {}
    void StartQuickSearch() override {}
    const Selection& GetSelection() const override { return selection; }
    void ShowAddRecordForm(const Strova::Data::Dynamic&) override {}
    void Encode(Strova::Data::Encoder&) const override {}
    void Decode(Strova::Data::Decoder&) override {}

    void Equip()
    {
        for (const Strova::Reference<Nimbrel::Extension>& extension : m_database->GetExtensions())
            extension->OnCreateView(*this, Strova::Key());
    }
    Strova::Reference<Strova::RAZ::Menu> BuildMenu()
    {
        Strova::Reference<Strova::RAZ::Menu> menu = Strova::RAZ::Menu::Create();
        Nimbrel::PopulateMenu message(*menu, Nimbrel::kResultsMenu);
        // Sent to the view itself, so a delegate set on it adds its entries before the menu is
        // returned.
        Send(message, *this);
        return menu;
    }
    // The texts of the entries in order; a separator reads "-", a checked option ends in "*".
    static std::vector<std::string> Entries(Strova::RAZ::Menu& menu)
    {
        std::vector<std::string> texts;
        for (Strova::RAZ::Core::Object* child = menu.GetContent().GetFirstChild(); child; child = child->GetNextSibling())
        {
            const Strova::Array<wchar_t>& text = Strova::RAZ::GetText(static_cast<Strova::RAZ::Object&>(*child));
            texts.push_back(text.Empty() ? std::string("-") : std::string(text.begin(), text.end()));
        }
        return texts;
    }
    // Gives the first entry with exactly this text, or null. A separator has an empty text here,
    // so it is not found by the "-" that Entries writes for it.
    static Strova::RAZ::Object* Find(Strova::RAZ::Menu& menu, const std::string& text)
    {
        for (Strova::RAZ::Core::Object* child = menu.GetContent().GetFirstChild(); child; child = child->GetNextSibling())
        {
            Strova::RAZ::Object& entry = static_cast<Strova::RAZ::Object&>(*child);
            const Strova::Array<wchar_t>& label = Strova::RAZ::GetText(entry);
            if (std::string(label.begin(), label.end()) == text) return &entry;
        }
        return nullptr;
    }
    // True says only that the entry was there and got a left press, not that anything handled it.
    static bool Choose(Strova::RAZ::Menu& menu, const std::string& text)
    {
        Strova::RAZ::Object* entry = Find(menu, text);
        if (!entry) return false;
        Strova::RAZ::MouseDownMsg message(false, false);
        entry->Send(message, *entry);
        return true;
    }

    Selection selection;

private:
    Strova::Reference<Strova::RAZ::Object> m_areas[4];
};
} // namespace LirrowViewsTest
