// The views' embedded items: their order, their keys, and what a reader outside makes of them.
#include "app/ui/hints.h"
#include "app/views/registrations.h"
#include "app/ui/tests/widgets_world.h"
#include "strova/core/convert.h"
#include "strova/glx/vector_set.h"
#include "testing/memory_file.h"
#include "testing/source_dir.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace ViewsTest
{
namespace
{
using namespace Strova;
using WidgetsTest::Narrow;

// Order matters here: the list is compared with the items' own chain, so a new embedded item
// placed between two of these fails the order test until it is added here in the same position.
constexpr const char* kNamed[] = {"vesk-icons.dat", "vesk-images.png", "mixer.png",
                                  "vesk-hints.txt", "vesk-styles.txt", "audiodeck.txt"};

// Looks the item up by the key made from its name and hands back the registered item itself, not a
// copy, so callers can compare addresses along the next chain.
const Resources::Item& Named(const char* name)
{
    const Resources::Item* item = Resources::Item::Retrieve(Key(std::string_view(name)));
    EXPECT_NE(item, nullptr) << name;
    return *item;
}

// Works on the extracted content, not the stored bytes, and copies it into a standard vector that
// the file writer, the memory file and the byte comparisons below can all take.
std::vector<unsigned char> Bytes(const Resources::Item& item)
{
    const Array<u8> plain = Resources::Extract(item);
    return std::vector<unsigned char>(plain.GetData(), plain.GetData() + plain.GetSize());
}

// The six named items in their order, then the scrambled one; none is found by the empty name.
TEST(ViewResources, ItemsAreRegisteredInOrderAndFoundByName)
{
    // Stops one short because each step looks at a pair: with six names i runs from 0 to 4, the
    // last pair being vesk-styles.txt and audiodeck.txt. What follows the sixth is checked
    // separately below.
    for (u32 i = 0; i + 1 < std::size(kNamed); ++i)
        EXPECT_EQ(Named(kNamed[i]).next, &Named(kNamed[i + 1])) << kNamed[i] << " is followed by " << kNamed[i + 1];
    EXPECT_EQ(Named("audiodeck.txt").next, &Tessaline::kLirrowCacheURL);
    for (const char* name : kNamed)
        EXPECT_EQ(Named(name).scrambleKey, 0u) << name << " is stored plain";

    // This item carries the default key, so it is reached through its own object; the lookups
    // below check that Retrieve does not return it for that key.
    EXPECT_EQ(Tessaline::kLirrowCacheURL.key, Key());
    EXPECT_NE(Tessaline::kLirrowCacheURL.scrambleKey, 0u);
    EXPECT_TRUE(Resources::Extract(Tessaline::kLirrowCacheURL).Empty()) << "our builds name no server";
    EXPECT_EQ(Resources::Item::Retrieve(Key()), nullptr) << "5381 finds nothing";
    EXPECT_EQ(Resources::Item::Retrieve(Key(5381u)), nullptr);

    const std::vector<unsigned char> deck = Bytes(Named("audiodeck.txt"));
    EXPECT_NE(std::string(deck.begin(), deck.end()).find("id: AudioDeck;"), std::string::npos);
    // The fonts are found by name but are not part of the order checked above. The size is only a
    // lower bound, so a font file can be replaced without changing the test.
    for (const char* face : {"roboto-light.ttf", "roboto-bold.ttf"})
        EXPECT_GT(Named(face).size, 10000u) << face;
}

// Pillow reads the embedded pictures back as they are declared.
TEST(ViewResources, PicturesOpenInPillowAtTheirSizes)
{
    // The assertion ends the test here when Pillow is not available, before any file is written or
    // script is run.
    ASSERT_TRUE(Testing::ExpectPythonModule("PIL", "python3-pil"));
    Testing::TempFolder folder;
    const struct
    {
        const char* name;
        const char* expected;
    } cases[] = {{"vesk-images.png", "256 128 RGBA"}, {"mixer.png", "128 128 RGBA"}};
    for (const auto& c : cases)
    {
        const std::vector<unsigned char> bytes = Bytes(Named(c.name));
        const std::string path = folder.Native(c.name);
        Testing::WriteWholeFile(path, bytes.data(), bytes.size());
        // The path travels on standard input rather than inside the script text, so it needs no
        // quoting; strip() removes surrounding whitespace. The script prints width, height and
        // mode separated by spaces, which is the form of the expected strings.
        const std::string out = Testing::PythonOutput(
            "import sys\nfrom PIL import Image\nim = Image.open(sys.stdin.read().strip())\n"
            "print(im.size[0], im.size[1], im.mode)\n",
            path);
        // Drops the trailing newline that print adds. If the script printed nothing,
        // find_last_not_of gives npos, npos + 1 wraps to 0, and the comparison fails on an empty
        // string instead of throwing.
        EXPECT_EQ(out.substr(0, out.find_last_not_of('\n') + 1), c.expected) << c.name;
    }
}

// The vector set through the toolkit's reader.
Reference<RAZ::Detail::ImageSet> OpenVeskIcons(const std::vector<unsigned char>& bytes)
{
    Reference<Strova::Object> compiler(new (*Strova::Detail::kStandardAllocator) RAZ::Detail::VectorCompiler());
    Reference<System::File> file(new (*Strova::Detail::kStandardAllocator) Testing::MemoryFile(bytes));
    File::InStream stream(file, bytes.size());
    return RAZ::Detail::OpenVectorSet(*compiler, stream);
}

// The vector set's header bytes, and the toolkit's reader finds the icons by name.
TEST(ViewResources, VectorSetHasTheHeaderAndItsIcons)
{
    // Called for its effect alone, before the toolkit's reader is used.
    KitTest::World::Get();
    const std::vector<unsigned char> bytes = Bytes(Named("vesk-icons.dat"));
    // Must stay fatal and come before the memcmp, which reads 12 bytes from the buffer.
    ASSERT_GE(bytes.size(), 16u);
    const u32 key = Key("VectorSet").value;
    // The key's four bytes are written lowest first by shifting, so the expected header is the
    // same whatever the byte order of the machine running the test.
    const unsigned char header[12] = {0x52, 0x41, 0x5A, 0x00, u8(key), u8(key >> 8), u8(key >> 16), u8(key >> 24), 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data(), header, 12), 0);

    Reference<RAZ::Detail::ImageSet> set = OpenVeskIcons(bytes);
    // The list below has 24 different names, so the count and the lookups together pin the exact
    // content: an added icon fails here, a renamed one fails in the loop.
    EXPECT_EQ(set->GetValue().GetSize(), 24u);
    for (const char* name : {"add", "add-new", "automation", "axis-x", "axis-y", "bar", "camera", "double", "drag", "ins", "invert", "learn",
                             "list", "lock", "play", "power", "rec", "remove", "sliders", "structure-new-fill", "tape",
                             "thru", "warning", "xy"})
    {
        const auto* icon = set->GetValue().SearchValue(Key(std::string_view(name)));
        ASSERT_NE(icon, nullptr) << name;
        EXPECT_GT((*icon)->size.width, 0.0f) << name;
    }
}

// The frames that the product's sheets name from the vector set of that id.
std::set<std::string> FramesNamedFrom(const std::string& set)
{
    std::set<std::string> named;
    // For Image(id: vesk-icons; frame: lock) the first pattern captures everything between the
    // parentheses and the second captures lock. The id has to be bounded by a semicolon or an end
    // of the arguments, so a longer id that merely starts with the same text does not match. The
    // set's name is spliced in as pattern text; hyphens are literal there.
    const std::regex image(R"(Image\(([^)]*)\))"), frame(R"(frame:\s*([A-Za-z0-9_-]+))"),
        inSet("(^|;)\\s*id:\\s*" + set + "\\s*(;|$)");
    // Walks the source tree rather than the embedded items, so a sheet newly added under app is
    // covered without touching this test.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(Testing::SourceDir()) + "/app"))
    {
        if (entry.path().extension() != ".txt") continue;
        std::ifstream in(entry.path());
        // The file is read whole because an Image(...) may run over several lines, and the first
        // pattern matches across line breaks.
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (std::sregex_iterator i(text.begin(), text.end(), image), end; i != end; ++i)
        {
            const std::string arguments = (*i)[1];
            std::smatch name;
            // Both searches run on the same argument list, so id and frame may come in either
            // order, and an image without a frame is skipped. Repeated uses collapse in the set.
            if (std::regex_search(arguments, inSet) && std::regex_search(arguments, name, frame)) named.insert(name[1]);
        }
    }
    return named;
}

// Every frame that a sheet of the product names from the vesk set and from the Orisca editor's
// set is in it, with a design size.
TEST(ViewResources, EveryFrameTheSheetsNameFromTheVectorSetIsInIt)
{
    KitTest::World::Get();
    // This set is read from the source tree, not from an embedded item. If the file cannot be
    // opened, the vector built from it is empty and the size assertion below stops the test.
    std::ifstream orisca(std::string(Testing::SourceDir()) + "/app/orisca/resources/orisca-icons.dat", std::ios::binary);
    const struct
    {
        const char* id;
        std::vector<unsigned char> bytes;
        std::vector<const char*> expected;
    } sets[] = {
        {"vesk-icons", Bytes(Named("vesk-icons.dat")), {"lock", "play", "rec", "structure-new-fill"}},
        {"orisca-icons",
         std::vector<unsigned char>((std::istreambuf_iterator<char>(orisca)), std::istreambuf_iterator<char>()),
         {"panic", "list", "track", "pads-new"}},
    };
    for (const auto& s : sets)
    {
        const std::set<std::string> named = FramesNamedFrom(s.id);
        // Guards against a scan that finds nothing: with an empty set of names the lookup loop
        // further down would run zero times and pass.
        for (const char* frameName : s.expected)
            EXPECT_EQ(named.count(frameName), 1u) << frameName << " is named by a sheet from " << s.id;
        ASSERT_GE(s.bytes.size(), 16u) << s.id;
        // The helper serves both sets, since it depends only on the bytes it is given.
        Reference<RAZ::Detail::ImageSet> set = OpenVeskIcons(s.bytes);
        for (const std::string& frameName : named)
        {
            const auto* icon = set->GetValue().SearchValue(Key(std::string_view(frameName)));
            ASSERT_NE(icon, nullptr) << frameName << " in " << s.id;
            EXPECT_GT((*icon)->size.width, 0.0f) << frameName;
            EXPECT_GT((*icon)->size.height, 0.0f) << frameName;
        }
    }
}

// Every hint of the root view's sheet, with its title, its lines and whether it is a step.
TEST(ViewResources, HintSheetGivesEveryHint)
{
    // The names are the lookup keys, while title, body and flags are the parsed results. A body
    // has one string for each line of the hint, as EventPlayerPlay and EventPlayerThru show with
    // two.
    const struct
    {
        const char* name;
        const wchar_t* title;
        std::vector<std::wstring> body;
        u8 flags;
    } cases[] = {
    {"Add", L"Add Module", {L"Add a module, of any type"}, 3},
    {"Structure", L"Structure View", {L"Show the Structure View"}, 3},
    {"Axis", L"Axis", {L"Toggle between Vertical and Horizontal layout"}, 3},
    {"Macros", L"Macro Controls", {L"Show the Macro Controls"}, 0},
    {"Snapshots", L"Snapshots", {L"Show the Snapshots panel"}, 0},
    {"FullScreen", L"FullScreen", {L"Toggle FullScreen mode"}, 0},
    {"MidiSync", L"External Sync", {L"Sync the transport and clock to incoming MIDI transport events"}, 0},
    {"PluginSync", L"External Sync", {L"Sync the transport and clock to the host"}, 0},
    {"PluginBrowser", L"Plugin Browser", {L"Show the Plugin Browser"}, 0},
    {"Instruments", L"Instruments", {L"Show Instrument plugins"}, 0},
    {"FX", L"FX", {L"Show FX plugins"}, 0},
    {"Favourites", L"Favourites", {L"Show only favourite plugins"}, 0},
    {"MacrosLearn", L"Learn", {L"While Learn is engaged, touch any parameter on a plugin to assign to a Macro Control"}, 0},
    {"MacrosEdit", L"Edit", {L"Set multiple destinations and custom ranges"}, 0},
    {"MacrosAddPage", L"Add Page", {L"Add a Macro Page"}, 0},
    {"MacrosRemovePage", L"Remove Page", {L"Remove the selected page"}, 0},
    {"MacrosDestination", L"Destination", {L"Select a destination parameter"}, 0},
    {"MacrosInvert", L"Invert", {L"Enables reverse direction"}, 0},
    {"MacrosRange", L"Range", {L"Set the start and end of the assignment"}, 0},
    {"SnapshotAdd", L"Add Snapshot", {L"Save the current state as a new Snapshot"}, 0},
    {"SnapshotRemove", L"Remove Snapshot", {L"Remove the selected snapshot"}, 0},
    {"EventPlayerPlay", L"Play", {L"Enables playback", L"Note that the global play button must also be enabled"}, 0},
    {"EventPlayerRec", L"Record", {L"Enables recording of events received on the Event input port"}, 0},
    {"EventPlayerThru", L"Thru", {L"When enabled, events received on the Event input port are passed through to the Event output", L"Shift-click to enable multiple EventPlayers"}, 0},
    {"EventPlayerLen", L"Length", {L"Sets the sequence length"}, 0},
    {"EventPlayerDbl", L"Double", {L"Doubles the current pattern length, repeating the current sequence"}, 0},
    {"EventPlayerDrag", L"Drag MIDI", {L"Drag Export the current pattern as a MIDI file"}, 0},
    };
    const Array<u8> text = Resources::Extract(Named("vesk-hints.txt"));
    Reference<Tessaline::HintFile> file(&Tessaline::HintFile::Parse(text.GetView()));
    // Paired with the lookups below: the names in the table all differ, so an equal count means
    // the sheet holds no hint that the table lacks. A hint added to the sheet needs a row here.
    EXPECT_EQ(file->entries.GetSize(), std::size(cases));
    for (const auto& c : cases)
    {
        const Tessaline::HintEntry* e = file->Find(Key(std::string_view(c.name)));
        ASSERT_NE(e, nullptr) << c.name;
        // Built from pointer and length, so the comparison does not rely on a terminator in the
        // title's array.
        EXPECT_EQ(std::wstring(Tessaline::HintTitle(*e).GetData(), Tessaline::HintTitle(*e).GetSize()), c.title) << c.name;
        std::vector<std::wstring> lines;
        for (const Array<wchar_t>& line : Tessaline::HintBody(*e)) lines.emplace_back(line.GetData(), line.GetSize());
        // Comparing whole vectors checks the number and order of the lines as well as their text.
        EXPECT_EQ(lines, c.body) << c.name;
        EXPECT_EQ(Tessaline::HintFlags(*e), c.flags) << c.name;
    }
}
} // namespace
} // namespace ViewsTest
