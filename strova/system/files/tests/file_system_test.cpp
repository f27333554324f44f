/*
 * Checks the file system calls and the folder listing against real trees in temporary folders,
 * with std::filesystem, stat and ls as the independent view. Most tests build a small tree, make
 * calls that should succeed and calls that should be refused, then look at what is left, because a
 * refusal must also leave both sides as they were. One test needs two different file systems, and
 * one changes the working directory of the whole process and has to put it back.
 */
#include "strova/core/convert.h"
#include "strova/system/files/directory.h"
#include "strova/system/files/file.h"
#include "strova/system/files/file_system.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

using namespace Strova;
namespace fs = std::filesystem;

namespace
{
// Reading the mask means replacing it for a moment, so this is not for use while other threads
// create files.
mode_t CurrentUmask()
{
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// Keeps the low byte of each character and is no UTF-8 conversion: U+00FC becomes the single byte
// FC. That is enough for comparing names up to U+00FF.
std::string Narrow(const Array<wchar_t>& text)
{
    std::string out;
    for (wchar_t c : text)
        out.push_back(static_cast<char>(c));
    return out;
}

// Names and folder flags in listing order.
std::vector<std::string> List(const Array<wchar_t>& folder, bool hidden)
{
    // A folder that cannot be listed gives an empty result, the same as an empty folder.
    std::vector<std::string> names;
    Reference<System::Directory> listing = System::Directory::Create(folder, hidden);
    bool isFolder = false;
    Array<wchar_t> name;
    while (listing->GetNext(isFolder, name))
        names.push_back(Narrow(name) + (isFolder ? "/" : ""));
    return names;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the line break, and a final one adds no empty entry.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
} // namespace

TEST(FileSystem, CreateDirectoryMakesOnlyTheLastComponent)
{
    Testing::TempFolder folder;
    EXPECT_TRUE(System::CreateDirectory(folder.Wide("a")));
    EXPECT_FALSE(System::CreateDirectory(folder.Wide("a")));
    // The parent "b" is missing, so the call fails, and it must not leave "b" behind.
    EXPECT_FALSE(System::CreateDirectory(folder.Wide("b/c")));
    EXPECT_FALSE(fs::exists(folder.Native("b")));
    std::string mode = Testing::RunProgram({"stat", "-c", "%a", folder.Native("a")}).out;
    std::ostringstream expected;
    // Octal without a leading zero, as stat prints %a: with a umask of 022 this is "755".
    expected << std::oct << (0777 & ~CurrentUmask()) << "\n";
    EXPECT_EQ(mode, expected.str());
}

TEST(FileSystem, ExistsAndIsFolderFollowLinks)
{
    Testing::TempFolder folder;
    folder.Write("f", "x");
    fs::create_directory(folder.Native("d"));
    fs::create_directory_symlink(folder.Native("d"), folder.Native("link"));
    // The link itself is there but its target is not. Both questions are about the target, so
    // "dangling" answers like "none", while "link" counts as a folder.
    fs::create_symlink(folder.Native("gone"), folder.Native("dangling"));
    struct Case
    {
        const char* name;
        bool exists, isFolder;
    } cases[] = {{"f", true, false},
                 {"d", true, true},
                 {"link", true, true},
                 {"dangling", false, false},
                 {"none", false, false}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(System::Exists(folder.Wide(c.name)), c.exists) << c.name;
        EXPECT_EQ(System::IsFolder(folder.Wide(c.name)), c.isFolder) << c.name;
    }
}

TEST(FileSystem, FileTimesAgreeWithStat)
{
    Testing::TempFolder folder;
    folder.Write("f", "x");
    u64 seconds = 0;
    ASSERT_TRUE(System::GetFileTime(folder.Wide("f"), seconds));
    EXPECT_EQ(std::to_string(seconds) + "\n", Testing::RunProgram({"stat", "-c", "%Y", folder.Native("f")}).out);
    ASSERT_TRUE(System::SetFileTime(folder.Wide("f"), 1234567890));
    EXPECT_TRUE(System::GetFileTime(folder.Wide("f"), seconds));
    EXPECT_EQ(seconds, 1234567890u);
    // One call sets both the access time (%X) and the modification time (%Y).
    EXPECT_EQ(Testing::RunProgram({"stat", "-c", "%X %Y", folder.Native("f")}).out, "1234567890 1234567890\n");
    // An arbitrary start value shows that a failed call leaves the caller's variable alone.
    u64 kept = 77;
    EXPECT_FALSE(System::GetFileTime(folder.Wide("none"), kept));
    EXPECT_EQ(kept, 77u);
    EXPECT_FALSE(System::SetFileTime(folder.Wide("none"), 5));
}

TEST(FileSystem, DeleteRefusesLockedFilesAndFullFolders)
{
    Testing::TempFolder folder;
    folder.Write("locked", "x");
    folder.Write("free", "x");
    fs::create_directories(folder.Native("full/inner"));
    fs::create_directory(folder.Native("empty"));
    fs::create_symlink(folder.Native("gone"), folder.Native("dangling"));
    {
        Reference<System::File> reader = System::File::CreateRead(folder.Wide("locked"), true);
        ASSERT_TRUE(reader->Status());
        // The reader's shared lock is enough to refuse the deletion, even within one process. The
        // stream on "free" is open too but holds no lock, so that file can go.
        EXPECT_FALSE(System::Delete(folder.Wide("locked")));
        EXPECT_TRUE(fs::exists(folder.Native("locked")));
        Reference<System::File> unlocked = System::File::CreateRead(folder.Wide("free"), false);
        EXPECT_TRUE(System::Delete(folder.Wide("free")));
    }
    EXPECT_TRUE(System::Delete(folder.Wide("locked")));
    EXPECT_FALSE(System::Delete(folder.Wide("full")));
    EXPECT_TRUE(System::Delete(folder.Wide("empty")));
    // Delete acts on the link itself, so it works here although Exists() is false for such a link.
    EXPECT_TRUE(System::Delete(folder.Wide("dangling")));
    EXPECT_FALSE(System::Delete(folder.Wide("none")));
    // The refused folder is all that remains, and with hidden names included nothing else can be
    // left unnoticed.
    EXPECT_EQ(List(folder.Wide(), true), std::vector<std::string>{"full/"});
}

TEST(FileSystem, RenameNeverReplaces)
{
    Testing::TempFolder folder;
    folder.Write("a", "A");
    folder.Write("b", "B");
    fs::create_directory(folder.Native("d"));
    EXPECT_FALSE(System::Rename(folder.Wide("a"), folder.Wide("b")));
    // An existing folder as the target is refused as well; the file is not moved into it. For that
    // the full new path is given, as in "d/a" below.
    EXPECT_FALSE(System::Rename(folder.Wide("a"), folder.Wide("d")));
    EXPECT_EQ(folder.Read("a"), "A");
    EXPECT_EQ(folder.Read("b"), "B");
    EXPECT_TRUE(System::Rename(folder.Wide("a"), folder.Wide("d/a")));
    EXPECT_EQ(folder.Read("d/a"), "A");
    EXPECT_TRUE(System::Rename(folder.Wide("d"), folder.Wide("e")));
    EXPECT_EQ(folder.Read("e/a"), "A");
    EXPECT_FALSE(System::Rename(folder.Wide("none"), folder.Wide("x")));
}

TEST(FileSystem, RenameAcrossFileSystemsCopiesThenDeletes)
{
    Testing::TempFolder disk;
    Testing::TempFolder memory("tessaline", "/dev/shm");
    struct stat a, b;
    ASSERT_EQ(stat(disk.Native().c_str(), &a), 0);
    ASSERT_EQ(stat(memory.Native().c_str(), &b), 0);
    // On a single file system a plain rename would do, and the copying would go untested.
    ASSERT_NE(a.st_dev, b.st_dev) << "/tmp and /dev/shm must be different file systems for this test";

    fs::create_directories(disk.Native("tree/sub"));
    disk.Write("tree/one", "1");
    disk.Write("tree/sub/two", std::string(200000, 'z'));
    chmod(disk.Native("tree/one").c_str(), 0640);
    // The link's text is relative. It must arrive as a link with the same text, not as a copy of
    // the file it names.
    fs::create_symlink("one", disk.Native("tree/link"));
    // Set after the file is written, since writing would renew the time. Together with the mode
    // 0640 it is checked on the copy.
    System::SetFileTime(disk.Wide("tree/one"), 1000000000);
    memory.Write("taken", "keep");

    // The target is a file that already exists: the rule against replacing holds on this path too,
    // and the source stays whole.
    EXPECT_FALSE(System::Rename(disk.Wide("tree"), memory.Wide("taken")));
    EXPECT_EQ(memory.Read("taken"), "keep");
    EXPECT_TRUE(fs::exists(disk.Native("tree/one")));

    ASSERT_TRUE(System::Rename(disk.Wide("tree"), memory.Wide("tree")));
    EXPECT_FALSE(fs::exists(disk.Native("tree")));
    EXPECT_EQ(memory.Read("tree/one"), "1");
    EXPECT_EQ(memory.Read("tree/sub/two"), std::string(200000, 'z'));
    EXPECT_EQ(fs::read_symlink(memory.Native("tree/link")), "one");
    EXPECT_EQ(Testing::RunProgram({"stat", "-c", "%a %Y", memory.Native("tree/one")}).out, "640 1000000000\n");

    // A copy that cannot finish (a pipe is never moved) leaves the source and no partial target.
    fs::create_directory(disk.Native("mixed"));
    disk.Write("mixed/a", "a");
    mkfifo(disk.Native("mixed/pipe").c_str(), 0600);
    disk.Write("mixed/z", "z");
    // The source may be deleted only after the whole tree is copied. Here the pipe stops the copy,
    // so what was already copied is removed again and all three entries stay in the source.
    EXPECT_FALSE(System::Rename(disk.Wide("mixed"), memory.Wide("mixed")));
    EXPECT_FALSE(fs::exists(memory.Native("mixed")));
    EXPECT_EQ(List(disk.Wide("mixed"), true).size(), 3u);
}

TEST(DirectoryListing, AgreesWithLs)
{
    Testing::TempFolder folder;
    for (const char* name : {"b", "c d", ".hidden-dir", "sub"})
        fs::create_directory(folder.Native(name));
    for (const char* name : {".a", "z.wav", "x", "secret.txt", "ünï"})
        folder.Write(name, "1");
    // A file named ".hidden" lists names to leave out of a listing without hidden entries. It
    // takes "secret.txt" out of the set expected below, and a listed name that does not exist does
    // no harm.
    folder.Write(".hidden", "secret.txt\nnot-there\n");
    fs::create_directory_symlink(folder.Native("sub"), folder.Native("to-sub"));

    // ls -f lists in the file system's order, as readdir does; -p marks folders.
    std::vector<std::string> expected;
    // With -f ls also prints "." and "..", which the listing leaves out.
    for (const std::string& line : Lines(Testing::RunProgram({"ls", "-f", "-p", "-1", folder.Native()}).out))
        if (line != "./" && line != "../") expected.push_back(line);
    // Names come back as wide text: compare their UTF-8 form with what ls prints.
    std::vector<std::string> allNative;
    {
        Reference<System::Directory> listing = System::Directory::Create(folder.Wide(), true);
        bool isFolder = false;
        Array<wchar_t> name;
        while (listing->GetNext(isFolder, name))
        {
            Array<char> bytes;
            EncodeUTF8(name, bytes);
            allNative.push_back(std::string(bytes.CStr()) + (isFolder ? "/" : ""));
        }
    }
    // Compared as vectors, so the order must agree as well, not just the names.
    EXPECT_EQ(allNative, expected);

    std::vector<std::string> visible = List(folder.Wide(), false);
    std::set<std::string> got(visible.begin(), visible.end());
    // "to-sub" has no "/": the listing does not count a link to a folder as a folder, unlike
    // IsFolder(), which follows it. The dotted names and "secret.txt" are absent.
    std::set<std::string> want = {"b/",
                                  "c d/",
                                  "sub/",
                                  "z.wav",
                                  "x",
                                  "\xfc"
                                  "n\xef",
                                  "to-sub"};
    EXPECT_EQ(got, want);
}

TEST(DirectoryListing, SnapshotsAndEmptyListings)
{
    Testing::TempFolder folder;
    fs::create_directory(folder.Native("empty"));
    folder.Write("one", "1");
    // The names are gathered here, so "two", written before the first GetNext, must not turn up.
    Reference<System::Directory> listing = System::Directory::Create(folder.Wide(), false);
    folder.Write("two", "2");
    bool isFolder = false;
    Array<wchar_t> name;
    std::set<std::string> seen;
    while (listing->GetNext(isFolder, name))
        seen.insert(Narrow(name));
    EXPECT_EQ(seen, (std::set<std::string>{"empty", "one"}));
    EXPECT_TRUE(List(folder.Wide("empty"), true).empty());
    // A missing folder and a path that names a file both give a listing without entries, so a
    // caller cannot tell them from an empty folder.
    EXPECT_TRUE(List(folder.Wide("missing"), true).empty());
    EXPECT_TRUE(List(folder.Wide("one"), true).empty());
}

TEST(FileSystem, SetCurrentDirectory)
{
    Testing::TempFolder folder;
    // The working directory belongs to the whole process, and the temporary folder goes away at
    // the end of the test, so the old one is kept for the last line. The checks between do not
    // stop the test, so that line is reached.
    std::string saved = fs::current_path();
    System::SetCurrentDirectory(folder.Wide());
    // The system reports the working directory with links resolved, so the expected path is
    // resolved too.
    EXPECT_EQ(fs::current_path(), fs::canonical(folder.Native()));
    System::SetCurrentDirectory(folder.Wide("missing")); // not reported; nothing changes
    EXPECT_EQ(fs::current_path(), fs::canonical(folder.Native()));
    fs::current_path(saved);
}
