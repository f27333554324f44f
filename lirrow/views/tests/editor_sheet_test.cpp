// The views' style sheet read from the program's items, the way the views open it: its faces
// and vector set come from the editor shell's items, and it holds the content tool's styles.
#include "strova/glx/font.h"
#include "strova/glx/image_set.h"
#include "strova/glx/library.h"
#include "lirrow/views/tests/test_view.h"
#include "strova/glx/style_sheet.h"
#include "strova/vm/compiler/ide_client.h"
#include "strova/file/file_system.h"
#include "testing/captured_channel.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

namespace
{
using namespace Strova;
using RAZ::Style;
using RAZ::StyleSheet;

// On the real toolkit, whose tables the views' other tests draw with.
class ViewsSheet : public LirrowViewsTest::ToolkitFixture
{
protected:
    void SetUp() override
    {
        // `files`, `pool` and `toolkit` are inherited, so the base set-up comes before the lock
        // dereferences `files`.
        ToolkitFixture::SetUp();
        // A named local, so the lock is held until SetUp returns and covers the Attach call that
        // takes it.
        File::FileSystem::Lock lock(*files);
        File::CreateResourceLocator()->Attach(lock, false);
    }
    // The length handed on leaves out the terminator: L"lirrow-editor.txt" goes in as 17
    // characters. `path` must be a terminated, non-null string. The caller gets a reference and
    // nothing to free.
    StyleSheet& Sheet(const wchar_t* path)
    {
        return RAZ::Detail::RetrieveStyleSheet(*pool, ArrayViewOfType<const wchar_t>(path, u32(std::wcslen(path))), 1.0f,
                                               IDE::Client::GetNull());
    }
    // Goes down one level per name and gives nullptr at the first name that has no child. An empty
    // list gives back `root` itself.
    static const Style* Child(const Style& root, std::initializer_list<const char*> names)
    {
        const Style* s = &root;
        // `s` moves to the child inside the condition, so the next name is looked up beneath it:
        // {"View", "Editor"} finds View under the root, then Editor under View.
        for (const char* n : names)
            if (!(s = s->QueryChildByID(Key(std::string_view(n)), nullptr))) return nullptr;
        return s;
    }
    // The address pairs the name with the type index of ObjectOf<T>, and the unchecked cast relies
    // on that pairing. `found` starts as null, so a query that sets nothing reads as a missing
    // value. The pointer returned refers to the value inside the found object, so it must not
    // outlive that object.
    template <class T> static const T* Find(const Data::Dynamic& style, const char* name)
    {
        Strova::Object* found = nullptr;
        style.OnQueryObject(Address(ObjectOf<T>::GetTypeIndex(), Key(std::string_view(name))), found);
        return found ? &static_cast<const ObjectOf<T>*>(found)->GetValue() : nullptr;
    }
    // Fonts go through FindResource, not the style's own query as in Find. The cast keeps a null
    // result null, and callers also compare the result with the toolkit's `nullFont`.
    static const RAZ::Detail::Font* FontOf(const Style& style, const char* name)
    {
        const Address at(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<RAZ::Detail::Font>::value),
                         Key(std::string_view(name)));
        return static_cast<const RAZ::Detail::Font*>(
            RAZ::Detail::FindResource(style, at, RAZ::Detail::Font::kObjectType));
    }
    // A missing set and an empty one both count as 0, so a caller expecting 5 frames fails on
    // either without a null dereference. The type index in the address has to match the ImageSet
    // cast.
    static u32 Frames(const Style& sheet, const char* set)
    {
        Strova::Object* found = nullptr;
        sheet.OnQueryObject(Address(RAZ::Detail::kResourceRTTIDs[1], Key(std::string_view(set))), found);
        return found ? static_cast<const RAZ::Detail::ImageSet*>(found)->GetValue().GetSize() : 0u;
    }
};

TEST_F(ViewsSheet, CompilesWithItsFacesAndVectorSet)
{
    // Must exist before the sheet is requested, or lines logged during loading would be missed.
    Testing::CapturedChannel captured(RAZ::log);
    const StyleSheet& sheet = Sheet(L"lirrow-editor.txt");
    EXPECT_EQ(sheet.GetError(), nullptr);
    // "/tessaline-styles.xml" is no item: it reads as an empty sheet and ours keeps its styles.
    ASSERT_EQ(sheet.includes.GetSize(), 1u);
    EXPECT_EQ(sheet.includes[0]->GetNumChildren(), 0u);
    EXPECT_EQ(sheet.key, Key("Lirrow"));
    // The loader takes a missing include for an empty sheet without a line of its own.
    EXPECT_TRUE(captured.Get().empty());
    const Style* view = Child(sheet, {"View"});
    ASSERT_NE(view, nullptr);
    const auto* size = Find<Array<float>>(*view, "size");
    ASSERT_NE(size, nullptr);
    // Stops the test here on a wrong length, because both elements are indexed next.
    ASSERT_EQ(size->GetSize(), 2u);
    EXPECT_EQ((*size)[0], 768.0f);
    EXPECT_EQ((*size)[1], 512.0f);
    // EXPECT rather than ASSERT, so one run names every absent part.
    for (const char* part : {"bars", "button", "database", "query", "tags", "results", "editor", "panel", "preview"})
        EXPECT_NE(Child(*view, {part}), nullptr) << part;
    const Style* button = Child(*view, {"button"});
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->stateKeys.GetSize(), 3u) << "hover, selected, disabled";

    EXPECT_EQ(Frames(sheet, "lirrow"), 5u) << "lirrow.dat through the pool";
    // The five faces reach the embedded Open Sans items: real fonts, and Bold is another face.
    const RAZ::Detail::Font* small = FontOf(*view, "Small");
    const RAZ::Detail::Font* bold = FontOf(*view, "Small-Bold");
    const ArrayViewOfType<const wchar_t> word(L"Ambient Pads");
    for (const char* face : {"Small", "Small-Bold", "Small-Italic", "Medium", "Medium-Bold"})
    {
        const RAZ::Detail::Font* f = FontOf(*view, face);
        ASSERT_NE(f, nullptr) << face;
        // Being non-null is not enough, since `nullFont` is itself an object with an address.
        EXPECT_NE(f, &toolkit->nullFont) << face;
        EXPECT_GT(f->GetTextWidth(word), 0.0f) << face;
    }
    ASSERT_TRUE(small && bold);
    // Compares measured widths, because two distinct font pointers could still draw the same
    // glyphs.
    EXPECT_NE(small->GetTextWidth(word), bold->GetTextWidth(word));
    // "Medium" is dereferenced unchecked because the loop above has already asserted it.
    EXPECT_LT(small->GetTextWidth(word), FontOf(*view, "Medium")->GetTextWidth(word)) << "12 below 13";
}

TEST_F(ViewsSheet, HoldsTheContentToolsStyles)
{
    const StyleSheet& sheet = Sheet(L"lirrow-editor.txt");
    ASSERT_EQ(sheet.GetError(), nullptr);
    // Each path starts at the sheet's root, and parents stand before their children, so the first
    // failure printed shows where a branch breaks off.
    const std::initializer_list<std::initializer_list<const char*>> paths = {
        {"View"}, {"View", "Database"}, {"View", "Markup"}, {"View", "Editor"}, {"View", "Editor", "Panel"},
        {"View", "Editor", "Panel", "Property"}, {"View", "Editor", "Panel", "Property", "Key"},
        {"View", "Editor", "Panel", "Property", "Value"}, {"View", "Editor", "Panel", "Property", "Value", "Tag"},
        {"View", "Editor", "Panel", "Property", "Tab"}, {"View", "Editor", "Panel", "List"},
        {"View", "Editor", "Panel", "ImagePreview"}, {"View", "Editor", "Panel", "Footer"},
        {"View", "Editor", "Panel", "Footer", "Local"}, {"View", "Editor", "Panel", "Footer", "Local", "Upload"},
        {"View", "Editor", "Panel", "Footer", "Cloud"}, {"View", "Editor", "Panel", "Footer", "Match"}};
    for (const auto& path : paths)
    {
        // Builds a label for the failure message, such as "/View/Editor/Panel".
        std::string name;
        for (const char* part : path)
            name += std::string("/") + part;
        EXPECT_NE(Child(sheet, path), nullptr) << name;
    }
}

// The product sheet's styles the shop asks for: the thumbnail and the "Info" panel's description.
TEST_F(ViewsSheet, TheProductSheetHoldsTheShopsStyles)
{
    // In this sheet the styles sit under a "Lirrow" child, so the paths below begin with that name
    // and not with "View".
    const StyleSheet& sheet = Sheet(L"tessaline-styles.txt");
    ASSERT_EQ(sheet.GetError(), nullptr);
    const Style* icon = Child(sheet, {"Lirrow", "Icon"});
    ASSERT_NE(icon, nullptr);
    const auto* size = Find<Array<float>>(*icon, "size");
    ASSERT_NE(size, nullptr);
    // Comparing whole vectors checks length and values together: {64} or {64, 64, 64} fails
    // without any indexing.
    EXPECT_EQ(std::vector<float>(size->begin(), size->end()), (std::vector<float>{64.0f, 64.0f}));
    EXPECT_EQ(icon->stateKeys.GetSize(), 2u) << "Downloading, selected";
    for (const char* element : {"br", "h1", "h2", "p", "Summary", "List"})
        EXPECT_NE(Child(sheet, {"Lirrow", "Extensions", "InfoPanel", "Description", element}), nullptr) << element;
    const Style* p = Child(sheet, {"Lirrow", "Extensions", "InfoPanel", "Description", "p"});
    ASSERT_NE(p, nullptr);
    const RAZ::Detail::Font* font = FontOf(*p, "RobotoSmall");
    ASSERT_NE(font, nullptr);
    EXPECT_NE(font, &toolkit->nullFont) << "the kit's face reaches the description";
}
} // namespace
