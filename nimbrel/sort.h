#pragma once
#include "quib/database.h"

namespace Nimbrel
{
using namespace Strova;

// The text of a row in a text column: narrow bytes or UTF-16 units, with their width.
struct RowText
{
    const u8* data = nullptr;
    u32 count = 0;
    bool wide = false;

    u32 At(u32 i) const;
};
RowText GetString(const Quib::Database::Table& table, u32 row, const Quib::Database::Column& column);
// Case-insensitive order of characters (narrow text is read as UTF-8, wide as UTF-16 units):
// those up to 255 folded to lower case, a prefix first.
int CompareText(const RowText& a, const RowText& b);

// The sort column of a table: the one its client data names if that holds text, else its
// first text column, else none.
const Quib::Database::Column* GetSortColumn(const Quib::Database::Table& table);
// Sorts the rows in place by the column's text; equal texts keep no particular order.
void Sort(Quib::Database::Table& table, const Quib::Database::Column& column);
} // namespace Nimbrel
