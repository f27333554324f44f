// The shell's embedded items: Debian's faces unpacked byte for byte (python3-lzo unpacks the
// same), keys from the file names, the scrambled request path, the drawn pictures and vector
// sets, and the two style sheets compiled through the resource pool.
#include "app/ui/shell/registrations.h"

#include "strova/glx/font.h"
#include "strova/glx/image_set.h"
#include "strova/glx/library.h"
#include "strova/glx/tests/sheet_fixture.h"
#include "strova/glx/vector_set.h"
#include "testing/captured_channel.h"
#include "testing/source_dir.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace Strova;
using RAZ::Style;
using RAZ::StyleSheet;
using Bytes = std::vector<u8>;

// Runs the toolkit's own extraction, so a comparison with the result covers unpacking and
// unscrambling as well as the stored bytes.
Bytes Plain(const Resources::Item& item)
{
    const Array<u8> bytes = Resources::Extract(item);
    return Bytes(bytes.GetData(), bytes.GetData() + bytes.GetSize());
}

// A file that cannot be opened reads as empty, so callers that need it must check for that.
Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A missing name records a failure and yields a zero-size item, so the caller still gets a valid
// reference and its remaining checks can run.
const Resources::Item& Item(const char* name)
{
    const Resources::Item* item = Resources::Item::Retrieve(Key(std::string_view(name)));
    if (!item) ADD_FAILURE() << name << " is not embedded";
    static const u8 none = 0;
    static const Resources::Item missing(Key("missing"), &none, 0, 0, 0);
    return item ? *item : missing;
}

TEST(ShellItems, FacesAreDebiansFilesAndPythonUnpacksTheSameBytes)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("lzo", "python3-lzo"));
    const struct
    {
        const char* name;
        const char* debian;
    } faces[] = {
        {"arial.ttf", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"},
        {"OpenSans-Light.ttf", "/usr/share/fonts/truetype/open-sans/OpenSans-Light.ttf"},
        {"OpenSans-Regular.ttf", "/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf"},
        {"OpenSans-Bold.ttf", "/usr/share/fonts/truetype/open-sans/OpenSans-Bold.ttf"},
        {"OpenSans-Italic.ttf", "/usr/share/fonts/truetype/open-sans/OpenSans-Italic.ttf"},
    };
    Testing::TempFolder folder;
    for (const auto& face : faces)
    {
        SCOPED_TRACE(face.name);
        const Resources::Item& item = Item(face.name);
        const Bytes debian = ReadFile(face.debian);
        // An empty result here means the font is not installed; stopping now names the path
        // instead of failing on sizes further down.
        ASSERT_FALSE(debian.empty()) << face.debian;
        EXPECT_EQ(item.scrambleKey, 0u);
        ASSERT_EQ(item.unpackedSize, debian.size()) << "stored compressed";
        EXPECT_LT(item.size, debian.size());
        // The stored data starts with the unpacked length in four bytes and the LZO stream
        // follows; the Python script below splits it at the same place.
        u32 head = 0;
        std::memcpy(&head, item.data, 4);
        EXPECT_EQ(head, debian.size()) << "[u32 unpacked size][stream]";
        EXPECT_TRUE(Plain(item) == debian) << "the toolkit's LZO gives Debian's bytes";

        const std::string stored = folder.Native("stored.bin");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before Python opens it.
        std::ofstream(stored, std::ios::binary).write(reinterpret_cast<const char*>(item.data), item.size);
        // The script passes False because the stream carries no header of the Python module's own,
        // and n because the output length must then be given. It prints two digests on one line:
        // the unpacked stream's, then the font file's.
        const std::string digest = Testing::PythonOutput(
            "import lzo, struct, hashlib\n"
            "b = open('" + stored + "', 'rb').read()\n"
            "n, = struct.unpack('<I', b[:4])\n"
            "print(hashlib.sha256(lzo.decompress(b[4:], False, n)).hexdigest(), "
            "hashlib.sha256(open('" + face.debian + "', 'rb').read()).hexdigest())\n");
        std::istringstream two(digest);
        std::string unpacked, original;
        two >> unpacked >> original;
        EXPECT_EQ(unpacked, original) << "python3-lzo unpacks the stored stream to the file";
        // A SHA-256 digest is 64 hex digits. Without this check a script that printed nothing
        // would pass, as two empty strings are equal.
        EXPECT_EQ(unpacked.size(), 64u);
    }
}

TEST(ShellItems, PlainItemsAreTheirFilesUnderTheKeysOfTheirNames)
{
    for (const char* name : {"images.png", "icons.dat", "lirrow.dat"})
    {
        SCOPED_TRACE(name);
        const Resources::Item& item = Item(name);
        EXPECT_EQ(item.key, Key(std::string_view(name)));
        EXPECT_EQ(item.unpackedSize, 0u);
        EXPECT_EQ(item.scrambleKey, 0u);
        EXPECT_TRUE(Plain(item) == ReadFile(std::string(Testing::SourceDir()) + "/app/ui/shell/resources/" + name));
    }
    // 40 by 40, 8-bit RGBA.
    const Bytes png = Plain(Item("images.png"));
    // 33 bytes are the 8 of the signature and the 25 of the whole IHDR chunk: 4 length, 4 type, 13
    // data, 4 checksum. The fixed offsets read below all lie inside them.
    ASSERT_GE(png.size(), 33u);
    EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16), 0);
    // PNG stores numbers with the high byte first, so the bytes 0, 0, 0, 40 at offset 16 give a
    // width of 40; the height follows at 20, then the bit depth and colour type in one byte each.
    auto big = [&](std::size_t at) { return u32(png[at]) << 24 | u32(png[at + 1]) << 16 | u32(png[at + 2]) << 8 | png[at + 3]; };
    EXPECT_EQ(big(16), 40u);
    EXPECT_EQ(big(20), 40u);
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], 6) << "RGBA";
    for (const char* set : {"icons.dat", "lirrow.dat"})
    {
        const Bytes dat = Plain(Item(set));
        ASSERT_GE(dat.size(), 16u);
        u64 header = 0;
        std::memcpy(&header, dat.data(), 8);
        EXPECT_EQ(header, RAZ::Detail::kVectorFileHeader) << set;
    }
}

TEST(ShellItems, TheRequestPathIsScrambledUnderTheEmptyName)
{
    const Resources::Item& item = Tessaline::kCheckFeatures;
    EXPECT_EQ(item.key, Key());
    EXPECT_EQ(item.key.value, 5381u);
    // The same as the length of the path below: scrambling changes the bytes but adds none.
    EXPECT_EQ(item.size, 24u);
    EXPECT_EQ(item.unpackedSize, 0u);
    EXPECT_NE(item.scrambleKey, 0u);
    const std::string path = "/api/v2/beta-features.do";
    EXPECT_NE(std::string(reinterpret_cast<const char*>(item.data), item.size), path) << "not in the clear";
    const Bytes plain = Plain(item);
    EXPECT_EQ(std::string(plain.begin(), plain.end()), path);
    // Nameless items are never found by key, so no look-up reaches the path.
    EXPECT_EQ(Resources::Item::Retrieve(Key()), nullptr);
    // No item of ours is listed under the empty name but this one.
    for (const char* name : {"arial.ttf", "OpenSans-Light.ttf", "OpenSans-Regular.ttf", "OpenSans-Bold.ttf",
                             "OpenSans-Italic.ttf", "images.png", "icons.dat", "lirrow.dat"})
        EXPECT_NE(Key(std::string_view(name)).value, 5381u);
}

TEST(ShellConstants, EditedSuffix)
{
    // Entry 0 adds nothing and entry 1 adds a space and a star, so "Song" becomes "Song *".
    EXPECT_EQ(Tessaline::kEditedSuffix[0].size, 0u);
    EXPECT_EQ(std::wstring(Tessaline::kEditedSuffix[1].data, Tessaline::kEditedSuffix[1].size), L" *");
}

// The sheets read from the program's items, the way the product opens them.
class ShellSheets : public RazTest::SheetFixture
{
protected:
    void SetUp() override
    {
        SheetFixture::SetUp();
        // The lock is held until the end of the set-up, so it covers attaching the locator through
        // which the sheets reach the embedded items.
        File::FileSystem::Lock lock(*fileSystem);
        File::CreateResourceLocator()->Attach(lock, false);
    }
    // Looks a font up as seen from a style, by an address made of the font type's index and the
    // key of its name. Callers check the result against both null and the library's nullFont
    // before they measure with it.
    static const RAZ::Detail::Font* FontOf(const Style& style, const char* name)
    {
        const Address at(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<RAZ::Detail::Font>::value),
                         Key(std::string_view(name)));
        return static_cast<const RAZ::Detail::Font*>(
            RAZ::Detail::FindResource(style, at, RAZ::Detail::Font::kObjectType));
    }
};
} // namespace

namespace
{
// The product sheet's block of the shell's items, read from the tree beside the other blocks.
TEST_F(ShellSheets, TheProductSheetReachesTheFacesIconsAndPictures)
{
    std::ifstream product(std::string(Testing::SourceDir()) + "/app/ui/resources/tessaline-styles.txt");
    std::stringstream text;
    text << product.rdbuf();
    ASSERT_FALSE(text.str().empty());
    // The added empty style gives the test a place inside the sheet from which to look up fonts;
    // the leading line break keeps it apart from the sheet's last line.
    files[L"product.txt"] = text.str() + "\nProbe: { };\n";
    const StyleSheet& sheet = Sheet(L"product.txt");
    EXPECT_EQ(sheet.GetError(), nullptr);
    const Style* probe = Child(sheet, {"Probe"});
    ASSERT_NE(probe, nullptr);
    const ArrayViewOfType<const wchar_t> word(L"Ambient Pads");
    // Starting at zero makes the first face prove a width above nothing, and the strict comparison
    // fails if two names lead to the same font at one size.
    float last = 0.0f;
    for (const char* face : {"ArialSmall", "ArialMedium", "ArialLarge"})
    {
        const RAZ::Detail::Font* f = FontOf(*probe, face);
        ASSERT_TRUE(f && f != &lib->nullFont) << face;
        EXPECT_GT(f->GetTextWidth(word), last) << face << " is larger than the one before";
        last = f->GetTextWidth(word);
    }
    const RAZ::Detail::Font* light = FontOf(*probe, "light");
    ASSERT_TRUE(light && light != &lib->nullFont);
    EXPECT_NE(light->GetTextWidth(word), FontOf(*probe, "ArialMedium")->GetTextWidth(word)) << "another face";

    Strova::Object* found = nullptr;
    sheet.OnQueryObject(Address(RAZ::Detail::kResourceRTTIDs[1], Key("icons")), found);
    ASSERT_NE(found, nullptr);
    const auto& icons = static_cast<const RAZ::Detail::ImageSet*>(found)->GetValue();
    EXPECT_EQ(icons.GetSize(), 28u);
    EXPECT_NE(icons.SearchValue(Key("arrow-nw")), nullptr);
    // Every frame of the set that a sheet of the product names is in it, with a design size.
    std::set<std::string> named;
    // Given "Image(id: icons; frame: play)", the first pattern captures "id: icons; frame: play",
    // the third accepts it because "icons" is the whole value, and the second yields "play". With
    // "id: images" the third fails and the frame is passed over. Arguments may come in either
    // order or span lines.
    const std::regex image(R"(Image\(([^)]*)\))"), frame(R"(frame:\s*([A-Za-z0-9_-]+))"),
        inSet(R"((^|;)\s*id:\s*icons\s*(;|$))");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(Testing::SourceDir()) + "/app"))
    {
        if (entry.path().extension() != ".txt") continue;
        std::ifstream in(entry.path());
        const std::string sheetText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (std::sregex_iterator i(sheetText.begin(), sheetText.end(), image), end; i != end; ++i)
        {
            // Kept in a named string because the match holds iterators into it, and name[1] is
            // read after the search.
            const std::string arguments = (*i)[1];
            std::smatch name;
            if (std::regex_search(arguments, inSet) && std::regex_search(arguments, name, frame)) named.insert(name[1]);
        }
    }
    // These 23 names prove that the scan found what it should; had the patterns matched nothing,
    // the loop below would pass over an empty set. The set's other frames need not be named by a
    // sheet.
    for (const char* frameName : {"play", "prev", "next", "down", "save", "embed", "folder", "add", "audition",
                                  "control", "cycle", "plugins", "remove", "star", "browse", "fullscreen", "undo",
                                  "redo", "cloud", "history", "info", "menu", "arrow-nw"})
        EXPECT_EQ(named.count(frameName), 1u) << frameName << " is named by a sheet";
    for (const std::string& frameName : named)
    {
        const auto* icon = icons.SearchValue(Key(std::string_view(frameName)));
        ASSERT_NE(icon, nullptr) << frameName;
        EXPECT_GT((*icon)->size.width, 0.0f) << frameName;
        EXPECT_GT((*icon)->size.height, 0.0f) << frameName;
    }

    // Cleared so that a failed second query cannot pass with the icon set left from the first.
    found = nullptr;
    sheet.OnQueryObject(Address(RAZ::Detail::kResourceRTTIDs[1], Key("images")), found);
    ASSERT_NE(found, nullptr) << "images.png decodes";
    const auto& images = static_cast<const RAZ::Detail::ImageSet*>(found)->GetValue();
    // Four frames of 20 by 20 have the same area as the 40 by 40 picture: 4 * 400 = 1600.
    ASSERT_EQ(images.GetSize(), 4u);
    for (const char* frame : {"knob", "check", "cross", "square"})
    {
        const auto* image = images.SearchValue(Key(std::string_view(frame)));
        ASSERT_NE(image, nullptr) << frame;
        EXPECT_EQ((*image)->size.width, 20.0f) << frame;
        EXPECT_EQ((*image)->size.height, 20.0f) << frame;
    }
}
} // namespace
