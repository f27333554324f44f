// Recording doubles of the selection editing and the database menu, in place of the library's
// stand-ins.
#include "nimbrel/views/selection.h"
#include "nimbrel/views/tests/browser_fixture.h"

namespace BrowserTest
{
// PopulateMenu, EditSelection, RemoveSelection and ShowMetaDataEditor append to one list, so a
// test can check the order of calls across them. CanEditSelection leaves no entry.
std::vector<std::string> g_calls;
// Starts true so that editing is allowed unless a test sets it to false.
bool g_canEdit = true;
} // namespace BrowserTest

namespace Nimbrel::Browser
{
void PopulateMenu(DatabaseView& view, Strova::RAZ::Menu& menu, Key context)
{
    // Any context other than kMainMenu is logged as "Results", so the log does not tell further
    // contexts apart.
    BrowserTest::g_calls.push_back(context == kMainMenu ? "PopulateMenu Main" : "PopulateMenu Results");
    Nimbrel::PopulateMenu::Emit(view, menu, context);
}
void EditSelection(DatabaseView&) { BrowserTest::g_calls.push_back("EditSelection"); }
bool CanEditSelection(DatabaseView&, const DatabaseView::Selection&) { return BrowserTest::g_canEdit; }
void RemoveSelection(DatabaseView&) { BrowserTest::g_calls.push_back("RemoveSelection"); }
Array<Key> CollectFields(const Quib::Database::Table& table)
{
    Array<Key> keys;
    for (const Reference<Quib::Database::Column>& column : table.GetColumns())
        keys.Push(column->GetKey());
    return keys;
}
} // namespace Nimbrel::Browser

namespace Nimbrel
{
Strova::RAZ::Zone* ShowMetaDataEditor(Strova::RAZ::Object& parent, const Strova::RAZ::Style&, const Database&,
                                      ArrayViewOfType<const Key> keys, const Data::Dynamic&, const MetaDataCallback&)
{
    // The number of keys goes into the entry: a form over six columns logs "ShowMetaDataEditor 6".
    BrowserTest::g_calls.push_back("ShowMetaDataEditor " + std::to_string(keys.size));
    // An empty zone takes the editor's place on the parent. It has no fields, and the callback is
    // not kept, so no edited metadata comes back from it.
    Strova::RAZ::Zone* zone = new (*Strova::Detail::kStandardAllocator) Strova::RAZ::Zone();
    zone->SetParent(parent);
    return zone;
}
} // namespace Nimbrel
