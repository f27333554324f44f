// Measuring cached lines beside FreeType's own cache, and wrapping a paragraph beside Pango,
// both over Debian's Roboto at 12 points; and cutting one long word to a label at three lengths.
#include "strova/glx/font.h"
#include "strova/glx/library.h"
#include "strova/glx/text_fit.h"
#include "testing/bench_ratio.h"
#include "testing/raz_world.h"

#include <benchmark/benchmark.h>
#include <freetype/ftcache.h>
#include <pango/pangoft2.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace Strova;
using namespace Strova::RAZ;

namespace
{
const char* const kRoboto = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf";

// Inputs shared by the benchmarks. bytes must stay allocated and unchanged, because the FreeType
// faces opened by Requester read from it in place.
struct Fixture
{
    std::vector<u8> bytes;
    RAZ::Detail::Font* font = nullptr;
    std::vector<std::wstring> lines;
    std::wstring paragraph;
    std::string paragraphNarrow;

    Fixture()
    {
        Testing::Raz::World::Get();
        std::ifstream in(kRoboto, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        RAZ::Detail::Font::FaceDesc face;
        face.size = Size(12, 12);
        face.render = 1;
        face.antialias = true;
        face.data = new (*Strova::Detail::kStandardAllocator)
            ObjectOf<Array<u8>>(Array<u8>(ArrayViewOfType<const u8>(bytes.data(), u32(bytes.size()))));
        font = RAZ::Detail::Font::Retrieve(ArrayViewOfType<const RAZ::Detail::Font::FaceDesc>(&face, 1));
        // A fixed seed, and a generator whose output the C++ standard defines, give the same texts
        // in every run.
        std::mt19937 random(7);
        const std::wstring letters = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ ,.";
        for (int i = 0; i < 1000; ++i)
        {
            std::wstring line;
            for (int c = 0; c < 40; ++c)
                line += letters[random() % letters.size()];
            lines.push_back(line);
        }
        while (paragraph.size() < 10000)
        {
            // Words of 1 to 9 small letters: an index % 26 stays within a to z, whereas the lines
            // above also draw capitals, spaces, commas and full stops.
            const int word = 1 + int(random() % 9);
            for (int c = 0; c < word; ++c)
                paragraph += letters[random() % 26];
            paragraph += L' ';
        }
        // The last word may overshoot, as 9 letters and a space after 9998 characters make 10008;
        // the cut brings the text to exactly 10000.
        paragraph.resize(10000);
        // The letters are all ASCII, so each narrows to one byte and the result is the UTF-8 that
        // Pango expects.
        paragraphNarrow.assign(paragraph.begin(), paragraph.end());
        // Every glyph in the cache before the clock starts.
        for (const std::wstring& l : lines)
            font->GetTextWidth(ArrayViewOfType<const wchar_t>(l.data(), u32(l.size())));
    }
};
Fixture& Get()
{
    static Fixture* f = new Fixture();
    return *f;
}

void Width_Ours(benchmark::State& state)
{
    Fixture& f = Get();
    for (auto _ : state)
    {
        float total = 0;
        for (const std::wstring& l : f.lines)
            total += f.font->GetTextWidth(ArrayViewOfType<const wchar_t>(l.data(), u32(l.size())));
        benchmark::DoNotOptimize(total);
    }
}

// The cache manager calls this when it needs the face. data is the Fixture given to
// FTC_Manager_New; the face id is ignored, as there is only one font.
FT_Error Requester(FTC_FaceID, FT_Library library, FT_Pointer data, FT_Face* face)
{
    const Fixture& f = *static_cast<const Fixture*>(data);
    return FT_New_Memory_Face(library, f.bytes.data(), FT_Long(f.bytes.size()), 0, face);
}

void Width_FreeTypeCache(benchmark::State& state)
{
    Fixture& f = Get();
    FT_Library library = nullptr;
    FT_Init_FreeType(&library);
    FTC_Manager manager = nullptr;
    FTC_Manager_New(library, 0, 0, 0, &Requester, &f, &manager);
    FTC_CMapCache cmaps = nullptr;
    FTC_ImageCache images = nullptr;
    FTC_CMapCache_New(manager, &cmaps);
    FTC_ImageCache_New(manager, &images);
    // The id only has to be non-null and the same in each lookup. 12 by 12 is in pixels, which
    // equals 12 points at 72 dots an inch.
    FTC_ImageTypeRec type{reinterpret_cast<FTC_FaceID>(1), 12, 12, FT_LOAD_TARGET_LIGHT | FT_LOAD_FORCE_AUTOHINT};
    const FTC_FaceID id = reinterpret_cast<FTC_FaceID>(1);
    for (auto _ : state)
    {
        long total = 0;
        for (const std::wstring& l : f.lines)
            for (wchar_t c : l)
            {
                FT_Glyph glyph = nullptr;
                const FT_UInt index = FTC_CMapCache_Lookup(cmaps, id, -1, FT_UInt32(c));
                // The advance of a cached FT_Glyph is in 16.16 fixed point, so 458752 becomes 7
                // pixels. With no node asked for, a later lookup may flush the glyph, so it is
                // read at once.
                if (FTC_ImageCache_Lookup(images, &type, index, &glyph, nullptr) == 0) total += glyph->advance.x >> 16;
            }
        benchmark::DoNotOptimize(total);
    }
    // Ends the caches and the face with the manager, which has to go before the library.
    FTC_Manager_Done(manager);
    FT_Done_FreeType(library);
}

void Wrap_Ours(benchmark::State& state)
{
    Fixture& f = Get();
    const ArrayViewOfType<const wchar_t> text(f.paragraph.data(), u32(f.paragraph.size()));
    for (auto _ : state)
    {
        float width = 300;
        Array<Array<wchar_t>> lines = RAZ::Detail::WrapText(*f.font, width, text);
        benchmark::DoNotOptimize(lines.GetSize());
    }
}

void Wrap_Pango(benchmark::State& state)
{
    Fixture& f = Get();
    PangoFontMap* map = pango_ft2_font_map_new();
    // At 72 dots an inch Pango's 12 points are 12 pixels, as in the other benchmarks.
    pango_ft2_font_map_set_resolution(PANGO_FT2_FONT_MAP(map), 72, 72);
    PangoContext* context = pango_font_map_create_context(map);
    PangoFontDescription* description = pango_font_description_from_string("Roboto 12");
    for (auto _ : state)
    {
        // A layout keeps its computed lines, so each pass needs a new one to wrap again.
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_font_description(layout, description);
        // Pango takes widths in units of 1/1024 pixel: 300 becomes 307200.
        pango_layout_set_width(layout, 300 * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
        pango_layout_set_text(layout, f.paragraphNarrow.c_str(), int(f.paragraphNarrow.size()));
        // Pango lays text out lazily; asking for the line count is what makes it wrap.
        benchmark::DoNotOptimize(pango_layout_get_line_count(layout));
        g_object_unref(layout);
    }
    pango_font_description_free(description);
    g_object_unref(context);
    g_object_unref(map);
}
// One long word cut to a label's width: the time should grow with the word's length.
void Truncate_Ours(benchmark::State& state)
{
    Fixture& f = Get();
    std::wstring word;
    // Repeats the paragraph with x for its spaces, which leaves one unbroken word. At 16000
    // characters the index wraps at 10000 and the first 6000 come again.
    while (word.size() < size_t(state.range(0)))
        word += f.paragraph[word.size() % f.paragraph.size()] == L' ' ? L'x' : f.paragraph[word.size() % f.paragraph.size()];
    for (auto _ : state)
    {
        // A fresh array for each pass, so every cut starts from the full length; filling it is
        // part of the time.
        Array<wchar_t> text(ArrayViewOfType<const wchar_t>(word.data(), u32(word.size())));
        RAZ::Detail::TruncateRight(*f.font, 300, text);
        benchmark::DoNotOptimize(text.GetSize());
    }
    state.SetComplexityN(state.range(0));
}
} // namespace

int main(int argc, char** argv)
{
    // Only Truncate_Ours reads its argument; the others take their size from the fixture.
    Testing::Alternate({{"Width_Ours", &Width_Ours, {1000}},
                        {"Width_FreeTypeCache", &Width_FreeTypeCache, {1000}},
                        {"Wrap_Ours", &Wrap_Ours, {10000}},
                        {"Wrap_Pango", &Wrap_Pango, {10000}},
                        {"Truncate_Ours", &Truncate_Ours, {1000}},
                        {"Truncate_Ours", &Truncate_Ours, {4000}},
                        {"Truncate_Ours", &Truncate_Ours, {16000}}},
                       [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); });
    return Testing::RunWithRatios(argc, argv);
}
