// The "Info" panel over a real catalogue and item database: which product's description it
// shows for the browser's "Product" filter, and when a fetched description redraws it.
#include "lirrow/library.h"
#include "lirrow/views/info_panel.h"
#include "lirrow/views/tests/test_view.h"
#include "nimbrel/metadata.h"
#include "strova/core/convert.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace
{
using namespace NimbrelTest;
namespace Lirrow = Tessaline::Lirrow;
using LirrowViewsTest::TestView;

// Sets up a two-product catalogue and an items database from small schemas, then drives an
// InfoPanel through the Product stage of a TestView's query. Describe writes a description file at
// the path the catalogue gives for it, Choose sets the stage, and Shown runs one panel update and
// joins the label texts it finds. The tests compare those texts, and the panel's redraw count
// where a fetched description arrives. The product numbers 71 and 72 given out in SetUp are
// repeated in the tests.
constexpr u32 kCatalogue = 0x5C11;
constexpr u32 kItems = 0x5C12;

class Info : public LirrowViewsTest::ToolkitFixture
{
protected:
    void SetUp() override
    {
        ToolkitFixture::SetUp();
        TestDB::schemas[kCatalogue] = "<Properties/><Structure><CString id=\"Name\"/><UInt32 id=\"ProductID\"/></Structure>";
        TestDB::schemas[kItems] = "<Properties/><Structure><CString id=\"Name\"/><UInt32 id=\"Volume\"/>"
                                  "<Tags id=\"Product\"/></Structure>";
        catalogue = RetrieveTest(kCatalogue);
        items = RetrieveTest(kItems);
        Quib::Database::Table& table = catalogue->GetTable();
        // Raised before it is written, so Pad Pack gets 71 and Key Pack 72.
        u32 unique = 70;
        for (const char* name : {"Pad Pack", "Key Pack"})
        {
            Data::Dynamic metadata;
            Nimbrel::SetMetaData(metadata, Nimbrel::CString, Lirrow::kName, Array<char>(View(name)), false);
            Nimbrel::Record record = table.AddRecord();
            Nimbrel::MetaDataToRecord(metadata, record);
            ++unique;
            // Written after MetaDataToRecord has filled the record, straight into four bytes at
            // the first column's offset; GetSelectedProduct later returns this number.
            std::memcpy(record.GetData() + table.GetColumns()[0]->GetOffset(), &unique, 4);
        }
        table.MarkChanged();
        // The result of GetColumnByID is dereferenced at once, so the items schema has to keep its
        // Volume column.
        shop = new (*Strova::Detail::kStandardAllocator)
            Lirrow::Shop(*catalogue, *items, *Nimbrel::GetColumnByID(items->GetTable(), Lirrow::kVolume));
        view = new (*Strova::Detail::kStandardAllocator) TestView(*items);
        panel = new (*Strova::Detail::kStandardAllocator) Lirrow::InfoPanel(*shop, *view);
    }
    void TearDown() override
    {
        // Released in the reverse of the order of creation: the panel was built on the shop and
        // the view, and these on the databases, which go before the toolkit is torn down.
        panel = Reference<Lirrow::InfoPanel>();
        view = Reference<TestView>();
        shop = Reference<Lirrow::Shop>();
        items = Reference<TestDB>();
        catalogue = Reference<TestDB>();
        ToolkitFixture::TearDown();
    }

    void Describe(u32 unique, const std::string& markup)
    {
        const Array<wchar_t> path = catalogue->GetChunkPath(unique, Key("Description"));
        const std::string native = Narrow(path.GetView());
        std::filesystem::create_directories(std::filesystem::path(native).parent_path());
        // The temporary stream closes at the end of the statement, so the whole text is on disk
        // when Describe returns. A second call for the same product replaces the file.
        std::ofstream(native, std::ios::binary) << markup;
    }
    void Choose(const char* product)
    {
        const Array<Array<Key>> lists = {Array<Key>({Key(std::string_view(product))})};
        view->GetQuery().SetStage(Lirrow::kProduct, lists);
    }
    // The labels' texts, in order, through the boxes.
    static std::string Texts(const RAZ::Object& object)
    {
        std::string out;
        for (RAZ::Core::Object* child = object.GetFirstChild(); child; child = child->GetNextSibling())
        {
            const RAZ::Object& node = static_cast<const RAZ::Object&>(*child);
            if (node.Is<RAZ::Label>())
                out += (out.empty() ? "" : "|") + Narrow(static_cast<const RAZ::Label&>(node).text.value.GetView());
            else
            {
                const std::string inner = Texts(node);
                // The bar goes in where both sides have text, so an empty box leaves no trace:
                // "Pad Pack" and a box holding "Warm pads" give "Pad Pack|Warm pads".
                out += (out.empty() || inner.empty() ? "" : "|") + inner;
            }
        }
        return out;
    }
    std::string Shown()
    {
        // Reading has a side effect: the update runs here, so a test that counts redraws must mind
        // where it calls Shown.
        panel->OnUpdate();
        return Texts(panel->GetContent());
    }

    Reference<TestDB> catalogue, items;
    Reference<Lirrow::Shop> shop;
    Reference<TestView> view;
    Reference<Lirrow::InfoPanel> panel;
};

TEST_F(Info, TheChosenProductsDescriptionIsShown)
{
    Describe(71, "#h1 Pad Pack\n<Summary>\n#p Warm pads\n</Summary>\n");
    Describe(72, "#h1 Key Pack\n");
    EXPECT_EQ(Shown(), "") << "no Product filter";
    Choose("Pad Pack");
    EXPECT_EQ(panel->GetSelectedProduct(), 71u);
    EXPECT_EQ(Shown(), "Pad Pack|Warm pads");
    Choose("Key Pack");
    EXPECT_EQ(Shown(), "Key Pack");
    Choose("Unknown Pack");
    EXPECT_EQ(panel->GetSelectedProduct(), 0u);
    EXPECT_EQ(Shown(), "") << "a tag no product has";
    Choose("Pad Pack");
    view->GetQuery().RemoveStage(Lirrow::kProduct);
    EXPECT_EQ(Shown(), "") << "the filter removed";
}

TEST_F(Info, AProductWithoutALocalCopyShowsNothingYet)
{
    Choose("Key Pack");
    EXPECT_EQ(Shown(), "");
}

// The description's request is the panel's own: a later request through the shop (a cover
// art) takes the shop's hold, and the cloud answers no request that nobody holds.
TEST_F(Info, ADescriptionArrivingAfterAnotherRequestOfTheShopIsShown)
{
    // Set before the product is chosen, so that the request made by the next update waits in
    // waitingChunks until AnswerChunks.
    catalogue->deferChunks = true;
    Choose("Pad Pack");
    EXPECT_EQ(Shown(), "") << "not fetched yet";
    ASSERT_EQ(catalogue->waitingChunks.size(), 1u);
    shop->Hold(Reference<Nimbrel::Request>(new (*Strova::Detail::kStandardAllocator) Nimbrel::Request()));
    Describe(71, "#h1 Fetched\n");
    catalogue->AnswerChunks(true);
    EXPECT_EQ(panel->GetRedrawCount(), 1u) << "the answer reached nothing";
}

TEST_F(Info, OnlyADescriptionThatChangedRedraws)
{
    Describe(71, "#h1 One\n");
    Choose("Pad Pack");
    // The test namespace answers every chunk request at once: the first reading differs
    // from nothing, so it asks for one more update.
    EXPECT_EQ(Shown(), "One");
    EXPECT_EQ(panel->GetRedrawCount(), 1u);
    const Array<wchar_t> path = catalogue->GetChunkPath(71, Key("Description"));
    // The file is unchanged since the panel read it, so both notices leave the count at 1. After
    // the rewrite below, the same path raises it to 2: the content decides, not the notice.
    panel->OnDownload(path);
    panel->OnDownload(path);
    EXPECT_EQ(panel->GetRedrawCount(), 1u) << "the same description twice";
    Describe(71, "#h1 Two\n");
    panel->OnDownload(path);
    EXPECT_EQ(panel->GetRedrawCount(), 2u);
    EXPECT_EQ(Shown(), "Two");
}
} // namespace
