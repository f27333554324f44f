/*
 * Runs a database of local files end to end against real files below a test home folder. A test
 * writes a schema, creates files, retrieves the database and waits for its background scan, then
 * compares the table's names, the stored folder list and the collected messages. Two callbacks
 * given at registration join files and records: one turns a path into metadata bytes during a
 * scan, the other applies an edit to the file its record names. The schema has to be on disk
 * before the database is retrieved, and names are dependable once the scan has settled. Tests of
 * folder monitors also wait for the worker threads' first pass, so that a later change is seen as
 * one.
 */
#include "nimbrel/local.h"
#include "nimbrel/tests/nimbrel_fixture.h"
#include "strova/core/convert.h"
#include "strova/file/path.h"
#include "strova/file/tests/support.h"
#include "testing/threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

namespace NimbrelTest
{
namespace
{
using namespace Nimbrel;
namespace fs = std::filesystem;

constexpr Key kLocal("local");
constexpr u32 kClass = 0x00000007;

// Items are files of the extension "ext" whose metadata is their name and path; an update
// writes the new name into the file the record names. Scans and monitors run on workers, so
// these tests also run under ThreadSanitizer.
class LocalConcurrent : public NimbrelFixture
{
protected:
    // Registration needs an open session, so Open comes before Register. The restart test repeats
    // the same two calls after replacing the session.
    void SetUp() override
    {
        NimbrelFixture::SetUp();
        Open();
        Register();
    }

    // The callbacks capture the fixture, so it has to outlive the session's use of them. The first
    // runs on a scan's worker, which is why hold and held are atomic; the second runs within
    // UpdateItem, so tests read written straight after that call.
    void Register()
    {
        Local::RegisterClass(
            *session, [](const Database&, Local::FileTypes& types) { types.Insert(Array<wchar_t>(L"ext").GetView()); },
            [this](const Database&, File::FileSystem&, const Array<wchar_t>& path, Array<u8>& bytes)
            {
                // A scan can be held at a file named "hold.ext".
                if (File::SplitFilename(path.GetView()).Get<1>() == WView(L"hold.ext") && hold.load())
                {
                    // Setting held before waiting tells the test that the scan has reached this
                    // file and will go no further. The loop ends when the test clears hold; until
                    // then the database stays busy and Settle would time out.
                    held.store(true);
                    while (hold.load())
                        std::this_thread::yield();
                }
                Data::Dynamic metadata;
                Array<char> narrow = ToCString(path.GetView());
                // Path goes into the record so that the update callback can find the file again;
                // an edit brings a new Name alone.
                SetMetaData(metadata, CString, Key("Path"), narrow, false);
                SetMetaData(metadata, CString, Key("Name"),
                            ToCString(File::SplitFilename(path.GetView()).Get<1>()), false);
                bytes = EncodeMetaData(metadata);
                return true;
            },
            [this](const Database& database, File::FileSystem&, const ConstRecord& record,
                   ArrayViewOfType<const u8> bytes)
            {
                // The file is found through the stored record, not through the incoming bytes.
                // Name becomes the file's content and the file keeps its own name: an edit to
                // "renamed" on y.ext writes that word into y.ext. The edit has to carry a Name
                // field, as it is dereferenced here.
                const Quib::Database::Column* column = GetColumnByID(database.GetTable(), Key("Path"));
                ArrayViewOfType<const u8> path = GetRecordBlock(record, *column);
                Reference<Data::Dynamic> metadata = DecodeMetaData(bytes);
                const Array<u8>* name = GetField(*metadata, Key("Name"));
                std::string file(reinterpret_cast<const char*>(path.GetData()), path.GetSize());
                std::ofstream(file) << std::string(reinterpret_cast<const char*>(name->GetData()), name->GetSize());
                written.push_back(file);
                return true;
            });
    }

    // The properties text is pasted into the Properties element, so a caller can add attributes or
    // pass none. The structure declares Name and Path because the callbacks and Names look up
    // those columns by key. The stream is a temporary, so the file is complete on disk when this
    // returns.
    void WriteSchema(const std::string& properties)
    {
        const std::string path = Narrow(Local::GetSchemaPath(Key(kClass)).GetView());
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "<Properties " << properties
                            << "/><Structure><CString id=\"Name\"/><CString id=\"Path\"/></Structure>";
    }
    // The cast is unchecked and relies on kLocal yielding a Local::Database, so it must not be
    // used for another domain such as kTestDomain.
    Reference<Local::Database> Retrieve()
    {
        Reference<Database> database = session->Retrieve(kLocal, Key(kClass));
        return Reference<Local::Database>(static_cast<Local::Database*>(database.Get()));
    }
    // A failed ASSERT leaves this helper only. After a time-out the test is marked as failed but
    // goes on with its next line.
    void Settle(Database& database) { ASSERT_TRUE(TickUntil([&] { return !database.IsBusy(); })); }
    void Touch(const std::string& path)
    {
        fs::create_directories(fs::path(Home(path)).parent_path());
        std::ofstream(Home(path)) << "x";
    }
    // Names come in the table's row order, so comparing the whole vector checks the sorting as
    // well as the content. Each row is turned into its unique ID first, since records are fetched
    // by ID and not by position.
    std::vector<std::string> Names(Database& database)
    {
        std::vector<std::string> names;
        const Quib::Database::Table& table = database.GetTable();
        const Quib::Database::Column* column = GetColumnByID(table, Key("Name"));
        for (u32 row = 0; row < table.GetRecordCount(); ++row)
        {
            ConstRecord record = GetRecordByUniqueID(table, RowID(table, row));
            ArrayViewOfType<const u8> name = GetRecordBlock(record, *column);
            names.emplace_back(reinterpret_cast<const char*>(name.GetData()), name.GetSize());
        }
        return names;
    }
    // The first column has to hold the record's 4-byte unique ID. Copying the bytes avoids
    // assuming that the field is aligned for a u32.
    static u32 RowID(const Quib::Database::Table& table, u32 row)
    {
        u32 id = 0;
        std::memcpy(&id, table.GetField(row, *table.GetColumns()[0]).GetData(), 4);
        return id;
    }
    // Relies on Names giving one entry per row, so that an index is also a row. The first match
    // wins, and 0 means no such name, which callers check before they use the ID.
    u32 IDOf(Database& database, const std::string& name)
    {
        std::vector<std::string> names = Names(database);
        for (u32 row = 0; row < names.size(); ++row)
            if (names[row] == name) return RowID(database.GetTable(), row);
        return 0;
    }
    Array<wchar_t> Folder(const std::string& path) { return ToWString(View(Home(path))); }

    std::vector<std::string> written;
    std::atomic<bool> hold{false};
    // Nothing sets this back to false, so a fixture can wait for one held scan; a second wait
    // would pass at once.
    std::atomic<bool> held{false};
};

TEST_F(LocalConcurrent, DefaultPathScansWithoutWritingTheFolderList)
{
    WriteSchema("default-path=\"Presets\"");
    Touch("documents/Presets/b.ext");
    Touch("documents/Presets/NAME.EXT");
    Touch("documents/Presets/notes.txt");
    Touch("documents/Presets/deep/a.ext");
    Reference<Local::Database> database = Retrieve();
    EXPECT_TRUE(database->IsBusy());
    Settle(*database);
    std::vector<std::string> names = Names(*database);
    // The order is by file name without case and not by path: a.ext leads although it lies in
    // deep/, and NAME.EXT follows b.ext, where a comparison by byte value would put capitals
    // first. It also shows that subfolders are entered and notes.txt is passed over.
    EXPECT_EQ(names, (std::vector<std::string>{"a.ext", "b.ext", "NAME.EXT"})) << "matched case-insensitively, sorted";
    ASSERT_EQ(database->GetPaths().GetSize(), 1u);
    EXPECT_EQ(Narrow(database->GetPaths()[0].GetView()), Home("documents/Presets/"));
    EXPECT_FALSE(fs::exists(Narrow(Local::GetPathsFile(Key(kClass)).GetView())));

    // Reopened unchanged: the stored records stand; an explicit synchronisation scans.
    database = Reference<Local::Database>();
    // A new database schedules the purge, which ends the unused ones.
    session->Retrieve(kTestDomain, Key(99u));
    Tick();
    // Proves that the old database is gone. Otherwise Retrieve could hand back the live object,
    // and the checks below would say nothing about reopening from disk.
    ASSERT_EQ(session->Search(kLocal, Key(kClass)), nullptr);
    database = Retrieve();
    EXPECT_FALSE(database->IsBusy());
    EXPECT_EQ(Names(*database).size(), 3u);
    database->Synchronise();
    EXPECT_TRUE(database->IsBusy());
    Settle(*database);

    bool done = false;
    // The callback writes to a local variable that is read on the next line, so it has to run
    // before GetChunks returns.
    database->GetChunks({}, {}, [&done] { done = true; }, {});
    EXPECT_TRUE(done) << "local items keep no chunk files";

    // Reopened with another schema: the rebuilt table is filled by a scan.
    database = Reference<Local::Database>();
    // Another key than 99, so that this surely makes a new database and thereby schedules the
    // purge.
    session->Retrieve(kTestDomain, Key(98u));
    Tick();
    ASSERT_EQ(session->Search(kLocal, Key(kClass)), nullptr);
    // The columns stay the same and just an attribute is added, yet that is enough for the stored
    // table to be rebuilt.
    WriteSchema("default-path=\"Presets\" note=\"changed\"");
    database = Retrieve();
    EXPECT_TRUE(database->IsBusy());
    Settle(*database);
    EXPECT_EQ(Names(*database).size(), 3u);
}

// The schema's text is UTF-8, so is a default folder named in it.
TEST_F(LocalConcurrent, ADefaultPathBeyondAsciiIsTheFolderOfThatName)
{
    // C3 A9 is the UTF-8 form of U+00E9. A hex escape in C++ runs on through every hex digit that
    // follows; here r and g end it, but a letter from a to f would be swallowed and need a split
    // literal.
    WriteSchema("default-path=\"Pr\xC3\xA9r\xC3\xA9glages\"");
    Touch("documents/Pr\xC3\xA9r\xC3\xA9glages/a.ext");
    Reference<Local::Database> database = Retrieve();
    Settle(*database);
    EXPECT_EQ(Names(*database), (std::vector<std::string>{"a.ext"}));
    ASSERT_EQ(database->GetPaths().GetSize(), 1u);
    const std::string home = Home("documents/Pr\xC3\xA9r\xC3\xA9glages/");
    // The comparison is made on wide text: a path widened byte by byte would hold the two
    // characters 00C3 and 00A9 where a single 00E9 belongs.
    Array<wchar_t> expected;
    DecodeUTF8(ArrayViewOfType<const char>(home.data(), u32(home.size())), expected);
    EXPECT_TRUE(database->GetPaths()[0] == expected);
}

TEST_F(LocalConcurrent, FolderListIsWrittenAndReadBack)
{
    WriteSchema("");
    Touch("one/x.ext");
    Reference<Local::Database> database = Retrieve();
    Settle(*database);
    Local::AddPath(*database, Folder("one/"));
    Local::AddPath(*database, Folder("two/"));
    // Differs from the first folder by case alone. The list goes from one/ to one/, two/ and then
    // to two/, ONE/: the older entry is dropped and the new spelling is appended.
    Local::AddPath(*database, Folder("ONE/"));
    ASSERT_EQ(database->GetPaths().GetSize(), 2u);
    EXPECT_EQ(Narrow(database->GetPaths()[0].GetView()), Home("two/"));
    EXPECT_EQ(Narrow(database->GetPaths()[1].GetView()), Home("ONE/")) << "moved last, kept once";

    Array<u8> file = File::Open(Local::GetPathsFile(Key(kClass)).GetView());
    u32 revision = 0;
    Array<Local::PathEntry> read = Local::DecodePaths(file.GetView(), revision);
    ASSERT_EQ(read.GetSize(), 2u);
    EXPECT_EQ(Narrow(read[1].path.GetView()), Home("ONE/"));
    // Three adds end at 4, not 3. The full-disk test ends at the same number with three adds that
    // succeed.
    EXPECT_EQ(revision, 4u) << "each write counts";
    // The file opens with its format version, 2, as a little-endian u32.
    EXPECT_EQ(Hex(file.GetView().Sub(0, 4)), "02000000");
}

// Folders named with characters above U+FFFF come back whole, from memory and from the
// file; a save that a full disk refuses leaves both on the old list and says so.
TEST_F(LocalConcurrent, FolderListKeepsCharactersAboveUFFFFAndSurvivesAFullDisk)
{
    WriteSchema("");
    Reference<Local::Database> database = Retrieve();
    Settle(*database);
    // Appends wide characters straight to the home path, so the names don't pass through the
    // narrow conversion that Folder uses.
    auto folder = [this](const std::wstring& name)
    {
        Array<wchar_t> path = Folder("");
        path.Push(ArrayViewOfType<const wchar_t>(name.data(), static_cast<u32>(name.size())));
        return path;
    };
    const Array<wchar_t> keys = folder(L"\U0001F3B9 keys/"), han = folder(L"\U00020000/");
    Local::AddPath(*database, keys);
    Local::AddPath(*database, han);
    auto same = [](ArrayViewOfType<const Array<wchar_t>> paths, std::vector<const Array<wchar_t>*> expected)
    {
        if (paths.GetSize() != expected.size()) return false;
        for (u32 i = 0; i < paths.GetSize(); ++i)
            if (!(paths[i].GetView() == expected[i]->GetView())) return false;
        return true;
    };
    EXPECT_TRUE(same(database->GetPaths(), {&keys, &han}));
    const Array<wchar_t> file = Local::GetPathsFile(Key(kClass));
    const Array<u8> stored = File::Open(file.GetView());
    // The file holds 16-bit units, low byte first. 1F3B9 less 10000 is F3B9; its upper bits 3C
    // give D83C and its lower ten bits 3B9 give DFB9, stored as 3C D8 B9 DF. In the same way 20000
    // gives D840 and DC00.
    EXPECT_NE(Hex(stored.GetView()).find("3CD8B9DF"), std::string::npos) << "U+1F3B9 as a surrogate pair";
    EXPECT_NE(Hex(stored.GetView()).find("40D800DC"), std::string::npos) << "U+20000 as a surrogate pair";
    u32 revision = 0;
    Array<Local::PathEntry> read = Local::DecodePaths(stored.GetView(), revision);
    ASSERT_EQ(read.GetSize(), 2u);
    EXPECT_TRUE(read[0].path.GetView() == keys.GetView());
    EXPECT_TRUE(read[1].path.GetView() == han.GetView());

    Messages messages(*database);
    const Array<wchar_t> more = folder(L"more/");
    // Writing past the process's file size limit raises SIGXFSZ, which by default ends the
    // process. Ignored, it lets the write fail with an error that the code under test can handle.
    const auto previous = signal(SIGXFSZ, SIG_IGN);
    // The caps stop a save at different points: before the first byte, one byte past the 8-byte
    // header of version and revision, and at the old file's length, which the longer new list
    // exceeds. A save that overwrote the old file in place would damage it at one of these.
    for (unsigned long long cap : {0ull, 9ull, static_cast<unsigned long long>(stored.GetSize())})
    {
        ASSERT_TRUE(FileTesting::Cap(cap));
        Local::AddPath(*database, more);
        FileTesting::Uncap();
        EXPECT_TRUE(same(database->GetPaths(), {&keys, &han})) << cap;
        EXPECT_TRUE(File::Open(file.GetView()).GetView() == stored.GetView()) << cap;
    }
    signal(SIGXFSZ, previous);
    // One message for each cap. Counting this text alone leaves room for other messages in
    // between.
    EXPECT_EQ(std::count(messages.texts.begin(), messages.texts.end(), std::wstring(Local::kPathsNotWritten.data)), 3);
    Local::AddPath(*database, more);
    // The folder refused before is accepted now, so the failed attempts left no trace of it that
    // would make this add look like a duplicate.
    EXPECT_TRUE(same(database->GetPaths(), {&keys, &han, &more}));
    read = Local::DecodePaths(File::Open(file.GetView()).GetView(), revision);
    EXPECT_EQ(read.GetSize(), 3u);
    EXPECT_EQ(revision, 4u) << "refused writes do not count";
    Settle(*database);
}

// A schema that cannot be saved is said with its file's path, and the file keeps the schema it had.
TEST_F(LocalConcurrent, ASchemaNotWrittenIsSaid)
{
    WriteSchema("name=\"Old\"");
    Reference<Local::Database> database = Retrieve();
    Settle(*database);
    const Array<wchar_t> path = Local::GetSchemaPath(Key(kClass));
    const Array<u8> before = File::Open(path.GetView());
    const Reference<Data::Dynamic> schema = ParseSchema("<Properties name=\"New\"/><Structure><CString id=\"Name\"/></Structure>");
    Messages messages(*database);
    const auto previous = signal(SIGXFSZ, SIG_IGN);
    ASSERT_TRUE(FileTesting::Cap(0));
    database->OnSetSchema(*schema);
    FileTesting::Uncap();
    signal(SIGXFSZ, previous);
    const std::wstring said = std::wstring(Local::kSchemaNotWritten.data, Local::kSchemaNotWritten.size) + std::wstring(path.GetData(), path.GetSize());
    // Comparing the whole vector demands exactly one message, made of the fixed text followed
    // directly by the schema's path.
    EXPECT_EQ(messages.texts, std::vector<std::wstring>{said});
    EXPECT_TRUE(File::Open(path.GetView()).GetView() == before.GetView());

    messages.texts.clear();
    // The same call without the cap has to be silent and reach the file, which shows that the
    // refusal above came from the write and not from the schema.
    database->OnSetSchema(*schema);
    EXPECT_TRUE(messages.texts.empty());
    const Array<u8> after = File::Open(path.GetView());
    EXPECT_NE(std::string(reinterpret_cast<const char*>(after.GetData()), after.GetSize()).find("New"), std::string::npos);
    Settle(*database);
}

TEST_F(LocalConcurrent, FolderListVersionsAndDamagedFiles)
{
    // Builds a list file by hand: version and revision as u32, then for each path a u16 count of
    // units, the units, and a closing number of 4 bytes in version 1 or 8 bytes otherwise. The
    // last parameter cuts that many bytes off the end.
    auto list = [](u32 version, u32 revision, std::vector<std::string> paths, u32 tail)
    {
        Array<u8> bytes;
        Data::Encoder encoder(bytes);
        encoder.Append(version);
        encoder.Append(revision);
        for (const std::string& path : paths)
        {
            encoder.Append(static_cast<u16>(path.size()));
            for (char c : path)
                encoder.Append(static_cast<u16>(c));
            // The expected checksum for version 1 is 0, so the decoder has to step over these 4
            // bytes without reporting them. If it took 8, the second path would be read from the
            // wrong place.
            if (version == 1)
                encoder.Append(u32(0xDEADBEEF));
            else
                encoder.Append(u64(77));
        }
        bytes.SetSize(bytes.GetSize() - tail);
        return bytes;
    };
    // Each case gives the bytes, the paths expected and the checksum expected of each entry. In
    // the third, the header takes 8 bytes, "/a/" 2+6+8=16 and "/bc/" 2+8+8=18, 42 in all; with one
    // byte cut the second entry no longer fits and is dropped, while the first stays.
    struct Case
    {
        Array<u8> bytes;
        std::vector<std::string> paths;
        u64 checksum;
    } cases[] = {
        {list(2, 9, {"/a/", "/bc/"}, 0), {"/a/", "/bc/"}, 77},
        {list(1, 9, {"/a/", "/bc/"}, 0), {"/a/", "/bc/"}, 0},
        {list(2, 9, {"/a/", "/bc/"}, 1), {"/a/"}, 77}, // the last entry runs past the end
        {list(3, 9, {"/a/"}, 0), {}, 0},
        {list(2, 9, {}, 1), {}, 0}, // 7 bytes
        {list(2, 9, {}, 7), {}, 0}, // 1 byte
    };
    for (const Case& c : cases)
    {
        u32 revision = 0;
        Array<Local::PathEntry> read = Local::DecodePaths(c.bytes.GetView(), revision);
        std::vector<std::string> paths;
        for (const Local::PathEntry& entry : read)
        {
            paths.push_back(Narrow(entry.path.GetView()));
            EXPECT_EQ(entry.checksum, c.checksum);
        }
        EXPECT_EQ(paths, c.paths) << Hex(c.bytes.GetView());
        // The revision fills bytes 4 to 7, so it is checked once 8 bytes exist. That includes the
        // unknown version 3, whose paths are refused but whose revision is still read.
        if (c.bytes.GetSize() >= 8)
        {
            EXPECT_EQ(revision, 9u);
        }
    }
}

TEST_F(LocalConcurrent, IdsAreNeverReusedSoStaleEditsReachNoOtherFile)
{
    WriteSchema("");
    Touch("items/x.ext");
    Touch("items/y.ext");
    Reference<Local::Database> database = Retrieve();
    Settle(*database);
    Local::AddPath(*database, Folder("items/"));
    Settle(*database);
    // Taken while x.ext exists and kept past its deletion, as an editor left open would do.
    const u32 staleX = IDOf(*database, "x.ext");
    ASSERT_NE(staleX, 0u);

    fs::remove(Home("items/x.ext"));
    database->Synchronise();
    Settle(*database);
    ASSERT_EQ(Names(*database), std::vector<std::string>{"y.ext"});
    const u32 y = IDOf(*database, "y.ext");
    // y.ext is now the sole row. An ID derived from the row's position could pass from x.ext to
    // it, and the stale edit would then land in the wrong file.
    EXPECT_NE(y, staleX);

    Messages messages(*database);
    Data::Dynamic edit;
    SetMetaData(edit, CString, Key("Name"), Array<char>("renamed"), false);
    Database::Chunks chunks;
    chunks.Insert(kMetaData, EncodeMetaData(edit));
    // No record has this ID any more, so the update has to stop before the callback: a message is
    // given and written stays empty.
    database->UpdateItem(staleX, chunks);
    EXPECT_EQ(messages.texts, std::vector<std::wstring>{L"Could not write metadata"});
    EXPECT_TRUE(written.empty());

    messages.texts.clear();
    database->UpdateItem(y, chunks);
    EXPECT_EQ(written, std::vector<std::string>{Home("items/y.ext")});
    // The table takes the edited name at once, without a scan, while the file on disk is still
    // called y.ext.
    EXPECT_EQ(Names(*database), std::vector<std::string>{"renamed"});
    Tick(2);
    EXPECT_EQ(messages.texts.size(), 2u) << "one notification on the next tick";
}

TEST_F(LocalConcurrent, WatchedFoldersRescanWhenTheyChange)
{
    WriteSchema("");
    Touch("watched/x.ext");
    Reference<Local::Database> database = Retrieve();
    Local::AddPath(*database, Folder("watched/"));
    Settle(*database);
    const std::string list = Narrow(Local::GetPathsFile(Key(kClass)).GetView());
    const std::string before = Hex(File::Open(ToWString(View(list)).GetView()).GetView());
    // Taken before RegisterClient starts the monitors, so that the difference afterwards singles
    // out their threads.
    const std::set<pid_t> running = Testing::Threads();
    database->RegisterClient();
    // A monitor that knows no checksum adopts what its first scan finds: that scan has ended
    // before the folder changes.
    ASSERT_TRUE(Testing::Ended(Testing::StartedSince(running)));
    Tick();
    fs::remove(Home("watched/x.ext"));
    Touch("watched/z.ext");
    // Waits for the exact final list, because the deletion and the new file are separate changes
    // and a scan between them could find neither file.
    EXPECT_TRUE(TickUntil([&] { return Names(*database) == std::vector<std::string>{"z.ext"}; }))
        << "the monitor saw the change and a scan followed";
    // The folders in the list are the same as before, so a difference in its bytes comes from what
    // is stored beside them.
    EXPECT_NE(Hex(File::Open(ToWString(View(list)).GetView()).GetView()), before) << "the new checksum was written";
    database->UnregisterClient();
}

TEST_F(LocalConcurrent, RepositoriesAreTheSchemasWithProperties)
{
    WriteSchema("read=\"\" name=\"Mine\"");
    // A second schema file, whose Properties element has no attributes. It has to be left out,
    // although it lies where schemas are looked for.
    const std::string bare = Narrow(Local::GetSchemaPath(Key(9u)).GetView());
    fs::create_directories(fs::path(bare).parent_path());
    std::ofstream(bare) << "<Properties/>";
    std::vector<u32> keys;
    Local::GetRepositories("local", kRead,
                           [&keys](ArrayViewOfType<const Session::Repository> list)
                           {
                               for (const Session::Repository& repository : list)
                                   keys.push_back(repository.Get<0>().value);
                           },
                           {});
    // Both files were read without retrieving a database, and the callback has to have run by now,
    // as it fills a local vector.
    EXPECT_EQ(keys, std::vector<u32>{kClass});
}

// A browser that is open when the user adds a folder hears of what changes in it, and a folder
// it watched before keeps its monitor.
TEST_F(LocalConcurrent, FoldersAddedWhileABrowserIsOpenAreWatched)
{
    WriteSchema("");
    Touch("first/x.ext");
    Touch("second/y.ext");
    Reference<Local::Database> database = Retrieve();
    Local::AddPath(*database, Folder("first/"));
    Settle(*database);
    const std::set<pid_t> before = Testing::Threads();
    database->RegisterClient();
    // Added after RegisterClient, so its monitor has to be started by the add itself.
    Local::AddPath(*database, Folder("second/"));
    Settle(*database);
    ASSERT_TRUE(Testing::Ended(Testing::StartedSince(before))) << "the monitors' first scans ended";
    Tick();
    ASSERT_EQ(Names(*database), (std::vector<std::string>{"x.ext", "y.ext"}));
    Touch("second/z.ext");
    EXPECT_TRUE(TickUntil([&] { return Names(*database).size() == 3; })) << "the added folder is watched";
    // Created once z.ext is in the table, so the scan that found z.ext can't account for it. A
    // fourth name needs a further report, from first/.
    Touch("first/w.ext");
    EXPECT_TRUE(TickUntil([&] { return Names(*database).size() == 4; })) << "the folder watched before still is";
    database->UnregisterClient();
}

// The first scan of a database runs when the user adds a folder: the folder is scanned too.
TEST_F(LocalConcurrent, AFolderAddedWhileAScanRunsIsScanned)
{
    WriteSchema("");
    Touch("early/a.ext");
    Reference<Local::Database> database = Retrieve();
    // The case depends on the scan still running here, so nothing may tick or settle between
    // Retrieve and AddPath.
    ASSERT_TRUE(database->IsBusy());
    Local::AddPath(*database, Folder("early/"));
    Settle(*database);
    EXPECT_EQ(Names(*database), std::vector<std::string>{"a.ext"});
    EXPECT_EQ(database->GetPaths().GetSize(), 1u);
}

// An emptied or deleted folder sums like nothing at all: its records go all the same.
TEST_F(LocalConcurrent, AFolderThatLosesItsLastFileLosesItsRecords)
{
    // Both rounds use the same class and nothing takes emptied/ off its folder list. That folder
    // holds no file by the second round, so the names expected there are still those of gone/
    // alone.
    for (const bool whole : {false, true})
    {
        SCOPED_TRACE(whole ? "folder deleted" : "last file deleted");
        const std::string folder = whole ? "gone/" : "emptied/";
        WriteSchema("");
        Touch(folder + "only.ext");
        Reference<Local::Database> database = Retrieve();
        Settle(*database);
        Local::AddPath(*database, Folder(folder));
        Settle(*database);
        ASSERT_EQ(Names(*database), std::vector<std::string>{"only.ext"});
        const std::set<pid_t> before = Testing::Threads();
        database->RegisterClient();
        // The monitor has to see the folder with its file first. Were the file removed sooner, the
        // empty state would become its starting point and there would be no change to report.
        ASSERT_TRUE(Testing::Ended(Testing::StartedSince(before)));
        Tick();
        fs::remove_all(Home(whole ? folder : folder + "only.ext"));
        EXPECT_TRUE(TickUntil([&] { return Names(*database).empty(); }));
        database->UnregisterClient();
    }
}

// A folder that changes while a scan runs, after the scan went through it: the monitor's report
// finds the database busy. Quit then, and the next start still scans it.
TEST_F(LocalConcurrent, AChangeReportedDuringAScanIsScannedAtTheNextStart)
{
    WriteSchema("");
    Touch("watched/a.ext");
    Touch("slow/hold.ext");
    {
        Reference<Local::Database> database = Retrieve();
        Local::AddPath(*database, Folder("watched/"));
        // The order matters: watched/ is scanned before slow/, so a scan stopped at hold.ext is
        // already past watched/ and misses a file created there afterwards.
        Local::AddPath(*database, Folder("slow/"));
        Settle(*database);
        const std::set<pid_t> before = Testing::Threads();
        database->RegisterClient();
        ASSERT_TRUE(Testing::Ended(Testing::StartedSince(before)));
        Tick();
        const Array<wchar_t> list = Local::GetPathsFile(Key(kClass));
        const Array<u8> listed = File::Open(list.GetView());

        // Set after the earlier scans have ended, so that the explicit synchronisation below is
        // the one that stops.
        hold.store(true);
        database->Synchronise();
        ASSERT_TRUE(TickUntil([&] { return held.load(); })) << "the scan went through watched/";
        Touch("watched/b.ext");
        // The list file is the sign to wait for, as the table can't change while the scan is held.
        // Releasing the scan before this could let the report arrive at an idle database, which is
        // another case.
        ASSERT_TRUE(TickUntil([&] { return !(File::Open(list.GetView()).GetView() == listed.GetView()); }))
            << "the monitor reported the change";
        hold.store(false);
        Settle(*database);
        // b.ext is still absent, so neither the held scan nor one after it picked it up. Without
        // this check the final one could pass for the wrong reason.
        ASSERT_EQ(Names(*database), (std::vector<std::string>{"a.ext", "hold.ext"}));
        database->UnregisterClient();
    }
    // The old session is let go before Open makes the next one. The callbacks belonged to it, so
    // Register has to run again before the database is retrieved.
    session = Reference<Session>();
    Open();
    Register();
    Reference<Local::Database> database = Retrieve();
    Settle(*database);
    // No Synchronise is called here: opening alone has to start the scan, unlike the unchanged
    // reopening in the default path test, which stays idle.
    EXPECT_EQ(Names(*database), (std::vector<std::string>{"a.ext", "b.ext", "hold.ext"}));
}
} // namespace
} // namespace NimbrelTest
