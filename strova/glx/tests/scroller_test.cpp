/*
 * Checks that a scroller hands its content the style stored under "content" in its own style, and
 * the null style if there is none.
 */
#include "strova/glx/scroller.h"

#include "strova/glx/tests/anim_fixture.h"

using namespace RazTest;

namespace
{
using ScrollerTest = AnimFixture;

TEST_F(ScrollerTest, TheContentTakesTheContentChildStyleOrTheNullStyle)
{
    Reference<ScrollerType<Sized>> scroller(new (*Strova::Detail::kStandardAllocator) ScrollerType<Sized>(Size(40, 30)));
    EXPECT_FALSE(scroller->IsZoomable());
    EXPECT_EQ(scroller->GetContent().natural, Size(40, 30));
    // The base class accessor and the typed one must name the same object.
    EXPECT_EQ(&scroller->ViewPort::GetContent(), &scroller->GetContent());

    Reference<Style, false> style(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("scroller")));
    Reference<Style, false> content(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("content")));
    Data::Detail::Setter<Style>::Store(*style, Key("content"), *content);
    scroller->SetStyle(*style);
    EXPECT_EQ(&scroller->GetContent().GetStyle(), content.Get());

    // This style has no "content" entry, so setting it must also remove the child style applied
    // above.
    Reference<Style, false> plain(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("plain")));
    scroller->SetStyle(*plain);
    EXPECT_EQ(&scroller->GetContent().GetStyle(), Strova::Detail::NullInstance<Style>::instance);
}
} // namespace
