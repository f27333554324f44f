/*
 * Narrows a table's rows through an ordered list of stages and then a text search, and recomputes
 * only when something changed. A stage is a run of filters on neighbouring columns; each filter
 * takes the previous filter's output as its input, so a selection limits what later filters see
 * and count. Edits change the stage list or the search text and raise the revision; the work waits
 * until results are asked for. Update then compares the table's and the query's revisions with
 * those it last saw. Row lists are shared by reference where a filter drops nothing, so an output
 * must not be altered once handed on.
 */
#include "nimbrel/query.h"

#include "nimbrel/column_data.h"
#include "strova/core/compare.h"
#include "strova/core/convert.h"
#include "strova/data/codec.h"

#include <cstring>

namespace Nimbrel
{
using Table = Quib::Database::Table;
using Column = Quib::Database::Column;
using Results = Query::Results;

const ObjectClass Query::kObjectType{&Object::kObjectType, &RunTimeTypeIndex<Query>::value, "Nimbrel::Query",
                                     Key("Nimbrel::Query")};

// QueryImpl sets no class of its own, so its objects carry this type.
Query::Query() { m_class = &kObjectType; }

namespace
{
constexpr Key kFlagFolder("folder");
// An Enum field with this value counts as having no value: it is left out of the counts, and a
// folder stage without a selection keeps just these rows.
constexpr u32 kNoValue = 5381;
// Upper limit on the rows reserved in advance, so a narrow filter over a large table does not
// claim room for the whole input. Pushing can still go past it.
constexpr u32 kReserveLimit = 1024;

// A field shorter than four bytes reads as 0.
u32 ReadU32(const Table& table, u32 row, const Column& column)
{
    ArrayViewOfType<const u8> field = table.GetField(row, column);
    u32 value = 0;
    if (field.size >= 4) std::memcpy(&value, field.data, 4);
    return value;
}

// The field of such a column holds a reference to the block, not the data itself.
ArrayViewOfType<const u8> ReadBlock(const Table& table, u32 row, const Column& column)
{
    return table.GetData(ReadU32(table, row, column));
}

// Copies the bytes because the array has no alignment guarantee for u32. The caller must make sure
// that 4 * i + 4 does not exceed the size.
u32 KeyAt(ArrayViewOfType<const u8> bytes, u32 i)
{
    u32 value;
    std::memcpy(&value, bytes.data + 4 * i, 4);
    return value;
}

// A null column or one without column data has no flags, so the result of FindColumn can be passed
// straight in.
bool HasFlag(const Column* column, Key flag)
{
    const ColumnData* data = column ? GetColumnData(*column) : nullptr;
    return data && data->CheckFlag(flag);
}

template <class T> void Reserve(Array<T>& array, u32 n)
{
    if (array.GetCapacity() < n) array.template DoAllocate<false>(n);
}

// Starts an empty row list on the same table as the input, with room for at most kReserveLimit
// rows.
Reference<Results> NewResults(const Results& input)
{
    Reference<Results> results(new (*Strova::Detail::kStandardAllocator) Results(*input.table));
    const u32 n = input.rows.GetSize();
    Reserve(results->rows, n < kReserveLimit ? n : kReserveLimit);
    return results;
}

// Passes the input on as the output without copying rows. The const is cast away only to make the
// reference; both sides then see one object.
Reference<Results> Share(const Results& results) { return Reference<Results>(const_cast<Results*>(&results)); }

bool Selected(ArrayViewOfType<const u8> values, u32 key)
{
    for (u32 i = 0; i < values.size / 4; ++i)
        if (KeyAt(values, i) == key) return true;
    return false;
}

using ApplyFilter = void (*)(const Results& input, Query::Filter& filter, const Column& column);

// Tells the Enum and Tags filters that the current stage belongs to a folder column. The function
// table's signature has no room for it, so Update sets it before each stage's filters and resets
// it after the last one.
bool gFolder = false;

// Fills the filter's output and counts from the input and may shorten its values. Update reads the
// values afterwards to decide whether the deeper filters of the stage still apply.
template <u32 kType> void ApplyFilterOfType(const Results& input, Query::Filter& filter, const Column& column)
{
    filter.counts.Clear();
    const Table& table = *input.table;
    if constexpr (kType == UInt32 || kType == Date32)
    {
        // A range is exactly two u32, lower then upper. With any other size the filter lets the
        // input through unchanged.
        if (filter.values.GetSize() != 8)
        {
            filter.output = Share(input);
            return;
        }
        const u32 lower = KeyAt(filter.values.GetView(), 0), upper = KeyAt(filter.values.GetView(), 1);
        Reference<Results> output = NewResults(input);
        for (u32 row : input.rows)
        {
            const u32 v = ReadU32(table, row, column);
            // The upper bound is excluded: 10 and 20 keep 10 and 19 but not 20. Equal bounds keep
            // nothing.
            if (lower <= v && v < upper) output->rows.Push(row);
        }
        filter.output = output;
    }
    else if constexpr (kType == ArrayUInt32)
    {
        // A selection that is no range (value lists on this column) leaves the rows alone.
        if (filter.values.GetSize() < 8)
        {
            filter.output = Share(input);
            return;
        }
        const u32 lower = KeyAt(filter.values.GetView(), 0), upper = KeyAt(filter.values.GetView(), 1);
        Reference<Results> output = NewResults(input);
        for (u32 row : input.rows)
        {
            ArrayViewOfType<const u8> block = ReadBlock(table, row, column);
            for (u32 i = 0; i < block.size / 4; ++i)
            {
                const u32 e = KeyAt(block, i);
                if (lower <= e && e < upper)
                {
                    // One element inside the range is enough; leaving the loop here keeps a row
                    // with several such elements from being added twice.
                    output->rows.Push(row);
                    break;
                }
            }
        }
        filter.output = output;
    }
    else if constexpr (kType == Enum || kType == Tags)
    {
        const ColumnData* data = GetColumnData(column);
        // The label is looked up only when a key is first met. Keys without a label, or with an
        // empty one, never enter the counts, and the step below then drops them from the selection
        // too.
        auto count = [&](u32 key)
        {
            const s32 at = filter.counts.Search(Key(key));
            if (at >= 0)
            {
                ++filter.counts.GetValue(static_cast<u32>(at));
                return;
            }
            if (!data) return;
            const Array<char>* label = data->tags.SearchValue(Key(key));
            if (label && !label->Empty()) filter.counts.Insert(Key(key), 1u);
        };
        // Counts come from the input, before this filter's own selection, so they also show the
        // values that are not selected.
        for (u32 row : input.rows)
        {
            if constexpr (kType == Enum)
            {
                const u32 v = ReadU32(table, row, column);
                if (v != kNoValue) count(v);
            }
            else
            {
                ArrayViewOfType<const u8> block = ReadBlock(table, row, column);
                for (u32 i = 0; i < block.size / 4; ++i)
                    count(KeyAt(block, i));
            }
        }
        filter.output = Share(input);
        // Drops selected keys that no input row holds, for instance after an earlier stage was
        // narrowed. Going backwards keeps the positions still to be visited valid while pieces are
        // removed.
        for (u32 i = filter.values.GetSize() / 4; i-- > 0;)
            if (filter.counts.Search(Key(KeyAt(filter.values.GetView(), i))) < 0)
                filter.values.Remove(4 * i, 4);
        // A trailing piece shorter than a key is no key.
        filter.values.SetSize(filter.values.GetSize() / 4 * 4);

        const ArrayViewOfType<const u8> keys = filter.values.GetView();
        // Without a selection an ordinary stage keeps the shared input. A folder stage instead
        // keeps only rows with no value in this column, that is, the items lying directly in the
        // folder chosen so far.
        if (!keys.Empty() || gFolder)
        {
            Reference<Results> output = NewResults(input);
            for (u32 row : input.rows)
            {
                bool keep = false;
                if constexpr (kType == Enum)
                {
                    const u32 v = ReadU32(table, row, column);
                    keep = keys.Empty() ? v == kNoValue : Selected(keys, v);
                }
                else
                {
                    ArrayViewOfType<const u8> block = ReadBlock(table, row, column);
                    if (keys.Empty()) keep = block.size == 0;
                    // Several selected tags act as alternatives: a row stays if it has at least
                    // one of them.
                    for (u32 i = 0; !keep && i < block.size / 4; ++i)
                        keep = Selected(keys, KeyAt(block, i));
                }
                if (keep) output->rows.Push(row);
            }
            filter.output = output;
        }
    }
    else
    {
        // Types that cannot be filtered pass the rows on. Clearing the values makes Update treat
        // the filter as unselected and switch off the deeper ones.
        filter.output = Share(input);
        filter.values.Clear();
    }
}

// Indexed by the number of the data type, so the order must follow DataType. Instance 14 is the
// pass-through branch.
constexpr ApplyFilter kApplyFilterOfType[15] = {
    &ApplyFilterOfType<14>, &ApplyFilterOfType<14>, &ApplyFilterOfType<UInt32>, &ApplyFilterOfType<14>,
    &ApplyFilterOfType<14>, &ApplyFilterOfType<14>, &ApplyFilterOfType<Date32>, &ApplyFilterOfType<14>,
    &ApplyFilterOfType<ArrayUInt32>, &ApplyFilterOfType<14>, &ApplyFilterOfType<14>, &ApplyFilterOfType<14>,
    &ApplyFilterOfType<Enum>, &ApplyFilterOfType<Tags>, &ApplyFilterOfType<14>};

// Maps a character to one of 64 signature bits. Different characters can share a bit, such as 257
// and 321, which both give bit 1, so a set bit only means that the character may be present.
u64 Bit(u32 c) { return u64(1) << ((c <= 0xFF ? Strova::Detail::kLowerCase[c] : c) % 64); }
// Case is folded only up to 0xFF; characters above that must match exactly.
u32 Fold(u32 c) { return c <= 0xFF ? Strova::Detail::kLowerCase[c] : c; }

class QueryImpl final : public Query
{
public:
    explicit QueryImpl(Nimbrel::Database& db)
        : m_database(db), m_table(&db.GetTable())
    {
        database = &db;
        // One less than the current revisions, so the first Update sees both as changed and fills
        // the column lists and m_results.
        m_seenTableRevision = m_table->GetRevision() - 1;
        m_seenRevision = revision - 1;
        // Stage 0 is a placeholder whose one filter holds the table's full content as its output.
        // Stages set by callers start at index 1, and the loops over them rely on this.
        m_stages.Push(Stage());
        m_stages[0].Push(Filter());
        m_quickSearch.Reserve(16);
    }

    void Reset() override
    {
        // A saved default replaces stages and search text through Decode. Without one, each
        // default column of type Enum or higher gets a stage with no selection, and columns inside
        // a chain are refused by SetStage.
        if (!m_defaultQuery.Empty())
        {
            Data::Decoder decoder(m_defaultQuery.GetView());
            Decode(decoder);
        }
        else
        {
            m_stages.SetSize(1);
            for (const Reference<Column>& column : m_table->GetColumns())
                if (HasFlag(column.Get(), kFlagDefault) && GetDataType(*column) >= Enum)
                    SetStage(column->GetKey(), Array<Array<Key>>());
            m_quickSearch.Clear();
        }
        ++revision;
    }

    bool ClearStage(Key key) override
    {
        // The result tells whether the key can head a stage, not whether one existed.
        if (CollectChain(key).Empty()) return false;
        // Clearing the first filter is enough: the next Update finds it empty and clears the
        // deeper ones.
        if (Stage* stage = FindStage(key))
        {
            (*stage)[0].values.Clear();
            ++revision;
        }
        return true;
    }

    bool SetStage(Key key, const Array<Array<Key>>& lists) override
    {
        Array<const Column*> chain = CollectChain(key);
        if (chain.Empty()) return false;
        Stage* stage = FindStage(key);
        if (!stage)
        {
            // The placeholder is part of the size, so up to kMaxCount real stages fit. Encode
            // writes the stage count as a single byte.
            if (m_stages.GetSize() > kMaxCount) return false;
            stage = &m_stages.Push(Stage());
        }
        SetTags(chain, *stage, lists);
        ++revision;
        return true;
    }

    // Sets a range on the first filter of the stage and adds a stage with one filter if there is
    // none. The bounds are stored as the two u32 that the range filters read, upper excluded.
    bool SetStage(Key key, u32 lower, u32 upper) override
    {
        if (!m_table->FindColumn(key)) return false;
        Stage* stage = FindStage(key);
        if (!stage)
        {
            if (m_stages.GetSize() > kMaxCount) return false;
            stage = &m_stages.Push(Stage());
            Filter filter;
            filter.key = key;
            stage->Push(std::move(filter));
        }
        Array<u8>& values = (*stage)[0].values;
        values.SetSize(8);
        std::memcpy(values.GetData(), &lower, 4);
        std::memcpy(values.GetData() + 4, &upper, 4);
        ++revision;
        return true;
    }

    bool RemoveStage(Key key) override
    {
        // Stops before index 0 so that the placeholder stays.
        for (u32 i = m_stages.GetSize(); i-- > 1;)
            if (m_stages[i][0].key == key)
            {
                m_stages.Remove(i);
                ++revision;
                return true;
            }
        return false;
    }

    // Positions are those of GetStages, hence the + 1 for the placeholder. The target is the place
    // after removal: moving 0 to 2 in A, B, C gives B, C, A.
    void Reorder(u32 from, u32 to) override
    {
        const u32 n = m_stages.GetSize() - 1;
        if (from >= n || to >= n) return;
        Stage copy = m_stages[from + 1];
        m_stages.Remove(from + 1);
        m_stages.Insert(to + 1, std::move(copy));
        ++revision;
    }

    // The view points into m_stages and lasts only until the stages change. Counts and outputs in
    // it are as the last Update left them, so call GetResults first.
    ArrayViewOfType<const Stage> GetStages() const override
    {
        return ArrayViewOfType<const Stage>(m_stages.GetData() + 1, m_stages.GetSize() - 1);
    }

    // Takes the text by swapping, so the caller gets the previous text back. Equal text leaves
    // both sides and the revision alone, which keeps the cached results.
    void SetQuickSearch(Array<wchar_t>& text) override
    {
        if (text.GetSize() == m_quickSearch.GetSize() &&
            (text.Empty() || std::memcmp(text.GetData(), m_quickSearch.GetData(), text.GetSize() * sizeof(wchar_t)) == 0))
            return;
        m_quickSearch.Swap(text);
        ++revision;
    }

    const Array<wchar_t>& GetQuickSearch() const override { return m_quickSearch; }

    // Logically const: the update only refreshes caches and drops selections that no longer apply.
    // The reference is to the object held by m_results, which a later update may replace.
    const Results& GetResults() const override { return const_cast<QueryImpl&>(*this).Update(); }

    // Writes the version, schema hash, stage count, then for each stage its filter count and each
    // filter's key, byte count and values, and last the search text. Decode must read in the same
    // order.
    void Encode(Data::Encoder& encoder) const override
    {
        encoder.Append(u8(2));
        encoder.Append(m_schemaHash);
        encoder.Append(u8(m_stages.GetSize() - 1));
        for (u32 s = 1; s < m_stages.GetSize(); ++s)
        {
            const Stage& stage = m_stages[s];
            encoder.Append(u8(stage.GetSize()));
            for (const Filter& filter : stage)
            {
                encoder.Append(filter.key.value);
                encoder.Append(filter.values.GetSize());
                encoder.Append(filter.values.GetData(), filter.values.GetSize());
            }
        }
        // UTF-16, as many characters as the count holds, a pair never cut.
        u32 units = 0;
        const u32 count = Data::Detail::CharactersIn16(m_quickSearch.GetData(), m_quickSearch.GetSize(), 0xFFFF, units);
        encoder.Append(u16(units));
        Data::Detail::WriteUnits16(encoder, m_quickSearch.GetData(), count, units);
    }

    void Decode(Data::Decoder& decoder) override
    {
        const u8 version = decoder.Read<u8>();
        // Other versions carry no hash; 0 stands in for it and is compared with the table's hash
        // when Update next sees a new table revision.
        m_schemaHash = version == 2 ? decoder.Read<u32>() : 0;
        const u8 stages = decoder.Read<u8>();
        m_stages.SetSize(1);
        for (u32 s = 0; s < stages && !decoder.HasFailed(); ++s)
        {
            Stage stage;
            const u8 filters = decoder.Read<u8>();
            for (u32 f = 0; f < filters && !decoder.HasFailed(); ++f)
            {
                const Key key(decoder.Read<u32>());
                const u32 n = decoder.Read<u32>();
                const u8* bytes = decoder.Take(n);
                if (!bytes) break;
                // Checked only after the values were taken, so that a filter on a column that is
                // gone is skipped with its bytes and the next one is read from the right place.
                if (!m_table->FindColumn(key)) continue;
                Filter filter;
                filter.key = key;
                filter.values = Array<u8>(ArrayViewOfType<const u8>(bytes, n));
                stage.Push(std::move(filter));
            }
            // The rest of the class reads filter 0 of a stage without checking, so an empty stage
            // must never be stored.
            if (stage.Empty()) continue;
            stage[0].flags = HasFlag(m_table->FindColumn(stage[0].key), kFlagFolder) ? 1u : 0u;
            m_stages.Push(std::move(stage));
        }
        m_quickSearch.Clear();
        const u16 count = decoder.Read<u16>();
        if (decoder.CanHold(count, 2))
        {
            // Pairs join; a unit without its partner stays itself.
            m_quickSearch.SetSize(count);
            m_quickSearch.SetSize(Data::Detail::ReadText16(decoder.Take(2u * count), m_quickSearch.GetData(), count));
        }
        ++revision;
    }

    // Kept in memory for Reset. The bytes are built aside and then swapped in.
    void SaveAsDefault() override
    {
        Array<u8> bytes;
        Data::Encoder encoder(bytes);
        Encode(encoder);
        m_defaultQuery.Swap(bytes);
    }

private:
    // A chain is a column and the columns flagged as chain that directly follow it. With A, B
    // (chain), C (chain), D, the key of A gives A, B, C, while the key of B gives nothing, since B
    // cannot head a stage. An unknown key also gives nothing.
    Array<const Column*> CollectChain(Key key) const
    {
        Array<const Column*> chain;
        const Array<Reference<Column>>& columns = m_table->GetColumns();
        u32 i = 0;
        while (i < columns.GetSize() && columns[i]->GetKey() != key)
            ++i;
        if (i == columns.GetSize() || HasFlag(columns[i].Get(), kFlagChain)) return chain;
        chain.Push(columns[i].Get());
        for (++i; i < columns.GetSize() && HasFlag(columns[i].Get(), kFlagChain) && chain.GetSize() < kMaxCount; ++i)
            chain.Push(columns[i].Get());
        return chain;
    }

    // Rebuilds the stage with one filter per chain column, so earlier selections are lost. List i
    // goes to column i, and surplus lists are ignored.
    static void SetTags(const Array<const Column*>& chain, Stage& stage, const Array<Array<Key>>& lists)
    {
        stage.Clear();
        Reserve(stage, chain.GetSize() < 4 ? 4 : chain.GetSize());
        for (const Column* column : chain)
        {
            Filter filter;
            filter.key = column->GetKey();
            stage.Push(std::move(filter));
        }
        for (u32 i = 0; i < chain.GetSize() && i < lists.GetSize(); ++i)
        {
            // A level without a selection switches off the deeper ones in Update, so later lists
            // would have no effect.
            if (lists[i].Empty()) break;
            Array<u8>& values = stage[i].values;
            values.SetSize(4 * lists[i].GetSize());
            for (u32 k = 0; k < lists[i].GetSize(); ++k)
                std::memcpy(values.GetData() + 4 * k, &lists[i][k].value, 4);
        }
    }

    // The pointer goes into m_stages and is invalid once a stage is added or removed.
    Stage* FindStage(Key key)
    {
        for (u32 i = 1; i < m_stages.GetSize(); ++i)
            if (m_stages[i][0].key == key) return &m_stages[i];
        return nullptr;
    }

    const Results& Update()
    {
        if (m_table->GetRevision() != m_seenTableRevision)
        {
            m_seenTableRevision = m_table->GetRevision();
            const u32 hash = GetTableData(*m_table).schemaHash;
            // Another schema means the stages may not fit the columns, so the query returns to its
            // default. A query decoded before the first update keeps its stages if its saved hash
            // equals the table's.
            if (hash != m_schemaHash)
            {
                m_schemaHash = hash;
                Reset();
            }
            m_signatures.Clear();
            // New rows can change the results even when the query did not change, so the early
            // return below must not be taken.
            m_seenRevision = revision - 1;
            m_narrow.Clear();
            m_wide.Clear();
            for (const Reference<Column>& column : m_table->GetColumns())
            {
                const DataType type = GetDataType(*column);
                if (type == CString) m_narrow.Push(column.Get());
                if (type == WString) m_wide.Push(column.Get());
            }
        }
        // m_results is set by now, because the first call always passes this point.
        if (revision == m_seenRevision) return *m_results;
        m_seenRevision = revision;
        const Results& content = m_table->GetContent();
        m_results = Share(content);
        m_stages[0][0].output = m_results;
        Reference<Results> previous = m_results;
        for (u32 s = 1; s < m_stages.GetSize();)
        {
            Stage& stage = m_stages[s];
            gFolder = HasFlag(m_table->FindColumn(stage[0].key), kFlagFolder);
            bool apply = true;
            bool removed = false;
            for (u32 f = 0; f < stage.GetSize(); ++f)
            {
                Filter& filter = stage[f];
                filter.input = previous;
                const Column* column = m_table->FindColumn(filter.key);
                // The column no longer exists: this filter and the deeper ones are cut off, while
                // the shallower ones stay. If it was the first, the stage is empty and is removed
                // below, and s then already points at the next stage.
                if (!column)
                {
                    stage.SetSize(f);
                    removed = stage.Empty();
                    break;
                }
                if (apply)
                {
                    // A type number beyond the table uses the entry of kNoType.
                    kApplyFilterOfType[GetDataType(*column) < 15 ? GetDataType(*column) : kNoType](*filter.input, filter,
                                                                                                  *column);
                    // The filter may just have dropped its last selected key. The deeper
                    // selections were made under that key, so they are cleared as well.
                    apply = !filter.values.Empty();
                }
                else
                {
                    filter.counts.Clear();
                    filter.values.Clear();
                    filter.output = filter.input;
                }
                previous = filter.output;
            }
            if (removed)
                m_stages.Remove(s);
            else
                ++s;
        }
        gFolder = false;
        m_results = m_quickSearch.Empty() ? previous : Search(*previous);
        return *m_results;
    }

    // Expects a search text that is not empty. Signatures are built on the first search after a
    // table change and serve later searches until the next one.
    Reference<Results> Search(const Results& staged)
    {
        const Table& table = *m_table;
        if (m_signatures.Empty())
        {
            m_signatures.SetSize(table.GetRecordCount());
            for (u64& signature : m_signatures)
                signature = 0;
            // Each row's signature joins the bits of the characters in its text columns, so a
            // search needing a bit the row lacks can skip its text.
            for (u32 row : table.GetContent().rows)
            {
                if (row >= m_signatures.GetSize()) continue;
                u64 signature = 0;
                for (const Column* column : m_narrow)
                    for (u8 b : ReadBlock(table, row, *column))
                        signature |= Bit(b);
                for (const Column* column : m_wide)
                {
                    ArrayViewOfType<const u8> block = ReadBlock(table, row, *column);
                    // Units are read low byte first; an odd byte at the end is ignored.
                    for (u32 i = 0; i + 1 < block.size; i += 2)
                        signature |= Bit(u32(block.data[i]) | u32(block.data[i + 1]) << 8);
                }
                m_signatures[row] |= signature;
            }
        }
        // Narrow columns hold UTF-8. An ASCII search compares bytes (no byte of a longer
        // sequence is ASCII); any other compares the decoded characters, and its characters
        // beyond ASCII set no signature bit there, since the row's bits come from the bytes.
        bool ascii = true;
        for (wchar_t c : m_quickSearch)
            ascii = ascii && static_cast<u32>(c) < 0x80;
        // Wide columns hold UTF-16: a character above U+FFFF is looked for as its pair, and
        // the signature bits come from the units, as the row's do.
        Array<u32> units;
        for (wchar_t c : m_quickSearch)
        {
            const u32 code = static_cast<u32>(c);
            if (code > 0xFFFF && code <= 0x10FFFF)
            {
                // U+1F600 less 0x10000 is 0xF600: the upper bits 0x3D give 0xD83D and the lower
                // ten bits 0x200 give 0xDE00.
                units.Push(0xD800 + ((code - 0x10000) >> 10));
                units.Push(0xDC00 + ((code - 0x10000) & 0x3FF));
            }
            else
                units.Push(code & 0xFFFF);
        }
        // U+0000 is also what a sequence cut short at a text's end decodes to, which no byte
        // of the row gives: it asks for no bit.
        u64 wanted = 0;
        // Subtracting 1 as unsigned tests for 1 to 0x7F in one comparison, since 0 wraps to the
        // largest value and fails.
        for (wchar_t c : m_quickSearch)
            if (static_cast<u32>(c) - 1u < 0x7Fu) wanted |= Bit(static_cast<u32>(c));
        // Bits of units beyond ASCII can be demanded only when no narrow column exists. Otherwise
        // a row could match through its UTF-8 text, whose bytes set other bits, and would be
        // wrongly skipped.
        if (m_narrow.Empty())
            for (u32 unit : units)
                wanted |= Bit(unit);
        const Array<char> narrow = ascii ? ToCString(m_quickSearch) : Array<char>();
        const u32 length = m_quickSearch.GetSize();
        // Shared by the calls of characterMatch so that its storage can be reused from row to row.
        Array<wchar_t> decoded;

        auto characterMatch = [&](ArrayViewOfType<const u8> text)
        {
            DecodeUTF8(ArrayViewOfType<const char>(reinterpret_cast<const char*>(text.data), text.size), decoded);
            const u32 count = decoded.GetSize();
            for (u32 p = 0; p + length <= count; ++p)
            {
                u32 i = 0;
                while (i < length && Fold(static_cast<u32>(decoded[p + i])) == Fold(static_cast<u32>(m_quickSearch[i])))
                    ++i;
                if (i == length) return true;
            }
            return false;
        };
        auto narrowMatch = [&](ArrayViewOfType<const u8> text)
        {
            if (!ascii) return characterMatch(text);
            const u32 m = narrow.GetSize();
            if (text.size < m) return false;
            for (u32 p = 0; p + m <= text.size; ++p)
            {
                u32 i = 0;
                while (i < m && Fold(text.data[p + i]) == Fold(static_cast<u8>(narrow[i])))
                    ++i;
                if (i == m) return true;
            }
            return false;
        };
        auto wideMatch = [&](ArrayViewOfType<const u8> block)
        {
            const u32 count = block.size / 2, needed = units.GetSize();
            if (count < needed) return false;
            auto unit = [&](u32 i) { return u32(block.data[2 * i]) | u32(block.data[2 * i + 1]) << 8; };
            for (u32 p = 0; p + needed <= count; ++p)
            {
                u32 i = 0;
                while (i < needed && Fold(unit(p + i)) == Fold(units[i]))
                    ++i;
                if (i == needed) return true;
            }
            return false;
        };
        // The whole search text must lie within one column; a match never runs across two.
        auto matches = [&](u32 row)
        {
            for (const Column* column : m_narrow)
                if (narrowMatch(ReadBlock(table, row, *column))) return true;
            for (const Column* column : m_wide)
                if (wideMatch(ReadBlock(table, row, *column))) return true;
            return false;
        };

        Reference<Results> results = NewResults(staged);
        const u32 n = staged.rows.GetSize();
        // As many staged rows as records is taken to mean rows 0 to n - 1, which are then visited
        // in number order and checked by signature first. A narrowed list goes straight to the
        // text and keeps its own order.
        if (n == table.GetRecordCount())
        {
            for (u32 row = 0; row < n; ++row)
                if (row < m_signatures.GetSize() && (m_signatures[row] & wanted) == wanted && matches(row))
                    results->rows.Push(row);
        }
        else
        {
            for (u32 row : staged.rows)
                if (matches(row)) results->rows.Push(row);
        }
        return results;
    }

    Reference<Nimbrel::Database> m_database;
    // Table revision for which the column lists and signatures hold.
    u32 m_seenTableRevision;
    // Schema the stages were made for; 0 until the first Update or Decode sets it.
    u32 m_schemaHash = 0;
    // Query revision for which m_results was computed.
    u32 m_seenRevision;
    // CString columns, searched as UTF-8. These and the WString columns below are plain pointers,
    // collected again whenever the table's revision changes.
    Array<const Column*> m_narrow;
    Array<const Column*> m_wide;
    // Plain pointer into the database that m_database refers to.
    Table* m_table;
    Array<u8> m_defaultQuery;
    // One entry per record, indexed by row number; empty means they must be built.
    Array<u64> m_signatures;
    Array<Stage> m_stages;
    Array<wchar_t> m_quickSearch;
    Reference<Results> m_results;
};
} // namespace

Reference<Query> Query::Create(Nimbrel::Database& database)
{
    return Reference<Query>(new (*Strova::Detail::kStandardAllocator) QueryImpl(database));
}
} // namespace Nimbrel
