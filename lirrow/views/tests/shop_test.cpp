// The shop over a real catalogue and item database of the data layer's test namespace:
// which catalogue records it collects, how items are filtered by them, and the lookups.
#include "lirrow/library.h"
#include "lirrow/views/shop.h"
#include "lirrow/views/tests/test_view.h"
#include "nimbrel/metadata.h"
#include "quib/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
using namespace NimbrelTest;
namespace Lirrow = Tessaline::Lirrow;
using Lirrow::Shop;

constexpr u32 kCatalogue = 0x5C01;
constexpr u32 kItems = 0x5C02;
constexpr u32 kSoundPack = Key("SoundPack");
constexpr u32 kEngine = Key("Engine");

// One catalogue record to be. The type defaults to a sound pack, so a test spells out only the
// volume, name, relevance and product id it is about.
struct Product
{
    std::string volume, name;
    std::vector<u32> relevance;
    u32 productID = 0;
    u32 type = kSoundPack;
};

class ShopModel : public LirrowViewsTest::ToolkitFixture
{
protected:
    void SetUp() override
    {
        ToolkitFixture::SetUp();
        // The schemas are stored under the ids by which the databases are then retrieved. Volume
        // is text in the catalogue but a UInt32 in the items, because an item holds only the Djb2
        // hash of its volume's text.
        TestDB::schemas[kCatalogue] = "<Properties/><Structure><CString id=\"Volume\"/><CString id=\"Name\"/>"
                                      "<UInt32 id=\"Type\"/><ArrayUInt32 id=\"Relevance\"/><UInt32 id=\"ProductID\"/>"
                                      "<CString id=\"ContentURL\"/></Structure>";
        TestDB::schemas[kItems] = "<Properties/><Structure><CString id=\"Name\"/><UInt32 id=\"Volume\"/></Structure>";
        catalogue = RetrieveTest(kCatalogue);
        items = RetrieveTest(kItems);
    }
    void TearDown() override
    {
        // The shop was built on references to both databases, so it goes before them.
        shop = Reference<Shop>();
        items = Reference<TestDB>();
        catalogue = Reference<TestDB>();
        ToolkitFixture::TearDown();
    }

    // Builds the shop over the fixture's two databases and keeps it in the fixture, so the
    // returned reference lasts until the next MakeShop or TearDown. The items schema must have a
    // Volume column, since the result of the column lookup is dereferenced unchecked.
    Shop& MakeShop()
    {
        shop = new (*Strova::Detail::kStandardAllocator)
            Shop(*catalogue, *items, *Nimbrel::GetColumnByID(items->GetTable(), Lirrow::kVolume));
        return *shop;
    }

    // Appends one record for each product, passing the values through a Dynamic keyed by column
    // id. It can be called again in the same test: the ids go on counting and don't start over.
    void AddProducts(const std::vector<Product>& products)
    {
        Quib::Database::Table& table = catalogue->GetTable();
        for (const Product& p : products)
        {
            Data::Dynamic metadata;
            Nimbrel::SetMetaData(metadata, Nimbrel::CString, Lirrow::kVolume, Array<char>(View(p.volume)), false);
            Nimbrel::SetMetaData(metadata, Nimbrel::CString, Lirrow::kName, Array<char>(View(p.name)), false);
            Nimbrel::SetMetaData(metadata, Nimbrel::UInt32, Lirrow::kType, p.type, false);
            Nimbrel::SetMetaData(metadata, Nimbrel::ArrayUInt32, Key("Relevance"),
                                 Array<u32>(ArrayViewOfType<const u32>(p.relevance.data(), u32(p.relevance.size()))),
                                 false);
            Nimbrel::SetMetaData(metadata, Nimbrel::UInt32, Lirrow::kProductID, p.productID, false);
            Nimbrel::Record record = table.AddRecord();
            Nimbrel::MetaDataToRecord(metadata, record);
            // The unique id sits in the table's first column.
            const u32 unique = ++nextUnique;
            std::memcpy(record.GetData() + table.GetColumns()[0]->GetOffset(), &unique, 4);
        }
        // Marked once, after the last record is complete. AChangedTableRebuildsTheList depends on
        // the shop noticing such a change by itself.
        table.MarkChanged();
    }

    // Items named by their volume texts.
    void AddItems(const std::vector<std::string>& volumes)
    {
        Quib::Database::Table& table = items->GetTable();
        for (const std::string& volume : volumes)
        {
            Data::Dynamic metadata;
            Nimbrel::SetMetaData(metadata, Nimbrel::CString, Lirrow::kName, Array<char>(View("item of " + volume)), false);
            // The same hash that FindByVolume is asked with, which is how an item and its
            // catalogue record meet.
            Nimbrel::SetMetaData(metadata, Nimbrel::UInt32, Lirrow::kVolume, u32(Djb2(volume)), false);
            Nimbrel::Record record = table.AddRecord();
            Nimbrel::MetaDataToRecord(metadata, record);
        }
        table.MarkChanged();
    }

    // The volumes of the items the shop lets through, in order.
    std::vector<std::string> Filtered(const std::vector<std::string>& volumes)
    {
        const Quib::Database::Table& table = items->GetTable();
        Quib::Database::Table::Results results(table);
        // The default filter fills the results first, and OnFilter then narrows them in place.
        Quib::Database::Table::DefaultFilter(nullptr, table, results);
        shop->OnFilter(results);
        std::vector<std::string> out;
        for (u32 row : results.rows)
        {
            // A row yields only the hash, so the text is found again by hashing each candidate. A
            // row that passes the filter but whose volume isn't among the candidates drops out
            // silently, so callers must list every volume they added.
            const u32 key = shop->GetItemVolume(table, row);
            for (const std::string& volume : volumes)
                if (Djb2(volume) == key) out.push_back(volume);
        }
        return out;
    }

    // Looks a record up by the hash of its volume. A dash stands for no record, which keeps the
    // comparisons in the tests plain strings.
    std::string NameOfVolume(const std::string& volume) const
    {
        const Shop::Library* found = shop->FindByVolume(Djb2(volume));
        return found ? std::string(found->name.GetData(), found->name.GetSize()) : "-";
    }

    // A record may name the running product in its relevance by id or by the hash of its name.
    // Both forms are tested.
    static u32 Running() { return QuibTest::kProductID; }
    static u32 RunningName() { return Djb2("Tessaline"); }

    Reference<TestDB> catalogue, items;
    Reference<Shop> shop;
    u32 nextUnique = 100;
};

TEST_F(ShopModel, RecordsAreCollectedByTheirRelevanceToTheRunningProduct)
{
    // RunningName hashes this literal, so with another product name the "ByName" case would fail
    // for the wrong reason.
    ASSERT_EQ(std::string(Quib::global->GetProductName().GetData(), Quib::global->GetProductName().GetSize()),
              "Tessaline");
    AddProducts({
        {"Empty", "No relevance", {}, 1},
        {"ById", "By id", {7, Running()}, 2},
        {"ByName", "By name", {RunningName()}, 3},
        {"Other", "Another product's", {7, 8}, 4},
        {"Twice", "First of two", {Running()}, 5},
        {"Twice", "Second of two", {Running()}, 6},
    });
    const std::vector<std::string> volumes = {"Empty", "ById", "ByName", "Other", "Twice", "Unknown"};
    // "Unknown" gets an item but no catalogue record, so it must be dropped just as "Empty" and
    // "Other" are.
    AddItems(volumes);
    MakeShop();
    EXPECT_EQ(Filtered(volumes), (std::vector<std::string>{"ById", "ByName", "Twice"}));
    // Both "Twice" records stay in the list: ById, ByName, Twice and Twice make four, although
    // only three items pass the filter.
    EXPECT_EQ(shop->GetLibraries().size(), 4u);
    // Among equal volumes the later record wins.
    EXPECT_EQ(NameOfVolume("Twice"), "Second of two");
    EXPECT_EQ(NameOfVolume("Empty"), "-");
    EXPECT_EQ(NameOfVolume("Other"), "-");
    ASSERT_NE(shop->FindByName(Djb2("By name")), nullptr);
    EXPECT_EQ(shop->FindByName(Djb2("By name"))->productID, 3u);
}

TEST_F(ShopModel, AChangedTableRebuildsTheList)
{
    AddProducts({{"Pads", "Pad Pack", {Running()}, 1}});
    AddItems({"Pads", "Keys"});
    MakeShop();
    EXPECT_EQ(Filtered({"Pads", "Keys"}), (std::vector<std::string>{"Pads"}));

    // The catalogue is synchronised: "Pads" goes, "Keys" comes.
    catalogue->GetTable().Clear();
    AddProducts({{"Keys", "Key Pack", {Running()}, 2}});
    EXPECT_EQ(Filtered({"Pads", "Keys"}), (std::vector<std::string>{"Keys"}));
    // The lookup by name must follow the rebuilt list too, or it would still find the record that
    // was cleared.
    EXPECT_EQ(shop->FindByName(Djb2("Pad Pack")), nullptr);

    // A refresh of the items database collects again.
    items->Refresh();
    EXPECT_EQ(Filtered({"Pads", "Keys"}), (std::vector<std::string>{"Keys"}));
    EXPECT_EQ(NameOfVolume("Keys"), "Key Pack");
}

TEST_F(ShopModel, ACatalogueWithoutItsColumnsFiltersEverythingOnce)
{
    TestDB::schemas[kCatalogue + 1] = "<Properties/><Structure><CString id=\"Volume\"/><CString id=\"Name\"/>"
                                      "<UInt32 id=\"ProductID\"/></Structure>";
    catalogue = RetrieveTest(kCatalogue + 1);
    AddItems({"Pads"});
    MakeShop();
    EXPECT_FALSE(Shop::CollectProducts(*shop));
    // The version seen stands: the empty list filters, the collection counts as done.
    EXPECT_TRUE(Shop::CollectProducts(*shop));
    // With no products collected the filter lets nothing through. It doesn't fall back to showing
    // every item.
    EXPECT_EQ(Filtered({"Pads"}), std::vector<std::string>());
}

TEST_F(ShopModel, ProductTagsAndResources)
{
    AddProducts({{"Pads", "Pad Pack", {Running()}, 40}, {"Keys", "Key Pack", {}, 41}, {"Pads2", "Pad Pack", {}, 42}});
    MakeShop();
    // Table order, whatever the relevance: the first record of the name.
    EXPECT_EQ(shop->ProductTagToUID(Key("Pad Pack")), 101u);
    // "Key Pack" has no relevance and would not be collected, yet its tag still resolves. An
    // unknown tag gives 0.
    EXPECT_EQ(shop->ProductTagToUID(Key("Key Pack")), 102u);
    EXPECT_EQ(shop->ProductTagToUID(Key("Nobody")), 0u);

    int done = 0, failed = 0;
    // The first argument is the product id given above, not the unique id. The callback has
    // already run when the call returns, so the count can be checked at once.
    shop->GetResource(41, Key("CoverArt"), [&] { ++done; }, [&] { ++failed; });
    EXPECT_EQ(done, 1);
    // No record has product id 99, and then neither callback runs: a caller can't count on hearing
    // back.
    shop->GetResource(99, Key("CoverArt"), [&] { ++done; }, [&] { ++failed; });
    EXPECT_EQ(done, 1);
    EXPECT_EQ(failed, 0);
}

TEST_F(ShopModel, FoldersByProductType)
{
    struct Case
    {
        const char* name;
        u32 type;
        std::string volume;
        std::wstring folder;
    };
    // A sound pack's folder is its volume with a slash added, brackets included, so "[Pads]"
    // becomes "[Pads]/". The other two types give an empty folder.
    const Case cases[] = {
        {"a sound pack's volume", kSoundPack, "Pad Pack", L"Pad Pack/"},
        {"an installed pack's index name", kSoundPack, "[Pads]", L"[Pads]/"},
        {"another type", Key("Lirrow"), "Pads", L""},
        {"an engine of no registered product", kEngine, "Pads", L""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // GetVolume is static and works from the product alone, so no shop or catalogue record is
        // needed.
        Shop::Library product;
        product.type = c.type;
        product.volume = Array<char>(View(c.volume));
        product.productID = 0x7E57;
        const Array<wchar_t> folder = Shop::GetVolume(product);
        EXPECT_EQ(std::wstring(folder.GetData(), folder.GetSize()), c.folder);
    }
}

TEST_F(ShopModel, ClearingTheCacheForgetsTheContentToolsSettings)
{
    MakeShop();
    Quib::Detail::StoreFlag(Quib::global->GetSettings(), Lirrow::kBuilderSettings, true);
    // A second setting that must survive, to show that clearing the cache removes one key and not
    // the whole store.
    Quib::Detail::StoreFlag(Quib::global->GetSettings(), Key("Other"), true);
    shop->OnClearCache();
    EXPECT_EQ(Quib::Detail::FindSetting(Quib::global->GetSettings(), Lirrow::kBuilderSettings), nullptr);
    EXPECT_NE(Quib::Detail::FindSetting(Quib::global->GetSettings(), Key("Other")), nullptr);
}

TEST_F(ShopModel, OnlyCloudDatabasesWithACatalogueGetTheShop)
{
    Reference<Nimbrel::Extension> made = Lirrow::CreateShop(*items, ArrayViewOfType<const u8>());
    EXPECT_FALSE(made->Is<Lirrow::iShop>());
    Quib::Database::Table::Results results(items->GetTable());
    // The items table is empty here, so this row names no record. It only has to be still there
    // after a filter that leaves the results alone.
    results.rows.Push(0);
    made->OnFilter(results);
    EXPECT_EQ(results.rows.GetSize(), 1u);
}

TEST_F(ShopModel, TheShopFolderLiesInTheMachineWideSupportFolder)
{
    MakeShop();
    const Array<wchar_t>& folder = shop->GetShopFolder();
    const std::wstring text(folder.GetData(), folder.GetSize());
    // The length check matters: for a text of 3 characters, 3 - 5 would wrap to a huge position
    // and substr would throw.
    EXPECT_EQ(text.substr(text.size() < 5 ? 0 : text.size() - 5), L"shop/");
    EXPECT_TRUE(std::filesystem::is_directory(Narrow(folder.GetView()))) << Narrow(folder.GetView());
}
} // namespace
