#include "app/services.h"
#include "app/ui/modules/plugins_extension.h"
#include "app/ui/modules/tests/table_items_db.h"
#include "app/ui/modules/vst_presets.h"

#include "engine/plugins/plugin_record.h"
#include "nimbrel/metadata.h"
#include "nimbrel/tests/nimbrel_fixture.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/core/convert.h"
#include "strova/data/checksum.h"
#include "strova/file/path.h"
#include "strova/glx/bitmap_codecs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace Strova;
using namespace NimbrelTest;
using Tessaline::Plugins;
namespace Record = Tessaline::Engine::PluginRecord;

constexpr char kDomainName[] = "plugtest";
constexpr Key kDomain("plugtest");
constexpr u32 kPluginClass = 7;
constexpr u32 kStrictClass = 8;

const char kSchema[] = R"(<Properties extensions="Plugins;PluginsCommunity"/>
<Structure>
  <UInt64 id="InternalID"/>
  <Binary id="PluginID"/>
  <WString id="Filename"/>
  <Enum id="Format"><Tag id="VST2"/><Tag id="VST3"/></Enum>
  <CString id="Vendor"/>
  <CString id="Name"/>
  <Enum id="Category"/>
</Structure>)";
// The same class with the thumbnail required.
const char kStrictSchema[] = R"(<Properties required="Image" extensions="Plugins"/>
<Structure><UInt64 id="InternalID"/></Structure>)";

// The plug-in classes' back end; chunk requests fail.
class PluginDB final : public Testing::TableItemsDB
{
public:
    using TableItemsDB::TableItemsDB;
    Reference<Nimbrel::Request> OnGetChunks(ArrayViewOfType<const u32>, ArrayViewOfType<const Key>, const Callback&,
                                            const Callback& fail) const override
    {
        fail();
        return Reference<Nimbrel::Request>();
    }

private:
    std::string Schema() const override
    {
        return GetClassKey().value == kStrictClass ? std::string(kStrictSchema) : std::string(kSchema);
    }
};

std::string FieldText(const Data::Dynamic& metadata, Key key)
{
    const Array<u8>* field = Nimbrel::GetField(metadata, key);
    return field ? std::string(reinterpret_cast<const char*>(field->GetData()), field->GetSize()) : std::string("<none>");
}

// The identity written out by hand: djb2 of the format continued over whole identifier
// words, and djb2 of the file's base name.
u64 Identity(const std::string& format, std::vector<u32> words, const std::string& base)
{
    u32 high = format.empty() ? 5381u : Djb2(format);
    for (u32 w : words)
        high = high * 33u + w;
    return static_cast<u64>(high) << 32 | Djb2(base);
}

Reference<Data::Dynamic> ScanRecord(const char* format, std::vector<u8> pluginID, const wchar_t* path,
                                    const char* vendor, const char* name, const char* category)
{
    Reference<Data::Dynamic> record(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
    if (format) Record::SetU32(*record, Record::kFormat, Key(std::string_view(format)).value);
    Record::SetField(*record, Record::kPluginID, {pluginID.data(), u32(pluginID.size())});
    Record::SetPath(*record, {path, u32(std::wcslen(path))});
    Record::SetField(*record, Record::kVendor, {reinterpret_cast<const u8*>(vendor), u32(std::strlen(vendor))});
    Record::SetField(*record, Record::kName, {reinterpret_cast<const u8*>(name), u32(std::strlen(name))});
    Record::SetField(*record, Key("Category"), {reinterpret_cast<const u8*>(category), u32(std::strlen(category))});
    return record;
}

Plugins::Thumbnail Picture()
{
    Plugins::Thumbnail picture;
    picture.Get<0>() = System::BitmapInfo{4, 4, 2, 1};
    picture.Get<1>().SetSize(4 * 4 * 4);
    for (u32 i = 0; i < picture.Get<1>().GetSize(); ++i)
        picture.Get<1>()[i] = static_cast<u8>(i * 7);
    return picture;
}

class PluginsExtensionTest : public NimbrelFixture
{
protected:
    Reference<PluginDB> OpenPlugins(u32 classKey = kPluginClass)
    {
        Open();
        session->RegisterNamespace(kDomainName, &Nimbrel::EnumNull, &Nimbrel::Create<PluginDB>);
        Tessaline::RegisterVeskNimbrelExtensions();
        Reference<Nimbrel::Database> database = session->Retrieve(kDomain, Key(classKey));
        return Reference<PluginDB>(static_cast<PluginDB*>(database.Get()));
    }
    static Plugins& Extension(Nimbrel::Database& database)
    {
        return static_cast<Plugins&>(*database.GetExtensions()[0]);
    }
    // Adds items with these identities, in row order.
    static void AddRows(PluginDB& database, std::vector<u64> ids)
    {
        for (u64 id : ids)
        {
            Reference<Data::Dynamic> metadata(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
            Nimbrel::SetMetaData(*metadata, Nimbrel::UInt64, Tessaline::PluginsKeys::kInternalID, id, false);
            Nimbrel::Database::Chunks chunks;
            chunks.Insert(Nimbrel::kMetaData, Nimbrel::EncodeMetaData(*metadata));
            database.AddItem(chunks);
        }
    }
    static std::vector<u32> Filter(Nimbrel::Database& database, std::vector<u32> rows)
    {
        Quib::Database::Table::Results results(database.GetTable());
        for (u32 row : rows)
            results.rows.Push(row);
        Extension(database).OnFilter(results);
        return std::vector<u32>(results.rows.begin(), results.rows.end());
    }
    void SetFilterMode(Nimbrel::Database& database, u8 mode)
    {
        Quib::Detail::StoreSetting(library->GetSettings(), Tessaline::PluginsKeys::kFilterSetting, {&mode, 1});
        database.Refresh();
    }
};

TEST_F(PluginsExtensionTest, UpdateRecordWritesTheItemOfItsIdentity)
{
    Reference<PluginDB> database = OpenPlugins();
    Plugins& plugins = Extension(*database);

    // No "Format": the identity starts from the empty name's key and the item says "VST3".
    const u64 plain = Identity("", {0x44434241u}, "Synth");
    Reference<Data::Dynamic> record = ScanRecord(nullptr, {'A', 'B', 'C', 'D', 'E'}, L"/p/Synth.vst3", "Acme", "Synth", "");
    EXPECT_TRUE(plugins.UpdateRecord(plain, *record, Plugins::Thumbnail()));
    ASSERT_EQ(database->added.size(), 1u);
    const Nimbrel::Database::Chunks& chunks = database->added[0];
    EXPECT_EQ(chunks.GetSize(), 1u) << "an empty thumbnail gives no image chunk";
    Reference<Data::Dynamic> metadata = Nimbrel::DecodeMetaData(chunks.SearchValue(Nimbrel::kMetaData)->GetView());
    EXPECT_EQ(FieldText(*metadata, Key("Format")), "VST3");
    EXPECT_EQ(FieldText(*metadata, Key("Category")), "<none>") << "an empty category is not written";
    EXPECT_EQ(FieldText(*metadata, Key("Vendor")), "Acme");
    EXPECT_EQ(FieldText(*metadata, Key("Name")), "Synth");
    EXPECT_EQ(FieldText(*metadata, Key("PluginID")), "ABCDE");
    EXPECT_EQ(FieldText(*metadata, Key("Filename")), std::string("S\0y\0n\0t\0h\0", 10)) << "16 bits a character";
    u64 stored = 0;
    std::memcpy(&stored, Nimbrel::GetField(*metadata, Key("InternalID"))->GetData(), 8);
    EXPECT_EQ(stored, plain);

    // A VST2 record with a category and a thumbnail.
    const u64 vst2 = Identity("VST2", {0x01020304u}, "Delay");
    record = ScanRecord("VST2", {4, 3, 2, 1}, L"/p/Delay.so", "Acme", "Delay", "Echo");
    EXPECT_TRUE(plugins.UpdateRecord(vst2, *record, Picture()));
    ASSERT_EQ(database->added.size(), 2u);
    metadata = Nimbrel::DecodeMetaData(database->added[1].SearchValue(Nimbrel::kMetaData)->GetView());
    EXPECT_EQ(FieldText(*metadata, Key("Format")), "VST2");
    EXPECT_EQ(FieldText(*metadata, Key("Category")), "Echo");
    const Array<u8>* png = database->added[1].SearchValue(Plugins::kImage);
    ASSERT_NE(png, nullptr);
    const auto decoded = RAZ::Detail::DecodePNG(png->GetView(), 1);
    EXPECT_EQ(decoded.Get<0>().width, 4);
    EXPECT_EQ(decoded.Get<1>().GetSize(), Picture().Get<1>().GetSize());

    // The same identity again updates the item it has now.
    EXPECT_TRUE(plugins.UpdateRecord(vst2, *record, Plugins::Thumbnail()));
    EXPECT_EQ(database->added.size(), 2u);
    ASSERT_EQ(database->updatedIDs, std::vector<u32>{2u});

    // Properties of another identity write nothing.
    EXPECT_FALSE(plugins.UpdateRecord(vst2 + 1, *record, Picture()));
    EXPECT_EQ(database->added.size(), 2u);
    EXPECT_EQ(database->updated.size(), 1u);
}

TEST_F(PluginsExtensionTest, UpdateRecordTellsWhenTheDatabaseRefusesTheItem)
{
    Reference<PluginDB> database = OpenPlugins(kStrictClass);
    Messages messages(*database);
    Reference<Data::Dynamic> record = ScanRecord("VST3", {1, 0, 0, 0}, L"/p/Synth.vst3", "Acme", "Synth", "");
    const u64 id = Identity("VST3", {1u}, "Synth");
    EXPECT_FALSE(Extension(*database).UpdateRecord(id, *record, Plugins::Thumbnail()));
    EXPECT_TRUE(database->added.empty());
    EXPECT_EQ(messages.texts, std::vector<std::wstring>{L"Missing chunk"});
    EXPECT_TRUE(Extension(*database).UpdateRecord(id, *record, Picture()));
    EXPECT_EQ(database->added.size(), 1u);
}

TEST_F(PluginsExtensionTest, FindRecordScansEveryRow)
{
    Reference<PluginDB> database = OpenPlugins();
    AddRows(*database, {30, 10, 30});
    const Quib::Database::Table& table = database->GetTable();
    Plugins::Row found = Extension(*database).FindRecord(30);
    ASSERT_TRUE(found.IsValid());
    EXPECT_EQ(found.GetData(), table.GetRecords().GetData()) << "the first of two rows";
    found = Extension(*database).FindRecord(10);
    EXPECT_EQ(found.GetData(), table.GetRecords().GetData() + table.GetRecordSize());
    EXPECT_FALSE(Extension(*database).FindRecord(20).IsValid());
}

TEST_F(PluginsExtensionTest, ResultFilters)
{
    Reference<PluginDB> database = OpenPlugins();
    // Rows 0..5 with identities A B A A C B, where B < A < C.
    constexpr u64 a = 500, b = 100, c = 900;
    AddRows(*database, {a, b, a, a, c, b});
    EXPECT_EQ(Filter(*database, {5, 1, 2}), (std::vector<u32>{5, 1, 2})) << "no filter stored";

    SetFilterMode(*database, 2);
    // Each identity seen at least twice gives the first row of the whole table with it, in
    // ascending order of identity; one seen once gives nothing.
    EXPECT_EQ(Filter(*database, {5, 1, 2, 3, 4}), (std::vector<u32>{1, 0}));
    EXPECT_EQ(Filter(*database, {4, 3}), std::vector<u32>{});

    SetFilterMode(*database, 1);
    // Rows 1 and 4 (unique ids 2 and 5) have their image file.
    for (u32 uid : {2u, 5u})
    {
        const Array<wchar_t> path = database->GetChunkPath(uid, Plugins::kImage);
        File::CreatePath(File::SplitFilename(path.GetView()).Get<0>());
        const u8 byte = 1;
        ASSERT_TRUE(File::Save(path.GetView(), {&byte, 1}));
    }
    EXPECT_EQ(Filter(*database, {5, 4, 3, 1, 0}), (std::vector<u32>{5, 3, 0})) << "the incoming order stays";
}

TEST_F(PluginsExtensionTest, RegistrationsAndClassSearch)
{
    Reference<PluginDB> database = OpenPlugins();
    Tessaline::RegisterVeskNimbrelExtensions();
    using Factory = Reference<Nimbrel::Extension> (*)(Nimbrel::Database&, ArrayViewOfType<const u8>);
    const Nimbrel::Session::ExtensionEntry* plugins = session->FindExtension(Key("Plugins"));
    const Nimbrel::Session::ExtensionEntry* community = session->FindExtension(Key("PluginsCommunity"));
    ASSERT_TRUE(plugins && community);
    ASSERT_NE(plugins->Get<0>().target<Factory>(), nullptr);
    ASSERT_NE(community->Get<0>().target<Factory>(), nullptr);
    EXPECT_EQ(*plugins->Get<0>().target<Factory>(), &Tessaline::Plugins::Create);
    EXPECT_EQ(*community->Get<0>().target<Factory>(), &Tessaline::PluginsCommunity::Create);
    EXPECT_TRUE(plugins->Get<1>().Empty());

    // The schema lists both: two extensions, each of the class "Plugins", in schema order.
    ASSERT_EQ(database->GetExtensions().GetSize(), 2u);
    for (const Reference<Nimbrel::Extension>& extension : database->GetExtensions())
        EXPECT_TRUE(extension->IsKindOf(Tessaline::Plugins::kObjectType));
    EXPECT_FALSE(database->GetExtensions()[0]->IsKindOf(Tessaline::PluginsCommunity::kObjectType));
}

// The product view's start-up registers them through the editor's table, which linking
// installs; with no session it does nothing.
TEST_F(PluginsExtensionTest, TheEditorTableRegistersThemWhenASessionIsAwake)
{
    const auto registerExtensions = Tessaline::GetEditorServices().registerNimbrelExtensions;
    ASSERT_NE(registerExtensions, nullptr);
    ASSERT_EQ(Nimbrel::session, nullptr);
    registerExtensions();
    Open();
    EXPECT_EQ(session->FindExtension(Key("Plugins")), nullptr);
    registerExtensions();
    EXPECT_NE(session->FindExtension(Key("Plugins")), nullptr);
    EXPECT_NE(session->FindExtension(Key("PluginsCommunity")), nullptr);
    EXPECT_NE(session->FindExtension(Tessaline::VstPresets::kKey), nullptr);
}
} // namespace
