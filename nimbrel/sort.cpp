/*
 * Reads the text of table rows, compares it without regard to case, and sorts a table's rows in
 * place by one text column. A row stores a 4-byte reference into the table's heap, where the text
 * lies behind its length. GetString reads a single row through the table's checked look-ups, while
 * QuickSorter keeps the raw pointers and does its own bounds checks. Both produce a RowText, a
 * view that owns nothing and is good only while the heap stays put.
 */
#include "nimbrel/sort.h"

#include "nimbrel/column_data.h"
#include "strova/core/compare.h"
#include "strova/core/utf8.h"

#include <cstring>

namespace Nimbrel
{
using Quib::Database;

u32 RowText::At(u32 i) const
{
    if (!wide) return data[i];
    u16 unit;
    // Copied byte by byte because the text may start at an odd address, where a direct u16 read is
    // not allowed.
    std::memcpy(&unit, data + 2 * i, 2);
    return unit;
}

RowText GetString(const Database::Table& table, u32 row, const Database::Column& column)
{
    RowText text;
    text.wide = GetDataType(column) == WString;
    ArrayViewOfType<const u8> field = table.GetField(row, column);
    // A field that is not a 4-byte reference reads as empty text.
    if (field.size != 4) return text;
    u32 reference;
    std::memcpy(&reference, field.data, 4);
    ArrayViewOfType<const u8> block = table.GetData(reference);
    text.data = block.data;
    // The count is in units, not bytes: a wide block of 5 bytes gives 2 units and its last byte is
    // left out.
    text.count = text.wide ? block.size / 2 : block.size;
    return text;
}

namespace
{
u32 FoldCharacter(u32 c) { return c <= 255 ? Strova::Detail::kLowerCase[c] : c; }
} // namespace

int CompareText(const RowText& a, const RowText& b)
{
    const u32 n = a.count < b.count ? a.count : b.count;
    if (!a.wide && !b.wide)
    {
        // Narrow text is UTF-8: bytes while both are ASCII, characters from the first that is not.
        u32 i = 0;
        for (; i < n && a.data[i] < 0x80 && b.data[i] < 0x80; ++i)
        {
            const u32 x = Strova::Detail::kLowerCase[a.data[i]], y = Strova::Detail::kLowerCase[b.data[i]];
            if (x != y) return x < y ? -1 : 1;
        }
        // From here each text needs its own index, because equal positions no longer mean equal
        // byte counts: one character may take one byte in a and two in b.
        u32 j = i;
        while (i < a.count && j < b.count)
        {
            const u32 x = FoldCharacter(Strova::DecodeOneUTF8(a.data, a.count, i));
            const u32 y = FoldCharacter(Strova::DecodeOneUTF8(b.data, b.count, j));
            if (x != y) return x < y ? -1 : 1;
        }
        // At least one text is used up. For "Ab" and "abc" the first two characters match after
        // folding, only b has something left, and the result is -1.
        const bool aLeft = i < a.count, bLeft = j < b.count;
        return aLeft == bLeft ? 0 : (bLeft ? -1 : 1);
    }
    for (u32 i = 0; i < n; ++i)
    {
        u32 x = a.At(i), y = b.At(i);
        if (x <= 255) x = Strova::Detail::kLowerCase[x];
        if (y <= 255) y = Strova::Detail::kLowerCase[y];
        if (x != y) return x < y ? -1 : 1;
    }
    return a.count == b.count ? 0 : (a.count < b.count ? -1 : 1);
}

const Database::Column* GetSortColumn(const Database::Table& table)
{
    auto isText = [](const Database::Column& column)
    {
        DataType type = GetDataType(column);
        return type == CString || type == WString;
    };
    // The named column can be absent or hold something other than text; both cases fall through to
    // the search below.
    if (const Database::Column* named = table.FindColumn(Key(GetTableData(table).sortColumnID)))
        if (isText(*named)) return named;
    for (const Reference<Database::Column>& column : table.GetColumns())
        if (isText(*column)) return column.Get();
    return nullptr;
}

namespace
{
class QuickSorter
{
public:
    QuickSorter(Database::Table& table, const Database::Column& column)
        : m_table(table), m_records(table.GetRecords().GetData()), m_heap(table.GetHeap().GetData()),
          m_heapSize(table.GetHeap().GetSize()), m_recordSize(table.GetRecordSize()), m_offset(column.GetOffset()),
          m_wide(GetDataType(column) == WString)
    {
    }

    void Sort(s64 first, s64 last)
    {
        // Recursing into the smaller part keeps the stack shallow on any input.
        while (first < last)
        {
            s64 i = first, j = last;
            Partition(i, j, first, last);
            // The part not recursed into is handled by the next turn of the loop, with first or
            // last moved to its edge.
            if (j - first < last - i)
            {
                if (first < j) Sort(first, j);
                first = i;
            }
            else
            {
                if (i < last) Sort(i, last);
                last = j;
            }
        }
    }

private:
    // As GetString, without its look-ups: rows move in place and the heap stays as it is.
    RowText Text(s64 row) const
    {
        RowText text;
        text.wide = m_wide;
        u32 reference;
        std::memcpy(&reference, m_records + static_cast<u64>(row) * m_recordSize + m_offset, 4);
        // A reference of 0, or one whose length or text would reach past the heap, yields empty
        // text, which sorts before all other text. The sums are made in 64 bits so that a large
        // reference cannot wrap around and pass the test.
        if (reference == 0 || static_cast<u64>(reference) + 2 > m_heapSize) return text;
        u16 length;
        std::memcpy(&length, m_heap + reference, 2);
        if (static_cast<u64>(reference) + 2 + length > m_heapSize) return text;
        text.data = m_heap + reference + 2;
        text.count = m_wide ? length / 2u : length;
        return text;
    }

    // Moves texts not above the pivot to the left and those not below it to the right, leaving
    // first..j and i..last to be sorted. Both scans stop at texts equal to the pivot, which keeps
    // them inside the range. j can end below first: rows "a", "b" give i = 1 and j = -1, hence the
    // signed indexes.
    void Partition(s64& i, s64& j, s64 first, s64 last)
    {
        RowText pivotView = Text((first + last) / 2);
        const u32 bytes = pivotView.wide ? pivotView.count * 2 : pivotView.count;
        // The pivot is kept as text and not as a row number, since a swap may move its row. The
        // buffer is shared by all recursion levels, which works because partitioning ends before
        // the recursion starts.
        m_pivot.SetSize(bytes);
        if (bytes) std::memcpy(m_pivot.GetData(), pivotView.data, bytes);
        RowText pivot{m_pivot.GetData(), pivotView.count, pivotView.wide};
        while (i <= j)
        {
            while (CompareText(Text(i), pivot) < 0)
                ++i;
            while (CompareText(pivot, Text(j)) < 0)
                --j;
            if (i <= j)
            {
                m_table.SwapRows(static_cast<u32>(i), static_cast<u32>(j), m_scratch);
                ++i;
                --j;
            }
        }
    }

    Database::Table& m_table;
    const u8* m_records;
    const u8* m_heap;
    u32 m_heapSize;
    u32 m_recordSize;
    u32 m_offset;
    bool m_wide;
    Array<u8> m_pivot;
    Array<u8> m_scratch;
};
} // namespace

void Sort(Database::Table& table, const Database::Column& column)
{
    // Text reads 4 bytes at the column's offset without a check of its own, so a column that does
    // not fit the record has to be turned away here.
    if (table.GetRecordCount() < 2 || column.GetType() != 0 || column.GetOffset() + 4u > table.GetRecordSize()) return;
    QuickSorter sorter(table, column);
    sorter.Sort(0, static_cast<s64>(table.GetRecordCount()) - 1);
}
} // namespace Nimbrel
