#pragma once
#include "strova/core/array.h"
#include "strova/core/debug.h"
#include "strova/core/key.h"

// The texts, keys and tables the record database shares, set up before main runs.
namespace Nimbrel
{
using namespace Strova;
using WView = ArrayViewOfType<const wchar_t>;
using CView = ArrayViewOfType<const char>;

// The data layer's diagnostics channel, "Nimbrel".
extern Debug::Namespace log;

inline constexpr WView kNullDomain(L"null");
inline constexpr Key kNullClass("null");
inline constexpr WView kNimbrel(L"Nimbrel");
inline constexpr WView kContactingServer(L"Contacting server");
inline constexpr WView kInitalising(L"Initalising");
inline constexpr WView kSynchronising(L"Synchronising");
inline constexpr WView kSchemaDir(L"schema");
inline constexpr WView kDatabaseDir(L"db");
inline constexpr WView kContentDir(L"content");

// The column data types; the name of each is the schema tag that declares a column.
enum DataType : u32
{
    UInt8 = 0,
    UInt16 = 1,
    UInt32 = 2,
    UInt64 = 3,
    Float32 = 4,
    Float64 = 5,
    Date32 = 6,
    Binary = 7,
    ArrayUInt32 = 8,
    ArrayUInt64 = 9,
    CString = 10,
    WString = 11,
    Enum = 12,
    Tags = 13,
    kNoType = 14,
};
inline constexpr u32 kDataTypeCount = 14;

inline constexpr CView kDataTypeNames[kDataTypeCount] = {
    "UInt8",  "UInt16", "UInt32",      "UInt64",      "Float32", "Float64", "Date32",
    "Binary", "ArrayUInt32", "ArrayUInt64", "CString", "WString", "Enum",    "Tags"};
// Table column types by data type: widths 1, 2, 4, 8, or 0 for a heap reference.
inline constexpr u16 kRawDataTypes[kDataTypeCount] = {1, 2, 4, 8, 4, 8, 4, 0, 0, 0, 0, 0, 4, 0};

inline constexpr Key DataTypeKey(u32 type)
{
    return type < kDataTypeCount ? Key(std::string_view(kDataTypeNames[type].data, kDataTypeNames[type].size))
                                 : Key();
}
// The data type whose name has the key; kNoType for any other key.
inline DataType DataTypeOfKey(Key key)
{
    for (u32 i = 0; i < kDataTypeCount; ++i)
        if (DataTypeKey(i) == key) return static_cast<DataType>(i);
    return kNoType;
}
// The key of a narrow text.
inline constexpr Key KeyOf(CView text) { return Key(std::string_view(text.data, text.size)); }

inline constexpr bool IsHeapType(u32 type) { return type < kDataTypeCount && kRawDataTypes[type] == 0; }

enum AccessLevel : u32
{
    kRead = 0,
    kWrite = 1,
    kAdmin = 2,
};

// Per level: the key of its user list in a repository description, and whether an empty
// list opens the level to everybody.
struct AccessLevelEntry
{
    Key list;
    u32 openWhenEmpty;
};
inline constexpr AccessLevelEntry kAccessLevels[3] = {{Key("read"), 1}, {Key("write"), 0}, {Key("admin"), 0}};

// Chunks, fields and schema attributes.
inline constexpr Key kMetaData("metadata");
inline constexpr Key kUniqueID("UniqueID");
inline constexpr Key kOwner("Owner");
inline constexpr Key kCreated("Created");
inline constexpr Key kModified("Modified");
inline constexpr Key kRelevance("relevance");
inline constexpr Key kChainAliases("chain-aliases");
inline constexpr Key kFlagRequired("required");
inline constexpr Key kDependencies("dependencies");
inline constexpr Key kExtensions("extensions");
inline constexpr Key kDefaultPath("default-path");
inline constexpr Key kID("id");
inline constexpr Key kFlags("flags");
inline constexpr Key kFlagSystem("system");
inline constexpr Key kFlagInternal("internal");
inline constexpr Key kFlagDefault("default");
inline constexpr Key kFlagChain("chain");
inline constexpr CView kProperties("Properties");
inline constexpr CView kStructure("Structure");

// The table of a database and the archive's client key.
inline constexpr Key kDataTable("Data");
inline constexpr Key kDatabaseKey(0xF47AF97Eu);
// The tag of table client data: the key of "XML".
inline constexpr Key kClientDataTag("XML");

namespace Local
{
inline constexpr WView kNamespace(L"local");
}
} // namespace Nimbrel
