/*
 * Checks the files built into the program: the stored forms must give back the bytes of their
 * source files, and the platform's cursor images and shaders must hold what their users expect.
 * Items are found by key through Retrieve or, when nameless, through their variables, and are read
 * whole with Extract or as a stream with Open. Expected contents are read from the source tree at
 * run time, so the tests need that tree. The shader test makes both variants from the raw text
 * before checking them.
 */
#include "strova/file/resources.h"

#include "strova/file/platform_items.h"
#include "strova/file/tests/support.h"
#include "testing/source_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace Testing
{
extern Strova::Resources::Item nameless;
}

using namespace Strova;
using Testing::TempFolder;

namespace
{
std::string SourceFile(const std::string& relative)
{
    // Binary mode keeps line ends as they are, which a comparison of bytes needs. A file that
    // cannot be opened gives an empty text.
    std::ifstream in(std::string(Testing::SourceDir()) + "/strova/file/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Text(const Array<u8>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Meant for registered names, since it returns a reference; the test of an unknown name calls
// Retrieve itself and checks for null.
const Resources::Item& Named(const char* name)
{
    const Resources::Item* item = Resources::Item::Retrieve(Key(name));
    EXPECT_NE(item, nullptr) << name;
    return *item;
}

TEST(EmbeddedItems, EveryFormUnpacksToItsFile)
{
    // Each name stands with the file it was built from. both.txt comes from packed.txt, so the
    // same contents are checked in two stored forms.
    const char* items[][2] = {{"plain.txt", "tests/resources/plain.txt"},
                              {"packed.txt", "tests/resources/packed.txt"},
                              {"hidden.txt", "tests/resources/hidden.txt"},
                              {"both.txt", "tests/resources/packed.txt"}};
    for (auto& [name, file] : items)
    {
        const Resources::Item& item = Named(name);
        EXPECT_EQ(Text(Resources::Extract(item)), SourceFile(file)) << name;
        File::InStream stream;
        Resources::Detail::Open(item, stream);
        // The stream has to state the unpacked length before anything is read, even where the
        // stored size is smaller.
        EXPECT_EQ(stream.remaining, SourceFile(file).size()) << name;
        EXPECT_EQ(Text(stream.ReadAll()), SourceFile(file)) << name;
    }
    // The stored forms are what they say: compressed smaller, scrambled not in the clear.
    const Resources::Item& packed = Named("packed.txt");
    EXPECT_LT(packed.size, packed.unpackedSize);
    const Resources::Item& hidden = Named("hidden.txt");
    // 0 marks an item that is not compressed, so the difference between stored bytes and file
    // below comes from scrambling alone.
    EXPECT_EQ(hidden.unpackedSize, 0u);
    EXPECT_NE(std::string(reinterpret_cast<const char*>(hidden.data), hidden.size),
              SourceFile("tests/resources/hidden.txt"));
    EXPECT_NE(Named("both.txt").scrambleKey, 0u);
    EXPECT_NE(Named("both.txt").unpackedSize, 0u);

    // An empty file asked to be compressed is stored as it is: a compressed item records
    // its unpacked size, and 0 would read as "not compressed".
    for (const char* name : {"empty.txt", "empty2.txt"})
    {
        const Resources::Item& empty = Named(name);
        EXPECT_EQ(empty.size, 0u) << name;
        EXPECT_TRUE(Resources::Extract(empty).Empty()) << name;
        File::InStream stream;
        Resources::Detail::Open(empty, stream);
        EXPECT_EQ(stream.remaining, 0u) << name;
    }
}

TEST(EmbeddedItems, PlainItemsAreReadInPlace)
{
    const Resources::Item& plain = Named("plain.txt");
    File::InStream stream;
    Resources::Detail::Open(plain, stream);
    EXPECT_EQ(stream.remaining, plain.size);
    u8 first = 0;
    stream.Read(&first, 1);
    EXPECT_EQ(first, plain.data[0]);
    // Resource streams cannot be changed.
    const u8 x = 'x';
    EXPECT_FALSE(stream.file->IsWritable());
    EXPECT_FALSE(stream.file->Write(&x, 1));
    // Truncate and Sync give no result to check here; comparing the contents afterwards shows that
    // they changed nothing.
    stream.file->Truncate();
    stream.file->Sync();
    EXPECT_EQ(Text(Resources::Extract(plain)), SourceFile("tests/resources/plain.txt"));

    // This item has to be decoded before it can be read, and its stream must refuse writing just
    // the same.
    File::InStream decoded;
    Resources::Detail::Open(Named("both.txt"), decoded);
    EXPECT_FALSE(decoded.file->IsWritable());
    EXPECT_FALSE(decoded.file->Write(&x, 1));
}

TEST(EmbeddedItems, LookUpsByName)
{
    // Of two items with one name the first registered wins.
    EXPECT_EQ(Text(Resources::Extract(Named("plain.txt"))), SourceFile("tests/resources/plain.txt"));
    EXPECT_EQ(Resources::Item::Retrieve(Key("missing.txt")), nullptr);
    // Nameless items are reached through their variables only.
    EXPECT_EQ(Testing::nameless.key, Key());
    // Nameless items carry the default key, so a lookup with it must give null rather than one of
    // them.
    EXPECT_EQ(Resources::Item::Retrieve(Key()), nullptr);
    EXPECT_EQ(Text(Resources::Extract(Testing::nameless)), SourceFile("tests/resources/nameless.txt"));
}

struct Png
{
    u32 width, height, depth, colour;
};

Png HeaderOf(const Resources::Item& item)
{
    // PNG stores numbers highest byte first: 0, 0, 0, 20 gives 20. The casts come before the
    // shifts because a byte of 128 or more, shifted by 24 as an int, would reach the sign bit.
    auto be = [&](u32 at)
    {
        return u32(item.data[at]) << 24 | u32(item.data[at + 1]) << 16 | u32(item.data[at + 2]) << 8 |
               item.data[at + 3];
    };
    // After the 8 signature bytes and a 4-byte length the chunk's name stands at 12 and its data
    // at 16: width, height at 20, depth at 24, colour at 25. The stored bytes are read directly,
    // so the item must be uncompressed, unscrambled and at least 26 bytes long.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(item.data), 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(item.data + 12), 4), "IHDR");
    return {be(16), be(20), item.data[24], item.data[25]};
}

TEST(PlatformItems, CursorImagesHaveTheirSizes)
{
    struct Expected
    {
        const Resources::Item* item;
        u32 width, height;
    };
    namespace OSX = System::OSX;
    // The X2 images measure twice their partners in each direction, 40 against 20.
    const Expected cursors[] = {
        {&OSX::Hand_png, 20, 20},      {&OSX::HandX2_png, 40, 40},   {&OSX::move_png, 18, 18},
        {&OSX::topdown_png, 8, 16},    {&OSX::leftright_png, 16, 8}, {&OSX::northeast_png, 12, 12},
        {&OSX::northwest_png, 12, 12}, {&OSX::zoom_png, 20, 20},     {&OSX::ZoomX2_png, 40, 40}};
    for (const Expected& c : cursors)
    {
        Png png = HeaderOf(*c.item);
        EXPECT_EQ(png.width, c.width);
        EXPECT_EQ(png.height, c.height);
        EXPECT_EQ(png.depth, 8u);
        EXPECT_EQ(png.colour, 6u); // RGBA
        EXPECT_EQ(c.item->key, Key());
        EXPECT_EQ(c.item->unpackedSize, 0u);
        EXPECT_EQ(c.item->scrambleKey, 0u);
    }
    // The platform's items come in their order, the shaders first.
    EXPECT_EQ(System::Common::vertex_shader.next, &System::Common::fragment_shader);
    EXPECT_EQ(System::Common::fragment_shader.next, &OSX::Hand_png);
    EXPECT_EQ(OSX::zoom_png.next, &OSX::ZoomX2_png);
}

// The renderer's preprocessing: a marker whose condition holds is blanked, one that does not
// turns the rest of its line into a comment.
std::string Variant(const Resources::Item& item, bool textured)
{
    std::string text(reinterpret_cast<const char*>(item.data), item.size);
    // A replacement is as long as its marker, so no other character moves. With textured true,
    // #IF(TX) becomes seven spaces and its line stays code, while #IFN(TX) becomes two slashes and
    // six spaces. The inner loop ends because no replacement contains a marker.
    for (auto [marker, holds] :
         {std::pair{std::string("#IFN(TX)"), !textured}, std::pair{std::string("#IF(TX)"), textured}})
        for (std::size_t at; (at = text.find(marker)) != std::string::npos;)
            text.replace(at, marker.size(),
                         holds ? std::string(marker.size(), ' ')
                               : "//" + std::string(marker.size() - 2, ' '));
    return text;
}

std::string Declarations(const std::string& text)
{
    std::istringstream lines(text);
    std::string out, line;
    // Leading spaces are cut first, because a blanked marker leaves them before its declaration; a
    // line turned into a comment starts with slashes and drops out. Position 0 is used when a line
    // has nothing but spaces, where substr with npos would throw. A trailing carriage return is
    // cut too.
    while (std::getline(lines, line))
        if ((line = line.substr(
                 line.find_first_not_of(' ') == std::string::npos ? 0 : line.find_first_not_of(' '))),
            line.rfind("attribute", 0) == 0 || line.rfind("varying", 0) == 0 || line.rfind("uniform", 0) == 0)
            out += line.substr(0, line.find_last_not_of("\r") + 1) + "\n";
    return out;
}

TEST(PlatformItems, ShadersServeTheirTwoVariants)
{
    const Resources::Item& vertex = System::Common::vertex_shader;
    const Resources::Item& fragment = System::Common::fragment_shader;
    EXPECT_EQ(vertex.key, Key());
    std::string vertexText(reinterpret_cast<const char*>(vertex.data), vertex.size);
    std::string fragmentText(reinterpret_cast<const char*>(fragment.data), fragment.size);
    // The shaders differ in their line ends: the vertex text has CR LF after its first line, the
    // fragment text has no CR at all.
    EXPECT_EQ(vertexText.rfind("#version 120\r\n", 0), 0u);
    EXPECT_EQ(fragmentText.rfind("#version 120\n", 0), 0u);
    EXPECT_EQ(fragmentText.find('\r'), std::string::npos);

    std::string textured = Declarations(Variant(vertex, true));
    std::string plain = Declarations(Variant(vertex, false));
    EXPECT_NE(textured.find("attribute vec2 texcoord;"), std::string::npos);
    // The uniform g_colour does not match this search, because g_ stands between the space and
    // colour.
    EXPECT_EQ(textured.find("vec4 colour;"), std::string::npos);
    EXPECT_NE(plain.find("attribute vec4 colour;"), std::string::npos);
    EXPECT_EQ(plain.find("texcoord"), std::string::npos);
    // These uniforms belong to both variants, so a marker put before one of them would fail here.
    for (const char* uniform : {"uniform vec2 g_viewport_origin;", "uniform vec2 g_viewport_size;",
                                "uniform vec2 g_offset;", "uniform vec2 g_scale;", "uniform vec4 g_colour;"})
    {
        EXPECT_NE(textured.find(uniform), std::string::npos) << uniform;
        EXPECT_NE(plain.find(uniform), std::string::npos) << uniform;
    }
    EXPECT_NE(Declarations(Variant(fragment, true)).find("uniform sampler2D g_texture;"), std::string::npos);
    EXPECT_EQ(Declarations(Variant(fragment, false)).find("g_texture"), std::string::npos);

    // The reference GLSL compiler accepts all four programs.
    if (!Testing::ExpectTool("glslangValidator", "glslang-tools")) return;
    TempFolder folder;
    for (bool tx : {false, true})
    {
        const std::string name = tx ? "textured" : "plain";
        // glslangValidator takes the shader stage from the extension, so the names must end in
        // .vert and .frag.
        folder.Write(name + ".vert", Variant(vertex, tx));
        folder.Write(name + ".frag", Variant(fragment, tx));
        for (const char* stage : {".vert", ".frag"})
        {
            Testing::ToolRun run = Testing::RunProgram({"glslangValidator", folder(name + stage)});
            EXPECT_EQ(run.status, 0) << name << stage << "\n" << run.out << run.err;
        }
    }
}
} // namespace
