// The "XyPad" layer's font found through the product sheet, which names Roboto Medium
// "RobotoMedium" over the kit sheet it includes (whose RobotoMedium is the bold face).
#include "app/ui/xy_pad.h"

#include "strova/glx/tests/sheet_fixture.h"
#include "strova/glx/value_parsers.h"
#include "testing/source_dir.h"

#include <fstream>
#include <sstream>
#include <string>

namespace
{
using namespace RazTest;
using Tessaline::XyPadImpl;

class XyPadSheetTest : public SheetFixture
{
protected:
    void SetUp() override
    {
        SheetFixture::SetUp();
        File::FileSystem::Lock lock(*fileSystem);
        File::CreateResourceLocator()->Attach(lock, false);
    }
    void TearDown() override
    {
        // The layer found its font through the fixture's sheets, so it is released before the base
        // class takes those down.
        made = nullptr;
        SheetFixture::TearDown();
    }
    // Parses the layer's text as a function call, creates the layer for the given style and
    // returns the font it found. The layer stays in made, so each call lets go of the one before.
    const RAZ::Detail::Font* LayerFont(const Style& style)
    {
        static const std::string text = "XyPad(font: RobotoMedium; bg-from: 52; bg-to: 72; colour: 208)";
        RAZ::Detail::Arguments args;
        const RAZ::Detail::ByteView kind =
            RAZ::Detail::ParseFunction(RAZ::Detail::ByteView(text.data(), static_cast<u32>(text.size())), args);
        made = Reference<RAZ::Detail::Layer, false>(&RAZ::Detail::Layer::Create(RAZ::Detail::KeyOf(kind), style, args));
        return static_cast<const XyPadImpl::Layer&>(*made).font.Get();
    }
    Reference<RAZ::Detail::Layer, false> made;
};

TEST_F(XyPadSheetTest, TheProductSheetsRobotoMediumIsFoundBeforeTheIncludedOne)
{
    std::ifstream product(std::string(Testing::SourceDir()) + "/app/ui/resources/tessaline-styles.txt");
    std::stringstream block;
    block << product.rdbuf();
    // A file that cannot be opened leaves the block empty, so a missing product sheet stops the
    // test here.
    ASSERT_FALSE(block.str().empty());
    files[L"kit.txt"] = "@Font RobotoMedium: { render: smooth; path: \"roboto-bold.ttf\"; size: 12; };\n"
                        "Row: { };\n";
    // XY is declared in the product sheet, so its font search starts there, while Row below lies
    // in the kit and sees only the kit's bold entry. That is how one font name gives two results.
    files[L"product.txt"] = "include: \"kit.txt\";\n" + block.str() + "\nMacro: { XY: { }; };\n";
    const StyleSheet& sheet = Sheet(L"product.txt");
    const Style* xy = Child(sheet, {"Macro", "XY"});
    ASSERT_NE(xy, nullptr);
    const RAZ::Detail::Font* medium = LayerFont(*xy);
    ASSERT_NE(medium, &lib->nullFont);
    const Style* row = Child(*sheet.includes[0], {"Row"});
    ASSERT_NE(row, nullptr);
    const RAZ::Detail::Font* bold = LayerFont(*row);
    ASSERT_NE(bold, &lib->nullFont);
    EXPECT_NE(medium, bold);
    const ArrayViewOfType<const wchar_t> word(L"Snapshot Lead");
    EXPECT_GT(medium->GetTextWidth(word), 0.0f);
    // Two font objects could still hold the same face; unequal widths for one word show that the
    // glyphs differ.
    EXPECT_NE(medium->GetTextWidth(word), bold->GetTextWidth(word)) << "another face";
    // No such font anywhere: the null font.
    files[L"bare.txt"] = "XY: { };\n";
    EXPECT_EQ(LayerFont(*Child(Sheet(L"bare.txt"), {"XY"})), &lib->nullFont);
}
} // namespace
