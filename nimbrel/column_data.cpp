/*
 * Keeps metadata objects attached to columns and tables and turns them to and from bytes. Each
 * Encode and Decode pair relies on one shared field order, so a change on one side has to be made
 * on the other as well. Decoding fills an object that is already attached as client data. The
 * lookup helpers check the class of that object before casting, so a column of another kind gives
 * null and a table of another kind gives a shared default.
 */
#include "nimbrel/column_data.h"

#include "strova/file/key_map.h"
#include "strova/file/xml.h"

#include <cstring>

namespace Nimbrel
{
const ObjectClass ColumnData::kObjectType{&Object::kObjectType, &RunTimeTypeIndex<ColumnData>::value,
                                          "Nimbrel::ColumnData", Key("Nimbrel::ColumnData")};
const ObjectClass TableData::kObjectType{&Object::kObjectType, &RunTimeTypeIndex<TableData>::value,
                                         "Nimbrel::Database::TableData", Key("Nimbrel::Database::TableData")};

namespace
{
constexpr Key kKeymap("keymap");

// Reads a u16-counted text; one that runs past the bytes reads as empty and fails the decoder.
Array<char> ReadText16(Data::Decoder& decoder)
{
    u16 length = decoder.Read<u16>();
    const u8* bytes = decoder.Take(length);
    if (!bytes) return Array<char>();
    return Array<char>(CView(reinterpret_cast<const char*>(bytes), length));
}

void WriteText16(Data::Encoder& encoder, CView text)
{
    // Longer text is cut so that the count still matches the bytes that follow: 70000 bytes are
    // stored as 65535.
    u16 length = text.size > 0xFFFFu ? 0xFFFF : static_cast<u16>(text.size);
    encoder.Append(length);
    encoder.Append(text.data, length);
}
} // namespace

// ---- ColumnData

ColumnData::ColumnData(Quib::Database::Table& t) : table(&t) { m_class = &kObjectType; }

bool ColumnData::CheckFlag(Key key) const
{
    for (Key flag : flags)
        if (flag == key) return true;
    return false;
}

// The tag key is derived from the label, and lookup goes by key alone, so the label stored first
// for a key stays. A key already stored with an empty label yields the default key instead of its
// own.
u32 ColumnData::AquireTag(CView label)
{
    const Key key = KeyOf(label);
    if (const Array<char>* found = tags.SearchValue(key))
        return found->Empty() ? Key().value : key.value;
    // Only a new label gets here, so asking for a known tag does not mark the table as changed.
    if (table) table->MarkChanged();
    tags.Insert(key, Array<char>(label));
    return key.value;
}

void ColumnData::EncodeTags(const TagTable& tags, Data::Encoder& encoder)
{
    encoder.Append(tags.GetSize());
    for (const auto& entry : tags)
    {
        encoder.Append(entry.key.value);
        WriteText16(encoder, entry.value.GetView());
    }
}

void ColumnData::DecodeTags(TagTable& tags, Data::Decoder& decoder)
{
    tags.Clear();
    u32 count = decoder.Read<u32>();
    // Each entry takes at least its key and its length.
    if (!decoder.CanHold(count, 6)) return;
    for (u32 i = 0; i < count; ++i)
    {
        Key key(decoder.Read<u32>());
        Array<char> label = ReadText16(decoder);
        if (decoder.HasFailed()) return;
        // When a key occurs twice, the first label wins.
        if (!tags.SearchValue(key)) tags.Insert(key, std::move(label));
    }
}

void ColumnData::Encode(const Quib::Database::Column& column, Data::Encoder& encoder)
{
    const ColumnData* data = GetColumnData(column);
    if (!data) return;
    // The type is stored as the key of its name, not as its enum number, so renaming a type
    // changes what stored data means while renumbering does not.
    encoder.Append(DataTypeKey(data->type).value);
    WriteText16(encoder, data->name.GetView());
    encoder.Append(data->flags.GetSize());
    for (Key flag : data->flags)
        encoder.Append(flag.value);
    // Decode tests the same two types; if the conditions differed, whatever follows would be read
    // from the wrong position.
    if (data->type == Enum || data->type == Tags) EncodeTags(data->tags, encoder);
}

// Every path returns true. If the flag count exceeds the remaining bytes, flags and tags stay
// empty, because both are cleared before the count is checked.
bool ColumnData::Decode(Quib::Database::Column& column, Data::Decoder& decoder)
{
    ColumnData* data = GetColumnData(column);
    if (!data) return true;
    // An unknown key becomes kNoType, and then no tag table is read below.
    data->type = DataTypeOfKey(Key(decoder.Read<u32>()));
    data->name = ReadText16(decoder);
    data->flags.Clear();
    data->tags.Clear();
    u32 count = decoder.Read<u32>();
    if (!decoder.CanHold(count, 4)) return true;
    for (u32 i = 0; i < count; ++i)
        data->flags.Push(Key(decoder.Read<u32>()));
    if (data->type == Enum || data->type == Tags) DecodeTags(data->tags, decoder);
    return true;
}

// ---- TableData

TableData::TableData() : properties(&schema), structure(&schema) { m_class = &kObjectType; }

// Both pointers lead into the schema document, so this must run again whenever that document is
// replaced.
void TableData::FindElements()
{
    properties = &File::XML::GetChildByTag(schema, kProperties);
    structure = &File::XML::GetChildByTag(schema, kStructure);
}

void TableData::Encode(const Quib::Database::Table& table, Data::Encoder& encoder)
{
    const TableData& data = GetTableData(table);
    // Packed first, because the byte count is written ahead of the XML itself.
    Array<u8> xml;
    File::kXML->OnPack(data.schema, xml);
    encoder.Append(kClientDataTag.value);
    encoder.Append(xml.GetSize());
    encoder.Append(xml.GetData(), xml.GetSize());
    encoder.Append(data.schemaHash);
    encoder.Append(data.syncRevision);
    encoder.Append(data.sortColumnID);
}

bool TableData::Decode(Quib::Database::Table& table, Data::Decoder& decoder)
{
    if (!table.GetClientData().Is<TableData>()) return false;
    TableData& data = static_cast<TableData&>(table.GetClientData());
    // A wrong tag is rejected before the existing data is touched.
    if (decoder.Read<u32>() != kClientDataTag.value) return false;
    u32 count = decoder.Read<u32>();
    const u8* xml = decoder.Take(count);
    if (!xml) return false;
    data.schema.Clear();
    File::kXML->OnUnpack(ArrayViewOfType<const u8>(xml, count), data.schema, File::ErrorHandler());
    data.schemaHash = decoder.Read<u32>();
    data.syncRevision = decoder.Read<u32>();
    data.sortColumnID = decoder.Read<u32>();
    data.FindElements();
    // On a late failure the schema and numbers have already been overwritten, so false does not
    // mean unchanged.
    return !decoder.HasFailed();
}

// ---- Helpers

const ColumnData* GetColumnData(const Quib::Database::Column& column)
{
    Object& data = column.GetClientData();
    return data.Is<ColumnData>() ? static_cast<const ColumnData*>(&data) : nullptr;
}

ColumnData* GetColumnData(Quib::Database::Column& column)
{
    Object& data = column.GetClientData();
    return data.Is<ColumnData>() ? static_cast<ColumnData*>(&data) : nullptr;
}

DataType GetDataType(const Quib::Database::Column& column)
{
    const ColumnData* data = GetColumnData(column);
    return data ? data->type : kNoType;
}

// The reference is writable even for a const table. Tables without this client data all share one
// fallback object, so check the class before writing, as Decode does.
TableData& GetTableData(const Quib::Database::Table& table)
{
    Object& data = table.GetClientData();
    if (data.Is<TableData>()) return static_cast<TableData&>(data);
    // Tables of other databases read as having no schema.
    static TableData none;
    return none;
}

CView GetAttribute(const Data::Dynamic& element, Key key)
{
    const File::PropertySheet::TextObject* text = File::PropertySheet::Format::FindText(element, key);
    return text ? text->GetValue().GetView() : CView();
}

Array<const Data::Dynamic*> GetChildElements(const Data::Dynamic& node)
{
    Array<const Data::Dynamic*> children;
    const u32 type = Data::Detail::TypeIndexOf<Data::Dynamic>();
    const Data::Dynamic::Entries& entries = node.GetEntries();
    // Entries are ordered by type index, then key, so key 0 finds the start of the wanted run.
    // With type indices 3, 3, 7, 7, 9 and wanted type 7, the loop starts at entry 2 and stops at
    // entry 4.
    for (u32 i = entries.LowerBound(Address(type, Key(0u))); i < entries.GetSize(); ++i)
    {
        Address address = entries.GetKey(i);
        if (address.GetTypeIndex() != type) break;
        // The keymap is stored under the same type but is not a child element.
        if (address.GetKey() == kKeymap) continue;
        Object* child = entries.GetValue(i).GetObject();
        if (child->Is<Data::Dynamic>()) children.Push(static_cast<const Data::Dynamic*>(child));
    }
    return children;
}
} // namespace Nimbrel
