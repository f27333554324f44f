// The snapshots panel's "Add" on a group of 32 chained effects: the group's state encoded and
// LZO-compressed into one block (what the snapshot stores), beside the lzop command compressing
// the same bytes at its fastest level (LZO1X-1, the same method) from a file to /dev/null. lzop
// runs as a process, so its start-up is timed as well, on an empty file, to read the peer's
// time apart from it.
#include "app/interface/tests/model_support.h"
#include "engine/groups/snapshots.h"
#include "strova/data/compression.h"
#include "testing/bench_ratio.h"
#include "testing/temp_folder.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
using Tessaline::Engine::Snapshots;

const Testing::TempFolder& Scratch()
{
    static const Testing::TempFolder folder("snapshot-bench");
    return folder;
}

struct World
{
    World() : group(rig.NewGroup(0, 0, 1, 1))
    {
        GroupTest::Fx* before = nullptr;
        for (int i = 0; i < 32; ++i)
        {
            GroupTest::Fx& fx = rig.Effect(group, ("Fx " + std::to_string(i)).c_str());
            if (before) ModelTest::Rig::Connect(group, ModelTest::Rig::Out(*before), ModelTest::Rig::In(fx));
            before = &fx;
        }
        // The bytes the snapshot compresses: its block decoded again.
        const Snapshots::Snapshot made = Snapshots::MakeSnapshot(group);
        const Strova::Array<Strova::u8> bytes = Strova::Data::Decompress(*Strova::Data::kLZO, made.state.GetView());
        raw.assign(bytes.GetData(), bytes.GetData() + bytes.GetSize());
        compressed = made.state.GetSize();
        std::ofstream(folder.Native("state.bin"), std::ios::binary)
            .write(reinterpret_cast<const char*>(raw.data()), std::streamsize(raw.size()));
        std::ofstream(folder.Native("empty.bin"), std::ios::binary);
    }
    ModelTest::Rig rig;
    ModelTest::Group& group;
    // A folder of the run, removed at exit though the fixture itself is left to the end.
    const Testing::TempFolder& folder = Scratch();
    std::vector<Strova::u8> raw;
    size_t compressed = 0;
};

World& Get()
{
    static World* world = new World();
    return *world;
}

// lzop -1 -c on the file, its output to /dev/null; started without a shell.
void Lzop(const std::string& path)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words = {"lzop", "-1", "-c", "-f", path};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, "lzop", &actions, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

void Snapshot_Ours(benchmark::State& state)
{
    World& world = Get();
    for (auto _ : state)
    {
        Snapshots::Snapshot made = Snapshots::MakeSnapshot(world.group);
        benchmark::DoNotOptimize(made.state.GetData());
    }
    state.counters["bytes"] = double(world.raw.size());
    state.counters["stored"] = double(world.compressed);
}

void Snapshot_Lzop(benchmark::State& state)
{
    World& world = Get();
    const std::string path = world.folder.Native("state.bin");
    for (auto _ : state)
        Lzop(path);
    state.counters["bytes"] = double(world.raw.size());
}

void Snapshot_LzopStartOnly(benchmark::State& state)
{
    const std::string path = Get().folder.Native("empty.bin");
    for (auto _ : state)
        Lzop(path);
}
} // namespace

int main(int argc, char** argv)
{
    Testing::Alternate({{"Snapshot_Ours", &Snapshot_Ours, {32}},
                        {"Snapshot_Lzop", &Snapshot_Lzop, {32}},
                        {"Snapshot_LzopStartOnly", &Snapshot_LzopStartOnly, {32}}},
                       [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); });
    return Testing::RunWithRatios(argc, argv);
}
