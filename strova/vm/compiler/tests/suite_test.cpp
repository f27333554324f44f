/*
 * Runs folders of scripts as a single test that compares recorded text with expected files. For
 * each script the test rebuilds the fixture's state, and RunCase turns either the run or the
 * compile failure into lines, so programs meant to fail go through the same comparison as those
 * meant to run. A mismatch is reported and the loop goes on, while a missing folder or expected
 * file ends the test.
 */
#include "strova/vm/compiler/tests/compiler_fixture.h"
#include "testing/source_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

// Script programs with the lines their "Emit" calls record: each case is NAME.tsc beside
// NAME.out in tests/cases (files in its sub-folders are only included), and in the folder
// TESSALINE_EXTRA_CASES names, when set. A program that does not compile records
// "compile error: STAGE LINE: MESSAGE" (lines count from 0), an abort "runtime error: TEXT".

namespace CompilerTesting
{
namespace
{
std::vector<std::filesystem::path> CaseFolders()
{
    std::vector<std::filesystem::path> folders;
    const char* root = std::getenv("TESSALINE_SOURCE_DIR");
    folders.emplace_back(std::filesystem::path(root ? root : Testing::SourceDir()) / "strova/vm/compiler/tests/cases");
    // A variable that is set but empty counts as unset, so no empty path is added.
    if (const char* extra = std::getenv("TESSALINE_EXTRA_CASES"); extra && *extra) folders.emplace_back(extra);
    return folders;
}

std::vector<std::string> ReadLines(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as no lines, which is why the caller checks that it
    // exists first.
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string Joined(const std::vector<std::string>& lines)
{
    // Every line gets a newline, so a missing newline at the end of an expected file makes no
    // difference.
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}
} // namespace

class ScriptSuite : public CompilerFixture
{
protected:
    std::vector<std::string> RunCase(const std::filesystem::path& script)
    {
        const std::string native = script.string();
        const std::wstring wide(native.begin(), native.end());
        Reference<Executable> executable =
            compiler->Compile(ArrayViewOfType<const wchar_t>(wide.data(), static_cast<u32>(wide.size())), *environment, *client);
        if (*executable) return Run(*executable);
        // The error may belong to an included file rather than the script itself, so the client's
        // files are searched and the first one with an error is reported.
        for (const auto& [path, object] : client->files)
        {
            const VD::ErrorRecord* found = client->GetError(ArrayViewOfType<const wchar_t>(path.data(), static_cast<u32>(path.size())));
            if (!found) continue;
            const VD::ErrorTuple& error = found->GetValue();
            // Only the file name is kept, so expected text does not depend on where the source
            // tree lies.
            std::string where(path.begin(), path.end());
            where = std::filesystem::path(where).filename().string();
            // The file name comes before the stage, as in "compile error: NAME.tsc STAGE 0:
            // MESSAGE" for an error on the first line.
            return {"compile error: " + where + " " + std::string(error.Get<2>().GetData(), error.Get<2>().GetSize()) +
                    " " + std::to_string(error.Get<1>()) + ": " +
                    std::string(error.Get<3>().GetData(), error.Get<3>().GetSize())};
        }
        return {"compile error without a published error"};
    }
};

TEST_F(ScriptSuite, EveryCaseEmitsItsExpectedLines)
{
    u32 cases = 0;
    for (const std::filesystem::path& folder : CaseFolders())
    {
        ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
        std::vector<std::filesystem::path> scripts;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().extension() == ".tsc") scripts.push_back(entry.path());
        // Directory iteration has no specified order; sorting keeps runs and their failure output
        // in a stable order.
        std::sort(scripts.begin(), scripts.end());
        for (const std::filesystem::path& script : scripts)
        {
            std::filesystem::path expected = script;
            expected.replace_extension(".out");
            ASSERT_TRUE(std::filesystem::exists(expected)) << expected;
            // Each case compiles on a fresh pool, environment and client.
            pool = File::ResourcePool::Create("scripts", *files);
            // The compiler is built on the pool, so the new pool must come first.
            compiler = Compiler::Create(*pool);
            environment = TBindings::Create();
            BindCase();
            // RunCase searches this client for errors, so a reused one could report an earlier
            // script's failure.
            client = Reference<Testing::FakeIdeClient>(new (*Strova::Detail::kStandardAllocator) Testing::FakeIdeClient());
            const std::string got = Joined(RunCase(script));
            EXPECT_EQ(got, Joined(ReadLines(expected))) << script;
            ++cases;
        }
    }
    // Without this check, folders holding no scripts would let the test pass.
    EXPECT_GT(cases, 0u);
}
} // namespace CompilerTesting
