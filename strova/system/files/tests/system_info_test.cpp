/*
 * Checks the answers the system gives about itself: command line, processor count, system id,
 * standard folders and clocks. Detail functions are fed made-up input, while the public getters
 * are held against what the kernel, a tool or a second call reports. The id, the fixed paths, the
 * up time and the environment variables belong to the whole process, so a test that changes one
 * keeps the old value and puts it back before it ends. GetPath keeps its first answer, so the
 * folder rules are tested through FindStandardPath, which follows the environment as it stands.
 */
#include "strova/core/key.h"
#include "strova/system/files/system_info.h"
#include "testing/temp_folder.h"
#include "testing/test_home.h"
#include "testing/tool_runner.h"
#include "strova/system/base/time.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

using namespace Strova;

namespace
{
// Keeps the low byte of each character, which is exact up to code 255 only: U+20AC would come out
// as the byte 0xAC.
std::string Narrow(const Array<wchar_t>& text)
{
    std::string out;
    for (wchar_t c : text)
        out.push_back(static_cast<char>(c));
    return out;
}

// Sets environment variables for one test and puts the old values back.
class Environment
{
public:
    void Set(const char* name, const std::string& value)
    {
        const char* old = std::getenv(name);
        // An unset variable is saved as nullopt and not as an empty text, so that the destructor
        // can unset it again. The copy is made before setenv, which may invalidate the pointer
        // getenv gave.
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name, value.c_str(), 1);
    }
    void Unset(const char* name)
    {
        const char* old = std::getenv(name);
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        unsetenv(name);
    }
    ~Environment()
    {
        // Undone last to first, so that a name changed twice ends with its oldest value.
        // XDG_CACHE_HOME is unset and later set in one test: the set is undone to "unset" first,
        // then the unset to what the process started with.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            it->second ? setenv(it->first.c_str(), it->second->c_str(), 1) : unsetenv(it->first.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};
} // namespace

TEST(SystemInfo, CommandLineSkipsWhatTheSystemAdds)
{
    struct Case
    {
        std::vector<const char*> arguments;
        const char* expected;
    } cases[] = {
        {{"/app", "path=a;output=b", "-NSDocumentRevisionsDebugMode", "YES"}, "path=a;output=b"},
        {{"/app", "-psn"}, ""},
        {{"/app", "-psn_0_123"}, "-psn_0_123"},
        {{"/app"}, ""},
        {{}, ""},
        {{"/app", "first", "YES", "-psn", "yes"}, "yes"},
        {{"/app", "a b \"c\""}, "a b \"c\""},
    };
    // The rows settle that the last argument left over counts, that a skipped word must match
    // whole ("-psn_0_123" stays) and in case ("yes" stays, "YES" goes), and that the program's
    // name alone gives an empty text.
    for (const Case& c : cases)
        EXPECT_EQ(Narrow(System::Detail::PickCommandLine(
                      {c.arguments.data(), static_cast<u32>(c.arguments.size())})),
                  c.expected);
    // This program's own arguments, as the kernel recorded them.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    // The kernel ends each argument with a NUL: "app", NUL, "x", NUL gives a count of 2 and "x" as
    // the last. A count of 1 is the program's name alone, for which an empty text is expected.
    std::string all(std::istreambuf_iterator<char>(in), {}), last;
    std::size_t count = 0;
    for (std::size_t start = 0; start < all.size(); ++count)
    {
        std::size_t end = all.find('\0', start);
        last = all.substr(start, end - start);
        start = end + 1;
    }
    EXPECT_EQ(Narrow(System::GetCommandLine()), count > 1 ? last : "");
}

TEST(SystemInfo, ProcessorCountMatchesNproc)
{
    // nproc lets the two OMP variables change its answer, so they are removed to get the plain
    // processor count.
    std::string nproc = Testing::RunProgram({"env", "-u", "OMP_NUM_THREADS", "-u", "OMP_THREAD_LIMIT", "nproc"}).out;
    EXPECT_EQ(std::to_string(System::GetNumProcessor()) + "\n", nproc);
}

TEST(SystemInfo, SystemIdHashesThirtyNineBytes)
{
    const char uuid[] = "6F1C3A52-9A0E-4D7B-8F3E-2C1D0B9A8E7F";
    // A 36-character id is padded with three NULs to 39 bytes before hashing. No id at all gives 0
    // instead of the hash of 39 NULs, and 50 bytes are cut to the first 39.
    EXPECT_EQ(System::Detail::HashSystemID({uuid, 36}),
              Djb2Of64(std::string_view(std::string(uuid) + std::string(3, '\0'))));
    EXPECT_EQ(System::Detail::HashSystemID({}), 0u);
    std::string longer(50, 'a');
    EXPECT_EQ(System::Detail::HashSystemID({longer.data(), 50}), Djb2Of64(std::string(39, 'a')));
    u64 found = System::GetSystemID();
    EXPECT_NE(found, 0u);
    EXPECT_EQ(System::GetSystemID(), found);
    // The application object's value, once it has fixed one, is the answer.
    System::Detail::SetSystemID(42);
    EXPECT_EQ(System::GetSystemID(), 42u);
    System::Detail::SetSystemID(found);
}

TEST(SystemInfo, StandardFoldersFollowTheEnvironment)
{
    // The first answer is fixed for the process, before the environment changes below.
    const Array<wchar_t>& caches = System::GetPath(System::kPathCaches);
    EXPECT_EQ(&caches, &System::GetPath(System::kPathCaches));
    EXPECT_EQ(caches.GetLast(), L'/');
    EXPECT_TRUE(std::filesystem::is_directory(Narrow(caches)));
    EXPECT_TRUE(System::GetPath(static_cast<System::Path>(6)).Empty());
    Array<wchar_t> desktop = System::GetPath(System::kPathDesktop);
    // One is a copy to put back, the other a reference: SetPath must show through the reference
    // without a second GetPath.
    const Array<wchar_t>& fixed = System::GetPath(System::kPathDesktop);
    System::Detail::SetPath(System::kPathDesktop, L"/fixed/by/app/");
    EXPECT_TRUE(fixed == L"/fixed/by/app/");
    System::Detail::SetPath(System::kPathDesktop, desktop);

    Testing::TempFolder home;
    Environment environment;
    environment.Set("HOME", home.Native());
    environment.Unset("XDG_CACHE_HOME");
    environment.Unset("XDG_DATA_HOME");
    environment.Unset("XDG_CONFIG_HOME");
    Testing::TempFolder shared;
    // Shared data must be writable: relative and missing entries are passed over.
    environment.Set("XDG_DATA_DIRS", "relative/skipped:/nonexistent/share:" + shared.Native());
    auto find = [](System::Path kind) { return Narrow(System::Detail::FindStandardPath(kind)); };
    EXPECT_EQ(find(System::kPathCaches), home.Native(".cache/"));
    EXPECT_EQ(find(System::kPathUserSupport), home.Native(".local/share/"));
    EXPECT_EQ(find(System::kPathDesktop), home.Native("Desktop/"));
    EXPECT_EQ(find(System::kPathDocuments), home.Native("Documents/"));
    EXPECT_EQ(find(System::kPathSharedSupport), shared.Native() + "/");
    // The application's folder comes without the closing slash that the other kinds have.
    EXPECT_EQ(find(System::kPathApplication),
              std::filesystem::read_symlink("/proc/self/exe").parent_path().string());

    environment.Set("XDG_CACHE_HOME", "/var/cache/me");
    environment.Set("XDG_CONFIG_HOME", home.Native("conf"));
    std::filesystem::create_directory(home.Native("conf"));
    // $HOME is replaced inside the quotes, an absolute path is taken as it is, and both gain a
    // slash. Schreibtisch is not created here, so the folder need not exist.
    home.Write("conf/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                          "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                          "XDG_DOCUMENTS_DIR=\"/data/docs\"\n");
    EXPECT_EQ(find(System::kPathCaches), "/var/cache/me/");
    EXPECT_EQ(find(System::kPathDesktop), home.Native("Schreibtisch/"));
    EXPECT_EQ(find(System::kPathDocuments), "/data/docs/");
}

// A test program run as root could otherwise write the machine's own shared folder (local
// databases keep their schemas there), and read what an earlier run or the program left in it.
TEST(SystemInfo, ATestProgramsSharedDataLiesInItsOwnHome)
{
    const std::string home = Testing::TestHome();
    ASSERT_FALSE(home.empty());
    const std::string shared = Narrow(System::Detail::FindStandardPath(System::kPathSharedSupport));
    // rfind from position 0 tests for a prefix. The added slash keeps a neighbour such as
    // "/tmp/home2" from passing for "/tmp/home".
    EXPECT_EQ(shared.rfind(home + "/", 0), 0u) << shared;
}

TEST(SystemTime, ClocksAndUpTime)
{
    double previous = System::GetHighResTime();
    for (int i = 0; i < 10000; ++i)
    {
        double now = System::GetHighResTime();
        ASSERT_GE(now, previous);
        previous = now;
    }
    u64 now = System::GetTime();
    // The lower bound rules out a clock that starts at boot, the upper one a clock that counts
    // milliseconds.
    EXPECT_GT(now, 1700000000u);
    // time() reads the coarse clock, which may still show the previous second.
    EXPECT_LE(now, static_cast<u64>(time(nullptr)) + 1);

    double saved = System::Detail::GetUpTimeSeconds();
    System::Detail::SetUpTimeSeconds(0);
    for (int tick = 0; tick < 100; ++tick)
        System::Detail::SetUpTimeSeconds(System::Detail::GetUpTimeSeconds() + 0.025);
    // 100 ticks of 0.025 come to about 2.5, and the fraction is dropped.
    EXPECT_EQ(System::GetUpTime(), 2);
    System::Detail::SetUpTimeSeconds(0);
    // 80 ticks would be 2 exactly, but the rounding of each sum leaves the total just below, so
    // dropping the fraction gives 1.
    for (int tick = 0; tick < 80; ++tick)
        System::Detail::SetUpTimeSeconds(System::Detail::GetUpTimeSeconds() + 0.025);
    EXPECT_EQ(System::GetUpTime(), 1); // 1.999999999999997
    System::Detail::SetUpTimeSeconds(saved);
}
