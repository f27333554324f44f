#pragma once
#include "nimbrel/constants.h"
#include "quib/database.h"
#include "strova/core/sequence.h"
#include "strova/data/dynamic.h"

namespace Nimbrel
{
// What a column of a record table knows of itself: its data type, name, flags and, for
// Enum and Tags columns, the labels of its tag keys. Stored inside the table's structure.
class ColumnData : public Object
{
public:
    static const ObjectClass kObjectType;
    using TagTable = Sequence<Key, Array<char>>;

    explicit ColumnData(Quib::Database::Table& table);

    bool CheckFlag(Key key) const;
    // The key of the label, added to the tag table when it is new. Safe on a worker for a
    // table that only that worker touches.
    u32 AquireTag(CView label);
    const TagTable& IterateTags() const { return tags; }

    static void Encode(const Quib::Database::Column& column, Data::Encoder& encoder);
    // Reads what the bytes hold; a count or length past them ends the read there.
    static bool Decode(Quib::Database::Column& column, Data::Decoder& decoder);
    // Writes a tag table as its count and (key, u16 length, label) entries.
    static void EncodeTags(const TagTable& tags, Data::Encoder& encoder);
    static void DecodeTags(TagTable& tags, Data::Decoder& decoder);

    Quib::Database::Table* table;
    DataType type = kNoType;
    Array<char> name;
    Array<Key> flags;
    TagTable tags;
};

// What a record table knows of itself: its schema document with checksum, the back end's
// synchronised revision and the sort column.
class TableData : public Object
{
public:
    static const ObjectClass kObjectType;

    TableData();

    static void Encode(const Quib::Database::Table& table, Data::Encoder& encoder);
    static bool Decode(Quib::Database::Table& table, Data::Decoder& decoder);

    Data::Dynamic schema;
    u32 schemaHash = 0;
    u32 syncRevision = 0;
    const Data::Dynamic* properties;
    const Data::Dynamic* structure;
    u32 sortColumnID = 5381;

private:
    void FindElements();
};

// The client data of a column or table of a record table; the null forms for others.
const ColumnData* GetColumnData(const Quib::Database::Column& column);
ColumnData* GetColumnData(Quib::Database::Column& column);
DataType GetDataType(const Quib::Database::Column& column);
TableData& GetTableData(const Quib::Database::Table& table);

// A narrow text attribute of an element; empty when absent.
CView GetAttribute(const Data::Dynamic& element, Key key);
// The child elements of a node in document order.
Array<const Data::Dynamic*> GetChildElements(const Data::Dynamic& node);
} // namespace Nimbrel
