// The product sheet and its cached styles, the scale rule, the hover fade and the logos.
#include "app/constants.h"
#include "app/ui/styles.h"
#include "app/ui/tests/widgets_world.h"
#include "engine/missing_module.h"
#include "quib/kit/graphics_prefs.h"
#include "quib/settings.h"
#include "quib/tests/library_fixture.h"
#include "strova/glx/menu.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_sheet.h"
#include "strova/system/base/build_kind.h"
#include "strova/glx/utilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace WidgetsTest
{
namespace
{
using Tessaline::Styles;

const RAZ::Style& Null() { return *Strova::Detail::NullInstance<RAZ::Style>::instance; }

// Walks from the root one child name at a time. A missing name gives a null pointer instead of the
// null style, so callers can tell an absent block from an empty one.
const RAZ::Style* Path(const RAZ::Style& root, std::initializer_list<const char*> names)
{
    const RAZ::Style* s = &root;
    // The null fallback ends the walk at the first missing name, before the next lookup would go
    // through it.
    for (const char* n : names)
        if (!(s = s->QueryChildByID(Key(std::string_view(n)), nullptr))) return nullptr;
    return s;
}

Styles& Product()
{
    // The world has to be up first, because the styles are read for its library.
    World::Get();
    return Styles::Aquire(Tessaline::kClass);
}

TEST(ProductStyles, SheetIsTheProductsAndIncludesTheKit)
{
    Styles& s = Product();
    EXPECT_EQ(Tessaline::styles, &s);
    EXPECT_EQ(s.sheet->key, Key("Tessaline"));
    EXPECT_EQ(s.sheet->GetError(), nullptr) << "the sheet reads without an error";
    bool kit = false;
    // The kit's sheet may stand anywhere among the includes, so the whole list is searched.
    for (const auto& included : s.sheet->includes)
        kit = kit || included->key == Key("quib");
    EXPECT_TRUE(kit) << "the kit's sheet is included, so its fonts resolve";
    EXPECT_EQ(s.graphics.Get(), &Quib::Graphics::Aquire());
}

TEST(ProductStyles, CachedStylesAreTheirPathsOrTheNullStyle)
{
    Styles& s = Product();
    struct Case
    {
        const RAZ::Style* cached;
        std::initializer_list<const char*> path;
    };
    const Case cases[] = {
        {s.dragOver, {"DragOver"}},
        {s.dragCursor, {"DragCursor"}},
        {s.menu, {"menu"}},
        {s.menuItem, {"menu", "item"}},
        {s.menuOption, {"menu", "option"}},
        {s.menuSection, {"menu", "section"}},
        {s.menuSubMenu, {"menu", "sub-menu"}},
        {s.header, {"Header"}},
        {s.headerValueDisplay, {"Header", "ValueDisplay"}},
    };
    for (const Case& c : cases)
    {
        // Styles are compared by address: the cached pointer must be the very object the walk
        // finds in the sheet, not one that looks the same.
        const RAZ::Style* expected = Path(*s.sheet, c.path);
        ASSERT_NE(expected, nullptr) << *c.path.begin() << " is written in the sheet";
        EXPECT_EQ(c.cached, expected) << *c.path.begin();
    }
    // Styles other views bring along are the null style until their blocks are in the sheet;
    // a child of a missing parent is null too, never a crash.
    for (const RAZ::Style* missing : {s.headerInfo, s.footerAuditionProgress, s.lirrowExtensionsShop, s.browserItemDisabled})
        EXPECT_NE(missing, nullptr);
    // Checked only while the sheet has no such block, so adding it does not break the test.
    if (!Path(*s.sheet, {"Lirrow"}))
    {
        EXPECT_EQ(s.lirrow, &Null());
        EXPECT_EQ(s.lirrowExtensionsShop, &Null());
    }
}

TEST(ProductStyles, ValueDisplayAndTextEntryStylesHaveTheirChildren)
{
    Styles& s = Product();
    EXPECT_NE(Path(*s.headerValueDisplay, {"param"}), nullptr);
    EXPECT_NE(Path(*s.headerValueDisplay, {"value"}), nullptr);
    EXPECT_NE(Path(*s.sheet, {"ValueEdit", "Label"}), nullptr);
    EXPECT_NE(Path(*s.sheet, {"ValueEdit", "Value"}), nullptr);
}

// The toolkit's menus name their entries "item", "folder" and "separator": under the product's
// menu look each has its height (24 points for an entry, 7 for a rule), a folder its width too.
TEST(ProductStyles, TheMenuLookSizesTheToolkitsFoldersAndSeparators)
{
    Styles& s = Product();
    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    menu->SetStyle(*s.menu);
    // Adding a sub-menu returns the sub-menu itself; the entry that opens it, and that carries the
    // "folder" style, is its parent item.
    RAZ::Object& folder = menu->AddSubMenu(ArrayViewOfType<const wchar_t>(L"Instruments"), RAZ::Text::Clip()).GetParentItem();
    RAZ::Object& rule = menu->AddSeparator();
    RAZ::Object& item = menu->AddItem(ArrayViewOfType<const wchar_t>(L"Mixer"), 0);
    const struct
    {
        const char* name;
        RAZ::Object* entry;
        float height;
    } cases[] = {{"folder", &folder, 24.0f}, {"separator", &rule, 7.0f}, {"item", &item, 24.0f}};
    for (const auto& c : cases)
    {
        const RAZ::Detail::CStyle& compiled = RAZ::Detail::CompiledStyle(c.entry->GetStyle());
        // The address shows that the entry took its style from this menu's own children, and the
        // height then shows what that style compiles to.
        EXPECT_EQ(&c.entry->GetStyle(), Path(*s.menu, {c.name})) << c.name;
        EXPECT_EQ(compiled.min.height, c.height) << c.name;
    }
    EXPECT_GT(RAZ::Detail::CompiledStyle(folder.GetStyle()).min.width, 0.0f) << "room for the caption and the arrow";
}

// The assignment editor's view switch (a plug-in's MIDI and AUTO tabs) is drawn from the tab's
// two sides: each keeps the tab's size and its caption, or the host view cannot be reached.
TEST(ProductStyles, TheAssignmentEditorsViewTabsKeepTheTabsSizeAndCaption)
{
    Styles& s = Product();
    const RAZ::Style* tab = Path(*s.sheet, {"Browser", "footer", "tab"});
    ASSERT_NE(tab, nullptr);
    const RAZ::Detail::CStyle& whole = RAZ::Detail::CompiledStyle(*tab);
    // Without these two checks a tab of no size would let both sides pass the comparisons below
    // with zeros.
    ASSERT_GT(whole.min.width, 0.0f);
    ASSERT_GT(whole.min.height, 0.0f);
    for (const char* side : {"left", "right"})
    {
        const RAZ::Style* style = Path(*tab, {side});
        ASSERT_NE(style, nullptr) << side;
        const RAZ::Detail::CStyle& compiled = RAZ::Detail::CompiledStyle(*style);
        EXPECT_EQ(compiled.min.width, whole.min.width) << side;
        EXPECT_EQ(compiled.min.height, whole.min.height) << side;
        EXPECT_FALSE(compiled.foreground.Empty()) << side << " draws its caption";
        EXPECT_FALSE(compiled.background.Empty()) << side;
    }
}

// The stored scale lives in the maker library's settings.
class StyleScale : public QuibTest::LibraryFixture
{
};

// Writes a scale as the raw four bytes of the float, under a key made from an identifier and the
// build kind. An open library is needed, as the settings are its own.
void StoreScale(u32 id, float scale)
{
    u8 bytes[4];
    std::memcpy(bytes, &scale, 4);
    Quib::Detail::StoreSetting(Quib::Library::Get()->GetSettings(),
                               Quib::Detail::ScaleKey(id, System::kApplicationType),
                               ArrayViewOfType<const u8>(bytes, 4));
}

TEST_F(StyleScale, ProductClassIsMediumOthersCompactStoredWins)
{
    // The scale of 1 expected for other classes holds only while this flag is set, so its starting
    // value is checked first.
    ASSERT_TRUE(Tessaline::kIsTessaline);
    const auto& other = Tessaline::Engine::Detail::kUnknownClass;
    EXPECT_EQ(Tessaline::GetStyleSheetScale(Tessaline::kClass), 1.125f) << "no library";
    EXPECT_EQ(Tessaline::GetStyleSheetScale(other), 1.0f);
    {
        Reference<Quib::Library> library = OpenLibrary();
        EXPECT_EQ(Tessaline::GetStyleSheetScale(Tessaline::kClass), 1.125f);
        // Storing for one class must leave the other at its default, which shows that the
        // identifier is part of the key.
        StoreScale(other.classID.value, 1.5f);
        EXPECT_EQ(Tessaline::GetStyleSheetScale(other), 1.5f);
        EXPECT_EQ(Tessaline::GetStyleSheetScale(Tessaline::kClass), 1.125f) << "stored per class";
    }
    {
        // The product's instance opens the library with its class's product identifier, and the
        // "User Interface" page stores the chosen size under the library's identifier: the
        // product's sheet must read it back from there, not from its class key.
        Reference<Quib::Library> library =
            Quib::Library::Acquire(Tessaline::kClass.product, Quib::kMorvaine, L"Tessaline", Key("Standard"));
        // If the two identifiers were equal, the checks below could not tell which of them the
        // scale was read under.
        ASSERT_NE(Tessaline::kClass.product, Tessaline::kClass.classID.value);
        StoreScale(library->GetProductID(), 1.75f);
        EXPECT_EQ(Tessaline::GetStyleSheetScale(Tessaline::kClass), 1.75f);
        // A different value goes under the class key, so a lookup that used that key would give
        // 1.5 instead of 1.75.
        StoreScale(Tessaline::kClass.classID.value, 1.5f);
        EXPECT_EQ(Tessaline::GetStyleSheetScale(Tessaline::kClass), 1.75f)
            << "the class key is a module's, not the product's";
    }
    // Outside the product every class takes the product's default.
    Tessaline::kIsTessaline = false;
    // Both libraries are closed by now, so this is the default and not a stored value; with the
    // flag set the same call gave 1.
    EXPECT_EQ(Tessaline::GetStyleSheetScale(other), 1.125f);
    // The flag is global, so it is put back for the tests that follow in this process.
    Tessaline::kIsTessaline = true;
}

float Opacity(const RAZ::Object& o) { return RAZ::GetOpacity(o, Key()); }

TEST(HoverFade, RisesToThreeQuartersAndFallsBackFromWhereItStands)
{
    World::Get();
    RAZ::AnimationScope animations(true);
    Reference<RAZ::Object> hovered = Make<RAZ::Object>(), shown = Make<RAZ::Object>();
    Tessaline::EnableEnterOnHover(*hovered, *shown);
    // Enabling the fade hides the shown object at once, before the pointer has entered.
    EXPECT_EQ(Opacity(*shown), 0.0f);

    RAZ::Event enter(RAZ::Keys::kMouseEnter), leave(RAZ::Keys::kMouseLeave);
    EXPECT_TRUE(hovered->Send(enter, *hovered));
    Tick(0.0f);
    Tick(0.125f);
    EXPECT_NEAR(Opacity(*shown), 0.375f, 1e-3) << "0 to 0.75 in 0.25 s, linear";
    // Ticks add up: 0.125 + 0.2 is past the 0.25 s of the fade, which must stop at 0.75 and not
    // run on.
    Tick(0.2f);
    EXPECT_NEAR(Opacity(*shown), 0.75f, 1e-4);

    // Leaving from 0.75 takes 0.25 * 0.75 s; interrupted after 0.1 s it stands at 0.35.
    EXPECT_TRUE(hovered->Send(leave, *hovered));
    Tick(0.0f);
    Tick(0.1f);
    const float mid = Opacity(*shown);
    // A tenth of a second out of 0.1875 takes away 0.4, leaving 0.35.
    EXPECT_NEAR(mid, 0.75f - 0.75f * 0.1f / 0.1875f, 1e-3);
    // Re-entering fades from there towards 0.75 over 0.25 * (1 - mid) s, not from 0.
    EXPECT_TRUE(hovered->Send(enter, *hovered));
    Tick(0.0f);
    // From 0.35 this is 0.25 * 0.65 = 0.1625 s. Half of it brings the opacity midway between 0.35
    // and 0.75, to 0.55.
    const float duration = 0.25f * (1.0f - mid);
    Tick(duration / 2.0f);
    EXPECT_NEAR(Opacity(*shown), mid + (0.75f - mid) / 2.0f, 1e-3);
    Tick(duration);
    EXPECT_NEAR(Opacity(*shown), 0.75f, 1e-4);
}

// The last recorded call, as a reference into the recorder's list: it must not be used after the
// list is cleared.
const Testing::RenderCall& LastGraphic()
{
    const auto& calls = Testing::RecordingRenderer::Calls();
    EXPECT_FALSE(calls.empty());
    return calls.back();
}

TEST(Logos, SamplerLogoIsOneWavePeriodAcrossTheMiddleHalf)
{
    World::Get();
    for (const RAZ::Size size : {RAZ::Size(64, 32), RAZ::Size(100, 40)})
    {
        // Cleared for each size, so that the last call can only come from the logo made next.
        Testing::RecordingRenderer::Calls().clear();
        EXPECT_FALSE(Tessaline::CreateSamplerLogo(size).IsNull());
        const Testing::RenderCall& call = LastGraphic();
        EXPECT_EQ(call.what, "CreatePrimitives");
        EXPECT_EQ(call.kind, System::kPrimitiveLineStrip);
        EXPECT_EQ(call.width, 2.0f);
        const double w = size.width, h = size.height;
        // One point for each unit of the middle half: a width of 100 gives 50 points, the first at
        // x 25.
        ASSERT_EQ(call.points.size(), std::size_t(std::ceil(w / 2)));
        for (std::size_t x = 0; x < call.points.size(); ++x)
        {
            EXPECT_NEAR(call.points[x].x, w / 4 + double(x), 1e-4);
            // The angle reaches a full turn at half the width, which makes exactly one period. The
            // wave swings a quarter of the height to either side of the middle.
            EXPECT_NEAR(call.points[x].y, h / 2 + h / 4 * std::sin(4 * M_PI * double(x) / w), 1e-3) << x;
        }
    }
    Testing::RecordingRenderer::Calls().clear();
    Tessaline::CreateSamplerLogo(RAZ::Size(64, 32));
    const auto& p = LastGraphic().points;
    // For 64 by 32 the points run from x 16 to 47; the one at 48, where the period closes, is not
    // drawn.
    ASSERT_EQ(p.size(), 32u);
    EXPECT_EQ(p.front().x, 16.0f);
    EXPECT_EQ(p.back().x, 47.0f);
    // Quarter periods are 8 points apart: the wave is at the middle, 16, then at 24, back at 16,
    // and at 8.
    for (const auto& [x, y] : std::vector<std::pair<int, float>>{{16, 16}, {24, 24}, {32, 16}, {40, 8}})
        EXPECT_NEAR(p[std::size_t(x - 16)].y, y, 1e-4) << "x " << x;
}

TEST(Logos, DrennLogoIsEightSlantedStrokesBrighteningRightwards)
{
    World::Get();
    Testing::RecordingRenderer::Calls().clear();
    // Powers of two keep the expected coordinates whole numbers, so they can be compared exactly.
    const float w = 128, h = 64;
    EXPECT_FALSE(Tessaline::CreateDrennLogo(RAZ::Size(w, h)).IsNull());
    const Testing::RenderCall& call = LastGraphic();
    EXPECT_EQ(call.kind, System::kPrimitiveTriangles);
    // Eight strokes of two triangles each, six vertices to a stroke, with a colour for every
    // vertex.
    ASSERT_EQ(call.points.size(), 48u);
    ASSERT_EQ(call.colours.size(), 48u);
    for (int i = 0; i < 8; ++i)
    {
        // Strokes start a sixteenth of the width apart: at 128 wide the first is at 32 and the
        // last at 88.
        const float x = w / 4 + float(i) * w / 16;
        // The vertices may come in any order within a stroke, so its corners are found as
        // extremes: both ends of the edge at three quarters of the height, and the left end of the
        // other edge.
        float lowest = 1e9f, highest = -1e9f, topLeft = 1e9f;
        for (int v = 0; v < 6; ++v)
        {
            const auto& p = call.points[std::size_t(6 * i + v)];
            const auto& c = call.colours[std::size_t(6 * i + v)];
            EXPECT_TRUE(p.y == 0.75f * h || p.y == 0.25f * h) << i;
            if (p.y == 0.75f * h) lowest = std::min(lowest, p.x), highest = std::max(highest, p.x);
            else topLeft = std::min(topLeft, p.x);
            EXPECT_EQ(c.red, 1.0f);
            // Only the alpha changes, from 1/8 on the first stroke to full on the eighth.
            EXPECT_EQ(c.alpha, float(i + 1) / 8.0f) << "stroke " << i;
        }
        // The first stroke runs from 32 to 34 on this edge, and its other edge starts at 40.
        EXPECT_EQ(lowest, x);
        EXPECT_EQ(highest, x + 2);
        EXPECT_EQ(topLeft, x + w / 16) << "leans right by a sixteenth of the width";
    }
}
} // namespace
} // namespace WidgetsTest
