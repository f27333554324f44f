// Sizes and places the kit's sheet gives its rows and buttons, laid out through the toolkit's
// passes (no display).
#include "quib/kit/tests/kit_world.h"

#include "strova/glx/scenes.h"

#include <gtest/gtest.h>

namespace KitTest
{
namespace
{
using namespace Quib;

// A column of the given width holding the widget, laid out now.
Reference<RAZ::Object> Column(RAZ::Object& widget, float width)
{
    Reference<RAZ::Object> column = Make<RAZ::Object>();
    column->SetAxis(true, false, false, false);
    widget.SetParent(*column);
    column->SetRect(RAZ::Rect(0, 0, width, 400));
    RAZ::Detail::UpdateNow(*column);
    return column;
}

TEST(KitLayout, AnInfoRowIs26HighWithItsKeyLeftAndItsValueFillingTheRest)
{
    Kit();
    Reference<InfoRow> row = Make<InfoRow>(graphics, ArrayViewOfType<const wchar_t>(L"Version", 7),
                                           ArrayViewOfType<const wchar_t>(L"1.0.2", 5));
    Reference<RAZ::Object> column = Column(*row, 300);
    EXPECT_EQ(row->size.height, 26.0f);
    EXPECT_EQ(row->size.width, 300.0f);
    EXPECT_EQ(row->label->position.x, 0.0f);
    EXPECT_GT(row->label->size.width, 0.0f) << "the key keeps its measured width";
    EXPECT_EQ(row->label->size.height, 26.0f);
    EXPECT_EQ(row->editor->position.x, row->label->size.width);
    EXPECT_EQ(row->editor->position.x + row->editor->size.width, 300.0f);
    EXPECT_EQ(row->editor->size.height, 26.0f);
}

TEST(KitLayout, TheDialogsFooterButtonIs72By28)
{
    Kit();
    Reference<RAZ::Button> button = Make<RAZ::Button>(Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"OK", 2)));
    button->SetStyle(graphics[Graphics::kDialogButton]);
    // A footer whose height follows its buttons, which sit on its centre line.
    Reference<RAZ::Object> footer = Make<RAZ::Object>();
    footer->SetStyle(graphics[Graphics::kDialogFooter]);
    footer->EnableAutoFit(false, true, true);
    button->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationCenter);
    button->SetParent(*footer);
    Reference<RAZ::Object> column = Column(*footer, 320);
    EXPECT_EQ(button->size, RAZ::Size(72, 28));
    EXPECT_EQ(button->position, RAZ::Point(24 + 4, 16)) << "the footer's padding and the button's margin";
    EXPECT_EQ(footer->size.height, 16 + 28 + 16);
}
} // namespace
} // namespace KitTest
