// The browser's embedded sheet over the environment's own: it compiles, inherits the IDE's
// button and has the styles the browser and the info panel look up.
#include "strova/glx/font.h"
#include "strova/glx/tests/sheet_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace DocumentationTest
{
namespace
{
using namespace Strova;
using RAZ::Style;

class DocumentationSheet : public RazTest::SheetFixture
{
protected:
    void SetUp() override
    {
        SheetFixture::SetUp();
        File::FileSystem::Lock lock(*fileSystem);
        File::CreateResourceLocator()->Attach(lock, false);
    }
    static const RAZ::Detail::Font* FontOf(const Style& style, const char* name)
    {
        const Address at(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<RAZ::Detail::Font>::value),
                         Key(std::string_view(name)));
        return static_cast<const RAZ::Detail::Font*>(RAZ::Detail::FindResource(style, at, RAZ::Detail::Font::kObjectType));
    }
};

TEST_F(DocumentationSheet, CompilesOverTheEnvironmentsSheetWithTheBrowsersStyles)
{
    const RAZ::StyleSheet& sheet = Sheet(L"documentation-styles.txt");
    EXPECT_EQ(sheet.GetError(), nullptr);
    ASSERT_EQ(sheet.includes.GetSize(), 1u);
    EXPECT_GT(sheet.includes[0]->GetNumChildren(), 0u) << "strova-styles.txt is the environment's";
    const Style* button = Child(sheet, {"Button"});
    ASSERT_NE(button, nullptr);
    const Array<float>* size = Find<Array<float>>(*button, "size");
    ASSERT_NE(size, nullptr) << "inherits IDE > Button";
    EXPECT_EQ((*size)[1], 28.0f);
    for (std::initializer_list<const char*> path :
         {std::initializer_list<const char*>{"Panel", "Query"}, {"Panel", "Results", "List", "Item"},
          {"Panel", "Results", "QuickSearch"}, {"Panel", "Results", "QuickSearch", "Text"},
          {"Panel", "Results", "QuickSearch", "Clear"}, {"Panel", "Results", "QuickSearch", "Count"},
          {"Panel", "Results", "Footer"}, {"Panel", "Editor"},
          {"Panel", "Info", "Title"}, {"Panel", "Info", "Body"}, {"Panel", "Info", "Button"},
          {"Panel", "Info", "Bold"}, {"Panel", "Info", "Text"}, {"Panel", "Info", "Group"}})
        EXPECT_NE(Child(sheet, path), nullptr) << *(path.end() - 1);

    // The search row's parts take room of their own, as high as a row of the list.
    const Array<float>* item = Find<Array<float>>(*Child(sheet, {"Panel", "Results", "List", "Item"}), "size");
    ASSERT_NE(item, nullptr);
    for (const char* part : {"Text", "Clear", "Count"})
    {
        const Style* style = Child(sheet, {"Panel", "Results", "QuickSearch", part});
        ASSERT_NE(style, nullptr) << part;
        const Array<float>* own = Find<Array<float>>(*style, "size");
        ASSERT_NE(own, nullptr) << part;
        EXPECT_EQ((*own)[1], (*item)[1]) << part;
        if (part != std::string("Text"))
        {
            EXPECT_GT((*own)[0], 0.0f) << part << " is as wide as its own size";
        }
    }

    const Style& panel = *Child(sheet, {"Panel"});
    const RAZ::Detail::Font* small = FontOf(panel, "Small");
    const RAZ::Detail::Font* bold = FontOf(panel, "SmallBold");
    const RAZ::Detail::Font* extra = FontOf(panel, "ExtraSmallBold");
    ASSERT_TRUE(small && bold && extra);
    const ArrayViewOfType<const wchar_t> word(L"Documentation", 13);
    EXPECT_LT(small->GetTextWidth(word), bold->GetTextWidth(word)) << "the bold face is wider";
    EXPECT_LT(extra->GetTextWidth(word), bold->GetTextWidth(word)) << "11 below 12";
}

// The footer's options button is the way to the browser's own menu ("Filter no group", the tags
// export and import): it takes room, shows a glyph and opens a menu drawn like the environment's.
TEST_F(DocumentationSheet, TheFootersOptionsButtonTakesRoomAndOpensAStyledMenu)
{
    const RAZ::StyleSheet& sheet = Sheet(L"documentation-styles.txt");
    ASSERT_EQ(sheet.GetError(), nullptr);
    const Style* options = Child(sheet, {"Panel", "Results", "Footer", "Options"});
    ASSERT_NE(options, nullptr) << "the options button has no style: it takes no room";
    const Array<float>* size = Find<Array<float>>(*options, "size");
    ASSERT_NE(size, nullptr);
    EXPECT_GE((*size)[0], 22.0f);
    EXPECT_GE((*size)[1], 22.0f);
    const Style* item = Child(*options, {"menu", "item"});
    ASSERT_NE(item, nullptr) << "the menu's entries have the environment's rows";
    const Array<float>* row = Find<Array<float>>(*item, "size");
    ASSERT_NE(row, nullptr);
    EXPECT_GT((*row)[1], 0.0f);
}
} // namespace
} // namespace DocumentationTest
