/*
 * Checks the path functions in two groups and then line reading and writing. The text tests pass
 * literals through Wide and compare the narrowed results, without touching the disk. The disk
 * tests work mostly in a temporary folder and look at the outcome through the standard library, so
 * the functions are not judged by their own answers. Those for saving share one rule: the target
 * has either its whole old or its whole new content, and nothing extra lies beside it, which
 * EntriesIn counts.
 */
#include "strova/file/path.h"

#include "strova/file/tests/support.h"
#include "strova/system/files/file_system.h"
#include "strova/system/files/native_path.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

using namespace Strova;
using FileTesting::Bytes;
using Testing::TempFolder;
using FileTesting::Narrow;
using FileTesting::Wide;

namespace
{
std::string N(File::WView view) { return Narrow(view); }
std::string N(const Array<wchar_t>& text) { return Narrow(text.GetView()); }

// The folder part keeps its slash, so folder and name joined give the path again. The extension is
// cut at the last dot of the whole path, not of the file name: "a.b/c" gives the stem "a" and the
// extension "b/c". Callers with dots in folder names must split off the name first.
TEST(PathText, TakesPathsApart)
{
    struct Case
    {
        const char* path;
        const char* folder;
        const char* name;
        const char* stem;
        const char* extension;
    };
    const Case cases[] = {
        {"a/b/c.txt", "a/b/", "c.txt", "a/b/c", "txt"},
        {"c.txt", "", "c.txt", "c", "txt"},
        {"a/", "a/", "", "a/", ""},
        {"a.b/c", "a.b/", "c", "a", "b/c"},
        {"c.", "", "c.", "c", ""},
        {"x.tar.gz", "", "x.tar.gz", "x.tar", "gz"},
        {"a/b.c.d", "a/", "b.c.d", "a/b.c", "d"},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases)
    {
        Array<wchar_t> path = Wide(c.path);
        auto [folder, name] = File::SplitFilename(path.GetView());
        auto [stem, extension] = File::SplitExtension(path.GetView());
        EXPECT_EQ(N(folder), c.folder) << c.path;
        EXPECT_EQ(N(name), c.name) << c.path;
        EXPECT_EQ(N(stem), c.stem) << c.path;
        EXPECT_EQ(N(extension), c.extension) << c.path;
        EXPECT_EQ(N(File::GetExtension(path.GetView())), c.extension) << c.path;
        EXPECT_EQ(N(File::RemoveExtension(path.GetView())), c.stem) << c.path;
    }
}

// An empty directory stays empty, since adding a slash would turn "here" into the root.
// CorrectDirectory adds a slash only where none ends the text, whereas RemoveStroke strips every
// trailing one, so "/" becomes empty.
TEST(PathText, StrokesAndFolders)
{
    EXPECT_EQ(N(File::CorrectDirectory(Wide("").GetView())), "");
    EXPECT_EQ(N(File::CorrectDirectory(Wide("a").GetView())), "a/");
    EXPECT_EQ(N(File::CorrectDirectory(Wide("a/").GetView())), "a/");
    EXPECT_EQ(N(File::CorrectDirectory(Wide("a//").GetView())), "a//");
    EXPECT_EQ(N(File::RemoveStroke(Wide("a//").GetView())), "a");
    EXPECT_EQ(N(File::RemoveStroke(Wide("/").GetView())), "");
    EXPECT_EQ(N(File::CorrectStroke(Wide("a\\b\\c/d").GetView())), "a/b/c/d");
}

TEST(PathText, Extensions)
{
    struct Check
    {
        const char* path;
        const char* extension;
        bool matches;
    };
    // The dot is required: "wav" and "xwav" end in the right letters but have no extension. A
    // trailing dot counts as an empty extension, and case is ignored.
    const Check checks[] = {
        {"x.WAV", "wav", true}, {".wav", "wav", true}, {"wav", "wav", false},
        {"xwav", "wav", false}, {"x.", "", true},      {"a/b.Aiff", "AIFF", true},
    };
    for (const Check& c : checks)
        EXPECT_EQ(File::CheckExtension(Wide(c.path).GetView(), Wide(c.extension).GetView()), c.matches)
            << c.path;
    // Latin-1 capitals fold too.
    EXPECT_TRUE(File::CheckExtension(File::WView(L"x.\u00C9T"), File::WView(L"\u00E9t")));

    // Unlike SplitExtension, this one leaves a dot in a folder name alone, so "dir.x/file" gains
    // an extension. A match in other case is still rewritten to the spelling asked for.
    const char* corrections[][2] = {{"dir.x/file", "dir.x/file.wav"},
                                    {"dir/file.txt", "dir/file.wav"},
                                    {"file.", "file.wav"},
                                    {"file.WAV", "file.wav"}};
    for (auto& c : corrections)
        EXPECT_EQ(N(File::CorrectExtension(Wide(c[0]).GetView(), File::WView(L"wav"))), c[1]) << c[0];
}

TEST(PathText, NumberedSeries)
{
    // The number at the end of the stem is raised and keeps its width unless it needs another
    // digit: 007 becomes 008 and 099 becomes 100. A stem without one gets " 01", as does "take
    // 1.x", whose digit is not at the end. The result is the bare file name without its folder,
    // except that a path with an empty stem comes back whole.
    const char* cases[][2] = {
        {"dir/take 9.wav", "take 10.wav"},
        {"take 09.wav", "take 10.wav"},
        {"take 099.wav", "take 100.wav"},
        {"007.wav", "008.wav"},
        {"take.wav", "take 01.wav"},
        {"dir/.wav", "dir/.wav"},
        {"take", "take 01"},
        {"take 5", "take 6"},
        {"a.b/take 1.x.wav", "take 1.x 01.wav"},
    };
    for (auto& c : cases)
        EXPECT_EQ(N(File::IncrementFileNumber(Wide(c[0]))), c[1]) << c[0];
}

TEST(PathText, RelativePaths)
{
    // The base is joined as plain text, so "a/b" plus "c" is "a/bc"; a folder must end in a slash.
    // Each leading "../" takes one folder off the base: "a/b/c/" with "../../d" leaves "a/d". A
    // leading slash drops the base altogether, "./" is kept as it is, and steps beyond the base
    // stay visible in the result.
    const char* cases[][3] = {
        {"a/b/", "c", "a/b/c"},       {"a/b", "c", "a/bc"},       {"a/b/", "../c", "a/c"},
        {"a/b/", "../d/", "a/d/"},    {"a/b/", "/c", "c"},        {"", "../c", "../c"},
        {"a/b/", "./c", "a/b/./c"},   {"a/", "../../c", "/../c"}, {"/res/", "../x.png", "/x.png"},
        {"a/b/c/", "../../d", "a/d"},
    };
    for (auto& c : cases)
        EXPECT_EQ(N(File::ResolveRelativePath(Wide(c[0]).GetView(), Wide(c[1]).GetView())), c[2])
            << c[0] << " + " << c[1];

    // Dots count only when they make up a whole path part, so "..x" and "b.." are ordinary names.
    const char* inside[] = {"a/b", "x.png", "a/./b", "..x/y", "a/b../c"};
    for (const char* p : inside)
        EXPECT_TRUE(File::StaysInside(Wide(p).GetView())) << p;
    // The path "a/.." is refused too, although it leads back to the folder itself and not above
    // it.
    const char* outside[] = {"../a", "a/../../b", "/etc/passwd", "a/..", ".."};
    for (const char* p : outside)
        EXPECT_FALSE(File::StaysInside(Wide(p).GetView())) << p;
}

TEST(PathDisk, NearestFolderAndCreatePath)
{
    TempFolder folder;
    folder.Write("me/file", "x");
    // The folder me/missing/ does not exist, so the search goes up to me/. When no part of the
    // path exists the result is empty, not the current folder.
    EXPECT_EQ(N(File::GetNearestFolder(folder.W("me/missing/x.wav").GetView())), folder("me/"));
    EXPECT_EQ(N(File::GetNearestFolder(File::WView(L"nowhere/at/all"))), "");

    // Missing parents are created along the way, and the last part is made a folder with or
    // without a closing slash.
    File::CreatePath(folder.W("one/two/three").GetView());
    EXPECT_TRUE(std::filesystem::is_directory(folder("one/two/three")));
    File::CreatePath(folder.W("four/five/").GetView());
    EXPECT_TRUE(std::filesystem::is_directory(folder("four/five")));
}

// Two folders asked for in the same second must never be the same one.
TEST(PathDisk, TemporaryFoldersAreNeverShared)
{
    Array<wchar_t> first = File::CreateTempFolder(System::kPathCaches);
    Array<wchar_t> second = File::CreateTempFolder(System::kPathCaches);
    EXPECT_NE(N(first), N(second));
    for (const Array<wchar_t>* folder : {&first, &second})
    {
        std::string path = N(*folder);
        EXPECT_EQ(path.back(), '/');
        EXPECT_TRUE(std::filesystem::is_directory(path)) << path;
        std::string root = N(System::GetPath(System::kPathCaches));
        // An assertion that stops the test, because substr below throws when the path is shorter
        // than the root.
        ASSERT_EQ(path.compare(0, root.size(), root), 0) << path;
        // The name begins with at least 16 lower-case hex digits. A shorter name would bring the
        // closing slash into these characters and fail the check.
        std::string digits = path.substr(root.size(), 16);
        EXPECT_EQ(digits.find_first_not_of("0123456789abcdef"), std::string::npos) << path;
        File::DeletePath(folder->GetView());
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST(PathDisk, DeletingATreeNeverFollowsLinks)
{
    TempFolder folder;
    folder.Write("outside/keep.txt", "precious");
    folder.Write("tree/sub/deep/file", "x");
    folder.Write("tree/.hidden", "x");
    // Links to a folder at two depths and one to a file. Deletion has to remove the link itself in
    // each case, or precious content outside the tree would go with it.
    std::filesystem::create_directory_symlink(folder("outside"), folder("tree/link"));
    std::filesystem::create_directory_symlink(folder("outside"), folder("tree/sub/link"));
    std::filesystem::create_symlink(folder("outside/keep.txt"), folder("tree/sub/file-link"));

    File::DeletePath(folder.W("tree/").GetView());
    EXPECT_FALSE(folder.Has("tree"));
    EXPECT_EQ(folder.ReadBytes("outside/keep.txt"), Bytes({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));

    // A link given as the folder itself is removed, not entered.
    std::filesystem::create_directory_symlink(folder("outside"), folder("alias"));
    // The trailing slash matters: with it the system resolves the link to the folder behind it, so
    // it has to be taken off before the link can be recognised and removed.
    File::DeletePath(folder.W("alias/").GetView());
    EXPECT_FALSE(folder.Has("alias"));
    EXPECT_TRUE(folder.Has("outside/keep.txt"));

    folder.Write("content/a", "1");
    folder.Write("content/b/c", "2");
    File::DeleteDirectoryContent(folder.W("content/").GetView());
    // The folder itself must survive, which this line checks as well, since is_empty throws for a
    // path that does not exist.
    EXPECT_TRUE(std::filesystem::is_empty(folder("content")));
}

TEST(PathDisk, OpenReadsWholeFiles)
{
    TempFolder folder;
    folder.Write("empty", "");
    folder.Write("text", "hello");
    // An empty file and a missing one give the same empty result, so a caller cannot tell them
    // apart from the return value.
    EXPECT_TRUE(File::Open(folder.W("empty").GetView()).Empty());
    EXPECT_TRUE(File::Open(folder.W("missing").GetView()).Empty());
    EXPECT_EQ(File::Open(folder.W("text").GetView()), Array<u8>({'h', 'e', 'l', 'l', 'o'}).GetView());
    // A writer's exclusive lock keeps readers out.
    Reference<System::File> writer = System::File::CreateWrite(folder.W("text").GetView(), true);
    EXPECT_TRUE(File::Open(folder.W("text").GetView()).Empty());
}

// Counts hidden files too, so a temporary file with a leading dot that a save left behind changes
// the number. A file called script.py is not counted.
std::size_t EntriesIn(const std::string& path)
{
    std::size_t n = 0;
    for (auto& entry : std::filesystem::directory_iterator(path))
        n += entry.path().filename() != "script.py";
    return n;
}

TEST(PathDisk, SaveReplacesTheWholeFileAndLeavesNothingBehind)
{
    TempFolder folder;
    const u8 first[] = {1, 2, 3, 4, 5, 6};
    const u8 second[] = {9, 8};
    ASSERT_TRUE(File::Save(folder.W("data").GetView(), ArrayViewOfType<const u8>(first, 6)));
    EXPECT_EQ(folder.ReadBytes("data"), Bytes(first, first + 6));
    // A save puts a new file in the target's place, so the permissions have to be carried over
    // from the old one; 0640 is set here to see that they are.
    chmod(folder("data").c_str(), 0640);
    ASSERT_TRUE(File::Save(folder.W("data").GetView(), ArrayViewOfType<const u8>(second, 2)));
    EXPECT_EQ(folder.ReadBytes("data"), Bytes(second, second + 2));
    struct stat info;
    ASSERT_EQ(stat(folder("data").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    ASSERT_TRUE(File::Save(folder.W("empty").GetView(), ArrayViewOfType<const u8>()));
    EXPECT_TRUE(folder.ReadBytes("empty").empty());
    EXPECT_EQ(EntriesIn(folder()), 2u);

    // Missing parent folders are not created by a save, and a path that names the folder itself is
    // refused.
    EXPECT_FALSE(File::Save(folder.W("missing/data").GetView(), ArrayViewOfType<const u8>(first, 6)));
    EXPECT_FALSE(File::Save(folder.W("").GetView(), ArrayViewOfType<const u8>(first, 6)));
    {
        // An exclusive hold by a reader is enough to refuse the save; the two bytes of the earlier
        // save must still be there afterwards.
        Reference<System::File> holder = System::File::CreateRead(folder.W("data").GetView(), true);
        EXPECT_FALSE(File::Save(folder.W("data").GetView(), ArrayViewOfType<const u8>(first, 6)));
    }
    EXPECT_EQ(folder.ReadBytes("data"), Bytes(second, second + 2));
    EXPECT_EQ(EntriesIn(folder()), 2u);
}

// Every byte of a save may be the one a full disk refuses: the save then reports it, the old
// content is whole and nothing is left beside it; with room enough the new content is.
TEST(PathDisk, SaveAndCopyLoseNothingOnAFullDisk)
{
    TempFolder folder;
    // The two contents differ in length and in pattern, so a mixture of old and new, or a cut
    // version of either, matches neither.
    Bytes old(200), fresh(600);
    for (std::size_t i = 0; i < fresh.size(); ++i)
        fresh[i] = static_cast<u8>(i * 7 + 1);
    for (std::size_t i = 0; i < old.size(); ++i)
        old[i] = static_cast<u8>(i * 3 + 2);
    folder.Write("source", fresh);
    const Array<wchar_t> target = folder.W("target"), source = folder.W("source");
    // The checks return a text that names the failing step and limit instead of using test macros,
    // and the text is compared with the empty string at the end. The first fault ends the run.
    const std::string fault = FileTesting::InChild(
        [&]() -> std::string
        {
            // The limit runs from 0 to 600 inclusive, so the last round leaves room for all 600
            // bytes and has to succeed. In the earlier rounds the reported result decides which
            // content is expected.
            for (u64 limit = 0; limit <= fresh.size(); ++limit)
                for (bool copy : {false, true})
                {
                    const std::string at = std::string(copy ? "copy" : "save") + " at " + std::to_string(limit);
                    // The old target is restored before the cap is set, and the cap is lifted
                    // before the result is read, so it bears on the save or copy alone.
                    folder.Write("target", old);
                    if (!FileTesting::Cap(limit)) return at + ": no cap";
                    const bool saved =
                        copy ? File::Copy(source.GetView(), target.GetView())
                             : File::Save(target.GetView(), ArrayViewOfType<const u8>(fresh.data(), 600));
                    FileTesting::Uncap();
                    if (folder.ReadBytes("target") != (saved ? fresh : old)) return at + (saved ? ": not new" : ": not old");
                    if (limit == fresh.size() && !saved) return at + ": failed with room enough";
                    // The two entries are source and target.
                    if (EntriesIn(folder()) != 2) return at + ": left a file behind";
                }
            return "";
        });
    EXPECT_EQ(fault, "");
}

// A name as long as the system takes (255 bytes, whatever its characters) saves, new and
// over itself: the file written beside it first must fit the same limit.
TEST(PathDisk, SaveTakesNamesAsLongAsTheSystemDoes)
{
    auto times = [](int n, const std::string& part) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += part;
        return text;
    };
    // UTF-8 names of 255 bytes: 1-, 2-, 3- and 4-byte characters, and a leading '-' with quotes.
    const std::string names[] = {
        times(255, "a"),
        "-\"quoted\" 'name' " + times(238, "x"),
        times(85, "\xE6\xBC\xA2"),
        times(127, "\xC3\xA9") + "e",
        times(63, "\xF0\x9F\x8E\xB5") + "abc",
    };
    const u8 first[] = {1, 2, 3}, second[] = {4, 5};
    for (const std::string& name : names)
    {
        // Guards the table above, where the length is counted in bytes: 85 times 3, 127 times 2
        // plus 1, and 63 times 4 plus 3 each make 255, as do the 17 bytes of the quoted start plus
        // 238.
        ASSERT_EQ(name.size(), 255u);
        TempFolder folder;
        const Array<wchar_t> path = System::Detail::FromNativePath(folder(name));
        // The first round creates the file and the second replaces it with shorter content, so a
        // leftover third byte would show.
        for (const auto& bytes : {Bytes(first, first + 3), Bytes(second, second + 2)})
        {
            EXPECT_TRUE(File::Save(path.GetView(), ArrayViewOfType<const u8>(bytes.data(), static_cast<u32>(bytes.size()))))
                << name;
            EXPECT_EQ(folder.ReadBytes(name), bytes) << name;
        }
        EXPECT_EQ(EntriesIn(folder()), 1u) << name;
    }
}

// A save through a symbolic link replaces the file the link names, and the link stays.
TEST(PathDisk, SaveWritesThroughLinks)
{
    TempFolder folder;
    folder.Write("real/data", "old");
    std::filesystem::create_directories(folder("links"));
    // A relative link is resolved from the folder it lies in: "../real/data" seen from links/ is
    // real/data, whatever the current directory is. The chain needs two steps to get there, and
    // the dangling link names a file that the save has to create.
    std::filesystem::create_symlink("../real/data", folder("links/relative"));
    std::filesystem::create_symlink(folder("links/relative"), folder("links/chain"));
    std::filesystem::create_symlink(folder("real/new"), folder("links/dangling"));
    const u8 bytes[] = {'n', 'e', 'w'};
    for (const char* link : {"links/relative", "links/chain", "links/dangling"})
    {
        ASSERT_TRUE(File::Save(folder.W(link).GetView(), ArrayViewOfType<const u8>(bytes, 3))) << link;
        EXPECT_TRUE(std::filesystem::is_symlink(folder(link))) << link;
        EXPECT_EQ(folder.ReadBytes(link), Bytes(bytes, bytes + 3)) << link;
    }
    EXPECT_EQ(folder.ReadBytes("real/data"), Bytes(bytes, bytes + 3));
    EXPECT_EQ(folder.ReadBytes("real/new"), Bytes(bytes, bytes + 3));
    // Three links and two real files: no temporary file may stay beside the link or beside the
    // file it names.
    EXPECT_EQ(EntriesIn(folder("links")), 3u);
    EXPECT_EQ(EntriesIn(folder("real")), 2u);
}

// A loop of links names no file: the save refuses it and both links stay links.
TEST(PathDisk, SaveRefusesALinkLoop)
{
    TempFolder folder;
    // The names a and b point to each other, while "into" lies outside the loop and leads into it.
    // Following must therefore end even when the starting link is never met again.
    std::filesystem::create_symlink("b", folder("a"));
    std::filesystem::create_symlink("a", folder("b"));
    std::filesystem::create_symlink("a", folder("into"));
    const u8 bytes[] = {'n', 'e', 'w'};
    for (const char* link : {"a", "into"})
        EXPECT_FALSE(File::Save(folder.W(link).GetView(), ArrayViewOfType<const u8>(bytes, 3))) << link;
    for (const char* link : {"a", "b", "into"})
        EXPECT_TRUE(std::filesystem::is_symlink(folder(link))) << link;
    EXPECT_EQ(EntriesIn(folder()), 3u);
}

// What a save killed midway left beside its target goes with the next save of that name,
// once its process is gone; a live writer's file, other names and look-alikes stay.
TEST(PathDisk, SaveRemovesTemporaryFilesOfEndedSaves)
{
    TempFolder folder;
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    // Waiting reaps the child. Until then its process id still exists and the files named after it
    // would seem to belong to a running process.
    waitpid(ended, nullptr, 0);
    // The parent process serves as the live writer, as it is another process than this one and
    // still running.
    const std::string dead = std::to_string(ended), live = std::to_string(getppid());
    // Each name misses the pattern ".data.~", process id, "-", number in one respect: another
    // target, a live process, a letter after the id, no number, or text after the number. With an
    // ended process 4321, ".data.~4321-0" goes and ".data.~4321x-1" stays.
    const std::string keptNames[] = {"other", ".other.~" + dead + "-0", ".data.~" + live + "-2",
                                     ".data.~" + dead + "x-1", ".data.~" + dead + "-", ".data.~" + dead + "-1.bak"};
    for (const std::string& name : keptNames)
        folder.Write(name, "x");
    folder.Write(".data.~" + dead + "-0", std::string(1000, 'a'));
    folder.Write(".data.~" + dead + "-17", "b");
    const u8 bytes[] = {1, 2};
    ASSERT_TRUE(File::Save(folder.W("data").GetView(), ArrayViewOfType<const u8>(bytes, 2)));
    EXPECT_FALSE(folder.Has(".data.~" + dead + "-0"));
    EXPECT_FALSE(folder.Has(".data.~" + dead + "-17"));
    for (const std::string& name : keptNames)
        EXPECT_TRUE(folder.Has(name)) << name;
    // The six kept files and the saved "data" itself make seven.
    EXPECT_EQ(EntriesIn(folder()), std::size(keptNames) + 1);
}

TEST(PathDisk, CopyCopiesEveryBlock)
{
    TempFolder folder;
    std::string content;
    for (int i = 0; i < 100000; ++i)
        content.push_back(static_cast<char>(i * 7));
    folder.Write("source", content);
    ASSERT_TRUE(File::Copy(folder.W("source").GetView(), folder.W("copy").GetView()));
    EXPECT_EQ(folder.ReadBytes("copy"), folder.ReadBytes("source"));
    // A missing source must fail before the target is touched, so the earlier copy is still whole.
    EXPECT_FALSE(File::Copy(folder.W("missing").GetView(), folder.W("copy").GetView()));
    EXPECT_EQ(folder.ReadBytes("copy"), folder.ReadBytes("source"));
}

TEST(PathLines, StreamAndDecoderAgreeOnLineEnds)
{
    // A carriage return with a line feed is one line end, and either of them alone is one as well.
    // The two line feeds after "c" therefore give an empty line, and the last carriage return ends
    // "d" without starting another line.
    const u8 text[] = {'a', '\r', '\n', 'b', '\r', 'c', '\n', '\n', 'd', '\r'};
    File::InStream stream = File::ReadMemory(ArrayViewOfType<const u8>(text, sizeof text));
    Data::Decoder decoder(text, static_cast<u32>(sizeof text));
    const char* lines[] = {"a", "b", "c", "", "d"};
    for (const char* line : lines)
    {
        Array<char> fromStream = File::ReadLine(stream);
        File::CView fromDecoder = File::ReadLine(decoder);
        EXPECT_EQ(std::string(fromStream.GetData(), fromStream.GetSize()), line);
        // The line is built from pointer and size, as nothing here promises a closing zero after
        // it.
        EXPECT_EQ(std::string(fromDecoder.data, fromDecoder.size), line);
    }
    EXPECT_EQ(stream.remaining, 0u);
    // Reading past the end gives an empty line, just like a real empty line in the text. A loop
    // over lines has to ask remaining or IsAtEnd instead of stopping at the first empty result.
    EXPECT_TRUE(File::ReadLine(stream).Empty());
    EXPECT_TRUE(decoder.IsAtEnd());
    EXPECT_EQ(File::ReadLine(decoder).size, 0u);
}

TEST(PathLines, WritingAddsOneLineFeed)
{
    Reference<File::ByteArray> array(new (*Detail::kStandardAllocator) File::ByteArray());
    File::OutStream out = File::WriteMemory(*array);
    File::WriteLine(out, File::CView("one"));
    File::WriteLine(out, File::CView(""));
    // "one" and its line feed are four bytes, and the empty line adds one more. The encoder has to
    // produce the same five bytes as the stream.
    EXPECT_EQ(out.written, 5u);
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    File::WriteLine(encoder, File::CView("one"));
    File::WriteLine(encoder, File::CView(""));
    EXPECT_EQ(bytes, array->GetValue().GetView());
    EXPECT_EQ(bytes, Array<u8>({'o', 'n', 'e', '\n', '\n'}).GetView());
}
} // namespace
