/*
 * Compiles an XML schema into the byte form a table is built from, and rebuilds a database's table
 * around it. Initalise parks the schema in the static Private::st_schema, OnInitalise passes it
 * from there to CompileSchema, and Initalise clears it after the rebuild. The order of the Append
 * calls is the format: the packed schema first, then one entry per column, with a tag table behind
 * each Enum or Tags column.
 */
#include "nimbrel/column_data.h"
#include "nimbrel/database.h"
#include "strova/core/text.h"
#include "strova/file/xml.h"

namespace Nimbrel
{
namespace
{
void AddColumn(Data::Encoder& encoder, Key key, CView name, DataType type, ArrayViewOfType<const Key> flags)
{
    encoder.Append(key.value);
    encoder.Append(kRawDataTypes[type]);
    encoder.Append(DataTypeKey(type).value);
    // The length field has 16 bits, so a name of 70000 bytes is cut to 65535 and the count still
    // matches the bytes written after it.
    const u16 length = name.size > 0xFFFFu ? 0xFFFF : static_cast<u16>(name.size);
    encoder.Append(length);
    encoder.Append(name.data, length);
    encoder.Append(flags.size);
    for (Key flag : flags)
        encoder.Append(flag.value);
}
} // namespace

Reference<Object> Database::OnCreateTableClientData(Table&, TableEncode& encode, TableDecode& decode)
{
    encode = &TableData::Encode;
    decode = &TableData::Decode;
    return Reference<Object>(new (*Strova::Detail::kStandardAllocator) TableData());
}

Reference<Object> Database::OnCreateColumnClientData(Column& column, ColumnEncode& encode, ColumnDecode& decode)
{
    encode = &ColumnData::Encode;
    decode = &ColumnData::Decode;
    return Reference<Object>(new (*Strova::Detail::kStandardAllocator) ColumnData(column.GetTable()));
}

Array<u8> Database::OnInitalise(Key)
{
    StartActivity(kInitalising, true);
    return Detail::CompileSchema(Private::st_schema.schema);
}

Array<u8> Detail::CompileSchema(const Data::Dynamic* schema)
{
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    Array<u8> xml;
    if (schema) File::kXML->OnPack(*schema, xml);
    encoder.Append(kClientDataTag.value);
    encoder.Append(xml.GetSize());
    encoder.Append(xml.GetData(), xml.GetSize());
    encoder.Append(u32(0));
    encoder.Append(u32(0));
    encoder.Append(u32(0));

    const Key idFlags[] = {kFlagSystem, kFlagInternal};
    AddColumn(encoder, kUniqueID, "UniqueID", UInt32, idFlags);
    // Without a schema the table consists of the id column alone.
    if (!schema) return bytes;
    for (const Data::Dynamic* element : GetChildElements(File::XML::GetChildByTag(*schema, kStructure)))
    {
        const DataType type = DataTypeOfKey(KeyOf(File::XML::GetTag(*element).GetView()));
        // An element whose tag names no data type adds no column, and its children are skipped
        // with it.
        if (type == kNoType) continue;
        CView name = GetAttribute(*element, kID);
        Array<Key> flags;
        Explode(GetAttribute(*element, kFlags), ';', flags);
        AddColumn(encoder, KeyOf(name), name, type, flags.GetView());
        if (type != Enum && type != Tags) continue;
        ColumnData::TagTable tags;
        for (const Data::Dynamic* tag : GetChildElements(*element))
        {
            CView label = GetAttribute(*tag, kID);
            const Key key = KeyOf(label);
            // When two labels give the same key, the first one stays and the later one is dropped.
            if (!tags.SearchValue(key)) tags.Insert(key, Array<char>(label));
        }
        ColumnData::EncodeTags(tags, encoder);
    }
    return bytes;
}

bool Database::Initalise(const Data::Dynamic& schema, u32 checksum)
{
    // Taken before anything changes, because CommitOrRestore needs the old table to go back to if
    // the commit fails.
    Reference<Table> before = m_table->CreateTemporary(true);
    Private::st_schema = {&schema, 0};
    ClearCache();
    m_table->Rebuild(GetAccess());
    Private::st_schema = {nullptr, 0};
    GetTableData(*m_table).schemaHash = checksum;
    const bool written = CommitOrRestore(*before);
    // OnInitalise started an activity for the rebuild; after a failed commit it is removed here,
    // after a successful one it is left in place.
    if (!written) OnRemoveObject(Private::AddressOf<Activity>());
    Refresh();
    return written;
}

const Data::Dynamic& Database::GetSchema() const { return GetTableData(*m_table).schema; }
const Data::Dynamic& Database::GetSchemaProperties() const { return *GetTableData(*m_table).properties; }
u32 Database::GetSchemaHash() const { return GetTableData(*m_table).schemaHash; }
} // namespace Nimbrel
