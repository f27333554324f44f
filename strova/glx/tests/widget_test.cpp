/*
 * Checks a widget's defaults, its packed flag bytes, its delegate table, the choice of aligner and
 * the empty text. The tests call a setter and read the fields directly; they zero `dirty` first
 * where the mark left by the call matters. BringUpToDate then carries out a marked rebuild, which
 * is when a new layout mode takes effect.
 */
#include "strova/glx/tests/raz_fixture.h"

namespace RazTest
{
namespace
{
using namespace Strova::RAZ::Core;
using WidgetTest = RazFixture;

TEST_F(WidgetTest, ANewWidgetStartsWithItsDefaultsAndIsCounted)
{
    // The counter is shared by all objects, so only the difference is checked. The inner block
    // destroys the widget before the second reading.
    const s32 before = Library::st_num_objects;
    {
        auto w = Make();
        EXPECT_EQ(w->mouse, 1u);
        EXPECT_EQ(w->OnMouseOver(0, 0), 1u);
        EXPECT_EQ(w->layoutData.layoutFlags, 0x30u);
        EXPECT_EQ(w->layoutData.alignFlags, 0x30u);
        EXPECT_EQ(w->layoutData.affectsParent, 1u);
        EXPECT_EQ(w->id, 5381u);
        EXPECT_EQ(&w->GetStyle(), &lib->nullStyleSheet);
        EXPECT_EQ(&w->GetAppliedStyle(), &lib->nullStyleSheet);
        EXPECT_EQ(w->layoutData.cstyle.Get(), &lib->nullCStyle);
        EXPECT_EQ(w->dirty, kDirtyRebuild | kDirtyMeasure);
        EXPECT_EQ(Library::st_num_objects, before + 1);
    }
    EXPECT_EQ(Library::st_num_objects, before);
}

TEST_F(WidgetTest, MouseBitsChooseTheHitTestAnswer)
{
    struct Case
    {
        bool takes, cut;
        u8 answer;
    };
    auto w = Make();
    // The answer is not the two flags packed together: without `cut`, taking gives 1 and not
    // taking 0; with it, taking gives 2 and not taking 3.
    for (const Case& c : {Case{false, true, 3}, Case{true, true, 2}, Case{false, false, 0}, Case{true, false, 1}})
    {
        w->EnableMouse(c.takes, c.cut);
        EXPECT_EQ(w->OnMouseOver(0, 0), c.answer) << c.takes << c.cut;
        EXPECT_EQ(Get<0>(w->MouseEnabled()), c.takes);
        EXPECT_EQ(Get<1>(w->MouseEnabled()), c.cut);
    }
}

TEST_F(WidgetTest, LayoutAndAlignmentBytesKeepTheirOtherBits)
{
    auto w = Make();
    // The axes touch the low four bits, 0x30 to 0x35; auto fit touches 0x30, giving 0x05 and then
    // 0x25.
    w->SetAxis(true, false, true, false);
    EXPECT_EQ(w->layoutData.layoutFlags, 0x35u);
    w->EnableAutoFit(false, false, true);
    EXPECT_EQ(w->layoutData.layoutFlags, 0x05u);
    w->EnableAutoFit(false, true, false);
    EXPECT_EQ(w->layoutData.layoutFlags, 0x25u);

    w->SetAlignment(kPositioningFloat, kOrientationFit, kOrientationFit);
    EXPECT_EQ(w->layoutData.alignFlags, 0x3Du);
    w->SetAlignFlags(0xC1);
    // The three values go in at bits 0, 2 and 4: 0, 0x04 and 0x20. With the kept 0xC0 that makes
    // 0xE4.
    w->SetAlignment(0, 1, 2);
    EXPECT_EQ(w->layoutData.alignFlags, 0xE4u);

    w->dirty = 0;
    w->SetFlow(w->layoutData.layoutFlags & 0x0F);
    EXPECT_EQ(w->dirty, kDirtyRebuild) << "an unchanged flow still rebuilds";
    w->dirty = 0;
    // Storing the same byte again still marks, but for realignment only.
    w->SetAlignFlags(0xE4);
    EXPECT_EQ(w->dirty, kDirtyRealign);
}

TEST_F(WidgetTest, DelegatesKeepOneEntryPerKey)
{
    auto w = Make();
    // The type with an empty key addresses the table itself, not one delegate.
    const Address table(ObjectOf<RAZ::Object::DelegateTable>::GetTypeIndex(), Key());
    w->ClearDelegate(Key("a"));
    Strova::Object* found = nullptr;
    w->OnQueryObject(table, found);
    EXPECT_EQ(found, nullptr) << "clearing makes no table";
    EXPECT_EQ(w->SearchDelegate(Key("a")), nullptr);

    int which = 0;
    w->SetDelegate(Key("a"), [&](RAZ::Object&, Msg&) { which = 1; return true; });
    // Replaces the first delegate, so the table keeps one entry and the call below sets `which` to
    // 2.
    w->SetDelegate(Key("a"), [&](RAZ::Object&, Msg&) { which = 2; return true; });
    w->OnQueryObject(table, found);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(static_cast<ObjectOf<RAZ::Object::DelegateTable>*>(found)->GetValue().GetSize(), 1u);
    const RAZ::Object::Delegate* d = w->SearchDelegate(Key("a"));
    ASSERT_NE(d, nullptr);
    (*d)(*w, *reinterpret_cast<Msg*>(w.Get()));
    EXPECT_EQ(which, 2);
    w->ClearDelegate(Key("a"));
    EXPECT_EQ(w->SearchDelegate(Key("a")), nullptr);
}

TEST_F(WidgetTest, TheLayoutModeSwitchesTheAlignerAtTheNextRebuildOnly)
{
    auto w = Make();
    // A new widget is already marked for rebuild, so this picks its aligner, with the flag byte
    // 0x30 as table index.
    Core::Object::BringUpToDate(*w);
    const Core::LayoutFunction snapped = w->align;
    EXPECT_EQ(snapped, RAZ::Detail::st_alignfns[0x30]);

    ObjectOf<Key> exact(RAZ::Detail::kLayoutModeExact);
    EXPECT_EQ(&(*w)(RAZ::Detail::kLayoutModeKey, exact), &Strova::Detail::gNullObject);
    // Setting the mode marks nothing, so the caller must ask for a rebuild before the aligner
    // changes.
    EXPECT_EQ(w->dirty, 0u) << "no mark";
    EXPECT_EQ(w->align, snapped);
    w->RebuildLayout(true);
    Core::Object::BringUpToDate(*w);
    EXPECT_EQ(w->align, RAZ::Detail::st_alignexactfns[0x30]);
    EXPECT_EQ(w->accommodate, RAZ::Detail::st_accommodatefns[0x30]) << "the same measuring function";

    ObjectOf<Key> other(Key("anything"));
    (*w)(RAZ::Detail::kLayoutModeKey, other);
    // Any other key under the mode key returns to the snapped aligner, while the exact key sent to
    // "elsewhere" must not select the exact one again.
    ObjectOf<u32> notAKey(0x5A2B79FFu);
    (*w)(Key("elsewhere"), exact);
    w->RebuildLayout(true);
    Core::Object::BringUpToDate(*w);
    EXPECT_EQ(w->align, snapped);
    (*w)(RAZ::Detail::kLayoutModeKey, notAKey);
    w->RebuildLayout(true);
    Core::Object::BringUpToDate(*w);
    EXPECT_EQ(w->align, snapped) << "a value that is no key leaves the selector";
}

TEST_F(WidgetTest, TextStartsEmptyWithRoomForSixteen)
{
    RAZ::Text text;
    EXPECT_EQ(text.value.GetSize(), 0u);
    EXPECT_GE(text.value.GetCapacity(), 16u);
    EXPECT_EQ(text.clip, 0u);
    text.SetClip(2);
    text.SetValue(Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"abc")));
    EXPECT_EQ(text.clip, 2u);
    // The terminating null of the literal is not counted, and the clip set earlier survives the
    // new value.
    EXPECT_EQ(text.value.GetSize(), 3u);
    EXPECT_EQ(text.GetClass().key, Key("Text"));
}
} // namespace
} // namespace RazTest
