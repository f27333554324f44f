#pragma once
// A record-database view for the extensions' tests: one database and one query, four client
// areas, a selection the test sets, the tag visualisers it was given, and menus built as the
// real view builds them: the view manager's entries, then "PopulateMenu" to itself, then its
// own (the results menu starts with its selection entries and a separator).
#include "app/services.h"
#include "nimbrel/views/database_view.h"
#include "strova/glx/glx.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/focus.h"
#include "strova/glx/utilities.h"

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace ModulesTest
{
class FakeDatabaseView final : public Nimbrel::DatabaseView
{
public:
    explicit FakeDatabaseView(Nimbrel::Database& database) : Nimbrel::DatabaseView(database)
    {
        for (auto& area : m_areas)
        {
            area = new (*Strova::Detail::kStandardAllocator) Strova::RAZ::Object();
            area->SetParent(*this);
        }
    }

    void RegisterTagVisualiser(Strova::Key column, const TagVisualiser& visualiser) override
    {
        visualisers[column.value] = visualiser;
    }
    void Refresh() override {}
    void AddPanel(const Strova::Array<wchar_t>&, Strova::RAZ::Object&) override {}
    void RemovePanel(Strova::Key) override {}
    Strova::RAZ::Object& GetClientArea(Strova::u32 index) override { return *m_areas[index & 3]; }
    void EnableFilter(Strova::Key, bool) override {}
    void StartQuickSearch() override {}
    const Selection& GetSelection() const override { return selection; }
    void ShowAddRecordForm(const Strova::Data::Dynamic&) override {}
    void Encode(Strova::Data::Encoder&) const override {}
    void Decode(Strova::Data::Decoder&) override {}

    // Lets every extension of the database equip the view, as the real view does when it opens.
    void Equip()
    {
        for (const Strova::Reference<Nimbrel::Extension>& extension : m_database->GetExtensions())
            extension->OnCreateView(*this, Strova::Key());
    }

    Strova::Reference<Strova::RAZ::Menu> BuildMenu(Strova::Key context)
    {
        Strova::Reference<Strova::RAZ::Menu> menu = Strova::RAZ::Menu::Create();
        if (context == Nimbrel::kResultsMenu)
        {
            menu->AddItem(Strova::ArrayViewOfType<const wchar_t>(L"Select All"), Strova::RAZ::Text::Clip(0));
            menu->AddItem(Strova::ArrayViewOfType<const wchar_t>(L"Select None"), Strova::RAZ::Text::Clip(0));
            menu->AddSeparator();
        }
        if (Tessaline::Lirrow::ViewManager* manager = Tessaline::Lirrow::FindViewManager(*this))
            manager->OnPopulateMenu(*menu, context);
        Nimbrel::PopulateMenu message(*menu, context);
        Send(message, *this);
        if (context == Nimbrel::kMainMenu)
            menu->AddItem(Strova::ArrayViewOfType<const wchar_t>(L"View Entry"), Strova::RAZ::Text::Clip(0));
        return menu;
    }

    // The texts of the menu's entries in order; a separator reads "-".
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
    // Clicks the entry with the text; false when there is none.
    static bool Choose(Strova::RAZ::Menu& menu, const std::string& text)
    {
        for (Strova::RAZ::Core::Object* child = menu.GetContent().GetFirstChild(); child; child = child->GetNextSibling())
        {
            Strova::RAZ::Object& entry = static_cast<Strova::RAZ::Object&>(*child);
            const Strova::Array<wchar_t>& label = Strova::RAZ::GetText(entry);
            if (std::string(label.begin(), label.end()) != text) continue;
            Strova::RAZ::MouseDownMsg message(false, false);
            entry.Send(message, entry);
            return true;
        }
        return false;
    }
    void SendItemEvent()
    {
        Nimbrel::ItemEvent message(kSelected, Quib::Database::Table::ConstRecord(),
                                   *Strova::Detail::NullInstance<Strova::RAZ::Object>::instance);
        Send(message, *this);
    }

    void Select(std::initializer_list<Strova::u32> positions)
    {
        selection.Clear();
        for (Strova::u32 position : positions)
            selection.Retrieve(position);
    }

    Selection selection;
    std::map<Strova::u32, TagVisualiser> visualisers;

private:
    Strova::Reference<Strova::RAZ::Object> m_areas[4];
};
} // namespace ModulesTest
