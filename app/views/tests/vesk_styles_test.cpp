// The views' style singleton: its handles against the sheet, the mixer frames, a sheet
// missing a parent and the bitmap, and the rebuild after the last release.
#include "app/ui/styles.h"
#include "app/ui/tests/popup_menus.h"
#include "app/ui/tests/widgets_world.h"
#include "app/views/vesk_styles.h"
#include "engine/class.h"
#include "strova/file/resources.h"
#include "strova/glx/cstyle.h"
#include "strova/glx/library.h"
#include "strova/glx/style_sheet.h"
#include "testing/memory_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace ViewsTest
{
namespace
{
using namespace Strova;
using Tessaline::VeskStyles;

// The shared instance that a handle refers to when its path has no style. Handles are compared
// with it by address, never with nullptr.
const RAZ::Style* Null() { return Strova::Detail::NullInstance<RAZ::Style>::instance; }

// The reader's first error as "line: message", or empty.
std::string ErrorOf(const RAZ::StyleSheet& sheet)
{
    // GetError hands back a less specific pointer, hence the cast. In the record's value, element
    // 1 is the line and element 2 the message.
    const auto* error = static_cast<const RAZ::Detail::ErrorRecord*>(sheet.GetError());
    if (!error) return {};
    const auto& message = error->GetValue().Get<2>();
    return std::to_string(error->GetValue().Get<1>()) + ": " + std::string(message.GetData(), message.GetSize());
}

// Handles and extras share one index space: the extras start at kHandleCount, and GetPath and
// GetHandle take an index from either range.
constexpr unsigned kAll = VeskStyles::kHandleCount + VeskStyles::kExtraCount;
// The table's handles that the sheet does not write, and the one it writes as a state.
const std::set<std::string> kAbsent = {"Overlay > Frame", "Module > Label", "Mixer > Channels",
                                       "KeySplit > Header > ViewPort > content"};
// Skipped by the path walk below, so neither the null expectation nor the one for written styles
// is applied to it.
const std::string kState = "Mixer > Channel > Header > Master";

// The world must exist before the singleton is built. The caller has to keep the returned
// reference while it uses any style, since the last release destroys the singleton.
Reference<VeskStyles> Acquire()
{
    KitTest::World::Get();
    return Reference<VeskStyles>(&VeskStyles::Aquire());
}

TEST(VeskStyles, HandlesAreTheSheetsStylesByPathOrTheNullStyle)
{
    Reference<VeskStyles> styles = Acquire();
    ASSERT_EQ(ErrorOf(*styles->sheet), "") << "the sheet reads without an error";
    EXPECT_EQ(styles->sheet->key, Key("Vesk"));
    bool base = false;
    for (const auto& included : styles->sheet->includes) base = base || included->key == Key("Tessaline");
    EXPECT_TRUE(base) << "the product sheet is included";

    // Anchors of the table's order, then the further paths after it.
    const struct
    {
        unsigned index;
        const char* path;
    } anchors[] = {{0, "window"}, {1, "RootView"}, {13, "Overlay"}, {14, "Overlay > Frame"},
                   {110, "Scope > ViewPort > waveform"}, {111, "NavBar"}};
    for (const auto& a : anchors) EXPECT_STREQ(VeskStyles::GetPath(a.index), a.path);

    for (unsigned i = 0; i < kAll; ++i)
    {
        const std::string path = VeskStyles::GetPath(i);
        if (path == kState) continue;
        // StyleAt looks the path up in the sheet apart from the handle table, so equal addresses
        // show that the table's entry sits at the right index. For a path that isn't written it
        // gives nullptr, while the handle gives the null style.
        const RAZ::Style* walked = WidgetsTest::StyleAt(*styles->sheet, path);
        if (kAbsent.count(path))
        {
            EXPECT_EQ(walked, nullptr) << path << " is not written";
            EXPECT_EQ(&styles->GetHandle(i), Null()) << path;
        }
        else
        {
            // This expectation doesn't end the test, so one run reports every bad path; that is
            // why the compile step below checks the pointer again.
            EXPECT_NE(walked, nullptr) << path << " is written in the sheet";
            EXPECT_EQ(&styles->GetHandle(i), walked) << path;
            // Its layers and values compile.
            if (walked) RAZ::Detail::CompiledStyle(*walked);
        }
    }
    for (const char* top : {"plugins", "Add", "Remove", "VeskIcon", "BandSplit", "EventMonitor", "EventProcessor",
                            "PluginInfo"})
        EXPECT_NE(WidgetsTest::StyleAt(*styles->sheet, top), nullptr) << top;
    // The loop went by index; these two tie named members to their paths, one absent from the
    // sheet and one written in it.
    EXPECT_EQ(styles->overlayFrame, Null());
    EXPECT_EQ(styles->rootViewHeaderCPU, WidgetsTest::StyleAt(*styles->sheet, "RootView > Header > CPU"));
}

// Every popup host of the views' sheets, the product's and the audio deck's has a menu with items.
TEST(VeskStyles, EveryPopupsMenuHasTheProductsItems)
{
    Reference<VeskStyles> styles = Acquire();
    // A borrowed pointer into the include list of the singleton's sheet, good only while the
    // reference above is held.
    const RAZ::Style* product = nullptr;
    for (const auto& included : styles->sheet->includes)
        if (included->key == Key("Tessaline")) product = &*included;
    ASSERT_NE(product, nullptr);
    WidgetsTest::ExpectPopupMenus(*styles->sheet,
                                  {"KeySplit > List > Add", "MacroView > Macros > Destinations > Item > Path",
                                   "MacroView > Macros > Destinations > Item > Range > From",
                                   "MacroView > Macros > Destinations > Item > Range > To", "XFade > Grid",
                                   "Overlay > EditView > SideBar > Popup", "RootView > Foreground > Add", "EventPlayer > Popup",
                                   "EventProcessor > Header > Popup"});
    WidgetsTest::ExpectPopupMenus(*product, {"Browser > popup", "Browser > footer > Options", "Lirrow > Header > Repository",
                                             "Lirrow > Content > Results > Footer > Options", "Header > Popup"});
    // The audio deck's sheet is retrieved by its file name, for the same class as the views.
    WidgetsTest::ExpectPopupMenus(
        Tessaline::RetrieveStyleSheet(Tessaline::Engine::kVeskClass, MakeView(L"audiodeck.txt")),
        {"Controls > Engine > Mode", "Controls > Engine > Option", "Controls > Control > popup"});
}

// Sizes as the compiled styles give them: the window's at-sign numbers are whole points at the
// sheet's scale, plain ones stand as written.
TEST(VeskStyles, CompiledSizesFollowTheSheetsScale)
{
    Reference<VeskStyles> styles = Acquire();
    const float scale = styles->sheet->scale;
    const struct
    {
        const RAZ::Style* style;
        // At a scale of 1.125 the window's minimum is 1024 * 1.125 = 1152 by 640 * 1.125 = 720.
        // Rounding matters at other scales: at 1.1 the width 1126.4 becomes 1126. The other two
        // rows are plain numbers and leave the scale out.
        RAZ::Size min;
    } cases[] = {{styles->window, {std::nearbyint(1024 * scale), std::nearbyint(640 * scale)}},
                 {styles->rootViewHeaderMacros, {34, 32}},
                 {styles->pluginBrowserItemInternal, {356, 160}}};
    for (const auto& c : cases)
    {
        const RAZ::Detail::CStyle& compiled = RAZ::Detail::CompiledStyle(*c.style);
        EXPECT_FLOAT_EQ(compiled.min.width, c.min.width);
        EXPECT_FLOAT_EQ(compiled.min.height, c.min.height);
    }
    EXPECT_FLOAT_EQ(RAZ::Detail::CompiledStyle(*styles->pluginBrowser).max.width, 640);
    // At a scale of 1 the scaled and the plain sizes would be the same numbers, and the checks
    // above could not tell them apart.
    EXPECT_NE(scale, 1.0f) << "the views' class is the product's, at 1.125 unless stored";
}

// Each frame is cut from the bitmap at its rectangle: the image's size in points is the
// rectangle's (the bitmap has no pixel density).
TEST(VeskStyles, MixerFramesAreTheBitmapsRectangles)
{
    Reference<VeskStyles> styles = Acquire();
    // Stops the test here if the bitmap is missing, before frames are looked up in the null set.
    ASSERT_NE(styles->mixerImages.Get(), Strova::Detail::NullInstance<VeskStyles::ImageSet>::instance);
    // Rows stand in the order of the GetMixerFrame indices. The loop below runs to
    // kMixerFrameCount, not to the length of this array, so a new frame needs its row here at the
    // same position.
    const struct
    {
        const char* name;
        float width, height;
    } frames[] = {{"Background", 64, 1},         {"Frame", 64, 100},        {"Handle", 64, 3},
                  {"CompactBackground", 1, 27}, {"CompactFrameL", 4, 27}, {"CompactFrame", 4, 27},
                  {"CompactFrameR", 4, 27}};
    const VeskStyles::Image& null = *Strova::Detail::NullInstance<VeskStyles::Image>::instance;
    for (unsigned i = 0; i < VeskStyles::kMixerFrameCount; ++i)
    {
        const VeskStyles::Image& image =
            VeskStyles::Private::GetImageByKey(*styles->mixerImages, Key(std::string_view(frames[i].name)));
        // A name that isn't found gives the null image, recognised by its address, as the lookup
        // of "Knob" after the loop confirms.
        ASSERT_NE(&image, &null) << frames[i].name;
        EXPECT_EQ(image.size.width, frames[i].width) << frames[i].name;
        EXPECT_EQ(image.size.height, frames[i].height) << frames[i].name;
        EXPECT_EQ(&styles->GetMixerFrame(i), image.graphic) << frames[i].name << " in its place";
    }
    EXPECT_EQ(&VeskStyles::Private::GetImageByKey(*styles->mixerImages, Key("Knob")), &null);
}

// Cuts the block that starts at the line "name" (at the margin) through its closing line.
std::string Without(std::string text, const std::string& opening)
{
    // The leading newline ties the match to the start of a line, so an indented or mid-line
    // occurrence is passed over. The result is the index of that newline, not of the name.
    const size_t from = text.find("\n" + opening);
    EXPECT_NE(from, std::string::npos) << opening;
    // Only a closing line at the margin matches; the indented ends of nested blocks don't.
    const size_t to = text.find("\n};\n", from + 1);
    // The count runs from the newline before the name through the closing semicolon, and keeps the
    // newline after it. In "a\nX:\n{\n};\nb", from is 1 and to is 6, so 8 characters go and "a\nb"
    // is left.
    return text.erase(from, to + 3 - from);
}

TEST(VeskStyles, MissingParentAndBitmapGiveNullStylesAndNullFrames)
{
    KitTest::World::Get();
    ASSERT_FALSE(VeskStyles::IsAwake()) << "its destruction below clears the singleton's flag";
    const Array<u8> bytes = Resources::Extract(*Resources::Item::Retrieve(Key("vesk-styles.txt")));
    std::string text(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
    text = Without(Without(text, "MacroView:"), "@Bitmap mixer:");
    // Searches without the newline, so it also catches an occurrence that isn't at the margin.
    ASSERT_EQ(text.find("MacroView:"), std::string::npos);

    // Built by hand at scale 1 and filled from memory, so the shortened text is used in place of
    // the packaged resource.
    Reference<RAZ::StyleSheet> sheet(new (*Strova::Detail::kStandardAllocator) RAZ::StyleSheet(1.0f));
    Reference<System::File> file(new (*Strova::Detail::kStandardAllocator)
                                     Testing::MemoryFile(std::vector<unsigned char>(text.begin(), text.end())));
    File::InStream stream(file, text.size());
    sheet->Read(stream);
    // The shortened text must still read to its end without an error; otherwise null handles below
    // could come from a broken read and not from the missing blocks.
    ASSERT_EQ(ErrorOf(*sheet), "");

    // Built in storage of the test's own.
    alignas(VeskStyles) unsigned char storage[sizeof(VeskStyles)];
    // Placement new takes no reference count, so nothing destroys this object by itself. The
    // sheet's reference is declared earlier and outlives it.
    auto* styles = ::new (storage) VeskStyles(*sheet);
    unsigned below = 0;
    for (unsigned i = 0; i < kAll; ++i)
    {
        const std::string path = VeskStyles::GetPath(i);
        // A match at position 0 means the path begins with the name: "MacroView > Macros" counts,
        // "RootView > Header > Macros" doesn't.
        if (path.rfind("MacroView", 0) == 0)
        {
            ++below;
            EXPECT_EQ(&styles->GetHandle(i), Null()) << path;
        }
    }
    // Keeps the loop from passing with no path matched.
    EXPECT_GT(below, 20u) << "the panel and all its descendants";
    // A style outside the removed block keeps its real handle, so the loss stays within that
    // branch.
    EXPECT_NE(styles->rootViewHeaderMacros, Null());
    // Without the bitmap the set is the shared null one, and each frame falls back to the null
    // image's graphic, so GetMixerFrame still has something to refer to.
    EXPECT_EQ(styles->mixerImages.Get(), Strova::Detail::NullInstance<VeskStyles::ImageSet>::instance);
    for (unsigned i = 0; i < VeskStyles::kMixerFrameCount; ++i)
        EXPECT_EQ(&styles->GetMixerFrame(i), Strova::Detail::NullInstance<VeskStyles::Image>::instance->graphic) << i;
    // Pairs with the placement new above; the storage itself is a plain local array.
    styles->~VeskStyles();
}

TEST(VeskStyles, LastReleaseDestroysAndTheNextAcquisitionRebuilds)
{
    KitTest::World::Get();
    // Holds only if every test run earlier in this process has let go of its references.
    EXPECT_FALSE(VeskStyles::IsAwake()) << "built only by an acquisition";
    Reference<VeskStyles> first = Acquire();
    EXPECT_EQ(Tessaline::veskstyles, first.Get()) << "the pointer is the static storage";
    Reference<VeskStyles> second = Acquire();
    EXPECT_EQ(second.Get(), first.Get());
    // Two references are held, so dropping the first leaves the singleton alive; only the second
    // release destroys it.
    first = nullptr;
    EXPECT_TRUE(VeskStyles::IsAwake());
    second = nullptr;
    EXPECT_FALSE(VeskStyles::IsAwake());

    Reference<VeskStyles> again = Acquire();
    EXPECT_TRUE(VeskStyles::IsAwake());
    // The rebuilt object sits at the same address as the destroyed one, so the pointer can't show
    // that a rebuild took place. The IsAwake checks do that, and the two below show that the new
    // sheet and its handles are in order.
    EXPECT_EQ(again.Get(), Tessaline::veskstyles);
    EXPECT_EQ(again->sheet->scale, Tessaline::GetStyleSheetScale(Tessaline::Engine::kVeskClass));
    EXPECT_EQ(again->rootView, WidgetsTest::StyleAt(*again->sheet, "RootView"));
}
} // namespace
} // namespace ViewsTest
