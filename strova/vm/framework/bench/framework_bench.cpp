// The script bindings' heavy calls beside well-known tools doing the same work: "DecodeFormat"
// of a 1 MiB XML document beside Python's ElementTree.fromstring of the same bytes, and
// "File::Copy" of 64 MiB beside cp. Each side times its own work; the ratios come last.
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/vm/compiler/compiler.h"
#include "strova/vm/compiler/ide_client.h"
#include "strova/vm/context.h"
#include "strova/vm/executable.h"
#include "strova/vm/framework/data_bindings.h"
#include "strova/vm/framework/file_bindings.h"
#include "strova/vm/library.h"
#include "strova/vm/library/context_link.h"
#include "strova/vm/library/core.h"
#include "strova/vm/unaligned.h"
#include "testing/bench_ratio.h"
#include "testing/python_peer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
using namespace Strova;

constexpr std::size_t kXmlSize = 1 << 20;
constexpr std::size_t kCopySize = 64u << 20;

std::string MakeXml()
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<instrument name=\"Generated\">\n";
    for (int i = 0; xml.size() < kXmlSize - 64; ++i)
    {
        const std::string n = std::to_string(i);
        xml += "\t<group name=\"Layer " + n + "\" volume='-6.0' pan=\"0\">\n\t\t<zone file=\"samples/C3_" + n +
               ".wav\" root=\"48\" low='45' high=\"50\"/>\n\t</group>\n";
    }
    return xml + "</instrument>\n";
}

// A folder with the XML document and the copy's source, and a program whose functions call the
// bindings on them.
struct World
{
    World()
    {
        char path[] = "/tmp/strova-framework-bench-XXXXXX";
        if (!mkdtemp(path)) std::abort();
        folder = path;
        xml = MakeXml();
        std::ofstream(folder + "/doc.xml", std::ios::binary) << xml;
        {
            std::ofstream big(folder + "/big.bin", std::ios::binary);
            const std::string block(1 << 20, 'x');
            for (std::size_t i = 0; i < kCopySize / block.size(); ++i)
                big << block;
        }
        const std::string program = "Object Decode(Object o) { return File::DecodeFormat(File::kXML, cast@Array@UInt8(o)); }\n"
                                    "Object Copy(Object o) { File::Copy(\"" + folder + "/big.bin\", \"" + folder +
                                    "/ours.bin\"); return o; }\n";
        std::ofstream(folder + "/bench.tsc") << program;
        files = File::FileSystem::Create(true);
        {
            File::FileSystem::Lock lock(*files);
            File::CreateStandardLocator()->Attach(lock, false);
        }
        pool = File::ResourcePool::Create("bench", *files);
        environment = VM::TBindings::Create();
        VM::BindCore(*environment);
        FileVM::Bind(*pool, *environment, DataVM::Bind(*environment));
        const std::string source = folder + "/bench.tsc";
        const std::wstring wide(source.begin(), source.end());
        executable = VM::Compiler::Create(*pool)->Compile(
            ArrayViewOfType<const wchar_t>(wide.data(), static_cast<u32>(wide.size())), *environment, IDE::Client::GetNull());
        if (!*executable) std::abort();
        context = executable->CreateContext();
        context->Run();
        decode = VM::QueryFunction<Object&, Object&>(*executable, Djb2("Decode"), VM::kGlobal);
        copy = VM::QueryFunction<Object&, Object&>(*executable, Djb2("Copy"), VM::kGlobal);
        bytes = Reference<Object>(DataVM::CreateByteArray(
            context.Get(), *DataVM::GetByteArrayType(*environment),
            ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(xml.data()), static_cast<u32>(xml.size()))));
    }
    ~World() { std::system(("rm -rf " + folder).c_str()); }

    // Calls the function with the argument and lets its result go.
    void Call(const VM::Detail::ScriptFunction& function, Object& argument)
    {
        argument.RetainAtomic();
        Array<u8>& stack = VM::Detail::ValueStackOf(*context);
        const u32 base = stack.GetSize();
        stack.SetSizeForOverwrite(base + 8);
        VM::Detail::Store<Object*>(stack.GetData() + base, &argument);
        if (context->DoCall(function) && stack.GetSize() >= base + 8)
        {
            Object* result = VM::Detail::Load<Object*>(stack.GetData() + stack.GetSize() - 8);
            stack.SetSizeForOverwrite(stack.GetSize() - 8);
            result->ReleaseAtomic();
        }
    }

    Reference<VM::Library> library = VM::AquireLibrary();
    std::string folder;
    std::string xml;
    Reference<File::FileSystem> files;
    Reference<File::ResourcePool> pool;
    Reference<VM::TBindings> environment;
    Reference<VM::Executable> executable;
    Reference<VM::Context> context;
    const VM::Detail::ScriptFunction* decode = nullptr;
    const VM::Detail::ScriptFunction* copy = nullptr;
    Reference<Object> bytes;
};

World& TheWorld()
{
    static World world;
    return world;
}

template <class F> void Timed(benchmark::State& state, F&& work)
{
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void Decode_Ours(benchmark::State& state)
{
    World& w = TheWorld();
    Timed(state, [&] { w.Call(*w.decode, *w.bytes); });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.xml.size()));
}

void Decode_ElementTree(benchmark::State& state)
{
    static const char kScript[] = "import sys, time, xml.etree.ElementTree as ET\n"
                                  "data = open(sys.argv[1], 'rb').read()\n"
                                  "for line in sys.stdin:\n"
                                  "    start = time.perf_counter()\n"
                                  "    ET.fromstring(data)\n"
                                  "    sys.stdout.write('%.9f\\n' % (time.perf_counter() - start))\n"
                                  "    sys.stdout.flush()\n";
    static Testing::PythonPeer peer(kScript, TheWorld().folder + "/doc.xml");
    for (auto _ : state)
    {
        const double seconds = peer.Time("t");
        if (seconds < 0)
        {
            state.SkipWithError("/usr/bin/python3 did not answer: run scripts/setup (package python3)");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TheWorld().xml.size()));
}

void Copy_Ours(benchmark::State& state)
{
    World& w = TheWorld();
    Timed(state, [&] { w.Call(*w.copy, *w.bytes); });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCopySize));
}

void Copy_Cp(benchmark::State& state)
{
    const std::string from = TheWorld().folder + "/big.bin", to = TheWorld().folder + "/cp.bin";
    Timed(state, [&] {
        char* argv[] = {const_cast<char*>("cp"), const_cast<char*>(from.c_str()), const_cast<char*>(to.c_str()), nullptr};
        pid_t child = 0;
        int status = 0;
        if (posix_spawnp(&child, "cp", nullptr, nullptr, argv, environ) != 0 || waitpid(child, &status, 0) < 0 || status != 0)
            state.SkipWithError("cp did not copy");
    });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCopySize));
}
} // namespace

BENCHMARK(Decode_Ours)->Arg(kXmlSize)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Decode_ElementTree)->Arg(kXmlSize)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Copy_Ours)->Arg(kCopySize)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Copy_Cp)->Arg(kCopySize)->UseManualTime()->Unit(benchmark::kMillisecond);

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv) { return Testing::RunWithRatios(argc, argv); }
