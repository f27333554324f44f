#pragma once
// What the browser asks of its menus, its selection editing and the record editor: the
// database menu, the editor over the selection, the removal of the selection, the fields a
// form shows, and the record editor's entry points. Main thread only.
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
// The values the items' records share, and an entry for each column in which they differ
// (for a tag column the tags only some carry).
void CollectMetaData(const Database& database, ArrayViewOfType<const u32> items, Data::Dynamic& common,
                     Data::Dynamic& mixed);
// The schema of the view's database in a window of its own.
void EditSchema(DatabaseView& view);
// Logs the account out; the local database folders go once nothing holds the session.
void Logout();
} // namespace Browser

using MetaDataCallback = FnOfType<void(const Data::Dynamic& metadata)>;
using BatchCallback = FnOfType<void(const Data::Dynamic& changes, const Data::Dynamic& removals)>;

// The record editor or viewer in the parent's overlay (an earlier one there closes without its
// callback). The editor lives as long as its overlay. Callbacks run once at most, on OK with a
// change: the single one with the whole edited metadata, the batch one with the change and
// removal sets.
Strova::RAZ::Zone* ShowMetaDataViewer(Strova::RAZ::Object& parent, const Strova::RAZ::Style& style,
                                      const Database& database, ArrayViewOfType<const Key> keys,
                                      const Data::Dynamic& values);
Strova::RAZ::Zone* ShowMetaDataBatchViewer(Strova::RAZ::Object& parent, const Strova::RAZ::Style& style,
                                           const Database& database, ArrayViewOfType<const Key> keys, u32 count,
                                           const Data::Dynamic& values, const Data::Dynamic& mixed);
Strova::RAZ::Zone* ShowMetaDataEditor(Strova::RAZ::Object& parent, const Strova::RAZ::Style& style,
                                      const Database& database, ArrayViewOfType<const Key> keys,
                                      const Data::Dynamic& values, const MetaDataCallback& callback);
Strova::RAZ::Zone* ShowMetaDataBatchEditor(Strova::RAZ::Object& parent, const Strova::RAZ::Style& style,
                                           const Database& database, ArrayViewOfType<const Key> keys, u32 count,
                                           const Data::Dynamic& values, const Data::Dynamic& mixed,
                                           const BatchCallback& callback);
// Closes the parent's editor without its callback; false when there is none.
bool DiscardMetaDataEditor(Strova::RAZ::Object& parent);
} // namespace Nimbrel
