#pragma once
// What the browser asks of its menus, its selection editing and the record editor: the
// database menu, the editor over the selection, the removal of the selection, the fields a
// form shows, and the single-record editor. Main thread only.
#include "nimbrel/views/database_view.h"
#include "strova/glx/zone.h"

namespace Nimbrel
{
namespace Browser
{
// Lets the owners add their entries ("PopulateMenu"), then, for "Main", the database's own.
void PopulateMenu(DatabaseView& view, Strova::RAZ::Menu& menu, Key context);
// Opens the editor, or the viewer when the selection may not be edited.
void EditSelection(DatabaseView& view);
bool CanEditSelection(DatabaseView& view, const DatabaseView::Selection& selection);
// Removes the selected records the user may remove.
void RemoveSelection(DatabaseView& view);
// The keys of every column of the table, in column order.
Array<Key> CollectFields(const Quib::Database::Table& table);
} // namespace Browser

using MetaDataCallback = FnOfType<void(const Data::Dynamic& metadata)>;
// The record editor on the parent, filled with the values; the callback takes the edited
// metadata on OK. The editor lives as long as its overlay; null when none opened.
Strova::RAZ::Zone* ShowMetaDataEditor(Strova::RAZ::Object& parent, const Strova::RAZ::Style& style,
                                      const Database& database, ArrayViewOfType<const Key> keys,
                                      const Data::Dynamic& values, const MetaDataCallback& callback);
} // namespace Nimbrel
