/*
 * Runs the download manager end to end against a test web server and checks what reaches the
 * installer, the disk and the server's request log. A test puts a file into the server folder, may
 * write small switch files that change the server's answers, starts or restores downloads, and
 * then waits until the manager or its item list is gone. Dropping the test's own reference lets
 * the manager end with its last item, while keeping it leaves the history readable. Tests of
 * restarts, pauses and locks prepare or alter the data file, the ".inf" record and the "~" lock
 * folder themselves before waking a manager.
 */
#include "quib/download_manager.h"
#include "quib/settings.h"
#include "strova/file/property_set.h"
#include "quib/tests/web_fixture.h"
#include "testing/spawn_args.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace QuibTest
{
namespace
{
using namespace Strova;
using Manager = Quib::DownloadManager;
namespace fs = std::filesystem;

constexpr Key kAction("TestPack");

// Keeps the low byte of each wide character, which is exact for the ASCII paths compared here.
std::string Narrow(ArrayViewOfType<const wchar_t> text)
{
    std::string out;
    for (wchar_t c : text)
        out += static_cast<char>(c);
    return out;
}

// A missing file reads as an empty string, because the stream that failed to open yields nothing.
// Checks such as Lines().empty() count on this when the server has logged no request.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Makes the parent folders first and replaces what the file held. The stream is a temporary that
// closes at the end of the statement, so the bytes are on file before the caller goes on.
void WriteAll(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The data file name: the little-endian bytes of the djb2 of the URL, bytes from 0x80 up
// counted negative.
std::string DataName(const std::string& url)
{
    // For the one-letter URL "a", 5381 * 33 + 97 = 177670 = 0x0002B606, whose lowest byte comes
    // first: "06b60200". A byte 0xFF counts as -1 and so lowers the sum by one, in unsigned
    // arithmetic that wraps at 32 bits.
    u32 h = 5381;
    for (char c : url)
        h = h * 33u + static_cast<u32>(static_cast<int>(static_cast<signed char>(c)));
    // Eight hexadecimal digits and the closing zero.
    char name[9];
    std::snprintf(name, sizeof name, "%02x%02x%02x%02x", h & 0xFF, (h >> 8) & 0xFF, (h >> 16) & 0xFF, h >> 24);
    return name;
}

class DownloadTest : public WebFixture
{
protected:
    // Switch files and logs left in the server folder would change the answers and the request
    // counts of the next test, so they go before each one.
    void SetUp() override
    {
        WebFixture::SetUp();
        for (const char* name : {"lines.txt", "busiest.txt", "norange", "slow", "cut", "shift", "rangefirst", "mute", "release", "lower"})
            fs::remove(ServerFolder() + "/" + name);
        fs::remove_all(ServerFolder() + "/files");
    }

    // The exchange limit is set outside the fixture object, so a test that lowers it would pass it
    // on to the next one. It goes back to 0 even after a failed assertion.
    void TearDown() override
    {
        velmo::Detail::SetExchangeLimitForTesting(0);
        WebFixture::TearDown();
    }

    // Ends in "/", so file names can be appended directly; a test that needs the folder itself
    // must cut that off.
    std::string Downloads() const { return home.Native("support/Morvaine/Tessaline/downloads/"); }
    std::string Serve(const std::string& path, u32 size)
    {
        // The pattern is fixed and repeats after 2,048 bytes (0x00, 0xDD, 0xBB and so on), so a
        // piece spliced in 1,000 bytes out of place, or a run of zeros, differs from what is
        // expected.
        std::string bytes(size, '\0');
        for (u32 i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 7919u) >> 3);
        WriteAll(ServerFolder() + "/files/" + path, bytes);
        return bytes;
    }
    std::string Url(const std::string& path) const { return Host() + "/" + path; }
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(ReadAll(ServerFolder() + "/lines.txt"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // The server is steered by files in its folder: the name picks the behaviour and the content
    // carries its value. It can therefore change while the server runs, and removing the file ends
    // it.
    void Switch(const char* name, const std::string& value) { WriteAll(ServerFolder() + "/" + name, value); }

    // Installs that record what they got; the completion runs on the main thread.
    void Register(Manager& manager)
    {
        manager.RegisterInstaller(
            kAction,
            [this](const Manager::Item& item, ArrayViewOfType<const wchar_t> path, float& progress)
            {
                // Keeps the highest number of installs that ever overlapped. A failed exchange
                // reloads seen, so the loop ends once the stored value is at least now, whichever
                // thread stored it.
                const int now = ++installing;
                int seen = busiestInstall.load();
                while (now > seen && !busiestInstall.compare_exchange_weak(seen, now))
                {
                }
                std::string narrow;
                for (wchar_t c : path)
                    narrow += static_cast<char>(c);
                {
                    // The installer may run off the main thread, so the map is filled under the
                    // mutex. The file is read here, during the install, because the manager
                    // removes it afterwards.
                    std::lock_guard<std::mutex> guard(mutex);
                    installed[std::string(item.url.GetData(), item.url.GetSize())] = ReadAll(narrow);
                }
                progress = 0.5f;
                // Holds the install open for a while, so that a second one started alongside would
                // be counted in busiestInstall.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                --installing;
                return true;
            },
            [this](const Manager::Item& item)
            {
                // Needs no lock, as the tests read this list on the main thread too.
                completed.push_back({std::string(item.url.GetData(), item.url.GetSize()), item.status.load()});
            });
    }

    // The URL goes over with its length, and with the action that Register has installed handlers
    // for.
    u32 Start(Manager& manager, const std::string& url)
    {
        return manager.Start(ArrayViewOfType<const char>(url.data(), u32(url.size())), kAction, {});
    }

    // Find looks for a running manager without making one; Wake here would bring back what the
    // test waits to see end.
    bool Gone() { return Manager::Find() == nullptr; }
    // One download of the URL by a fresh manager, to its end (the manager gone); what the
    // installer got, or nothing.
    std::string Fetch(const std::string& url)
    {
        Reference<Manager> manager = Manager::Wake();
        Register(*manager);
        Start(*manager, url);
        // The manager ends with its last item only once nobody else holds it, so this reference
        // must go before the wait; otherwise Gone would not come true.
        manager = Reference<Manager>();
        EXPECT_TRUE(Await([&] { return Gone(); }));
        std::lock_guard<std::mutex> guard(mutex);
        return installed.count(url) ? installed[url] : std::string();
    }

    std::mutex mutex;
    std::map<std::string, std::string> installed;
    // URL and final status of the items whose completion ran, in that order. A failed download
    // leaves no entry, which is how the tests tell the two endings apart.
    std::vector<std::pair<std::string, u32>> completed;
    std::atomic<int> installing{0};
    std::atomic<int> busiestInstall{0};
};

TEST_F(DownloadTest, DownloadsOverHttpsAndInstalls)
{
    const std::string bytes = Serve("packs/a.bin", 300000);
    Reference<Manager> manager = Manager::Wake();
    Register(*manager);
    const std::string url = Url("packs/a.bin");
    const u32 key = Start(*manager, url);
    // Both calls must give the same key, and the two request lines checked further down show that
    // the second one caused no transfer of its own.
    EXPECT_EQ(Start(*manager, url), key) << "a second start joins the first";
    EXPECT_EQ(Narrow(manager->GetTempFilename(key).GetView()), Downloads() + DataName(url));
    EXPECT_TRUE(fs::exists(Downloads() + DataName(url) + ".inf"));
    // From here the manager lives on its unfinished item alone.
    manager = Reference<Manager>();
    ASSERT_TRUE(Await([&] { return Gone(); })) << "the last finished item ends the manager";
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].second, Manager::kStatusDone);
    EXPECT_EQ(installed[url], bytes);
    EXPECT_FALSE(fs::exists(Downloads() + DataName(url)));
    EXPECT_FALSE(fs::exists(Downloads() + DataName(url) + ".inf"));
    const std::vector<std::string> lines = Lines();
    // One HEAD to learn the length and one GET for the body; a whole download sends no range.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "HEAD /packs/a.bin HTTP/1.1") << "the path keeps one \"/\"";
    EXPECT_EQ(lines[1], "GET /packs/a.bin HTTP/1.1");

    // A URL holding bytes from 0x80 up names its data file with those bytes counted negative.
    const std::string high = Host() + "/\xC3\xA9\xFF";
    // Nothing was started for this URL, so the name has to come from the key alone.
    EXPECT_EQ(Narrow(Manager::Wake()->GetTempFilename(Manager::GetKey(ArrayViewOfType<const char>(high.data(), u32(high.size())))).GetView()),
              Downloads() + DataName(high));
}

// A server that names its fields in lower case ("content-length", as HAProxy and Envoy do)
// still tells the length: the download completes instead of failing on a total of 0.
TEST_F(DownloadTest, TheLengthIsReadWhateverTheCaseOfItsFieldName)
{
    const std::string bytes = Serve("packs/lower.bin", 100000);
    Switch("lower", "");
    EXPECT_EQ(Fetch(Url("packs/lower.bin")), bytes);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].second, Manager::kStatusDone);
}

// Each case leaves an unfinished download behind, sets the data file to a chosen length, opens the
// library again and lets the new manager pick up the record. It then compares the outcome and the
// exact requests.
TEST_F(DownloadTest, RestartsResumeFromTheDataFile)
{
    const std::string bytes = Serve("packs/b.bin", 200000);
    const std::string url = Url("packs/b.bin");
    const std::string data = Downloads() + DataName(url);
    struct Case
    {
        // Bytes already in the data file when the manager wakes. With 1,000 of 200,000 the range
        // asked for is 1000-199999, since the last position is one below the size.
        u32 have;
        // How the server answers the range: as asked, or after its switch.
        const char* server;
        u32 status;
        // The request expected after the HEAD, with its range in brackets, or null where no second
        // request may be sent.
        const char* line;
    } cases[] = {
        {1000, nullptr, Manager::kStatusDone, "GET /packs/b.bin HTTP/1.1 [bytes=1000-199999]"},
        {1000, "norange", Manager::kStatusFailed, "GET /packs/b.bin HTTP/1.1 [bytes=1000-199999]"},
        // Another range of the right length would splice the wrong bytes in.
        {1000, "shift", Manager::kStatusFailed, "GET /packs/b.bin HTTP/1.1 [bytes=1000-199999]"},
        {1000, "rangefirst", Manager::kStatusDone, "GET /packs/b.bin HTTP/1.1 [bytes=1000-199999]"},
        // Field names are case-insensitive; some servers send them in lower case.
        {1000, "lower", Manager::kStatusDone, "GET /packs/b.bin HTTP/1.1 [bytes=1000-199999]"},
        // Complete before the restart: straight to the installer, no GET.
        {200000, nullptr, Manager::kStatusDone, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.have) + " " + (c.server ? c.server : "as asked"));
        fs::remove(ServerFolder() + "/lines.txt");
        // A switch left by the previous case would mix two server behaviours.
        for (const char* name : {"norange", "shift", "rangefirst", "lower"})
            fs::remove(ServerFolder() + "/" + name);
        if (c.server) Switch(c.server, "500");
        // Results of the previous case would otherwise satisfy the checks of this one.
        completed.clear();
        installed.clear();
        // The record of an earlier run, written by a manager that is then paused by its end.
        {
            // Slowed down so that the run can be stopped while the transfer is still going. No
            // installer is registered in this run, so nothing can be installed by it.
            Switch("slow", "20000");
            Reference<Manager> manager = Manager::Wake();
            Start(*manager, url);
            // The record and at least one byte must be on disk before the run is cut off;
            // otherwise there would be no data file to resize.
            ASSERT_TRUE(Await([&] { return fs::exists(data) && fs::file_size(data) > 0; }));
            manager = Reference<Manager>();
            // Closing the library with the item unfinished leaves its record and data file for the
            // next run.
            library = Reference<Quib::Library>();
            fs::remove(ServerFolder() + "/slow");
        }
        fs::resize_file(data, c.have);
        // Puts known content at the chosen length, however far the stopped run had come. A correct
        // resume then has to give exactly the served bytes.
        if (c.have == bytes.size()) WriteAll(data, bytes);
        else WriteAll(data, bytes.substr(0, c.have));
        // Drops the requests of the stopped run, so that the first line logged is the HEAD of the
        // restart.
        fs::remove(ServerFolder() + "/lines.txt");
        library = OpenLibrary();
        UseServer(library->GetSettings());
        Reference<Manager> manager = Manager::Wake();
        Register(*manager);
        // The item is there before any Start, so it was restored from the record.
        ASSERT_EQ(manager->items.GetSize(), 1u);
        manager = Reference<Manager>();
        if (c.status == Manager::kStatusDone)
        {
            ASSERT_TRUE(Await([&] { return Gone(); }));
            ASSERT_EQ(completed.size(), 1u);
            EXPECT_EQ(installed[url], bytes);
        }
        else
        {
            // A refused range also ends the item and with it the manager, but without an install
            // or a completion.
            ASSERT_TRUE(Await([&] { return Gone(); }));
            EXPECT_TRUE(completed.empty());
        }
        // Success and failure both clear the data file and the record, so a later run does not
        // pick the item up again.
        EXPECT_FALSE(fs::exists(data));
        EXPECT_FALSE(fs::exists(data + ".inf"));
        const std::vector<std::string> lines = Lines();
        ASSERT_GE(lines.size(), 1u);
        // The total is asked for again after a restart, even when the data file is already
        // complete.
        EXPECT_EQ(lines[0], "HEAD /packs/b.bin HTTP/1.1");
        if (c.line)
        {
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_EQ(lines[1], c.line);
        }
        else
            EXPECT_EQ(lines.size(), 1u);
    }
}

TEST_F(DownloadTest, FiveTransfersAndOneInstallAtATime)
{
    // Without the slowdown one transfer could finish before the next begins, and the lower bound
    // of 2 below would not hold.
    Switch("slow", "200000");
    Reference<Manager> manager = Manager::Wake();
    Register(*manager);
    for (int i = 0; i < 8; ++i)
    {
        const std::string path = "packs/c" + std::to_string(i) + ".bin";
        Serve(path, 60000);
        Start(*manager, Url(path));
    }
    manager = Reference<Manager>();
    ASSERT_TRUE(Await([&] { return Gone(); }));
    EXPECT_EQ(completed.size(), 8u);
    // The server notes its highest number of simultaneous transfers here. Eight downloads are
    // started, so a missing limit could show up as 6 to 8.
    EXPECT_LE(std::stoi(ReadAll(ServerFolder() + "/busiest.txt")), 5);
    EXPECT_GE(std::stoi(ReadAll(ServerFolder() + "/busiest.txt")), 2);
    // Exactly 1 shows both that installs ran and that none overlapped, though each lasts at least
    // 100 milliseconds.
    EXPECT_EQ(busiestInstall.load(), 1);
}

// Goes through three states in turn: a cancelled transfer, a record restored as paused, and a
// library without a server. The last part uses the files that the paused one leaves, so the order
// matters.
TEST_F(DownloadTest, CancelPausedRecordsAndMissingServers)
{
    Serve("packs/d.bin", 100000);
    Switch("slow", "10000");
    Reference<Manager> manager = Manager::Wake();
    Register(*manager);
    const std::string url = Url("packs/d.bin");
    const u32 key = Start(*manager, url);
    // Cancels in mid-transfer, when there is a partial data file to clean up.
    ASSERT_TRUE(Await([&] { return fs::exists(Downloads() + DataName(url)) && fs::file_size(Downloads() + DataName(url)) > 0; }));
    manager->Cancel(key);
    // A key that no item has must leave the manager and the running cancel undisturbed.
    manager->Cancel(12345);
    // The cancel takes effect over later ticks, so the item is waited for. The reference is still
    // held here, which keeps the history alive to be read.
    ASSERT_TRUE(Await([&] { return manager->items.Empty(); }));
    ASSERT_EQ(manager->history.GetSize(), 1u);
    EXPECT_EQ(manager->history.GetValue(0)->status.load(), Manager::kStatusCancelled);
    EXPECT_FALSE(fs::exists(Downloads() + DataName(url)));
    manager = Reference<Manager>();
    ASSERT_TRUE(Await([&] { return Gone(); }));

    // A record marked "Paused" restores as paused and starts nothing.
    fs::remove(ServerFolder() + "/lines.txt");
    {
        Switch("slow", "5000");
        Reference<Manager> first = Manager::Wake();
        Start(*first, url);
        ASSERT_TRUE(Await([&] { return fs::exists(Downloads() + DataName(url)) && fs::file_size(Downloads() + DataName(url)) > 0; }));
        // Ends the run in mid-transfer, which leaves the record and the partial data behind.
        library = Reference<Quib::Library>();
    }
    fs::remove(ServerFolder() + "/slow");
    {
        // Mark the record paused as a pause reaching status 3 would.
        library = OpenLibrary();
        UseServer(library->GetSettings());
        File::PropertySet record;
        const std::string bytes = ReadAll(Downloads() + DataName(url) + ".inf");
        Data::Decoder decoder(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(bytes.data()), u32(bytes.size())));
        // The record is decoded, given one more entry and encoded again, so its URL and action
        // stay as the manager wrote them.
        record.Decode(decoder);
        const u8 one = 1;
        Quib::Detail::StoreSetting(record, Key("Paused"), ArrayViewOfType<const u8>(&one, 1));
        Array<u8> packed;
        Data::Encoder encoder(packed);
        record.Encode(encoder);
        WriteAll(Downloads() + DataName(url) + ".inf", std::string(reinterpret_cast<const char*>(packed.GetData()), packed.GetSize()));
    }
    // Clears the log of the run that made the record, so that any line found later comes from the
    // paused item.
    fs::remove(ServerFolder() + "/lines.txt");
    Reference<Manager> paused = Manager::Wake();
    ASSERT_EQ(paused->items.GetSize(), 1u);
    EXPECT_EQ(paused->items.GetValue(0)->status.load(), Manager::kStatusPaused);
    // Transfers run only in an item's task, made on a tick: none is made, and one that had run
    // would have moved the status.
    for (int i = 0; i < 10; ++i)
        Tick();
    EXPECT_TRUE(paused->items.GetValue(0)->task.IsNull()) << "a paused item starts no transfer";
    EXPECT_EQ(paused->items.GetValue(0)->status.load(), Manager::kStatusPaused);
    EXPECT_TRUE(Lines().empty());
    paused = Reference<Manager>();
    library = Reference<Quib::Library>();

    // With no server: nothing starts, nothing is recorded, and what an earlier run left stays.
    library = OpenLibrary();
    // Removed before the manager wakes, since waking is when records are restored.
    Quib::Detail::RemoveSetting(library->GetSettings(), velmo::Detail::kServerSetting);
    // Compared again at the end: a restore or a new transfer would show as a changed size.
    const uintmax_t before = fs::file_size(Downloads() + DataName(url));
    Reference<Manager> offline = Manager::Wake();
    EXPECT_TRUE(offline->items.Empty());
    const std::string other = Url("packs/e.bin");
    Start(*offline, other);
    EXPECT_FALSE(fs::exists(Downloads() + DataName(other) + ".inf"));
    // No item, so no task that could transfer.
    for (int i = 0; i < 10; ++i)
        Tick();
    EXPECT_TRUE(offline->items.Empty());
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(fs::file_size(Downloads() + DataName(url)), before);
    EXPECT_TRUE(fs::exists(Downloads() + DataName(url) + ".inf"));
}

TEST_F(DownloadTest, TransfersAreLimitedOnSilenceNotLength)
{
    // Sent steadily for longer than the lowered exchange limit: the download completes.
    velmo::Detail::SetExchangeLimitForTesting(1);
    // The data comes slowly but without a pause, so the transfer outlasts the lowered limit and
    // may be ended only by silence, not by its length.
    const std::string bytes = Serve("packs/f.bin", 30000);
    Switch("slow", "10000");
    Reference<Manager> manager = Manager::Wake();
    Register(*manager);
    const std::string url = Url("packs/f.bin");
    Start(*manager, url);
    manager = Reference<Manager>();
    ASSERT_TRUE(Await([&] { return Gone(); }));
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(installed[url], bytes);

    // Stopped half way: the stall limit ends it as failed.
    Platform::Http::Settings settings = Platform::Http::GetSettings();
    // Short enough that the test sees the stall limit act on the silent transfer.
    settings.lowSpeedSeconds = 2;
    Platform::Http::SetSettings(settings);
    fs::remove(ServerFolder() + "/slow");
    // The server sends 15,000 of the 30,000 bytes and then falls silent.
    Switch("cut", "15000");
    completed.clear();
    manager = Manager::Wake();
    Register(*manager);
    const u32 key = Start(*manager, url);
    // The reference is kept this time: a manager that ended with its item would take the history
    // with it.
    ASSERT_TRUE(Await([&] { return manager->items.Empty(); }));
    // The search answers null for an unknown key, so this has to stop the test before the next
    // line follows the pointer.
    ASSERT_NE(manager->history.SearchValue(Key(key)), nullptr);
    EXPECT_EQ((*manager->history.SearchValue(Key(key)))->status.load(), Manager::kStatusFailed);
    EXPECT_FALSE(fs::exists(Downloads() + DataName(url)));
}

// Quitting while the server is silent, before its headers or half way through the body:
// the quit does not wait for the stall limit, and the record stays for the next run.
TEST_F(DownloadTest, QuitDoesNotWaitForASilentServer)
{
    Platform::Http::Settings settings = Platform::Http::GetSettings();
    // So long that the stall limit cannot end the transfer during the test; a quick quit then has
    // to come from the quit itself.
    settings.lowSpeedSeconds = 100000;
    Platform::Http::SetSettings(settings);
    const std::string bytes = Serve("packs/q.bin", 200000);
    const std::string url = Url("packs/q.bin");
    const std::string data = Downloads() + DataName(url);
    // The silence to quit in: before any header, during the HEAD, or after 5,000 bytes of the GET.
    // The line is the request that must have arrived first.
    struct Case
    {
        const char* name;
        const char* value;
        const char* line;
    } cases[] = {{"mute", "1", "HEAD /packs/q.bin HTTP/1.1"}, {"cut", "5000", "GET /packs/q.bin HTTP/1.1"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const char* name : {"lines.txt", "mute", "cut", "release"})
            fs::remove(ServerFolder() + "/" + name);
        fs::remove(data);
        // With the first case's record still there, the second would begin by restoring it.
        fs::remove(data + ".inf");
        Switch(c.name, c.value);
        // The first round ends with the library closed, so the second opens it again and points it
        // at the server.
        if (library.IsNull())
        {
            library = OpenLibrary();
            UseServer(library->GetSettings());
        }
        Reference<Manager> manager = Manager::Wake();
        const u32 key = Start(*manager, url);
        // For the GET, the logged request is not enough: the received count must reach 5,000,
        // where the server stops, so that the quit meets a transfer gone silent. A HEAD has no
        // body to count. The count is read atomically because the transfer changes it on another
        // thread.
        ASSERT_TRUE(Await([&] {
            const std::vector<std::string> lines = Lines();
            const Reference<Manager::Item>* item = manager->items.SearchValue(Key(key));
            return std::find(lines.begin(), lines.end(), c.line) != lines.end() && item &&
                   (c.line[0] == 'H' ||
                    Strova::System::AtomicLoad(Get<1>((*item)->progress), Strova::System::kRelaxed) >= 5000);
        }));
        // The server speaks again only when the test gives up on the quit.
        std::mutex guard;
        std::condition_variable quit;
        bool quitted = false;
        // Keeps the test from hanging. If the quit outlasts the patience, this thread lets the
        // server speak again, and the "release" file it leaves is the proof of failure.
        std::thread patience(
            [&]
            {
                std::unique_lock<std::mutex> lock(guard);
                if (!quit.wait_for(lock, std::chrono::duration<double>(Testing::kPatience), [&] { return quitted; }))
                    Switch("release", "1");
            });
        manager = Reference<Manager>();
        // This is the quit being measured; it returns once the manager has let go of its transfer.
        library = Reference<Quib::Library>();
        {
            // The flag is set under the lock and tested by the waiting thread, so a notification
            // sent before the wait begins is not lost.
            std::lock_guard<std::mutex> lock(guard);
            quitted = true;
        }
        quit.notify_one();
        // After the join the thread can no longer write the file, so the check below reads a
        // settled answer.
        patience.join();
        EXPECT_FALSE(fs::exists(ServerFolder() + "/release")) << "the quit waited for the server";
        EXPECT_TRUE(fs::exists(data + ".inf"));
        // Lets the silent request on the server end before the next case or the teardown.
        Switch("release", "1");
    }
}

// Nowhere to write: a confirmed download fails at once, in the history, and nothing is sent.
TEST_F(DownloadTest, ADownloadWithNowhereToWriteFailsAtOnce)
{
    Serve("packs/w.bin", 1000);
    const std::string url = Url("packs/w.bin");
    const std::string data = Downloads() + DataName(url);
    // Without the closing "/", as a regular file has to be made under this very name.
    const std::string folder = Downloads().substr(0, Downloads().size() - 1);
    struct Case
    {
        const char* name;
        // What stands where the manager writes.
        std::string path;
        // True puts a file where a folder is needed, false a folder where a file is needed.
        bool asFile;
    } cases[] = {{"the downloads folder is a file", folder, true}, {"the record is a folder", data + ".inf", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove(ServerFolder() + "/lines.txt");
        fs::remove_all(folder);
        if (c.asFile)
            WriteAll(c.path, "in the way");
        else
            fs::create_directories(c.path);
        Reference<Manager> manager = Manager::Wake();
        int notified = 0;
        // Counts the manager's signals, since a failure inside Start must still be announced to
        // whoever shows the list.
        SignalListener<> listener(manager->signal, [&] { ++notified; });
        const u32 key = Start(*manager, url);
        // No tick has passed since Start, so the item must have moved to the history within the
        // call.
        EXPECT_TRUE(manager->items.Empty());
        const Reference<Manager::Item>* failed = manager->history.SearchValue(Key(key));
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ((*failed)->status.load(), Manager::kStatusFailed);
        EXPECT_EQ(std::string((*failed)->url.GetData(), (*failed)->url.GetSize()), url);
        EXPECT_EQ((*failed)->action, kAction);
        EXPECT_GE(notified, 1);
        EXPECT_TRUE(Lines().empty());
        // The lock folder, named after the data file with "~", must not stay behind after the
        // failure.
        EXPECT_FALSE(fs::exists(data + "~"));
        // Leaves the signal while the manager is still held, before the reference is dropped.
        listener.Leave();
        manager = Reference<Manager>();
        ASSERT_TRUE(Await([&] { return Gone(); }));
        fs::remove_all(folder);
    }
}

// A disk that fills during the transfer: the bytes it refused never reach the installer.
TEST_F(DownloadTest, AFullDiskFailsTheDownload)
{
    // Served before the size limit applies, as this file of 200,000 bytes is written by the same
    // process.
    Serve("packs/full.bin", 200000);
    Reference<Manager> manager = Manager::Wake();
    Register(*manager);
    const std::string url = Url("packs/full.bin");
    const std::string data = Downloads() + DataName(url);
    // Files of this process stop at 100,000 bytes, as on a disk that fills half way.
    struct Limit
    {
        rlimit before{};
        Limit()
        {
            // A write beyond the limit raises this signal, which by default ends the process.
            // Ignored, it lets the write fail with an error that the manager can handle.
            signal(SIGXFSZ, SIG_IGN);
            getrlimit(RLIMIT_FSIZE, &before);
            rlimit cut = before;
            // Lowers just the soft limit. An ordinary process could not raise a lowered hard limit
            // again, and the destructor needs to restore it.
            cut.rlim_cur = 100000;
            setrlimit(RLIMIT_FSIZE, &cut);
        }
        ~Limit() { setrlimit(RLIMIT_FSIZE, &before); }
    };
    u32 key = 0;
    {
        // The limit covers the whole transfer and is lifted at the end of the block, also when the
        // assertion leaves the test early.
        Limit limit;
        key = Start(*manager, url);
        ASSERT_TRUE(Await([&] { return manager->items.Empty(); }));
    }
    const Reference<Manager::Item>* done = manager->history.SearchValue(Key(key));
    ASSERT_NE(done, nullptr);
    EXPECT_EQ((*done)->status.load(), Manager::kStatusFailed);
    EXPECT_TRUE(installed.empty());
    EXPECT_TRUE(completed.empty());
    EXPECT_FALSE(fs::exists(data + ".inf"));
    EXPECT_FALSE(fs::exists(data));
}

TEST_F(DownloadTest, AServerOfAnotherAuthorityIsRefused)
{
    Serve("packs/g.bin", 1000);
    Platform::Http::Settings settings = Platform::Http::GetSettings();
    // Without this file the certificate of the test server has no known authority behind it, so
    // the connection fails before any request is sent. That is why the log stays empty and the
    // status tells of missing headers.
    settings.extraCaFile.clear();
    Platform::Http::SetSettings(settings);
    Reference<Manager> manager = Manager::Wake();
    Register(*manager);
    const std::string url = Url("packs/g.bin");
    const u32 key = Start(*manager, url);
    ASSERT_TRUE(Await([&] { return manager->items.Empty(); }));
    EXPECT_EQ((*manager->history.SearchValue(Key(key)))->status.load(), Manager::kStatusNoHeaders);
    EXPECT_TRUE(installed.empty());
    EXPECT_TRUE(Lines().empty());
    EXPECT_FALSE(fs::exists(Downloads() + DataName(url)));
}
} // namespace
} // namespace QuibTest

namespace QuibTest
{
namespace
{
// Record files and names in the downloads folder come from disk: a short action reads as
// none, and only names of eight hexadecimal digits are data files.
TEST_F(DownloadTest, RecordsAndNamesFromDiskAreReadBounded)
{
    // The data file will be written in full, so the restored item needs no GET and comes straight
    // to the point where an installer is looked up.
    const std::string bytes = Serve("packs/h.bin", 5000);
    const std::string url = Url("packs/h.bin");
    File::PropertySet record;
    Quib::Detail::StoreSetting(record, Key("URL"),
                               ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(url.data()), u32(url.size())));
    // Two bytes where a key takes four; reading a whole key from them would run past the end.
    const u8 shortAction[] = {1, 2};
    Quib::Detail::StoreSetting(record, Key("Action"), ArrayViewOfType<const u8>(shortAction, 2));
    Array<u8> packed;
    Data::Encoder encoder(packed);
    record.Encode(encoder);
    WriteAll(Downloads() + DataName(url) + ".inf", std::string(reinterpret_cast<const char*>(packed.GetData()), packed.GetSize()));
    WriteAll(Downloads() + DataName(url), bytes);
    // Eight characters but not hexadecimal, and with a readable record beside it, so only the name
    // can rule it out. "1234" below is hexadecimal but too short. One item must remain of the
    // three names.
    WriteAll(Downloads() + "zzzzzzzz", "x");
    WriteAll(Downloads() + "zzzzzzzz.inf", std::string(reinterpret_cast<const char*>(packed.GetData()), packed.GetSize()));
    WriteAll(Downloads() + "1234", "x");

    Reference<Manager> manager = Manager::Wake();
    ASSERT_EQ(manager->items.GetSize(), 1u);
    // Holds the item itself, so that the reference below stays valid even if the manager lets go
    // of it.
    const Reference<Manager::Item> held = manager->items.GetValue(0);
    Manager::Item& item = *held;
    EXPECT_EQ(item.action, Key()) << "an action of two bytes leaves the empty key";
    ASSERT_TRUE(Await([&] { return item.status.load() == Manager::kStatusPendingInstall; }));
    // The tick that takes the ended download's task is the one that would hand it on.
    ASSERT_TRUE(Await([&] { return item.task.IsNull(); }));
    // One more tick gives the manager its chance to hand the item on. Nothing is registered for
    // the empty key, so it must still be listed afterwards.
    Tick();
    EXPECT_EQ(manager->items.GetSize(), 1u) << "no installer for it: it waits";
    EXPECT_TRUE(fs::exists(Downloads() + "zzzzzzzz"));
}
} // namespace
} // namespace QuibTest

namespace QuibTest
{
namespace
{
// Another process that holds a data file's lock, as a running instance does, until the
// file "release" appears; then it removes the lock folder.
const char kHolder[] = R"(
import fcntl, os, sys, time
folder, data, release = sys.argv[1:4]
os.makedirs(folder, exist_ok=True)
lock = open(os.path.join(folder, "lock"), "a+")
fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
held = open(data, "a+")
fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
print("held", flush=True)
end = time.time() + 60
while not os.path.exists(release) and time.time() < end:
    time.sleep(0.05)
os.unlink(os.path.join(folder, "lock"))
os.rmdir(folder)
)";

// A Python process takes both locks first, the one in the "~" folder and the one on the data file.
// The manager woken here may then only watch the download, until the other process removes the
// folder.
TEST_F(DownloadTest, AnotherProcessHoldingTheLockMakesThisOneAnObserver)
{
    const std::string bytes = Serve("packs/o.bin", 3000);
    const std::string url = Url("packs/o.bin");
    const std::string data = Downloads() + DataName(url);
    File::PropertySet record;
    Quib::Detail::StoreSetting(record, Key("URL"),
                               ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(url.data()), u32(url.size())));
    Quib::Detail::StoreSetting(record, Key("Action"), ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&kAction.value), 4));
    Array<u8> packed;
    Data::Encoder encoder(packed);
    record.Encode(encoder);
    const std::string recordBytes(reinterpret_cast<const char*>(packed.GetData()), packed.GetSize());
    WriteAll(data + ".inf", recordBytes);
    // A third of the file, as from a transfer under way elsewhere; any byte written by this
    // process would show in the comparison below.
    WriteAll(data, bytes.substr(0, 1000));
    const std::string release = home.Native("release");

    int out[2];
    // Both ends close in the spawned process, except for the copy that becomes its standard
    // output.
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    std::vector<std::string> words = {"/usr/bin/python3", "-c", kHolder, data + "~", data, release};
    std::vector<char*> argv = Testing::SpawnVector(words);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t child = -1;
    // The result is the error number itself, not a flag with errno, so it is compared with 0.
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With this end still open here, the read below would see no end of file if the child died,
    // and would sit out the poll's timeout.
    close(out[1]);
    ASSERT_EQ(spawned, 0) << "python3 is needed (scripts/setup)";
    std::string line;
    pollfd wait = {out[0], POLLIN, 0};
    char c;
    // Reads up to the line break, and stops as well at the end of the pipe or after 20 seconds
    // without a byte.
    while (poll(&wait, 1, 20000) == 1 && read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(out[0]);
    // The manager must not wake before both locks are taken, or it could get them itself and
    // become the owner.
    ASSERT_EQ(line, "held");

    Reference<Manager> manager = Manager::Wake();
    Register(*manager);
    ASSERT_EQ(manager->items.GetSize(), 1u);
    Manager::Item& item = *manager->items.GetValue(0);
    EXPECT_FALSE(item.owned);
    ASSERT_TRUE(Await([&] { return item.status.load() == Manager::kStatusElsewhere; }));
    // The total is 3,000 although the file on disk holds 1,000 bytes, so it cannot come from the
    // file.
    EXPECT_EQ(Get<0>(item.progress), 3000u) << "the observer learns the total from the headers";
    // Holding the task also keeps its address from being used for a new one, so the pointer
    // comparison below really proves that it is the same task.
    const Reference<System::Task> observer = item.task;
    ASSERT_FALSE(observer.IsNull());
    // Starting a URL that is already being watched gives its key and must not turn the observer
    // into an owner.
    EXPECT_EQ(Start(*manager, url), Manager::GetKey(ArrayViewOfType<const char>(url.data(), u32(url.size()))));
    // A transfer would need a task of its own in place of the observer's.
    for (int i = 0; i < 10; ++i)
        Tick();
    EXPECT_EQ(item.task.Get(), observer.Get()) << "the observer goes on";
    EXPECT_FALSE(item.owned);
    // Searching backwards from position 0 matches at the start of the line alone, so this asks
    // whether the request begins with "GET".
    for (const std::string& request : Lines())
        EXPECT_EQ(request.rfind("GET", 0), std::string::npos) << "the observer transfers nothing: " << request;
    EXPECT_EQ(ReadAll(data), bytes.substr(0, 1000));
    EXPECT_EQ(ReadAll(data + ".inf"), recordBytes) << "nor does it write the record";

    // The holder sees this file, removes the lock folder and ends. The item reference taken above
    // must not be used once the list is empty.
    WriteAll(release, "");
    ASSERT_TRUE(Await([&] { return manager->items.Empty(); })) << "the item goes with the lock folder";
    EXPECT_TRUE(installed.empty());
    EXPECT_TRUE(completed.empty());
    int status = 0;
    waitpid(child, &status, 0);
    // Also shows that the folder held nothing but the lock file: removing a folder that is not
    // empty would raise an error and end the script with another status.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
} // namespace
} // namespace QuibTest
