/*
 * Tries the resource pool on real files in a temporary folder, through a fixture that joins a file
 * system, a locator and the pool and records what the pool announces. Retrieve finds the token for
 * a type and path or has the loader make an object for it, while Query only looks. Announcements
 * are a code and two paths: Refresh sends 0 with both empty, 1 carries an old and a new path, and
 * 2 the path of a token given up.
 */
#include "strova/file/resource_pool.h"

#include "strova/file/tests/support.h"
#include "strova/system/files/file_system.h"
#include "testing/test_object.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using namespace Strova;
using File::FileSystem;
using File::ResourcePool;
using Testing::TempFolder;
using FileTesting::Narrow;
using FileTesting::Wide;

namespace
{
using Heard = std::tuple<u32, std::string, std::string>;

struct Pool
{
    // Runs after all members are initialised, so fs and standard are ready here although they are
    // declared further down.
    Pool()
    {
        FileSystem::Lock lock(*fs);
        standard->Attach(lock, true);
    }

    Reference<FileSystem> fs = FileSystem::Create(true);
    Reference<FileSystem::Locator> standard = File::CreateStandardLocator();
    Reference<ResourcePool> pool = ResourcePool::Create(ArrayViewOfType<const char>("Products"), *fs);
    std::vector<Heard> heard;
    // The function keeps a pointer to this Pool, which therefore has to stay where it was made.
    // Declared after heard, the listener is destroyed before the list it writes to.
    ResourcePool::Listener listener{pool->GetListeners(),
                                    [this](u32 code, const Array<wchar_t>& a, const Array<wchar_t>& b)
                                    { heard.emplace_back(code, Narrow(a.GetView()), Narrow(b.GetView())); }};
    Testing::DeathRecord deaths;
    // Counts loader runs, not requests: two requests that leave it at 1 have shared a token.
    int created = 0;
    std::vector<u64> streamSizes;

    // The lock is given up on return while the token stays in the pool, so the reference is usable
    // until that token is removed.
    ResourcePool::Token& Retrieve(u32 type, const std::string& path)
    {
        Array<wchar_t> wide = Wide(path);
        FileSystem::Lock lock(*fs);
        return pool->RetrieveToken(
            lock,
            [this](const ResourcePool::Token&, File::InStream& stream) -> Object&
            {
                ++created;
                streamSizes.push_back(stream.remaining);
                return *new (*Detail::kStandardAllocator) Testing::TestObject(deaths, created);
            },
            type, wide.GetView(), ArrayViewOfType<const u8>());
    }
    // Gives null for an unknown pair and loads nothing. Unlike Retrieve, it does not add to the
    // token's lookups.
    const ResourcePool::Token* Query(u32 type, const std::string& path)
    {
        Array<wchar_t> wide = Wide(path);
        FileSystem::Lock lock(*fs);
        return pool->Query(lock, type, wide.GetView());
    }
};

TEST(ResourcePool, OneTokenPerTypeAndPath)
{
    TempFolder folder;
    folder.Write("a.txt", "abc");
    Pool p;
    ResourcePool::Token& first = p.Retrieve(1, folder("a.txt"));
    ResourcePool::Token& again = p.Retrieve(1, folder("a.txt"));
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(p.created, 1);
    EXPECT_EQ(first.lookups, 2u) << "every request is counted, the loading one too";
    EXPECT_FALSE(first.missing);
    EXPECT_EQ(p.streamSizes, std::vector<u64>({3}));
    EXPECT_EQ(Narrow(first.resolvedPath.GetView()), folder("a.txt"));
    EXPECT_GT(first.fileTime, 0u);
    // Another type on the same path gets its own token, whose count starts at 1 although the path
    // was already requested twice.
    p.Retrieve(2, folder("a.txt"));
    EXPECT_EQ(p.pool->GetNumItems(), 2u);
    EXPECT_EQ(p.Query(2, folder("a.txt"))->type, 2u);
    EXPECT_EQ(p.Query(2, folder("a.txt"))->lookups, 1u);
    EXPECT_EQ(p.Query(3, folder("a.txt")), nullptr);
    EXPECT_FALSE(p.pool->HasMissingItems());

    // Clearing a type removes its tokens without a word.
    {
        FileSystem::Lock lock(*p.fs);
        p.pool->Clear(lock, 7);
        EXPECT_EQ(p.pool->GetNumItems(), 2u);
        p.pool->Clear(lock, 1);
    }
    EXPECT_EQ(p.pool->GetNumItems(), 1u);
    EXPECT_EQ(p.deaths.deaths, 1);
    EXPECT_TRUE(p.heard.empty());
}

TEST(ResourcePool, MissingItemsAreRememberedAndGivenUp)
{
    TempFolder folder;
    Pool p;
    ResourcePool::Token& token = p.Retrieve(1, folder("gone.wav"));
    EXPECT_TRUE(token.missing);
    // The loader runs for a missing file too and gets an empty stream, so the caller receives an
    // object either way.
    EXPECT_EQ(p.streamSizes, std::vector<u64>({0}));
    EXPECT_EQ(Narrow(token.resolvedPath.GetView()), folder("gone.wav"));
    EXPECT_TRUE(p.pool->HasMissingItems());
    p.Retrieve(1, folder("gone.wav"));
    EXPECT_EQ(p.created, 1);
    p.pool->DiscardAll();
    EXPECT_EQ(p.heard, std::vector<Heard>({{2, folder("gone.wav"), ""}}));
    EXPECT_FALSE(p.pool->HasMissingItems());
    EXPECT_EQ(p.pool->GetNumItems(), 0u);

    // A loader that inserts what it made itself replaces the missing token.
    p.Retrieve(1, folder("late.wav"));
    Testing::DeathRecord record;
    Reference<Testing::TestObject> made(new (*Detail::kStandardAllocator) Testing::TestObject(record, 99));
    // Takes the place of the missing token of type 1. The time 55 is kept as given, as there is no
    // such file on disk to read it from.
    ResourcePool::Token& inserted = p.pool->InsertToken(Wide(folder("late.wav")).GetView(), 55, 1, *made);
    EXPECT_FALSE(inserted.missing);
    EXPECT_EQ(inserted.fileTime, 55u);
    EXPECT_EQ(inserted.object.Get(), made.Get());
    EXPECT_FALSE(p.pool->HasMissingItems());

    // A second token on the same path with another type; discarding type 1 below must announce one
    // event, not two.
    ResourcePool::Token& found = p.Retrieve(4, folder("late.wav"));
    (void)found;
    p.heard.clear();
    p.pool->Discard(1, Wide(folder("late.wav")).GetView());
    EXPECT_EQ(p.heard, std::vector<Heard>({{2, folder("late.wav"), ""}}));
    EXPECT_EQ(p.Query(1, folder("late.wav")), nullptr);
}

TEST(ResourcePool, LocatingOneFileFindsItsNeighbours)
{
    TempFolder folder;
    folder.Write("C/x.wav", "x");
    folder.Write("C/y.wav", "y");
    folder.Write("C/z.wav", "z");
    Pool p;
    // x, y and z share a folder, z spelled in another case, and have counterparts in C. w has none
    // there, and Q/x.wav has the right name in another folder.
    for (const char* missing : {"A/B/x.wav", "A/B/y.wav", "a/b/z.wav", "A/B/w.wav", "Q/x.wav"})
        EXPECT_TRUE(p.Retrieve(1, folder(missing)).missing);
    p.pool->Locate(1, Wide(folder("A/B/x.wav")), Wide(folder("C/x.wav")));
    // A set, because neither the order of the announcements nor a repeated one matters here.
    std::set<Heard> unique(p.heard.begin(), p.heard.end());
    EXPECT_EQ(unique, std::set<Heard>({{1, folder("A/B/x.wav"), folder("C/x.wav")},
                                       {1, folder("A/B/y.wav"), folder("C/y.wav")},
                                       {1, folder("a/b/z.wav"), folder("C/z.wav")}}));
    EXPECT_EQ(p.pool->GetNumItems(), 5u);

    p.heard.clear();
    p.pool->DiscardFolder(Wide(folder("a/B/")));
    // w goes as well, since here the folder alone decides, compared without regard to case.
    EXPECT_EQ(p.heard.size(), 4u);
    EXPECT_EQ(p.pool->GetNumItems(), 1u);
    EXPECT_NE(p.Query(1, folder("Q/x.wav")), nullptr);
}

TEST(ResourcePool, RefreshAnnouncesChangesAndDrainsUnusedObjects)
{
    TempFolder folder;
    Pool p;
    // An empty pool has nothing to drain, hence false, yet the first Refresh still announces once;
    // the second adds nothing.
    EXPECT_FALSE(p.pool->Refresh());
    EXPECT_EQ(p.heard, std::vector<Heard>({{0, "", ""}}));
    p.pool->Refresh();
    EXPECT_EQ(p.heard.size(), 1u);

    std::vector<Reference<Object>> used;
    for (int i = 0; i < 20; ++i)
    {
        ResourcePool::Token& token = p.Retrieve(1, folder("f" + std::to_string(i)));
        // The extra reference keeps the first two objects in use, which leaves 18 that can be
        // drained.
        if (i < 2) used.emplace_back(token.object);
    }
    EXPECT_TRUE(p.pool->Refresh());
    EXPECT_EQ(p.heard.size(), 2u);
    // At most eight tokens are looked at per call.
    EXPECT_GE(p.pool->GetNumItems(), 12u);
    // Staying at 20 would mean no progress, and 20 - 8 = 12 is the least that may be left.
    EXPECT_LT(p.pool->GetNumItems(), 20u);
    // Refresh has to return false while the two objects in use remain, or this loop would not end.
    while (p.pool->Refresh())
    {
    }
    EXPECT_EQ(p.pool->GetNumItems(), 2u);
    EXPECT_EQ(p.deaths.deaths, 18);
    used.clear();
    FileSystem::Lock lock(*p.fs);
    EXPECT_TRUE(p.pool->Flush(lock));
    EXPECT_EQ(p.pool->GetNumItems(), 0u);
    EXPECT_FALSE(p.pool->Flush(lock));
}

TEST(ResourcePool, ReloadAnnouncesFilesThatChanged)
{
    TempFolder folder;
    folder.Write("sheet.txt", "one");
    folder.Write("quiet.txt", "one");
    Pool p;
    // Held for the whole test, so sheet.txt is in use while nothing here holds the object of
    // quiet.txt.
    Reference<Object> inUse(p.Retrieve(1, folder("sheet.txt")).object);
    p.Retrieve(1, folder("quiet.txt"));
    Testing::CapturedChannel log(Strova::File::log);
    p.pool->Reload();
    EXPECT_TRUE(p.heard.empty());

    for (const char* name : {"sheet.txt", "quiet.txt"})
        System::SetFileTime(Wide(folder(name)).GetView(), 1000000000);
    p.pool->Reload();
    // Only the file whose object is in use is announced, with the same path twice because it has
    // not moved.
    EXPECT_EQ(p.heard, std::vector<Heard>({{1, folder("sheet.txt"), folder("sheet.txt")}}));
    EXPECT_EQ(log.Count("reloading sheet.txt"), 1);
    EXPECT_EQ(log.Count("reloading quiet.txt"), 1);
    // The object in use went with its token; the other stays, with the new time.
    EXPECT_EQ(p.Query(1, folder("sheet.txt")), nullptr);
    EXPECT_EQ(p.Query(1, folder("quiet.txt"))->fileTime, 1000000000u);
    EXPECT_EQ(inUse->GetRetainCount(), 1u);
}

// An object whose destructor uses the pool again.
class Reentrant final : public Object
{
public:
    explicit Reentrant(Pool& pool) : m_pool(pool) {}
    // Runs inside the test's Flush, where the lock is already held, so one thread must be able to
    // take it twice.
    ~Reentrant() override
    {
        FileSystem::Lock lock(*m_pool.fs);
        m_pool.pool->Flush(lock);
    }

private:
    Pool& m_pool;
};

TEST(ResourcePool, FlushingFromAFlushIsLoggedAndWorks)
{
    TempFolder folder;
    Pool p;
    Array<wchar_t> path = Wide(folder("r"));
    {
        FileSystem::Lock lock(*p.fs);
        // Calls the pool directly because p.Retrieve would make a TestObject, not the object whose
        // destructor flushes.
        p.pool->RetrieveToken(
            lock,
            [&p](const ResourcePool::Token&, File::InStream&) -> Object&
            { return *new (*Detail::kStandardAllocator) Reentrant(p); },
            1, path.GetView(), ArrayViewOfType<const u8>());
    }
    // An ordinary second token shows that the nested call does not make the flush leave anything
    // behind.
    p.Retrieve(1, folder("plain"));
    Testing::CapturedChannel log(Strova::File::log);
    FileSystem::Lock lock(*p.fs);
    p.pool->Flush(lock);
    EXPECT_EQ(p.pool->GetNumItems(), 0u);
    EXPECT_GE(log.Count("! Recursive Flush !"), 1);
}

TEST(ResourcePool, ALoaderThatThrowsLeavesNoToken)
{
    TempFolder folder;
    Pool p;
    Array<wchar_t> path = Wide(folder("bad"));
    FileSystem::Lock lock(*p.fs);
    // The exception has to reach the caller, and the token shown to the loader must be gone
    // afterwards; left behind, it would be found by later requests without an object.
    EXPECT_THROW(p.pool->RetrieveToken(
                     lock,
                     [](const ResourcePool::Token&, File::InStream&) -> Object&
                     { throw std::runtime_error("x"); },
                     1, path.GetView(), ArrayViewOfType<const u8>()),
                 std::runtime_error);
    EXPECT_EQ(p.pool->GetNumItems(), 0u);
    EXPECT_FALSE(p.pool->HasMissingItems());
}
} // namespace
