/*
 * Runs scripts that call the File and System functions on real temporary folders and checks both
 * the emitted answers and what is left on disk. Expected values come from outside where possible:
 * python3 for encoding and sorted listings, cmp for file contents. The first group runs
 * unconfined; ConfinedFileBindings binds again with a content folder and checks that paths leading
 * out of it are refused without side effects. Some tests change process-wide state, such as the
 * working folder, and put it back; the file size limit is set in a forked child only.
 */
#include "strova/vm/framework/tests/bound_fixture.h"
#include "strova/vm/log.h"
#include "strova/system/files/system_info.h"
#include "testing/captured_channel.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace CompilerTesting
{
namespace
{
// Emit prints a string between quotes, so an expected string needs them too.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }


using FileBindings = BoundFixture;

TEST_F(FileBindings, PathHelpersFollowTheirRules)
{
    // The base is joined as text, with no separator added: "a/b" and "c" give "a/bc", so a folder
    // needs its final slash. SplitExtension cuts at the last dot even when that stands in a folder
    // name, while SetExtension looks at the file name only: "a.d/b" becomes "a.d/b.wav".
    const std::pair<const char*, const char*> cases[] = {
        {"File::ResolveRelativePath(\"a/b/\", \"../c\")", "a/c"},
        {"File::ResolveRelativePath(\"a/b/\", \"../c/\")", "a/c/"},
        {"File::ResolveRelativePath(\"a/b/\", \"c\")", "a/b/c"},
        {"File::ResolveRelativePath(\"a/b\", \"c\")", "a/bc"},
        {"File::ResolveRelativePath(\"q/\", \"/x\")", "x"},
        {"File::ResolveRelativePath(\"\", \"../c\")", "../c"},
        {"File::SplitExtension(\"dir.old/file\").a", "dir"},
        {"File::SplitExtension(\"dir.old/file\").b", "old/file"},
        {"File::SplitFilename(\"name\").a", ""},
        {"File::SplitFilename(\"name\").b", "name"},
        {"File::SetExtension(\"a/b.txt\", \"wav\")", "a/b.wav"},
        {"File::SetExtension(\"a.d/b\", \"wav\")", "a.d/b.wav"},
        {"File::SetExtension(\"a/b.\", \"wav\")", "a/b.wav"},
    };
    for (const auto& [expression, expected] : cases)
        EXPECT_EQ(Outcome(std::string("Emit(") + expression + ");"), std::vector<std::string>{Quoted(expected)})
            << expression;
    // Case is ignored, an empty string in the list matches a name without an extension, and an
    // empty list matches nothing.
    EXPECT_EQ(Outcome("Array@String wav = [\"wav\"]; Array@String empty = [\"\"]; Array@String none;"
                      "Emit(File::CheckExtension(\"x.WAV\", wav)); Emit(File::CheckExtension(\"x\", empty));"
                      "Emit(File::CheckExtension(\"x.wav\", none));"
                      // The extension is what follows the last dot: "tar.gz" is no extension of a.tar.gz.
                      "Array@String tgz = [\"tar.gz\"]; Array@String gz = [\"GZ\"];"
                      "Emit(File::CheckExtension(\"a.tar.gz\", tgz)); Emit(File::CheckExtension(\"a.tar.gz\", gz));"),
              (std::vector<std::string>{"1ub", "1ub", "0ub", "0ub", "1ub"}));
    // Python encodes the same three characters, so the expected hex, 68c3a9e4b8ad, does not depend
    // on the code under test.
    const std::string oracle = Shell("python3 -c \"print('h\\u00e9\\u4e2d'.encode('utf-8').hex(), end='')\"");
    ASSERT_FALSE(oracle.empty()) << "python3 is needed (scripts/setup)";
    EXPECT_EQ(Outcome("String t = \"h\xc3\xa9\xe4\xb8\xad\"; Emit(File::DecodeUTF8(File::EncodeUTF8(t)) == t);"
                      "Emit(Data::BytesToHex(File::EncodeUTF8(t), 0ub));"),
              (std::vector<std::string>{"1ub", Quoted(oracle)}));
}

TEST_F(FileBindings, ListsSortedNamesFoldersAndFilesApart)
{
    // The folders must exist before files are written into them below.
    for (const char* sub : {"list/sub", "list/Zed", "list/sub2"})
        std::filesystem::create_directories(folder.Native(sub));
    // The files inside the subfolders must not show up, since a listing goes one level deep, and
    // neither must the name that starts with a dot.
    for (const char* name : {"b.txt", "B.txt", "a.wav", ".hidden", "sub/x", "Zed/y", "sub2/z"})
        folder.Write(std::string("list/") + name, "x");
    const std::string root = folder.Native("list");
    // Sorting is by character code, capitals first: "Zed sub sub2|B.txt a.wav b.txt".
    const std::string oracle = Shell("python3 -c \"import os,sys; r=sys.argv[1]; n=[e for e in os.listdir(r) if not e.startswith('.')];"
                                   "print(' '.join(sorted(e for e in n if os.path.isdir(os.path.join(r,e))))+'|'+"
                                   "' '.join(sorted(e for e in n if not os.path.isdir(os.path.join(r,e)))), end='')\" " + root);
    ASSERT_FALSE(oracle.empty()) << "python3 is needed (scripts/setup)";
    // The answer must not depend on a final slash.
    for (const std::string& path : {root, root + "/"})
    {
        const std::vector<std::string> lines =
            Outcome("String l; Tuple@(Array@String,Array@String) t = File::List(\"" + path + "\");"
                    "foreach (n : t.a) l = Join(l, n, \" \"); l = Join(l, \"|\"); foreach (n : t.b) l = Join(l, n, \" \"); Emit(l);");
        ASSERT_EQ(lines.size(), 1u) << path;
        // Takes off the quotes that Emit put around the string.
        std::string got = lines[0].substr(1, lines[0].size() - 2);
        // Each name was followed by a blank.
        std::string expected;
        const size_t bar = oracle.find('|');
        auto spaced = [](const std::string& words) { return words.empty() ? words : words + " "; };
        expected = spaced(oracle.substr(0, bar)) + "|" + spaced(oracle.substr(bar + 1));
        EXPECT_EQ(got, expected) << path;
    }
}

TEST_F(FileBindings, OpenFindsTheWorkingFoldersFileFirstThenTheOneBesideTheScript)
{
    // The working folder belongs to the whole process, so it is remembered here and restored at
    // the end, before the temporary folder it points to is removed.
    const std::filesystem::path previous = std::filesystem::current_path();
    Testing::TempFolder work;
    std::filesystem::current_path(work.Native());
    folder.Write("data.txt", "beside");
    // The working folder has no such file yet, so the one beside the script is found; once both
    // exist the working folder's wins.
    EXPECT_EQ(Outcome("Emit(File::DecodeUTF8(File::Open(\"data.txt\")));"), std::vector<std::string>{Quoted("beside")});
    work.Write("data.txt", "working");
    EXPECT_EQ(Outcome("Emit(File::DecodeUTF8(File::Open(\"data.txt\")));"), std::vector<std::string>{Quoted("working")});
    // A file found in neither place gives an empty array.
    EXPECT_EQ(Outcome("Emit(File::Open(\"missing.txt\").GetSize());"), std::vector<std::string>{"0"});
    std::filesystem::current_path(previous);
}

TEST_F(FileBindings, SaveOpenCopyAndSizes)
{
    // Native paths are absolute, so the lookup order for relative names plays no part here.
    const std::string a = folder.Native("a.bin"), b = folder.Native("b.bin");
    EXPECT_EQ(Outcome("Emit(File::Save(\"" + a + "\", Data::HexToBytes(\"00ff10\"))); Emit(Data::BytesToHex(File::Open(\"" + a +
                      "\"), 0ub)); Emit(File::Copy(\"" + a + "\", \"" + b + "\")); Emit(File::GetFileSize(\"" + b + "\"));"
                      "Emit(File::CreatePath(\"" + a + "\")); Emit(File::GetFileSize(\"" + folder.Native("none") + "\"));"),
              (std::vector<std::string>{"1ub", Quoted("00ff10"), "1ub", "3", "1ub", "0"}));
    // cmp exits with 0 only when the two files are byte for byte the same.
    EXPECT_EQ(system(("cmp -s " + a + " " + b).c_str()), 0);
    // Saving over an existing file replaces it.
    EXPECT_EQ(Outcome("Emit(File::Save(\"" + a + "\", Data::HexToBytes(\"01\")));"), std::vector<std::string>{"1ub"});
    EXPECT_EQ(ReadAll(a), "\x01");

    const std::string big = folder.Native("big.bin");
    // truncate needs an existing file, which the stream creates; if that fails the empty name
    // makes truncate fail too. The file is 3221225472 bytes long but sparse, so it takes hardly
    // any disk space.
    ASSERT_EQ(truncate(std::ofstream(big).good() ? big.c_str() : "", 3LL << 30), 0);
    // The size is an Int32 to the script, so a larger one is held at the greatest Int32 instead of
    // wrapping to a negative number.
    EXPECT_EQ(Outcome("Emit(File::GetFileSize(\"" + big + "\"));"), std::vector<std::string>{"2147483647"});
}

TEST_F(FileBindings, SaveRefusesALockedFileAndKeepsTheOldContentWhenTheWriteFails)
{
    const std::string path = folder.Native("kept.bin");
    folder.Write("kept.bin", "old");
    // The pipe carries the child's word that it holds the lock; without it the save could come
    // first and succeed.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The lock is taken in another process, so the save meets a lock held by someone else.
    const pid_t holder = fork();
    if (holder == 0)
    {
        // Holds the lock until the test kills it, however long the save takes to come (or
        // until the test program ends).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int fd = open(path.c_str(), O_RDWR);
        flock(fd, LOCK_EX);
        (void)!write(ready[1], "x", 1);
        for (;;)
            pause();
    }
    char c;
    // Blocks until the child has written its byte, which it does after flock has returned.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(Outcome("Emit(File::Save(\"" + path + "\", Data::HexToBytes(\"4142\")));"), std::vector<std::string>{"0ub"});
    // The end of the process closes its descriptor and so frees the lock; waitpid then collects
    // the child.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(ReadAll(path), "old");

    // Compiled before the fork, so that the child only has to run it, and no file written by the
    // compile falls under the size limit.
    Reference<Executable> program = CompileText("Array@UInt8 b = Data::HexToBytes(\"41424344454647484950\");"
                                                "Emit(File::Save(\"" + path + "\", b));");
    ASSERT_TRUE(*program);
    // The size limit holds for a whole process, so it is set in a child and the test program keeps
    // its own.
    const pid_t capped = fork();
    if (capped == 0)
    {
        // Going over the limit raises SIGXFSZ, which would kill the child; ignored, it leaves the
        // write to fail with an error that Save can report.
        signal(SIGXFSZ, SIG_IGN);
        // The program saves 10 bytes and the limit is 4, so the write cannot be completed.
        const rlimit limit{4, 4};
        setrlimit(RLIMIT_FSIZE, &limit);
        CompilerFixture::Run(*program);
        // A failed expectation in the child would not reach the parent's test result, so the
        // verdict travels as the exit code. _exit skips destructors and exit handlers, which would
        // otherwise remove the temporary folder the parent still uses.
        _exit(Emitted() == std::vector<std::string>{"0ub"} ? 0 : 1);
    }
    int status = 0;
    waitpid(capped, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // A failed write must not have cut or partly replaced the file.
    EXPECT_EQ(ReadAll(path), "old");
}

TEST_F(FileBindings, ASecondBindReusesTheGlobalsAndTheFolderConstantsAreTheStandardFolders)
{
    // The fixture's constructor has bound this environment once already; this is the second time.
    const VD::Type* dynamic = Strova::DataVM::Bind(*environment);
    Strova::FileVM::Bind(*pool, *environment, dynamic);
    // The script names do not match the native ones one for one: kPathTemp is the caches folder,
    // kPathApplicationData the shared support folder and kPathUserData the user support folder.
    EXPECT_EQ(Outcome("Emit(System::kPathTemp); Emit(System::kPathDesktop); Emit(System::kPathApplicationData);"
                      "Emit(System::kPathUserData); Emit(System::kPathUserDocuments); Emit(File::kStroke);"),
              (std::vector<std::string>{Quoted(ToCString(System::GetPath(System::kPathCaches).GetView()).GetData()),
                                        Quoted(ToCString(System::GetPath(System::kPathDesktop).GetView()).GetData()),
                                        Quoted(ToCString(System::GetPath(System::kPathSharedSupport).GetView()).GetData()),
                                        Quoted(ToCString(System::GetPath(System::kPathUserSupport).GetView()).GetData()),
                                        Quoted(ToCString(System::GetPath(System::kPathDocuments).GetView()).GetData()),
                                        Quoted("/")}));
}

// A program confined to the folder "content/" of the temporary folder.
class ConfinedFileBindings : public BoundFixture
{
protected:
    ConfinedFileBindings()
    {
        std::filesystem::create_directories(folder.Native("content"));
        folder.Write("secret", "secret");
        folder.Write("content/mine.txt", "mine");
        // The link's own path lies inside the content folder but what it names lies outside, so
        // looking at the path's text is not enough.
        std::filesystem::create_symlink(folder.Native("secret"), folder.Native("content/link"));
        const std::string content = folder.Native("content") + "/";
        // The base constructor has bound without a content folder, so a new environment is made
        // with one. Characters are widened one by one, which suits a temporary path in plain
        // ASCII.
        Rebind(std::wstring(content.begin(), content.end()));
    }
};

TEST_F(ConfinedFileBindings, RefusesPathsOutsideTheContentFolderAndTouchesNothing)
{
    Testing::CapturedChannel log(Strova::VM::log);
    const std::string secret = folder.Native("secret");
    const std::string inside = folder.Native("content/");
    // Compiling as content/main.tsc puts the script inside the content folder, so "../secret" is
    // looked up beside it and leads one level out.
    Reference<Executable> program = CompileText(
        "Emit(File::Open(\"../secret\").GetSize()); Emit(File::Save(\"" + secret + "\", Data::HexToBytes(\"00\")));"
        "Emit(System::Delete(\"" + secret + "\")); Emit(System::Rename(\"" + secret + "\", \"" + inside + "moved\"));"
        "Emit(File::Save(\"" + inside + "link\", Data::HexToBytes(\"00\"))); Emit(System::Delete(\"" + inside + "link\"));"
        "Emit(File::Copy(\"" + secret + "\", \"" + inside + "copy\")); Emit(File::GetFileSize(\"" + secret + "\"));"
        "Emit(File::CreatePath(\"" + folder.Native("made") + "\")); Emit(File::List(\"" + folder.Native() + "\").b.GetSize());"
        "Emit(File::DecodeUTF8(File::Open(\"mine.txt\"))); Emit(File::List(\"" + inside + "\").b.GetSize());",
        "content/main.tsc");
    ASSERT_TRUE(*program);
    // The link inside the folder leads out: neither written through nor deleted.
    EXPECT_EQ(CompilerFixture::Run(*program), (std::vector<std::string>{"0", "0ub", "0ub", "0ub", "0ub", "0ub", "0ub", "0", "0ub", "0", Quoted("mine"),
                                               "3"}));
    EXPECT_EQ(ReadAll(secret), "secret");
    EXPECT_TRUE(std::filesystem::is_symlink(folder.Native("content/link")));
    EXPECT_FALSE(std::filesystem::exists(folder.Native("made")));
    EXPECT_FALSE(std::filesystem::exists(folder.Native("content/copy")));
    EXPECT_GE(log.Count("refused outside the content folder: "), 8);
    // Open looks in two places, yet one refused call logs one line, and opening mine.txt logs no
    // refusal.
    EXPECT_EQ(log.Count("Open refused outside the content folder: "), 1);
}

// A file of the same name in the working folder, outside the content folder, does not hide the
// one beside the script.
TEST_F(ConfinedFileBindings, OpenPassesOverAWorkingFoldersFileOutsideForTheOneBeside)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    Testing::TempFolder work;
    // This decoy would win by the usual order, working folder first, if it were not outside the
    // content folder.
    work.Write("mine.txt", "outside");
    std::filesystem::current_path(work.Native());
    Reference<Executable> program = CompileText("Emit(File::DecodeUTF8(File::Open(\"mine.txt\")));", "content/main.tsc");
    ASSERT_TRUE(*program);
    const std::vector<std::string> lines = CompilerFixture::Run(*program);
    // Restored before the comparison, while the result is already held in lines.
    std::filesystem::current_path(previous);
    EXPECT_EQ(lines, std::vector<std::string>{Quoted("mine")});
}

TEST_F(ConfinedFileBindings, ADanglingLinkThatLeadsOutIsRefused)
{
    // The link's target does not exist, so a check that only resolves existing files would miss
    // that writing through the link creates made-outside.
    std::filesystem::create_symlink(folder.Native("made-outside"), folder.Native("content/dangling"));
    EXPECT_EQ(Outcome("Emit(File::Save(\"" + folder.Native("content/dangling") + "\", Data::HexToBytes(\"00\")));"
                      "Emit(System::CreateDirectory(\"" + folder.Native("content/dangling") + "\"));"),
              (std::vector<std::string>{"0ub", "0ub"}));
    EXPECT_FALSE(std::filesystem::exists(folder.Native("made-outside")));
}

// A way out through a missing folder and back names a folder inside, but making its folders
// one by one would make the missing one outside.
TEST_F(ConfinedFileBindings, CreatePathMakesNoFolderOutsideOnTheWayIn)
{
    // Once the ".." parts are resolved this is content/new, but made-outside is a step on the way
    // and does not exist.
    const std::string way = folder.Native("content/../made-outside/../content/new");
    Testing::CapturedChannel log(Strova::VM::log);
    EXPECT_EQ(Outcome("Emit(File::CreatePath(\"" + way + "\"));"), std::vector<std::string>{"0ub"});
    EXPECT_FALSE(std::filesystem::exists(folder.Native("made-outside")));
    EXPECT_EQ(log.Count("CreatePath refused outside the content folder: "), 1);
    // Several missing levels are still made in one call when each of them lies inside.
    EXPECT_EQ(Outcome("Emit(File::CreatePath(\"" + folder.Native("content/a/b/c") + "\"));"), std::vector<std::string>{"1ub"});
    EXPECT_TRUE(std::filesystem::is_directory(folder.Native("content/a/b/c")));
}

TEST_F(ConfinedFileBindings, AProgramNamingLaunchDoesNotCompile)
{
    // With a content folder bound, the refusal comes when the program is compiled, so no part of
    // it gets to run.
    Reference<Executable> executable = CompileText("System::Launch(\"https://x\");");
    EXPECT_FALSE(*executable);
}
} // namespace
} // namespace CompilerTesting
