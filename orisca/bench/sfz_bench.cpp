// Reading generated SFZ instruments of 10 000 and 50 000 regions, beside a Python parse of the
// same text (headers and opcodes cut by regular expressions into lists of dictionaries). The
// Python side runs as a child of this program and times only its parse, which this program
// reports as the iteration time. The regions share one sample, so the text is what is timed.
// Then the import of one group of 4096 to 65535 regions into an engine's zones, and the same
// 655-region instrument imported into one engine a thousand times over.
#include "engine/legacy_services.h"
#include "orisca/engine_impl.h"
#include "orisca/sfz.h"
#include "sampler_v3/component.h"
#include "strova/file/resource_pool.h"
#include "zove/network.h"
#include "testing/bench_ratio.h"
#include "testing/python_peer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <time.h>
#include <unistd.h>

namespace
{
using Strova::u32;
using Strova::u8;

std::string Folder()
{
    static const std::string folder = []
    {
        char path[] = "/tmp/orisca-bench-sfz-XXXXXX";
        return std::string(::mkdtemp(path) ? path : "");
    }();
    return folder;
}

std::string MakeInstrument(u32 regions)
{
    std::string text = "<control> default_path=./\n<global> polyphony=64\n";
    u32 state = 12345;
    auto next = [&state](u32 n) { return ((state = state * 1103515245u + 12345u) >> 8) % n; };
    for (u32 i = 0; i < regions; ++i)
    {
        if (i % 32 == 0)
            text += "<group> volume=-" + std::to_string(next(12)) + " ampeg_release=0." + std::to_string(next(9)) +
                    " tune=" + std::to_string(next(50)) + " // layer\n";
        const u32 low = next(120);
        text += "<region> sample=k60.wav lokey=" + std::to_string(low) + " hikey=" + std::to_string(low + next(8)) +
                " pitch_keycenter=c" + std::to_string(next(8)) + " lovel=" + std::to_string(next(64)) +
                " hivel=127 volume=-3.5 offset=" + std::to_string(next(100)) +
                " loop_mode=loop_continuous loop_start=200 loop_end=" + std::to_string(400 + next(400)) + "\n";
    }
    return text;
}

const std::string& Instrument(u32 regions)
{
    static std::map<u32, std::string> made;
    std::string& text = made[regions];
    if (text.empty())
    {
        text = MakeInstrument(regions);
        std::ofstream(Folder() + "/i" + std::to_string(regions) + ".sfz", std::ios::binary) << text;
    }
    return text;
}

// The sample library over a file system that reads from disk.
struct World
{
    World()
        : files(Strova::File::FileSystem::Create(false)),
          pool(Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("bench"), *files))
    {
        {
            Strova::File::FileSystem::Lock lock(*files);
            disk->Attach(lock, true);
        }
        library = DSP::AquireLibrary(*pool, &DSP::Sample::Create);
        // One second of silence as a 16-bit mono WAV.
        const u32 frames = 44100;
        std::string wav = "RIFF";
        auto put = [&wav](u32 v, u32 n) { for (u32 i = 0; i < n; ++i) wav.push_back(char((v >> (8 * i)) & 0xFF)); };
        put(36 + 2 * frames, 4);
        wav += "WAVEfmt ";
        put(16, 4), put(1, 2), put(1, 2), put(44100, 4), put(88200, 4), put(2, 2), put(16, 2);
        wav += "data";
        put(2 * frames, 4);
        wav.append(2 * frames, '\0');
        std::ofstream(Folder() + "/k60.wav", std::ios::binary) << wav;
    }

    Strova::Reference<Strova::File::FileSystem> files;
    Strova::Reference<Strova::File::ResourcePool> pool;
    Strova::Reference<Strova::File::FileSystem::Locator> disk = Strova::File::CreateStandardLocator();
    Strova::Reference<Strova::Object> library;
};

void Read_Ours(benchmark::State& state)
{
    static World world;
    const u32 regions = static_cast<u32>(state.range(0));
    const std::string& text = Instrument(regions);
    const std::string path = Folder() + "/i" + std::to_string(regions) + ".sfz";
    const Strova::Array<wchar_t> wide(Strova::ArrayViewOfType<const wchar_t>(std::wstring(path.begin(), path.end())));
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        {
            Strova::File::InStream stream = Strova::File::ReadMemory(
                Strova::ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(text.data()), u32(text.size())));
            const OriscaX::SFZ sfz(wide.GetView(), stream, *world.files);
            if (sfz.GetNumGroup() == 0) state.SkipWithError("nothing was read");
            benchmark::DoNotOptimize(sfz.groups.GetData());
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * regions));
}

// One group of the given regions, each on the shared sample.
std::string MakeOneGroup(u32 regions)
{
    std::string text = "<control> default_path=./\n<group> volume=-3\n";
    for (u32 i = 0; i < regions; ++i)
        text += "<region> sample=k60.wav lokey=" + std::to_string(i % 128) + " hikey=" + std::to_string(i % 128) + "\n";
    return text;
}

// An engine in a network, as an instrument's import fills it.
struct Engine
{
    Engine()
    {
        Tessaline::Engine::InstallLegacyServices();
        network = new (Strova::Detail::Heap()) Zove::Network(*world.pool);
        Zove::AquireLibrary(*world.pool);
        engine = OriscaX::Engine::Create(*network);
        engine->Attach(network->GetRoot().GetOwnAccess());
    }
    ~Engine()
    {
        engine->Detach(network->GetRoot().GetOwnAccess());
        engine = nullptr;
        network = nullptr;
    }
    World world;
    Strova::Reference<Zove::Network, false> network;
    Strova::Reference<OriscaX::Engine, false> engine;
};

// The regions read, then made into one group's zones: the time should grow with the regions.
void Import_Ours(benchmark::State& state)
{
    static Engine* rig = new Engine();
    const u32 regions = static_cast<u32>(state.range(0));
    const std::string text = MakeOneGroup(regions);
    const std::string path = Folder() + "/g" + std::to_string(regions) + ".sfz";
    const Strova::Array<wchar_t> wide(Strova::ArrayViewOfType<const wchar_t>(std::wstring(path.begin(), path.end())));
    Strova::File::InStream stream = Strova::File::ReadMemory(
        Strova::ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(text.data()), u32(text.size())));
    const OriscaX::SFZ sfz(wide.GetView(), stream, *rig->world.files);
    SamplerV3::ComponentImpl& component = rig->engine->GetComponent();
    for (auto _ : state)
    {
        component.Clear();
        OriscaX::Convert(sfz, component);
        if (component.groups.GetFirst()->zones.GetCount() != regions) state.SkipWithError("zones lost");
    }
    component.Clear();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * regions));
}

// The resident set of this process in MiB, from /proc/self/statm; 0 when it cannot be read.
double ResidentMiB()
{
    long pages = 0, resident = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    const bool read = std::fscanf(statm, "%ld %ld", &pages, &resident) == 2;
    std::fclose(statm);
    return read ? double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// The calling thread's processor time in seconds.
double ThreadSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The same 655-region instrument imported into one engine a thousand times, as a user trying it
// again and again: the last imports should cost what the first did, and memory should stop
// growing once the undo history is full. Reported: the first and the thousandth import, the
// means of the first and last ten and their ratio, the resident set after the first and the
// thousandth import and its growth over the whole run and over the second half, and the undo
// history's bytes beside its limit, and the group objects alive at the end. Argument 1: the
// engine is played (active in the network, as an instrument wired to the output) and an audio
// block runs after each import; 0: an engine outside the played network, which the network's
// compile never reaches. Either way each refresh frees the groups an import replaced once
// nothing holds them.
void Reimport_Ours(benchmark::State& state)
{
    constexpr u32 kRegions = 655, kImports = 1000, kWindow = 10;
    Instrument(kRegions);
    const std::string path = Folder() + "/i" + std::to_string(kRegions) + ".sfz";
    const std::wstring widePath(path.begin(), path.end());
    for (auto _ : state)
    {
        Engine rig;
        rig.network->SetVariable(Zove::kBufferSize, 64u);
        rig.engine->ForceActive(state.range(0) != 0);
        double first = 0, last = 0, firstOne = 0, lastOne = 0, residentFirst = 0, residentHalf = 0, residentLast = 0;
        // The thread's own time too: on a loaded machine the wall clock counts waits for the core.
        double firstCpu = 0, lastCpu = 0;
        for (u32 i = 0; i < kImports; ++i)
        {
            Strova::Array<wchar_t> error;
            const auto start = std::chrono::steady_clock::now();
            const double startCpu = ThreadSeconds();
            const bool read = rig.engine->OnImport(Strova::ArrayViewOfType<const wchar_t>(widePath.c_str()), error);
            rig.network->Refresh();
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const double cpu = ThreadSeconds() - startCpu;
            if (!read)
            {
                state.SkipWithError("the instrument was not imported");
                return;
            }
            // The audio thread's next block takes the new snapshot, so the refresh after can let
            // the one before go.
            rig.network->Process(64);
            if (i < kWindow) first += seconds, firstCpu += cpu;
            if (i >= kImports - kWindow) last += seconds, lastCpu += cpu;
            if (i == 0) firstOne = seconds, residentFirst = ResidentMiB();
            if (i == kImports / 2 - 1) residentHalf = ResidentMiB();
            if (i == kImports - 1) lastOne = seconds, residentLast = ResidentMiB();
        }
        state.counters["first_ms"] = firstOne * 1000;
        state.counters["last_ms"] = lastOne * 1000;
        state.counters["first10_ms"] = first * 1000 / kWindow;
        state.counters["last10_ms"] = last * 1000 / kWindow;
        state.counters["last_over_first"] = last / first;
        state.counters["first10_cpu_ms"] = firstCpu * 1000 / kWindow;
        state.counters["last10_cpu_ms"] = lastCpu * 1000 / kWindow;
        state.counters["last_over_first_cpu"] = lastCpu / firstCpu;
        state.counters["rss_first_MiB"] = residentFirst;
        state.counters["rss_last_MiB"] = residentLast;
        state.counters["rss_growth_MiB"] = residentLast - residentFirst;
        // None to speak of once what the imports keep is bounded.
        state.counters["rss_second_half_MiB"] = residentLast - residentHalf;
        state.counters["undo_MiB"] = rig.network->GetByteSize() / (1024.0 * 1024.0);
        state.counters["undo_limit_MiB"] = rig.network->GetCapacity() / (1024.0 * 1024.0);
        const SamplerV3::ComponentImpl& component = rig.engine->GetComponent();
        state.counters["groups_live"] = component.groupIdUses->Live();
        state.counters["groups_removed"] = component.discardedGroups.GetCount();
    }
}

// Python with the instrument loaded, parsing it once per request and answering the seconds.
const char kPythonParse[] = "import re, sys, time\n"
                            "data = open(sys.argv[1], 'rb').read().decode('utf-8', 'replace')\n"
                            "header = re.compile(r'<(\\w+)>')\n"
                            "opcode = re.compile(r'(\\w+)=(.*?)(?=\\s+\\w+=|\\s*$)')\n"
                            "comment = re.compile(r'//[^\\n]*|/\\*.*?\\*/', re.S)\n"
                            "def parse(text):\n"
                            "    text = comment.sub(' ', text)\n"
                            "    parts = header.split(text)\n"
                            "    sections = []\n"
                            "    for i in range(1, len(parts), 2):\n"
                            "        sections.append((parts[i], dict(opcode.findall(' '.join(parts[i + 1].split())))))\n"
                            "    return sections\n"
                            "for line in sys.stdin:\n"
                            "    start = time.perf_counter()\n"
                            "    parse(data)\n"
                            "    sys.stdout.write('%.9f\\n' % (time.perf_counter() - start))\n"
                            "    sys.stdout.flush()\n";

void Read_Python(benchmark::State& state)
{
    const u32 regions = static_cast<u32>(state.range(0));
    static std::map<u32, std::unique_ptr<Testing::PythonPeer>> children;
    std::unique_ptr<Testing::PythonPeer>& python = children[regions];
    if (!python)
    {
        Instrument(regions);
        python = std::make_unique<Testing::PythonPeer>(kPythonParse, Folder() + "/i" + std::to_string(regions) + ".sfz");
    }
    for (auto _ : state)
    {
        const double seconds = python->Time("p");
        if (seconds < 0)
        {
            state.SkipWithError("/usr/bin/python3 did not answer: run scripts/setup (package python3)");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * regions));
}
} // namespace

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv)
{
    for (const long regions : {10000L, 50000L})
        Testing::Alternate({{"Read_Ours", &Read_Ours, {regions}}, {"Read_Python", &Read_Python, {regions}}},
                           [](benchmark::internal::Benchmark* b) { b->UseManualTime()->Unit(benchmark::kMillisecond); });
    for (const long regions : {4096L, 16384L, 65535L})
        Testing::Alternate({{"Import_Ours", &Import_Ours, {regions}}},
                           [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); });
    benchmark::RegisterBenchmark("Reimport_Ours", &Reimport_Ours)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
    const int status = Testing::RunWithRatios(argc, argv);
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
    return status;
}
