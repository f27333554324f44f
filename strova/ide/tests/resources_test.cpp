// The environment's embedded items, checked by the tools that read their formats: FreeType for
// the faces, Pillow for the icons.
#include "strova/file/resources.h"
#include "strova/file/stream.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace IdeTest
{
namespace
{
using namespace Strova;

// The item's bytes as the resource locator serves them (compressed ones unpacked).
std::string Item(const char* name)
{
    // An unknown name yields an empty string, which is why the callers assert that the bytes are
    // not empty before using them.
    const Resources::Item* item = Resources::Item::Retrieve(Key(std::string_view(name)));
    if (!item) return std::string();
    File::InStream stream;
    Resources::Detail::Open(*item, stream);
    Array<u8> bytes = stream.ReadAll();
    return std::string(bytes.begin(), bytes.end());
}

std::string Python(const std::string& script, const std::string& path)
{
    Testing::PythonRun r = Testing::RunPython(script, {}, {path});
    EXPECT_EQ(r.status, 0) << r.err << " (packages python3-freetype, python3-pil)";
    // Python's print ends its output with a newline; it is stripped so that callers can compare
    // against the bare text.
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(IdeResources, TheFacesAreDejaVu)
{
    Testing::TempFolder folder("ide-faces");
    const std::pair<const char*, const char*> faces[] = {
        {"ide-font", "DejaVu Sans Book"}, {"ide-font-bold", "DejaVu Sans Bold"}, {"ide-mono", "DejaVu Sans Mono Book"}};
    for (const auto& [name, expected] : faces)
    {
        const std::string bytes = Item(name);
        ASSERT_FALSE(bytes.empty()) << name;
        const std::string path = folder(name);
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before Python opens the path.
        std::ofstream(path, std::ios::binary) << bytes;
        EXPECT_EQ(Python("import freetype,sys\nf=freetype.Face(sys.argv[1])\nprint(f.family_name.decode(), f.style_name.decode())",
                         path),
                  expected)
            << name;
    }
}

// The script crops columns 0 to 63 and 64 to 127. Pillow's getbbox returns None for a crop with
// nothing in it, so True True means that both tiles hold a drawing.
TEST(IdeResources, TheIconsAreTilesOfThirtyTwoPointsAtDoubleDensity)
{
    Testing::TempFolder folder("ide-icons");
    const std::string png = Item("ide-icons.png");
    ASSERT_FALSE(png.empty());
    const std::string path = folder("ide-icons.png");
    std::ofstream(path, std::ios::binary) << png;
    // Two tiles of 64 pixels, each with something drawn in it.
    EXPECT_EQ(Python("from PIL import Image\nimport sys\ni=Image.open(sys.argv[1]).convert('RGBA')\n"
                     "print(i.size[0], i.size[1], *[i.crop((64*t,0,64*t+64,64)).getbbox() is not None for t in (0,1)])",
                     path),
              "128 64 True True");
    const std::string vectors = Item("ide-icons.dat");
    ASSERT_GE(vectors.size(), 4u);
    // The length 4 is passed explicitly because the text contains a zero byte; built from the
    // literal alone, the string would stop after RAZ.
    EXPECT_EQ(vectors.substr(0, 4), std::string("RAZ\0", 4));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that an empty item fails too.
    EXPECT_EQ(Item("strova-styles.txt").rfind("#propertysheet", 0), 0u);
}
} // namespace
} // namespace IdeTest
