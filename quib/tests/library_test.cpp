/*
 * Runs the settings library and the instance against real files in a temporary home, using fakes
 * for the clock, the toolkit, the IDE and the audio host. Most library tests open it, change
 * settings, let the reference go and read prefs or a second library to see what lasted. Those
 * about crashes and shared use fork real processes, which leave through _exit or a kill so that no
 * inherited destructor runs in them. The instance tests follow the same pattern with OnInit and
 * OnDeinit around a session, and check plug-in chunks in both versions.
 */
#include "quib/legacy_registry.h"
#include "quib/settings.h"
#include "quib/tests/library_fixture.h"
#include "quib/thread_pool.h"
#include "strova/core/convert.h"
#include "testing/fake_clock.h"
#include "testing/patience.h"
#include "quib/tests/fake_ide.h"
#include "quib/tests/fake_toolkit.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace QuibTest
{
namespace
{
using namespace Strova;
using Quib::Detail::GetSetting;
using Quib::Detail::StoreSetting;

// Two upper-case digits a byte, high half first and zeros kept, so 0x0A gives 0A.
std::string Hex(ArrayViewOfType<const u8> bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (u8 b : bytes)
        text += std::string{digits[b >> 4], digits[b & 15]};
    return text;
}

// The view leaves out the terminating zero and does not own the text, which has to outlive it.
ArrayViewOfType<const u8> Bytes(const char* text) { return {reinterpret_cast<const u8*>(text), u32(std::strlen(text))}; }

using LibraryTest = LibraryFixture;

TEST_F(LibraryTest, WithoutPrefsEverythingTakesItsDefault)
{
    Reference<Quib::Library> library = OpenLibrary();
    EXPECT_EQ(Quib::global, library.Get());
    EXPECT_FALSE(library->IsIDEEnabled());
    EXPECT_TRUE(Quib::Detail::GetFlag(library->GetSettings(), Quib::kAnimations, true));
    EXPECT_TRUE(library->GetGraphicsConfiguration().Empty());
    EXPECT_EQ(library->GetProduct().GetName(), "Tessaline");
    EXPECT_EQ(Reference<Quib::FolderMonitor>().Get(), Strova::Detail::NullInstance<Quib::FolderMonitor>::instance)
        << "the null objects live in the library";
    Reference<Quib::Database::Table> table;
    EXPECT_EQ(table->GetKey(), Key(""));
}

TEST_F(LibraryTest, SettingsSurviveTheLibraryInAPrivateFile)
{
    {
        // The block ends the library before the file is examined. Nothing in it calls
        // SaveSettings, so prefs has to be written without the caller asking.
        Reference<Quib::Library> library = OpenLibrary();
        StoreSetting(library->GetSettings(), Key("Login"), Bytes("secret"));
        library->SetGraphicsConfiguration(Quib::Library::GraphicsConfiguration(), false);
        Quib::Library::GraphicsConfiguration configuration;
        // Put in as 7, then 3. Reading key 3 at index 0 and value 70 at index 1 shows that entries
        // are kept in key order, also after a trip through the file.
        configuration.Insert(7, 70);
        configuration.Insert(3, 30);
        library->SetGraphicsConfiguration(configuration, true);
    }
    struct stat info;
    ASSERT_EQ(stat(PrefsPath().c_str(), &info), 0);
    // The mask drops the file-type bits; what remains must be read and write for the owner and
    // nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    Reference<Quib::Library> library = OpenLibrary();
    EXPECT_EQ(GetSetting(library->GetSettings(), Key("Login")), Bytes("secret"));
    Quib::Library::GraphicsConfiguration configuration = library->GetGraphicsConfiguration();
    ASSERT_EQ(configuration.GetSize(), 2u);
    EXPECT_EQ(configuration.GetKey(0), 3u);
    EXPECT_EQ(configuration.GetValue(1), 70u);
}

TEST_F(LibraryTest, TheSharedStoreEndsItsServicesWithTheLibrary)
{
    Reference<Quib::Library> library = OpenLibrary();
    Reference<Object> pool(&Quib::ThreadPool::Acquire());
    // The move gives up the test's own reference, so from here the stored one decides how long the
    // pool stays awake.
    library->OnStoreObject(Address(Quib::ThreadPool::kObjectType.GetTypeIndex(), Key("")), std::move(pool));
    EXPECT_TRUE(Quib::ThreadPool::IsAwake());
    // Assigning an empty reference lets go of the library, and the pool has to stop with it.
    library = Reference<Quib::Library>();
    EXPECT_FALSE(Quib::ThreadPool::IsAwake());
}

TEST_F(LibraryTest, TheIdeLogsToANewFileAndItsSwitchGoesAtOnce)
{
    // The fakes are declared before the library and are therefore destroyed after it, so they are
    // still there while it shuts down.
    Testing::FakeIde ide;
    Testing::FakeToolkit toolkit;
    Testing::FakeClock clock(1700000000);
    Reference<Quib::Library> library = OpenLibrary();
    library->EnableIDE(true);
    ASSERT_EQ(ide.logPaths.size(), 1u);
    // The first log took the clock's second as its name. Creating that file by hand while the
    // clock stands still makes the second call find the name taken and move on to 1700000001.
    std::filesystem::create_directories(home.Native("desktop/Logs/Tessaline"));
    std::ofstream(home.Native("desktop/Logs/Tessaline/1700000000.txt")) << "taken";
    library->EnableIDE(true);
    ASSERT_EQ(ide.logPaths.size(), 2u);
    // Ten digits and .txt make 14 characters, so only the file name is compared and not the
    // temporary folder.
    EXPECT_EQ(ide.logPaths[0].substr(ide.logPaths[0].size() - 14), L"1700000000.txt");
    EXPECT_EQ(ide.logPaths[1].substr(ide.logPaths[1].size() - 14), L"1700000001.txt");
    EXPECT_TRUE(library->IsIDEEnabled());
    Object* debug = nullptr;
    velmo::Library::Get()->OnQueryObject(Address(Object::kObjectType.GetTypeIndex(), Key("debug")), debug);
    EXPECT_NE(debug, nullptr) << "the debug log lives with the web client while the IDE is on";

    // One style sheet and one other object, to show that switching the IDE off drops the first and
    // leaves the second.
    ide.files[L"a.css"] = Reference<Object>(new (*Strova::Detail::kStandardAllocator) Testing::FakeStyleSheet());
    ide.files[L"b.txt"] = Reference<Object>(new (*Strova::Detail::kStandardAllocator) Testing::FakeContent());
    Quib::Detail::StoreFlag(library->GetSettings(), Quib::kDebug, true);
    library->EnableIDE(false);
    EXPECT_FALSE(library->IsIDEEnabled());
    EXPECT_EQ(ide.files[L"a.css"].GetObject(), &Strova::Detail::gNullObject) << "edited style sheets are dropped";
    EXPECT_NE(ide.files[L"b.txt"].GetObject(), &Strova::Detail::gNullObject);
    EXPECT_TRUE(GetSetting(library->GetSettings(), Quib::kDebug).Empty()) << "switched off, the entry goes at once";
    EXPECT_TRUE(toolkit.calls.empty()) << "no editor is open, so nothing restarts";
}

// The settings file is written beside the old one and renamed: a write capped at any size
// leaves the old file whole.
TEST_F(LibraryTest, ACappedWriteOfPrefsKeepsTheOldFile)
{
    {
        Reference<Quib::Library> library = OpenLibrary();
        StoreSetting(library->GetSettings(), Key("Old"), Bytes("kept"));
    }
    const std::string before = home.Read("support/Morvaine/Tessaline/prefs");
    ASSERT_FALSE(before.empty());
    Reference<Quib::Library> library = OpenLibrary();
    // Makes the new settings much larger than the old ones, so the caps below cut the write at
    // many different places.
    Array<u8> big(4000);
    StoreSetting(library->GetSettings(), Key("Big"), big.GetView());
    // Encoded here only to learn the size; every cap tried stays below it, so no capped save can
    // finish.
    Array<u8> encoded;
    Data::Encoder encoder(encoded);
    library->GetSettings().Encode(encoder);
    // Tries each size from 0 to 64, then goes on in strides of 97: 161, 258 and so on. The first
    // bytes are covered one by one without a fork for each of the 4000 and more.
    for (u32 limit = 0; limit < encoded.GetSize(); limit += limit < 64 ? 1 : 97)
    {
        // The size limit holds for a whole process and a lowered hard limit cannot normally be
        // raised again, so each attempt runs in a child and the parent stays uncapped.
        pid_t child = fork();
        if (child == 0)
        {
            // By default this signal ends the process at the cap. Ignored, the write fails with an
            // error instead, and SaveSettings gets to report it.
            signal(SIGXFSZ, SIG_IGN);
            rlimit cap{limit, limit};
            setrlimit(RLIMIT_FSIZE, &cap);
            // _exit skips destructors, so the child's copy of the library and the temporary home
            // are not torn down under the parent.
            _exit(library->SaveSettings() ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), 1) << "at " << limit;
        EXPECT_EQ(home.Read("support/Morvaine/Tessaline/prefs"), before) << "at " << limit;
        // Counts the folder's entries: prefs alone gives 1, and a leftover beside it would give 2.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.Native("support/Morvaine/Tessaline")),
                                std::filesystem::directory_iterator()),
                  1)
            << "no temporary file is left beside prefs";
    }
    // The same settings save without a cap, so the failures above came from the limit and not from
    // the data.
    EXPECT_TRUE(library->SaveSettings());
    EXPECT_NE(home.Read("support/Morvaine/Tessaline/prefs"), before);
}

// The program and a plug-in, or two hosts' plug-ins, share prefs: one that ends later keeps
// what the other saved meanwhile (a finished guide, say), except where it changed the same
// entry itself, and what it removed stays removed.
TEST_F(LibraryTest, ASaveKeepsWhatAnotherProcessSavedSinceThisOneRead)
{
    {
        // Four entries with one starting value, one for each case: changed by the other process,
        // changed here, changed by both, and removed here.
        Reference<Quib::Library> library = OpenLibrary();
        for (const char* name : {"Theirs", "Mine", "Both", "Gone"})
            StoreSetting(library->GetSettings(), Key(std::string_view(name)), Bytes("old"));
    }
    Reference<Quib::Library> library = OpenLibrary();
    // Forked after the library has read prefs, so both processes start from the same settings and
    // neither sees the other's changes in memory.
    const pid_t other = fork();
    if (other == 0)
    {
        Quib::Detail::StoreFlag(library->GetSettings(), Key("QuickStart"), false);
        StoreSetting(library->GetSettings(), Key("Theirs"), Bytes("theirs"));
        StoreSetting(library->GetSettings(), Key("Both"), Bytes("theirs"));
        _exit(library->SaveSettings() ? 0 : 1);
    }
    int status = 0;
    // The other process must have finished saving before this one does; otherwise the two saves
    // could come in either order and the outcome for Both would be open.
    waitpid(other, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    StoreSetting(library->GetSettings(), Key("Mine"), Bytes("mine"));
    StoreSetting(library->GetSettings(), Key("Both"), Bytes("mine"));
    // The other process still held this entry as old and saved it again, so a merge that merely
    // adds what the file has would bring it back.
    Quib::Detail::RemoveSetting(library->GetSettings(), Key("Gone"));
    ASSERT_TRUE(library->SaveSettings());
    // Let go before reopening, so the values checked below come from prefs and not from the object
    // that wrote them.
    library = Reference<Quib::Library>();
    library = OpenLibrary();
    const File::PropertySet& settings = library->GetSettings();
    EXPECT_EQ(GetSetting(settings, Key("QuickStart")).GetSize(), 1u) << "the guide the other finished stays finished";
    EXPECT_EQ(Hex(GetSetting(settings, Key("Theirs"))), Hex(Bytes("theirs")));
    EXPECT_EQ(Hex(GetSetting(settings, Key("Mine"))), Hex(Bytes("mine")));
    EXPECT_EQ(Hex(GetSetting(settings, Key("Both"))), Hex(Bytes("mine"))) << "the later save wins an entry both changed";
    EXPECT_TRUE(GetSetting(settings, Key("Gone")).Empty());
}

// A process killed between writing its settings beside prefs and the rename leaves its file
// behind: the next start-up removes it, and only it.
TEST_F(LibraryTest, StartUpRemovesTheSettingsFilesOfEndedProcessesOnly)
{
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    // Reaped at once, because an ended child that nobody has waited for still has its process id
    // and would look alive.
    waitpid(ended, nullptr, 0);
    // A live process of our own that outlives the start-up.
    int hold[2];
    // The pipe is what holds the live child: its read returns only when no write end is open any
    // more.
    ASSERT_EQ(pipe(hold), 0);
    const pid_t live = fork();
    if (live == 0)
    {
        // The child must close its own copy of the write end. With that one open, its read would
        // never see the end of the pipe, and the last waitpid would hang.
        close(hold[1]);
        char byte;
        _exit(read(hold[0], &byte, 1) < 0 ? 1 : 0);
    }
    close(hold[0]);
    const std::string folder = "support/Morvaine/Tessaline/";
    const std::string dead = folder + "prefs." + std::to_string(ended) + ".new";
    const std::string running = folder + "prefs." + std::to_string(live) + ".new";
    // The ended process's id with another suffix, to show that the whole name is matched and not
    // just its beginning.
    const std::string other = folder + "prefs." + std::to_string(ended) + ".old";
    for (const std::string& name : {dead, running, other})
        home.Write(name, "half");
    // The reference is dropped at once, so this one statement starts the library and ends it.
    OpenLibrary();
    EXPECT_FALSE(std::filesystem::exists(home.Native(dead)));
    EXPECT_TRUE(std::filesystem::exists(home.Native(running)));
    EXPECT_TRUE(std::filesystem::exists(home.Native(other))) << "not a name the settings writer uses";
    // Closing the last write end makes the child's read return 0 and the child exit. It has to
    // come before the waitpid, which would otherwise wait forever.
    close(hold[1]);
    waitpid(live, nullptr, 0);
}

// The program and a plug-in saving one prefs at once, each again and again until killed at
// whatever point it has reached: every read finds one whole file of one of them, and the next
// start-up reads the last one whole, sets nothing aside, and clears what the killed left.
TEST_F(LibraryTest, TwoProcessesSavingAtOnceAndKilledLeaveOneWholeFile)
{
    const std::string folder = "support/Morvaine/Tessaline/";
    Reference<Quib::Library> library = OpenLibrary();
    // Saved once before the writers start, so an early read finds a whole file that belongs to
    // neither; before lets the loop accept it.
    ASSERT_TRUE(library->SaveSettings());
    const std::string before = home.Read(folder + "prefs");
    std::string written[2];
    // Killed at whatever point they reached, however the test ends.
    struct Writers
    {
        pid_t pids[2] = {-1, -1};
        void Kill()
        {
            // The test for a positive id matters: kill with -1 would signal every process it may
            // reach. Each id is set back to -1 once reaped, so the destructor does nothing after
            // an explicit call.
            for (pid_t& pid : pids)
                if (pid > 0)
                {
                    kill(pid, SIGKILL);
                    waitpid(pid, nullptr, 0);
                    pid = -1;
                }
        }
        // Covers the early return of a failed ASSERT, which would otherwise leave the writers
        // running.
        ~Writers() { Kill(); }
    } writers;
    for (int i = 0; i < 2; ++i)
    {
        // Sizes far apart, so that a mix of the two or a cut one is no whole file of either.
        const std::string content(i ? 40000 : 10, char('a' + i));
        StoreSetting(library->GetSettings(), Key("Writer"), Bytes(content.c_str()));
        // The expected file is encoded before the fork, from the very settings the child inherits,
        // so each read can be compared byte for byte. Writer 0 stores 10 letters a, writer 1
        // stores 40000 letters b.
        Array<u8> bytes;
        Data::Encoder encoder(bytes);
        library->GetSettings().Encode(encoder);
        written[i].assign(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
        // Taken before the fork; asked for in the child, getppid could already name another
        // process if the parent had died by then.
        const pid_t parent = getpid();
        writers.pids[i] = fork();
        if (writers.pids[i] == 0)
        {
            // Has the kernel kill the child when its parent dies. A parent that died before this
            // call sends no signal, and the getppid test in the loop covers that gap.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            while (getppid() == parent)
                library->SaveSettings();
            _exit(0);
        }
        ASSERT_GT(writers.pids[i], 0);
    }
    int seen[2] = {0, 0};
    std::size_t mixed = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(Testing::kPatience);
    // Stops once each writer's file has been seen 50 times, at a read that matches nothing, or
    // when patience runs out, so a stuck writer fails the test instead of hanging it.
    while ((seen[0] < 50 || seen[1] < 50) && !mixed && std::chrono::steady_clock::now() < until)
    {
        const std::string read = home.Read(folder + "prefs");
        if (read != before && read != written[0] && read != written[1]) mixed = read.size();
        // The comparison adds 1 or 0.
        seen[0] += read == written[0];
        seen[1] += read == written[1];
    }
    // Both writers must be gone before the last read, or the file could still change between that
    // read and the checks.
    writers.Kill();
    EXPECT_EQ(mixed, 0u) << "a read of bytes of neither";
    EXPECT_GE(seen[0], 50);
    EXPECT_GE(seen[1], 50);
    const std::string last = home.Read(folder + "prefs");
    EXPECT_TRUE(last == written[0] || last == written[1]);
    library = Reference<Quib::Library>();
    OpenLibrary();
    // A file set aside as damaged here would mean that a kill had left prefs unreadable.
    EXPECT_FALSE(std::filesystem::exists(home.Native(folder + "prefs.damaged")));
    for (const auto& entry : std::filesystem::directory_iterator(home.Native(folder)))
        EXPECT_EQ(entry.path().filename(), "prefs") << "left beside prefs";
}

// Every damaged settings file is kept, the newest as prefs.damaged; past five the oldest goes.
TEST_F(LibraryTest, EachDamagedSettingsFileIsKeptApart)
{
    const std::string folder = "support/Morvaine/Tessaline/";
    // Opening and at once ending the library leaves a good prefs, which serves as the pattern for
    // the damaged ones.
    OpenLibrary();
    const std::string good = home.Read(folder + "prefs");
    // The damage replaces bytes 4 to 7, so the file must reach beyond them. Read with the low byte
    // first, FF FF FF 7F is 2147483647. The tag goes after the old end, leaving the rest of the
    // file as it was.
    ASSERT_GT(good.size(), 8u);
    // A count no file can hold makes it unreadable; the tag tells the copies apart.
    auto damaged = [&](const std::string& tag) { return good.substr(0, 4) + "\xFF\xFF\xFF\x7F" + good.substr(8) + tag; };
    for (const char* tag : {"first", "second"})
    {
        home.Write(folder + "prefs", damaged(tag));
        OpenLibrary();
        // The start-up must have moved the bad file away and put a readable one in its place; the
        // next round then overwrites that one.
        EXPECT_NE(home.Read(folder + "prefs"), damaged(tag)) << "defaults replace it";
    }
    EXPECT_EQ(home.Read(folder + "prefs.damaged"), damaged("second"));
    EXPECT_EQ(home.Read(folder + "prefs.damaged.1"), damaged("first"));
    // Each new copy pushes the others up by one. After 3, 4 and 5 the list from prefs.damaged to
    // .4 reads 5, 4, 3, second, first. The 6 moves second to .4, and first drops out.
    for (const char* tag : {"3", "4", "5", "6"})
    {
        home.Write(folder + "prefs", damaged(tag));
        OpenLibrary();
    }
    EXPECT_EQ(home.Read(folder + "prefs.damaged"), damaged("6"));
    EXPECT_EQ(home.Read(folder + "prefs.damaged.4"), damaged("second"));
    EXPECT_FALSE(std::filesystem::exists(home.Native(folder + "prefs.damaged.5")));
}

TEST(LegacyRegistry, RoundTripsByteArraysAndTellsResetAndRestored)
{
    for (bool wide : {false, true})
    {
        File::PropertySet source;
        // Stored as 2 and then 1, so finding key 1 first in the stream shows that the export sorts
        // by key. Key 1 is empty on purpose: an entry without bytes must still be carried.
        StoreSetting(source, Key(2u), Bytes("two"));
        StoreSetting(source, Key(1u), Bytes(""));
        // An entry that is no byte array, which the export has to leave out of both the count and
        // the data.
        source.OnStoreObject(Address(Data::Dynamic::kObjectType.GetTypeIndex(), Key(9u)),
                             Reference<Object>(new (*Strova::Detail::kStandardAllocator) Data::Dynamic()));
        Array<u8> stream;
        Data::Encoder encoder(stream);
        Quib::ExportLegacyRegistry(source, encoder, wide);
        // Two bytes for the count, a head of 8 or 12 bytes for each of two entries, and the 3
        // bytes of the one text: 2 + 16 + 3 = 21 narrow, 2 + 24 + 3 = 29 wide.
        EXPECT_EQ(stream.GetSize(), 2u + 2 * (wide ? 12 : 8) + 3) << "only the byte arrays, in key order";
        EXPECT_EQ(stream[2], 1) << "key 1 first";

        File::PropertySet target;
        std::vector<u32> codes;
        // Collects the signal's codes during the import. The first must be 1, for the reset, and
        // the last 2, once the entries are restored.
        File::PropertySet::Listener listener(target.GetSignal(), [&codes](u32 code) { codes.push_back(code); });
        Data::Decoder decoder(stream.GetView());
        Quib::ImportLegacyRegistry(target, decoder, wide);
        EXPECT_EQ(GetSetting(target, Key(2u)), Bytes("two"));
        // Looked up with FindSetting because GetSetting would give empty bytes both for an empty
        // entry and for a missing one.
        EXPECT_NE(Quib::Detail::FindSetting(target, Key(1u)), nullptr);
        EXPECT_EQ(codes.front(), 1u);
        EXPECT_EQ(codes.back(), 2u);

        // Cut anywhere, the entries before the cut stay and nothing is read past the end.
        for (u32 cut = 0; cut < stream.GetSize(); ++cut)
        {
            // The decoder sees only the first cut bytes. The target is used again from round to
            // round and still may not hold more than the two entries.
            Data::Decoder part(stream.GetView().Sub(0, cut));
            Quib::ImportLegacyRegistry(target, part, wide);
            EXPECT_LE(target.GetSize(), 2u);
        }
    }
    // A count of zero is a complete stream: importing it clears what the set held, here key 5.
    const u8 empty[2] = {0, 0};
    File::PropertySet set;
    StoreSetting(set, Key(5u), Bytes("x"));
    Data::Decoder decoder(ArrayViewOfType<const u8>(empty, 2));
    Quib::ImportLegacyRegistry(set, decoder, false);
    EXPECT_EQ(set.GetSize(), 0u);
}

using InstanceTest = LibraryFixture;

TEST_F(InstanceTest, ChunksCarryTheTagAndBothVersionsRestore)
{
    PlainHost host;
    Reference<TestInstance> instance(new (*Strova::Detail::kStandardAllocator) TestInstance(host));
    StoreSetting(instance->GetState(), Key("Patch"), Bytes("abc"));
    StoreSetting(instance->GetState(), Key("Zone"), Bytes("z"));
    Array<u8> chunk;
    instance->OnGetPluginChunk(chunk);
    // Three 4-byte fields, low byte first: the product id 0x00627554 reads 54 75 62 00, then comes
    // the chunk tag, then version 1.
    EXPECT_EQ(Hex(chunk.GetView().Sub(0, 12)), "54756200" "51756200" "01000000");

    Reference<TestInstance> other(new (*Strova::Detail::kStandardAllocator) TestInstance(host));
    std::vector<u32> codes;
    File::PropertySet::Listener listener(other->GetState().GetSignal(), [&codes](u32 code) { codes.push_back(code); });
    other->OnSetPluginChunk(chunk.GetView());
    // The listener was attached before the chunk was set, so a last code of 2 shows that a chunk
    // ends with the same restored signal as a registry import.
    EXPECT_EQ(codes.back(), 2u);
    EXPECT_EQ(GetSetting(other->GetState(), Key("Patch")), Bytes("abc"));

    // The older form: a registry stream with 8-byte keys.
    Array<u8> old;
    // Builds the older chunk by hand: the same 12-byte header with version 0, followed by the wide
    // registry stream.
    Data::Encoder encoder(old);
    encoder.Append(kProductID);
    encoder.Append(Quib::Instance::kChunkTag, 4);
    encoder.Append(u32(0));
    Quib::ExportLegacyRegistry(instance->GetState(), encoder, true);
    Reference<TestInstance> third(new (*Strova::Detail::kStandardAllocator) TestInstance(host));
    third->OnSetPluginChunk(old.GetView());
    EXPECT_EQ(GetSetting(third->GetState(), Key("Patch")), Bytes("abc"));
    EXPECT_EQ(GetSetting(third->GetState(), Key("Zone")), Bytes("z"));

    // A chunk shorter than its header changes nothing.
    third->OnSetPluginChunk(old.GetView().Sub(0, 11));
    EXPECT_EQ(GetSetting(third->GetState(), Key("Patch")), Bytes("abc"));
    // Cuts the newer chunk at every length from the bare header to one byte short. Nothing is
    // expected of the values; each call just has to return.
    for (u32 cut = 12; cut < chunk.GetSize(); ++cut)
        third->OnSetPluginChunk(chunk.GetView().Sub(0, cut));
}

TEST_F(InstanceTest, DevicesRatesChannelsAndPortsSurviveASession)
{
    FakeHost host;
    host.device = L"Card A";
    host.midi[0] = {L"Keys", L"Pads"};
    {
        Reference<TestInstance> instance(new (*Strova::Detail::kStandardAllocator) TestInstance(host));
        instance->OnInit();
        instance->EnableMidiPort(false, L"Pads", true);
        // No such port exists yet. The wish is remembered all the same, and the second host below,
        // which has the port, finds it open.
        instance->EnableMidiPort(false, L"Absent", true);
        // The host offers 2 channels, so 5 is out of range and must not reach the stored mask.
        instance->EnableAudioChannel(true, 5, true);
        EXPECT_EQ(instance->GetChannelMask(true), 0u) << "a channel past the device's does nothing";
        instance->SetBufferSize(256);
        instance->SetSampleRate(48000);
        host.enabled[0] = 0;
        instance->SetAudioDevice(L"Card B");
        EXPECT_EQ(host.enabled[0], 3u) << "no enabled inputs give the first two";
        EXPECT_EQ(host.enabled[1], 3u);
        // Takes bit 1 out of mask 3 and leaves 1, the value the next session has to bring back.
        instance->EnableAudioChannel(false, 1, false);
        // OnDeinit comes before the instance is released and closes the session that the second
        // instance takes up.
        instance->OnDeinit();
    }
    // A fresh host starts with 512 frames, 44100 and mask 3, so 256, 48000 and mask 1 can only
    // come from the stored session.
    FakeHost next;
    // Keys was never enabled and is gone; Pads and Absent were both enabled and are now present,
    // which makes two open ports.
    next.midi[0] = {L"Pads", L"Absent"};
    Reference<TestInstance> instance(new (*Strova::Detail::kStandardAllocator) TestInstance(next));
    instance->OnInit();
    EXPECT_EQ(next.device, L"Card B");
    EXPECT_EQ(next.bufferSize, 256u);
    EXPECT_EQ(next.sampleRate, 48000.f);
    EXPECT_EQ(next.enabled[0], 1u);
    EXPECT_EQ(next.openPorts[0].GetSize(), 2u) << "ports enabled earlier open as they appear";
    EXPECT_TRUE(instance->MidiPortEnabled(false, L"Absent"));

    instance->EnableMidiPort(false, L"Pads", false);
    EXPECT_FALSE(instance->MidiPortEnabled(false, L"Pads"));
    EXPECT_EQ(next.openPorts[0].GetSize(), 1u);
    // Enabled before the port exists, then the port appears and the device change is announced.
    // Absent was still open and Later joins it, so the count goes from 1 to 2.
    instance->EnableMidiPort(false, L"Later", true);
    next.midi[0].Push(Array<wchar_t>(L"Later"));
    Quib::Instance::OnChangeDevices(instance.Get());
    EXPECT_EQ(next.openPorts[0].GetSize(), 2u);
    EXPECT_NE(Quib::Detail::FindSetting(instance->GetState(), Quib::Instance::kDevicesChanged), nullptr);
}

TEST_F(InstanceTest, PlainHostsRestoreStateOnly)
{
    PlainHost host;
    {
        Reference<TestInstance> instance(new (*Strova::Detail::kStandardAllocator) TestInstance(host));
        StoreSetting(instance->GetState(), Key("Session"), Bytes("s"));
        // This host is no audio host, so the call must simply have no effect; the stored state is
        // what has to come back.
        instance->SetAudioDevice(L"ignored");
        instance->OnDeinit();
    }
    Reference<TestInstance> instance(new (*Strova::Detail::kStandardAllocator) TestInstance(host));
    instance->OnInit();
    EXPECT_EQ(GetSetting(instance->GetState(), Key("Session")), Bytes("s"));
}

// An instance that does not take the stored session starts empty and, when it ends, leaves the
// session for the next instance that does.
TEST_F(InstanceTest, AnInstanceThatDoesNotTakeTheStoredSessionLeavesItAsItWas)
{
    PlainHost host;
    // Plays one whole session: start, note what was found, store a new value, end. It returns what
    // the session found, not what it left.
    auto run = [&](bool restores, const char* value)
    {
        Reference<TestInstance> instance(new (*Strova::Detail::kStandardAllocator) TestInstance(host));
        // Set after construction and before OnInit, so that the start already sees it.
        instance->restores = restores;
        instance->OnInit();
        const ArrayViewOfType<const u8> stored = GetSetting(instance->GetState(), Key("Session"));
        // Copied into a string of its own, because the view looks into the instance's state and
        // the next line replaces that entry.
        const std::string found(reinterpret_cast<const char*>(stored.GetData()), stored.GetSize());
        StoreSetting(instance->GetState(), Key("Session"), Bytes(value));
        instance->OnDeinit();
        return found;
    };
    // Leaves program in the store. Two runs that do not take the session find nothing, and the
    // fourth must still find program rather than either plug-in value.
    run(true, "program");
    EXPECT_EQ(run(false, "plug-in"), "") << "the plug-in starts without the session";
    EXPECT_EQ(run(false, "plug-in again"), "");
    EXPECT_EQ(run(true, "program again"), "program");
}

TEST_F(InstanceTest, EditorsSwitchTheRefreshAndStoreTheWindowRecord)
{
    PlainHost host;
    // Built without an editor, so opening one gives the shared null window instead of a real one.
    Reference<TestInstance> none(new (*Strova::Detail::kStandardAllocator) TestInstance(host, false));
    EXPECT_EQ(&none->OnOpenEditor(), Strova::Detail::NullInstance<System::Window>::instance);
    EXPECT_EQ(&none->OnOpenEditor(), Strova::Detail::NullInstance<System::Window>::instance)
        << "without the toolkit no editor opens either";

    Testing::FakeToolkit toolkit;
    Reference<TestInstance> a(new (*Strova::Detail::kStandardAllocator) TestInstance(host));
    Reference<TestInstance> b(new (*Strova::Detail::kStandardAllocator) TestInstance(host));
    Reference<System::Window> wa(&a->OnOpenEditor());
    Reference<System::Window> wb(&b->OnOpenEditor());
    // The count is shared by all instances: two open editors make 2, and it has to be back at 0
    // after both closes.
    EXPECT_EQ(Quib::Library::st_editors, 2u);
    Tick();
    // Two editors are open, yet one tick may start only one refresh.
    EXPECT_EQ(std::count(toolkit.calls.begin(), toolkit.calls.end(), "begin"), 1) << "one bracketed refresh a tick";
    a->GetLibrary().SetGraphicsConfiguration(Quib::Library::GraphicsConfiguration(), true);
    EXPECT_EQ(toolkit.calls.back(), "restart");

    wa = Reference<System::Window>();
    a->OnCloseEditor();
    wb = Reference<System::Window>();
    b->OnCloseEditor();
    EXPECT_EQ(Quib::Library::st_editors, 0u);
    // Emptied so that the check below sees the calls of the next tick alone.
    toolkit.calls.clear();
    Tick();
    EXPECT_TRUE(toolkit.calls.empty()) << "back to the plain refresh";
    EXPECT_EQ(GetSetting(a->GetState(), Quib::Instance::kWindowRecord).GetSize(), 17u);
}
} // namespace
} // namespace QuibTest
