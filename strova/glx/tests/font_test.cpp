/*
 * Checks the FreeType-backed font against a second reading of the same font files by a Python
 * script, comparing sizes, advances, pixels and atlas growth. The fixture attaches a locator that
 * serves the files from memory; a test then builds a description block, hands it to Retrieve, and
 * compares the font's fields or measures with lines printed by the script. The tests share the
 * library's font cache and FreeType's static allocation counters, so the density has to be set
 * before a font is retrieved and the forced allocation failure switched off afterwards.
 */
#include "strova/glx/font.h"

#include "raz_fixture.h"
#include "strova/data/dynamic.h"
#include "strova/glx/library.h"
#include "testing/captured_channel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace RazTest;
using Strova::RAZ::Detail::Freetype;
using FontBase = Strova::RAZ::Detail::Font;

// The locator loads these paths and the Python script opens them too, so both sides measure the
// same bytes.
const char* const kRoboto = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf";
const char* const kLiberationBold = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";

// Serves the sheets' font names from Debian's font files.
class FontLocator : public File::FileSystem::Locator
{
public:
    FontLocator() : Locator(Key("test fonts"))
    {
        // The map key is the name a description gives as its "path". Names not loaded here, such
        // as "nowhere.ttf", fail to open, which is how the tests get a missing face.
        Load("roboto-regular.ttf", kRoboto);
        Load("arialbd.ttf", kLiberationBold);
    }
    bool OnOpen(Array<wchar_t>& path, File::InStream& stream, u64& fileTime) const override
    {
        // Each wide character is narrowed to one char, which is enough for the ASCII names used
        // here. The lookup is an exact match.
        const std::string name(path.begin(), path.end());
        auto found = files.find(name);
        if (found == files.end()) return false;
        // The view points into the map's own vector. The map is filled by the constructor alone,
        // so these bytes stay in place while the locator lives.
        stream = File::ReadMemory(ArrayViewOfType<const u8>(found->second.data(), static_cast<u32>(found->second.size())));
        fileTime = 1;
        return true;
    }
    void Load(const std::string& name, const char* file)
    {
        std::ifstream in(file, std::ios::binary);
        // This records a failure without stopping. The name is then filed with no bytes, so it
        // still opens, as an empty file.
        if (!in) ADD_FAILURE() << file << " is missing: install fonts-roboto-unhinted and fonts-liberation2";
        files[name] = std::vector<u8>(std::istreambuf_iterator<char>(in), {});
    }
    std::map<std::string, std::vector<u8>> files;
};

// Runs Debian's python3 with python3-freetype over the same font file; FREETYPE_PROPERTIES
// would change its library's defaults, so it is dropped.
std::vector<std::string> Oracle(const std::string& script)
{
    // Test processes run side by side: one script file each.
    const std::string path = ::testing::TempDir() + "/font_oracle_" + std::to_string(::getpid()) + ".py";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // script before Python starts reading it.
    std::ofstream(path) << "import freetype, sys\n" << script;
    // Standard error joins the output, so a Python traceback ends up in the failure message below.
    std::FILE* pipe = ::popen(("env -u FREETYPE_PROPERTIES /usr/bin/python3 " + path + " 2>&1").c_str(), "r");
    std::vector<std::string> lines;
    // An empty result is the sign of failure. Callers assert the number of lines before they index
    // them.
    if (!pipe) return lines;
    char buffer[1 << 16];
    std::string all;
    // A line longer than the buffer arrives in pieces, so the output is joined first and split
    // into lines afterwards. A dumped bitmap therefore stays on one line whatever its size.
    while (std::fgets(buffer, sizeof buffer, pipe))
        all += buffer;
    // pclose waits for Python to exit, so the script file is not removed while it may still be
    // read.
    const int status = ::pclose(pipe);
    std::remove(path.c_str());
    EXPECT_EQ(status, 0) << "python3-freetype oracle failed (install python3-freetype):\n" << all;
    std::istringstream in(all);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Opens the face and makes the same size request the font should make.
std::string OpenFace(const char* file, int w, int h, int dpi)
{
    // Width and height are in 64ths of a point, as FreeType takes them: 12 points is 768. At 144
    // dpi that is 24 pixels per em, at 72 dpi it is 12.
    return std::string("face = freetype.Face('") + file + "')\nface.set_char_size(" + std::to_string(w) + ", " +
           std::to_string(h) + ", " + std::to_string(dpi) + ", " + std::to_string(dpi) + ")\n";
}

class FontTest : public RazFixture
{
protected:
    void SetUp() override
    {
        RazFixture::SetUp();
        // The base set-up has to run first because it provides the file system locked here. The
        // lock is held while the locator is attached.
        File::FileSystem::Lock lock(*fileSystem);
        locator = new (*Strova::Detail::kStandardAllocator) FontLocator();
        locator->Attach(lock, true);
    }
    void TearDown() override
    {
        {
            // The inner scope ends the lock before the base tear-down runs. The locator is
            // detached under it and its reference dropped afterwards.
            File::FileSystem::Lock lock(*fileSystem);
            locator->Detach(lock);
        }
        locator = nullptr;
        // The counter is static and would outlast a test that returned early from a failed
        // assertion. -1 switches forced failure off; a value equal to st_allocations makes the
        // next allocation fail.
        Freetype::st_failAllocation = -1;
        RazFixture::TearDown();
    }

    static void Put(Data::Dynamic& block, const char* key, const char* text)
    {
        // strlen leaves out the terminating zero, so the stored array holds the characters of the
        // name and nothing more.
        Array<char> value{ArrayViewOfType<const char>(text, static_cast<u32>(std::strlen(text)))};
        // An entry is addressed by its value type together with its key, so the type index here
        // must match the object stored.
        block.OnStoreObject(Address(ObjectOf<Array<char>>::GetTypeIndex(), Key(std::string_view(key))),
                            Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<Array<char>>(std::move(value))));
    }
    static void PutNumbers(Data::Dynamic& block, const char* key, std::initializer_list<float> numbers)
    {
        block.OnStoreObject(Address(ObjectOf<Array<float>>::GetTypeIndex(), Key(std::string_view(key))),
                            Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<Array<float>>(Array<float>(numbers))));
    }
    static void PutWord(Data::Dynamic& block, const char* key, const char* word)
    {
        block.OnStoreObject(Address(ObjectOf<Key>::GetTypeIndex(), Key(std::string_view(key))),
                            Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<Key>(Key(std::string_view(word)))));
    }
    // Builds a description block. A null pointer or an empty list leaves its entry out altogether
    // instead of storing an empty value, so a test can see what the font does when the entry is
    // absent.
    static Reference<Data::Dynamic> Block(const char* path, std::initializer_list<float> size, const char* render = nullptr,
                                          const char* antialias = nullptr)
    {
        Reference<Data::Dynamic> block(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
        if (path) Put(*block, "path", path);
        if (size.size()) PutNumbers(*block, "size", size);
        if (render) PutWord(*block, "render", render);
        if (antialias) PutWord(*block, "antialias", antialias);
        return block;
    }
    // The faces are listed in the order given, and that order matters to the font. Callers keep
    // each fallback block in a local reference until Retrieve has read it.
    static void AddFallback(Data::Dynamic& block, std::initializer_list<Data::Dynamic*> faces)
    {
        Array<Reference<Data::Dynamic, false>> list;
        for (Data::Dynamic* f : faces)
            list.Push(Reference<Data::Dynamic, false>(f));
        block.OnStoreObject(Address(ObjectOf<Array<Reference<Data::Dynamic, false>>>::GetTypeIndex(), Key("fallback")),
                            Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator)
                                                          ObjectOf<Array<Reference<Data::Dynamic, false>>>(std::move(list))));
    }
    // The cast is valid only for a font that is not the library's null font, so this also checks
    // that at least one face opened.
    static Freetype::Font& AsFreetype(FontBase* font)
    {
        EXPECT_NE(font, &library->nullFont);
        return *static_cast<Freetype::Font*>(font);
    }
    static float Width(const FontBase& font, const wchar_t* text) { return font.GetTextWidth(MakeView(text)); }
    static void SetDensity(u32 density)
    {
        // The integer and float forms have to change together. Call this before Retrieve, because
        // clearing the cache drops its hold on fonts made earlier.
        library->density = density;
        library->densityFactor = static_cast<float>(density);
        // The density is no part of the cache key: it is fixed for a library's life.
        library->fonts.Clear();
    }

    Reference<FontLocator> locator;
};

TEST_F(FontTest, SizeRequestsFollowTheDescriptionAndTheDensity)
{
    struct Case
    {
        std::initializer_list<float> size;
        u32 density;
        int w, h, dpi; // what FreeType should have been asked
    };
    // The first number gives the width and the last the height: {10, 11, 12} asks for 10 x 12
    // points, or 640 x 768. A zero width takes the height, so {0, 14} gives 896 both ways. Half a
    // point is raised to one, 64. The upper bound is 65535 pixels, so at density 2 it is half as
    // many points: 65535 * 32.
    const Case cases[] = {
        {{12}, 2, 768, 768, 144},
        {{0.5f}, 1, 64, 64, 72},
        {{0, 14}, 1, 896, 896, 72},
        {{10, 11, 12}, 1, 640, 768, 72},
        {{12.25f, 12.5f}, 1, 784, 800, 72},
        {{1e12f}, 1, 65535 * 64, 65535 * 64, 72},
        {{3e38f, 12}, 2, 65535 * 32, 768, 144},
    };
    for (const Case& c : cases)
    {
        SetDensity(c.density);
        Freetype::Font& font = AsFreetype(FontBase::Retrieve(*Block("roboto-regular.ttf", c.size)));
        // The scales are compared along with the pixels per em, because the latter are whole
        // numbers and can hide a fraction of a point, as in the 12.25 by 12.5 case.
        const FT_Size_Metrics& m = font.faces[0]->face->size->metrics;
        const std::vector<std::string> expected =
            Oracle(OpenFace(kRoboto, c.w, c.h, c.dpi) + "m = face.size\nprint(m.x_ppem, m.y_ppem, m.x_scale, m.y_scale)\n");
        ASSERT_EQ(expected.size(), 1u);
        EXPECT_EQ(std::to_string(m.x_ppem) + " " + std::to_string(m.y_ppem) + " " + std::to_string(m.x_scale) + " " +
                      std::to_string(m.y_scale),
                  expected[0])
            << c.w << " x " << c.h;
    }
}

TEST_F(FontTest, LoadFlagsComeFromTheLastDescriptionThatOpened)
{
    struct Case
    {
        const char* render;
        const char* antialias;
        u32 flags;
    };
    // The low part follows the antialias word: "true" gives 0x20, while no word or "yes" gives
    // 0x8000. The high part follows the render word, and an unknown word such as "blurry" adds
    // nothing there. "crisp" without antialias is thus 0x20000 + 0x8000 = 0x28000.
    const Case cases[] = {
        {"smooth", "true", 0x10020}, {nullptr, nullptr, 0x8000}, {"crisp", nullptr, 0x28000},
        {"lcd-v", "yes", 0x48000},   {"blurry", "true", 0x20},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AsFreetype(FontBase::Retrieve(*Block("roboto-regular.ttf", {13}, c.render, c.antialias))).loadFlags,
                  c.flags)
            << (c.render ? c.render : "none");

    // The main face opens and by itself would give 0x10020, as in the first case above. With a
    // fallback that cannot be opened after it, the font still exists but its flags end at 0.
    Reference<Data::Dynamic> main = Block("roboto-regular.ttf", {13}, "smooth", "true");
    Reference<Data::Dynamic> missing = Block("nowhere.ttf", {13});
    AddFallback(*main, {missing.Get()});
    EXPECT_EQ(AsFreetype(FontBase::Retrieve(*main)).loadFlags, 0u);
}

TEST_F(FontTest, TheCacheSharesFontsByTheirFaces)
{
    Reference<Data::Dynamic> a = Block("roboto-regular.ttf", {12}, "smooth", "true");
    // A separate block with equal contents. Getting the same font back shows that the cache key is
    // built from what the description says, not from which block says it.
    Reference<Data::Dynamic> b = Block("roboto-regular.ttf", {12}, "smooth", "true");
    FontBase* first = FontBase::Retrieve(*a);
    // The counter rises with FreeType's allocations, so an unchanged value shows that no face was
    // opened or glyph loaded again.
    const u64 allocations = Freetype::st_allocations;
    EXPECT_EQ(FontBase::Retrieve(*b), first);
    EXPECT_EQ(Freetype::st_allocations, allocations) << "a cached font touches FreeType";

    Reference<Data::Dynamic> bold = Block("arialbd.ttf", {14}, nullptr, "true");
    Reference<Data::Dynamic> both = Block("roboto-regular.ttf", {12});
    AddFallback(*both, {bold.Get()});
    Reference<Data::Dynamic> reversed = Block("arialbd.ttf", {14}, nullptr, "true");
    Reference<Data::Dynamic> roboto = Block("roboto-regular.ttf", {12});
    AddFallback(*reversed, {roboto.Get()});
    FontBase* forward = FontBase::Retrieve(*both);
    FontBase* backward = FontBase::Retrieve(*reversed);
    // Both fonts have the same two faces with the same settings, but in opposite order. The order
    // is part of the key, since it decides which face is the main one.
    EXPECT_NE(forward, backward);
    EXPECT_EQ(AsFreetype(forward).faces.GetSize(), 2u);

    // No path: the null font, nothing stored.
    const u32 cached = library->fonts.GetSize();
    EXPECT_EQ(FontBase::Retrieve(*Block(nullptr, {12})), &library->nullFont);
    EXPECT_EQ(library->fonts.GetSize(), cached);

    // A missing file: the null font, cached under its key.
    EXPECT_EQ(FontBase::Retrieve(*Block("nowhere.ttf", {12})), &library->nullFont);
    EXPECT_EQ(library->fonts.GetSize(), cached + 1);
    // The failed open is remembered too: a second request for the missing file makes no new
    // allocation and adds no second entry.
    const u64 before = Freetype::st_allocations;
    EXPECT_EQ(FontBase::Retrieve(*Block("nowhere.ttf", {12})), &library->nullFont);
    EXPECT_EQ(Freetype::st_allocations, before);
    EXPECT_EQ(library->fonts.GetSize(), cached + 1);
}

TEST_F(FontTest, NestedBlocksAddNoFaceAndAMissingMainFaceLeavesTheFallback)
{
    Reference<Data::Dynamic> block = Block("roboto-regular.ttf", {12});
    Reference<Data::Dynamic> nested = Block("arialbd.ttf", {14}, nullptr, "true");
    // The nested block is stored directly under "Face". Faces come from the block itself and from
    // its "fallback" list, so this one is ignored and the count stays at one.
    block->OnStoreObject(Address(Data::Detail::TypeIndexOf<Data::Dynamic>(), Key("Face")),
                         Reference<Strova::Object>(nested.Get()));
    EXPECT_EQ(AsFreetype(FontBase::Retrieve(*block)).faces.GetSize(), 1u);

    Reference<Data::Dynamic> missing = Block("nowhere.ttf", {12});
    Reference<Data::Dynamic> bold = Block("arialbd.ttf", {14}, nullptr, "true");
    AddFallback(*missing, {bold.Get()});
    Freetype::Font& font = AsFreetype(FontBase::Retrieve(*missing));
    ASSERT_EQ(font.faces.GetSize(), 1u);
    // Six ranges were set up; the bold face measured only the western one.
    EXPECT_EQ(font.ranges.GetSize(), 5u);
    EXPECT_EQ(font.ranges.GetLast().first, Freetype::kJapanesePunctuation.first);
    // The size comes from the face that opened, 14 points, and not from the missing main face,
    // which asked for 12.
    EXPECT_EQ(font.maxSize.width, 14.0f);
    // 896 is 14 points in 64ths, and 0x20 is the flag value that antialias "true" gives without a
    // render word. The shift by 6 drops the fraction of a pixel. Height is the top of "A" above
    // the baseline; the tail is the part of "y" below it.
    const std::vector<std::string> expected = Oracle(
        OpenFace(kLiberationBold, 896, 896, 72) +
        "face.load_char('A', 0x20)\nh = face.glyph.metrics.horiBearingY >> 6\n"
        "face.load_char('y', 0x20)\nm = face.glyph.metrics\nprint(h, (m.height - m.horiBearingY) >> 6)\n");
    ASSERT_EQ(expected.size(), 1u);
    const auto [height, tail] = font.GetHeightAndTail();
    EXPECT_EQ(std::to_string(int(height)) + " " + std::to_string(int(tail)), expected[0]);
}

TEST_F(FontTest, MeasuresAgreeWithFreetype)
{
    for (u32 density : {1u, 2u})
    {
        SetDensity(density);
        Freetype::Font& font = AsFreetype(FontBase::Retrieve(*Block("roboto-regular.ttf", {12}, "smooth", "true")));
        const std::string texts[] = {"Hello", "abc", "...", "Wq j,!"};
        // The script works in pixels at 72 * density dpi and with the flags that "smooth" and
        // "true" give. Each advance is cut to whole pixels before it is added, so the order of
        // rounding and summing matters, and there is no kerning between characters.
        std::string script = OpenFace(kRoboto, 768, 768, 72 * density) +
                             "def adv(t):\n"
                             "    s = 0\n"
                             "    for c in t:\n"
                             "        face.load_char(c, 0x10020)\n"
                             "        s += face.glyph.metrics.horiAdvance >> 6\n"
                             "    return s\n"
                             "face.load_char('A', 0x10020)\nh = face.glyph.metrics.horiBearingY >> 6\n"
                             "face.load_char('y', 0x10020)\nm = face.glyph.metrics\n"
                             "print(h, (m.height - m.horiBearingY) >> 6)\n";
        for (const std::string& t : texts)
            script += "print(adv('" + t + "'))\n";
        const std::vector<std::string> expected = Oracle(script);
        // One line for height and tail, then one for each of the four texts.
        ASSERT_EQ(expected.size(), 5u);
        const auto [height, tail] = font.GetHeightAndTail();
        const float d = static_cast<float>(density);
        std::istringstream ht(expected[0]);
        int h = 0, tl = 0;
        ht >> h >> tl;
        // The font reports points, so pixels are divided by the density: 17 pixels at density 2
        // would be 8.5. Dividing by 1 or 2 is exact in floating point, which allows exact
        // comparison.
        EXPECT_EQ(height, h / d);
        EXPECT_EQ(tail, tl / d);
        for (int i = 0; i < 4; ++i)
        {
            Array<wchar_t> wide;
            for (char c : texts[i])
                wide.Push(static_cast<wchar_t>(c));
            EXPECT_EQ(font.GetTextWidth(wide.GetView()), std::stof(expected[i + 1]) / d) << texts[i];
            // Measuring a string and building a text from it have to give the same width, or
            // layout would not match what is drawn.
            Reference<FontBase::Text> text(&font.CreateText(wide.GetView(), Point(0, 0), Size(2, 2)));
            EXPECT_EQ(text->GetWidth(), std::stof(expected[i + 1]) / d) << texts[i];
        }
        // A tab is four spaces; a missing character is the replacement, not filed under itself.
        EXPECT_EQ(Width(font, L"\t"), 4 * Width(font, L" "));
        EXPECT_EQ(Width(font, L"\uE000"), font.replacementGlyph->advance);
        // Search gives -1 for a key that is not there. Missing characters share the replacement
        // glyph and take no entry of their own.
        EXPECT_EQ(font.glyphs.Search(L'\uE000'), -1);
        EXPECT_NE(font.tabGlyph, font.replacementGlyph);
        // The replacement starts with one use, and measuring a missing character adds none.
        EXPECT_EQ(font.replacementGlyph->useCount, 1u);
    }
}

TEST_F(FontTest, CellHeightIsAPowerOfTwoLessTwo)
{
    Freetype::Font& font = AsFreetype(FontBase::Retrieve(*Block("roboto-regular.ttf", {12})));
    // This font has no face, so its cell height depends on the calls below alone.
    Freetype::Font fresh;
    // 15.3 plus 2 is 17.3, rounded up to the power of two 32, which leaves a cell of 30. The later
    // 2.0 changes nothing because the height is not lowered. 30.5 plus 2 passes 32, so the next
    // step is 64 and the cell 62.
    fresh.RaiseCellHeight(15.3f);
    EXPECT_EQ(fresh.cellHeight, 30u);
    EXPECT_EQ(fresh.atlasInfo.height, 32);
    fresh.RaiseCellHeight(2.0f);
    EXPECT_EQ(fresh.cellHeight, 30u);
    fresh.RaiseCellHeight(30.5f);
    EXPECT_EQ(fresh.cellHeight, 62u);
    // The atlas pixels match the strip's final height.
    EXPECT_EQ(font.pixels.GetSize(), u32(font.atlasInfo.width) * u32(font.atlasInfo.height));
    EXPECT_EQ(font.atlasInfo.height, s32(font.cellHeight + 2));
}

std::wstring Range(wchar_t from, u32 count)
{
    std::wstring s;
    for (u32 i = 0; i < count; ++i)
        s += static_cast<wchar_t>(from + i);
    return s;
}

TEST_F(FontTest, TheStripGrowsThenConsolidatesThenGivesTheReplacement)
{
    // The starting width depends on the size asked: 512 at 12 points, 1024 at 20, and 2048 from 40
    // upwards in these cases.
    EXPECT_EQ(AsFreetype(FontBase::Retrieve(*Block("roboto-regular.ttf", {20}))).atlasInfo.width, 1024);
    EXPECT_EQ(AsFreetype(FontBase::Retrieve(*Block("roboto-regular.ttf", {40}))).atlasInfo.width, 2048);
    // A size past any integer still asks for the widest strip.
    EXPECT_EQ(AsFreetype(FontBase::Retrieve(*Block("roboto-regular.ttf", {3e38f}))).atlasInfo.width, 2048);

    Freetype::Font& font = AsFreetype(FontBase::Retrieve(*Block("roboto-regular.ttf", {12})));
    EXPECT_EQ(font.atlasInfo.width, 512);
    // Holding the texts keeps their glyphs in use, so the strip cannot reclaim them and has to
    // grow.
    std::vector<Reference<FontBase::Text>> held;
    std::vector<s32> widths;
    const auto hold = [&](const std::wstring& s)
    {
        held.emplace_back(&font.CreateText(ArrayViewOfType<const wchar_t>(s.data(), u32(s.size())), Point(0, 0), Size(1, 1)));
        widths.push_back(font.atlasInfo.width);
    };
    // Cyrillic and Greek letters, a few at a time, all kept in use.
    for (wchar_t c = 0x410; c < 0x450; c += 8)
        hold(Range(c, 8));
    // The Cyrillic letters above fill held[0] to held[7] with eight characters each, so the first
    // Greek text is held[8]. The code below relies on this index.
    for (wchar_t c = 0x391; c < 0x3C9; c += 8)
        hold(Range(c, 8));
    for (wchar_t c = 0x21; c < 0x7F; c += 8)
        hold(Range(c, 8));
    // Seeing 1024 on the way from 512 to 2048 shows that the strip doubles one step at a time.
    EXPECT_NE(std::find(widths.begin(), widths.end(), 1024), widths.end());
    EXPECT_EQ(widths.back(), 2048);
    EXPECT_EQ(font.pixels.GetSize(), 2048u * u32(font.atlasInfo.height));

    // Fill the strip: with every glyph in use, new characters come out as the replacement.
    wchar_t next = 0xC0;
    // GetGlyph places the character but does not keep it in use; the text made in the loop does.
    // The bound at 0x300 ends the loop should the strip never fill.
    while (font.GetGlyph(next, next) != font.replacementGlyph && next < 0x300)
    {
        hold(std::wstring(1, next));
        ++next;
    }
    ASSERT_LT(next, 0x300) << "the strip never filled";
    // A refused character is not filed under the replacement. If it were, it could not be rendered
    // later, once room is made.
    EXPECT_EQ(font.glyphs.Search(next), -1);
    // Until a text frees a glyph nothing can make room, so asking again renders nothing.
    const u64 allocations = Freetype::st_allocations;
    EXPECT_EQ(font.GetGlyph(next, next), font.replacementGlyph);
    EXPECT_EQ(Width(font, std::wstring(3, next).c_str()), 3 * font.replacementGlyph->advance);
    EXPECT_EQ(Freetype::st_allocations, allocations);

    // Free one text and ask again: the strip is re-packed before it would grow, and every
    // live text keeps its characters and pen positions.
    // Greek packs after the Cyrillic cells freed here, so its cells move.
    Freetype::Texture& survivor = static_cast<Freetype::Texture&>(*held[8]);
    // Guards the index above: the text looked at must be the one that begins with the first Greek
    // letter.
    ASSERT_EQ(survivor.glyphList[0]->character, 0x391);
    std::vector<wchar_t> before;
    for (Freetype::Glyph* g : survivor.glyphList)
        before.push_back(g->character);
    // A copy is needed because re-packing changes the rectangle in the glyph itself.
    const System::Rect<float> oldSource = survivor.glyphList[0]->source;
    // Dropping these two texts frees sixteen Cyrillic glyphs, and that is what sets
    // mayConsolidate.
    held[0] = Reference<FontBase::Text>();
    held[1] = Reference<FontBase::Text>();
    EXPECT_TRUE(font.mayConsolidate);
    // The same request that was refused before now re-packs the strip and finds room. The flag is
    // cleared by this, so a full strip is not re-packed on each request until a text frees
    // something again.
    Freetype::Glyph* placed = font.GetGlyph(next, next);
    EXPECT_NE(placed, font.replacementGlyph);
    EXPECT_FALSE(font.mayConsolidate);
    EXPECT_EQ(font.atlasInfo.width, 2048);
    std::vector<wchar_t> after;
    // The list is read again after the move: the text still leads to the same characters, now at
    // new places in the strip.
    for (Freetype::Glyph* g : survivor.glyphList)
        after.push_back(g->character);
    EXPECT_EQ(after, before);
    EXPECT_NE(survivor.glyphList[0]->source.x, oldSource.x);
}

TEST_F(FontTest, AGlyphWiderThanOneDoublingGrowsTheStripUntilItFits)
{
    // A size of no width is asked at its height, while the strip starts from the width, at 512
    // points: these glyphs need more than one doubling of it.
    // At 800 points the replacement character is 749 pixels wide: a 1024-point strip holds it.
    Freetype::Font& large = AsFreetype(FontBase::Retrieve(*Block("roboto-regular.ttf", {0, 800})));
    EXPECT_EQ(large.replacementGlyph->character, L'\uFFFD');
    // Wider than the 512 points the strip starts with, so at least one doubling was needed to
    // place it.
    EXPECT_GT(large.replacementGlyph->span, 512u);
    EXPECT_EQ(large.atlasInfo.width, 1024);

    // At 1300 points it fills most of a 2048-point strip, and a "W" finds no room left: a text
    // and the measure of its characters made after it both take the replacement.
    Freetype::Font& huge = AsFreetype(FontBase::Retrieve(*Block("roboto-regular.ttf", {0, 1300})));
    EXPECT_EQ(huge.replacementGlyph->character, L'\uFFFD');
    EXPECT_EQ(huge.atlasInfo.width, 2048);
    const std::wstring text = L"WW";
    Reference<FontBase::Text> made(&huge.CreateText(ArrayViewOfType<const wchar_t>(text.data(), 2), Point(0, 0), Size(1, 1)));
    EXPECT_EQ(static_cast<Freetype::Texture&>(*made).glyphList[0], huge.replacementGlyph);
    // The text was made first and the measure taken afterwards. Both meet the full strip and must
    // settle on the same glyph, or the widths would differ.
    EXPECT_EQ(made->GetWidth(), Width(huge, L"WW"));
    EXPECT_EQ(made->GetWidth(), 2 * huge.replacementGlyph->advance);
}

// Glyphs larger than the widest strip are not rendered and no cell is taller than it: the atlas
// stays within 2048 x 2048 points however large the face is asked.
TEST_F(FontTest, AGlyphLargerThanTheWidestStripIsTheReplacementAndTheAtlasStaysWithinIt)
{
    Freetype::Font& giant = AsFreetype(FontBase::Retrieve(*Block("roboto-regular.ttf", {0, 6000})));
    EXPECT_LE(giant.atlasInfo.height, 2048);
    EXPECT_LE(giant.atlasInfo.width, 2048);
    const std::wstring text = L"WA";
    Reference<FontBase::Text> made(&giant.CreateText(ArrayViewOfType<const wchar_t>(text.data(), 2), Point(0, 0), Size(1, 1)));
    EXPECT_EQ(static_cast<Freetype::Texture&>(*made).glyphList[0], giant.replacementGlyph);
    EXPECT_EQ(made->GetWidth(), Width(giant, L"WA"));
    // Checked again because the text above asked for new glyphs after the first check, and new
    // glyphs may change the atlas.
    EXPECT_LE(giant.atlasInfo.height, 2048);
}

TEST_F(FontTest, AtlasPixelsHoldTheGlyphCoverageInsideTransparentPadding)
{
    for (u32 density : {1u, 2u})
    {
        SetDensity(density);
        Freetype::Font& font = AsFreetype(FontBase::Retrieve(*Block("roboto-regular.ttf", {12}, "smooth", "true")));
        const std::wstring text = L"Hg@";
        Reference<FontBase::Text> made(&font.CreateText(ArrayViewOfType<const wchar_t>(text.data(), 3), Point(0, 0), Size(1, 1)));
        // Each line holds rows, width, left and top, then the coverage values row by row. Slicing
        // by pitch and width leaves out the padding at the end of bitmap rows.
        const std::vector<std::string> bitmaps = Oracle(
            OpenFace(kRoboto, 768, 768, 72 * density) +
            "for c in 'Hg@':\n"
            "    face.load_char(c, 0x10020)\n"
            "    face.glyph.render(freetype.FT_RENDER_MODES['FT_RENDER_MODE_NORMAL'])\n"
            "    b = face.glyph.bitmap\n"
            "    print(b.rows, b.width, face.glyph.bitmap_left, face.glyph.bitmap_top, ' '.join(str(v) for r in range(b.rows) for v in b.buffer[r * b.pitch:r * b.pitch + b.width]))\n");
        ASSERT_EQ(bitmaps.size(), 3u);
        // The atlas width is in points and the pixel array in pixels, so a row is width * density
        // entries long.
        const u32 stride = u32(font.atlasInfo.width) * density;
        const float d = float(density);
        std::vector<bool> covered(font.pixels.GetSize(), false);
        for (int i = 0; i < 3; ++i)
        {
            const Freetype::Glyph& g = *font.glyphs.SearchValue(text[i]);
            std::istringstream in(bitmaps[i]);
            u32 rows, width;
            int left, top;
            in >> rows >> width >> left >> top;
            EXPECT_EQ(g.quad.x, left / d);
            // FreeType counts bitmap_top upwards from the baseline while the quad's y runs
            // downwards, hence the minus sign.
            EXPECT_EQ(g.quad.y, -top / d);
            EXPECT_EQ(g.source.width, width / d);
            EXPECT_EQ(g.source.height, rows / d);
            // The source rectangle is in points. Multiplying by the density gives back pixels, and
            // rounding keeps a small float error from landing one pixel short.
            const u32 x0 = u32(std::lround((g.source.x) * d));
            const u32 y0 = u32(std::lround(g.source.y * d));
            for (u32 r = 0; r < rows; ++r)
                for (u32 c = 0; c < width; ++c)
                {
                    int alpha = 0;
                    in >> alpha;
                    const u16 p = font.pixels[(y0 + r) * stride + x0 + c];
                    // A pixel keeps the coverage in its high byte and 0xFF in the low one:
                    // coverage 0x80 gives 0x80FF, and no coverage gives 0x00FF, transparent white.
                    ASSERT_EQ(p, u16(0x00FF | (alpha << 8))) << "glyph " << i << " at " << r << ", " << c;
                    covered[(y0 + r) * stride + x0 + c] = true;
                }
        }
        // The replacement's picture is no part of the text.
        for (const auto& item : font.glyphs)
            if (item.key != L'H' && item.key != L'g' && item.key != L'@' && item.value.span)
            {
                const Freetype::Glyph& g = item.value;
                // The bitmap starts one point inside its cell at the top and left. g.x is in
                // pixels, so at density 2 the picture begins at row 2 and column g.x + 2.
                for (u32 r = 0; r < u32(g.source.height * d); ++r)
                    for (u32 c = 0; c < u32(g.source.width * d); ++c)
                        covered[(density + r) * stride + g.x + density + c] = true;
            }
        // Everything else, the bands around the bitmaps and the columns no cell has taken
        // yet, is transparent white.
        u32 stray = 0;
        // Strays are counted and checked once, so a misplaced glyph gives one failure instead of
        // thousands.
        for (u32 i = 0; i < font.pixels.GetSize(); ++i)
            if (!covered[i] && font.pixels[i] != 0x00FF) ++stray;
        EXPECT_EQ(stray, 0u);
    }
}

TEST_F(FontTest, AReplacementTooWideForTheStripIsMadeByHand)
{
    // At 4000 points the replacement character is wider than the widest strip, 2048, so it cannot
    // be rendered.
    Freetype::Font& font = AsFreetype(FontBase::Retrieve(*Block("roboto-regular.ttf", {4000})));
    ASSERT_NE(font.replacementGlyph, nullptr);
    // A span of 0 means the glyph takes no columns in the strip. It still has an advance and its
    // one use, so missing characters can be measured with it like any other.
    EXPECT_EQ(font.replacementGlyph->span, 0u);
    EXPECT_EQ(font.replacementGlyph->advance, 4.0f);
    EXPECT_EQ(font.replacementGlyph->useCount, 1u);
    EXPECT_EQ(Width(font, L"\uE000"), 4.0f);
}

TEST_F(FontTest, FailedReallocationKeepsTheOldBlock)
{
    void* block = Strova::Detail::kStandardAllocator->Allocate(16, {});
    std::memset(block, 7, 16);
    // Makes the very next allocation fail. Reallocate must then return null and leave the old
    // block intact, because FreeType goes on using the old block after a failed reallocation.
    Freetype::st_failAllocation = static_cast<s64>(Freetype::st_allocations);
    EXPECT_EQ(Freetype::Reallocate(nullptr, 16, 64, block), nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(block)[15], 7);
    Freetype::st_failAllocation = -1;
    void* grown = Freetype::Reallocate(nullptr, 16, 64, block);
    ASSERT_NE(grown, nullptr);
    // The old contents have to be carried into the larger block, up to the last of the 16 bytes.
    EXPECT_EQ(static_cast<unsigned char*>(grown)[15], 7);
    // Shrinking from 64 to 8 bytes gives back the same pointer. The successful growth took over
    // the first block, so one free at the end is enough.
    EXPECT_EQ(Freetype::Reallocate(nullptr, 64, 8, grown), grown);
    Strova::Detail::kStandardAllocator->OnFree(grown);
}

TEST_F(FontTest, FreetypeThatCannotStartGivesTheNullFont)
{
    // The first allocation is the memory record.
    Freetype::st_failAllocation = static_cast<s64>(Freetype::st_allocations);
    // FreeType is started by the first Retrieve, not by the set-up, so a failure armed just before
    // it hits the start itself.
    EXPECT_EQ(FontBase::Retrieve(*Block("roboto-regular.ttf", {9})), &library->nullFont);
    Freetype::st_failAllocation = -1;
}

TEST_F(FontTest, NullFontMeasuresZeroAndMakesTheNullText)
{
    FontBase& null = library->nullFont;
    EXPECT_EQ(null.GetTextWidth(MakeView(L"abc")), 0.0f);
    EXPECT_EQ(Strova::Get<0>(null.GetHeightAndTail()), 0.0f);
    // The null font returns the library's one shared text instead of a new one, so it is bound to
    // a plain reference here and not handed to an owning one.
    FontBase::Text& text = null.CreateText(MakeView(L"abc"), Point(0, 0), Size(1, 1));
    EXPECT_EQ(&text, &library->nullFontText);
    EXPECT_EQ(text.GetWidth(), 0.0f);
}
} // namespace

namespace
{
TEST_F(FontTest, ATextIsOneQuadPerCharacterAndUploadsOnlyNewPixels)
{
    Freetype::Font& font = AsFreetype(FontBase::Retrieve(*Block("roboto-regular.ttf", {12})));
    int notified = 0;
    // Counts how often the font's value signals a change, which stands for an upload of pixels to
    // the canvas.
    SignalListener<> listener(font.GetValue(), [&] { ++notified; });
    // Returns the number of quads in the first CreateTextures call, or -1 if there was none. The 0
    // for an empty string below therefore shows that the call is still made.
    const auto quads = [&](const wchar_t* text)
    {
        Testing::RecordingRenderer::Calls().clear();
        Reference<FontBase::Text> made(&font.CreateText(MakeView(text), Point(3, 4), Size(1, 1)));
        for (const Testing::RenderCall& c : Testing::RecordingRenderer::Calls())
            if (c.what == "CreateTextures") return c.x;
        return -1;
    };
    // The space and the tab count as well: a quad is made for each character, even where nothing
    // is visible.
    EXPECT_EQ(quads(L"a b\t"), 4);
    EXPECT_EQ(notified, 1) << "new glyphs reach the canvas once";
    // The first text is already gone, but its glyphs remain in the strip, so the same letters need
    // no new pixels.
    EXPECT_EQ(quads(L"ab"), 2);
    EXPECT_EQ(notified, 1) << "nothing new, no upload";
    EXPECT_EQ(quads(L""), 0);
    // Measuring places glyphs; the next text takes them to the canvas.
    (void)Width(font, L"xyz");
    // "a" itself is old. The upload counted after it is for x, y and z, which the measure placed.
    EXPECT_EQ(quads(L"a"), 1);
    EXPECT_EQ(notified, 2);
}
} // namespace

namespace
{
TEST_F(FontTest, AGlyphTallerThanTheCellIsCutAndLogged)
{
    // The cell comes from the small main face; Hebrew only the large fallback has.
    Reference<Data::Dynamic> main = Block("roboto-regular.ttf", {6});
    Reference<Data::Dynamic> large = Block("arialbd.ttf", {30});
    AddFallback(*main, {large.Get()});
    Freetype::Font& font = AsFreetype(FontBase::Retrieve(*main));
    // 1920 is 30 points in 64ths, and 0x8000 is the flag value for a description with neither
    // render nor antialias, as in the fallback here.
    const std::vector<std::string> expected = Oracle(
        OpenFace(kLiberationBold, 1920, 1920, 72) +
        "face.load_char(chr(0x5D0), 0x8000)\nface.glyph.render(freetype.FT_RENDER_MODES['FT_RENDER_MODE_NORMAL'])\n"
        "print(face.glyph.bitmap.rows)\n");
    ASSERT_EQ(expected.size(), 1u);
    const u32 rows = u32(std::stoul(expected[0]));
    ASSERT_GT(rows, font.cellHeight);
    // The capture has to be in place before GetGlyph, which writes the message while it places the
    // glyph.
    Testing::CapturedChannel log(RAZ::log);
    Freetype::Glyph* alef = font.GetGlyph(0x5D0, 0x5D0);
    ASSERT_NE(alef, font.replacementGlyph);
    // A glyph that is too tall is still placed, cut to the cell's height, and not swapped for the
    // replacement.
    EXPECT_EQ(alef->source.height, float(font.cellHeight));
    // The message carries the low byte of the character, 0xD0 for 0x5D0, and the number of rows
    // cut off.
    EXPECT_EQ(log.Count("font clipped \xD0 " + std::to_string(rows - font.cellHeight)), 1);
}
} // namespace
