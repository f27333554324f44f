#include "nimbrel/database.h"
#include "nimbrel/metadata.h"
#include "nimbrel/sort.h"
#include "nimbrel/tests/nimbrel_fixture.h"
#include "quib/analytics.h"
#include "strova/core/convert.h"
#include "strova/file/path.h"
#include "strova/file/tests/support.h"
#include "strova/system/files/file_system.h"
#include "strova/system/files/system_info.h"
#include "testing/captured_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <fstream>

namespace NimbrelTest
{
namespace
{
using namespace Nimbrel;
using Table = Quib::Database::Table;

const char kItems[] = R"(<Properties required="preview;metadata;thumb" extensions="Counter;Missing;Counter"/>
<Structure>
  <CString id="Name" flags="default;chain"/>
  <Enum id="Category"><Tag id="A"/><Tag id="B"/><Tag id="C"/></Enum>
  <Tags id="Tags"/>
  <UInt32 id="Size"/>
  <Sound id="Ignored"/>
</Structure>)";

// The names as records of a temporary copy of the table, sorted by its sort column.
std::vector<std::string> SortedNames(TestDB& database, const std::vector<std::string>& names)
{
    Reference<Table> table = database.GetTable().CreateTemporary(false);
    for (const std::string& name : names)
    {
        Data::Dynamic metadata;
        SetMetaData(metadata, CString, Key("Name"), CView(name.data(), u32(name.size())), false);
        Record record = table->AddRecord();
        MetaDataToRecord(metadata, record);
    }
    const Quib::Database::Column* column = GetSortColumn(*table);
    if (!column) return {};
    Sort(*table, *column);
    std::vector<std::string> order;
    for (u32 row = 0; row < table->GetRecordCount(); ++row)
    {
        RowText text = GetString(*table, row, *column);
        order.emplace_back(reinterpret_cast<const char*>(text.data), text.count);
    }
    return order;
}

class DatabaseTest : public NimbrelFixture
{
protected:
    Reference<TestDB> OpenItems(u32 classKey = 1)
    {
        Open();
        TestDB::schemas[classKey] = kItems;
        return RetrieveTest(classKey);
    }
};

Database::Chunks WithMetaData(const Data::Dynamic& metadata)
{
    Database::Chunks chunks;
    chunks.Insert(kMetaData, EncodeMetaData(metadata));
    chunks.Insert(Key("preview"), Array<u8>());
    chunks.Insert(Key("thumb"), Array<u8>());
    return chunks;
}

TEST_F(DatabaseTest, SchemaBecomesTheTableStructure)
{
    Reference<TestDB> database = OpenItems();
    const Table& table = database->GetTable();
    ASSERT_EQ(table.GetColumns().GetSize(), 5u) << "an element of no data type is skipped";
    const Quib::Database::Column& id = *table.GetColumns()[0];
    const ColumnData& idData = *GetColumnData(id);
    EXPECT_EQ(id.GetKey(), kUniqueID);
    EXPECT_EQ(id.GetType(), 4);
    EXPECT_EQ(idData.type, UInt32);
    EXPECT_EQ(std::string(idData.name.GetData(), idData.name.GetSize()), "UniqueID");
    ASSERT_EQ(idData.flags.GetSize(), 2u);
    EXPECT_EQ(idData.flags[0], kFlagSystem);
    EXPECT_EQ(idData.flags[1], kFlagInternal);

    const Quib::Database::Column& name = *table.GetColumns()[1];
    EXPECT_EQ(name.GetKey(), Key("Name"));
    EXPECT_EQ(name.GetType(), 0);
    EXPECT_EQ(GetDataType(name), CString);
    EXPECT_TRUE(GetColumnData(name)->CheckFlag(kFlagDefault));
    EXPECT_TRUE(GetColumnData(name)->CheckFlag(kFlagChain));

    const ColumnData& category = *GetColumnData(*table.GetColumns()[2]);
    std::vector<u32> keys;
    for (const auto& entry : category.IterateTags())
        keys.push_back(entry.key.value);
    std::vector<u32> sorted = {Key("A").value, Key("B").value, Key("C").value};
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(keys, sorted) << "tags in ascending key order";
}

TEST_F(DatabaseTest, InitaliseSetsTheChecksumAndEmptiesTheTable)
{
    Reference<TestDB> database = OpenItems();
    database->GetTable().AddRecord();
    database->Initalise(*ParseSchema(kItems), 1234);
    EXPECT_EQ(database->GetSchemaHash(), 1234u);
    EXPECT_EQ(database->GetTable().GetRecordCount(), 0u);
    Array<u8> structure;
    Quib::Database::Private::EncodeStructure(database->GetTable(), structure);
    EXPECT_EQ(Hex(structure.GetView().Sub(0, 4)), "7633880B");

    // The structure survives its own round trip, tag tables included.
    Reference<Table> copy = database->GetTable().CreateTemporary(false);
    EXPECT_EQ(GetColumnData(*copy->GetColumns()[2])->tags.GetSize(), 3u);
    EXPECT_EQ(GetTableData(*copy).schemaHash, 1234u);
}

TEST_F(DatabaseTest, TagsJoinTheTableOnce)
{
    Reference<TestDB> database = OpenItems();
    ColumnData& category = *GetColumnData(const_cast<Quib::Database::Column&>(*database->GetTable().GetColumns()[2]));
    const u32 revision = database->GetTable().GetRevision();
    EXPECT_EQ(category.AquireTag("D"), Key("D").value);
    EXPECT_GT(database->GetTable().GetRevision(), revision);
    const u32 after = database->GetTable().GetRevision();
    EXPECT_EQ(category.AquireTag("D"), Key("D").value);
    EXPECT_EQ(database->GetTable().GetRevision(), after);
    EXPECT_EQ(category.tags.GetSize(), 4u);
    EXPECT_EQ(category.AquireTag(""), 5381u);
    EXPECT_EQ(category.AquireTag(""), 5381u);
    EXPECT_EQ(category.tags.GetSize(), 5u);
}

TEST_F(DatabaseTest, ColumnClientDataFromDamagedBytesEndsWhereTheBytesEnd)
{
    Reference<TestDB> database = OpenItems();
    Table& table = database->GetTable();
    auto decode = [&](const Array<u8>& bytes, ColumnData& into)
    {
        Data::Decoder decoder(bytes.GetView());
        // Decode through a column whose client data is the object under test.
        Reference<Table> scratch = table.CreateTemporary(false);
        Quib::Database::Column& target = const_cast<Quib::Database::Column&>(*scratch->GetColumns()[2]);
        ColumnData::Decode(target, decoder);
        into.type = GetColumnData(target)->type;
        into.name = GetColumnData(target)->name;
        into.flags = GetColumnData(target)->flags;
        into.tags = GetColumnData(target)->tags;
    };
    auto encoded = [](DataType type, const std::string& name, std::vector<u32> flags, u32 tagCount,
                      std::string tail)
    {
        Array<u8> bytes;
        Data::Encoder encoder(bytes);
        encoder.Append(DataTypeKey(type).value);
        encoder.Append(static_cast<u16>(name.size()));
        encoder.Append(name.data(), u32(name.size()));
        encoder.Append(u32(flags.size()));
        for (u32 f : flags)
            encoder.Append(f);
        encoder.Append(tagCount);
        encoder.Append(tail.data(), u32(tail.size()));
        return bytes;
    };
    ColumnData out(table);
    decode(encoded(Tags, "T", {1, 2}, 1, std::string("\x05\x00\x00\x00\x01\x00x", 7)), out);
    EXPECT_EQ(out.type, Tags);
    EXPECT_EQ(out.flags.GetSize(), 2u);
    EXPECT_EQ(out.tags.GetSize(), 1u);

    decode(encoded(Tags, "T", {1}, 1000000, std::string("\x05\x00\x00\x00\x01\x00x", 7)), out);
    EXPECT_EQ(out.tags.GetSize(), 0u) << "a count past the bytes reads no tags";

    decode(encoded(CString, "Name", {}, 9, ""), out);
    EXPECT_EQ(out.type, CString) << "only Enum and Tags columns carry a tag table";
    EXPECT_EQ(out.tags.GetSize(), 0u);

    Array<u8> truncated = encoded(Enum, "Long name", {}, 0, "");
    truncated.SetSize(7);
    decode(truncated, out);
    EXPECT_TRUE(out.name.Empty()) << "a name past the bytes is not read";

    Array<u8> unknown = encoded(Enum, "E", {}, 0, "");
    unknown[0] ^= 0x55;
    decode(unknown, out);
    EXPECT_EQ(out.type, kNoType);
}

TEST_F(DatabaseTest, FoldersAndFiles)
{
    Reference<TestDB> database = OpenItems();
    const std::string chunk = Narrow(database->GetChunkPath(1, kMetaData).GetView());
    EXPECT_TRUE(chunk.ends_with("/test/content/01000000/01000000/a6191f88")) << chunk;
    EXPECT_TRUE(std::filesystem::is_directory(Narrow(database->GetContentFolder().GetView())));

    EXPECT_EQ(Narrow(UidToWString(0x12345678u).GetView()), "78563412");
    EXPECT_TRUE(Narrow(Database::Private::InitalisePath(L"local", Key(1u)).GetView()).ends_with("local/db/01000000/64bit.dat"));
    Quib::Analytics::Detail::g_applicationType = 1;
    const std::string vst = Narrow(Database::Private::InitalisePath(L"local", Key(1u)).GetView());
    Quib::Analytics::Detail::g_applicationType = 0;
    EXPECT_TRUE(vst.ends_with("local/db/01000000/64bitVst.dat")) << vst;
}

class Counter final : public Extension
{
public:
    explicit Counter(int n) : number(n) {}
    int number;
};

TEST_F(DatabaseTest, RequiredChunksExtensionsAndMessages)
{
    Nimbrel::Session& s = Open();
    int made = 0;
    const u8 parameters[] = {1, 2};
    Array<u8> buffer(ArrayViewOfType<const u8>(parameters, 2));
    s.RegisterExtension(Key("Counter"),
                        [&made](Database&, ArrayViewOfType<const u8> bytes)
                        {
                            EXPECT_EQ(bytes.GetSize(), 2u);
                            EXPECT_EQ(bytes[1], 2) << "the registered bytes are a copy";
                            return Reference<Extension>(new (*Strova::Detail::kStandardAllocator) Counter(++made));
                        },
                        buffer.GetView());
    buffer[1] = 9;
    TestDB::schemas[1] = kItems;
    Reference<TestDB> database = RetrieveTest(1);
    const Array<Key>& required = database->GetRequiredChunks();
    ASSERT_EQ(required.GetSize(), 3u);
    EXPECT_EQ(required[0], Key("preview"));
    EXPECT_EQ(required[1], Key("thumb"));
    EXPECT_EQ(required[2], kMetaData);
    ASSERT_EQ(database->GetExtensions().GetSize(), 2u);
    EXPECT_EQ(static_cast<Counter&>(*database->GetExtensions()[1]).number, made);

    Messages messages(*database);
    database->Refresh();
    const std::wstring missing = L"Extension not found " + std::wstring(UidToWString(Key("Missing").value).GetData(), 8);
    EXPECT_EQ(std::count(messages.texts.begin(), messages.texts.end(), missing), 1);

    messages.texts.clear();
    Data::Dynamic metadata;
    SetMetaData(metadata, CString, Key("Name"), Array<char>("x"), false);
    Database::Chunks chunks = WithMetaData(metadata);
    chunks.Remove(chunks.Search(kMetaData));
    database->AddItem(chunks);
    EXPECT_EQ(messages.texts, std::vector<std::wstring>{L"Missing chunk"});
    EXPECT_EQ(database->added, 0u);
    database->AddItem(WithMetaData(metadata));
    EXPECT_EQ(database->added, 1u);

    std::filesystem::create_directories(Narrow(database->GetItemFolder(3).GetView()));
    const std::string thumb = Narrow(database->GetChunkPath(3, Key("thumb")).GetView());
    std::ofstream(thumb) << "x";
    messages.texts.clear();
    database->access = kWrite;
    database->UpdateItem(3, WithMetaData(metadata));
    EXPECT_EQ(messages.texts, std::vector<std::wstring>{L"Access Denied"}) << "a writer who does not own it";
    EXPECT_TRUE(std::filesystem::exists(thumb));
    database->owned = 3;
    database->UpdateItem(3, WithMetaData(metadata));
    database->owned = 0;
    database->access = kAdmin;
    database->UpdateItem(3, WithMetaData(metadata));
    EXPECT_EQ(database->updated, (std::vector<u32>{3, 3}));
    EXPECT_FALSE(std::filesystem::exists(thumb)) << "stale chunk files go before the update";
}

TEST_F(DatabaseTest, RecordConversion)
{
    Reference<TestDB> database = OpenItems();
    Table& table = database->GetTable();
    Record record = table.AddRecord();
    const u32 id = 77;
    std::memcpy(record.GetData(), &id, 4);

    Data::Dynamic metadata;
    SetMetaData(metadata, UInt32, kUniqueID, u32(5), false);
    SetMetaData(metadata, CString, Key("Name"), Array<char>("Pad"), false);
    SetMetaData(metadata, Enum, Key("Category"), Array<char>("Brass"), false);
    TagList tags;
    tags.Push("warm");
    tags.Push("A");
    SetMetaData(metadata, Tags, Key("Tags"), tags.GetView(), false);
    SetMetaData(metadata, UInt32, Key("Size"), u32(9), false);
    MetaDataToRecord(metadata, record);

    u32 stored;
    std::memcpy(&stored, table.GetRecord(0).GetData(), 4);
    EXPECT_EQ(stored, 77u) << "metadata never overwrites the unique id";
    EXPECT_EQ(GetColumnData(*table.GetColumns()[2])->tags.GetSize(), 4u) << "an unseen label joins the tag table";

    Reference<Data::Dynamic> back = RecordToMetaData(ConstRecord(table, table.GetRecord(0).GetData(), true));
    EXPECT_EQ(Hex(GetField(*back, Key("Category"))->GetView()), "4272617373");
    EXPECT_EQ(Hex(GetField(*back, Key("Name"))->GetView()), "506164");
    EXPECT_EQ(Hex(GetField(*back, Key("Tags"))->GetView()), "02047761726D0141");
    EXPECT_EQ(Hex(GetField(*back, kUniqueID)->GetView()), "4D000000");

    // A stored tag key the column does not know reads as an empty label and is left out.
    const Quib::Database::Column& tagsColumn = *table.GetColumns()[3];
    ConstRecord stored0(table, table.GetRecord(0).GetData(), true);
    u32 reference;
    std::memcpy(&reference, stored0.GetData() + tagsColumn.GetOffset(), 4);
    const u32 unknown = 12345;
    std::memcpy(const_cast<u8*>(table.GetData(reference).GetData()), &unknown, 4);
    TagList read = GetTags(stored0, tagsColumn);
    ASSERT_EQ(read.GetSize(), 2u);
    EXPECT_TRUE(read[0].Empty());
    EXPECT_EQ(Hex(GetField(*RecordToMetaData(stored0), Key("Tags"))->GetView()), "010141");
    EXPECT_EQ(std::string(GetEnum(stored0, *table.GetColumns()[2]).GetData(), 5), "Brass");
    EXPECT_TRUE(GetRecordByUniqueID(table, 77).IsValid());
    EXPECT_FALSE(GetRecordByUniqueID(table, 78).IsValid());

    const u32 heap = table.GetHeap().GetSize();
    for (int i = 0; i < 5; ++i)
    {
        Record again = table.GetRecord(0);
        MetaDataToRecord(metadata, again);
    }
    EXPECT_EQ(table.GetHeap().GetSize(), heap) << "rewriting the same metadata reuses its blocks";

    Data::Dynamic cleared;
    Record last = table.GetRecord(0);
    MetaDataToRecord(cleared, last);
    Reference<Data::Dynamic> empty = RecordToMetaData(ConstRecord(table, table.GetRecord(0).GetData(), true));
    EXPECT_EQ(GetField(*empty, Key("Name")), nullptr);
    EXPECT_EQ(GetField(*empty, Key("Category")), nullptr) << "no value for an absent field";
    EXPECT_EQ(Hex(GetField(*empty, Key("Size"))->GetView()), "00000000");
}

// A text past what a heap block holds is cut where a character ends: no UTF-8 sequence and
// no UTF-16 pair is left half in the record.
TEST_F(DatabaseTest, LongTextsAreCutAfterAWholeCharacter)
{
    Open();
    TestDB::schemas[2] = "<Properties/><Structure><CString id=\"Name\"/><WString id=\"Title\"/></Structure>";
    Reference<TestDB> database = RetrieveTest(2);
    Table& table = database->GetTable();
    const struct
    {
        std::string name;      // UTF-8
        std::u16string title;  // UTF-16
        u32 nameBytes, titleBytes;
    } cases[] = {
        // é is two bytes: 65,535 would end inside one.
        {[] { std::string s; for (int i = 0; i < 40000; ++i) s += "\xC3\xA9"; return s; }(),
         [] { std::u16string s; for (int i = 0; i < 20000; ++i) s += u"\U0001D11E"; return s; }(), 65534, 65532},
        // One ASCII byte first: the cut falls after a whole é, and the pairs start one unit on.
        {[] { std::string s = "a"; for (int i = 0; i < 40000; ++i) s += "\xC3\xA9"; return s; }(),
         [] { std::u16string s = u"a"; for (int i = 0; i < 20000; ++i) s += u"\U0001D11E"; return s; }(), 65535, 65534},
        // Four-byte characters: 65,532 bytes hold 16,383 of them.
        {[] { std::string s; for (int i = 0; i < 20000; ++i) s += "\xF0\x9D\x84\x9E"; return s; }(), u"", 65532, 0},
        // Short texts stay whole.
        {"Caf\xC3\xA9", u"\U0001D11E", 5, 4},
    };
    for (const auto& c : cases)
    {
        Data::Dynamic metadata;
        SetMetaData(metadata, CString, Key("Name"), CView(c.name.data(), u32(c.name.size())), false);
        SetMetaData(metadata, Binary, Key("Title"),
                    ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(c.title.data()), u32(2 * c.title.size())), false);
        Record record = table.AddRecord();
        MetaDataToRecord(metadata, record);
        const ConstRecord view(table, record.GetData(), true);
        const ArrayViewOfType<const u8> name = GetRecordBlock(view, *table.FindColumn(Key("Name")));
        const ArrayViewOfType<const u8> title = GetRecordBlock(view, *table.FindColumn(Key("Title")));
        EXPECT_EQ(name.size, c.nameBytes);
        EXPECT_EQ(title.size, c.titleBytes);
        EXPECT_TRUE(std::string(reinterpret_cast<const char*>(name.data), name.size) == c.name.substr(0, c.nameBytes));
    }
}

TEST_F(DatabaseTest, ApplyChangesMergesTagsAndFields)
{
    Reference<TestDB> database = OpenItems();
    auto tagged = [](std::vector<const char*> names)
    {
        Reference<Data::Dynamic> metadata(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
        TagList tags;
        for (const char* name : names)
            tags.Push(CView(name, u32(std::strlen(name))));
        SetMetaData(*metadata, Tags, Key("Tags"), tags.GetView(), false);
        return metadata;
    };
    Reference<Data::Dynamic> target = tagged({"y"});
    EXPECT_TRUE(ApplyChanges(*database, *tagged({"x", "y"}), Data::Dynamic(), *target));
    EXPECT_EQ(Hex(GetField(*target, Key("Tags"))->GetView()), "0201790178");
    EXPECT_FALSE(ApplyChanges(*database, Data::Dynamic(), *tagged({"z"}), *target));
    EXPECT_TRUE(ApplyChanges(*database, Data::Dynamic(), *tagged({"x", "y"}), *target));
    EXPECT_EQ(GetField(*target, Key("Tags")), nullptr);

    Data::Dynamic clear;
    SetMetaData(clear, UInt32, Key("Size"), u32(0), false);
    EXPECT_FALSE(ApplyChanges(*database, Data::Dynamic(), clear, *target));
    SetMetaData(*target, UInt32, Key("Size"), u32(3), false);
    EXPECT_TRUE(ApplyChanges(*database, Data::Dynamic(), clear, *target));
    EXPECT_EQ(GetField(*target, Key("Size")), nullptr);
}

TEST_F(DatabaseTest, ChainsAreLabelledByNameOrAlias)
{
    Open();
    TestDB::schemas[1] = R"(<Properties chain-aliases="Name=Title;Size;Sub=Never"/>
<Structure><CString id="Name"/><CString id="Sub" flags="chain"/><UInt32 id="Size"/></Structure>)";
    Reference<TestDB> database = RetrieveTest(1);
    auto labels = [&](std::vector<DataType> types)
    {
        std::map<std::string, std::string> out;
        for (const auto& entry : GetChains(*database, ArrayViewOfType<const DataType>(types.data(), u32(types.size()))))
        {
            const ColumnData& data = *GetColumnData(*entry.key);
            out[std::string(data.name.GetData(), data.name.GetSize())] = Narrow(entry.value.GetView());
        }
        return out;
    };
    EXPECT_EQ(labels({}), (std::map<std::string, std::string>{{"Name", "Title"}, {"Size", "Size"}, {"UniqueID", "UniqueID"}}));
    EXPECT_EQ(labels({UInt32}), (std::map<std::string, std::string>{{"Size", "Size"}, {"UniqueID", "UniqueID"}}));

    // Names and aliases are UTF-8: the labels hold their characters.
    TestDB::schemas[2] = "<Properties chain-aliases=\"Size=Gr\xC3\xB6\xC3\x9F" "e\"/>"
                         "<Structure><CString id=\"Cat\xC3\xA9gorie\"/><UInt32 id=\"Size\"/></Structure>";
    Reference<TestDB> accented = RetrieveTest(2);
    std::set<std::wstring> wide;
    for (const auto& entry : GetChains(*accented, ArrayViewOfType<const DataType>(nullptr, 0)))
        wide.emplace(entry.value.begin(), entry.value.end());
    EXPECT_EQ(wide, (std::set<std::wstring>{L"Cat\u00E9gorie", L"Gr\u00F6\u00DFe", L"UniqueID"}));
}

TEST_F(DatabaseTest, SortsTextCaseInsensitivelyWithPrefixesFirst)
{
    Reference<TestDB> database = OpenItems();
    std::vector<std::string> order = SortedNames(*database, {"b", "abc", "A", "a", "ab", "B"});
    auto lower = [](std::string s) { for (char& c : s) c = char(std::tolower(c)); return s; };
    for (std::string& s : order)
        s = lower(s);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "a", "ab", "abc", "b", "b"}));
}

// Narrow text is UTF-8: the order is that of its characters, case folded up to 255, so an
// accented capital sorts beside its small letter and two letters never fold into one.
TEST_F(DatabaseTest, SortsUtf8TextByItsCharacters)
{
    Reference<TestDB> database = OpenItems();
    // Éb, éa, Êc, Úb, Êa, zed, 日, ā, Ú, Ê
    const std::vector<std::string> names = {"\xC3\x89" "b", "\xC3\xA9" "a", "\xC3\x8A" "c", "\xC3\x9A" "b", "\xC3\x8A" "a",
                                            "zed", "\xE6\x97\xA5", "\xC4\x81", "\xC3\x9A", "\xC3\x8A"};
    EXPECT_EQ(SortedNames(*database, names), (std::vector<std::string>{"zed", "\xC3\xA9" "a", "\xC3\x89" "b", "\xC3\x8A", "\xC3\x8A" "a",
                                               "\xC3\x8A" "c", "\xC3\x9A", "\xC3\x9A" "b", "\xC4\x81", "\xE6\x97\xA5"}));
}

TEST_F(DatabaseTest, SortColumnChangesOnlyForText)
{
    Reference<TestDB> database = OpenItems();
    Messages messages(*database);
    const u32 refreshes = database->GetRefreshCount();
    database->SetSortColumnID(Key("Category"));
    EXPECT_EQ(database->GetSortColumn()->GetKey(), Key("Name")) << "only text columns sort";
    EXPECT_GT(database->GetRefreshCount(), refreshes);
    const u32 again = database->GetRefreshCount();
    database->SetSortColumnID(Key("Category"));
    EXPECT_EQ(database->GetRefreshCount(), again) << "the current key changes nothing";
}

// The schema, the columns and every record's fields (heap blocks by their bytes), so that two
// tables compare equal whatever their heaps' layout.
std::string Describe(const Table& table)
{
    std::string out = "schema " + std::to_string(GetTableData(table).schemaHash) + ", columns";
    for (const Reference<Quib::Database::Column>& column : table.GetColumns())
        out += " " + Narrow(UidToWString(column->GetKey().value).GetView());
    for (u32 row = 0; row < table.GetRecordCount(); ++row)
    {
        out += "\n";
        for (const Reference<Quib::Database::Column>& column : table.GetColumns())
        {
            ArrayViewOfType<const u8> field = table.GetField(row, *column);
            if (column->GetType() != 0 || field.GetSize() != 4)
            {
                out += Hex(field) + " ";
                continue;
            }
            u32 reference = 0;
            std::memcpy(&reference, field.GetData(), 4);
            ArrayViewOfType<const u8> block = table.GetData(reference);
            out += "[" + std::string(reinterpret_cast<const char*>(block.GetData()), block.GetSize()) + "] ";
        }
    }
    return out;
}

// A record edit and a schema change with the file size capped at each offset of the file they
// write: a write that fails fails the call, is logged and told, and leaves the table in memory
// as the file has it; the file reopens with the old content or the new, never a mix, also once
// the database was closed on the full disk.
TEST_F(DatabaseTest, AFailedCommitFailsTheCallAndKeepsTheTableAsTheFileHasIt)
{
    const std::string small = R"(<Structure><CString id="Name"/><UInt32 id="Size"/></Structure>)";
    std::string wider = small;
    wider.insert(wider.find("</Structure>"), R"(<UInt32 id="Rating"/>)");
    auto named = [](Table& table, u32 row, const std::string& name, u32 size)
    {
        Data::Dynamic metadata;
        SetMetaData(metadata, CString, Key("Name"), View(name), false);
        SetMetaData(metadata, UInt32, Key("Size"), size, false);
        Record record = row < table.GetRecordCount() ? table.GetRecord(row) : table.AddRecord();
        MetaDataToRecord(metadata, record);
    };
    struct Case
    {
        const char* name;
        std::function<bool(TestDB&)> change;
    } cases[] = {
        {"a record edit",
         [&](TestDB& database)
         {
             Reference<Table> edit = database.GetTable().CreateTemporary(true);
             named(*edit, 1, "Bravo, renamed to a name that needs a new block", 99);
             return database.SwapContent(*edit);
         }},
        {"a schema change", [&](TestDB& database) { return database.Initalise(*ParseSchema(wider), 4321); }},
    };

    Open();
    TestDB::schemas[1] = small;
    // The file of the database, in the folder that the support path names at the call.
    auto path = [] { return Narrow(Database::Private::InitalisePath(L"test", Key(1u)).GetView()); };
    auto read = [](const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto write = [&path](const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(path()).parent_path());
        std::ofstream(path(), std::ios::binary | std::ios::trunc) << bytes;
    };
    // Made directly, so that no synchronisation changes what the file holds.
    auto open = [this]()
    { return Reference<TestDB>(new (*Strova::Detail::kStandardAllocator) TestDB(*session, kTestDomain, Key(1u))); };
    // The database goes with the session's next purge.
    auto close = [this](Reference<TestDB>& database)
    {
        database = Reference<TestDB>();
        Nimbrel::Session::OnPurge(session.Get());
        return session->Search(kTestDomain, Key(1u)) == nullptr;
    };
    auto reopened = [&](const std::string& bytes)
    {
        write(bytes);
        Reference<TestDB> again = open();
        const std::string found = Describe(again->GetTable());
        return close(again) ? found : "still open";
    };
    Reference<TestDB> database = RetrieveTest(1);
    {
        Reference<Table> filled = database->GetTable().CreateTemporary(false);
        named(*filled, 0, "Alpha", 1);
        named(*filled, 1, "Bravo", 2);
        named(*filled, 2, "Charlie", 3);
        ASSERT_TRUE(database->SwapContent(*filled));
    }
    const std::string before = Describe(database->GetTable());
    ASSERT_TRUE(close(database));
    const std::string start = read(path());
    ASSERT_FALSE(start.empty());

    for (const Case& c : cases)
    {
        write(start);
        database = open();
        ASSERT_TRUE(c.change(*database)) << c.name;
        const std::string after = Describe(database->GetTable());
        ASSERT_NE(after, before) << c.name;
        const std::uintmax_t end = std::filesystem::file_size(path());
        ASSERT_TRUE(close(database));
        ASSERT_EQ(reopened(read(path())), after) << c.name;
        // Every file write is synced: the offsets are shared out among children, each with a
        // support folder of its own.
        constexpr unsigned kChildren = 8;
        const std::string fault = FileTesting::InChildren(
            kChildren,
            [&](unsigned child) -> std::string
            {
                System::Detail::SetPath(
                    System::kPathUserSupport,
                    ToWString(View(Home("child" + std::to_string(child) + "/"))).GetView());
                for (std::uintmax_t limit = child; limit <= end; limit += kChildren)
                {
                    const std::string at = std::string(c.name) + " at " + std::to_string(limit) + ": ";
                    write(start);
                    Reference<TestDB> capped = open();
                    Messages messages(*capped);
                    Testing::CapturedChannel channel(log);
                    if (!FileTesting::Cap(limit)) return at + "no cap";
                    const bool written = c.change(*capped);
                    const std::string memory = Describe(capped->GetTable());
                    const std::string left = read(path());
                    const bool closed = close(capped);
                    FileTesting::Uncap();
                    if (limit == end && !written) return at + "failed with room enough";
                    if (!closed) return at + "still open";
                    if (memory != (written ? after : before))
                        return at + (written ? "memory is not what was written" : "memory is not what the file has");
                    const bool told = std::count(messages.texts.begin(), messages.texts.end(),
                                                 std::wstring(Database::Private::kNotWritten.data)) == 1;
                    if (told == written) return at + (written ? "a success was told as a failure" : "the failure was not told");
                    if ((channel.Count("database not written") == 1) == written)
                        return at + (written ? "a success was logged as a failure" : "the failure was not logged");
                    // The file as the call left it, and as the closing left it.
                    for (const std::string& bytes : {left, read(path())})
                    {
                        const std::string found = reopened(bytes);
                        if (found != (written ? after : before))
                            return at + (found == before ? "the file is old" : found == after ? "the file is new" : "the file is a mix");
                    }
                }
                return "";
            });
        EXPECT_EQ(fault, "") << c.name;
    }
}

TEST_F(DatabaseTest, DependencyCycleSynchronisesEachOnce)
{
    Open();
    TestDB::schemas[1] = "<Properties dependencies=\"2\"/>";
    TestDB::schemas[2] = "<Properties dependencies=\"1\"/>";
    Reference<TestDB> a = RetrieveTest(1);
    ASSERT_EQ(a->GetDependencies().GetSize(), 1u);
    Database& b = *a->GetDependencies()[0];
    ASSERT_EQ(b.GetDependencies().GetSize(), 1u);
    EXPECT_EQ(b.GetDependencies()[0].Get(), a.Get());

    TestDB::synchronised.clear();
    a->Synchronise();
    EXPECT_EQ(TestDB::synchronised[1], 1);
    EXPECT_EQ(TestDB::synchronised[2], 1);
    a->Rebuild();
    a->ClearCache();
}
} // namespace
} // namespace NimbrelTest
