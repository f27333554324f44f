/*
 * Builds a small folder tree under /tmp for each test and asks IsSafeToLoad about paths in it,
 * with "lib" as the trusted folder. The tests vary permissions, links and locations, and the tree
 * is removed afterwards.
 */
#include "platform/rex/rex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
class LibraryFolder : public testing::Test
{
protected:
    void SetUp() override
    {
        // A writable array is needed because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/rexXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        Folder("lib");
        Folder("lib/a.framework");
        File("lib/a.framework/code", 0755);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(root);
    }
    void Folder(const std::string& name, mode_t mode = 0755)
    {
        ASSERT_EQ(mkdir((root + "/" + name).c_str(), mode), 0);
        // The umask cuts down the mode given to mkdir: 0777 under a umask of 022 would become
        // 0755. The chmod sets the exact bits.
        ASSERT_EQ(chmod((root + "/" + name).c_str(), mode), 0);
    }
    void File(const std::string& name, mode_t mode)
    {
        std::ofstream(root + "/" + name) << "x";
        ASSERT_EQ(chmod((root + "/" + name).c_str(), mode), 0);
    }
    bool Safe(const std::string& file, std::string* why = nullptr)
    {
        std::string reason;
        const bool safe = Platform::Rex::IsSafeToLoad(root + "/lib", root + "/" + file, reason);
        if (why) *why = reason;
        return safe;
    }
    std::string root;
};

TEST_F(LibraryFolder, OnlyFilesAndFoldersNoOtherUserCanChangeAreLoaded)
{
    std::string why;
    EXPECT_TRUE(Safe("lib/a.framework/code", &why)) << why;

    struct Case
    {
        const char* path;
        mode_t mode;
        const char* change;
    } cases[] = {
        {"lib", 0775, "folder"},
        {"lib/a.framework", 0757, "folder"},
        {"lib/a.framework/code", 0775, "file"},
        {"lib/a.framework/code", 0757, "file"},
    };
    // Each round loosens one entry and then puts 0755 back, so a refusal can come only from that
    // entry.
    for (const Case& c : cases)
    {
        ASSERT_EQ(chmod((root + "/" + c.path).c_str(), c.mode), 0);
        EXPECT_FALSE(Safe("lib/a.framework/code", &why)) << c.path;
        EXPECT_NE(why.find("writable by other users"), std::string::npos) << why;
        ASSERT_EQ(chmod((root + "/" + c.path).c_str(), 0755), 0);
    }
    EXPECT_TRUE(Safe("lib/a.framework/code"));
}

TEST_F(LibraryFolder, LinksAreJudgedByWhatTheyName)
{
    Folder("open", 0777);
    // The file itself has strict permissions, so the refusal comes from the open folder that holds
    // it.
    File("open/code", 0755);
    ASSERT_EQ(symlink((root + "/open/code").c_str(), (root + "/lib/a.framework/link").c_str()), 0);
    std::string why;
    EXPECT_FALSE(Safe("lib/a.framework/link", &why));
    EXPECT_NE(why.find("/open"), std::string::npos) << why;

    ASSERT_EQ(symlink((root + "/lib/a.framework").c_str(), (root + "/lib/Current").c_str()), 0);
    EXPECT_TRUE(Safe("lib/Current/code", &why)) << why;
}

TEST_F(LibraryFolder, PathsOutsideTheFolderOrMissingAreRefused)
{
    File("elsewhere", 0755);
    // In order: outside the folder, a "/../" in the path, a file that does not exist, a folder
    // where a file is needed, and the trusted folder itself.
    for (const char* path : {"elsewhere", "lib/../elsewhere", "lib/a.framework/missing", "lib/a.framework", "lib"})
        EXPECT_FALSE(Safe(path)) << path;
}
} // namespace
