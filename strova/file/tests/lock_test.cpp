#include "strova/file/lock.h"

#include "strova/file/path.h"
#include "strova/file/tests/support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

using namespace Strova;
using File::Detail::Lock;
using FileTesting::Folder;

namespace
{
bool Held(const Folder& folder, const char* name, bool exclusive)
{
    return Lock(folder.W(name).GetView(), exclusive).IsHeld();
}

TEST(FileLock, ReadersShareAndWritersAreAlone)
{
    Folder folder;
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
    Folder folder;
    folder.Write("data", "x");
    folder.Write("data~/lock", "");
    EXPECT_TRUE(Held(folder, "data", false));
    folder.Write("data~/lock", "");
    EXPECT_TRUE(Held(folder, "data", true));
    EXPECT_FALSE(folder.Has("data~"));
}

TEST(FileLock, NothingToLock)
{
    Folder folder;
    Lock none(File::WView(), true);
    EXPECT_FALSE(none.IsHeld());
    EXPECT_FALSE(Held(folder, "missing/data", true));
    EXPECT_FALSE(Held(folder, "missing/data", false));
    EXPECT_FALSE(folder.Has("missing"));
    EXPECT_FALSE(Detail::NullInstance<Lock>::instance->IsHeld());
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
TEST(FileLock, ReadingWorksWhereNoLockFolderCanBeMade)
{
    Folder folder;
    folder.Write("ro/data", "x");
    chmod(folder().c_str(), 0755);
    chmod(folder("ro/data").c_str(), 0644);
    chmod(folder("ro").c_str(), 0555);
    Array<wchar_t> path = folder.W("ro/data");
    Array<wchar_t> missing = folder.W("ro/missing");
    EXPECT_TRUE(AsOrdinaryUser(
        [&]
        {
            Lock reader(path.GetView(), false);
            Lock writer(path.GetView(), true);
            Lock absent(missing.GetView(), false);
            return reader.IsHeld() && reader.IsUnguarded() && !writer.IsHeld() && !absent.IsHeld();
        }));
    EXPECT_FALSE(folder.Has("ro/data~"));
}
} // namespace
