// Reading and compiling a 200 kB style sheet, beside rapidjson parsing JSON of the same size
// and shape (objects of objects holding number lists, words and strings).
#include "strova/glx/style_sheet.h"
#include "strova/vm/compiler/ide_client.h"
#include "testing/bench_ratio.h"
#include "testing/raz_world.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <string>

using namespace Strova;
using namespace Strova::RAZ;

namespace
{
// Both texts grow in one loop, block by block, so the two parsers meet the same number of objects
// with the same names and values. The sheet's length ends the loop, whatever the JSON's is by
// then.
struct Texts
{
    std::string sheet, json;
    Texts()
    {
        sheet = "#propertysheet\n";
        json = "{";
        for (int i = 0; sheet.size() < 200000; ++i)
        {
            const std::string n = std::to_string(i);
            sheet += "Block" + n + ": {\n  margin: 1,2,3,4;\n  size: \"@104,28\";\n  render: x4;\n  bg: [ \"Fill(colour: 64; corner: 2)\" ];\n  item: { padding: 4; bg-colour: 255,0,0; };\n};\n";
            // JSON allows no comma after the last member, so the comma goes before each block but
            // block 0.
            json += std::string(i ? "," : "") + "\"Block" + n +
                    "\": {\"margin\": [1,2,3,4], \"size\": \"@104,28\", \"render\": \"x4\", \"bg\": [\"Fill(colour: 64; corner: 2)\"], \"item\": {\"padding\": [4], \"bg-colour\": [255,0,0]}}";
        }
        json += "}";
    }
};
const Texts& GetTexts()
{
    static const Texts texts;
    return texts;
}

class TextLocator final : public File::FileSystem::Locator
{
public:
    TextLocator() : Locator(Key("bench")) {}
    // Answers whatever name is asked for with the one generated sheet, whose bytes belong to the
    // static Texts and so outlive the stream.
    bool OnOpen(Array<wchar_t>&, File::InStream& stream, u64&) const override
    {
        const std::string& t = GetTexts().sheet;
        stream = File::ReadMemory(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(t.data()), static_cast<u32>(t.size())));
        return true;
    }
};

// Compiles the top-level blocks and their direct children; this walk itself goes no deeper, so it
// does not visit the padding inside item.
void CompileAll(const Style& root)
{
    for (const Style* s = root.firstChild; s; s = s->next)
    {
        Reference<RAZ::Detail::CStyle, false> compiled(&RAZ::Detail::CStyle::Create(*s));
        for (const Style* c = s->firstChild; c; c = c->next)
            Reference<RAZ::Detail::CStyle, false> inner(&RAZ::Detail::CStyle::Create(*c));
    }
}

void Sheet_Ours(benchmark::State& state)
{
    Testing::Raz::World& world = Testing::Raz::World::Get();
    // The library calls a benchmark function several times while it settles the iteration count;
    // the static keeps the locator attached once.
    static bool attached = []
    {
        Reference<TextLocator> locator(new (*Strova::Detail::kStandardAllocator) TextLocator());
        File::FileSystem::Lock lock(*Testing::Raz::World::Get().fileSystem);
        locator->Attach(lock, false);
        return true;
    }();
    (void)attached;
    for (auto _ : state)
    {
        StyleSheet& sheet = RAZ::Detail::RetrieveStyleSheet(*world.pool, ArrayViewOfType<const wchar_t>(L"bench.txt"), 1.0f,
                                                       IDE::Client::GetNull());
        // Comes before the clear below, since sheet refers to an object the pool may drop there.
        // The clear sits inside the timed loop, so that the next pass asks a pool emptied of style
        // sheets.
        CompileAll(sheet);
        File::FileSystem::Lock lock(*world.fileSystem);
        world.pool->Clear(lock, Data::Detail::TypeIndexOf<StyleSheet>());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(GetTexts().sheet.size()));
}

void Sheet_RapidJSON(benchmark::State& state)
{
    const std::string& json = GetTexts().json;
    for (auto _ : state)
    {
        // A new document for each pass, so its allocations and their release are timed with the
        // parsing.
        rapidjson::Document document;
        document.Parse(json.c_str(), json.size());
        benchmark::DoNotOptimize(document.MemberCount());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(json.size()));
}
} // namespace

int main(int argc, char** argv)
{
    // Neither function reads the argument 200; the amount of text comes from Texts.
    Testing::Alternate({{"Sheet_Ours", &Sheet_Ours, {200}}, {"Sheet_RapidJSON", &Sheet_RapidJSON, {200}}},
                       [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); });
    return Testing::RunWithRatios(argc, argv);
}
