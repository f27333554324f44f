// The script bindings' heavy calls beside well-known tools doing the same work: "DecodeFormat"
// of a 1 MiB XML document beside Python's ElementTree.fromstring of the same bytes, and
// "File::Copy" of 64 MiB beside cp, and "RAZ::AddPolygon" of star polygons of 100, 1,000 and
// 10,000 vertices beside Debian's mapbox_earcut, and "CreateLayout" of a 1,000-object layout
// file beside the same tree built by native calls. Each side times its own work; the ratios
// come last.
#include "platform/startup/startup.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/vm/compiler/compiler.h"
#include "strova/vm/compiler/ide_client.h"
#include "strova/vm/context.h"
#include "strova/vm/executable.h"
#include "strova/vm/framework/data_bindings.h"
#include "strova/glx/library.h"
#include "strova/system/osx/osx_app.h"
#include "strova/vm/framework/file_bindings.h"
#include "strova/vm/framework/geometry.h"
#include "strova/vm/framework/layout.h"
#include "strova/glx/object.h"
#include "strova/vm/framework/value_types.h"
#include "strova/vm/library.h"
#include "strova/vm/library/context_link.h"
#include "strova/vm/library/core.h"
#include "strova/vm/unaligned.h"
#include "testing/bench_ratio.h"
#include "testing/python_peer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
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
// 1,000 objects: 40 groups of 24 below the root.
constexpr int kLayoutGroups = 40, kLayoutItems = 24;

// Appends whole groups until no more than 64 bytes are missing from kXmlSize, then closes the
// root. A group with a four-digit number takes 125 bytes, so the document ends within 100 bytes of
// 1 MiB, and the byte counters use its real size.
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

// The star polygon of n vertices, radii 10 and 6 in turn: simple and concave everywhere. The
// Python side makes the same one.
std::vector<float> Star(int n)
{
    std::vector<float> points;
    for (int i = 0; i < n; ++i)
    {
        // Vertex 0 lies at (10, 0) and vertex 1 at radius 6, for n = 100 at 3.6 degrees. The radii
        // alternate all the way round for an even n; with an odd one the last vertex and the first
        // would both have radius 10.
        const double angle = 2 * 3.14159265358979323846 * i / n, radius = i % 2 ? 6.0 : 10.0;
        points.push_back(static_cast<float>(radius * std::cos(angle)));
        points.push_back(static_cast<float>(radius * std::sin(angle)));
    }
    return points;
}

// A folder with the XML document and the copy's source, and a program whose functions call the
// bindings on them.
struct World
{
    // The order matters: the files come before the pool and the compiler that read them, the types
    // are bound before the program that names them is compiled, and the context has run before a
    // function is called. A folder or program that cannot be made ends the process.
    World()
    {
        // An array rather than a pointer to a literal, because mkdtemp writes the chosen name over
        // the six X characters.
        char path[] = "/tmp/strova-framework-bench-XXXXXX";
        if (!mkdtemp(path)) std::abort();
        folder = path;
        xml = MakeXml();
        std::ofstream(folder + "/doc.xml", std::ios::binary) << xml;
        {
            // The block closes the stream, which puts the last bytes in the file before either
            // side copies it.
            std::ofstream big(folder + "/big.bin", std::ios::binary);
            const std::string block(1 << 20, 'x');
            for (std::size_t i = 0; i < kCopySize / block.size(); ++i)
                big << block;
        }
        // Each function takes and returns an Object, so that Call needs one signature. Fill takes
        // 8 bytes, one point of two floats, off the front of the array per turn: 800 bytes give
        // 100 points. Triangulate works on the global polygon and merely returns its argument.
        const std::string program = "Object Decode(Object o) { return File::DecodeFormat(File::kXML, cast@Array@UInt8(o)); }\n"
                                    "Object Copy(Object o) { File::Copy(\"" + folder + "/big.bin\", \"" + folder +
                                    "/ours.bin\"); return o; }\n"
                                    "Array@RAZ::Point polygon;\n"
                                    "Object Fill(Object o) { Array@UInt8 b = cast@Array@UInt8(o); polygon.SetSize(0); RAZ::Point q;"
                                    " while (b.GetSize() > 7) { Data::Restore(b, q); polygon.Push(q); } return o; }\n"
                                    "Object Triangulate(Object o) { Array@RAZ::Point out; RAZ::AddPolygon(out, polygon); return o; }\n";
        std::ofstream(folder + "/bench.tsc") << program;
        {
            // Has to stay in step with CreateLayout_Native, which builds the same 40 groups and
            // 960 items by hand. The item names i0 to i23 repeat in each group.
            std::ofstream layout(folder + "/tree.layout");
            layout << "#propertysheet\n";
            for (int group = 0; group < kLayoutGroups; ++group)
            {
                layout << "g" << group << ": { align: top-left; flow: y, wrap;\n";
                for (int item = 0; item < kLayoutItems; ++item)
                    layout << "  i" << item << ": { align: center; position: near, far; autofit: true; };\n";
                layout << "};\n";
            }
        }
        files = File::FileSystem::Create(true);
        {
            File::FileSystem::Lock lock(*files);
            File::CreateStandardLocator()->Attach(lock, false);
        }
        pool = File::ResourcePool::Create("bench", *files);
        // The appenders tessellate into the toolkit's workspaces: its library on the platform fakes.
        Platform::Startup::SelectFakes();
        Strova::Detail::Retain<System::OSX::App>(&System::OSX::App::Acquire());
        toolkit = &RAZ::AquireLibrary(*pool, RAZ::Core::Configuration());
        environment = VM::TBindings::Create();
        // The core types come first, since DataVM::Bind builds on them. The Dynamic type it
        // returns goes on to the file bindings.
        VM::BindCore(*environment);
        FileVM::Bind(*pool, *environment, DataVM::Bind(*environment));
        GLXVM::BindGeometry(*environment, GLXVM::BindValueTypes(*environment));
        const std::string source = folder + "/bench.tsc";
        // Widening byte by byte is right only for ASCII, which the names of the folder and the
        // file are.
        const std::wstring wide(source.begin(), source.end());
        executable = VM::Compiler::Create(*pool)->Compile(
            ArrayViewOfType<const wchar_t>(wide.data(), static_cast<u32>(wide.size())), *environment, IDE::Client::GetNull());
        if (!*executable) std::abort();
        context = executable->CreateContext();
        context->Run();
        // The hashed names repeat those in the program text, so a function renamed there must be
        // renamed here as well.
        decode = VM::QueryFunction<Object&, Object&>(*executable, Djb2("Decode"), VM::kGlobal);
        copy = VM::QueryFunction<Object&, Object&>(*executable, Djb2("Copy"), VM::kGlobal);
        fill = VM::QueryFunction<Object&, Object&>(*executable, Djb2("Fill"), VM::kGlobal);
        triangulate = VM::QueryFunction<Object&, Object&>(*executable, Djb2("Triangulate"), VM::kGlobal);
        bytes = Reference<Object>(DataVM::CreateByteArray(
            context.Get(), *DataVM::GetByteArrayType(*environment),
            ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(xml.data()), static_cast<u32>(xml.size()))));
    }
    // Runs at the end of the process, since TheWorld keeps its World in a static. The path is the
    // fixed template with mkdtemp's characters, so it needs no quotes in the shell.
    ~World() { std::system(("rm -rf " + folder).c_str()); }

    // Calls the function with the argument and lets its result go.
    void Call(const VM::Detail::ScriptFunction& function, Object& argument)
    {
        // The call uses up the reference that goes onto the stack with the argument, so one is
        // added; otherwise each call would take one from the caller's object.
        argument.RetainAtomic();
        Array<u8>& stack = VM::Detail::ValueStackOf(*context);
        const u32 base = stack.GetSize();
        stack.SetSizeForOverwrite(base + 8);
        VM::Detail::Store<Object*>(stack.GetData() + base, &argument);
        // A failed call has no result to take. After a good one the result lies on top: from a
        // base of 0 the stack grows to 8 for the argument, holds the result in the same 8 bytes
        // and is back at 0 once that is popped.
        if (context->DoCall(function) && stack.GetSize() >= base + 8)
        {
            Object* result = VM::Detail::Load<Object*>(stack.GetData() + stack.GetSize() - 8);
            stack.SetSizeForOverwrite(stack.GetSize() - 8);
            result->ReleaseAtomic();
        }
    }

    // Members are destroyed from last to first, so the script array goes before its context, the
    // context before its executable, and the VM's library last.
    Reference<VM::Library> library = VM::AquireLibrary();
    std::string folder;
    std::string xml;
    Reference<File::FileSystem> files;
    Reference<File::ResourcePool> pool;
    Reference<RAZ::Library> toolkit;
    Reference<VM::TBindings> environment;
    Reference<VM::Executable> executable;
    Reference<VM::Context> context;
    const VM::Detail::ScriptFunction* decode = nullptr;
    const VM::Detail::ScriptFunction* copy = nullptr;
    const VM::Detail::ScriptFunction* fill = nullptr;
    const VM::Detail::ScriptFunction* triangulate = nullptr;
    Reference<Object> bytes;
};

World& TheWorld()
{
    static World world;
    return world;
}

template <class F> void Timed(benchmark::State& state, F&& work)
{
    // Each iteration reports its own seconds, which count only for benchmarks registered with
    // UseManualTime. Work done before the call to Timed is left out.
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
    // Call releases the decoded tree within the timed part; the Python side likewise drops its
    // tree before it reads the clock again.
    Timed(state, [&] { w.Call(*w.decode, *w.bytes); });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.xml.size()));
}

void Decode_ElementTree(benchmark::State& state)
{
    // The file is read before the loop, so the disk stays out of the figure. A line on stdin is
    // just the signal to start, its text unread. The flush is needed because a piped stdout holds
    // output back while the peer waits.
    static const char kScript[] = "import sys, time, xml.etree.ElementTree as ET\n"
                                  "data = open(sys.argv[1], 'rb').read()\n"
                                  "for line in sys.stdin:\n"
                                  "    start = time.perf_counter()\n"
                                  "    ET.fromstring(data)\n"
                                  "    sys.stdout.write('%.9f\\n' % (time.perf_counter() - start))\n"
                                  "    sys.stdout.flush()\n";
    // Static, so that one interpreter serves the whole benchmark and its start and imports are not
    // timed.
    static Testing::PythonPeer peer(kScript, TheWorld().folder + "/doc.xml");
    for (auto _ : state)
    {
        const double seconds = peer.Time("t");
        // A negative time means no answer. SkipWithError does not leave the loop by itself, hence
        // the break.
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
    // The figure includes starting the process and waiting for its end. A status other than 0
    // covers an error code as well as death by a signal.
    Timed(state, [&] {
        char* argv[] = {const_cast<char*>("cp"), const_cast<char*>(from.c_str()), const_cast<char*>(to.c_str()), nullptr};
        pid_t child = 0;
        int status = 0;
        if (posix_spawnp(&child, "cp", nullptr, nullptr, argv, environ) != 0 || waitpid(child, &status, 0) < 0 || status != 0)
            state.SkipWithError("cp did not copy");
    });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCopySize));
}
void AddPolygon_Ours(benchmark::State& state)
{
    World& w = TheWorld();
    // The script's global polygon is filled before timing begins, and the timed calls find it
    // there. 100 vertices are 200 floats, or 800 bytes.
    const std::vector<float> star = Star(static_cast<int>(state.range(0)));
    Reference<Object> points(DataVM::CreateByteArray(
        w.context.Get(), *DataVM::GetByteArrayType(*w.environment),
        ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(star.data()), static_cast<u32>(star.size() * sizeof(float)))));
    w.Call(*w.fill, *points);
    Timed(state, [&] { w.Call(*w.triangulate, *w.bytes); });
}

void AddPolygon_Earcut(benchmark::State& state)
{
    // The line carries the vertex count, and the array is ready before the clock starts. The
    // points become 32-bit floats as in Star; rings holds the end index of each ring, here n for
    // the single outline.
    static const char kScript[] = "import sys, time, math, numpy, mapbox_earcut\n"
                                  "for line in sys.stdin:\n"
                                  "    n = int(line)\n"
                                  "    v = numpy.array([[(6.0 if i % 2 else 10.0) * math.cos(2 * math.pi * i / n),"
                                  " (6.0 if i % 2 else 10.0) * math.sin(2 * math.pi * i / n)] for i in range(n)],"
                                  " dtype=numpy.float32)\n"
                                  "    rings = numpy.array([n], dtype=numpy.uint32)\n"
                                  "    start = time.perf_counter()\n"
                                  "    mapbox_earcut.triangulate_float32(v, rings)\n"
                                  "    sys.stdout.write('%.9f\\n' % (time.perf_counter() - start))\n"
                                  "    sys.stdout.flush()\n";
    static Testing::PythonPeer peer(kScript, "");
    const std::string request = std::to_string(state.range(0));
    for (auto _ : state)
    {
        const double seconds = peer.Time(request.c_str());
        if (seconds < 0)
        {
            state.SkipWithError("/usr/bin/python3 with mapbox_earcut did not answer: run scripts/setup "
                                "(packages python3-numpy, python3-mapbox-earcut)");
            break;
        }
        state.SetIterationTime(seconds);
    }
}
void CreateLayout_Ours(benchmark::State& state)
{
    World& w = TheWorld();
    const std::string path = w.folder + "/tree.layout";
    const std::wstring wide(path.begin(), path.end());
    const Array<wchar_t> name(ArrayViewOfType<const wchar_t>(wide.data(), static_cast<u32>(wide.size())));
    Timed(state, [&] {
        Reference<RAZ::Object> root = GLXVM::CreateLayout(*w.context, name);
        root->Clear();
    });
}

// The same tree by the calls the layout reader makes.
void CreateLayout_Native(benchmark::State& state)
{
    // Called for its effect: the toolkit's library must be there before an object is made, and
    // setting it up must not fall in the timed part.
    TheWorld();
    Timed(state, [&] {
        Reference<RAZ::Object> root(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        for (int group = 0; group < kLayoutGroups; ++group)
        {
            Reference<RAZ::Object> g(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
            // The calls follow the layout text in World property by property, two for a group and
            // three for an item.
            g->SetAlignment(1, 0, 0);
            g->SetFlow(9);
            g->SetID(Key(std::string_view("g" + std::to_string(group))));
            g->SetParent(*root);
            for (int item = 0; item < kLayoutItems; ++item)
            {
                Reference<RAZ::Object> i(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
                i->SetAlignment(1, 1, 1);
                i->SetAlignment(1, 0, 2);
                i->EnableAutoFit(true, true, true);
                i->SetID(Key(std::string_view("i" + std::to_string(item))));
                i->SetParent(*g);
            }
        }
        root->Clear();
    });
}
} // namespace

// UseManualTime makes the library take the reported times instead of its own clock. The argument
// is the vertex count.
BENCHMARK(AddPolygon_Ours)->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(AddPolygon_Earcut)->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
// The decoding and copying functions do not read the argument; it puts the size in the benchmark's
// name, as in Decode_Ours/1048576.
BENCHMARK(Decode_Ours)->Arg(kXmlSize)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Decode_ElementTree)->Arg(kXmlSize)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Copy_Ours)->Arg(kCopySize)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Copy_Cp)->Arg(kCopySize)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK(CreateLayout_Ours)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(CreateLayout_Native)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv) { return Testing::RunWithRatios(argc, argv); }
