// Labelled controls: the caption is the control's text, the inner widget takes its place and
// style from the control-style entry of its kind, and the cache is built once per style.
#include "app/sampler/generic_control.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/tests/memory_files.h"
#include "strova/glx/tests/windowed_fixture.h"
#include "strova/glx/utilities.h"
#include "strova/vm/compiler/ide_client.h"

#include <string>

namespace
{
using namespace Strova;
using namespace Strova::RAZ;
using Sampler::Detail::GenericControl;
using RazTest::MemoryLocator;

// Built from pointer and length, so the comparison covers the whole array and does not depend on a
// terminating zero.
std::wstring W(const Array<wchar_t>& text) { return std::wstring(text.GetData(), text.GetSize()); }

// Each kind aligned apart, so an entry read from the wrong kind shows.
const char kSheet[] = R"(Shared: { poti: { align: bottom-right; }; dragedit: { align: [far, near]; }; popup: { align: [near, far]; }; button: { align: [center, fit]; }; };
)";

class GenericControlTest : public RazTest::WindowedFixture
{
protected:
    const Style& Shared()
    {
        MemoryLocator::Serve(*fileSystem, files);
        const Style& sheet = RAZ::Detail::RetrieveStyleSheet(*pool, MakeView(L"controls.txt"), 1.0f, IDE::Client::GetNull());
        const Style* shared = sheet.QueryChildByID(Key("Shared"), nullptr);
        EXPECT_NE(shared, nullptr);
        return *shared;
    }
    // Looks up the stored cache without creating it: the result stays null until a control has put
    // one on the style.
    static Strova::Object* Cache(const Style& style)
    {
        Strova::Object* found = nullptr;
        style.OnQueryObject(Address(Data::Detail::TypeIndexOf<Tessaline::Detail::ControlStyle>(), Key("CStyle")), found);
        return found;
    }
    // (positioning, horizontal, vertical) of an object's alignment.
    static std::tuple<int, int, int> Alignment(const RAZ::Object& object)
    {
        // Two bits for each part, lowest first: a value of 21 is 1 + 4 + 16 and reads as (1, 1,
        // 1).
        const u8 flags = object.layoutData.alignFlags;
        return {flags & 3, (flags >> 2) & 3, (flags >> 4) & 3};
    }
    static const Style* Child(const Style& style, const char* id) { return style.QueryChildByID(Key(std::string_view(id)), nullptr); }

    MemoryLocator::Files files{{L"controls.txt", kSheet}};
};

TEST_F(GenericControlTest, ControlsOnOneStyleShareOneCacheAndPlaceTheirWidgetByKind)
{
    const Style& shared = Shared();
    GenericControl<Popup> popup(L"Sync");
    GenericControl<Button> button(L"Loop");
    // Constructing the controls must not touch the style; the cache appears with the first
    // SetStyle.
    EXPECT_EQ(Cache(shared), nullptr);
    popup.SetStyle(shared);
    Strova::Object* cache = Cache(shared);
    ASSERT_NE(cache, nullptr) << "the first control stores the cache on the style";
    button.SetStyle(shared);
    // The same address shows that the second control reused the cache, even though it is of
    // another kind.
    EXPECT_EQ(Cache(shared), cache) << "the second finds it there";

    // The expected alignments come from the cache's entries, so the loop checks that each widget
    // took the entry of its own kind, not how the sheet was parsed.
    const Tessaline::Detail::ControlStyle& cs = static_cast<const Tessaline::Detail::ControlStyle&>(*cache);
    // The kind is the index into the cache's entries, and the child is the style of the same kind
    // in the sheet: popup is 2, button is 3.
    const struct
    {
        RAZ::Object* widget;
        u32 kind;
        const char* child;
    } cases[] = {{&popup.GetWidget(), 2, "popup"}, {&button.GetWidget(), 3, "button"}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(&c.widget->GetStyle(), Child(shared, c.child)) << c.child;
        EXPECT_EQ(Alignment(*c.widget), std::make_tuple(int(kPositioningFloat), int(cs.entries[c.kind].horizontal),
                                                        int(cs.entries[c.kind].vertical)))
            << c.child;
    }
    // Without this the loop would also pass if both kinds had equal entries and a widget read the
    // wrong one.
    EXPECT_NE(Alignment(popup.GetWidget()), Alignment(button.GetWidget())) << "the sheet aligns the two kinds apart";
    EXPECT_EQ(Sampler::Detail::ControlStyleKind<DragEdit>(), 1u);
    // The kind has to follow the exact widget type: a test that accepted base classes would give a
    // drag field the poti's 0 instead of 1.
    EXPECT_EQ(Sampler::Detail::ControlStyleKind<Poti>(), 0u) << "a drag field is a poti, and still its own kind";
}

TEST_F(GenericControlTest, TheCaptionIsTheControlsTextAndTheWidgetItsOnlyChild)
{
    GenericControl<DragEdit> edit(L"Tune");
    EXPECT_EQ(W(RAZ::GetText(edit)), L"Tune");
    // First child with no next sibling means the caption is held as text by the control itself and
    // adds no label object beside the widget.
    EXPECT_EQ(edit.GetFirstChild(), &edit.GetWidget());
    EXPECT_EQ(edit.GetWidget().GetNextSibling(), nullptr);
    // The placement a widget has from construction, so a control is laid out sensibly even if no
    // style has been set yet.
    EXPECT_EQ(Alignment(edit.GetWidget()), std::make_tuple(1, 1, 1)) << "before any style";
    const Style& shared = Shared();
    edit.SetStyle(shared);
    EXPECT_EQ(&edit.GetWidget().GetStyle(), Child(shared, "dragedit"));
    // The text is read a second time because SetStyle has by now replaced the inner widget's style
    // and alignment.
    EXPECT_EQ(W(RAZ::GetText(edit)), L"Tune") << "restyling keeps the caption";
}
} // namespace
