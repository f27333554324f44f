// The local folders on real local databases in a temporary home: the shipped schemas, the
// filters of the browser's menu, the menu itself and deleting files.
#include "app/constants.h"
#include "app/utilities.h"
#include "lirrow/file_metadata.h"
#include "lirrow/library.h"
#include "lirrow/views/local.h"
#include "lirrow/views/tests/test_view.h"
#include "app/ui/shell_hooks.h"
#include "nimbrel/views/view.h"
#include "nimbrel/metadata.h"
#include "strova/core/convert.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/menu_impl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

namespace
{
using namespace NimbrelTest;
namespace fs = std::filesystem;
namespace Lirrow = Tessaline::Lirrow;
using Lirrow::Local;
using LirrowViewsTest::TestView;
using Entries = std::vector<std::string>;
using CView = ArrayViewOfType<const char>;

// Exercises the local folders on databases that scan real files under a temporary home. Touch
// makes the files, Open retrieves a database, adds the folders one by one and waits for each scan,
// and Filtered runs the extension's filter over the rows. MakeView puts a view on the same
// database, and SubMenu, Options and Choose work on the menu built from it. Open has to come
// before Current, Filtered and MakeView, as these use the database it stores. The switches set by
// Duplicates are shared by the whole process and are undone in TearDown.
class LocalFolders : public LirrowViewsTest::ToolkitFixture
{
protected:
    void SetUp() override
    {
        ToolkitFixture::SetUp();
        // Registration writes the schema files that later tests read, change and register again.
        // The two types end up joined by a semicolon, as "oz;WAV".
        Lirrow::RegisterLocal({Array<wchar_t>(L"oz"), Array<wchar_t>(L"WAV")});
    }
    void TearDown() override
    {
        // The feature list and the product flag outlive the fixture, so a test that switched them
        // on would otherwise change the menus of the next one.
        Tessaline::GetFeatures().entries.clear();
        Tessaline::kIsTessaline = wasTessaline;
        // The view was built on the database and is let go first.
        view = Reference<TestView>();
        database = Reference<Nimbrel::Local::Database>();
        ToolkitFixture::TearDown();
    }
    std::string Touch(const std::string& path)
    {
        fs::create_directories(fs::path(Home(path)).parent_path());
        // One byte is enough, since the tests look at names, types and folders and do not open the
        // files as patches.
        std::ofstream(Home(path)) << "x";
        return Home(path);
    }
    // The database of the class over the folders, scanned.
    Local& Open(Key classKey, std::initializer_list<const char*> folders)
    {
        Reference<Nimbrel::Database> opened = session->Retrieve(Key("local"), classKey);
        // The cast is unchecked and rests on the "local" key asked for above.
        database = Reference<Nimbrel::Local::Database>(static_cast<Nimbrel::Local::Database*>(opened.Get()));
        // The first synchronisation builds the table from the schema; folders join after it.
        EXPECT_TRUE(TickUntil([&] { return !database->IsBusy(); }));
        for (const char* folder : folders)
        {
            const u32 before = database->GetTable().GetRecordCount();
            Nimbrel::Local::AddPath(*database, ToWString(View(Home(folder) + "/")));
            // Idle alone is not enough, the count has to grow as well. Each folder must therefore
            // bring at least one file of a type the schema lists, or the wait fails.
            EXPECT_TRUE(TickUntil([&] { return !database->IsBusy() && database->GetTable().GetRecordCount() > before; }));
        }
        // Current and the return below cast the first extension to Local without a check, so
        // exactly one is expected here.
        EXPECT_EQ(database->GetExtensions().GetSize(), 1u);
        return static_cast<Local&>(*database->GetExtensions()[0]);
    }
    // The "Path/Name.ext" of each record the filter keeps, sorted.
    // The database's extension now (a refresh makes it anew).
    Local& Current() { return static_cast<Local&>(*database->GetExtensions()[0]); }
    Entries Filtered()
    {
        Local& local = Current();
        const Quib::Database::Table& table = database->GetTable();
        Quib::Database::Table::Results results(table);
        for (u32 row = 0; row < table.GetRecordCount(); ++row)
            results.rows.Push(row);
        // OnFilter gets the full list of row numbers and takes out the rows that fail, so what is
        // left in results.rows is the answer.
        local.OnFilter(results);
        Entries kept;
        for (u32 row : results.rows)
        {
            // Records lie one after another, so a row starts at its number times the record size.
            // The product is formed in 64 bits so that it cannot wrap at 32. The cast drops const
            // for the constructor's pointer.
            Nimbrel::ConstRecord record(table, const_cast<u8*>(table.GetRecords().GetData()) + u64(row) * table.GetRecordSize(), true);
            std::string path = Narrow(local.GetItemPath(record).GetView());
            // Cuts the home folder and its slash. With a home of "/tmp/h", Home("a") has 8
            // characters, so the cut at 7 turns "/tmp/h/b/Pad.oz" into "b/Pad.oz". The one-letter
            // argument is what makes the 1 right.
            kept.push_back(path.substr(Home("a").size() - 1));
        }
        // Sorting goes by byte, so capitals come before small letters and "b/Pad.oz" before
        // "b/pad.oz". Expected lists have to be written in that order.
        std::sort(kept.begin(), kept.end());
        return kept;
    }
    TestView& MakeView()
    {
        // The member keeps the view alive; the reference handed out holds until TearDown or the
        // next MakeView.
        view = new (*Strova::Detail::kStandardAllocator) TestView(*database);
        view->Equip();
        return *view;
    }
    static Strova::RAZ::Menu* SubMenu(Strova::RAZ::Menu& menu, const std::string& name)
    {
        Strova::RAZ::Object* folder = TestView::Find(menu, name);
        if (!folder) return nullptr;
        Strova::Object* found = nullptr;
        // The entry itself is no menu: it is asked for the one it opens. If it does not answer,
        // found stays null and so does the result.
        folder->OnQueryObject(Address(Data::Detail::TypeIndexOf<Strova::RAZ::MenuImpl>(), Key()), found);
        return static_cast<Strova::RAZ::Menu*>(found);
    }
    // The filter options, a checked one marked "*".
    static Entries Options(Strova::RAZ::Menu& menu)
    {
        Entries texts;
        Strova::RAZ::Menu* filters = SubMenu(menu, "Filter");
        // A menu without a Filter entry gives an empty list, not a failure.
        if (!filters) return texts;
        for (Strova::RAZ::Core::Object* c = filters->GetContent().GetFirstChild(); c; c = c->GetNextSibling())
        {
            auto& entry = static_cast<Strova::RAZ::Object&>(*c);
            const Array<wchar_t>& text = Strova::RAZ::GetText(entry);
            // Each wide character is cut to a char, which is fine for the plain ASCII names of the
            // options. An entry without text is a separator and is listed as "-".
            std::string line = text.Empty() ? "-" : std::string(text.begin(), text.end());
            if (entry.CheckState(Strova::RAZ::Object::kSelected)) line += "*";
            texts.push_back(line);
        }
        return texts;
    }
    void Choose(const std::string& option)
    {
        // A new menu for each choice shows the state the last one left. It has to stay held while
        // filters is used, because that pointer leads into it.
        Reference<Strova::RAZ::Menu> menu = view->BuildMenu();
        Strova::RAZ::Menu* filters = SubMenu(*menu, "Filter");
        // A failed ASSERT leaves this helper and not the test that called it, which then goes on.
        ASSERT_NE(filters, nullptr);
        ASSERT_TRUE(TestView::Choose(*filters, option)) << option;
    }
    void Duplicates(bool on)
    {
        // Saved before the flag is raised, so that TearDown can put the earlier value back.
        wasTessaline = Tessaline::kIsTessaline;
        Tessaline::kIsTessaline = true;
        Tessaline::GetFeatures().entries = {{Lirrow::kDuplicatesFeature.value, on}};
    }

    Reference<Nimbrel::Local::Database> database;
    Reference<TestView> view;
    // Starts with the current value, so TearDown changes nothing in a test that does not call
    // Duplicates.
    bool wasTessaline = Tessaline::kIsTessaline;
};

TEST_F(LocalFolders, TheShippedSchemasAreWrittenOnceAndListed)
{
    const std::string samples = Narrow(Nimbrel::Local::GetSchemaPath(Lirrow::kMySamples).GetView());
    const std::string patches = Narrow(Nimbrel::Local::GetSchemaPath(Lirrow::kMyPatches).GetView());
    ASSERT_TRUE(fs::exists(samples));
    ASSERT_TRUE(fs::exists(patches));
    // The added line marks the file, and the second registration names one type instead of two. A
    // rewritten file would lose both the mark and "oz;WAV".
    std::ofstream(patches, std::ios::app) << "<!-- mine -->";
    Lirrow::RegisterLocal({Array<wchar_t>(L"oz")});
    std::ifstream in(patches);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<!-- mine -->"), std::string::npos) << "a schema that is there stays";
    EXPECT_NE(text.find("types=\"oz;WAV\""), std::string::npos);

    std::vector<std::string> names;
    Nimbrel::Local::GetRepositories(CView(""), Nimbrel::kRead,
                                    [&](ArrayViewOfType<const Nimbrel::Session::Repository> found) {
                                        for (const auto& repository : found)
                                        {
                                            EXPECT_TRUE(Nimbrel::CheckRelevance(*Get<1>(repository), Lirrow::GetClient()));
                                            const CView name = Nimbrel::GetAttribute(*Get<1>(repository), Key("name"));
                                            // Built from pointer and length, so the name needs no
                                            // terminating zero.
                                            names.emplace_back(name.GetData(), name.GetSize());
                                        }
                                    },
                                    {});
    // The test takes no order of the repositories for granted.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Entries{"My Patches", "My Samples"}));
}

// A browser labels its rows with the sort column: the files' names, in name order whatever
// their folders.
TEST_F(LocalFolders, TheShippedSchemasSortAndLabelTheirRowsByTheFilesName)
{
    for (const auto& [classKey, extension] : {std::pair{Lirrow::kMyPatches, "oz"}, std::pair{Lirrow::kMySamples, "wav"}})
    {
        SCOPED_TRACE(extension);
        // The passes share these folders, so each starts without the other's files.
        fs::remove_all(Home("z"));
        fs::remove_all(Home("y"));
        // The files are laid out so that the two orders differ: by folder they would come as Mid,
        // Zulu, Alpha, by name as Alpha, Mid, Zulu.
        Touch(std::string("z/Alpha.") + extension);
        Touch(std::string("y/Zulu.") + extension);
        Touch(std::string("y/Mid.") + extension);
        Open(classKey, {"y", "z"});
        const Quib::Database::Column* label = database->GetSortColumn();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->GetKey(), Key("Name"));
        const Quib::Database::Table& table = database->GetTable();
        Entries names;
        // Rows are read in the table's own order and not sorted here, because that order is what
        // is tested.
        for (u32 row = 0; row < table.GetRecordCount(); ++row)
        {
            Nimbrel::ConstRecord record(table, const_cast<u8*>(table.GetRecords().GetData()) + u64(row) * table.GetRecordSize(), true);
            const auto text = Lirrow::GetRecordText(record, Key("Name"));
            names.emplace_back(text.data, text.size);
        }
        EXPECT_EQ(names, (Entries{"Alpha", "Mid", "Zulu"}));
        database = Reference<Nimbrel::Local::Database>();
    }
}

// A schema as an earlier build wrote it (the folder first) is turned round, the rest kept; one
// of the user's own order stays.
TEST_F(LocalFolders, AnEarlierShippedSchemaPutsTheNameFirstAndAUsersOwnOrderStays)
{
    const std::string patches = Narrow(Nimbrel::Local::GetSchemaPath(Lirrow::kMyPatches).GetView());
    const std::string samples = Narrow(Nimbrel::Local::GetSchemaPath(Lirrow::kMySamples).GetView());
    const std::string head = "<Properties name=\"My Patches\" extensions=\"local\" relevance=\"Tessaline\" types=\"oz\"/>\n";
    const std::string tail = "  <Enum id=\"FileType\"/>\n</Structure>\n<!-- mine -->";
    // SetUp has already written this file; opening it for output empties it first. Path before
    // Name, directly after the opening tag, is the pattern that gets turned.
    std::ofstream(patches) << head << "<Structure>\n  <CString id=\"Path\"/>\n  <CString id=\"Name\"/>\n" << tail;
    // FileType between Path and Name makes this an order of the user's own, which must come back
    // byte for byte.
    const std::string own = head + "<Structure>\n  <CString id=\"Path\"/>\n  <Enum id=\"FileType\"/>\n  <CString id=\"Name\"/>\n" + tail;
    std::ofstream(samples) << own;
    Lirrow::RegisterLocal({Array<wchar_t>(L"oz")});
    const auto read = [](const std::string& path) {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(read(patches), head + "<Structure>\n  <CString id=\"Name\"/>\n  <CString id=\"Path\"/>\n" + tail);
    EXPECT_EQ(read(samples), own);
    Touch("p/Beta.oz");
    Touch("q/Alpha.oz");
    // Opened after the registration, since the table takes its columns from the schema as it
    // stands then.
    Open(Lirrow::kMyPatches, {"p", "q"});
    ASSERT_NE(database->GetSortColumn(), nullptr);
    EXPECT_EQ(database->GetSortColumn()->GetKey(), Key("Name")) << "the turned schema is the table's";
}

TEST_F(LocalFolders, FiltersKeepTheTypesTheProductOpensAndNarrowToEmptyFieldsOrDuplicateNames)
{
    // The three pads differ in folder or in case. Having Pad.oz and pad.oz side by side in b takes
    // a file system that tells case apart.
    Touch("a/Pad.oz");
    Touch("b/Pad.oz");
    Touch("b/pad.oz");
    const std::string lead = Touch("b/Lead.oz");
    Touch("b/notes.txt");
    // Lead carries a tag in its folder's side file.
    Data::Dynamic tagged;
    Nimbrel::SetMetaData(tagged, Nimbrel::Tags, Lirrow::kTags, Array<CView>({CView("Warm")}), false);
    // Written before the folders are opened, so that the scan finds the tag.
    ASSERT_TRUE(Lirrow::WriteSideFileEntry(ToWString(View(lead)).GetView(), Nimbrel::EncodeMetaData(tagged).GetView()));
    Open(Lirrow::kMyPatches, {"a", "b"});

    // Without a filter set, the types alone decide: notes.txt is missing from the list.
    EXPECT_EQ(Filtered(), (Entries{"a/Pad.oz", "b/Lead.oz", "b/Pad.oz", "b/pad.oz"}));
    // A filter's first part names the column that has to be empty, its second is the duplicates
    // flag. With no column and 1, the names held by more than one record stay.
    Current().SetFilter(Local::Filter(Key(), 1));
    EXPECT_EQ(Filtered(), (Entries{"a/Pad.oz", "b/Pad.oz"})) << "pad is no duplicate of Pad";
    Current().SetFilter(Local::Filter(Lirrow::kTags, 0));
    EXPECT_EQ(Filtered(), (Entries{"a/Pad.oz", "b/Pad.oz", "b/pad.oz"})) << "No Tags";
    // Both conditions apply together: Lead falls out for its tag, and pad for being the one record
    // of that name.
    Current().SetFilter(Local::Filter(Lirrow::kTags, 1));
    EXPECT_EQ(Filtered(), (Entries{"a/Pad.oz", "b/Pad.oz"}));
    Current().SetFilter(Local::Filter(Key("Missing"), 0));
    EXPECT_EQ(Filtered().size(), 4u) << "a column the table lacks leaves the results as they are";

    // The filter stays with the database for its next extension.
    Current().SetFilter(Local::Filter(Lirrow::kCategory, 1));
    // A second extension on the same database reads the filter set through the first, which is
    // what lets the choice survive a refresh.
    Local again(*database);
    EXPECT_EQ(Get<0>(again.GetFilter()), Lirrow::kCategory);
    EXPECT_EQ(Get<1>(again.GetFilter()), 1u);
}

TEST_F(LocalFolders, DuplicatesOverManyNamesMatchTheQuadraticScan)
{
    // The scan's model: a name passes when more than one record of the set has its bytes.
    Touch("c/x.oz");
    for (int i = 0; i < 60; ++i)
        Touch("c/" + std::string(i % 3 == 0 ? "Solo" : "Pair") + std::to_string(i / 2) + ".oz");
    Open(Lirrow::kMyPatches, {"c"});
    const Quib::Database::Table& table = database->GetTable();
    const Quib::Database::Column* name = Nimbrel::GetColumnByID(table, Lirrow::kName);
    ASSERT_NE(name, nullptr);
    auto nameOf = [&](u32 row) {
        Nimbrel::ConstRecord record(table, const_cast<u8*>(table.GetRecords().GetData()) + u64(row) * table.GetRecordSize(), true);
        // The name is taken as raw bytes with their length, so the comparison tells case apart and
        // needs no decoding.
        ArrayViewOfType<const u8> block = Nimbrel::GetRecordBlock(record, *name);
        return std::string(reinterpret_cast<const char*>(block.GetData()), block.GetSize());
    };
    Entries expected;
    for (u32 row = 0; row < table.GetRecordCount(); ++row)
    {
        // The inner loop meets the row itself too, so a count of 1 means that no other record has
        // the name.
        u32 count = 0;
        for (u32 other = 0; other < table.GetRecordCount(); ++other)
            count += nameOf(other) == nameOf(row);
        // Spelled the way Filtered spells its entries; c is the one folder opened and oz the one
        // type in it.
        if (count > 1) expected.push_back("c/" + nameOf(row) + ".oz");
    }
    std::sort(expected.begin(), expected.end());
    Current().SetFilter(Local::Filter(Key(), 1));
    EXPECT_EQ(Filtered(), expected);
}

TEST_F(LocalFolders, TheMenuOffersTheFolderCommandsAndTheFilters)
{
    Touch("a/Pad.oz");
    Open(Lirrow::kMyPatches, {"a"});
    TestView& shown = MakeView();
    Reference<Strova::RAZ::Menu> menu = shown.BuildMenu();
    EXPECT_EQ(TestView::Entries(*menu), (Entries{"Add Folder", "Manage Folders", "-", "Filter"}));
    EXPECT_EQ(Options(*menu), (Entries{"Show All*", "No Product", "No Type", "No Category", "No SubCategory", "No Tags"}));

    Duplicates(true);
    // Built again because the earlier menu was made before the feature was switched on. The
    // feature brings the upload entry here and the Duplicates option in the submenu.
    menu = shown.BuildMenu();
    EXPECT_EQ(TestView::Entries(*menu), (Entries{"Add Folder", "Manage Folders", "-", "Filter", "-", "Upload to..."}));
    Choose("Duplicates");
    Choose("Show All");
    menu = shown.BuildMenu();
    EXPECT_EQ(Options(*menu), (Entries{"Show All*", "No Product", "No Type", "No Category", "No SubCategory", "No Tags",
                                       "-", "Duplicates*"}))
        << "Show All keeps the duplicates flag";
    Choose("No Product");
    EXPECT_EQ(Get<0>(Current().GetFilter()), Lirrow::kCompany) << "No Product filters the company";

    // With a selection: its commands first; Delete only with Shift.
    Choose("Duplicates");
    // Choosing Duplicates a second time has switched it off; a lone Pad would not pass it. The
    // filter on an empty company is still set, and Pad passes that.
    ASSERT_EQ(shown.GetQuery().GetResults().rows.GetSize(), 1u);
    shown.selection.Retrieve(0);
    EXPECT_EQ(TestView::Entries(*shown.BuildMenu()).front(), "Show Location");
    EXPECT_EQ(TestView::Entries(*shown.BuildMenu())[1], "-");
    // The modifier is read while a menu is built, so it is set before the next BuildMenu. The
    // second entry then turns from the separator into Delete.
    Strova::System::OSX::App::Acquire().m_modifiers = Strova::System::kModifierShift;
    EXPECT_EQ(TestView::Entries(*shown.BuildMenu())[1], "Delete");
}

TEST_F(LocalFolders, SamplesOfferNoDuplicatesNorUpload)
{
    Touch("s/Kick.wav");
    Open(Lirrow::kMySamples, {"s"});
    Duplicates(true);
    TestView& shown = MakeView();
    Reference<Strova::RAZ::Menu> menu = shown.BuildMenu();
    EXPECT_EQ(TestView::Entries(*menu), (Entries{"Add Folder", "Manage Folders", "-", "Filter"}));
    // Show All and the five "No" options. Patches with the same feature on have eight entries,
    // with the separator and Duplicates.
    EXPECT_EQ(Options(*menu).size(), 6u);
}

// Records keep their folder and name as UTF-8: an item's path names the file again, accents and
// all, so that opening, dragging or deleting it finds the file.
TEST_F(LocalFolders, ItemPathsOfAccentedNamesNameTheirFiles)
{
    // The last e of the second word is written as \x65 because a plain e after \xa9 is a hex digit
    // and would be read as part of that escape.
    const std::string file = Touch("u/\xc3\x9cn\xc3\xaf/Cr\xc3\xa8me Br\xc3\xbbl\xc3\xa9\x65 \xe2\x99\xaa.oz");
    Local& local = Open(Lirrow::kMyPatches, {"u"});
    const Quib::Database::Table& table = database->GetTable();
    ASSERT_EQ(table.GetRecordCount(), 1u);
    // With a single record, the start of the records is the record.
    Nimbrel::ConstRecord record(table, const_cast<u8*>(table.GetRecords().GetData()), true);
    Array<char> path;
    EncodeUTF8(local.GetItemPath(record).GetView(), path);
    // Touch returned the very bytes the file was made with, so this compares the path byte for
    // byte.
    EXPECT_EQ(std::string(path.GetData(), path.GetSize()), file);
}

TEST_F(LocalFolders, DeleteRemovesTheFilesAndNamesThoseThatStay)
{
    const std::string free = Touch("d/Free.oz");
    const std::string locked = Touch("d/Locked.oz");
    Open(Lirrow::kMyPatches, {"d"});
    Messages messages(*database);
    const int handle = open(locked.c_str(), O_RDONLY);
    ASSERT_GE(handle, 0);
    // An flock belongs to the opened file and not to the process, so the lock on this handle also
    // stands against another handle opened by the same test.
    ASSERT_EQ(flock(handle, LOCK_EX), 0);
    // One file that can go, one that is locked and one that never existed. The last two are
    // reported in one message, by name without folder, in the order given.
    Current().DeleteFiles({ToWString(View(free)), ToWString(View(locked)), ToWString(View(Home("d/Gone.oz")))});
    // Closing the handle drops the lock, which is why the second call below can delete the file.
    close(handle);
    EXPECT_FALSE(fs::exists(free));
    EXPECT_TRUE(fs::exists(locked));
    EXPECT_EQ(messages.texts, (std::vector<std::wstring>{L"Could not delete Locked.oz, Gone.oz"}));

    // Emptied so that the last check sees the messages of the second call alone.
    messages.texts.clear();
    Current().DeleteFiles({ToWString(View(locked))});
    EXPECT_FALSE(fs::exists(locked));
    EXPECT_TRUE(messages.texts.empty()) << "nothing to report";
}

// A deleted file's side-file entry goes with it: a later file of that name would show its tags.
TEST_F(LocalFolders, DeleteDropsTheSideFileEntryOfTheDeletedFileOnly)
{
    const std::string lead = Touch("m/Lead.oz");
    const std::string bass = Touch("m/Bass.oz");
    const std::string plain = Touch("n/Plain.oz");
    Data::Dynamic tagged;
    Nimbrel::SetMetaData(tagged, Nimbrel::Tags, Lirrow::kTags, Array<CView>({CView("Warm")}), false);
    // Both files of m get an entry in the folder's side file, while n gets none. The test needs
    // the two cases apart.
    for (const std::string& path : {lead, bass})
        ASSERT_TRUE(Lirrow::WriteSideFileEntry(ToWString(View(path)).GetView(), Nimbrel::EncodeMetaData(tagged).GetView()));
    Open(Lirrow::kMyPatches, {"m", "n"});

    Current().DeleteFiles({ToWString(View(lead)), ToWString(View(plain))});
    ASSERT_FALSE(fs::exists(lead));
    Lirrow::SideFileEntries entries;
    // Read again from the folder, so the check is on what was written to disk.
    Lirrow::ReadFolderMetaData(ToWString(View(Home("m/"))).GetView(), entries);
    // Entries are found by a key made from the file's name without its folder.
    EXPECT_EQ(entries.SearchValue(Lirrow::GetSideFileKey(ArrayViewOfType<const wchar_t>(L"Lead.oz"))), nullptr);
    EXPECT_NE(entries.SearchValue(Lirrow::GetSideFileKey(ArrayViewOfType<const wchar_t>(L"Bass.oz"))), nullptr) << "the other file keeps its tags";
    EXPECT_FALSE(fs::exists(Home("n/.metadata"))) << "a folder without a side file gets none";
}
} // namespace

namespace
{
TEST_F(LocalFolders, ThePaneIsTheRepositoryViewOfTheProductsClient)
{
    // The hook is a global pointer and is called right after, so a null one has to end the test
    // here.
    ASSERT_NE(Tessaline::g_createlirrowpane, nullptr);
    Reference<Tessaline::iLirrowPane> pane = Tessaline::g_createlirrowpane(
        Key("local"), Lirrow::kMyPatches, *Strova::Detail::NullInstance<Strova::RAZ::Style>::instance);
    ASSERT_FALSE(pane.IsNull());
    // The view is looked for as the pane's first child, so anything put before it would fail the
    // check below.
    Strova::RAZ::Core::Object* child = pane->GetFirstChild();
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(static_cast<Strova::RAZ::Object&>(*child).Is<Nimbrel::View>());
    Array<u8> state;
    Data::Encoder encoder(state);
    pane->Encode(encoder);
    EXPECT_FALSE(state.Empty()) << "the view's state travels with the main view's";
}
} // namespace
