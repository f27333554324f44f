// The assignment editor's rows with a MIDI number, as it styles them, in a window on Mesa
// under a private X server: the number shows at the row's right in orange whether or not the
// parameter is in use. An empty macro slot ("Unassigned") is a disabled row, and the user who
// gives it a CC must still see which one.
#include "strova/glx/object.h"
#include "strova/glx/tests/text_field_ink.h"
#include "strova/glx/utilities.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace
{
using namespace RazTest;

using AssignmentRowsMesa = TextFieldFixture;

TEST_F(AssignmentRowsMesa, AnAssignedRowShowsItsNumberAtTheRightEnabledOrDisabled)
{
    const Style* style = StyleAt(ProductSheet(L"tessaline-styles.txt"), {"Browser", "assigned-item"});
    ASSERT_NE(style, nullptr);
    const std::array<int, 3> orange{255, 170, 40};
    const float width = 200.0f;
    // Frames agree once the window has drawn what it holds (the counter makes each frame draw).
    auto settled = [&]
    {
        std::string last;
        EXPECT_TRUE(Until([&] {
            Core::desktop->IncrementState();
            std::string now = ReadCanvas(*window).rgb;
            const bool same = !now.empty() && now == last;
            last = std::move(now);
            return same;
        })) << "the frame settles";
        return ReadCanvas(*window);
    };
    // The number sits in the row's right half; the name, at the left, is never orange.
    const Rect right(10 + width / 2, 10, width / 2, 20), left(10, 10, width / 2, 20);
    for (const bool disabled : {false, true})
    {
        SCOPED_TRACE(disabled ? "disabled" : "enabled");
        // A row as the editor builds it, then given its number as a typed one arrives.
        Reference<RAZ::Object> root(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        RAZ::SetBounds(*root, Key("test"), Size(240, 40), Size(240, 40));
        Reference<RAZ::Label> row(new (*Strova::Detail::kStandardAllocator) RAZ::Label(ArrayViewOfType<const wchar_t>(L"Unassigned"), 0));
        row->SetPosition(Point(10, 10));
        row->SetAlignment(kPositioningAbsolute, kOrientationNear, kOrientationNear);
        RAZ::SetBounds(*row, Key("test"), Size(width, 20), Size(width, 20));
        if (disabled) row->SetState(Key("disabled"), -1);
        row->SetStyle(*style);
        row->SetParent(*root);
        window->SetContent(*root);
        const CanvasPixels none = settled();
        RAZ::SetText(*row, Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"CC7")), Key("assignment"));
        const CanvasPixels shown = settled();
        window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        EXPECT_GE(InkGained(none, shown, right, orange), 20) << "the number is not shown";
        EXPECT_EQ(InkGained(none, shown, left, orange), 0) << "the number is not at the right";
    }
}
} // namespace
