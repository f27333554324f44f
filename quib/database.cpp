/*
 * Keeps tables of fixed-width records in a partitioned archive, with four partitions to a table:
 * structure, records, heap and free list. RetrieveTable restores a table from them, or builds it
 * from OnInitalise when no structure is stored; reads and edits then work on arrays in memory.
 * Data of varying length lies in the heap, and the record holds only its offset. Adding, removing,
 * clearing and decoding go through MarkChanged, which drops the cached content and flags a
 * writable table; Commit or a destructor later writes flagged tables back.
 */
#include "quib/database.h"

#include "strova/core/debug.h"
#include "strova/file/log.h"

#include <cstring>

namespace Quib
{
const ObjectClass Database::kObjectType{&Data::Dynamic::kObjectType, &RunTimeTypeIndex<Database>::value,
                                        "Quib::Database", Key("Quib::Database")};
const ObjectClass Database::Column::kObjectType{&Object::kObjectType, &RunTimeTypeIndex<Database::Column>::value,
                                                "Quib::Database::Column", Key("Quib::Database::Column")};
const ObjectClass Database::Table::kObjectType{&Object::kObjectType, &RunTimeTypeIndex<Database::Table>::value,
                                               "Quib::Database::Table", Key("Quib::Database::Table")};
const ObjectClass Database::Table::Results::kObjectType{
    &Object::kObjectType, &RunTimeTypeIndex<Database::Table::Results>::value, "Quib::Database::Table::Results",
    Key("Quib::Database::Table::Results")};

namespace
{
constexpr u32 kInitialHeap = 4096;
constexpr u32 kInitialRecords = 1024;

// A missing partition reads as an empty array, so Restore takes absent records as no rows and an
// absent heap as an empty one.
Array<u8> ReadPartition(const File::Dozadere& archive, u64 key)
{
    const File::Dozadere::PartitionInfo* info = archive.Search(key);
    if (!info) return Array<u8>();
    File::InStream stream = archive.Read(info);
    return stream.ReadAll();
}

bool WritePartition(File::Dozadere& archive, u64 key, ArrayViewOfType<const u8> bytes)
{
    const File::Dozadere::PartitionInfo* info = archive.Retrieve(key, bytes.GetSize());
    if (!info) return false;
    File::OutStream out = archive.Write(info);
    // Empty input counts as written once Retrieve has given a partition; nothing goes to the
    // stream.
    return bytes.Empty() || out.Write(bytes.GetData(), bytes.GetSize());
}

u16 ReadU16(const u8* p)
{
    // Copied bytewise because heap blocks are not aligned: a block of 3 bytes at offset 2 puts the
    // next header at offset 7.
    u16 v;
    std::memcpy(&v, p, 2);
    return v;
}

void WriteU16(u8* p, u16 v) { std::memcpy(p, &v, 2); }

// Appending grows to twice the needed size with 4 ORed in.
void GrowTo(Array<u8>& bytes, u32 size)
{
    if (bytes.GetCapacity() < size) bytes.DoAllocate<true>(size);
    bytes.SetSize(size);
}
} // namespace

// ---- Database

Database::Database() { m_class = &kObjectType; }

// The archive's 64-bit key has the client key in its upper half and the database key in its lower:
// 1 and 2 would give 0x0000000100000002.
Database::Database(Key key, ArrayViewOfType<const wchar_t> path, bool writable)
    : File::Dozadere(path, (static_cast<u64>(Private::kClientKey) << 32) | key.value, writable)
{
    m_class = &kObjectType;
}

Database::~Database()
{
    for (auto& entry : m_tables)
    {
        Table& table = *entry.value;
        // Tables are stored while their back pointers still hold. One that fails stays flagged,
        // but its own destructor then finds no database and gives up at once.
        if (table.m_changed) table.m_changed = !Private::Store(table);
    }
    // Tables that callers still hold must not reach back into a database that is gone.
    for (auto& entry : m_tables)
        entry.value->m_database = nullptr;
    m_tables.Clear();
}

Reference<Database::Table> Database::RetrieveTable(Key key)
{
    if (const Reference<Table>* found = m_tables.SearchValue(key)) return *found;
    Reference<Table> table(new (*Strova::Detail::kStandardAllocator) Table(*this, key));
    // Inserted before it is filled, so a hook that asks for the same key during the build gets
    // this object instead of starting a second one.
    m_tables.Insert(key, Reference<Table>(table));
    // Stored columns win: OnInitalise is asked here only when the archive has no structure for the
    // key, so a changed layout there does not reach tables already stored.
    if (const PartitionInfo* structure = Search(Private::PartitionKey(key, Private::kStructure)))
        Private::Restore(*table, key, *structure);
    else
        table->Rebuild(Access());
    return table;
}

// Knows only tables already retrieved; one that is merely stored gives null. The pointer is
// borrowed from m_tables and adds no reference.
Database::Table* Database::SearchTable(Key key) const
{
    const Reference<Table>* found = m_tables.SearchValue(key);
    return found ? found->Get() : nullptr;
}

void Database::RemoveTable(Key key)
{
    // A loaded table is left alone, since callers may hold it and it could write its partitions
    // again.
    if (SearchTable(key)) return;
    for (u32 part : {Private::kStructure, Private::kRecords, Private::kHeap, Private::kFreeHeap})
        Remove(Private::PartitionKey(key, part));
}

// Null callbacks mean that no client bytes enter the structure. An override that sets an encoder
// needs a decoder that consumes exactly the same bytes, because the structure stores no length for
// them.
Reference<Object> Database::OnCreateTableClientData(Table&, TableEncode& encode, TableDecode& decode)
{
    encode = nullptr;
    decode = nullptr;
    return Reference<Object>();
}

Reference<Object> Database::OnCreateColumnClientData(Column&, ColumnEncode& encode, ColumnDecode& decode)
{
    encode = nullptr;
    decode = nullptr;
    return Reference<Object>();
}

// ---- Private

void Database::Private::EncodeStructure(const Table& table, Array<u8>& bytes)
{
    // Layout: the table's client bytes, then for each column a 4-byte key, a 2-byte type and its
    // client bytes. There is no column count; the reader goes on to the end. Two columns without
    // client bytes take 12 bytes.
    bytes.SetSize(0);
    Data::Encoder encoder(bytes);
    if (table.m_encode) table.m_encode(table, encoder);
    for (const Reference<Column>& column : table.m_columns)
    {
        encoder.Append(column->m_key.value);
        encoder.Append(column->m_type);
        if (column->m_encode) column->m_encode(*column, encoder);
    }
}

// Offsets are not stored but summed from the widths in column order: widths 4, 2 and 4 give
// offsets 0, 4 and 6 and a record size of 10. The order of columns is therefore part of the record
// format. False is returned for a record size of 0, which lets Restore divide by it.
bool Database::Private::DecodeStructure(Table& table, ArrayViewOfType<const u8> bytes)
{
    table.DropColumns();
    Data::Decoder decoder(bytes);
    if (table.m_decode && !table.m_decode(table, decoder)) return false;
    while (!decoder.IsAtEnd())
    {
        u32 key = decoder.Read<u32>();
        u16 type = decoder.Read<u16>();
        // An entry cut off in its key or type ends the list; the columns before it stay.
        if (decoder.HasFailed()) break;
        u32 width = GetTypeSize(type);
        // A record is at most 64 KiB; columns past that cannot be placed.
        if (table.m_recordSize + width > 0xFFFFu) break;
        Reference<Column> column(new (*Strova::Detail::kStandardAllocator)
                                     Column(table, Key(key), type, table.m_recordSize));
        table.m_recordSize = static_cast<u16>(table.m_recordSize + width);
        table.m_columns.Push(Reference<Column>(column));
        // The hook has to run before the client bytes are read, since it is what sets m_decode for
        // this column.
        if (table.m_database)
            column->m_clientData = table.m_database->OnCreateColumnClientData(*column, column->m_encode,
                                                                               column->m_decode);
        if (column->m_decode) column->m_decode(*column, decoder);
    }
    // The zeroed record that GetRecord hands out for rows past the end; it has to match the new
    // record size.
    table.m_nullRecord.SetSize(table.m_recordSize);
    if (table.m_recordSize) std::memset(table.m_nullRecord.GetData(), 0, table.m_recordSize);
    return table.m_recordSize != 0;
}

bool Database::Private::Restore(Table& table, Key key, const File::Dozadere::PartitionInfo& structure)
{
    table.m_key = key;
    if (!table.m_database) return false;
    File::Dozadere& archive = *table.m_database;
    Array<u8> bytes = archive.Read(&structure).ReadAll();
    if (bytes.Empty() || !DecodeStructure(table, bytes.GetView())) return false;

    Array<u8> records = ReadPartition(archive, PartitionKey(key, kRecords));
    // Only whole records count: 25 bytes at a record size of 10 give 2 records, and the array is
    // cut to 20 bytes.
    table.m_recordCount = records.GetSize() / table.m_recordSize;
    records.SetSize(table.m_recordCount * table.m_recordSize);
    table.m_records = std::move(records);

    Array<u8> heap = ReadPartition(archive, PartitionKey(key, kHeap));
    // Reference 0 must stay the empty block, whatever the file says.
    if (heap.GetSize() < 2) heap.SetSize(2);
    WriteU16(heap.GetData(), 0);
    table.m_heap = std::move(heap);

    // Comes after the heap, because DecodeFreeHeap checks each entry against the blocks in m_heap.
    Array<u8> free = ReadPartition(archive, PartitionKey(key, kFreeHeap));
    Data::Decoder decoder(free.GetView());
    table.DecodeFreeHeap(decoder);
    return true;
}

bool Database::Private::Store(Table& table)
{
    if (!table.m_database) return false;
    File::Dozadere& archive = *table.m_database;
    Array<u8> structure;
    EncodeStructure(table, structure);
    Array<u8> free;
    table.EncodeFreeHeap(free);
    const u32 key = table.m_key.value;
    // Each partition moves to free space; the table in force keeps naming the old ones
    // until the commit switches all four at once.
    const bool written = WritePartition(archive, PartitionKey(key, kStructure), structure.GetView()) &&
                         WritePartition(archive, PartitionKey(key, kRecords), table.m_records.GetView()) &&
                         WritePartition(archive, PartitionKey(key, kHeap), table.m_heap.GetView()) &&
                         WritePartition(archive, PartitionKey(key, kFreeHeap), free.GetView());
    // A failed write ends the chain, and a failed commit takes the same way out. Callers set
    // m_changed from the result, so the table stays flagged after a failure.
    if (written && archive.Commit()) return true;
    archive.Revert();
    Debug::Detail::Print(File::log, Debug::kLogError, "Database: table not written:", key);
    return false;
}

// ---- Column

Database::Column::Column(Table& table, Key key, u16 type, u16 offset)
    : m_table(&table), m_key(key), m_type(type), m_offset(offset)
{
    m_class = &kObjectType;
}

// ---- Table

Database::Table::Table() : m_key(Key(""))
{
    m_class = &kObjectType;
    ResetHeap();
}

Database::Table::Table(Database& database, Key key) : m_database(&database), m_key(key)
{
    m_class = &kObjectType;
    SetClient();
    // In a table of an archive that is not owned, MarkChanged leaves m_changed false, so edits
    // stay in memory and Commit returns true without writing.
    m_writable = database.IsOwned();
    m_heap.DoAllocate<false>(kInitialHeap);
    ResetHeap();
    m_records.DoAllocate<false>(kInitialRecords);
}

Database::Table::Table(const Table& other, bool withContent)
    : Object(), m_database(other.m_database), m_key(other.m_key), m_recordSize(other.m_recordSize),
      m_filterContext(other.m_filterContext), m_filter(other.m_filter), m_nullRecord(other.m_nullRecord)
{
    m_class = &kObjectType;
    SetClient();
    Array<u8> structure;
    // Each column points to its table and cannot be shared, so the copy builds its own from the
    // encoded structure. SetClient must come first, as decoding uses the callbacks it sets.
    Private::EncodeStructure(other, structure);
    Private::DecodeStructure(*this, structure.GetView());
    if (withContent)
    {
        m_recordCount = other.m_recordCount;
        m_records = other.m_records;
        // Heap and free list are copied whole with the records, so the offsets held in the records
        // stay valid in the copy.
        m_heap = other.m_heap;
        m_freeHeap = other.m_freeHeap;
    }
    else
    {
        // Reserves as much room as the source uses, while the copy itself starts without records.
        m_records.DoAllocate<false>(other.m_records.GetSize());
        m_heap.DoAllocate<false>(other.m_heap.GetSize() > 2 ? other.m_heap.GetSize() : 2);
        ResetHeap();
    }
}

Database::Table::~Table()
{
    // Has to come before DropColumns, because Store encodes the columns.
    if (m_changed) Private::Store(*this);
    DropColumns();
}

// Called from constructors, before columns and heap are set up: a hook can rely on the table's key
// but not on its content.
void Database::Table::SetClient()
{
    if (m_database) m_clientData = m_database->OnCreateTableClientData(*this, m_encode, m_decode);
}

void Database::Table::ResetHeap()
{
    // The heap always begins with a block of length 0 at offset 0. A reference of 0 thus means no
    // data, and the first real block starts at offset 2.
    m_heap.SetSize(2);
    WriteU16(m_heap.GetData(), 0);
}

void Database::Table::DropColumns()
{
    m_columns.Clear();
    m_recordSize = 0;
}

Reference<Database::Table> Database::Table::CreateTemporary(bool withContent) const
{
    return Reference<Table>(new (*Strova::Detail::kStandardAllocator) Table(*this, withContent));
}

// Releasing m_content means that a reference obtained from GetContent must not be used after the
// next change unless the caller holds the results. The revision moves on even for a table that is
// never written.
void Database::Table::MarkChanged()
{
    ++m_revision;
    m_changed = m_writable;
    m_content = Reference<Object>();
}

// True also means there was nothing to write. After a failure the flag stays set, so a later call
// or the destructor tries again.
bool Database::Table::Commit()
{
    if (!m_changed) return true;
    m_changed = !Private::Store(*this);
    return !m_changed;
}

void Database::Table::Rebuild(Access)
{
    // Records laid out for the old columns would be misread under new ones, so they go first.
    // Clear calls MarkChanged too, which moves the revision by two in one rebuild.
    Clear();
    if (m_database)
    {
        Array<u8> structure = m_database->OnInitalise(m_key);
        Private::DecodeStructure(*this, structure.GetView());
    }
    MarkChanged();
}

void Database::Table::Clear()
{
    m_records.SetSize(0);
    m_recordCount = 0;
    ResetHeap();
    // Its offsets point into the heap that was just cut to 2 bytes. The columns stay.
    m_freeHeap.Clear();
    MarkChanged();
}

void Database::Table::Allocate(u32 count)
{
    // Computed in 64 bits: 70000 records of 65535 bytes are 4587450000 bytes, which would wrap in
    // 32. Requests above 0x7FFFFFFF are ignored, and the call only reserves room, so a refusal
    // loses nothing.
    u64 bytes = static_cast<u64>(count) * m_recordSize;
    if (bytes > 0x7FFFFFFFu) return;
    if (m_records.GetCapacity() < bytes) m_records.DoAllocate<false>(static_cast<u32>(bytes));
}

Database::Table::Record Database::Table::AddRecord()
{
    u32 size = m_records.GetSize();
    GrowTo(m_records, size + m_recordSize);
    // Taken after GrowTo, which may move the array. For the same reason a Record from an earlier
    // call should be fetched again after adding.
    u8* record = m_records.GetData() + size;
    // Zero also gives heap columns the reference 0, which means no data.
    if (m_recordSize) std::memset(record, 0, m_recordSize);
    MarkChanged();
    ++m_recordCount;
    return Record(*this, record, true);
}

Database::Table::Record Database::Table::GetRecord(u32 row)
{
    // Rows past the end share one zeroed record and are marked by the false flag, so callers can
    // read without testing the row first.
    if (row >= m_recordCount) return Record(*this, m_nullRecord.GetData(), false);
    return Record(*this, m_records.GetData() + static_cast<u64>(row) * m_recordSize, true);
}

// Later rows move down by one, so a loop that removes several should run from the last row to the
// first.
void Database::Table::RemoveRecord(u32 row)
{
    if (row >= m_recordCount) return;
    u8* record = m_records.GetData() + static_cast<u64>(row) * m_recordSize;
    for (const Reference<Column>& column : m_columns)
    {
        // A column of type 0 holds a 4-byte heap reference. Its block has to be released while the
        // record's bytes are still there to read.
        if (column->m_type != 0) continue;
        u32 reference;
        std::memcpy(&reference, record + column->m_offset, 4);
        if (reference) OnReleaseData(reference);
    }
    m_records.Remove(row * m_recordSize, m_recordSize);
    --m_recordCount;
    MarkChanged();
}

void Database::Table::SwapRows(u32 a, u32 b, Array<u8>& scratch)
{
    // The caller supplies the buffer so that many swaps can share one allocation. Equal rows are
    // harmless, as memmove allows the same source and target.
    scratch.SetSize(m_recordSize);
    if (a >= m_recordCount || b >= m_recordCount || !m_recordSize) return;
    u8* ra = m_records.GetData() + static_cast<u64>(a) * m_recordSize;
    u8* rb = m_records.GetData() + static_cast<u64>(b) * m_recordSize;
    std::memcpy(scratch.GetData(), ra, m_recordSize);
    std::memmove(ra, rb, m_recordSize);
    std::memcpy(rb, scratch.GetData(), m_recordSize);
}

// Returns an offset rather than a pointer, so references in records survive when the heap moves.
u32 Database::Table::AllocateData(u16 length)
{
    // Finds the shortest free block that is long enough: with 8 and 20 free, a request for 10
    // takes the block of 20.
    u32 p = m_freeHeap.LowerBound(length);
    if (p < m_freeHeap.GetSize())
    {
        // Among equal lengths the entry put in last sits first.
        u32 offset = m_freeHeap.GetValue(p);
        m_freeHeap.Remove(p);
        WriteU16(m_heap.GetData() + offset, length);
        return offset;
    }
    u32 offset = m_heap.GetSize();
    // Two bytes more than the data, for the length in front. With a heap of 100 bytes, a length of
    // 10 returns 100, puts the data at 102 and leaves the heap at 112.
    GrowTo(m_heap, offset + 2u + length);
    WriteU16(m_heap.GetData() + offset, length);
    if (length) std::memset(m_heap.GetData() + offset + 2, 0, length);
    return offset;
}

bool Database::Table::IsBlock(u32 reference) const
{
    // The first test makes sure the 2-byte length can be read, the second that the data fits: in a
    // heap of 12, reference 2 passes with length 8 and fails with 9. The sums use 64 bits so that
    // a reference near the 32-bit limit cannot wrap.
    if (reference == 0 || static_cast<u64>(reference) + 2 > m_heap.GetSize()) return false;
    return static_cast<u64>(reference) + 2 + ReadU16(m_heap.GetData() + reference) <= m_heap.GetSize();
}

void Database::Table::OnReleaseData(u32 reference)
{
    if (!IsBlock(reference)) return;
    u16 length = ReadU16(m_heap.GetData() + reference);
    // Looks through the entries of equal length for the same offset. Listing a block twice would
    // let AllocateData give it to two fields.
    for (u32 i = m_freeHeap.LowerBound(length); i < m_freeHeap.GetSize() && m_freeHeap.GetKey(i) == length; ++i)
        if (m_freeHeap.GetValue(i) == reference) return;
    m_freeHeap.Insert(length, reference);
}

// The view points into the heap, so it holds only until the heap grows or is replaced. Reference 0
// and references that do not fit give an empty view.
ArrayViewOfType<const u8> Database::Table::GetData(u32 reference) const
{
    if (!IsBlock(reference)) return {};
    return {m_heap.GetData() + reference + 2, ReadU16(m_heap.GetData() + reference)};
}

// Gives the bytes as they lie in the record; for a heap column that is the reference, which
// GetData resolves. The width test rejects a column that reaches past this table's records.
ArrayViewOfType<const u8> Database::Table::GetField(u32 row, const Column& column) const
{
    if (row >= m_recordCount || column.m_offset + column.GetWidth() > m_recordSize) return {};
    return {m_records.GetData() + static_cast<u64>(row) * m_recordSize + column.m_offset, column.GetWidth()};
}

const Database::Column* Database::Table::FindColumn(Key key) const
{
    for (const Reference<Column>& column : m_columns)
        if (column->m_key == key) return column.Get();
    return nullptr;
}

// Works one way despite the exchange of arrays: this table takes over the columns and content of
// the other, which ends up without columns or records. This table keeps its own key and filter.
void Database::Table::Swap(Table& other)
{
    Array<u8> structure;
    Private::EncodeStructure(other, structure);
    Private::DecodeStructure(*this, structure.GetView());
    m_records.Swap(other.m_records);
    m_heap.Swap(other.m_heap);
    m_freeHeap.Swap(other.m_freeHeap);
    m_recordCount = other.m_recordCount;
    other.DropColumns();
    other.m_nullRecord.SetSize(0);
    other.Clear();
    // Clear has just flagged the emptied table if it is writable; without this reset its
    // destructor would store the empty state.
    other.m_changed = false;
    MarkChanged();
}

const Database::Table::Results& Database::Table::GetContent() const
{
    if (m_busy) Debug::Print(File::log, "GetContent re-entrant");
    m_busy = true;
    // The filter runs only when no result is cached; MarkChanged and SetContentFilter drop the
    // cache.
    if (m_content.IsNull())
    {
        Reference<Results> results(new (*Strova::Detail::kStandardAllocator) Results(*this));
        results->rows.SetSize(m_recordCount);
        // The filter starts with every row in stored order, so it can simply remove or reorder
        // entries.
        for (u32 i = 0; i < m_recordCount; ++i)
            results->rows[i] = i;
        m_filter(m_filterContext, *this, *results);
        m_content = Reference<Object>(results.Get());
    }
    m_busy = false;
    return *static_cast<const Results*>(m_content.Get());
}

void Database::Table::SetContentFilter(void* context, Filter filter)
{
    m_filterContext = context;
    // Null becomes the default filter, so GetContent can call m_filter without a test. The context
    // is kept as a bare pointer and has to stay valid as long as the filter is set.
    m_filter = filter ? filter : &DefaultFilter;
    m_content = Reference<Object>();
}

void Database::Table::ClearContentFilter() { SetContentFilter(nullptr, &DefaultFilter); }

void Database::Table::DefaultFilter(void*, const Table& table, Results& results)
{
    results.rows.SetSize(table.m_recordCount);
    for (u32 i = 0; i < table.m_recordCount; ++i)
        results.rows[i] = i;
}

void Database::Table::EncodeFreeHeap(Array<u8>& bytes) const
{
    Data::Encoder encoder(bytes);
    // The count comes first, then 6 bytes an entry, 2 for the length and 4 for the offset: three
    // entries take 22 bytes.
    encoder.Append(m_freeHeap.GetSize());
    for (const auto& entry : m_freeHeap)
    {
        encoder.Append(entry.key);
        encoder.Append(entry.value);
    }
}

void Database::Table::DecodeFreeHeap(Data::Decoder& decoder)
{
    m_freeHeap.Clear();
    u32 count = decoder.Read<u32>();
    // Checks the count against the bytes left before looping. A list refused here stays empty,
    // which costs only reuse, since new blocks then go to the end of the heap.
    if (!decoder.CanHold(count, 6)) return;
    for (u32 i = 0; i < count; ++i)
    {
        u16 length = decoder.Read<u16>();
        u32 offset = decoder.Read<u32>();
        // Only whole blocks of the heap, listed with their recorded length, can be reused.
        if (IsBlock(offset) && ReadU16(m_heap.GetData() + offset) == length) OnReleaseData(offset);
    }
}

void Database::Table::Encode(Data::Encoder& encoder) const
{
    Array<u8> structure;
    Private::EncodeStructure(*this, structure);
    encoder.Append(structure.GetSize());
    encoder.Append(structure.GetData(), structure.GetSize());
    encoder.Append(m_records.GetSize());
    encoder.Append(m_records.GetData(), m_records.GetSize());
    encoder.Append(m_heap.GetSize());
    encoder.Append(m_heap.GetData(), m_heap.GetSize());
    Array<u8> free;
    EncodeFreeHeap(free);
    // The only part without a length in front: it begins with its own count and comes last. Decode
    // reads the four parts in this same order.
    encoder.Append(free.GetData(), free.GetSize());
}

void Database::Table::Decode(Data::Decoder& decoder)
{
    auto block = [&decoder]() -> ArrayViewOfType<const u8>
    {
        u32 length = decoder.Read<u32>();
        const u8* bytes = decoder.Take(length);
        // A block that runs past the input becomes an empty view, so damaged input ends as missing
        // columns or records.
        return bytes && !decoder.HasFailed() ? ArrayViewOfType<const u8>(bytes, length) : ArrayViewOfType<const u8>();
    };
    Private::DecodeStructure(*this, block());
    ArrayViewOfType<const u8> records = block();
    // Without columns the record size is 0, and the test avoids dividing by it. A partial record
    // at the end is cut off in the next line.
    m_recordCount = m_recordSize ? records.GetSize() / m_recordSize : 0;
    m_records = records.Sub(0, m_recordCount * m_recordSize);
    m_heap = block();
    if (m_heap.GetSize() < 2) m_heap.SetSize(2);
    WriteU16(m_heap.GetData(), 0);
    // Needs the new heap in place, as entries are checked against its blocks.
    DecodeFreeHeap(decoder);
    MarkChanged();
}

// ---- Results

Database::Table::Results::Results(const Table& t) : table(&t) { m_class = &kObjectType; }

// The copy has its own row list, so changing it leaves the table's cached results alone.
Database::Table::Results::Results(const Results& other) : Object(), table(other.table), rows(other.rows)
{
    m_class = &kObjectType;
}
} // namespace Quib
