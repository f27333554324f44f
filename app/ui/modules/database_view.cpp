/*
 * Gives DatabaseView its runtime type, and turns a view's selected result indexes into item ids by
 * way of the query's rows and the first column of their table.
 */
#include "app/ui/modules/database_view.h"

#include <cstring>

namespace Nimbrel
{
const ObjectClass DatabaseView::kObjectType(&Strova::RAZ::Object::kObjectType, &RunTimeTypeIndex<DatabaseView>::value,
                                            "DatabaseView", Key("DatabaseView"));

Array<u32> GetSelectedItems(const DatabaseView& view)
{
    Array<u32> items;
    const Quib::Database::Table::Results& results = view.GetQuery().GetResults();
    const Quib::Database::Table& table = *results.table;
    if (table.GetColumns().Empty()) return items;
    for (u32 index : view.GetSelection())
    {
        if (index >= results.rows.GetSize()) continue;
        const ArrayViewOfType<const u8> field = table.GetField(results.rows[index], *table.GetColumns()[0]);
        u32 id = 0;
        // A field under 4 bytes leaves id at 0, and that 0 is still pushed; a longer field gives
        // its first 4 bytes.
        if (field.size >= 4) std::memcpy(&id, field.data, 4);
        items.Push(id);
    }
    return items;
}
} // namespace Nimbrel
