#pragma once
#include "strova/core/array.h"
#include "strova/core/key.h"
#include "strova/core/reference.h"
#include "strova/core/sequence.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/file/dozadere.h"

namespace Quib
{
using namespace Strova;

// Keyed tables of fixed-size records and heap data in one archive file. A subclass says
// what a new table looks like and attaches client data to tables and columns. Tables load
// on first use, change in memory and reach the file through Commit or destruction. No
// locks: a database and its open tables belong to the main thread; a temporary table may
// be filled on a worker and moved over with Swap.
class Database : public File::Dozadere
{
public:
    static const ObjectClass kObjectType;
    class Table;
    class Column;

    // Only a database (or a subclass) can make one; Rebuild asks for it.
    class Access
    {
        friend class Database;
        Access() = default;
    };

    using TableEncode = void (*)(const Table& table, Data::Encoder& encoder);
    using TableDecode = bool (*)(Table& table, Data::Decoder& decoder);
    using ColumnEncode = void (*)(const Column& column, Data::Encoder& encoder);
    using ColumnDecode = bool (*)(Column& column, Data::Decoder& decoder);

    struct Private
    {
        static constexpr u32 kStructure = Key("Columns");
        static constexpr u32 kRecords = Key("Records");
        static constexpr u32 kHeap = Key("Heap");
        static constexpr u32 kFreeHeap = Key("FreeHeap");
        static constexpr u32 kClientKey = Key("Database");
        static constexpr u32 kTypeCount = 9;
        // Widths by column type; type 0 is a heap reference. Types above 8 take no bytes.
        static constexpr u16 kDataTypeSize[kTypeCount] = {4, 1, 2, 3, 4, 5, 6, 7, 8};
        static u16 GetTypeSize(u16 type) { return type < kTypeCount ? kDataTypeSize[type] : 0; }
        static u64 PartitionKey(u32 table, u32 part) { return (static_cast<u64>(table) << 32) | part; }

        // The four partitions go to free space and replace the old ones at one commit of the
        // archive; false, with the file as it was, when a write failed.
        static bool Store(Table& table);
        static bool Restore(Table& table, Key key, const File::Dozadere::PartitionInfo& structure);
        static void EncodeStructure(const Table& table, Array<u8>& bytes);
        static bool DecodeStructure(Table& table, ArrayViewOfType<const u8> bytes);
    };

    // An empty database without a file.
    Database();
    // Opens or creates the archive; one written for another client key is re-initialised
    // when writable.
    Database(Key key, ArrayViewOfType<const wchar_t> path, bool writable);
    // Writes every changed table in key order, then closes the archive.
    ~Database() override;

    Reference<Table> RetrieveTable(Key key);
    Table* SearchTable(Key key) const;
    // Deletes the partitions of a table that is not open.
    void RemoveTable(Key key);

    // Whether the archive was written for this database, so that its tables may be saved.
    bool IsOwned() const { return IsWritable() && ClientHeaderMatches(); }
    const Sequence<Key, Reference<Table>>& GetTables() const { return m_tables; }

    virtual Reference<Object> OnCreateTableClientData(Table& table, TableEncode& encode, TableDecode& decode);
    virtual Reference<Object> OnCreateColumnClientData(Column& column, ColumnEncode& encode,
                                                       ColumnDecode& decode);
    // The structure bytes of a new or rebuilt table.
    virtual Array<u8> OnInitalise(Key key) = 0;

protected:
    Access GetAccess() const { return Access(); }

private:
    Sequence<Key, Reference<Table>> m_tables;
};

class Database::Column : public Object
{
public:
    static const ObjectClass kObjectType;

    Column(Table& table, Key key, u16 type, u16 offset);

    Table& GetTable() const { return *m_table; }
    Key GetKey() const { return m_key; }
    u16 GetType() const { return m_type; }
    u16 GetOffset() const { return m_offset; }
    u16 GetWidth() const { return Private::GetTypeSize(m_type); }
    Object& GetClientData() const { return *m_clientData; }

private:
    friend struct Database::Private;
    friend class Database::Table;
    Table* m_table;
    Reference<Object> m_clientData;
    Key m_key;
    u16 m_type;
    u16 m_offset;
    ColumnEncode m_encode = nullptr;
    ColumnDecode m_decode = nullptr;
};

class Database::Table : public Object
{
public:
    static const ObjectClass kObjectType;
    class Results;
    template <class T> class RecordType;
    using Record = RecordType<Table>;
    using ConstRecord = RecordType<const Table>;
    using Filter = void (*)(void* context, const Table& table, Results& results);

    // The null table: no database, key of the empty name.
    Table();
    // A table of the database; made only by RetrieveTable.
    Table(Database& database, Key key);
    // A temporary copy owned by the caller, never written.
    Table(const Table& other, bool withContent);
    ~Table() override;

    Reference<Table> CreateTemporary(bool withContent) const;

    // False when the table could not be written: the file keeps the table as it was, and
    // the table stays changed, so that the next commit writes it again.
    bool Commit();
    void Rebuild(Access access);
    void Clear();
    void Allocate(u32 count);
    Record AddRecord();
    void RemoveRecord(u32 row);
    void SwapRows(u32 a, u32 b, Array<u8>& scratch);
    // A block of that length; the caller writes at reference + 2.
    u32 AllocateData(u16 length);
    using Object::OnReleaseData;
    // Puts the block on the free list; a reference that is not a block, or one listed
    // already, changes nothing.
    void OnReleaseData(u32 reference);
    // Takes the other table's structure and content and leaves it empty.
    void Swap(Table& other);

    const Results& GetContent() const;
    void SetContentFilter(void* context, Filter filter);
    void ClearContentFilter();
    static void DefaultFilter(void* context, const Table& table, Results& results);

    void Encode(Data::Encoder& encoder) const;
    void Decode(Data::Decoder& decoder);
    void MarkChanged();

    // The bytes of a heap block, empty for 0 or for a reference outside the heap.
    ArrayViewOfType<const u8> GetData(u32 reference) const;
    // A record field; empty past the records.
    ArrayViewOfType<const u8> GetField(u32 row, const Column& column) const;
    Record GetRecord(u32 row);

    u32 GetRevision() const { return m_revision; }
    Key GetKey() const { return m_key; }
    u16 GetRecordSize() const { return m_recordSize; }
    u32 GetRecordCount() const { return m_recordCount; }
    const Array<u8>& GetRecords() const { return m_records; }
    const Array<u8>& GetHeap() const { return m_heap; }
    const Sequence<u16, u32>& GetFreeHeap() const { return m_freeHeap; }
    const Array<Reference<Column>>& GetColumns() const { return m_columns; }
    const Column* FindColumn(Key key) const;
    Database* GetDatabase() const { return m_database; }
    Object& GetClientData() const { return *m_clientData; }
    bool IsWritable() const { return m_writable; }
    bool IsChanged() const { return m_changed; }

private:
    friend class Database;
    friend struct Database::Private;
    void ResetHeap();
    void SetClient();
    void DropColumns();
    bool IsBlock(u32 reference) const;
    void DecodeFreeHeap(Data::Decoder& decoder);
    void EncodeFreeHeap(Array<u8>& bytes) const;

    u32 m_revision = 0;
    // In structure order.
    Array<Reference<Column>> m_columns;
    Database* m_database = nullptr;
    Reference<Object> m_clientData;
    Key m_key;
    u16 m_recordSize = 0;
    u32 m_recordCount = 0;
    Array<u8> m_records;
    Array<u8> m_heap;
    Sequence<u16, u32> m_freeHeap;
    void* m_filterContext = nullptr;
    Filter m_filter = &DefaultFilter;
    mutable Reference<Object> m_content;
    Array<u8> m_nullRecord;
    bool m_writable = false;
    bool m_changed = false;
    TableEncode m_encode = nullptr;
    TableDecode m_decode = nullptr;
    mutable bool m_busy = false;
};

// Row indexes of one table.
class Database::Table::Results : public Object
{
public:
    static const ObjectClass kObjectType;

    explicit Results(const Table& table);
    Results(const Results& other);

    const Table* table;
    Array<u32> rows;
};

// One record: keeps its table alive; good until the table's records next change.
template <class T> class Database::Table::RecordType
{
public:
    RecordType() : m_table(), m_size(0), m_valid(0), m_data(nullptr) {}
    RecordType(T& table, u8* data, bool valid)
        : m_table(const_cast<Table*>(&table)), m_size(table.GetRecordSize()), m_valid(valid ? 1 : 0), m_data(data)
    {
    }

    bool IsValid() const { return m_valid != 0; }
    T& GetTable() const { return *m_table; }
    u16 GetSize() const { return m_size; }
    u8* GetData() const { return m_data; }

private:
    Reference<Table> m_table;
    u16 m_size;
    u8 m_valid;
    u8* m_data;
};
} // namespace Quib
