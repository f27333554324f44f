// The content tool over a real catalogue and item database: what it restores and stores,
// which record is its product, its local texts, the "Add Product" request and its replies.
#include "lirrow/library.h"
#include "lirrow/views/content_tool.h"
#include "lirrow/views/shop_view.h"
#include "lirrow/views/tests/picture.h"
#include "lirrow/views/tests/test_view.h"
#include "nimbrel/metadata.h"
#include "nimbrel/synchroniser.h"
#include "platform/panels/panels.h"
#include "quib/kit/notifications.h"
#include "quib/settings.h"
#include "strova/data/codec.h"
#include "strova/data/checksum.h"
#include "strova/data/hex.h"
#include "testing/recording_renderer.h"
#include "testing/tool_runner.h"
#include "testing/user_locale.h"
#include "strova/glx/viewport.h"
#include "strova/glx/desktop.h"
#include "strova/glx/window.h"
#include "strova/system/osx/window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace NimbrelTest;
namespace Lirrow = Tessaline::Lirrow;
using Lirrow::Admin;
using Lirrow::Shop;
using LirrowViewsTest::TestView;

// These ids double as keys into TestDB::schemas and TestDB::synchronised. The request test also
// expects the catalogue's id in the payload as four bytes, lowest first: 0x5C41 is sent as 41 5C
// 00 00.
constexpr u32 kCatalogue = 0x5C41;
constexpr u32 kItems = 0x5C42;

// Holds one world for a test: two databases, the shop over them and, after Open(), a browser view
// with the tool on top. Tests that need a laid-out tool also call Show(); the others call the
// panels' OnUpdate and OnClock by hand.
class ContentTool : public LirrowViewsTest::ToolkitFixture
{
protected:
    // Builds the world from the bottom up: toolkit, schemas, databases, records, shop. The tool
    // itself is left to Open(), so that a test can prepare or change the stored settings before a
    // tool reads them.
    void SetUp() override
    {
        // The recording renderers are in place before the toolkit starts, and TearDown removes
        // them after it has stopped.
        renderers = std::make_unique<Testing::RecordingRendererScope>();
        ToolkitFixture::SetUp();
        // The views' sheet is one of the program's items.
        {
            // The lock lasts for this block alone, so it is given up before the databases are
            // retrieved.
            Strova::File::FileSystem::Lock lock(*files);
            Strova::File::CreateResourceLocator()->Attach(lock, false);
        }
        // "acldydpz" is a name whose key is the schema code's.
        TestDB::schemas[kCatalogue] = "<Properties acldydpz=\"Pd\" types=\"tsfx;wav\"/><Structure><CString id=\"Volume\"/>"
                                      "<CString id=\"Name\"/><UInt32 id=\"Type\"/><ArrayUInt32 id=\"Relevance\"/>"
                                      "<UInt32 id=\"ProductID\"/><CString id=\"ContentURL\"/></Structure>";
        // Items carry no schema code in their properties, unlike the catalogue. Their Volume
        // column is the one the shop is built on below, and Hash is what the publishing tests read
        // back.
        TestDB::schemas[kItems] = "<Properties/><Structure><CString id=\"Name\"/><UInt32 id=\"Volume\"/>"
                                  "<UInt64 id=\"Hash\"/></Structure>";
        // Both schemas are registered by now; the column lookups and the metadata written below
        // depend on the fields they declare.
        catalogue = RetrieveTest(kCatalogue);
        items = RetrieveTest(kItems);
        // Rows 0 and 1 belong to product 7 and row 2 to product 9, all named "Pad Pack". Select(0)
        // therefore makes 7 the current product, while position 2 gives 9.
        for (u32 id : {7u, 7u, 9u})
        {
            Data::Dynamic metadata;
            Nimbrel::SetMetaData(metadata, Nimbrel::CString, Lirrow::kName, Array<char>(View("Pad Pack")), false);
            Nimbrel::SetMetaData(metadata, Nimbrel::CString, Lirrow::kVolume, Array<char>(View("Pads")), false);
            Nimbrel::SetMetaData(metadata, Nimbrel::UInt32, Key("ProductID"), id, false);
            Nimbrel::SetMetaData(metadata, Nimbrel::ArrayUInt32, Key("Relevance"), Array<u32>({QuibTest::kProductID}),
                                 false);
            Nimbrel::Record record = catalogue->GetTable().AddRecord();
            Nimbrel::MetaDataToRecord(metadata, record);
        }
        // The change is marked once, after the last record is complete.
        catalogue->GetTable().MarkChanged();
        // The shop keeps to the items' Volume column, which is dereferenced here without a check:
        // an items schema without that field would break every test of the fixture.
        shop = new (*Strova::Detail::kStandardAllocator)
            Shop(*catalogue, *items, *Nimbrel::GetColumnByID(items->GetTable(), Lirrow::kVolume));
    }
    // Takes things down in the reverse of the order they were built. The references are cleared by
    // hand because the members would otherwise live until the fixture's destructor, after the
    // toolkit has already gone.
    void TearDown() override
    {
        // Only tests that called Show() have a window. The tool is detached and the desktop gets
        // one more frame while the window and its platform fake still exist.
        if (window)
        {
            tool->Detach();
            Strova::RAZ::Core::desktop->OnClock(nullptr);
        }
        // The window was constructed over the platform object, so it goes first.
        window.reset();
        platform.reset();
        // The tool was built on the shop and the browser, and those on the databases, so each is
        // let go before what it stands on.
        tool = Reference<Admin>();
        browser = Reference<TestView>();
        shop = Reference<Shop>();
        items = Reference<TestDB>();
        catalogue = Reference<TestDB>();
        ToolkitFixture::TearDown();
        renderers.reset();
    }

    // Gives a fresh browser view and a fresh tool over the fixture's shop. To reopen, call Close()
    // first: in the assignment the new Admin is constructed before the old reference is dropped,
    // so it would read the settings before the old tool had stored its own.
    Admin& Open()
    {
        browser = new (*Strova::Detail::kStandardAllocator) TestView(*catalogue);
        tool = new (*Strova::Detail::kStandardAllocator) Admin(*shop, Reference<Nimbrel::DatabaseView>(browser.Get()));
        return *tool;
    }
    // Dropping the fixture's reference destroys the tool, which is the moment its state goes to
    // the settings; Admin::st_self is null afterwards. The browser stays until the next Open().
    void Close() { tool = Reference<Admin>(); }
    // The tool as a window's content over the platform fakes, after a frame at that size.
    void Show(float width, float height)
    {
        // The window is made on the first call alone. Later calls set the size again and run one
        // frame, so repeating a call with the same size is the way to get another frame.
        if (!window)
        {
            platform.emplace(Strova::System::Window::Create(3u | 4u, false));
            window.emplace(new (*Strova::Detail::kStandardAllocator) RAZ::Window(**platform, Strova::Detail::gNullObject));
            (*window)->SetDisplayMode(Strova::System::kWindowNormal);
            (*window)->SetContent(*tool);
        }
        (*window)->SetRect(RAZ::Rect(0, 0, width, height));
        // Setting the rectangle is followed by a desktop tick, so the rectangles a test reads next
        // come from a finished frame.
        Strova::RAZ::Core::desktop->OnClock(nullptr);
    }
    // The panel's children are the rows, in order, each across the panel inside its padding and
    // stacked from the top; the stretching row takes the height the others leave.
    static void ExpectRows(RAZ::Object& panel, const std::vector<RAZ::Object*>& rows, const RAZ::Object& stretching)
    {
        // The children are compared as pointers and in order, so a missing, extra or swapped row
        // stops the check before any geometry is looked at.
        std::vector<RAZ::Object*> children;
        for (RAZ::Core::Object* child = panel.GetFirstChild(); child; child = child->GetNextSibling())
            children.push_back(static_cast<RAZ::Object*>(child));
        // A failed ASSERT leaves this helper alone; the calling test goes on with its next line.
        ASSERT_EQ(children, rows);
        const RAZ::Size size = panel.GetRect().size;
        const auto& pad = panel.layoutData.cstyle->padding;
        const float width = size.width - pad.left - pad.right, inside = size.height - pad.top - pad.bottom;
        // First sum the measured heights of the fixed rows, then give the rest to the stretching
        // one. With an inner height of 680 and fixed rows of 30, 40 and 20, the stretching row
        // must be 590 high.
        float fixed = 0.0f;
        for (RAZ::Object* row : rows)
            if (row != &stretching) fixed += row->layoutData.measured.height;
        // Without this margin a stretching row squeezed to almost nothing could still satisfy the
        // rectangles below.
        ASSERT_GT(inside - fixed, 100.0f) << "room to stretch into";
        // y starts at the top padding and grows by each row's height, so a gap or an overlap shows
        // at the first row after it. The failure text gives the row's offset inside the padding,
        // not its index.
        float y = pad.top;
        for (RAZ::Object* row : rows)
        {
            const float height = row == &stretching ? inside - fixed : row->layoutData.measured.height;
            EXPECT_EQ(row->GetRect(), RAZ::Rect(pad.left, y, width, height)) << "row " << (y - pad.top);
            y += height;
        }
    }
    // The casts are static, so they rely on the tool's panel order: 0 is the content panel, 1 the
    // resources panel. The tab pages use the same indices.
    Admin::ContentPanel& Content() { return static_cast<Admin::ContentPanel&>(*tool->GetPanels()[0]); }
    Admin::ResourcesPanel& Resources() { return static_cast<Admin::ResourcesPanel&>(*tool->GetPanels()[1]); }
    u32 Tab() const { return tool->GetTabs().pages->GetIndex(); }
    // The texts of the tool's notification rows, oldest first.
    std::vector<std::string> Notices() const
    {
        std::vector<std::string> texts;
        // The tool's children are searched by type, as the notification list is one child among
        // others. Each row is expected to have a first child, which holds the text.
        for (RAZ::Core::Object* child = tool->GetFirstChild(); child; child = child->GetNextSibling())
            if (static_cast<RAZ::Object*>(child)->Is<Quib::Notifications>())
                for (RAZ::Core::Object* row = static_cast<Quib::Notifications*>(child)->list.GetFirstChild(); row;
                     row = row->GetNextSibling())
                    texts.push_back(Narrow(RAZ::GetText(static_cast<RAZ::Object&>(*row->GetFirstChild())).GetView()));
        return texts;
    }

    // Takes a row position, not a product id: Select(0) leads to product 7. The selection is
    // changed directly in the view, so the event the tool reacts to has to be sent by hand.
    void Select(u32 position)
    {
        browser->selection.Clear();
        browser->selection.Insert(position);
        tool->OnItemEvent(Nimbrel::DatabaseView::kSelected);
    }
    // Returns everything heard since the test began. Nothing clears the notes, so a test after the
    // latest text looks at back().
    std::vector<std::string> Heard()
    {
        std::vector<std::string> heard;
        for (const auto& text : notes)
            heard.push_back(text);
        return heard;
    }
    // Needs an open tool, because the handler is set on that object. A tool made by a later Open()
    // would need its own call.
    void Listen()
    {
        RAZ::SetEventHandler(*tool, Quib::kNotification, [this](RAZ::Object&, RAZ::Msg& message) {
            notes.push_back(Narrow(RAZ::ReadArgument<Array<wchar_t>>(message, Key(), Array<wchar_t>()).GetView()));
            return true;
        });
    }
    static std::string Text(const Array<wchar_t>& text) { return Narrow(text.GetView()); }
    // Turns each byte into one wide character, which is right for the ASCII paths used here but
    // not for UTF-8: the two bytes of an accented letter would become two characters. Going
    // through unsigned char keeps bytes above 0x7F from being sign-extended.
    static Array<wchar_t> Wide(const std::string& text)
    {
        Array<wchar_t> wide;
        for (char c : text)
            wide.Push(wchar_t(static_cast<unsigned char>(c)));
        return wide;
    }

    // Filled by the handler that Listen() installs, in order of arrival.
    std::vector<std::string> notes;
    std::unique_ptr<Testing::RecordingRendererScope> renderers;
    Reference<TestDB> catalogue, items;
    Reference<Shop> shop;
    Reference<TestView> browser;
    Reference<Admin> tool;
    // Made when shown: a default reference needs the world's null instances.
    std::optional<Reference<Strova::System::Window>> platform;
    // Empty until Show() runs, which is also how TearDown knows whether there is anything to
    // detach.
    std::optional<Reference<RAZ::Window>> window;
};

// Follows the tool's state through the settings in three steps: a normal close and reopen, a
// stored tab number out of range, and a cleared cache.
TEST_F(ContentTool, ReopensOnTheStoredTabAndResourcesSelection)
{
    Open();
    EXPECT_EQ(Admin::st_self, tool.Get());
    EXPECT_NE(&tool->GetTabStyle(), Strova::Detail::NullInstance<RAZ::Style>::instance) << "the views' sheet styles the tool";
    ASSERT_EQ(tool->GetPanels().GetSize(), 2u);
    EXPECT_EQ(Tab(), 0u) << "no settings: the first tab";
    EXPECT_EQ(Resources().selected, Key("CoverArt"));
    // Each value differs from its default (tab 0, "CoverArt", view 0), so a tool that restored
    // nothing could not pass. The two fields are assigned directly, with no call that could save
    // them, so they must be stored on closing.
    tool->GetTabs().pages->SetIndex(1);
    Resources().selected = Key("Summary");
    Resources().view = 1;
    Close();
    EXPECT_EQ(Admin::st_self, nullptr);

    Open();
    EXPECT_EQ(Tab(), 1u);
    EXPECT_EQ(Resources().selected, Key("Summary"));
    EXPECT_EQ(Resources().view, 1u);

    // A stored tab past the last is ignored.
    Close();
    // The tool's state is a property set of its own, encoded to bytes and kept as one entry of the
    // program's settings. Changing one value means decoding the entry, replacing the value,
    // encoding the set again and storing it back.
    Strova::File::PropertySet settings;
    {
        // The decoder reads from the stored bytes themselves, so it is confined to this block and
        // gone before that entry is replaced.
        Data::Decoder decoder(Quib::Detail::GetSetting(Quib::global->GetSettings(), Lirrow::kBuilderSettings));
        settings.Decode(decoder);
    }
    // Two panels make 0 and 1 the valid tabs, so 2 is the first number past the end. It is stored
    // as a single byte.
    const u8 past = 2;
    Quib::Detail::StoreSetting(settings, Key("Panel"), ArrayViewOfType<const u8>(&past, 1));
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    settings.Encode(encoder);
    Quib::Detail::StoreSetting(Quib::global->GetSettings(), Lirrow::kBuilderSettings, bytes.GetView());
    Open();
    EXPECT_EQ(Tab(), 0u) << "as if none were stored: the first tab, not a tool showing no page";
    EXPECT_EQ(Resources().selected, Key("Summary")) << "the rest is restored";

    // Clearing the items' caches forgets the tool's state.
    Close();
    // The cache is cleared while no tool is open. An open one would write its state back on
    // closing, and the defaults expected below would not appear.
    shop->OnClearCache();
    Open();
    EXPECT_EQ(Tab(), 0u);
    EXPECT_EQ(Resources().selected, Key("CoverArt"));
}

// In a window: the content panel's file list and the resources panel's preview area take the
// panels' spare height between their rows, and the preview covers its area.
TEST_F(ContentTool, ThePanelsListAndPreviewTakeTheSpareRoom)
{
    // Exercises both panels through ExpectRows, once for the content panel and once per kind of
    // resource for the other.
    Open();
    Select(0);
    Show(1000, 720);
    Admin::ContentPanel& content = Content();
    // The list of files is the row that stretches; the source, summary and footer keep their
    // measured heights.
    ExpectRows(content, {content.source.Get(), content.list.Get(), content.summary.Get(), content.footer.Get()},
               *content.list);

    Admin::ResourcesPanel& resources = Resources();
    // The tab is switched before the resources panel is measured, so the frames below are run with
    // its page shown.
    tool->GetTabs().pages->SetIndex(1);
    const auto& png = LirrowViewsTest::kPicturePng;
    // The stream is a temporary, closed at the end of the statement, so the whole file is on disk
    // before the panel reads it. The other files written this way rely on the same thing.
    std::ofstream(Home("cover.png"), std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
    std::ofstream(Home("summary.txt")) << "#h1 Pads\n#p Warm ones\n";
    // The locals belong to product 7 because Select(0) made that the current product; under
    // another id the panel would not find them.
    tool->SetLocal(7, Key("CoverArt"), Wide(Home("cover.png")));
    tool->SetLocal(7, Key("Summary"), Wide(Home("summary.txt")));
    // The image, the markup, and a resource without a file (an empty preview).
    for (const char* resource : {"CoverArt", "Summary", "Specs"})
    {
        // Setting the field changes nothing on screen by itself: Update() asks for the panel to be
        // refreshed and the frame run by Show() carries it out.
        resources.selected = Key(std::string_view(resource));
        resources.Update();
        Show(1000, 720);
        ExpectRows(resources, {resources.types.Get(), resources.source.Get(), resources.body.Get(), resources.bar.Get()},
                   *resources.body);
        // Exactly one child must remain after each change of resource, so the previous preview has
        // to be removed before the next is added.
        ASSERT_EQ(resources.body->GetNumChildren(), 1u) << resource;
        const auto& preview = static_cast<RAZ::Object&>(*resources.body->GetFirstChild());
        // A child's rectangle is relative to its parent, so a preview that covers the area starts
        // at 0, 0 whatever the body's own position is.
        EXPECT_EQ(preview.GetRect(), RAZ::Rect(RAZ::Point(0, 0), resources.body->GetRect().size)) << resource;
    }
}

// The server's copy of a resource is fetched for the panel, which keeps its requests: a later
// request through the shop (a browser's cover art) takes the shop's only hold, and the cloud
// answers no request that nobody holds.
TEST_F(ContentTool, TheServersResourceArrivingAfterAnotherRequestOfTheShopRefreshesThePanel)
{
    Open();
    Select(0);
    Show(1000, 720);
    Admin::ResourcesPanel& resources = Resources();
    tool->GetTabs().pages->SetIndex(1);
    // From here on the catalogue queues its chunk requests in waitingChunks, until AnswerChunks is
    // called. That leaves room to slip another request in between question and answer.
    catalogue->deferChunks = true;
    resources.selected = Key("Summary");
    resources.Update();
    Show(1000, 720);
    ASSERT_FALSE(catalogue->waitingChunks.empty()) << "nothing asked of the server";
    // An empty request is enough to take the place of whatever the shop was holding. If the panel
    // relied on the shop to keep its own request, that request would be gone before the answer
    // comes.
    shop->Hold(Reference<Nimbrel::Request>(new (*Strova::Detail::kStandardAllocator) Nimbrel::Request()));
    catalogue->AnswerChunks(true);
    // The flag is read straight after the answer, with no frame in between that could carry the
    // update out and clear it.
    EXPECT_TRUE(resources.dirty & RAZ::Core::kDirtyUpdate) << "the answer reached nothing";
}

// Tells apart the two selection events, and the product id from the record id. Rows 0 and 2 hold
// products 7 and 9, so the position cannot be mistaken for the product.
TEST_F(ContentTool, ASingleSelectedRecordIsTheCurrentProduct)
{
    Open();
    EXPECT_EQ(tool->GetCurrentProduct(), 0u);
    // The position goes in without Select(), since that would send kSelected at once and hide what
    // kSelectedMore does.
    browser->selection.Insert(2);
    EXPECT_TRUE(tool->OnItemEvent(Nimbrel::DatabaseView::kSelectedMore));
    EXPECT_EQ(tool->GetCurrentProduct(), 0u) << "kSelectedMore keeps the product";
    EXPECT_TRUE(tool->OnItemEvent(Nimbrel::DatabaseView::kSelected));
    EXPECT_EQ(tool->GetCurrentProduct(), 9u);
    const Quib::Database::Table& table = catalogue->GetTable();
    u32 unique = 0;
    // A record's unique id is the first four bytes of its first column. GetCurrentRecord() returns
    // that id, not the row's position, and later tests use it to find the record's chunks.
    std::memcpy(&unique, table.GetField(2, *table.GetColumns()[0]).GetData(), 4);
    EXPECT_EQ(tool->GetCurrentRecord(), unique);
    browser->selection.Clear();
    browser->selection.Insert(0);
    tool->OnItemEvent(Nimbrel::DatabaseView::kSelected);
    EXPECT_EQ(tool->GetCurrentProduct(), 7u);
    browser->selection.Clear();
    // The table has three rows, so 40 points at nothing. The tool keeps product 7 instead of
    // falling back to 0.
    browser->selection.Insert(40);
    tool->OnItemEvent(Nimbrel::DatabaseView::kSelected);
    EXPECT_EQ(tool->GetCurrentProduct(), 7u) << "a position past the results changes nothing";
}

// Local texts live in the tool's settings under a key made from the product and the name, so the
// same name can hold a different text for each product.
TEST_F(ContentTool, LocalTextsArePerProductAndKeepCharactersAboveTheBasicPlane)
{
    // The literal pins the key itself: texts already stored are found through it, so a change of
    // the formula would lose them even if the code stayed consistent with itself.
    EXPECT_EQ(Admin::LocalKey(7, Key("content")), 3148240119u);
    // The same key by its formula: start with the key of "Local", then twice multiply by 33 and
    // add, first the product, then the name. 33 times 33 gives the 1089 and 33 * 7 the middle
    // term; the sum is cut to 32 bits.
    EXPECT_EQ(Admin::LocalKey(7, Key("content")), u32(1089u * Key("Local").value + 33u * 7u + Key("content").value));
    Open();
    const Array<wchar_t> folder(ArrayViewOfType<const wchar_t>(L"/home/me/Pads \U0001F3B9/"));
    tool->SetLocal(7, Key("content"), folder);
    tool->SetLocal(9, Key("content"), Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"other")));
    EXPECT_EQ(Narrow(tool->GetLocal(7, Key("content"), Array<wchar_t>()).GetView()), Narrow(folder.GetView()));
    EXPECT_EQ(tool->GetLocal(7, Key("content"), Array<wchar_t>()).GetSize(), folder.GetSize());
    // Index 14 follows the nine characters of "/home/me/", the four of "Pads" and a space. Reading
    // the two stored units separately would put half a pair here and shift the rest by one.
    EXPECT_EQ(tool->GetLocal(7, Key("content"), Array<wchar_t>())[14], wchar_t(0x1F3B9)) << "a pair reads back whole";
    EXPECT_EQ(Quib::Detail::GetSetting(tool->GetSettings(), Key(Admin::LocalKey(7, Key("content")))).GetSize(),
              2u * (folder.GetSize() + 1)) << "UTF-16: the character above U+FFFF takes two units";
    // Product 3 has stored nothing, so the caller's default comes back.
    EXPECT_EQ(Narrow(tool->GetLocal(3, Key("content"), Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"none"))).GetView()),
              "none");
    // Storing an empty text is not the same as having none: the entry exists, and GetLocal returns
    // it in preference to the default.
    tool->SetLocal(9, Key("content"), Array<wchar_t>());
    EXPECT_EQ(tool->GetLocal(9, Key("content"), Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"x"))).GetSize(), 0u)
        << "an empty value is kept, not the default";
    // Kept across closing and reopening.
    Close();
    Open();
    EXPECT_EQ(tool->GetLocal(7, Key("content"), Array<wchar_t>()).GetSize(), folder.GetSize());
}

// Goes through the request in three stages: the fields made from the name, the fields
// CreateRequest adds, and the handling of each kind of reply. The replies are passed in directly,
// so no server is needed.
TEST_F(ContentTool, AddProductsPayloadAndItsReplies)
{
    Data::Dynamic payload;
    const std::string name = "Pad Pack";
    Admin::MakeProductPayload(View(name), payload);
    // Captures the payload by reference, so the calls after CreateRequest see what it has added. A
    // field that is missing reads as an empty string.
    auto text = [&](Key key) {
        const ArrayViewOfType<const u8> bytes = Quib::Detail::GetSetting(payload, key);
        return std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
    };
    EXPECT_EQ(text(Key("Name")), "Pad Pack");
    // The volume is made from the product name alone. The publishing test expects the same text in
    // an item's metadata for the same name, which is what ties items to their product.
    EXPECT_EQ(text(Key("Volume")), "994ccb66");
    const std::string accented = "Caf\xC3\xA9";
    Data::Dynamic second;
    Admin::MakeProductPayload(View(accented), second);
    // Four letters, the last of them two bytes in UTF-8, make 5. A terminator would make it 6.
    EXPECT_EQ(Quib::Detail::GetSetting(second, Key("Name")).GetSize(), 5u) << "UTF-8, no terminator";

    Open();
    // CreateRequest writes the database id and the schema code into the caller's payload. Its
    // result is not checked here, because it may depend on a server being there.
    tool->CreateRequest(Key("CreateProduct"), payload);
    // The length is given because the value contains zero bytes; without it the string would end
    // after two characters.
    EXPECT_EQ(text(Key("db")), std::string("\x41\x5C\0\0", 4));
    // The code comes from the catalogue's properties, where SetUp put "Pd".
    EXPECT_EQ(text(Admin::kSchemaCode), "Pd");

    // Without a server the request may fail at once; only the replies below count.
    const size_t earlier = Notices().size();
    // The counter may already have moved, so the test compares differences, just as it skips the
    // notices shown earlier.
    const int before = TestDB::synchronised[kItems];
    Data::Dynamic good, bad;
    // Message texts are stored without a terminator, as five plain bytes; the status is a single
    // byte.
    Quib::Detail::StoreSetting(good, Key("msg"), ArrayViewOfType<const u8>(reinterpret_cast<const u8*>("Added"), 5));
    const u8 one = 1, zero = 0;
    Quib::Detail::StoreSetting(good, Key("status"), ArrayViewOfType<const u8>(&one, 1));
    Quib::Detail::StoreSetting(bad, Key("msg"), ArrayViewOfType<const u8>(reinterpret_cast<const u8*>("Taken"), 5));
    Quib::Detail::StoreSetting(bad, Key("status"), ArrayViewOfType<const u8>(&zero, 1));
    Data::Dynamic none;
    // Status 1 shows the message as it is and status 0 puts "Fail: " before it. A reply with no
    // fields counts as failed with an empty message, and a request that got no reply gives "No
    // Connection".
    tool->OnReply(good);
    tool->OnReply(bad);
    tool->OnReply(none);
    tool->OnRequestFailed();
    const std::vector<std::string> notices = Notices();
    // Protects the iterator range below, which would be invalid if there were now fewer notices
    // than before.
    ASSERT_GE(notices.size(), earlier);
    EXPECT_EQ(std::vector<std::string>(notices.begin() + long(earlier), notices.end()),
              (std::vector<std::string>{"Added", "Fail: Taken", "Fail: ", "No Connection"}));
    // Four calls but three synchronisations: the failed and the empty reply count, while
    // OnRequestFailed does not start one.
    EXPECT_EQ(TestDB::synchronised[kItems], before + 3) << "a synchronisation after each reply";
}

// The schema has properties but no code among them. CreateRequest must then refuse before it
// writes the database id, which is why the payload is looked at as well as the result.
TEST_F(ContentTool, NoSchemaCodeSendsNothing)
{
    TestDB::schemas[0x5C43] = "<Properties/><Structure><CString id=\"Name\"/><UInt32 id=\"ProductID\"/></Structure>";
    Reference<TestDB> plain = RetrieveTest(0x5C43);
    // The browser and tool are built by hand because Open() uses the fixture's catalogue and shop.
    Reference<Shop> other(new (*Strova::Detail::kStandardAllocator)
                              Shop(*plain, *items, *Nimbrel::GetColumnByID(items->GetTable(), Lirrow::kVolume)));
    browser = new (*Strova::Detail::kStandardAllocator) TestView(*plain);
    tool = new (*Strova::Detail::kStandardAllocator) Admin(*other, Reference<Nimbrel::DatabaseView>(browser.Get()));
    Data::Dynamic payload;
    Admin::MakeProductPayload(View(std::string("Pad Pack")), payload);
    EXPECT_FALSE(tool->CreateRequest(Key("CreateProduct"), payload));
    EXPECT_TRUE(Quib::Detail::GetSetting(payload, Key("db")).Empty());
    // The tool stands on the local shop, which goes at the end of this function, before TearDown
    // runs. So it is released here.
    tool = Reference<Admin>();
}

// With a point under the locale a host sets too (a German one showed "3,50 mb").
TEST(ContentSummary, CountAndMebibytesWithTwoDecimals)
{
    // 3670016 bytes are 3.5 times 1048576, which prints as 3.50 without any rounding.
    const std::vector<u8> big(3670016, 7);
    const ArrayViewOfType<const u8> bytes(big.data(), u32(big.size()));
    for (const char* locale : {"C", "de_DE.UTF-8"})
    {
        SCOPED_TRACE(locale);
        // The locale holds for one turn of the loop and is made before the first text, so every
        // text below is formatted under it.
        const Testing::UserLocale host(locale);
        // The fraction becomes a percentage with one decimal. Anything up to 0 gives the waiting
        // text and anything above 1 is held at 100.0.
        EXPECT_EQ(Narrow(Admin::ContentPanel::ProgressText(0.425f).GetView()), "Encoding 42.5%");
        EXPECT_EQ(Narrow(Admin::ContentPanel::ProgressText(0.0f).GetView()), "Please wait...");
        EXPECT_EQ(Narrow(Admin::ContentPanel::ProgressText(-1.0f).GetView()), "Please wait...") << "clamped";
        EXPECT_EQ(Narrow(Admin::ContentPanel::ProgressText(3.0f).GetView()), "Encoding 100.0%");
        // Twelve times 3.5 is 42. The second argument is the total size in bytes, not the size per
        // file, as the next line shows.
        EXPECT_EQ(Narrow(Admin::ContentPanel::Summary(12, 12u * 3670016u).GetView()), "12 files, 42.00 mb");
        EXPECT_EQ(Narrow(Admin::ContentPanel::Summary(12, 3670016u).GetView()), "12 files, 3.50 mb");
        EXPECT_EQ(Narrow(Admin::ContentPanel::Summary(0, 0).GetView()), "0 files, 0.00 mb");
        // 5242 bytes are 0.004999 of a mebibyte, just below the half hundredth that would round up
        // to 0.01. The word "files" stays the same for a single file.
        EXPECT_EQ(Narrow(Admin::ContentPanel::Summary(1, 5242).GetView()), "1 files, 0.00 mb");
        const std::string version = Narrow(Admin::ResourcesPanel::VersionText(bytes).GetView());
        // The nine last characters are the size in brackets, here without a space before "mb". The
        // checksum in front is left to the test of the version texts.
        EXPECT_EQ(version.substr(version.size() - 9), " (3.50mb)");
    }
}

// Compares the background collection with a short Python walk of the same folder, path by path and
// in order, then checks what the panel shows of it.
TEST_F(ContentTool, TheSourceFolderIsCollectedSubFoldersFirstAsPythonWalksIt)
{
    const std::string root = Home("source/");
    // Seven of the nine qualify; notes.txt and Bass/readme do not. The order expected is
    // Bass/.y.tsfx, Leads/saw.tsfx, leads2/deep/x.wav, leads2/Zed.wav, .hidden.wav, A.TSFX,
    // b.tsfx. The sizes all differ, and those of the seven add up to 320, so a wrong choice of
    // files shows in the total too.
    const std::vector<std::pair<std::string, size_t>> files = {
        {"b.tsfx", 10}, {"A.TSFX", 20}, {".hidden.wav", 30}, {"notes.txt", 40}, {"Leads/saw.tsfx", 50},
        {"leads2/Zed.wav", 60}, {"leads2/deep/x.wav", 70}, {"Bass/.y.tsfx", 80}, {"Bass/readme", 5}};
    for (const auto& [name, size] : files)
    {
        // For the files at the top this creates the source folder itself.
        std::filesystem::create_directories(std::filesystem::path(root + name).parent_path());
        std::ofstream(root + name, std::ios::binary) << std::string(size, 'x');
    }
    // The model: sub-folders first, then files, each in case-insensitive order, hidden ones in.
    const std::string script =
        "import os,sys\n"
        "def walk(d):\n"
        "  names=sorted(os.listdir(d),key=str.lower)\n"
        "  for n in names:\n"
        "    if os.path.isdir(os.path.join(d,n)): yield from walk(os.path.join(d,n)+'/')\n"
        "  for n in names:\n"
        "    p=os.path.join(d,n)\n"
        "    if not os.path.isdir(p) and os.path.splitext(n)[1][1:].lower() in ('tsfx','wav'): yield p\n"
        "t=0\n"
        "for p in walk(sys.argv[1]):\n"
        "  print(p); t+=os.path.getsize(p)\n"
        "print(t)\n";
    // The folder arrives in the script as argv[1]. Since it ends in a stroke, the paths printed
    // have the same form as the panel's.
    const Testing::ToolRun model = Testing::RunProgram({"python3", "-c", script, root});
    ASSERT_EQ(model.status, 0) << model.err << " (python3 comes from scripts/setup)";

    Open();
    Select(0);
    // The name "content" holds the product's source folder. It must be stored before the update,
    // which starts the collection from it.
    tool->SetLocal(7, Key("content"), Wide(root));
    Admin::ContentPanel& panel = Content();
    panel.OnUpdate();
    EXPECT_TRUE(panel.IsBusy());
    EXPECT_FALSE(panel.StartCollection(7)) << "one job at a time";
    // The files are gathered in the background, and OnClock is where the panel takes the result
    // over. Without calling it, IsBusy() would not turn false.
    ASSERT_TRUE(TickUntil([&] {
        panel.OnClock(0);
        return !panel.IsBusy();
    }));
    std::ostringstream listed;
    u64 total = 0;
    for (const Array<wchar_t>& path : panel.data.files)
        listed << Text(path) << "\n";
    total = panel.data.total;
    listed << total << "\n";
    // One comparison covers the order, the paths and the total, because both sides print the total
    // as their last line.
    EXPECT_EQ(listed.str(), model.out);
    EXPECT_EQ(panel.data.files.GetSize(), 7u) << "upper-case and hidden files are in";
    // The collection is done, so this update fills the list and the texts. It must not start
    // another collection for product 7, or the panel would stay busy with each update.
    panel.OnUpdate();
    EXPECT_EQ(panel.list->GetContent().GetNumItem(), 7u) << "one list item a file";
    EXPECT_EQ(Text(RAZ::GetText(panel.OnCreateItem(2))), Text(panel.data.files[2]));
    EXPECT_EQ(Text(RAZ::GetText(*panel.summary->value)), "7 files, 0.00 mb");
    EXPECT_EQ(Text(RAZ::GetText(*panel.publish)), "Add to Pad Pack");
    EXPECT_EQ(Text(RAZ::GetText(*panel.source->value)), root);
    EXPECT_FALSE(panel.IsBusy()) << "the same product is not collected again";

    // The selection is not part of the stored state: a reopened tool has no product until a record
    // is selected again.
    Close();
    Open();
    Content().OnUpdate();
    EXPECT_EQ(Text(RAZ::GetText(*Content().publish)), "No Product");
}

TEST(ResourceTexts, VersionsSavesAndTypes)
{
    const std::vector<u8> big(3670016, 7);
    const ArrayViewOfType<const u8> bytes(big.data(), u32(big.size()));
    const u32 sum = Data::CalculateChecksum32(bytes);
    // The checksum is written as its bytes, lowest first. A sum of 0x11223344 therefore reads
    // "44332211" and not "11223344".
    const u8 le[4] = {u8(sum), u8(sum >> 8), u8(sum >> 16), u8(sum >> 24)};
    const Array<char> hex = Data::BytesToHex(ArrayViewOfType<const u8>(le, 4), false);
    EXPECT_EQ(Narrow(Admin::ResourcesPanel::VersionText(bytes).GetView()),
              std::string(hex.GetData(), hex.GetSize()) + " (3.50mb)");
    // Empty data stands for a missing file or chunk, so it gets a text of its own and not the
    // checksum of nothing.
    EXPECT_EQ(Narrow(Admin::ResourcesPanel::VersionText({}).GetView()), "Not found");

    const u8 png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A};
    const u8 jpg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0};
    // For images (type 1) the extension follows from the first bytes of the data. For text (type
    // 0) it is "txt" whatever the data looks like, as the PNG bytes below show.
    EXPECT_EQ(std::wstring(Admin::ResourcesPanel::SaveExtension(1, ArrayViewOfType<const u8>(png, 6))), L"png");
    EXPECT_EQ(std::wstring(Admin::ResourcesPanel::SaveExtension(1, ArrayViewOfType<const u8>(jpg, 6))), L"jpg");
    EXPECT_EQ(std::wstring(Admin::ResourcesPanel::SaveExtension(0, ArrayViewOfType<const u8>(png, 6))), L"txt");
    // Images allow two types, in the order in which the refusal message lists them. A type that is
    // not known, such as 7, is treated as text.
    EXPECT_EQ(Admin::ResourcesPanel::GetFileExtensionsForType(1).GetSize(), 2u);
    EXPECT_EQ(Narrow(Admin::ResourcesPanel::GetFileExtensionsForType(1)[1].GetView()), "png");
    EXPECT_EQ(Narrow(Admin::ResourcesPanel::GetFileExtensionsForType(7)[0].GetView()), "txt");
}

// Walks one resource through its life: refused drops, an accepted drop, comparison with the
// server's copy, upload, and the two cases in which an upload must be refused.
TEST_F(ContentTool, ResourcesCompareTheLocalFileWithTheServersAndTakeOnlyTheirTypes)
{
    Open();
    Listen();
    // Notifications travel up from the panel shown.
    tool->GetTabs().pages->SetIndex(1);
    Admin::ResourcesPanel& panel = Resources();
    // The drop is accepted as an event even though nothing is stored. With no product the current
    // id is 0, so that is where a stray text would have landed.
    EXPECT_TRUE(panel.OnDropExternal(Key("CoverArt"), 1, Wide(Home("cover.png")).GetView()));
    EXPECT_TRUE(tool->GetLocal(0, Key("CoverArt"), Array<wchar_t>()).Empty()) << "no product: nothing";
    Select(0);
    // The extension is compared with its case, so ".JPG" is refused here, whereas the collection
    // of source files takes "A.TSFX".
    panel.OnDropExternal(Key("CoverArt"), 1, Wide(Home("cover.JPG")).GetView());
    EXPECT_EQ(Heard(), (std::vector<std::string>{"Invalid file type (*.jpg, *.png supported)"}));
    panel.OnDropExternal(Key("Summary"), 0, Wide(Home("summary.md")).GetView());
    EXPECT_EQ(Heard().back(), "Invalid file type (*.txt supported)");
    EXPECT_TRUE(tool->GetLocal(7, Key("CoverArt"), Array<wchar_t>()).Empty());

    const std::string local = Home("cover.png");
    std::ofstream(local, std::ios::binary) << "\x89PNG-cover";
    // Set to the server's version first, so that the switch back to the local one by the drop can
    // be seen.
    panel.view = 1;
    panel.OnDropExternal(Key("CoverArt"), 1, Wide(local).GetView());
    EXPECT_EQ(Text(tool->GetLocal(7, Key("CoverArt"), Array<wchar_t>())), local);
    EXPECT_EQ(panel.view, 0u) << "a dropped file shows the local version";
    panel.OnUpdate();
    EXPECT_EQ(Text(RAZ::GetText(*panel.serverButton)), "Not found");
    // The button's text is made from the bytes the panel has loaded, so this also shows that the
    // update read the dropped file.
    EXPECT_EQ(Text(RAZ::GetText(*panel.localButton)),
              Text(Admin::ResourcesPanel::VersionText(panel.localData.GetView())));
    EXPECT_FALSE(panel.match->CheckState(RAZ::Object::kSelected));

    // The server's copy equal to the local file: the match mark; the local file changed: none.
    const std::string server = Narrow(catalogue->GetChunkPath(tool->GetCurrentRecord(), Key("CoverArt")).GetView());
    // The catalogue keeps a record's chunk as a file at this path. Writing it by hand has the
    // effect of a finished download, but the folder may not exist yet.
    std::filesystem::create_directories(std::filesystem::path(server).parent_path());
    std::ofstream(server, std::ios::binary) << "\x89PNG-cover";
    panel.OnUpdate();
    EXPECT_TRUE(panel.match->CheckState(RAZ::Object::kSelected));
    // Same start but longer, so the two versions differ in content and size and the mark must go.
    std::ofstream(local, std::ios::binary) << "\x89PNG-cover, redrawn";
    panel.OnUpdate();
    EXPECT_FALSE(panel.match->CheckState(RAZ::Object::kSelected));

    // Upload sends the local bytes as the record's chunk.
    ASSERT_TRUE(panel.UploadResource());
    EXPECT_EQ(catalogue->updated, (std::vector<u32>{tool->GetCurrentRecord()}));

    // While the catalogue synchronises it takes no update: the upload is not claimed.
    {
        // A synchroniser that does nothing in either callback. It exists to keep the catalogue
        // busy while the upload is tried.
        struct Idle : Nimbrel::Synchroniser
        {
            using Synchroniser::Synchroniser;
            void OnProcessBG(Nimbrel::Database&, Table&, std::atomic<float>&, const std::atomic<u32>&) override {}
            void OnComplete(Nimbrel::Database&, Table&) override {}
        };
        Reference<Quib::Database::Table> temporary = catalogue->GetTable().CreateTemporary(false);
        Reference<Idle> sync(new (*Strova::Detail::kStandardAllocator) Idle(*catalogue, *temporary));
        sync->Start();
        ASSERT_TRUE(catalogue->IsBusy());
        EXPECT_FALSE(panel.UploadResource());
        // Still one entry, the upload before: the refused one must not have reached the catalogue.
        EXPECT_EQ(catalogue->updated.size(), 1u);
        // Ends the synchronisation while the synchroniser and its temporary table, both local to
        // this block, still exist.
        Nimbrel::Synchroniser::Abort(*catalogue);
    }

    // A file too large to hold is neither shown nor sent as a few bytes of it (the size
    // beyond 32 bits once wrapped: 4 GiB and 6 bytes read as 6).
    std::filesystem::resize_file(local, (u64(1) << 32) + 6);
    panel.OnUpdate();
    EXPECT_EQ(Text(RAZ::GetText(*panel.localButton)), "Not found");
    EXPECT_FALSE(panel.UploadResource());
    EXPECT_EQ(catalogue->updated.size(), 1u);
}

// One panel goes through an image, a text, a reload by key, a missing server copy, its menus and
// finally three menu commands. Each part starts from the state the one before left.
TEST_F(ContentTool, ResourcesPreviewImagesAndMarkupAndTakeF5AndTheirMenu)
{
    Open();
    Select(0);
    Admin::ResourcesPanel& panel = Resources();
    const auto& png = LirrowViewsTest::kPicturePng;
    std::ofstream(Home("cover.png"), std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
    tool->SetLocal(7, Key("CoverArt"), Wide(Home("cover.png")));
    panel.OnUpdate();
    ASSERT_EQ(panel.body->GetNumChildren(), 1u);
    auto& image = static_cast<RAZ::Object&>(*panel.body->GetFirstChild());
    Strova::Object* picture = nullptr;
    // Asks the preview for an image object by type. The pointer stays null if the preview is
    // something else, for example the empty one.
    image.OnQueryObject(Address(Data::Detail::TypeIndexOf<RAZ::Detail::Image>(), Key()), picture);
    EXPECT_NE(picture, nullptr) << "an image resource is its picture";
    EXPECT_FALSE(Get<0>(image.MouseEnabled()));

    // A text resource: its markup inside a view port.
    std::ofstream(Home("summary.txt")) << "#h1 Pads\n#p Warm ones\n";
    panel.selected = Key("Summary");
    tool->SetLocal(7, Key("Summary"), Wide(Home("summary.txt")));
    panel.OnUpdate();
    ASSERT_EQ(panel.body->GetNumChildren(), 1u);
    // The dynamic cast is the check itself: markup sits in a view port, which the picture preview
    // is not.
    auto* port = dynamic_cast<RAZ::ViewPort*>(static_cast<RAZ::Object*>(panel.body->GetFirstChild()));
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->GetContent().GetNumChildren(), 2u) << "one label a markup line";
    EXPECT_EQ(panel.body->GetNumChildren(), 1u) << "the old preview went";

    // F5 reads the files again.
    const std::string before = Text(RAZ::GetText(*panel.localButton));
    // The changed text has another checksum, so the button must differ. The panel gets nothing but
    // the key message, no OnUpdate from the test.
    std::ofstream(Home("summary.txt")) << "#h1 Pads, more\n";
    RAZ::KeyDownMsg f5(Strova::System::KeyCode(5), false, Strova::Flags<u8>());
    panel.Send(f5, panel);
    EXPECT_NE(Text(RAZ::GetText(*panel.localButton)), before);

    // The server's copy not fetched yet: its empty markup.
    panel.view = 1;
    // Nothing was written at the chunk's path, so the view port is there but has no labels in it.
    panel.OnUpdate();
    ASSERT_EQ(panel.body->GetNumChildren(), 1u);
    port = dynamic_cast<RAZ::ViewPort*>(static_cast<RAZ::Object*>(panel.body->GetFirstChild()));
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->GetContent().GetNumChildren(), 0u);

    // Each row gives the view, the Shift key and the entries with their enabled state. Shift adds
    // the entry that removes something: the local path in view 0, the server's copy in view 1.
    // "Save Local" is disabled as there is no server copy to save.
    const struct
    {
        u8 view;
        bool shift;
        std::vector<std::pair<std::string, bool>> entries;
    } menus[] = {
        {0, false, {{"Open", true}, {"Upload", true}}},
        {0, true, {{"Open", true}, {"Upload", true}, {"Forget Local", true}}},
        {1, false, {{"Open", true}, {"Save Local", false}}},
        {1, true, {{"Open", true}, {"Save Local", false}, {"Delete on Server", true}}},
    };
    panel.view = 0;
    panel.OnUpdate();
    for (const auto& menu : menus)
    {
        panel.view = menu.view;
        std::vector<std::pair<std::string, bool>> entries;
        // The entry's text is a terminated string, so its length is measured before it is
        // converted.
        for (const auto& entry : panel.GetMenuEntries(menu.shift))
            entries.emplace_back(Narrow(ArrayViewOfType<const wchar_t>(entry.text, u32(std::wcslen(entry.text)))), entry.enabled);
        EXPECT_EQ(entries, menu.entries) << "view " << int(menu.view) << " shift " << menu.shift;
    }

    // Stands in for the system's file dialogs: it records each request and gives the prepared
    // answers in order. It is a local object, so the backend must be set back to null before the
    // test ends.
    Platform::Panels::Fake panels;
    Platform::Panels::SetBackend(&panels);
    std::ofstream(Home("specs.txt")) << "#p 24 bit\n";
    panels.answers = {{true, Home("specs.txt")}};
    // The server's version is shown on purpose, so that the return to view 0 after "Open" proves
    // something.
    panel.view = 1;
    // Entries are run by their text, with the length given beside it: 4, 12 and 16 characters in
    // the three calls.
    panel.RunMenuEntry(ArrayViewOfType<const wchar_t>(L"Open", 4));
    ASSERT_EQ(panels.requests.size(), 1u);
    EXPECT_EQ(panels.requests[0].title, "Open Resource");
    EXPECT_EQ(Text(tool->GetLocal(7, Key("Summary"), Array<wchar_t>())), Home("specs.txt"));
    EXPECT_EQ(panel.view, 0u);
    panel.RunMenuEntry(ArrayViewOfType<const wchar_t>(L"Forget Local", 12));
    EXPECT_TRUE(tool->GetLocal(7, Key("Summary"), Array<wchar_t>()).Empty());
    panel.RunMenuEntry(ArrayViewOfType<const wchar_t>(L"Delete on Server", 16));
    // Deleting on the server is sent as an update of the record, so it appears in the same list as
    // an upload.
    EXPECT_EQ(catalogue->updated, (std::vector<u32>{tool->GetCurrentRecord()}));
    Platform::Panels::SetBackend(nullptr);
}

// Publishing matches items by name: an existing name is updated, a new one is added. The hash
// decides separately whether the content has to be sent at all.
TEST_F(ContentTool, PublishedItemsUpdateTheirNamesakesAndSendKnownContentOnce)
{
    for (const auto& [name, hash] : std::vector<std::pair<std::string, u64>>{{"Lead", 42}, {"Pad", 5}})
    {
        Data::Dynamic metadata;
        Nimbrel::SetMetaData(metadata, Nimbrel::CString, Lirrow::kName, Array<char>(View(name)), false);
        Nimbrel::SetMetaData(metadata, Nimbrel::UInt64, Key("Hash"), hash, false);
        Nimbrel::Record record = items->GetTable().AddRecord();
        Nimbrel::MetaDataToRecord(metadata, record);
    }
    items->GetTable().MarkChanged();
    const Quib::Database::Table& table = items->GetTable();
    // Reads the id from the first four bytes of the first column. The ids are taken before
    // Publish, because that is what the list of updates contains.
    auto unique = [&](u32 row) {
        u32 id = 0;
        std::memcpy(&id, table.GetField(row, *table.GetColumns()[0]).GetData(), 4);
        return id;
    };
    const u32 lead = unique(0), pad = unique(1);

    Admin::ContentPanel::PublishData data;
    data.productID = 7;
    auto item = [](const char* name, u64 hash) {
        Admin::ContentPanel::PublishData::Item made;
        made.name = Array<char>(View(std::string(name)));
        made.fileType = Array<char>(View(std::string("tsfx")));
        made.content = Array<u8>(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>("preset"), 6));
        made.hash = hash;
        return made;
    };
    // Three cases: "Lead" has the stored hash 42, "Bass" is new, and "Pad" comes with 99 where 5
    // is stored. "Pad" must still update its record, since the name decides and not the hash.
    data.items.Push(item("Lead", 42));
    data.items.Push(item("Bass", 7));
    data.items.Push(item("Pad", 99));
    Open();
    Content().Publish(data);
    EXPECT_EQ(items->updated, (std::vector<u32>{lead, pad})) << "equal names update";
    EXPECT_EQ(items->added, 1u);
    // Two records before and one added: the two updates made no duplicates.
    ASSERT_EQ(table.GetRecordCount(), 3u);

    // The last argument says whether the content is already known. If so the metadata goes alone;
    // otherwise the content goes with it.
    const Nimbrel::Database::Chunks known = Admin::ContentPanel::ItemChunks(item("Lead", 42), View(std::string("Pad Pack")), true);
    const Nimbrel::Database::Chunks fresh = Admin::ContentPanel::ItemChunks(item("Bass", 7), View(std::string("Pad Pack")), false);
    EXPECT_EQ(known.GetSize(), 1u) << "a known hash sends its metadata alone";
    ASSERT_EQ(fresh.GetSize(), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fresh.SearchValue(Lirrow::kContent)->GetData()), 6), "preset");
    Reference<Data::Dynamic> metadata = Nimbrel::DecodeMetaData(fresh.SearchValue(Nimbrel::kMetaData)->GetView());
    const Array<u8>* volume = Nimbrel::GetField(*metadata, Key("Volume"));
    ASSERT_NE(volume, nullptr);
    // Searched for inside the field instead of compared with it, so the check does not depend on a
    // terminator at the end.
    EXPECT_NE(std::string(reinterpret_cast<const char*>(volume->GetData()), volume->GetSize()).find("994ccb66"),
              std::string::npos) << "the volume \"Add Product\" sent";
}

// Checks that the form cannot be sent without a name, and that pressing its button leads to an
// actual request.
TEST_F(ContentTool, TheAddProductWizardWaitsForANameAndThenSends)
{
    Open();
    Reference<RAZ::Menu> menu = browser->BuildMenu();
    EXPECT_NE(TestView::Find(*menu, "Add Product"), nullptr) << "the catalogue's menu offers it";

    Admin::AddProductForm form = tool->ShowAddProduct();
    ASSERT_NE(form.ok, nullptr);
    // Setting the text from code is followed by the message a finished edit would send, since the
    // form reacts to that. The result tells whether OK is now enabled.
    auto type = [&](const wchar_t* text) {
        RAZ::SetText(form.name->GetContent(), Array<wchar_t>(ArrayViewOfType<const wchar_t>(text)));
        RAZ::TransactionMsg message(RAZ::kTransactionPerform, 0);
        form.name->Emit(message);
        return !form.ok->CheckState(RAZ::Object::kDisabled);
    };
    EXPECT_TRUE(form.ok->CheckState(RAZ::Object::kDisabled)) << "no name yet";
    EXPECT_TRUE(type(L"P"));
    EXPECT_FALSE(type(L"")) << "cleared again";
    EXPECT_TRUE(type(L"Pad Pack"));
    // Typing alone must not send anything; this makes the check after the press meaningful.
    EXPECT_FALSE(tool->HasRequest());
    RAZ::MouseDownMsg press(false, false);
    form.ok->Send(press, *form.ok);
    EXPECT_TRUE(tool->HasRequest()) << "OK sends the product";
}

// Covers the ways in which the source folder can change, and those in which it must stay: no
// product, a cancelled dialog, a dropped file and an empty drop.
TEST_F(ContentTool, TheSourceIsChosenDroppedOrForgotten)
{
    Platform::Panels::Fake panels;
    Platform::Panels::SetBackend(&panels);
    Open();
    Admin::ContentPanel& panel = Content();
    panel.ChooseSource(false);
    EXPECT_TRUE(panels.requests.empty()) << "no product, no dialog";

    Select(0);
    std::filesystem::create_directories(Home("Pads"));
    // Two answers for the two calls below: a folder chosen, then a cancelled dialog.
    panels.answers = {{true, Home("Pads")}, {false, ""}};
    panel.ChooseSource(false);
    ASSERT_EQ(panels.requests.size(), 1u);
    EXPECT_EQ(panels.requests[0].title, "Select Source Folder");
    EXPECT_EQ(Text(tool->GetLocal(7, Key("content"), Array<wchar_t>())), Home("Pads") + "/") << "with its stroke";
    panel.ChooseSource(false);
    ASSERT_EQ(panels.requests.size(), 2u);
    // rfind with position 0 asks whether the text starts with the folder, so a stroke at the end
    // makes no difference.
    EXPECT_EQ(panels.requests[1].folder.rfind(Home("Pads"), 0), 0u) << "from the folder chosen: " << panels.requests[1].folder;
    EXPECT_EQ(Text(tool->GetLocal(7, Key("content"), Array<wchar_t>())), Home("Pads") + "/") << "cancelled: kept";

    // A dropped file changes nothing; a dropped folder is the new source.
    std::ofstream(Home("loose.tsfx")) << "x";
    const Array<wchar_t> file[] = {Wide(Home("loose.tsfx"))};
    // The drop is taken, so the result is true, but a file is no source folder and the stored one
    // stays.
    EXPECT_TRUE(panel.OnDropExternal(ArrayViewOfType<const Array<wchar_t>>(file, 1)));
    EXPECT_EQ(Text(tool->GetLocal(7, Key("content"), Array<wchar_t>())), Home("Pads") + "/");
    std::filesystem::create_directories(Home("Leads"));
    const Array<wchar_t> folder[] = {Wide(Home("Leads"))};
    EXPECT_TRUE(panel.OnDropExternal(ArrayViewOfType<const Array<wchar_t>>(folder, 1)));
    EXPECT_EQ(Text(tool->GetLocal(7, Key("content"), Array<wchar_t>())), Home("Leads") + "/");
    EXPECT_FALSE(panel.OnDropExternal({})) << "no paths: refused";

    // True is the right button, which forgets where false opens the dialog.
    panel.ChooseSource(true);
    // The entry must be gone altogether. GetLocal would not tell this from an empty text here, so
    // the setting itself is looked for.
    EXPECT_FALSE(Quib::Detail::FindSetting(tool->GetSettings(), Key(Admin::LocalKey(7, Key("content")))))
        << "the right button forgets it";
    // The remembered product is reset too, so the panel no longer takes the old folder's files as
    // collected for product 7.
    EXPECT_EQ(panel.collected, 0u);
    Platform::Panels::SetBackend(nullptr);
}

// A module class that opens ".tsfx" files: no pattern, no samples, saved as its source's text.
class CopyModule : public Tessaline::Lirrow::Preparation::SourceModule
{
public:
    // Keeps a reference to the caller's counter, which must outlive every module made with it.
    explicit CopyModule(int& opened) : m_opened(opened) {}
    // Reads the whole source file, since Save() writes this text out again; a Save() without an
    // Open() would give an empty file.
    bool Open(ArrayViewOfType<const wchar_t> path) override
    {
        ++m_opened;
        std::ifstream in(Narrow(path));
        m_text.assign(std::istreambuf_iterator<char>(in), {});
        return true;
    }
    u32 GetPreviewTicks() override { return 0; }
    void Render(float*, float*, u32) override {}
    Array<Array<wchar_t>> GetSamples() override { return {}; }
    void Relocate(const std::vector<std::pair<Array<wchar_t>, Array<wchar_t>>>&) override {}
    bool Save(ArrayViewOfType<const wchar_t> path, u32) override
    {
        std::ofstream(Narrow(path)) << m_text;
        return true;
    }
    // A fixed value that the test can recognise in the published record.
    u64 GetChunkHash() override { return 77; }

private:
    int& m_opened;
    std::string m_text;
};

// Runs the button's whole path: collect, ask for the encoder, prepare in the background, publish
// to the items database. Presses during the job and after it are checked as well.
TEST_F(ContentTool, ThePublishButtonFindsLameThenPreparesAndPublishesTheCollectedFiles)
{
    Platform::Panels::Fake panels;
    Platform::Panels::SetBackend(&panels);
    const std::string root = Home("source/");
    std::filesystem::create_directories(root);
    std::ofstream(root + "Lead.tsfx") << "lead preset";
    std::ofstream(root + "Kick.wav") << "not a preset";
    Open();
    Select(0);
    tool->SetLocal(7, Key("content"), Wide(root));
    Admin::ContentPanel& panel = Content();
    // The modules count into this variable from the job, so the test waits for each job to end
    // before it leaves.
    int opened = 0;
    // Makes a module for "tsfx" and returns null for the rest. A null means the file has no source
    // module, as with Kick.wav.
    panel.modules = [&opened](ArrayViewOfType<const wchar_t> extension) -> std::unique_ptr<Tessaline::Lirrow::Preparation::SourceModule> {
        if (Narrow(extension) != "tsfx") return nullptr;
        return std::make_unique<CopyModule>(opened);
    };
    panel.OnUpdate();
    ASSERT_TRUE(TickUntil([&] {
        panel.OnClock(0);
        return !panel.IsBusy();
    }));
    // Both files are collected; that the WAV does not become an item of its own is decided later,
    // in the preparation.
    ASSERT_EQ(panel.data.files.GetSize(), 2u);

    // No LAME stored: the dialog asks, and the answer is kept for next time.
    panels.answers = {{true, "/usr/bin/lame"}};
    panel.PublishProduct(7);
    ASSERT_EQ(panels.requests.size(), 1u);
    EXPECT_EQ(panels.requests[0].title, "Where is LAME?");
    EXPECT_EQ(Text(Admin::ContentPanel::EncoderPath()), "/usr/bin/lame");
    EXPECT_TRUE(panel.IsBusy());
    // The panel gives its list away when the job starts, so the job works on files that nothing in
    // the panel can change.
    EXPECT_TRUE(panel.data.files.Empty()) << "the list moved into the job";
    // Pressed again while busy: no dialog and no second job, which the count of opened modules
    // confirms below.
    panel.PublishProduct(7);
    EXPECT_FALSE(panel.StartCollection(7)) << "one job at a time";
    ASSERT_TRUE(TickUntil([&] {
        panel.OnClock(0);
        return !panel.IsBusy();
    }));
    EXPECT_EQ(opened, 1) << "a second press started no second job; the WAV opened no module";
    EXPECT_EQ(items->added, 1u);
    const Quib::Database::Table& table = items->GetTable();
    ASSERT_EQ(table.GetRecordCount(), 1u);
    const Quib::Database::Column* hash = Nimbrel::GetColumnByID(table, Key("Hash"));
    ASSERT_NE(hash, nullptr);
    const ArrayViewOfType<const u8> field = table.GetField(0, *hash);
    u64 published = 0;
    // Makes sure that the eight bytes copied next are there.
    ASSERT_GE(field.GetSize(), 8u);
    std::memcpy(&published, field.GetData(), 8);
    EXPECT_EQ(published, 77u) << "the prepared item's hash";

    // LAME found: no dialog.
    panel.PublishProduct(7);
    // The count stays at one because the first answer was stored and is found again.
    EXPECT_EQ(panels.requests.size(), 1u);
    // This job has to finish too, since it may still use the module factory and the counter of
    // this test.
    ASSERT_TRUE(TickUntil([&] {
        panel.OnClock(0);
        return !panel.IsBusy();
    }));
    Platform::Panels::SetBackend(nullptr);
}

// The path opposite to an upload: the server's copy is written to a chosen file, which then
// becomes the product's local version.
TEST_F(ContentTool, SaveLocalOffersTheServersImageTypeAndKeepsTheFile)
{
    Platform::Panels::Fake panels;
    Platform::Panels::SetBackend(&panels);
    Open();
    Select(0);
    Admin::ResourcesPanel& panel = Resources();
    const std::string server = Narrow(catalogue->GetChunkPath(tool->GetCurrentRecord(), Key("CoverArt")).GetView());
    std::filesystem::create_directories(std::filesystem::path(server).parent_path());
    // Twelve bytes: eight of PNG signature and "rest". The length is explicit, so the count does
    // not depend on the string's contents.
    const std::string png("\x89PNG\r\n\x1a\nrest", 12);
    std::ofstream(server, std::ios::binary) << png;
    panel.view = 1;
    panel.OnUpdate();
    panels.answers = {{true, Home("saved.png")}};
    ASSERT_TRUE(panel.SaveLocal());
    ASSERT_EQ(panels.requests.size(), 1u);
    EXPECT_EQ(panels.requests[0].title, "Save Resource");
    // The dialog offers the one type found in the data, not both image types the panel would
    // accept in a drop.
    EXPECT_EQ(panels.requests[0].types, (std::vector<std::string>{"png"}));
    std::ifstream saved(Home("saved.png"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), png);
    EXPECT_EQ(Text(tool->GetLocal(7, Key("CoverArt"), Array<wchar_t>())), Home("saved.png"));
    EXPECT_EQ(panel.view, 0u);
    panel.OnUpdate();
    EXPECT_TRUE(panel.match->CheckState(RAZ::Object::kSelected)) << "the saved copy matches the server's";

    // Four bytes or fewer offer nothing.
    std::ofstream(server, std::ios::binary) << "tiny";
    panel.OnUpdate();
    EXPECT_FALSE(panel.SaveLocal());
    EXPECT_EQ(panels.requests.size(), 1u);
    Platform::Panels::SetBackend(nullptr);
}
// A pattern that renders a quiet 440 Hz sine: its published preview keeps the render's level.
class SineModule : public Tessaline::Lirrow::Preparation::SourceModule
{
public:
    bool Open(ArrayViewOfType<const wchar_t>) override { return true; }
    u32 GetPreviewTicks() override { return 384; }
    // Writes the same sample to both channels. The frame counter runs on from call to call, so the
    // wave has no jump where one block ends and the next begins, however the caller divides the
    // render.
    void Render(float* left, float* right, u32 count) override
    {
        for (u32 i = 0; i < count; ++i, ++m_frame)
            left[i] = right[i] = float(0.05 * std::sin(2 * M_PI * 440.0 * m_frame / 44100.0));
    }
    Array<Array<wchar_t>> GetSamples() override { return {}; }
    void Relocate(const std::vector<std::pair<Array<wchar_t>, Array<wchar_t>>>&) override {}
    bool Save(ArrayViewOfType<const wchar_t> path, u32) override
    {
        std::ofstream(Narrow(path)) << "sine";
        return true;
    }
    u64 GetChunkHash() override { return 5; }

private:
    // Frames rendered so far, which is the phase of the sine.
    u64 m_frame = 0;
};

// Prepares one file, decodes the resulting MP3 with ffmpeg and compares its peak with the rendered
// 0.05. A preview raised to full level would come out near 1.
TEST_F(ContentTool, APublishedPreviewSoundsAtTheLevelItWasRendered)
{
    ASSERT_TRUE(Testing::ExpectTool("ffmpeg", "ffmpeg"));
    std::ofstream(Home("Sine.tsfx")) << "sine preset";
    Array<Array<wchar_t>> files;
    files.Push(Wide(Home("Sine.tsfx")));
    Strova::System::Task::RunFlagStruct run;
    std::atomic<float> progress{0.0f};
    Admin::ContentPanel::PublishData data;
    // Called directly on the test's thread with its own run flag and progress, so there is no job
    // to wait for and the data is complete when it returns.
    ASSERT_TRUE(Admin::ContentPanel::PrepareContentBG(
        run, progress, 7, Wide(Testing::ToolPath("lame", "lame")), files.GetView(), data,
        [](ArrayViewOfType<const wchar_t>) { return std::make_unique<SineModule>(); }));
    ASSERT_EQ(data.items.GetSize(), 1u);
    const auto& preview = data.items[0].preview;
    ASSERT_FALSE(preview.Empty());
    std::ofstream(Home("preview.mp3"), std::ios::binary)
        .write(reinterpret_cast<const char*>(preview.GetData()), preview.GetSize());
    // Asks for raw 32-bit little-endian floats on the standard output, so the samples can be read
    // from the captured text without parsing a header.
    const Testing::ToolRun decoded =
        Testing::RunProgram({"ffmpeg", "-v", "error", "-i", Home("preview.mp3"), "-f", "f32le", "-"});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    double peak = 0;
    // Eight bytes are one stereo frame of two floats. The loop reads the first of them, the left
    // channel, which is enough because both were rendered alike. The condition skips an incomplete
    // frame at the end.
    for (size_t at = 0; at + 8 <= decoded.out.size(); at += 8)
    {
        float v;
        std::memcpy(&v, decoded.out.data() + at, 4);
        peak = std::max(peak, double(std::fabs(v)));
    }
    // MP3 does not keep samples exactly, so the peak may lie a tenth to either side, between 0.045
    // and 0.055.
    EXPECT_NEAR(peak, 0.05, 0.005) << "one beat at 120 bpm of a sine at 0.05";
}

} // namespace
