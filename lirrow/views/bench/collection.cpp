// The content panel's collection of a source folder (every file of the product's types, sub-
// folders first, with their total size) over a tree of 10,000 files, beside
// `find -type f -printf %s` listing and sizing the same files. Before timing, the collection's
// count and total are checked against find's. The tree lives in a private temporary folder
// and is removed at the end.
#include "lirrow/views/content_tool.h"
#include "strova/core/convert.h"
#include "testing/bench_ratio.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

extern char** environ;

using namespace Strova;
using Panel = Tessaline::Lirrow::Admin::ContentPanel;

namespace
{
constexpr u32 kFiles = 10000;
std::string g_root;

// 20 folders of 10 sub-folders of 50 files, of the two types in either case and some hidden,
// of 1 to 200 bytes.
void MakeTree(const std::string& root)
{
    u32 n = 0;
    for (u32 a = 0; a < 20; ++a)
        for (u32 b = 0; b < 10; ++b)
        {
            const std::string folder = root + "Set " + std::to_string(a) + "/part" + std::to_string(b) + "/";
            std::filesystem::create_directories(folder);
            for (u32 c = 0; c < 50; ++c, ++n)
            {
                const char* type = n % 3 == 0 ? ".wav" : n % 3 == 1 ? ".tsfx" : ".TSFX";
                const std::string name = (n % 17 == 0 ? "." : "") + std::string("Patch ") + std::to_string(n) + type;
                std::ofstream(folder + name, std::ios::binary) << std::string(1 + n % 200, 'x');
            }
        }
}

Panel::Types MakeTypes()
{
    Panel::Types types;
    types.Retrieve(Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"tsfx")));
    types.Retrieve(Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"wav")));
    return types;
}

Panel::CollectData Collect()
{
    static const Panel::Types types = MakeTypes();
    static const Array<wchar_t> folder = ToWString(ArrayViewOfType<const char>(g_root.data(), u32(g_root.size())));
    System::Task::RunFlagStruct run;
    Panel::CollectData data;
    Panel::CollectFilesBG(run, folder.GetView(), types, data);
    return data;
}

// find's count of files and their total size; count 0 when it did not run.
std::pair<u64, u64> Find()
{
    int pipe[2];
    if (::pipe(pipe) != 0) return {0, 0};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    char find[] = "find", type[] = "-type", f[] = "f", print[] = "-printf", format[] = "%s\n";
    std::string root = g_root;
    char* argv[] = {find, root.data(), type, f, print, format, nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "find", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe[1]);
    u64 count = 0, total = 0, number = 0;
    char buffer[1 << 16];
    for (ssize_t got; spawned == 0 && (got = read(pipe[0], buffer, sizeof buffer)) > 0;)
        for (ssize_t i = 0; i < got; ++i)
            if (buffer[i] == '\n')
            {
                ++count;
                total += number;
                number = 0;
            }
            else
                number = number * 10 + u64(buffer[i] - '0');
    close(pipe[0]);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {0, 0};
    return {count, total};
}

void Collect_Ours(benchmark::State& state)
{
    u64 files = 0;
    for (auto _ : state)
    {
        const Panel::CollectData data = Collect();
        files = data.files.GetSize();
        benchmark::DoNotOptimize(data.total);
    }
    state.counters["files"] = double(files);
}

void Collect_Find(benchmark::State& state)
{
    u64 files = 0;
    for (auto _ : state)
    {
        const std::pair<u64, u64> found = Find();
        files = found.first;
        benchmark::DoNotOptimize(found.second);
    }
    state.counters["files"] = double(files);
}

bool Check()
{
    const Panel::CollectData ours = Collect();
    const std::pair<u64, u64> theirs = Find();
    if (theirs.first != kFiles || ours.files.GetSize() != theirs.first || ours.total != theirs.second)
    {
        std::fprintf(stderr, "Collect: %u files of %llu bytes where find lists %llu of %llu (of %u made)\n",
                     ours.files.GetSize(), static_cast<unsigned long long>(ours.total),
                     static_cast<unsigned long long>(theirs.first), static_cast<unsigned long long>(theirs.second), kFiles);
        return false;
    }
    return true;
}
} // namespace

// Stands in for BENCHMARK_MAIN: the tree, the check, the runs and the table of ratios.
int main(int argc, char** argv)
{
    char folder[] = "/tmp/lirrow-collect-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    g_root = std::string(folder) + "/";
    MakeTree(g_root);
    int result = 1;
    if (Check())
    {
        Testing::Alternate({{"Collect_Ours", &Collect_Ours, {kFiles}}, {"Collect_Find", &Collect_Find, {kFiles}}},
                           [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); });
        result = Testing::RunWithRatios(argc, argv);
    }
    std::filesystem::remove_all(folder);
    return result;
}
