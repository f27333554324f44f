// The product plug-ins (both VST builds and both Audio Unit libraries) loaded, played and
// unloaded again and again in one process, as hosts do when they scan and open sessions, by a
// host of nothing but the loader (cycle/cycle_host.cpp).
#include "testing/patience.h"
#include "testing/spawn_args.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "wrappers/au/tests/host/a4_sound.h"

#if defined(TESSALINE_VST_CYCLE_HOST) && defined(TESSALINE_A4_CHUNK_MAKER)
namespace
{
#ifdef __SANITIZE_ADDRESS__
// Each load of a sanitized plug-in costs the sanitizer's records of its globals for good (tens
// of megabytes a load); the leak check after the last unload tells what the plug-in lost.
constexpr int kCycles = 8;
constexpr bool kSanitized = true;
#else
constexpr int kCycles = 200;
constexpr bool kSanitized = false;
#endif

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the cycle host to its end in a home of its own; its exit status, or -1 when it did not
// end in time. What it printed is in `out` and `err`.
int RunCycles(const std::string& plugin, const std::string& state, const std::string& home, std::string& out,
              std::string& err)
{
    std::vector<std::string> args{TESSALINE_VST_CYCLE_HOST, plugin, std::to_string(kCycles), state}, env;
    for (char** e = environ; *e; ++e)
    {
        const std::string entry = *e;
        if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0 || entry.rfind("ASAN_OPTIONS=", 0) == 0 ||
            entry.rfind("DISPLAY=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("HOME=" + home);
    // No quarantine: freed blocks are reused as in a plain build, and the leak check runs once,
    // after the last unload, in the host itself.
    env.push_back("ASAN_OPTIONS=detect_leaks=1:leak_check_at_exit=0:quarantine_size_mb=0");
    const std::string outPath = home + "/cycles.out", errPath = home + "/cycles.err";
    std::vector<char*> argv = Testing::SpawnVector(args), envp = Testing::SpawnVector(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(4 * Testing::kPatience);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid)
    {
        if (std::chrono::steady_clock::now() > until)
        {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    out = ReadText(outPath);
    err = ReadText(errPath);
    if (status == -1) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Cycle
{
    long resident = 0, threads = 0;
};

std::vector<Cycle> ReadCycles(const std::string& out)
{
    std::vector<Cycle> cycles;
    std::istringstream lines(out);
    std::string word;
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream in(line);
        Cycle c;
        int index = 0;
        if (in >> word && word == "cycle" && in >> index >> word >> c.resident >> word >> c.threads) cycles.push_back(c);
    }
    return cycles;
}

struct Plugin
{
    const char* name;
    const char* path;
    bool effect;
};

const Plugin kPlugins[] = {
    {"Tessaline", TESSALINE_VST_PRODUCT, false},
    {"TessalineFX", TESSALINE_VST_PRODUCT_FX, true},
#ifdef TESSALINE_CYCLE_AU
    {"TessalineAU", TESSALINE_CYCLE_AU, false},
    {"TessalineFXAU", TESSALINE_CYCLE_FXAU, true},
#endif
};

// Named by the plug-in, so that the tests' names say which it is and nothing of the machine.
class VstLoadCycles : public testing::TestWithParam<std::string>
{
protected:
    static const Plugin& Find(const std::string& name)
    {
        for (const Plugin& plugin : kPlugins)
            if (name == plugin.name) return plugin;
        return kPlugins[0];
    }
};

// Each cycle opens an instance, restores a state (the instrument's A4, the effect's chain of
// one mixer channel), plays a note through a few blocks, closes it and unloads the library.
TEST_P(VstLoadCycles, RepeatedLoadsLeaveNothingBehind)
{
    const Plugin& plugin = Find(GetParam());
    Testing::TempFolder home("vst-cycles");
    const std::string folder = plugin.effect ? home.Path() : A4Sound::WriteA4();
    ASSERT_FALSE(folder.empty()) << "sox made the sample (package sox)";
    const std::vector<std::uint8_t> state =
        plugin.effect ? A4Sound::ChunkOfAHalfAmplitudeChain(folder, TESSALINE_A4_CHUNK_MAKER)
                      : A4Sound::ChunkOfAnInstanceThatOpened(folder, TESSALINE_A4_CHUNK_MAKER);
    ASSERT_FALSE(state.empty()) << "see the maker's log in " << folder;
    const std::string statePath = home.Path() + "/state.bin";
    std::ofstream(statePath, std::ios::binary).write(reinterpret_cast<const char*>(state.data()), std::streamsize(state.size()));

    std::string out, err;
    const int status = RunCycles(plugin.path, statePath, home.Path(), out, err);
    EXPECT_EQ(status, 0) << out << err;
    EXPECT_EQ(err.find("LeakSanitizer"), std::string::npos) << err;
    EXPECT_NE(out.find("done"), std::string::npos) << out;
    const std::vector<Cycle> cycles = ReadCycles(out);
    ASSERT_EQ(cycles.size(), std::size_t(kCycles)) << out;
    // Threads the plug-in started end with it.
    EXPECT_EQ(cycles.back().threads, cycles.front().threads);
    // From the end of the first cycle (what the loader and the C library keep for the first
    // load) to the end of the last, resident memory stays within a megabyte.
    if (!kSanitized)
    {
        EXPECT_LT(cycles.back().resident - cycles.front().resident, 1024) << out;
    }
    if (!plugin.effect) std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Products, VstLoadCycles,
                         testing::Values("Tessaline", "TessalineFX"
#ifdef TESSALINE_CYCLE_AU
                                         ,
                                         "TessalineAU", "TessalineFXAU"
#endif
                                         ),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });
} // namespace
#endif
