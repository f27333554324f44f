#include "app/orisca/generic_control.h"
#include "app/orisca/graphics.h"
#include "app/orisca/tests/orisca_rig.h"
#include "app/ui/tests/popup_menus.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/glx.h"
#include "strova/glx/image_set.h"
#include "strova/glx/library.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/vector_set.h"

#include <gtest/gtest.h>

namespace OriscaViewTest
{
namespace
{
const Strova::RAZ::Style* Null() { return Strova::Detail::NullInstance<Strova::RAZ::Style>::instance; }
} // namespace

TEST(OriscaGraphics, OneInstanceOverTheEditorsSheet)
{
    StartDesktop();
    OriscaX::Graphics& first = OriscaX::Graphics::Acquire();
    OriscaX::Graphics& second = OriscaX::Graphics::Acquire();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(first.sheet.Get(), second.sheet.Get());
    // The pool's own count of requests for the sheet: the second request loads nothing.
    Strova::u32 lookups = 0, tokens = 0;
    {
        Strova::File::ResourcePool& pool = Strova::RAZ::Core::desktop->pool;
        Strova::File::FileSystem::Lock lock(pool.GetFileSystem());
        pool.Enumerate(lock, [&](const Strova::File::ResourcePool::Token& token) {
            if (W(token.path) != L"orisca-styles.txt") return;
            ++tokens;
            lookups += token.lookups;
        });
    }
    EXPECT_EQ(tokens, 1u);
    EXPECT_EQ(lookups, 1u) << "the sheet is looked up once for both requests";
    ASSERT_NE(first.root, static_cast<const Strova::RAZ::Style*>(Strova::Detail::NullInstance<Strova::RAZ::StyleSheet>::instance))
        << "the sheet is embedded and found by name";
    for (const Strova::RAZ::Style* style : {first.matrix, first.sideBar, first.sideBarProperty, first.sideBarReverse,
                                            first.controlsMain, first.mapKeyboardContent, first.listItem})
    {
        EXPECT_NE(style, nullptr);
        EXPECT_NE(style, Null());
    }
    EXPECT_EQ(first.sideBarThird, Null()) << "the sheet does not write the side bar's third child";

    // The editor's own vector set is declared by the sheet and read from the embedded file.
    Strova::Object* found = nullptr;
    static_cast<const Strova::RAZ::StyleSheet&>(*first.sheet).OnQueryObject(Strova::Address(Strova::RAZ::Detail::kResourceRTTIDs[1], Strova::Key("orisca-icons")), found);
    ASSERT_NE(found, nullptr);
    const auto& icons = static_cast<const Strova::RAZ::Detail::ImageSet*>(found)->GetValue();
    for (const char* frame : {"panic", "list", "track", "pads-new"})
    {
        const auto* icon = icons.SearchValue(Strova::Key(std::string_view(frame)));
        ASSERT_NE(icon, nullptr) << frame;
        EXPECT_GT((*icon)->size.width, 0.0f) << frame;
    }
}

// Every popup of the editor and the sampler panels opens a menu with the product's items; the
// controls' popups serve the enumerated parameters.
TEST(OriscaGraphics, EveryPopupsMenuHasItems)
{
    StartDesktop();
    const Strova::RAZ::Style& sheet = *OriscaX::Graphics::Acquire().root;
    WidgetsTest::ExpectPopupMenus(sheet, {"SideBar > Property", "MapArea > property > value", "Controls > Main > popup",
                                          "Controls > Sub > popup", "Controls > Mod > popup", "Engine > Option > popup",
                                          "ModulatorLower > Param > popup", "VoiceDisplay > Polyphony", "TabGroup > popup"});
}

TEST(SamplerControls, WidgetsTakeTheirKindsEntry)
{
    StartDesktop();
    const OriscaX::Graphics& g = OriscaX::Graphics::Acquire();
    Strova::Reference<SamplerV3::Detail::PotiControl> knob(new (Strova::Detail::Heap())
                                                               SamplerV3::Detail::PotiControl(Strova::MakeView(L"Gain")));
    EXPECT_EQ(W(Strova::RAZ::GetText(*knob)), L"Gain") << "the caption is the control's own text";
    knob->OnSetStyle(*g.controlsMain);
    EXPECT_EQ(&knob->GetWidget().GetStyle(), Strova::RAZ::Detail::ChildStyle(*g.controlsMain, Strova::Key("poti")));

    Strova::Reference<SamplerV3::Detail::PopupControl> popup(
        new (Strova::Detail::Heap()) SamplerV3::Detail::PopupControl(Strova::MakeView(L"Mode")));
    popup->OnSetStyle(*Null());
    EXPECT_EQ(&popup->GetWidget().GetStyle(), Null()) << "a style without the child gives the null style";

    Strova::Reference<SamplerV3::Detail::ButtonControl> button(
        new (Strova::Detail::Heap()) SamplerV3::Detail::ButtonControl(Strova::MakeView(L"Sync")));
    SamplerV3::Detail::Enable(*button, true);
    EXPECT_EQ(W(Strova::RAZ::GetText(button->GetWidget())), L"On");
    EXPECT_TRUE(button->GetWidget().CheckState(Strova::Key("selected")));
    SamplerV3::Detail::Enable(*button, false);
    EXPECT_EQ(W(Strova::RAZ::GetText(button->GetWidget())), L"Off");
    EXPECT_FALSE(button->GetWidget().CheckState(Strova::Key("selected")));
}
} // namespace OriscaViewTest
