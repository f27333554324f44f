#include "nimbrel/metadata.h"

#include "nimbrel/database.h"
#include "nimbrel/session.h"
#include "quib/dates.h"
#include "strova/core/convert.h"
#include "strova/core/text.h"
#include "strova/file/property_set.h"
#include "strova/system/base/time.h"

#include <cstring>

namespace Nimbrel
{
using Column = Quib::Database::Column;
using Table = Quib::Database::Table;

namespace
{
// Where UTF-8 text longer than cut is cut after a whole character: back over the
// continuation bytes at the cut to the lead of the sequence they belong to.
u32 CutUtf8(const u8* bytes, u32 cut)
{
    u32 lead = cut;
    while (lead > 0 && cut - lead < 4 && (bytes[lead] & 0xC0) == 0x80)
        --lead;
    return lead < cut && (bytes[lead] & 0xC0) == 0xC0 ? lead : cut;
}
} // namespace

namespace Detail
{
namespace
{
template <class T> bool EncodeIntegral(const void* value, Array<u8>& bytes, CView)
{
    bytes.SetSize(sizeof(T));
    std::memcpy(bytes.GetData(), value, sizeof(T));
    return true;
}

template <class E> bool EncodeArray(const void* value, Array<u8>& bytes, CView)
{
    const auto& view = *static_cast<const ArrayViewOfType<const E>*>(value);
    bytes.SetSize(view.size * static_cast<u32>(sizeof(E)));
    if (view.size) std::memcpy(bytes.GetData(), view.data, bytes.GetSize());
    return view.size != 0;
}

bool EncodeTagList(const void* value, Array<u8>& bytes, CView label)
{
    return EncodeTags(*static_cast<const ArrayViewOfType<const CView>*>(value), bytes, label);
}

// A value shorter than its type reads as zeros past its end.
template <class T> void DecodeIntegral(const Array<u8>& bytes, void* value, CView)
{
    T result{};
    if (!bytes.Empty()) std::memcpy(&result, bytes.GetData(), bytes.GetSize() < sizeof(T) ? bytes.GetSize() : sizeof(T));
    *static_cast<T*>(value) = result;
}

template <class E> void DecodeArray(const Array<u8>& bytes, void* value, CView)
{
    *static_cast<ArrayViewOfType<const E>*>(value) =
        ArrayViewOfType<const E>(reinterpret_cast<const E*>(bytes.GetData()), bytes.GetSize() / sizeof(E));
}

void DecodeTagList(const Array<u8>& bytes, void* value, CView label)
{
    DecodeTags(bytes, *static_cast<TagList*>(value), label);
}
} // namespace

EncodeFunction kEncodeType[kDataTypeCount] = {
    &EncodeIntegral<u8>,   &EncodeIntegral<u16>,   &EncodeIntegral<u32>, &EncodeIntegral<u64>,
    &EncodeIntegral<float>, &EncodeIntegral<double>, &EncodeIntegral<u32>, &EncodeArray<u8>,
    &EncodeArray<u32>,     &EncodeArray<u64>,      &EncodeArray<char>,   &EncodeArray<u16>,
    &EncodeArray<char>,    &EncodeTagList};
DecodeFunction kDecodeType[kDataTypeCount] = {
    &DecodeIntegral<u8>,   &DecodeIntegral<u16>,   &DecodeIntegral<u32>, &DecodeIntegral<u64>,
    &DecodeIntegral<float>, &DecodeIntegral<double>, &DecodeIntegral<u32>, &DecodeArray<u8>,
    &DecodeArray<u32>,     &DecodeArray<u64>,      &DecodeArray<char>,   &DecodeArray<u16>,
    &DecodeArray<char>,    &DecodeTagList};
bool kMetaDataInitalised = true;

bool EncodeTags(ArrayViewOfType<const CView> list, Array<u8>& bytes, CView)
{
    bytes.SetSize(0);
    if (list.Empty()) return false;
    // The form holds at most 255 tags of at most 255 bytes; the rest is cut off.
    const u32 count = list.size < 255 ? list.size : 255;
    Data::Encoder encoder(bytes);
    encoder.Append(static_cast<u8>(count));
    for (u32 i = 0; i < count; ++i)
    {
        const u8* label = reinterpret_cast<const u8*>(list[i].data);
        const u32 length = list[i].size <= 255 ? list[i].size : CutUtf8(label, 255);
        encoder.Append(static_cast<u8>(length));
        encoder.Append(list[i].data, length);
    }
    return true;
}

void DecodeTags(const Array<u8>& bytes, TagList& list, CView)
{
    list.Clear();
    Data::Decoder decoder(bytes.GetView());
    const u32 count = decoder.Read<u8>();
    for (u32 i = 0; i < count; ++i)
    {
        const u8 length = decoder.Read<u8>();
        const u8* text = decoder.Take(length);
        if (decoder.HasFailed()) return;
        list.Push(CView(reinterpret_cast<const char*>(text), length));
    }
}

Address FieldAddress(Key key) { return Address(File::ByteArray::GetTypeIndex(), key); }

bool StoreField(Data::Dynamic& metadata, DataType type, Key key, const void* value, bool keepEmpty)
{
    if (type >= kDataTypeCount) return false;
    auto* field = new (*Strova::Detail::kStandardAllocator) File::ByteArray();
    Reference<Object> hold(field);
    const bool filled = kEncodeType[type](value, field->GetValue(), CView());
    if (filled || keepEmpty)
        metadata.OnStoreObject(FieldAddress(key), std::move(hold));
    else
        metadata.OnRemoveObject(FieldAddress(key));
    return filled;
}
} // namespace Detail

namespace
{
const Array<u8>* FieldOf(const Data::Dynamic& metadata, Key key)
{
    Object* found = nullptr;
    metadata.OnQueryObject(Detail::FieldAddress(key), found);
    return found && found->Is<File::ByteArray>() ? &static_cast<File::ByteArray*>(found)->GetValue() : nullptr;
}

u8* FieldPointer(Record& record, const Column& column) { return record.GetData() + column.GetOffset(); }

u32 ReadU32(const u8* p)
{
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// Element widths of the heap-stored types.
u32 ElementSize(DataType type)
{
    switch (type)
    {
    case ArrayUInt32:
    case Tags:
        return 4;
    case ArrayUInt64:
        return 8;
    case WString:
        return 2;
    default:
        return 1;
    }
}

void ReleaseBlock(Table& table, u8* field)
{
    u32 reference = ReadU32(field);
    if (reference) table.OnReleaseData(reference);
    std::memset(field, 0, 4);
}

// The length of a text cut to fit a block, ending after a whole character: a UTF-8 sequence
// or a UTF-16 pair is never left half in the record.
u32 CutText(DataType type, const u8* bytes, u32 length, u32 element)
{
    u32 cut = 0xFFFFu / element * element;
    if (type == CString)
        cut = CutUtf8(bytes, cut);
    else if (type == WString)
    {
        u16 last;
        std::memcpy(&last, bytes + cut - 2, 2);
        if (last >= 0xD800 && last <= 0xDBFF) cut -= 2;
    }
    return cut < length ? cut : length;
}

// A new heap block with the bytes, cut to whole elements of at most 65,535 bytes.
void StoreBlock(Table& table, u8* field, const u8* bytes, u32 length, u32 element, DataType type = Binary)
{
    ReleaseBlock(table, field);
    if (length > 0xFFFFu) length = CutText(type, bytes, length, element);
    if (length == 0) return;
    u32 reference = table.AllocateData(static_cast<u16>(length));
    u8* block = const_cast<u8*>(table.GetData(reference).GetData());
    if (block) std::memcpy(block, bytes, length);
    std::memcpy(field, &reference, 4);
}

bool ParseDecimal(CView text, u32& value)
{
    if (text.Empty() || text.size > 10) return false;
    u64 result = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9') return false;
        result = result * 10 + static_cast<u32>(c - '0');
    }
    if (result > 0xFFFFFFFFull) return false;
    value = static_cast<u32>(result);
    return true;
}

bool SameText(CView a, CView b) { return a.size == b.size && (a.size == 0 || std::memcmp(a.data, b.data, a.size) == 0); }

// The target's tags of the key (none when absent) and the edit's.
void DecodeBoth(const Data::Dynamic& target, Key key, const File::ByteArray& edit, TagList& current, TagList& other)
{
    if (const Array<u8>* mine = FieldOf(target, key)) Detail::DecodeTags(*mine, current, CView());
    Detail::DecodeTags(edit.GetValue(), other, CView());
}

bool IsTagsColumn(const Table& table, Key key)
{
    const Column* column = table.FindColumn(key);
    return column && GetDataType(*column) == Tags;
}
} // namespace

const Array<u8>* GetField(const Data::Dynamic& metadata, Key key) { return FieldOf(metadata, key); }

void SetStandardFields(Data::Dynamic& metadata)
{
    const u32 user = session ? session->userID : 0;
    if (user == 0)
        metadata.OnRemoveObject(Detail::FieldAddress(kOwner));
    else if (!FieldOf(metadata, kOwner))
        SetMetaData(metadata, UInt32, kOwner, user, false);
    const u32 now = velmo::Detail::FromUnixTimestamp(System::GetTime());
    if (!FieldOf(metadata, kCreated)) SetMetaData(metadata, Date32, kCreated, now, false);
    SetMetaData(metadata, Date32, kModified, now, false);
}

Array<u8> EncodeMetaData(const Data::Dynamic& metadata)
{
    Array<u8> bytes;
    File::ibinary->OnPack(metadata, bytes);
    return bytes;
}

Reference<Data::Dynamic> DecodeMetaData(ArrayViewOfType<const u8> bytes)
{
    Reference<Data::Dynamic> metadata(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
    File::ibinary->OnUnpack(bytes, *metadata, File::ErrorHandler());
    return metadata;
}

ArrayViewOfType<const u8> GetRecordField(const ConstRecord& record, const Column& column)
{
    if (!record.IsValid() || column.GetOffset() + column.GetWidth() > record.GetSize()) return {};
    return {record.GetData() + column.GetOffset(), column.GetWidth()};
}

ArrayViewOfType<const u8> GetRecordBlock(const ConstRecord& record, const Column& column)
{
    ArrayViewOfType<const u8> field = GetRecordField(record, column);
    if (field.size != 4 || column.GetType() != 0) return {};
    return record.GetTable().GetData(ReadU32(field.data));
}

Reference<Data::Dynamic> RecordToMetaData(const ConstRecord& record)
{
    Reference<Data::Dynamic> metadata(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
    if (!record.IsValid()) return metadata;
    for (const Reference<Column>& column : record.GetTable().GetColumns())
    {
        const DataType type = GetDataType(*column);
        const Key key = column->GetKey();
        ArrayViewOfType<const u8> field = GetRecordField(record, *column);
        if (type >= kDataTypeCount || field.size != kRawDataTypes[type] + (IsHeapType(type) ? 4u : 0u)) continue;
        switch (type)
        {
        case UInt8:
        case UInt16:
        case UInt64:
        case Float32:
        case Float64:
        case UInt32:
        case Date32:
        {
            u64 value = 0;
            std::memcpy(&value, field.data, field.size);
            // The integral encoders copy the value's leading bytes, as wide as the type.
            Detail::StoreField(*metadata, type == Date32 ? UInt32 : type, key, &value, false);
            break;
        }
        case Enum:
        {
            const u32 tag = ReadU32(field.data);
            if (tag == Key().value) break;
            CView label = GetTagLabel(*column, Key(tag));
            if (!label.Empty()) SetMetaData(*metadata, Enum, key, label, false);
            break;
        }
        case Tags:
        {
            ArrayViewOfType<const u8> block = GetRecordBlock(record, *column);
            TagList labels;
            for (u32 i = 0; i + 4 <= block.size; i += 4)
            {
                CView label = GetTagLabel(*column, Key(ReadU32(block.data + i)));
                if (!label.Empty()) labels.Push(label);
            }
            SetMetaData(*metadata, Tags, key, labels.GetView(), false);
            break;
        }
        default:
        {
            ArrayViewOfType<const u8> block = GetRecordBlock(record, *column);
            const u32 element = ElementSize(type);
            ArrayViewOfType<const u8> whole(block.data, block.size / element * element);
            SetMetaData(*metadata, Binary, key, whole, false);
            break;
        }
        }
    }
    return metadata;
}

void MetaDataToRecord(const Data::Dynamic& metadata, Record& record)
{
    if (!record.IsValid()) return;
    Table& table = record.GetTable();
    const Array<Reference<Column>>& columns = table.GetColumns();
    if (columns.Empty()) return;
    u8 id[4] = {};
    const Column& first = *columns[0];
    std::memcpy(id, FieldPointer(record, first), first.GetWidth() < 4 ? first.GetWidth() : 4);

    for (const Reference<Column>& column : columns)
    {
        const DataType type = GetDataType(*column);
        if (type >= kDataTypeCount) continue;
        u8* field = FieldPointer(record, *column);
        const u32 width = column->GetWidth();
        const Array<u8>* value = FieldOf(metadata, column->GetKey());
        if (IsHeapType(type))
        {
            if (width != 4) continue;
            if (!value)
                ReleaseBlock(table, field);
            else if (type == Tags)
            {
                TagList tags;
                Detail::DecodeTags(*value, tags, CView());
                ColumnData& data = *GetColumnData(*column);
                Array<u32> keys;
                for (CView tag : tags)
                    keys.Push(data.AquireTag(tag));
                StoreBlock(table, field, reinterpret_cast<const u8*>(keys.GetData()), keys.GetSize() * 4, 4);
            }
            else
                StoreBlock(table, field, value->GetData(), value->GetSize(), ElementSize(type), type);
        }
        else if (type == Enum)
        {
            u32 tag = 0;
            if (value)
                tag = GetColumnData(*column)->AquireTag(
                    CView(reinterpret_cast<const char*>(value->GetData()), value->GetSize()));
            std::memcpy(field, &tag, width < 4 ? width : 4);
        }
        else
        {
            std::memset(field, 0, width);
            if (value && !value->Empty())
                std::memcpy(field, value->GetData(), value->GetSize() < width ? value->GetSize() : width);
        }
        table.MarkChanged();
    }
    std::memcpy(FieldPointer(record, first), id, first.GetWidth() < 4 ? first.GetWidth() : 4);
    table.MarkChanged();
}

void MetaDataToRecord(ArrayViewOfType<const u8> bytes, Record& record)
{
    Reference<Data::Dynamic> metadata = DecodeMetaData(bytes);
    MetaDataToRecord(*metadata, record);
}

bool CheckAccess(const Data::Dynamic& description, u32 user, AccessLevel level)
{
    if (level > kAdmin) return false;
    bool open[3] = {false, false, false};
    for (u32 i = level; i <= kAdmin; ++i)
    {
        CView list = GetAttribute(description, kAccessLevels[i].list);
        if (list.Empty())
        {
            open[i] = true;
            continue;
        }
        if (user == 0) continue;
        for (CView piece : Explode(list, ';'))
        {
            u32 listed = 0;
            if (ParseDecimal(piece, listed) && listed == user) return true;
        }
    }
    return open[level] && kAccessLevels[level].openWhenEmpty != 0;
}

bool CheckRelevance(const Data::Dynamic& description, Key client)
{
    Array<Key> clients;
    Explode(GetAttribute(description, kRelevance), ';', clients);
    for (Key key : clients)
        if (key == client) return true;
    return false;
}

const Column* GetColumnByID(const Table& table, Key key) { return table.FindColumn(key); }

const Column* GetColumnByType(const Table& table, DataType type)
{
    for (const Reference<Column>& column : table.GetColumns())
        if (GetDataType(*column) == type) return column.Get();
    return nullptr;
}

ConstRecord GetRecordByUniqueID(const Table& table, u32 id)
{
    Table& mutableTable = const_cast<Table&>(table);
    Record none = mutableTable.GetRecord(table.GetRecordCount());
    if (table.GetColumns().Empty()) return ConstRecord(table, none.GetData(), false);
    const Column& first = *table.GetColumns()[0];
    for (u32 row : table.GetContent().rows)
    {
        ArrayViewOfType<const u8> field = table.GetField(row, first);
        if (field.size >= 4 && ReadU32(field.data) == id)
        {
            Record record = mutableTable.GetRecord(row);
            return ConstRecord(table, record.GetData(), record.IsValid());
        }
    }
    return ConstRecord(table, none.GetData(), false);
}

CView GetTagLabel(const Column& column, Key key)
{
    const ColumnData* data = GetColumnData(column);
    if (!data) return CView();
    const Array<char>* label = data->tags.SearchValue(key);
    return label ? label->GetView() : CView();
}

CView GetEnum(const ConstRecord& record, const Column& column)
{
    ArrayViewOfType<const u8> field = GetRecordField(record, column);
    return field.size == 4 ? GetTagLabel(column, Key(ReadU32(field.data))) : CView();
}

TagList GetTags(const ConstRecord& record, const Column& column)
{
    TagList labels;
    ArrayViewOfType<const u8> block = GetRecordBlock(record, column);
    for (u32 i = 0; i + 4 <= block.size; i += 4)
        labels.Push(GetTagLabel(column, Key(ReadU32(block.data + i))));
    return labels;
}

bool ApplyChanges(const Nimbrel::Database& database, const Data::Dynamic& set, const Data::Dynamic& clear,
                  Data::Dynamic& target)
{
    const Table& table = database.GetTable();
    const u32 type = File::ByteArray::GetTypeIndex();
    bool changed = false;
    auto each = [type](const Data::Dynamic& source, auto&& visit)
    {
        const Data::Dynamic::Entries& entries = source.GetEntries();
        for (u32 i = entries.LowerBound(Address(type, Key(0u))); i < entries.GetSize(); ++i)
        {
            if (entries.GetKey(i).GetTypeIndex() != type) break;
            Object* object = entries.GetValue(i).GetObject();
            if (object->Is<File::ByteArray>())
                visit(entries.GetKey(i).GetKey(), *static_cast<File::ByteArray*>(object));
        }
    };
    each(set,
         [&](Key key, File::ByteArray& field)
         {
             if (!table.FindColumn(key)) return;
             if (IsTagsColumn(table, key))
             {
                 TagList current, added;
                 DecodeBoth(target, key, field, current, added);
                 for (CView tag : added)
                 {
                     bool present = false;
                     for (CView other : current)
                         present = present || SameText(tag, other);
                     if (present) continue;
                     current.Push(tag);
                     changed = true;
                 }
                 SetMetaData(target, Tags, key, current.GetView(), false);
                 return;
             }
             Object* found = nullptr;
             target.OnQueryObject(Detail::FieldAddress(key), found);
             if (found != &field) changed = true;
             Reference<Object> copy(new (*Strova::Detail::kStandardAllocator) File::ByteArray(field.GetValue()));
             target.OnStoreObject(Detail::FieldAddress(key), std::move(copy));
         });
    each(clear,
         [&](Key key, File::ByteArray& field)
         {
             if (!table.FindColumn(key)) return;
             if (IsTagsColumn(table, key))
             {
                 TagList current, removed;
                 DecodeBoth(target, key, field, current, removed);
                 for (CView tag : removed)
                     for (u32 i = 0; i < current.GetSize(); ++i)
                         if (SameText(current[i], tag))
                         {
                             current.Remove(i);
                             changed = true;
                             break;
                         }
                 SetMetaData(target, Tags, key, current.GetView(), false);
                 return;
             }
             if (FieldOf(target, key)) changed = true;
             target.OnRemoveObject(Detail::FieldAddress(key));
         });
    return changed;
}

Sequence<const Column*, Array<wchar_t>> GetChains(const Nimbrel::Database& database,
                                                   ArrayViewOfType<const DataType> types)
{
    Sequence<const Column*, Array<wchar_t>> labels;
    const Table& table = database.GetTable();
    for (const Reference<Column>& column : table.GetColumns())
    {
        const ColumnData* data = GetColumnData(*column);
        if (!data || data->CheckFlag(kFlagChain)) continue;
        bool selected = types.Empty();
        for (DataType type : types)
            selected = selected || type == data->type;
        if (selected)
        {
            // Names are UTF-8, as the schema's text is.
            Array<wchar_t> label;
            DecodeUTF8(data->name.GetView(), label);
            labels.Insert(column.Get(), label);
        }
    }
    for (CView piece : Explode(GetAttribute(database.GetSchemaProperties(), kChainAliases), ';'))
    {
        u32 equals = 0;
        while (equals < piece.size && piece[equals] != '=')
            ++equals;
        if (equals == piece.size) continue;
        const Column* column = table.FindColumn(KeyOf(piece.Sub(0, equals)));
        if (!column) continue;
        if (Array<wchar_t>* label = labels.SearchValue(column))
            DecodeUTF8(piece.Sub(equals + 1, piece.size - equals - 1), *label);
    }
    return labels;
}
} // namespace Nimbrel
