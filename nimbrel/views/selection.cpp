// Stand-ins until the selection editing and the record editor arrive: the menus get their
// owners' entries, and the editing entry points do nothing. Weak, so that a program (or a
// test) that brings its own definitions takes those.
#include "nimbrel/views/selection.h"

namespace Nimbrel
{
namespace Browser
{
__attribute__((weak)) void PopulateMenu(DatabaseView& view, Strova::RAZ::Menu& menu, Key context)
{
    Nimbrel::PopulateMenu::Emit(view, menu, context);
}

__attribute__((weak)) void EditSelection(DatabaseView&) {}

__attribute__((weak)) bool CanEditSelection(DatabaseView& view, const DatabaseView::Selection&)
{
    return view.GetDatabase().CheckAccess(kWrite);
}

__attribute__((weak)) void RemoveSelection(DatabaseView&) {}

__attribute__((weak)) Array<Key> CollectFields(const Quib::Database::Table& table)
{
    Array<Key> keys;
    for (const Reference<Quib::Database::Column>& column : table.GetColumns())
        keys.Push(column->GetKey());
    return keys;
}
} // namespace Browser

__attribute__((weak)) Strova::RAZ::Zone* ShowMetaDataEditor(Strova::RAZ::Object&, const Strova::RAZ::Style&,
                                                            const Database&, ArrayViewOfType<const Key>,
                                                            const Data::Dynamic&, const MetaDataCallback&)
{
    return nullptr;
}
} // namespace Nimbrel
