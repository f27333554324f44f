// The generic view's controls on the views' own sheet: each kind of widget has an area that
// fits above the caption, draws something, and a knob leaves the short names to its caption.
#include "app/ui/control.h"
#include "app/ui/tests/control_device.h"
#include "app/ui/tests/widgets_world.h"
#include "app/views/vesk_styles.h"
#include "strova/glx/cstyle.h"
#include "strova/glx/scenes.h"
#include "strova/glx/utilities.h"

#include <gtest/gtest.h>

namespace ViewsTest
{
namespace
{
using namespace Strova;
using ControlTests::W;

TEST(ModuleControl, EveryWidgetKindFitsAboveTheCaptionAndDraws)
{
    KitTest::World::Get();
    Reference<Tessaline::VeskStyles> styles(&Tessaline::VeskStyles::Aquire());
    const RAZ::Style& style = *styles->moduleControl;
    ASSERT_NE(&style, Strova::Detail::NullInstance<RAZ::Style>::instance);
    const RAZ::Detail::CStyle& outer = RAZ::Detail::CompiledStyle(style);
    // The caption takes the padding; the widget gets the rest.
    const float roomW = outer.min.width - outer.padding.left - outer.padding.right;
    const float roomH = outer.min.height - outer.padding.top - outer.padding.bottom;
    ASSERT_GT(outer.padding.bottom, 0.0f) << "the caption's band";

    EngineTest::Patch patch;
    ControlTests::Device device(patch);
    const struct
    {
        u32 index;
        const wchar_t* label;
    } cases[] = {{0, L"Cut"}, {1, L"Voices"}, {2, L"Mode"}, {3, L"Loop"}};
    for (const auto& c : cases)
    {
        Reference<Tessaline::Control> control(new (*Strova::Detail::kStandardAllocator) Tessaline::Control());
        control->SetStyle(style);
        control->Connect(*device.set, c.index);
        RAZ::Detail::UpdateNow(*control);
        RAZ::Object& widget = control->GetWidget();
        const RAZ::Size size = widget.layoutData.measured;
        EXPECT_GT(size.width, 0.0f) << c.index;
        EXPECT_GT(size.height, 0.0f) << c.index;
        EXPECT_LE(size.width, roomW) << c.index;
        EXPECT_LE(size.height, roomH) << c.index;
        const RAZ::Detail::CStyle& own = RAZ::Detail::CompiledStyle(widget.GetStyle());
        EXPECT_GT(own.background.GetSize() + own.foreground.GetSize(), 0u) << c.index << ": a widget nothing draws";
        EXPECT_EQ(W(RAZ::GetText(*control)), c.label) << c.index;
        control->Disconnect();
    }
    // The pop-up's menu looks like the product's other menus.
    const RAZ::Style* menu = style.QueryChildByID(Key("popup"), nullptr)->QueryChildByID(Key("menu"), nullptr);
    ASSERT_NE(menu, nullptr);
    EXPECT_GT(RAZ::Detail::CompiledStyle(*menu).background.GetSize(), 0u);
}

} // namespace
} // namespace ViewsTest
