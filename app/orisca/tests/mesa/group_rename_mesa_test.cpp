// The group list's rename field in the Orisca sheet's style, on Mesa under a private X server:
// the name typed shows where the row shows it, in the row's grey.
#include "strova/glx/tests/text_field_ink.h"

#include <gtest/gtest.h>

namespace
{
using namespace RazTest;

using GroupRenameMesa = TextFieldFixture;

// The field takes the row's "TextEdit" child, as the list's rename opens it.
TEST_F(GroupRenameMesa, TheRenameFieldShowsItsTextInTheRowsGrey)
{
    const Style* style = StyleAt(ProductSheet(L"orisca-styles.txt"), {"GroupView", "List", "item", "TextEdit"});
    ASSERT_NE(style, nullptr) << "the row's style has no rename field";
    EXPECT_GE(TextInk(*style, false, {200, 200, 200}), 20);
}
} // namespace
