/*
 * Checks that the editor's embedded style sheet yields the styles, icons, menus, sizes and font
 * the views use, and that the sampler controls hand the right child style to their widgets. Each
 * test starts the desktop first, because the resource pool is reached through it, then looks
 * entries up by path or key, mostly in the shared Graphics. The scale test instead reads the
 * sheet's text again under a second name.
 */
#include "app/orisca/generic_control.h"
#include "app/orisca/graphics.h"
#include "app/orisca/tests/orisca_rig.h"
#include "app/ui/tests/popup_menus.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/glx.h"
#include "strova/glx/cstyle.h"
#include "strova/glx/font.h"
#include "strova/glx/image_set.h"
#include "strova/glx/resources.h"
#include "strova/glx/library.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/tests/memory_files.h"
#include "strova/glx/vector_set.h"
#include "strova/vm/compiler/ide_client.h"

#include <gtest/gtest.h>

#include <string>

namespace OriscaViewTest
{
namespace
{
const Strova::RAZ::Style* Null() { return Strova::Detail::NullInstance<Strova::RAZ::Style>::instance; }
} // namespace

TEST(OriscaGraphics, OneInstanceOverTheEditorsSheet)
{
    // A world of its own, whose pool has not been asked for the sheet by earlier tests.
    Testing::EndSharedWorld();
    StartDesktop();
    // The reference stays valid across calls: the second Acquire must return the same object and
    // sheet.
    OriscaX::Graphics& first = OriscaX::Graphics::Acquire();
    OriscaX::Graphics& second = OriscaX::Graphics::Acquire();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(first.sheet.Get(), second.sheet.Get());
    // The pool's own count of requests for the sheet: the second request loads nothing.
    Strova::u32 lookups = 0, tokens = 0;
    {
        Strova::File::ResourcePool& pool = Strova::RAZ::Core::desktop->pool;
        // Enumerate takes the file system's lock as an argument; the block releases it before
        // anything else uses the pool.
        Strova::File::FileSystem::Lock lock(pool.GetFileSystem());
        pool.Enumerate(lock, [&](const Strova::File::ResourcePool::Token& token) {
            if (W(token.path) != L"orisca-styles.txt") return;
            ++tokens;
            lookups += token.lookups;
        });
    }
    EXPECT_EQ(tokens, 1u);
    EXPECT_EQ(lookups, 1u) << "the sheet is looked up once for both requests";
    // The cast brings both sides to the same pointer type, so this compares the root with the null
    // sheet itself.
    ASSERT_NE(first.root, static_cast<const Strova::RAZ::Style*>(Strova::Detail::NullInstance<Strova::RAZ::StyleSheet>::instance))
        << "the sheet is embedded and found by name";
    // Each entry has to be a real style: a name the sheet lacks would give the null style, which
    // passes the nullptr check alone.
    for (const Strova::RAZ::Style* style : {first.matrix, first.sideBar, first.sideBarProperty, first.sideBarReverse,
                                            first.controlsMain, first.mapKeyboardContent, first.listItem})
    {
        EXPECT_NE(style, nullptr);
        EXPECT_NE(style, Null());
    }
    EXPECT_EQ(first.sideBarThird, Null()) << "the sheet does not write the side bar's third child";

    // The editor's own vector set is declared by the sheet and read from the embedded file.
    Strova::Object* found = nullptr;
    // The address pairs a resource type with a name. The cast to ImageSet below is unchecked, so
    // it relies on this index being the image set's type; found stays null when there is no such
    // entry.
    static_cast<const Strova::RAZ::StyleSheet&>(*first.sheet).OnQueryObject(Strova::Address(Strova::RAZ::Detail::kResourceRTTIDs[1], Strova::Key("orisca-icons")), found);
    ASSERT_NE(found, nullptr);
    const auto& icons = static_cast<const Strova::RAZ::Detail::ImageSet*>(found)->GetValue();
    for (const char* frame : {"panic", "list", "track", "pads-new"})
    {
        const auto* icon = icons.SearchValue(Strova::Key(std::string_view(frame)));
        ASSERT_NE(icon, nullptr) << frame;
        // A width above 0 shows that the frame has real content and not just a name in the set.
        EXPECT_GT((*icon)->size.width, 0.0f) << frame;
    }
}

// Every popup of the editor and the sampler panels opens a menu with the product's items; the
// controls' popups serve the enumerated parameters.
TEST(OriscaGraphics, EveryPopupsMenuHasItems)
{
    // Paths name nested styles from the sheet's root, each > going down to one child.
    StartDesktop();
    const Strova::RAZ::Style& sheet = *OriscaX::Graphics::Acquire().root;
    WidgetsTest::ExpectPopupMenus(sheet, {"SideBar > Property", "MapArea > property > value", "Controls > Main > popup",
                                          "Controls > Sub > popup", "Controls > Mod > popup", "Engine > Option > popup",
                                          "ModulatorLower > Param > popup", "VoiceDisplay > Polyphony", "TabGroup > popup"});
}

// The sheet writes most of its sizes scaled: loaded at twice the scale, those double and the
// others stay as written.
TEST(OriscaGraphics, ScaledSizesFollowTheSheetsScale)
{
    StartDesktop();
    // The pool keeps one sheet a path, at the scale it was first read with: the embedded text
    // again under a name of its own.
    Strova::File::ResourcePool& pool = Strova::RAZ::Core::desktop->pool;
    // Static, so the text outlives the test, and the empty check makes sure it is filled and
    // served only once per process.
    static RazTest::MemoryLocator::Files files;
    if (files.empty())
    {
        const auto* embedded = Strova::RAZ::Detail::RetrieveBlob(pool, Strova::MakeView(L"orisca-styles.txt"));
        ASSERT_NE(embedded, nullptr);
        const auto& bytes = embedded->GetValue();
        // Copied with its explicit size, since the embedded bytes need not end in a zero.
        files[L"orisca-styles-at-2.txt"] = std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
        RazTest::MemoryLocator::Serve(pool.GetFileSystem(), files);
    }
    const Strova::RAZ::Style& sheet = Strova::RAZ::Detail::RetrieveStyleSheet(
        pool, Strova::MakeView(L"orisca-styles-at-2.txt"), 2.0f, Strova::IDE::Client::GetNull());
    // Stops here when the served copy was not found, instead of failing on every path in the
    // table.
    ASSERT_NE(WidgetsTest::StyleAt(sheet, "GroupView"), nullptr) << "the sheet read under its new name";
    struct Case
    {
        const char* path;
        float width, height;
    };
    // Expected minimum sizes at scale 2. TrackBtn is written as 28 by 32 and scaled, so it becomes
    // 56 by 64; ListBtn is written with the same numbers unscaled and keeps them. A 0 means no
    // minimum on that axis.
    const Case cases[] = {
        // Scaled.
        {"GroupView > TrackBtn", 56, 64}, {"GroupView > PadsBtn", 64, 64}, {"GroupView > Audition", 64, 64},
        {"GroupView > List", 204, 0}, {"GroupView > List > add", 0, 52}, {"GroupView > Pad", 76, 76},
        {"GroupView > Footer", 0, 64}, {"SampleDisplay", 0, 374}, {"Power", 64, 0},
        {"Section > header > Power", 52, 0}, {"Section > header > option", 72, 0}, {"PitchSection", 240, 0},
        {"MixSection", 184, 0}, {"Controls > Main", 80, 108}, {"Controls > Main > poti", 80, 80},
        {"Controls > Main > button", 64, 56}, {"Controls > Sub", 60, 86}, {"Controls > Sub > poti", 60, 60},
        {"Controls > Mod", 64, 86}, {"Modulator", 512, 300}, {"ModulatorLower", 512, 292}, {"Engine", 512, 300},
        {"VoiceFX", 372, 0}, {"VoiceFX > Slots > Item", 68, 64}, {"SideBar", 64, 0}, {"MapArea > property", 160, 0},
        // As written.
        {"GroupView > ListBtn", 28, 32}, {"GroupView > Label", 40, 22}, {"GroupView > List > item", 0, 25},
        {"TabGroup", 0, 28}, {"MapArea", 0, 64}, {"MapArea > property > value", 68, 16}, {"MapArea > zoombar", 0, 18},
        {"VoiceDisplay > Polyphony", 52, 0},
        // Over the scaled size they inherit.
        {"VoiceFX > Footer > Enable", 26, 0}, {"Matrix > item > Enable", 26, 0}};
    for (const Case& c : cases)
    {
        const Strova::RAZ::Style* style = WidgetsTest::StyleAt(sheet, c.path);
        ASSERT_NE(style, nullptr) << c.path;
        // Compiling the style resolves what it inherits, which the last group of cases needs:
        // their own unscaled 26 must win over the scaled width from above. Whole numbers, so exact
        // comparison holds.
        const Strova::RAZ::Size min = Strova::RAZ::Detail::CompiledStyle(*style).min;
        EXPECT_EQ(min.width, c.width) << c.path;
        EXPECT_EQ(min.height, c.height) << c.path;
    }
}

// "font10", the face of the group names, labels and the polyphony read-out, is Arial Bold (the
// embedded Liberation Sans Bold) at 10.5.
TEST(OriscaGraphics, Font10IsTheBoldArialFace)
{
    StartDesktop();
    const OriscaX::Graphics& g = OriscaX::Graphics::Acquire();
    const Strova::Address address(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<Strova::RAZ::Detail::Font>::value),
                                  Strova::Key("font10"));
    // The address is built from the font type, which is what makes the static cast valid.
    const auto* font10 = static_cast<const Strova::RAZ::Detail::Font*>(
        Strova::RAZ::Detail::FindResource(*g.root, address, Strova::RAZ::Detail::Font::kObjectType));
    ASSERT_NE(font10, nullptr);
    // Builds a font directly from a file at the expected size. The view points at the local face,
    // so Retrieve has to run before the lambda returns.
    const auto Face = [](const wchar_t* file) {
        Strova::RAZ::Detail::Font::FaceDesc face;
        face.data = Strova::RAZ::Detail::RetrieveBlob(Strova::RAZ::Core::desktop->pool, Strova::MakeView(file));
        face.size = Strova::RAZ::Size(10.5f, 10.5f);
        face.antialias = true;
        return Strova::RAZ::Detail::Font::Retrieve(Strova::ArrayViewOfType<const Strova::RAZ::Detail::Font::FaceDesc>(&face, 1));
    };
    const Strova::RAZ::Detail::Font* arial = Face(L"arialbd.ttf");
    const Strova::RAZ::Detail::Font* roboto = Face(L"roboto-bold.ttf");
    ASSERT_NE(arial, nullptr);
    ASSERT_NE(roboto, nullptr);
    const auto word = Strova::MakeView(L"Add Group 12");
    // Guards the comparison below: if the two faces gave this word the same width, a match with
    // the first would prove nothing.
    ASSERT_NE(arial->GetTextWidth(word), roboto->GetTextWidth(word)) << "the faces tell apart";
    EXPECT_FLOAT_EQ(font10->GetTextWidth(word), arial->GetTextWidth(word));
    // The height is compared too, since a width alone could agree by chance.
    EXPECT_FLOAT_EQ(Strova::Get<0>(font10->GetHeightAndTail()), Strova::Get<0>(arial->GetHeightAndTail()));
}

TEST(SamplerControls, WidgetsTakeTheirKindsEntry)
{
    StartDesktop();
    const OriscaX::Graphics& g = OriscaX::Graphics::Acquire();
    Strova::Reference<SamplerV3::Detail::PotiControl> knob(new (Strova::Detail::Heap())
                                                               SamplerV3::Detail::PotiControl(Strova::MakeView(L"Gain")));
    EXPECT_EQ(W(Strova::RAZ::GetText(*knob)), L"Gain") << "the caption is the control's own text";
    // The style goes to the control, which passes its "poti" child on to the widget. Addresses are
    // compared, so it must be the sheet's own entry and not an equal copy.
    knob->OnSetStyle(*g.controlsMain);
    EXPECT_EQ(&knob->GetWidget().GetStyle(), Strova::RAZ::Detail::ChildStyle(*g.controlsMain, Strova::Key("poti")));

    Strova::Reference<SamplerV3::Detail::PopupControl> popup(
        new (Strova::Detail::Heap()) SamplerV3::Detail::PopupControl(Strova::MakeView(L"Mode")));
    // Applying a style without children must not leave the widget with a null reference.
    popup->OnSetStyle(*Null());
    EXPECT_EQ(&popup->GetWidget().GetStyle(), Null()) << "a style without the child gives the null style";

    Strova::Reference<SamplerV3::Detail::ButtonControl> button(
        new (Strova::Detail::Heap()) SamplerV3::Detail::ButtonControl(Strova::MakeView(L"Sync")));
    // Enable sets both the text and the selected state, so the two are checked together, first on
    // and then off again.
    SamplerV3::Detail::Enable(*button, true);
    EXPECT_EQ(W(Strova::RAZ::GetText(button->GetWidget())), L"On");
    EXPECT_TRUE(button->GetWidget().CheckState(Strova::Key("selected")));
    SamplerV3::Detail::Enable(*button, false);
    EXPECT_EQ(W(Strova::RAZ::GetText(button->GetWidget())), L"Off");
    EXPECT_FALSE(button->GetWidget().CheckState(Strova::Key("selected")));
}
} // namespace OriscaViewTest
