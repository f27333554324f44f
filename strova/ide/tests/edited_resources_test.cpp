// The edited-resource records on a real file system: the locator before the embedded items and
// the files on disk, and the storage that writes the records.
#include "strova/data/arguments.h"
#include "strova/file/log.h"
#include "strova/file/stream.h"
#include "strova/glx/message.h"
#include "strova/glx/standard_messages.h"
#include "strova/system/base/time.h"
#include "strova/glx/object.h"
#include "strova/ide/edited_resources.h"
#include "strova/ide/tests/ide_fixture.h"
#include "strova/system/files/file_system.h"
#include "testing/captured_channel.h"
#include "testing/temp_folder.h"

#include <csignal>
#include <fstream>
#include <sstream>
#include <vector>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace IdeTest
{
namespace
{
using View = ArrayViewOfType<const wchar_t>;
using Bytes = File::ByteArray;

// The view carries an explicit length, so the array gets one element per wide character and no
// terminator.
Array<wchar_t> W(const std::wstring& text) { return Array<wchar_t>(View(text.data(), u32(text.size()))); }
// Each char becomes one wide character without any UTF-8 decoding, so this overload suits ASCII
// text; tests with other letters build a std::wstring themselves.
Array<wchar_t> W(const std::string& text) { return W(std::wstring(text.begin(), text.end())); }
// Cuts each wide character down to one char, so a path survives W and Narrow unchanged only while
// it is ASCII.
std::string Narrow(const Array<wchar_t>& text) { return std::string(text.begin(), text.end()); }
std::string ReadAll(File::InStream& stream)
{
    Array<u8> bytes = stream.ReadAll();
    return std::string(bytes.begin(), bytes.end());
}
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Puts three locators on a real file system and shares `settings` between the edited-resource
// locator and the registry that the base fixture enables. A test can therefore plant a record
// directly in `settings` and read it back through Open, or write through the IDE functions and
// look at the raw record with Find.
class EditedResources : public IdeFixture
{
protected:
    void SetUp() override
    {
        IdeFixture::SetUp();
        files = File::FileSystem::Create(false);
        File::FileSystem::Lock lock(*files);
        resources = File::CreateResourceLocator();
        standard = File::CreateStandardLocator();
        edited = IDE::Detail::CreateEditedResourceLocator(*settings);
        // The lock taken above is held over all three calls. The edited locator is attached last,
        // yet the tests expect its answer to win over an embedded item and over the file on disk.
        resources->Attach(lock, true);
        standard->Attach(lock, true);
        edited->Attach(lock, true);
    }
    void TearDown() override
    {
        // The file system is cleared and released together with the locators before the base
        // fixture takes down the registry and the toolkit they ran beside.
        files->Clear();
        edited = resources = standard = Reference<File::FileSystem::Locator>();
        files = Reference<File::FileSystem>();
        IdeFixture::TearDown();
    }

    // Stores raw bytes under the key that the locator computes from the same prefix and path,
    // going round the IDE's own storage functions so that a test can make combinations those would
    // not write. The prefix arrives as a bare pointer, so its length is fixed at 17:
    // "IDE/Resource/Data", "IDE/Resource/Time" and "IDE/Resource/Path" all have exactly 17
    // characters.
    void Record(const wchar_t* prefix, const Array<wchar_t>& path, ArrayViewOfType<const u8> bytes)
    {
        Reference<Object> record(new (*Strova::Detail::kStandardAllocator) Bytes(Array<u8>(bytes)));
        settings->OnStoreObject(Address(Bytes::GetTypeIndex(), IDE::Detail::EditedResourceKey(View(prefix, 17), path.GetView())),
                                std::move(record));
    }
    // Writes the content record alone, without a time, so the resource opens with time 0 unless
    // the test adds a time record too.
    void Content(const Array<wchar_t>& path, const std::string& text)
    {
        Record(L"IDE/Resource/Data", path, ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(text.data()), u32(text.size())));
    }
    // The target path is stored packed rather than as raw wide characters;
    // LocalPathsKeepEveryCharacter checks the resulting bytes.
    void Link(const Array<wchar_t>& path, const Array<wchar_t>& file)
    {
        Record(L"IDE/Resource/Path", path, Data::Detail::Packer<Array<wchar_t>, true>::Pack(file).GetView());
    }
    // Returns null when there is no such record, because `found` starts as null. The cast holds
    // because the address asks for the type index of Bytes. The pointer owns nothing, so use it
    // before the record is replaced or discarded.
    const Bytes* Find(const wchar_t* prefix, const Array<wchar_t>& path)
    {
        Object* found = nullptr;
        settings->OnQueryObject(Address(Bytes::GetTypeIndex(), IDE::Detail::EditedResourceKey(View(prefix, 17), path.GetView())), found);
        return static_cast<const Bytes*>(found);
    }

    // What one open reported. `path` is the path after the call, which can differ from the one
    // requested. The order of the fields matters, since the Precedence table fills them by
    // position.
    struct Opened
    {
        std::string text;
        u64 time = 0;
        Key locator;
        std::string path;
    };
    // Works on a copy of the requested path because the file system may replace it: with both
    // content and a link recorded, the caller gets the linked file's path back. The stream is read
    // to its end while the lock is still held.
    Opened Open(const Array<wchar_t>& requested)
    {
        File::FileSystem::Lock lock(*files);
        Opened opened;
        Array<wchar_t> path = requested;
        File::InStream stream = files->Open(lock, path, opened.time, opened.locator);
        opened.text = ReadAll(stream);
        opened.path = Narrow(path);
        return opened;
    }

    Testing::TempFolder folder{"ide-edited"};
    Reference<File::FileSystem> files;
    Reference<File::FileSystem::Locator> resources, standard, edited;
};

// Pins the key values, since records already stored are found again only if the hash stays the
// same. The prefix is hashed first and the path continues from there.
TEST_F(EditedResources, RecordKeysHashThePrefixAndThePath)
{
    const View sheet(L"strova-styles.txt", 17);
    EXPECT_EQ(IDE::Detail::EditedResourceKey(IDE::kEditedResourceData, sheet).value, 0xd07f6895u);
    EXPECT_EQ(IDE::Detail::EditedResourceKey(IDE::kEditedResourceTime, sheet).value, 0x24e8406au);
    EXPECT_EQ(IDE::Detail::EditedResourceKey(IDE::kEditedResourcePath, sheet).value, 0x1fb61588u);
    // Over 32-bit characters: U+1F600 is one step of the hash, not two.
    const wchar_t smile[] = {wchar_t(0x1F600)};
    // An empty prefix leaves the hash at its start value 5381, so one character gives 5381 * 33 +
    // 128512 = 306085. A surrogate pair would have taken two steps and given another number.
    EXPECT_EQ(IDE::Detail::EditedResourceKey(View(), View(smile, 1)).value, 5381u * 33u + 0x1F600u);

    EXPECT_EQ(edited->GetKey(), Key("IDE"));
    View name;
    edited->OnGetProperty2(Address(Data::Detail::TypeIndexOf<View>(), Key()), &name);
    EXPECT_EQ(std::wstring(name.data, name.size), L"IDE");
    // Filled beforehand so that a write would show: a property the locator does not know must
    // leave the caller's variable as it was.
    View untouched(L"x", 1);
    edited->OnGetProperty2(Address(Data::Detail::TypeIndexOf<View>(), Key("value")), &untouched);
    EXPECT_EQ(std::wstring(untouched.data, untouched.size), L"x");
}

// Recorded content beats everything, and a link beside it then changes just the reported path. A
// link alone supplies the text and time of the linked file but keeps the requested path. If the
// linked file cannot be found, the open falls through to the file on disk.
TEST_F(EditedResources, Precedence)
{
    const std::string disk = folder("disk.txt"), local = folder("local.txt");
    WriteFile(disk, "on disk");
    WriteFile(local, "local copy");
    u64 localTime = 0;
    ASSERT_TRUE(System::GetFileTime(W(local).GetView(), localTime));
    // Read as a little-endian 64-bit number these bytes give 0x76543210. The short record below
    // uses the first four, which hold the same value, so its expected time of 0 proves that the
    // length is checked and not just the number.
    const u8 time[8] = {0x10, 0x32, 0x54, 0x76, 0, 0, 0, 0};

    struct Case
    {
        const char* name;
        std::function<void(const Array<wchar_t>&)> records;
        Opened expected;
    };
    // The empty key is what an open reports when the file came straight from disk; "IDE" marks an
    // answer from the edited-resource locator.
    const Key file = Key(), ide = Key("IDE");
    const std::vector<Case> cases = {
        {"content without time", [&](const Array<wchar_t>& p) { Content(p, "edited"); }, {"edited", 0, ide, disk}},
        {"content and time",
         [&](const Array<wchar_t>& p)
         {
             Content(p, "edited");
             Record(L"IDE/Resource/Time", p, ArrayViewOfType<const u8>(time, 8));
         },
         {"edited", 0x76543210u, ide, disk}},
        {"a time shorter than 8 bytes",
         [&](const Array<wchar_t>& p)
         {
             Content(p, "edited");
             Record(L"IDE/Resource/Time", p, ArrayViewOfType<const u8>(time, 4));
         },
         {"edited", 0, ide, disk}},
        {"content and link",
         [&](const Array<wchar_t>& p)
         {
             Content(p, "edited");
             Link(p, W(local));
         },
         {"edited", 0, ide, local}},
        {"link only", [&](const Array<wchar_t>& p) { Link(p, W(local)); }, {"local copy", localTime, ide, disk}},
        {"link to a missing file", [&](const Array<wchar_t>& p) { Link(p, W(folder("gone.txt"))); }, {"on disk", 0, file, disk}},
        {"no records", [](const Array<wchar_t>&) {}, {"on disk", 0, file, disk}},
    };
    u64 diskTime = 0;
    ASSERT_TRUE(System::GetFileTime(W(disk).GetView(), diskTime));
    for (const Case& c : cases)
    {
        // Records of one case would otherwise still be there for the next, and "no records" would
        // not be true.
        settings->Clear();
        c.records(W(disk));
        const Opened opened = Open(W(disk));
        EXPECT_EQ(opened.text, c.expected.text) << c.name;
        // The disk cases carry 0 in the table as a filler; for them the file's real time is
        // compared instead.
        EXPECT_EQ(opened.time, c.expected.locator == file ? diskTime : c.expected.time) << c.name;
        EXPECT_EQ(opened.locator, c.expected.locator) << c.name;
        EXPECT_EQ(opened.path, c.expected.path) << c.name;
    }
}

TEST_F(EditedResources, EditedContentComesBeforeAnEmbeddedItem)
{
    const Array<wchar_t> sheet = W(std::string("strova-styles.txt"));
    // Opened once before any record exists, to show that the embedded item is really there.
    // Without that, the second open would prove nothing about which one comes first.
    const Opened embedded = Open(sheet);
    EXPECT_EQ(embedded.locator, Key("Resources"));
    // A search with rfind from position 0 can match only at the very start, so this tests the
    // prefix.
    EXPECT_EQ(embedded.text.rfind("#propertysheet", 0), 0u);
    Content(sheet, "id: IDE; edited;");
    const Opened opened = Open(sheet);
    EXPECT_EQ(opened.locator, Key("IDE"));
    EXPECT_EQ(opened.text, "id: IDE; edited;");
}

// Keys are hashed from the path text as given, without normalising it. An edit stored under
// "/./x.txt" is therefore not seen under "/x.txt", although the disk treats both as one file.
TEST_F(EditedResources, TwoPathTextsOfOneFileAreTwoResources)
{
    WriteFile(folder("x.txt"), "on disk");
    const Array<wchar_t> plain = W(folder("x.txt")), dotted = W(folder.Path() + "/./x.txt");
    Content(dotted, "edited");
    EXPECT_EQ(Open(dotted).text, "edited");
    EXPECT_EQ(Open(plain).text, "on disk");
}

TEST_F(EditedResources, StorageWritesWhatTheLocatorServes)
{
    const Array<wchar_t> path = W(std::string("ui/main.txt"));
    // The stamp is bracketed by two clock readings. Both bounds are inclusive because the clock
    // may not move between the calls.
    const u64 before = System::GetTime();
    const std::string text = "id: Main;";
    IDE::StoreEditedResource(path, ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(text.data()), u32(text.size())));
    EXPECT_TRUE(IDE::HasEditedResource(path));
    const Opened opened = Open(path);
    EXPECT_EQ(opened.text, text);
    EXPECT_GE(opened.time, before);
    EXPECT_LE(opened.time, System::GetTime());
    ASSERT_NE(Find(L"IDE/Resource/Time", path), nullptr);
    // The full eight bytes matter: a shorter time record is ignored and the resource would open
    // with time 0.
    EXPECT_EQ(Find(L"IDE/Resource/Time", path)->GetValue().GetSize(), 8u);

    // Discarding removes all three and asks for a reload check.
    Link(path, W(std::string("/elsewhere/main.txt")));
    // Lets the reload check requested by the store run first, so that it is not still pending when
    // the records are discarded.
    Settle();
    IDE::DiscardEditedResource(path);
    EXPECT_EQ(Find(L"IDE/Resource/Data", path), nullptr);
    EXPECT_EQ(Find(L"IDE/Resource/Time", path), nullptr);
    EXPECT_EQ(Find(L"IDE/Resource/Path", path), nullptr);
    EXPECT_FALSE(IDE::HasEditedResource(path));
    EXPECT_EQ(Narrow(IDE::GetResourceLocalPath(path)), "ui/main.txt");
}

// The pool reloads a path only when its stamp changes: edits made within one second (an undo
// and a redo) each need a stamp of their own, or the program keeps showing the first.
TEST_F(EditedResources, EditsWithinOneSecondEachGetANewStamp)
{
    const Array<wchar_t> path = W(std::string("ui/main.txt"));
    const u64 before = System::GetTime();
    std::vector<u64> stamps;
    for (const std::string text : {"id: A;", "id: B;", "id: C;"})
    {
        IDE::StoreEditedResource(path, ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(text.data()), u32(text.size())));
        const Opened opened = Open(path);
        EXPECT_EQ(opened.text, text);
        stamps.push_back(opened.time);
    }
    EXPECT_GE(stamps[0], before);
    EXPECT_LT(stamps[0], stamps[1]);
    EXPECT_LT(stamps[1], stamps[2]);
    // If all three stores fall within second t, the strict order and this bound leave exactly t, t
    // + 1 and t + 2, so the last stamp may run two seconds ahead of the clock.
    EXPECT_LE(stamps[2], System::GetTime() + 2) << "a second apart at most, not further";
}

TEST_F(EditedResources, StorageEdges)
{
    const Array<wchar_t> path = W(std::string("a.txt"));
    Content(path, "");
    EXPECT_FALSE(IDE::HasEditedResource(path)) << "an empty edit is no edit";
    EXPECT_EQ(Narrow(IDE::GetResourceLocalPath(path)), "a.txt") << "no link: the path itself";
    // An empty link record still counts as a record: the local path comes back empty, whereas a
    // missing record gives the resource path itself.
    Record(L"IDE/Resource/Path", path, ArrayViewOfType<const u8>());
    EXPECT_TRUE(IDE::GetResourceLocalPath(path).Empty()) << "a link of zero length";

    // Discarding a path without records only asks for a reload check: no pass, no signal.
    int signals = 0;
    SignalListener<> listener(registry->reloadSignal, [&signals] { ++signals; });
    // Clears any check still pending from the setup, so that the next tick can be credited to the
    // discard alone.
    Settle();
    IDE::DiscardEditedResource(W(std::string("none.txt")));
    // Counted after the discard, so the one further reload must come from the tick. The pool has
    // no changed paths to announce, hence the signal count stays at zero.
    const int reloads = changing->reloads;
    Tick();
    EXPECT_EQ(changing->reloads, reloads + 1);
    EXPECT_EQ(signals, 0);
}

TEST_F(EditedResources, LocalPathsKeepEveryCharacter)
{
    // U+1F600 does not fit into 16 bits, so a packer that cut characters to one unit would lose
    // it. The result is compared as wide text because Narrow would cut it as well.
    const std::wstring wide = L"/tmp/\u00e9t\u00e9/\U0001F600.txt";
    const Array<wchar_t> path = W(std::string("s.txt")), local = W(wide);
    Link(path, local);
    const Array<wchar_t> back = IDE::GetResourceLocalPath(path);
    EXPECT_EQ(std::wstring(back.GetData(), back.GetSize()), wide);
    // Within the plane of 16-bit characters the record is one little-endian unit per character.
    const Array<wchar_t> bmp = W(std::wstring(L"/d/\u00e9\u4e2d"));
    Link(path, bmp);
    const Bytes* record = Find(L"IDE/Resource/Path", path);
    ASSERT_NE(record, nullptr);
    const std::vector<u8> bytes(record->GetValue().begin(), record->GetValue().end());
    // Five characters make ten bytes, low byte first: U+00E9 becomes e9 00 and U+4E2D becomes 2d
    // 4e.
    EXPECT_EQ(bytes, (std::vector<u8>{'/', 0, 'd', 0, '/', 0, 0xe9, 0, 0x2d, 0x4e}));
}

TEST_F(EditedResources, SavingLinksOnlyAWrittenFile)
{
    const Array<wchar_t> path = W(std::string("styles.txt"));
    const std::string target = folder("saved.txt");
    // Its size of 4096 bytes is chosen against the limits further down, the largest of which,
    // 4095, stops the write one byte short.
    const std::string content(4096, 'n');
    const ArrayViewOfType<const u8> bytes(reinterpret_cast<const u8*>(content.data()), u32(content.size()));
    ASSERT_TRUE(IDE::Detail::SaveResourceTo(*settings, path, W(target), bytes, nullptr));
    EXPECT_EQ(ReadFile(target), content);
    EXPECT_EQ(Narrow(IDE::GetResourceLocalPath(path)), target);

    // A write cut short by the file size limit keeps the old file and records no link.
    const std::string second = folder("second.txt");
    WriteFile(second, "old");
    for (rlim_t limit : {rlim_t(0), rlim_t(1), rlim_t(100), rlim_t(4095)})
    {
        // The successful save above left a link for this same path. If it stayed, the child would
        // find it and report failure.
        settings->Clear();
        // A file size limit applies to the whole process and would also hit the test runner's own
        // output, so a child takes it on. The child has its own copy of `settings`, which is why
        // it checks for the link itself and answers through its exit status.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            // By default this signal ends the process when the limit is passed. Ignored, the write
            // fails with an error instead, and that is the path under test.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit cap{limit, limit};
            setrlimit(RLIMIT_FSIZE, &cap);
            const bool saved = IDE::Detail::SaveResourceTo(*settings, path, W(second), bytes, nullptr);
            const bool linked = Find(L"IDE/Resource/Path", path) != nullptr;
            // _exit leaves without running exit handlers or flushing output buffers inherited from
            // the parent, which would otherwise print twice.
            _exit(!saved && !linked ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "limit " << limit;
        // Read in the parent, where no limit applies. Even the 4095-byte attempt must leave the
        // earlier content whole, not a truncated file.
        EXPECT_EQ(ReadFile(second), "old") << "limit " << limit;
    }
}

// The fake panels record each request and take their replies from `answers`; with no reply queued,
// the dialog counts as cancelled.
TEST_F(EditedResources, SavingAsksForAFileWhereTheLinkIs)
{
    const Array<wchar_t> path = W(std::string("styles.txt"));
    const std::string content = "id: Saved;";
    const ArrayViewOfType<const u8> bytes(reinterpret_cast<const u8*>(content.data()), u32(content.size()));
    auto& panels = fakes.panels;

    // Cancelled: nothing written, nothing linked.
    EXPECT_FALSE(IDE::SaveResource(path, bytes));
    ASSERT_EQ(panels.requests.size(), 1u);
    EXPECT_EQ(panels.requests[0].title, "Save");
    EXPECT_EQ(panels.requests[0].types, (std::vector<std::string>{"txt"}));
    EXPECT_EQ(panels.requests[0].name, "styles.txt");
    EXPECT_EQ(Find(L"IDE/Resource/Path", path), nullptr);

    // Chosen: written and linked; the next dialog starts in the linked file's folder.
    const std::string chosen = folder("chosen.txt");
    panels.answers.push_back({true, chosen});
    EXPECT_TRUE(IDE::SaveResource(path, bytes));
    EXPECT_EQ(ReadFile(chosen), content);
    EXPECT_EQ(Narrow(IDE::GetResourceLocalPath(path)), chosen);
    // The single queued answer has been used up, so this third dialog is cancelled again.
    EXPECT_FALSE(IDE::SaveResource(path, bytes));
    ASSERT_EQ(panels.requests.size(), 3u);
    EXPECT_EQ(panels.requests[2].folder, folder.Path() + "/");
    // The folder follows the link, but the suggested name still comes from the resource path, not
    // from "chosen.txt".
    EXPECT_EQ(panels.requests[2].name, "styles.txt");
    EXPECT_EQ(Narrow(IDE::GetResourceLocalPath(path)), chosen) << "a cancelled dialog keeps the link";
}

TEST_F(EditedResources, AFailedSaveTellsTheSourcesViews)
{
    // A regular file used as a folder makes the write fail whatever rights the user has, which a
    // test based on permissions could not promise.
    WriteFile(folder("file"), "a file, not a folder");
    const std::string target = folder("file/inner.txt");
    Reference<RAZ::Object> host(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    Reference<RAZ::Object> source(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    // The message is sent for `source` but caught by a delegate on its parent, so this checks that
    // it travels up the object tree.
    source->SetParent(*host);
    std::string told;
    host->SetDelegate(Key("Notification"),
                      [&told](RAZ::Object&, RAZ::Msg& m)
                      {
                          told = Narrow(RAZ::ReadArgument<Array<wchar_t>>(m, Key(), Array<wchar_t>()));
                          return true;
                      });
    const Array<wchar_t> path = W(std::string("styles.txt"));
    EXPECT_FALSE(IDE::Detail::SaveResourceTo(*settings, path, W(target), ArrayViewOfType<const u8>(), source.Get()));
    EXPECT_EQ(told, "Could not save " + target);
    EXPECT_EQ(Find(L"IDE/Resource/Path", path), nullptr);

    // The log names the file in UTF-8, every letter kept.
    Testing::CapturedChannel log(File::log);
    const std::string folderPath = folder("file");
    const std::wstring named = std::wstring(folderPath.begin(), folderPath.end()) + L"/\u00FCber \u20AC.txt";
    // Without a source object there is no view to tell, and the log is the remaining place where
    // the failure shows.
    EXPECT_FALSE(IDE::Detail::SaveResourceTo(*settings, path, W(named), ArrayViewOfType<const u8>(), nullptr));
    // U+00FC is C3 BC in UTF-8 and U+20AC is E2 82 AC. The literal is split after \xBC because a
    // hexadecimal escape takes in every hex digit that follows, and the "be" of "ber" would become
    // part of it.
    EXPECT_EQ(log.Count(folderPath + "/\xC3\xBC" "ber \xE2\x82\xAC.txt"), 1);
}
} // namespace
} // namespace IdeTest
