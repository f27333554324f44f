#pragma once
#include "nimbrel/column_data.h"
#include "strova/core/array.h"
#include "strova/data/dynamic.h"
#include "strova/file/stream.h"

#include <type_traits>

// Item metadata in its three forms: a property object of byte-array fields keyed by column
// key, the packed "metadata" chunk, and a record of the database's table.
namespace Nimbrel
{
class Database;
using Record = Quib::Database::Table::Record;
using ConstRecord = Quib::Database::Table::ConstRecord;
using TagList = Array<CView>;

namespace Detail
{
// Encoders take a pointer to the value (a scalar, a view of elements, or a view of tag
// views) and return whether the encoding is not empty; decoders fill a scalar or a view.
using EncodeFunction = bool (*)(const void* value, Array<u8>& bytes, CView label);
using DecodeFunction = void (*)(const Array<u8>& bytes, void* value, CView label);
extern EncodeFunction kEncodeType[kDataTypeCount];
extern DecodeFunction kDecodeType[kDataTypeCount];
extern bool kMetaDataInitalised;

bool EncodeTags(ArrayViewOfType<const CView> list, Array<u8>& bytes, CView label);
// Views into the bytes; a count or length past the end ends the list there.
void DecodeTags(const Array<u8>& bytes, TagList& list, CView label);

Address FieldAddress(Key key);
bool StoreField(Data::Dynamic& metadata, DataType type, Key key, const void* value, bool keepEmpty);

template <class T> struct ValueOf
{
    static const T& Get(const T& value) { return value; }
};
template <class E> struct ValueOf<Array<E>>
{
    static ArrayViewOfType<const E> Get(const Array<E>& value) { return value.GetView(); }
};
template <class E> struct ValueOf<ArrayViewOfType<E>>
{
    static ArrayViewOfType<const std::remove_const_t<E>> Get(ArrayViewOfType<E> value)
    {
        return {value.data, value.size};
    }
};
} // namespace Detail

// Stores the value of the data type as the field of the key, or removes the field when the
// encoding is empty and keepEmpty is not set. The data type chooses the encoder.
template <class T> void SetMetaData(Data::Dynamic& metadata, DataType type, Key key, const T& value, bool keepEmpty)
{
    auto converted = Detail::ValueOf<T>::Get(value);
    Detail::StoreField(metadata, type, key, &converted, keepEmpty);
}

// The bytes of a field, or null when there is none.
const Array<u8>* GetField(const Data::Dynamic& metadata, Key key);
// Owner, Created and Modified of an item a user adds.
void SetStandardFields(Data::Dynamic& metadata);

Array<u8> EncodeMetaData(const Data::Dynamic& metadata);
// What the packer can read of the bytes.
Reference<Data::Dynamic> DecodeMetaData(ArrayViewOfType<const u8> bytes);

Reference<Data::Dynamic> RecordToMetaData(const ConstRecord& record);
// Writes every column of the record from the metadata; the record keeps its unique id.
void MetaDataToRecord(const Data::Dynamic& metadata, Record& record);
void MetaDataToRecord(ArrayViewOfType<const u8> bytes, Record& record);

// Whether the user may act at the level on the repository of that description. Pieces of a
// list that are empty or not a decimal number of at most ten digits within 32 bits name
// nobody, and user 0 (nobody logged in) is in no list.
bool CheckAccess(const Data::Dynamic& description, u32 user, AccessLevel level);
bool CheckRelevance(const Data::Dynamic& description, Key client);

const Quib::Database::Column* GetColumnByID(const Quib::Database::Table& table, Key key);
const Quib::Database::Column* GetColumnByType(const Quib::Database::Table& table, DataType type);
ConstRecord GetRecordByUniqueID(const Quib::Database::Table& table, u32 id);
CView GetTagLabel(const Quib::Database::Column& column, Key key);
CView GetEnum(const ConstRecord& record, const Quib::Database::Column& column);
TagList GetTags(const ConstRecord& record, const Quib::Database::Column& column);

// Merges an edit into the target: set writes fields and adds tags, clear removes fields and
// tags. True when the target changed.
bool ApplyChanges(const Database& database, const Data::Dynamic& set, const Data::Dynamic& clear,
                  Data::Dynamic& target);
// The columns not flagged "chain" (of the given types, or all), labelled by name or alias.
Sequence<const Quib::Database::Column*, Array<wchar_t>> GetChains(const Database& database,
                                                                 ArrayViewOfType<const DataType> types);

// The raw field of a record and the heap block it refers to.
ArrayViewOfType<const u8> GetRecordField(const ConstRecord& record, const Quib::Database::Column& column);
ArrayViewOfType<const u8> GetRecordBlock(const ConstRecord& record, const Quib::Database::Column& column);
} // namespace Nimbrel
