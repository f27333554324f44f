#include "strova/file/lock.h"

#include "strova/file/path.h"
#include "strova/system/files/native_path.h"
#include "strova/file/tests/support.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <random>
#include <vector>

using namespace Strova;
using File::Detail::Lock;
using Testing::TempFolder;

namespace
{
bool Held(const TempFolder& folder, const char* name, bool exclusive)
{
    return Lock(folder.W(name).GetView(), exclusive).IsHeld();
}

TEST(FileLock, ReadersShareAndWritersAreAlone)
{
    TempFolder folder;
    folder.Write("data", "x");
    {
        Lock first(folder.W("data").GetView(), false);
        Lock second(folder.W("data").GetView(), false);
        EXPECT_TRUE(first.IsHeld());
        EXPECT_TRUE(second.IsHeld());
        EXPECT_FALSE(first.IsUnguarded());
        EXPECT_FALSE(Held(folder, "data", true));
        EXPECT_TRUE(first.IsHeld());
        EXPECT_TRUE(folder.Has("data~/lock"));
    }
    EXPECT_FALSE(folder.Has("data~"));
    {
        Lock writer(folder.W("data").GetView(), true);
        EXPECT_TRUE(writer.IsHeld());
        EXPECT_FALSE(Held(folder, "data", false));
        EXPECT_FALSE(Held(folder, "data", true));
    }
    EXPECT_FALSE(folder.Has("data~"));

    {
        // The last reader to go removes the folder, not the first.
        Reference<Lock> first(new (*Detail::kStandardAllocator) Lock(folder.W("data").GetView(), false));
        Lock second(folder.W("data").GetView(), false);
        first = nullptr;
        EXPECT_TRUE(folder.Has("data~/lock"));
    }
    EXPECT_FALSE(folder.Has("data~"));
}

// A lock folder left by a process that died holds a lock file nobody has locked.
TEST(FileLock, LeftoversOfDeadHoldersAreTakenOver)
{
    TempFolder folder;
    folder.Write("data", "x");
    folder.Write("data~/lock", "");
    EXPECT_TRUE(Held(folder, "data", false));
    folder.Write("data~/lock", "");
    EXPECT_TRUE(Held(folder, "data", true));
    EXPECT_FALSE(folder.Has("data~"));
}

TEST(FileLock, NothingToLock)
{
    TempFolder folder;
    Lock none(File::WView(), true);
    EXPECT_FALSE(none.IsHeld());
    EXPECT_FALSE(Held(folder, "missing/data", true));
    EXPECT_FALSE(Held(folder, "missing/data", false));
    EXPECT_FALSE(folder.Has("missing"));
    EXPECT_FALSE(Detail::NullInstance<Lock>::instance->IsHeld());
}

// A name at the system's limit leaves no room for the "~" of its lock folder: the folder gets
// a cut name that still tells apart names alike up to the cut, and a cut never splits a
// character (the "é" across the cut stays whole or goes).
TEST(FileLock, NamesAtTheLimitAreLockedToo)
{
    TempFolder folder;
    const std::string plain(255, 'n');
    const std::string other = std::string(254, 'n') + "m";
    std::string accented(242, 'a');
    for (int i = 0; i < 6; ++i)
        accented += "\xC3\xA9";
    accented += "z";
    const Array<wchar_t> wideAccented = System::Detail::FromNativePath(folder(accented));
    for (const std::string& name : {plain, other, accented})
        folder.Write(name, "x");
    auto folders = [&]
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Native()))
            if (entry.is_directory()) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    {
        Lock first(folder.W(plain).GetView(), true);
        Lock second(folder.W(other).GetView(), true);
        Lock third(wideAccented.GetView(), true);
        EXPECT_TRUE(first.IsHeld());
        EXPECT_TRUE(second.IsHeld());
        EXPECT_TRUE(third.IsHeld());
        EXPECT_FALSE(Held(folder, plain.c_str(), true));
        EXPECT_FALSE(Held(folder, plain.c_str(), false));
        EXPECT_FALSE(Lock(wideAccented.GetView(), false).IsHeld());
        const std::vector<std::string> names = folders();
        ASSERT_EQ(names.size(), 3u);
        EXPECT_EQ(names[0].substr(0, 245), accented.substr(0, 244) + "~");
        for (const std::string& name : names)
            EXPECT_EQ(name.back(), '~');
    }
    {
        Lock reader(folder.W(plain).GetView(), false);
        EXPECT_TRUE(reader.IsHeld());
        EXPECT_FALSE(reader.IsUnguarded());
        EXPECT_FALSE(Held(folder, plain.c_str(), true));
    }
    EXPECT_TRUE(folders().empty());
}

// Runs the check as a user without special rights, so that folder permissions apply.
bool AsOrdinaryUser(const std::function<bool()>& check)
{
    if (geteuid() != 0) return check();
    pid_t child = fork();
    if (child == 0)
    {
        bool ok = setgid(65534) == 0 && setuid(65534) == 0 && check();
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An archive in a folder nobody may write (a read-only installation) must still be readable.
// A writer with other rights than the reader (here: the folder becomes writable) can make
// the lock folder the reader could not, but the reader's lock on the file keeps it out.
TEST(FileLock, ReadingWorksWhereNoLockFolderCanBeMade)
{
    TempFolder folder;
    folder.Write("ro/data", "x");
    chmod(folder().c_str(), 0755);
    chmod(folder("ro/data").c_str(), 0644);
    chmod(folder("ro").c_str(), 0555);
    if (geteuid() == 0)
    {
        ASSERT_EQ(chown(folder("ro").c_str(), 65534, 65534), 0);
    }
    Array<wchar_t> path = folder.W("ro/data");
    Array<wchar_t> missing = folder.W("ro/missing");
    const std::string ro = folder("ro");
    EXPECT_TRUE(AsOrdinaryUser(
        [&]
        {
            Lock reader(path.GetView(), false);
            Lock writer(path.GetView(), true);
            Lock absent(missing.GetView(), false);
            if (!reader.IsHeld() || !reader.IsUnguarded() || writer.IsHeld() || absent.IsHeld()) return false;
            if (chmod(ro.c_str(), 0755) != 0) return false;
            Lock other(path.GetView(), true);
            return !other.IsHeld() && !std::filesystem::exists(ro + "/data~");
        }));
    EXPECT_FALSE(folder.Has("ro/data~"));
    EXPECT_TRUE(Held(folder, "ro/data", true));
}

// Three processes take and drop locks on one path as fast as they can, so that one's release
// (which unlinks the lock file) meets the other's taking it; at no time may a writer hold
// the lock beside anybody else.
TEST(FileLock, ProcessesNeverHoldItTogether)
{
    TempFolder folder;
    folder.Write("data", "x");
    struct Shared
    {
        std::atomic<int> writers;
        std::atomic<int> readers;
        std::atomic<int> clashes;
        std::atomic<int> taken[2];
    };
    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto* shared = new (memory) Shared{};
    // Anybody beside a writer, or a writer beside a reader.
    auto Clash = [](const Shared& s, bool exclusive)
    { return exclusive ? s.writers.load() + s.readers.load() > 1 : s.writers.load() > 0; };
    Array<wchar_t> path = folder.W("data");
    pid_t children[3];
    for (int c = 0; c < 3; ++c)
    {
        children[c] = fork();
        if (children[c] != 0) continue;
        std::mt19937 random(static_cast<unsigned>(c + 1));
        for (int i = 0; i < 3000; ++i)
        {
            const bool exclusive = random() % 2 == 0;
            Lock lock(path.GetView(), exclusive);
            if (!lock.IsHeld()) continue;
            std::atomic<int>& mine = exclusive ? shared->writers : shared->readers;
            mine.fetch_add(1);
            if (Clash(*shared, exclusive)) shared->clashes.fetch_add(1);
            shared->taken[exclusive ? 1 : 0].fetch_add(1);
            // Held a moment, so that another's taking meets it.
            usleep(50);
            if (Clash(*shared, exclusive)) shared->clashes.fetch_add(1);
            mine.fetch_sub(1);
        }
        _exit(0);
    }
    for (pid_t child : children)
    {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(shared->clashes.load(), 0);
    EXPECT_GT(shared->taken[0].load(), 0);
    EXPECT_GT(shared->taken[1].load(), 0);
    EXPECT_FALSE(folder.Has("data~"));
    munmap(memory, sizeof(Shared));
}
} // namespace
