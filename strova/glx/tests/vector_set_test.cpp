// Vector set files from a Python writer, and the compiler's shapes through recording graphics.
#include "strova/glx/tests/sheet_fixture.h"
#include "strova/glx/vector_set.h"
#include "testing/memory_file.h"
#include "testing/tool_runner.h"
#include "testing/source_dir.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace RazTest
{
namespace
{
using namespace Strova::RAZ::Detail;
using Testing::RecordingRenderer;
using Bytes = std::vector<unsigned char>;

// Files the writer makes: each line of the script's output is a name and the file in hex.
std::map<std::string, Bytes> WriteFiles(const std::string& body)
{
    const std::string out = Testing::PythonOutput("import sys, runpy\n"
                                                  "v = runpy.run_path('" + std::string(Testing::SourceDir()) +
                                                  "/strova/glx/tests/vector_file.py')\n"
                                                  "def emit(name, data): print(name, data.hex())\n" +
                                                  body);
    std::map<std::string, Bytes> files;
    std::istringstream lines(out);
    std::string name, hex;
    while (lines >> name >> hex)
    {
        Bytes bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(u8(std::stoi(hex.substr(i, 2), nullptr, 16)));
        files[name] = bytes;
    }
    return files;
}

File::InStream StreamOf(const Bytes& bytes)
{
    Reference<System::File> file(new (*Strova::Detail::kStandardAllocator) Testing::MemoryFile(bytes));
    return File::InStream(file, bytes.size());
}

// The points of each graphic the renderer made, by id.
std::map<int, std::vector<System::Point<float>>> Made()
{
    std::map<int, std::vector<System::Point<float>>> made;
    for (const Testing::RenderCall& c : RecordingRenderer::Calls())
        if (c.what == "CreatePrimitives") made[c.target] = c.points;
    return made;
}

// What the graphic draws: each part's points and alpha, drawn at alpha 0.5.
struct Drawn
{
    std::vector<System::Point<float>> points;
    float alpha;
};
std::vector<Drawn> Draw(const System::Graphic& graphic)
{
    const auto made = Made();
    const std::size_t from = RecordingRenderer::Calls().size();
    graphic.Render(System::Transform(), System::Colour{1.0f, 1.0f, 1.0f, 0.5f});
    std::vector<Drawn> drawn;
    for (std::size_t i = from; i < RecordingRenderer::Calls().size(); ++i)
    {
        const Testing::RenderCall& c = RecordingRenderer::Calls()[i];
        drawn.push_back({made.count(c.target) ? made.at(c.target) : std::vector<System::Point<float>>{}, c.colour.alpha});
    }
    return drawn;
}

std::string Describe(const std::vector<Drawn>& drawn)
{
    std::ostringstream s;
    for (const Drawn& d : drawn)
    {
        s << "[" << d.alpha;
        for (const auto& p : d.points) s << " " << p.x << "," << p.y;
        s << "]";
    }
    return s.str();
}

// Every image of the set: key, size and what its graphic draws.
std::string Describe(const ImageSet& set)
{
    std::ostringstream s;
    for (const auto& item : set.GetValue())
        s << item.key.value << " " << item.value->size.width << "x" << item.value->size.height << " "
          << (item.value->canvas == &System::NullCanvas::null.Get()) << Describe(Draw(*item.value->graphic)) << "\n";
    return s.str();
}

struct Box
{
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
};
Box BoxOf(const std::vector<System::Point<float>>& points)
{
    Box b;
    for (const auto& p : points)
    {
        b.x0 = std::min(b.x0, p.x);
        b.y0 = std::min(b.y0, p.y);
        b.x1 = std::max(b.x1, p.x);
        b.y1 = std::max(b.y1, p.y);
    }
    return b;
}

class VectorSets : public SheetFixture
{
protected:
    Reference<Strova::Object> compiler{new (*Strova::Detail::kStandardAllocator) VectorCompiler()};
    void TearDown() override
    {
        compiler = Reference<Strova::Object>();
        SheetFixture::TearDown();
    }

    // The record from name, text pairs.
    static ShapeRecord Record(std::initializer_list<std::pair<const char*, const char*>> properties)
    {
        ShapeRecord r;
        for (const auto& [k, v] : properties) r.Insert(Key(std::string_view(k)), ByteView(v, u32(std::strlen(v))));
        return r;
    }
    Reference<System::Graphic> Compile(std::vector<ShapeRecord> list, Size design = Size(20, 20))
    {
        Array<ShapeRecord> records;
        for (ShapeRecord& r : list) records.Push(std::move(r));
        return Reference<System::Graphic>(&CompileVector(*compiler, design, records));
    }
    std::vector<Drawn> Shape(std::initializer_list<std::pair<const char*, const char*>> properties)
    {
        return Draw(*Compile({Record(properties)}));
    }
};

TEST_F(VectorSets, FilesLoadAndDamagedOnesEndQuietly)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("lzo", "python3-lzo"));
    const auto files = WriteFiles(
        "icons = [('play', 20, 20, [[('type', 'Fill'), ('size', '12'), ('align', 'centre')]]),\n"
        "         ('blank', 16, 24, []),\n"
        "         ('stop', 24, 24, [[('type', 'Border'), ('indent', '2')], [('type', 'TriangleFill')]])]\n"
        "emit('base', v['file_bytes'](icons))\n"
        "emit('v7', v['file_bytes'](icons, version=7))\n"
        "emit('upper', v['file_bytes'](icons, upper=0xDEADBEEF))\n"
        "emit('other', v['file_bytes'](icons, type_key=v['djb2']('Bitmap')))\n"
        "emit('cut', v['file_bytes'](icons, cut=len(v['payload'](icons)) - 5))\n"
        "emit('zero', v['file_bytes']([('z', 0, 20, [[('type', 'Fill')]]), ('n', float('nan'), 4, [[('type', 'Fill')]])]))\n"
        "emit('declared0', v['file_bytes'](icons, declared=0))\n"
        "emit('sixteen', v['file_bytes'](icons)[:16])\n"
        "emit('garbage', v['file_bytes'](icons)[:16] + bytes(range(40)))\n");
    ASSERT_EQ(files.size(), 9u);
    struct Result
    {
        std::string text;
        u64 remaining;
        u32 count;
    };
    auto load = [&](const char* name) {
        File::InStream stream = StreamOf(files.at(name));
        Reference<ImageSet> set = OpenVectorSet(*compiler, stream);
        return Result{Describe(*set), stream.remaining, set->GetValue().GetSize()};
    };
    const Result base = load("base");
    ASSERT_EQ(base.count, 3u);
    EXPECT_EQ(base.remaining, 0u);
    for (const char* same : {"v7", "upper"})
    {
        SCOPED_TRACE(same);
        EXPECT_EQ(load(same).text, base.text);
    }
    // Found by the djb2 key of the name, at the design size, with no canvas.
    File::InStream stream = StreamOf(files.at("base"));
    Reference<ImageSet> set = OpenVectorSet(*compiler, stream);
    const auto* play = set->GetValue().SearchValue(Key("play"));
    ASSERT_NE(play, nullptr);
    EXPECT_EQ((*play)->canvas, &System::NullCanvas::null.Get());
    EXPECT_EQ((*play)->size.width, 20.0f);
    const auto* blank = set->GetValue().SearchValue(Key("blank"));
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ((*blank)->size.width, 16.0f);
    EXPECT_EQ((*blank)->size.height, 24.0f);
    EXPECT_TRUE(Draw(*(*blank)->graphic).empty());
    ASSERT_NE(set->GetValue().SearchValue(Key("stop")), nullptr);
    EXPECT_EQ(Draw(*(*set->GetValue().SearchValue(Key("stop")))->graphic).size(), 2u);

    const Result other = load("other");
    EXPECT_EQ(other.count, 0u);
    EXPECT_EQ(other.remaining, files.at("other").size() - 12);
    const Result sixteen = load("sixteen");
    EXPECT_EQ(sixteen.count, 0u);
    EXPECT_EQ(sixteen.remaining, 16u);
    // The cut falls inside the last entry: the two before it stay.
    const Result cut = load("cut");
    EXPECT_EQ(cut.count, 2u);
    EXPECT_EQ(cut.remaining, 0u);
    for (const char* empty : {"declared0", "garbage"})
        EXPECT_EQ(load(empty).count, 0u) << empty;
    // No area: the image keeps its size and draws nothing, and no point was made.
    RecordingRenderer::Calls().clear();
    const Result zero = load("zero");
    EXPECT_EQ(zero.count, 2u);
    for (const Testing::RenderCall& c : RecordingRenderer::Calls()) EXPECT_NE(c.what, "CreatePrimitives");
    File::InStream zs = StreamOf(files.at("zero"));
    Reference<ImageSet> zset = OpenVectorSet(*compiler, zs);
    EXPECT_EQ((*zset->GetValue().SearchValue(Key("z")))->size.width, 0.0f);
    EXPECT_TRUE(Draw(*(*zset->GetValue().SearchValue(Key("z")))->graphic).empty());
}

TEST_F(VectorSets, BlocksStoreTheirSetAndMakeTheCompilerOnce)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("lzo", "python3-lzo"));
    const auto written = WriteFiles("emit('f', v['file_bytes']([('play', 20, 20, [[('type', 'Fill')]])]))\n");
    const Bytes& icon = written.at("f");
    files[L"icons.dat"] = std::string(icon.begin(), icon.end());
    files[L"none.txt"] = "@VectorSet a: { path: \"\"; };\n@VectorSet b: { x: 1; };\n";
    const StyleSheet& none = Sheet(L"none.txt");
    Strova::Object* found = nullptr;
    none.OnQueryObject(Address(kResourceRTTIDs[1], Key("a")), found);
    EXPECT_EQ(found, nullptr);
    EXPECT_TRUE(lib->cache.vectorCompiler.IsNull());

    files[L"s.txt"] = "@VectorSet icons: { path: \"icons.dat\"; };\n@VectorSet lost: { path: \"missing.dat\"; };\n";
    const StyleSheet& sheet = Sheet(L"s.txt");
    sheet.OnQueryObject(Address(kResourceRTTIDs[1], Key("icons")), found);
    ASSERT_NE(found, nullptr);
    const auto& icons = static_cast<const ImageSet*>(found)->GetValue();
    ASSERT_EQ(icons.GetSize(), 1u);
    EXPECT_EQ(icons.GetKey(0), Key("play"));
    // A path that opens nothing still makes a set, an empty one.
    found = nullptr;
    sheet.OnQueryObject(Address(kResourceRTTIDs[1], Key("lost")), found);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(static_cast<const ImageSet*>(found)->GetValue().GetSize(), 0u);
    EXPECT_FALSE(lib->cache.vectorCompiler.IsNull());
    EXPECT_TRUE(lib->cache.vectorCompiler->Is<VectorCompiler>());

    // An Image layer finds the icon like a bitmap frame and draws its graphic over its box.
    Reference<Layer, false> layer = MakeLayer("Image(id: icons; frame: play)", &sheet);
    Reference<RAZ::Object> object = SizedObject(20, 20);
    const std::vector<Testing::RenderCall> calls = AlignAndDraw(*layer, *object);
    std::vector<Testing::RenderCall> renders;
    for (const Testing::RenderCall& c : calls)
        if (c.what == "Render") renders.push_back(c);
    ASSERT_EQ(renders.size(), 1u);
    EXPECT_EQ(renders[0].transform.scale.x, 20.0f);
}

TEST_F(VectorSets, CompilerPlacesEachShapeInTheUnitSquare)
{
    // Lower-case type or none: nothing, and a plain graphic.
    Reference<System::Graphic> skipped = Compile({Record({{"type", "fill"}}), Record({{"size", "4"}})});
    EXPECT_NE(dynamic_cast<const VectorCompiler::Graphic<false>*>(skipped.Get()), nullptr);
    EXPECT_TRUE(Draw(*skipped).empty());

    // Opacity 0: that part transparent, the other at the caller's alpha.
    Reference<System::Graphic> faded =
        Compile({Record({{"type", "Fill"}, {"opacity", "0"}}), Record({{"type", "Fill"}, {"size", "2"}})});
    EXPECT_NE(dynamic_cast<const VectorCompiler::Graphic<true>*>(faded.Get()), nullptr);
    const std::vector<Drawn> fd = Draw(*faded);
    ASSERT_EQ(fd.size(), 2u);
    EXPECT_EQ(fd[0].alpha, 0.0f);
    EXPECT_EQ(fd[1].alpha, 0.5f);

    // A border without width is one design unit wide: 1/20 of the square.
    const std::vector<Drawn> border = Shape({{"type", "Border"}});
    ASSERT_EQ(border.size(), 1u);
    for (const auto& p : border[0].points)
    {
        EXPECT_TRUE(p.x == 0.0f || p.x == 1.0f || std::fabs(p.x - 0.05f) < 1e-6f || std::fabs(p.x - 0.95f) < 1e-6f) << p.x;
        EXPECT_TRUE(p.y == 0.0f || p.y == 1.0f || std::fabs(p.y - 0.05f) < 1e-6f || std::fabs(p.y - 0.95f) < 1e-6f) << p.y;
    }

    // Readings that must not differ.
    struct Same
    {
        const char* what;
        std::vector<Drawn> a, b;
    } same[] = {
        {"Circle ignores range", Shape({{"type", "Circle"}, {"range", "0.25"}}), Shape({{"type", "Circle"}})},
        {"CircleFill start counts its fraction", Shape({{"type", "CircleFill"}, {"range", "0.25"}, {"start", "1.25"}}),
         Shape({{"type", "CircleFill"}, {"range", "0.25"}, {"start", "0.25"}})},
        {"center is not centre", Shape({{"type", "Fill"}, {"size", "10"}, {"align", "center"}}),
         Shape({{"type", "Fill"}, {"size", "10"}})},
        {"TriangleFill center points up", Shape({{"type", "TriangleFill"}, {"direction", "center"}}),
         Shape({{"type", "TriangleFill"}, {"direction", "top"}})},
        {"TriangleFill without direction", Shape({{"type", "TriangleFill"}}),
         Shape({{"type", "TriangleFill"}, {"direction", "top"}})},
    };
    for (const Same& s : same) EXPECT_EQ(Describe(s.a), Describe(s.b)) << s.what;
    EXPECT_NE(Describe(Shape({{"type", "CircleFill"}, {"range", "0.25"}})),
              Describe(Shape({{"type", "CircleFill"}, {"range", "0.25"}, {"start", "0.25"}})));
    EXPECT_NE(Describe(Shape({{"type", "TriangleFill"}, {"direction", "centre"}})),
              Describe(Shape({{"type", "TriangleFill"}})));

    // Where shapes land, after scaling by the design size.
    struct Place
    {
        const char* what;
        std::vector<Drawn> drawn;
        Box want;
    } places[] = {
        {"centre 12 in 20", Shape({{"type", "Fill"}, {"size", "12"}, {"align", "centre"}}), {0.2f, 0.2f, 0.8f, 0.8f}},
        {"center aligns top-left", Shape({{"type", "Fill"}, {"size", "10"}, {"align", "center"}}), {0, 0, 0.5f, 0.5f}},
        {"quarter turn to the top-right", Shape({{"type", "Fill"}, {"size", "5"}, {"rotate", "0.25"}}),
         {0.75f, 0, 1, 0.25f}},
        {"indent and bottom-right", Shape({{"type", "Fill"}, {"size", "4,2"}, {"align", "bottom-right"}, {"indent", "1"}}),
         {0.75f, 0.85f, 0.95f, 0.95f}},
    };
    for (const Place& p : places)
    {
        SCOPED_TRACE(p.what);
        ASSERT_EQ(p.drawn.size(), 1u);
        const Box b = BoxOf(p.drawn[0].points);
        EXPECT_NEAR(b.x0, p.want.x0, 1e-5f);
        EXPECT_NEAR(b.y0, p.want.y0, 1e-5f);
        EXPECT_NEAR(b.x1, p.want.x1, 1e-5f);
        EXPECT_NEAR(b.y1, p.want.y1, 1e-5f);
    }
    // The top triangle's apex is the top centre.
    const std::vector<Drawn> up = Shape({{"type", "TriangleFill"}});
    ASSERT_EQ(up[0].points.size(), 3u);
    const auto apex = *std::min_element(up[0].points.begin(), up[0].points.end(),
                                        [](const auto& a, const auto& b) { return a.y < b.y; });
    EXPECT_FLOAT_EQ(apex.x, 0.5f);
    EXPECT_FLOAT_EQ(apex.y, 0.0f);
}

TEST_F(VectorSets, RegisteringATypeReplacesItsBuilder)
{
    static int calls = 0;
    calls = 0;
    auto builder = +[](const ShapeRecord&, const Size&) -> System::Graphic& {
        ++calls;
        Points& points = TakePointWorkspace();
        return Triangles(points, false);
    };
    RegisterVectorType(*compiler, Key("Star"), builder);
    RegisterVectorType(*compiler, Key("Fill"), builder);
    EXPECT_EQ(Shape({{"type", "Star"}}).size(), 1u);
    Shape({{"type", "Fill"}});
    EXPECT_EQ(calls, 2);
}
} // namespace
} // namespace RazTest
