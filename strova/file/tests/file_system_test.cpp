/*
 * Sends paths through a chain of locators, which are asked one after another until one returns
 * true; the stream, time, key and possibly rewritten path then come back to the caller. The tests
 * go through OpenPath, which takes the file system's lock, seeds the results and gathers them in
 * an Opened. Test locators write their letter into a string that the test owns, so the order of
 * the questions can be read afterwards. Attaching and detaching need a lock on the file system,
 * and the tests end that lock's scope before OpenPath takes its own. Later tests put the standard,
 * search-path and resource locators into the same chain, with real files in a temporary folder.
 */
#include "strova/file/file_system.h"

#include "strova/core/library.h"
#include "strova/data/dynamic.h"
#include "strova/file/path.h"
#include "strova/file/tests/support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace Strova;
using File::FileSystem;
using Testing::TempFolder;
using FileTesting::Narrow;
using FileTesting::Wide;

namespace
{
using Locator = FileSystem::Locator;

// Records each question in a shared log and answers as told.
class TestLocator final : public Locator
{
public:
    // The letter doubles as the locator's key, so a test can tell from the reported key who
    // answered. The log is held by reference and must outlive every open that reaches this
    // locator; deaths may be null, and then the destructor counts nothing.
    TestLocator(char name, std::string& asked, bool answer, int* deaths = nullptr)
        : Locator(Key(static_cast<u32>(name))), m_name(name), m_asked(asked), m_answer(answer),
          m_deaths(deaths)
    {
    }
    ~TestLocator() override
    {
        if (m_deaths) ++*m_deaths;
    }
    // Leaves path, stream and time untouched even when it answers true, so a successful open
    // through this locator shows in the key and the log but carries no content.
    bool OnOpen(Array<wchar_t>&, File::InStream&, u64&) const override
    {
        m_asked.push_back(m_name);
        return m_answer;
    }

private:
    char m_name;
    std::string& m_asked;
    bool m_answer;
    int* m_deaths;
};

// The returned reference is the sole owner until the locator is attached; dropping it before then
// deletes the locator at once.
Reference<Locator> Make(char name, std::string& asked, bool answer = false)
{
    return Reference<Locator>(new (*Detail::kStandardAllocator) TestLocator(name, asked, answer));
}

struct Opened
{
    File::InStream stream;
    std::string path;
    u64 time;
    Key key;
};

// The time starts at 7 so that a test can see whether anyone wrote it: after a failed open it is
// still 7. Open may rewrite the path in place, so it is read back after the call. The lock ends on
// return while the stream lives on in the result.
Opened OpenPath(FileSystem& fs, const std::string& request)
{
    Array<wchar_t> path = Wide(request);
    Opened o{File::InStream(), "", 7, Key()};
    FileSystem::Lock lock(fs);
    o.stream = fs.Open(lock, path, o.time, o.key);
    o.path = Narrow(path.GetView());
    return o;
}

std::string Content(File::InStream stream)
{
    Array<u8> bytes = stream.ReadAll();
    return std::string(bytes.begin(), bytes.end());
}

TEST(FileSystemChain, FrontLocatorsAreAskedFirstAndBackOnesLast)
{
    Reference<FileSystem> fs = FileSystem::Create(true);
    std::string asked;
    Reference<Locator> a = Make('A', asked), b = Make('B', asked), c = Make('C', asked);
    {
        FileSystem::Lock lock(*fs);
        // Attaching a locator that is already in the chain moves it instead of adding it twice.
        // The steps give C, then AC, then BAC, and the second attach of C at the back leaves BAC.
        c->Attach(lock, false);
        EXPECT_EQ(fs->GetList().GetCount(), 1u);
        a->Attach(lock, true);
        b->Attach(lock, true);
        c->Attach(lock, false);
    }
    Opened none = OpenPath(*fs, "x");
    EXPECT_EQ(asked, "BAC");
    EXPECT_EQ(none.key, Key());
    EXPECT_EQ(none.stream.remaining, 0u);
    // Even when nobody opens the path, the stream has a file object that can be asked for its
    // status, so failure is tested through Status and not through a null pointer.
    EXPECT_FALSE(none.stream.file->Status());
    EXPECT_EQ(none.path, "x");

    // The first that opens wins, and its key is reported.
    asked.clear();
    Reference<Locator> yes = Make('Y', asked, true);
    {
        FileSystem::Lock lock(*fs);
        yes->Attach(lock, true);
        // Y goes to the front first and B is then moved before it, which makes the chain B, Y, A,
        // C. B declines, Y accepts, and A and C are not asked, hence the log "BY".
        b->Attach(lock, true);
    }
    EXPECT_EQ(OpenPath(*fs, "x").key, Key(static_cast<u32>('Y')));
    EXPECT_EQ(asked, "BY");

    // Moving a locator to another chain takes it out of this one.
    Reference<FileSystem> other = FileSystem::Create(false);
    {
        // The caller locks the receiving file system here, not the one that A leaves. Afterwards
        // B, Y and C remain in the first chain.
        FileSystem::Lock lock(*other);
        a->Attach(lock, true);
    }
    EXPECT_EQ(fs->GetList().GetCount(), 3u);
    EXPECT_EQ(other->GetList().GetCount(), 1u);
    EXPECT_EQ(&a->GetFileSystem(), other.Get());

    fs->Clear();
    EXPECT_EQ(fs->GetList().GetCount(), 0u);
    for (Locator* l : {b.Get(), c.Get(), yes.Get()})
    {
        EXPECT_EQ(l->GetList(), nullptr);
        // A detached locator reports the shared null file system, so the reference from
        // GetFileSystem can be used without a check, while GetList does return a null pointer.
        EXPECT_EQ(&l->GetFileSystem(), Detail::NullInstance<FileSystem>::instance);
    }
}

// The chain's reference may be the last: detaching must not touch the locator after it.
TEST(FileSystemChain, DetachingTheLastReferenceDeletesTheLocatorCleanly)
{
    Reference<FileSystem> fs = FileSystem::Create(true);
    std::string asked;
    int deaths = 0;
    {
        FileSystem::Lock lock(*fs);
        // Held by a raw pointer on purpose of the count: the chain's reference is the sole one, so
        // Detach deletes the object and the pointer must not be used after it.
        auto* locator = new (*Detail::kStandardAllocator) TestLocator('A', asked, false, &deaths);
        locator->Attach(lock, true);
        locator->Detach(lock);
        EXPECT_EQ(deaths, 1);
        auto* scoped = new (*Detail::kStandardAllocator) TestLocator('B', asked, false, &deaths);
        {
            // The scoped form attaches on construction and detaches at the closing brace, which
            // again drops the last reference and raises deaths from 1 to 2. It must end while the
            // lock it was given is still held.
            FileSystem::ScopedLocator keep(lock, *scoped, false);
            EXPECT_EQ(fs->GetList().GetCount(), 1u);
        }
        EXPECT_EQ(fs->GetList().GetCount(), 0u);
        EXPECT_EQ(deaths, 2);
    }
    // A file system that goes lets go of its locators.
    auto* last = new (*Detail::kStandardAllocator) TestLocator('C', asked, false, &deaths);
    {
        FileSystem::Lock lock(*fs);
        last->Attach(lock, true);
    }
    fs = nullptr;
    EXPECT_EQ(deaths, 3);
}

TEST(FileSystemChain, LocatorsNeverAttachedSaySo)
{
    Testing::CapturedChannel log(Strova::File::log);
    std::string asked;
    // The temporary dies at the end of this statement without having been in a chain, which logs
    // the message once. The second locator is attached and detached before it dies, so the count
    // stays at 1.
    Make('A', asked);
    EXPECT_EQ(log.Count("Locator was never attached"), 1);
    Reference<FileSystem> fs = FileSystem::Create(false);
    {
        Reference<Locator> used = Make('B', asked);
        FileSystem::Lock lock(*fs);
        used->Attach(lock, true);
        used->Detach(lock);
    }
    EXPECT_EQ(log.Count("Locator was never attached"), 1);
}

TEST(StandardLocator, OpensPathsAsTheyAreAndStepsAsideWhenItCannot)
{
    TempFolder folder;
    folder.Write("a.txt", "alpha");
    Reference<FileSystem> fs = FileSystem::Create(true);
    std::string asked;
    Reference<Locator> standard = File::CreateStandardLocator();
    Reference<Locator> after = Make('N', asked, false);
    {
        FileSystem::Lock lock(*fs);
        standard->Attach(lock, true);
        after->Attach(lock, false);
    }
    Opened o = OpenPath(*fs, folder("a.txt"));
    EXPECT_EQ(o.path, folder("a.txt"));
    EXPECT_EQ(o.key, Key());
    EXPECT_EQ(Content(o.stream), "alpha");
    EXPECT_GT(o.time, 1000000000u);
    EXPECT_EQ(asked, "");
    // Gives up the stream's hold on a.txt before the writer below asks for the file exclusively;
    // Content worked on a copy of the stream, so this one is still open until here.
    o.stream = File::InStream();

    // A file that a writer holds cannot be opened here: the next locator is asked.
    Reference<System::File> writer = System::File::CreateWrite(folder.W("a.txt").GetView(), true);
    Opened held = OpenPath(*fs, folder("a.txt"));
    EXPECT_EQ(asked, "N");
    EXPECT_EQ(held.time, 7u);
    EXPECT_FALSE(held.stream.file->Status());
    // A folder cannot be opened as a file either, so the question passes on and a second N joins
    // the log.
    OpenPath(*fs, folder());
    EXPECT_EQ(asked, "NN");

    File::WView name;
    // An address pairs a type index with a key, and the result is written through the untyped
    // pointer. The variable behind the pointer must therefore match the type named in the address.
    standard->OnGetProperty2(Address(Data::Detail::TypeIndexOf<File::WView>(), Key()), &name);
    EXPECT_EQ(Narrow(name), "FileLocator");
}

TEST(SearchPath, TheShortestTailInsideTheFolderWins)
{
    TempFolder folder;
    folder.Write("res/c.txt", "short");
    folder.Write("res/a/b/c.txt", "long");
    folder.Write("res/b/d.txt", "middle");
    folder.Write("res/sub/e.txt", "e");
    Reference<FileSystem> fs = FileSystem::Create(false);
    Reference<Locator> search = File::CreateSearchPath(folder.W("res/").GetView(), Key("pack"));
    {
        FileSystem::Lock lock(*fs);
        search->Attach(lock, true);
    }
    // Tails are tried from the shortest up: c.txt, then b/c.txt, then a/b/c.txt. The first exists
    // directly in res/, so it hides the longer match, and the path is rewritten to the file found.
    // For x/b/d.txt the tail d.txt is missing and b/d.txt is the first to match.
    Opened o = OpenPath(*fs, "a/b/c.txt");
    EXPECT_EQ(o.path, folder("res/c.txt"));
    EXPECT_EQ(Content(o.stream), "short");
    EXPECT_EQ(Content(OpenPath(*fs, "x/b/d.txt").stream), "middle");
    EXPECT_EQ(Content(OpenPath(*fs, "c.txt").stream), "short");
    EXPECT_EQ(Content(OpenPath(*fs, "/sub/e.txt").stream), "e");
    // Three requests that name no file: an empty path, one that ends in a slash, and one whose
    // only tail is a folder.
    EXPECT_FALSE(OpenPath(*fs, "").stream.file->Status());
    EXPECT_FALSE(OpenPath(*fs, "sub/").stream.file->Status());
    EXPECT_FALSE(OpenPath(*fs, "sub").stream.file->Status());

    File::WView text;
    u32 id = 0;
    const u32 view = Data::Detail::TypeIndexOf<File::WView>();
    search->OnGetProperty2(Address(view, Key()), &text);
    EXPECT_EQ(Narrow(text), "SearchPath");
    search->OnGetProperty2(Address(view, Key("value")), &text);
    EXPECT_EQ(Narrow(text), folder("res/"));
    // A key property is written as its bare 32-bit value, which is why a u32 receives it.
    search->OnGetProperty2(Address(Data::Detail::TypeIndexOf<Key>(), Key("id")), &id);
    EXPECT_EQ(id, Key("pack").value);
    // An empty folder yields the shared null locator instead of a search path, so the result is
    // still a valid object to call.
    EXPECT_EQ(File::CreateSearchPath(File::WView(), Key()).Get(), Detail::NullInstance<Locator>::instance);
}

// Presets, sound packs and scripts name files relative to a search folder; none of their
// paths may reach a file outside it.
TEST(SearchPath, NoRequestLeavesTheFolder)
{
    TempFolder folder;
    folder.Write("secret.txt", "secret");
    folder.Write("res/inner/x.txt", "x");
    folder.Write("res/secret.txt.ok", "");
    Reference<FileSystem> fs = FileSystem::Create(false);
    Reference<Locator> search = File::CreateSearchPath(folder.W("res/inner/").GetView(), Key());
    {
        FileSystem::Lock lock(*fs);
        search->Attach(lock, true);
    }
    // Here the folder is two levels below the secret, so the tail "../../secret.txt" joined to
    // res/inner/ would name it. A request such as "x/../../../secret.txt" contains that tail even
    // though the whole path leads elsewhere, so the rule has to hold for the tails as well as for
    // the full request.
    const std::string escapes[] = {
        "../secret.txt",
        "../../secret.txt",
        "x/../../../secret.txt",
        "../res/../../secret.txt",
        folder("secret.txt"),
        "/../../secret.txt",
        "..",
        "../",
        "inner/../../../secret.txt",
    };
    for (const std::string& request : escapes)
    {
        Opened o = OpenPath(*fs, request);
        EXPECT_FALSE(o.stream.file->Status()) << request << " opened " << o.path;
        // A refused request must come back unchanged, since the next locator in a chain is given
        // the same path.
        EXPECT_EQ(o.path, request);
    }
    // The file name alone is still looked for inside.
    EXPECT_EQ(Content(OpenPath(*fs, "../../x.txt").stream), "x");
}

TEST(ResourceLocator, OpensItemsByFileNameAlone)
{
    Reference<FileSystem> fs = FileSystem::Create(false);
    Reference<Locator> resources = File::CreateResourceLocator();
    {
        FileSystem::Lock lock(*fs);
        resources->Attach(lock, true);
    }
    // Folders in front of the name are ignored, even an absolute one, and the path is cut down to
    // the bare name. Resources have no file time of their own here; the build time is reported
    // instead.
    for (const char* request : {"plain.txt", "ui/icons/plain.txt", "/abs/plain.txt"})
    {
        Opened o = OpenPath(*fs, request);
        EXPECT_EQ(o.key, Key("Resources")) << request;
        EXPECT_EQ(o.path, "plain.txt");
        EXPECT_EQ(o.time, kBuildTime);
        EXPECT_EQ(Content(o.stream), "stored as it is\n");
    }
    EXPECT_EQ(Content(OpenPath(*fs, "x/packed.txt").stream).substr(0, 10), "line 0 of ");
    // Names are matched with their case. On a miss both the path and the key stay as they were.
    Opened wrongCase = OpenPath(*fs, "PLAIN.TXT");
    EXPECT_FALSE(wrongCase.stream.file->Status());
    EXPECT_EQ(wrongCase.path, "PLAIN.TXT");
    EXPECT_EQ(wrongCase.key, Key());
    EXPECT_FALSE(OpenPath(*fs, "dir/").stream.file->Status());
}

TEST(FileSystemCopy, CopiesWhatTheChainFinds)
{
    TempFolder folder;
    folder.Write("res/in.txt", "through the chain");
    Reference<FileSystem> fs = FileSystem::Create(true);
    Reference<Locator> search = File::CreateSearchPath(folder.W("res/").GetView(), Key());
    {
        FileSystem::Lock lock(*fs);
        search->Attach(lock, true);
    }
    // The source goes through the chain, where deep/in.txt is found as res/in.txt, while the
    // target is a plain path on disk.
    EXPECT_TRUE(File::Copy(*fs, File::WView(L"deep/in.txt"), folder.W("out.txt").GetView()));
    const std::string expected = "through the chain";
    EXPECT_EQ(folder.ReadBytes("out.txt"), FileTesting::Bytes(expected.begin(), expected.end()));
    EXPECT_FALSE(File::Copy(*fs, File::WView(L"missing.txt"), folder.W("out.txt").GetView()));
    // The failed copy must not have touched the target: it still has the 17 bytes of the first
    // copy.
    EXPECT_EQ(folder.ReadBytes("out.txt").size(), 17u);
}

// One thread keeps adding and removing a search path while three others open a file that the
// resource locator supplies. The folder holds just a.txt, so plain.txt has to come from the
// resources wherever the search path stands, and every change to the chain has to leave that
// locator in place.
TEST(FileSystemConcurrent, OpensWhileOtherThreadsChangeTheChain)
{
    TempFolder folder;
    folder.Write("res/a.txt", "a");
    Reference<FileSystem> fs = FileSystem::Create(true);
    Reference<Locator> resources = File::CreateResourceLocator();
    {
        FileSystem::Lock lock(*fs);
        resources->Attach(lock, true);
    }
    std::atomic<bool> stop{false};
    std::thread changer(
        [&]
        {
            for (int i = 0; i < 200; ++i)
            {
                Reference<Locator> search = File::CreateSearchPath(folder.W("res/").GetView(), Key());
                FileSystem::Lock lock(*fs);
                // Even rounds put the search path before the resource locator, where openers ask
                // it first; odd rounds put it behind. The lock is declared after the reference, so
                // it is released before the search path is destroyed.
                search->Attach(lock, i % 2 == 0);
                search->Detach(lock);
            }
            stop = true;
        });
    std::vector<std::thread> openers;
    std::atomic<int> found{0};
    for (int t = 0; t < 3; ++t)
        openers.emplace_back(
            [&]
            {
                // At least one open each, however the threads are scheduled.
                do
                    found += OpenPath(*fs, "plain.txt").stream.remaining > 0;
                while (!stop);
            });
    // The changer sets stop as its last act, so once it is joined the openers are bound to leave
    // their loops and can be joined too.
    changer.join();
    for (std::thread& t : openers)
        t.join();
    EXPECT_GT(found.load(), 0);
    EXPECT_EQ(fs->GetList().GetCount(), 1u);
}
} // namespace
