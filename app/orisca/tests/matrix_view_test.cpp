/*
 * Drives the sampler's matrix view over a real engine and checks that what is done to a row
 * reaches the connections of the selected groups, the undo history and the value read-out.
 * MatrixRig builds the view by hand: View styles it and calls OnUpdate, which fills in a row per
 * connection of the focus group, and Row finds one among the content's children. Drags, typed
 * amounts and drops go in through the view, while the results are read from the groups' own
 * matrices.
 */
#include "app/orisca/graphics.h"
#include "app/ui/control.h"
#include "app/orisca/matrix_view.h"
#include "app/orisca/tests/orisca_rig.h"
#include "app/ui/value_display.h"
#include "app/ui/shell_hooks.h"
#include "testing/fake_main_view.h"
#include "testing/user_locale.h"
#include "strova/glx/utilities.h"

#include <optional>

#include <gtest/gtest.h>

namespace OriscaViewTest
{
namespace
{
namespace RAZ = Strova::RAZ;
using Zove::Matrix::Connection;
using SamplerV3::MatrixView;

// Three selected groups of a real engine under a main view with a value read-out, and the
// matrix view of the focus group styled from the editor's sheet.
struct MatrixRig : ThreeGroups
{
    MatrixRig()
    {
        main = new (Strova::Detail::Heap()) Testing::FakeMainView();
        display = new (Strova::Detail::Heap()) Tessaline::ValueDisplay();
        main->valueDisplay = display.Get();
    }
    // The view leaves its parent while the parent is still there. After this body the members go
    // in reverse order, view, display, main, and the groups of the base last.
    ~MatrixRig()
    {
        if (!view.IsNull()) view->Detach();
    }
    // Makes a new view at every call, and Row and DragSlider work on the newest one; a view or row
    // reference taken earlier does not follow.
    MatrixView& View(bool vertical = true)
    {
        view = new (Strova::Detail::Heap()) MatrixView(*ui);
        view->SetParent(*main);
        view->OnSetStyle(*OriscaX::Graphics::Acquire().matrix);
        // The axes are set before OnUpdate because the rows are built for the direction the list
        // has then: five children per row when vertical, three when horizontal.
        if (!vertical) view->GetContent().SetAxis(false, false, false, false);
        view->OnUpdate();
        return *view;
    }
    // Walks the siblings, so i must be below the number of connections: the add row comes after
    // them, and the cast checks nothing. OnUpdate may replace the rows, so a row is fetched anew
    // rather than kept.
    MatrixView::Connection& Row(u32 i) const
    {
        RAZ::Core::Object* o = view->GetContent().GetFirstChild();
        for (u32 k = 0; k < i; ++k)
            o = o->GetNextSibling();
        return static_cast<MatrixView::Connection&>(*o);
    }
    void DragSlider(u32 row, float value)
    {
        RAZ::Poti& slider = Row(row).GetSlider();
        // The order of a mouse drag: the transaction opens before the value changes, the change is
        // sent while it is open, and closing it makes the whole drag one undo step.
        RAZ::Detail::BeginTransaction(slider, 0);
        slider.SetValue(value);
        RAZ::Detail::PerformTransaction(slider, 0);
        RAZ::Detail::EndTransaction(slider, false);
    }
    std::wstring Shown() const { return W(RAZ::GetText(*display->value)); }

    Strova::Reference<Testing::FakeMainView, false> main;
    Strova::Reference<Tessaline::ValueDisplay, false> display;
    Strova::Reference<MatrixView, false> view;
};

Connection Pitch(float amount) { return Connection{1, SamplerV3::kSrcVelocity, SamplerV3::kDstPitch, amount}; }
Connection Amp(float amount) { return Connection{1, SamplerV3::kSrcVelocity, SamplerV3::kDstAmp, amount}; }
} // namespace

TEST(SamplerMatrixView, RowsOfTheFocusGroup)
{
    MatrixRig r;
    r.groups[0]->matrix->AddConnection(Pitch(0.0f));
    r.groups[0]->matrix->AddConnection(Amp(-0.125f));
    MatrixView& view = r.View();
    ASSERT_EQ(view.GetContent().GetNumChildren(), 3u) << "two rows and the add row";
    EXPECT_EQ(r.Row(0).GetNumChildren(), 5u);
    EXPECT_EQ(W(RAZ::GetText(r.Row(0).GetSource())), L"Velocity");
    EXPECT_EQ(W(RAZ::GetText(r.Row(1).GetDest())), L"Amp");
    EXPECT_FLOAT_EQ(r.Row(1).GetSlider().GetValue(), -0.5f) << "the cube root of the stored amount";

    MatrixView& flat = r.View(false);
    ASSERT_EQ(flat.GetContent().GetNumChildren(), 3u);
    EXPECT_EQ(r.Row(0).GetNumChildren(), 3u) << "a horizontal list's rows carry no buttons";

    r.View();
    // Changed in the matrix itself, so the view learns of it in OnUpdate: one connection and the
    // add row make two children.
    r.groups[0]->matrix->RemoveConnection(0);
    r.view->OnUpdate();
    EXPECT_EQ(r.view->GetContent().GetNumChildren(), 2u) << "an outside change rebuilds the rows";
}

TEST(SamplerMatrixView, AmountDragIsOneStepOnEveryGroupSharingTheConnection)
{
    MatrixRig r;
    for (Group* g : {r.groups[0], r.groups[1]})
    {
        g->matrix->AddConnection(Amp(0.0f));
        g->matrix->AddConnection(Amp(0.0f));
        g->matrix->AddConnection(Pitch(0.0f));
    }
    r.groups[2]->matrix->AddConnection(Amp(0.0f));
    r.groups[2]->matrix->AddConnection(Amp(0.0f));
    // Stands at the same position as the pitch connection of the other two groups but has another
    // destination, so position alone does not make a connection shared.
    r.groups[2]->matrix->AddConnection(Amp(0.3f));
    r.View();
    r.DragSlider(2, 0.5f);
    // The slider's value is cubed and scaled by the destination's range: 0.5 * 0.5 * 0.5 = 0.125,
    // times 36 for pitch gives 4.5. Amp's range is 1, so the same drag below stores 0.125 and
    // shows 12.5%.
    EXPECT_FLOAT_EQ(r.groups[0]->matrix->GetConnection(2).amount, 4.5f);
    EXPECT_FLOAT_EQ(r.groups[1]->matrix->GetConnection(2).amount, 4.5f);
    EXPECT_FLOAT_EQ(r.groups[2]->matrix->GetConnection(2).amount, 0.3f) << "another destination is left alone";
    EXPECT_EQ(r.Shown(), L"4.50");
    EXPECT_EQ(NewestStep(*r.rig.network), L"Set Modulation Amount");
    r.rig.network->Undo();
    EXPECT_FLOAT_EQ(r.groups[0]->matrix->GetConnection(2).amount, 0.0f);
    EXPECT_FLOAT_EQ(r.groups[1]->matrix->GetConnection(2).amount, 0.0f);

    r.View();
    r.DragSlider(0, 0.5f);
    EXPECT_FLOAT_EQ(r.groups[0]->matrix->GetConnection(0).amount, 0.125f);
    EXPECT_EQ(r.Shown(), L"12.5%");
}

TEST(SamplerMatrixView, SwitchesTypedAmountsAndRemoval)
{
    MatrixRig r;
    for (Group* g : {r.groups[0], r.groups[1]})
    {
        // Starts switched off, so the first toggle enables and the second disables, and the step's
        // name tells which.
        g->matrix->AddConnection(Connection{0, SamplerV3::kSrcVelocity, SamplerV3::kDstAmp, 0.0f});
        g->matrix->AddConnection(Pitch(0.0f));
    }
    r.View();
    r.Row(0).ToggleEnable();
    EXPECT_EQ(NewestStep(*r.rig.network), L"Enable Modulator");
    EXPECT_EQ(r.groups[1]->matrix->GetConnection(0).enabled, 1);
    r.Row(0).ToggleEnable();
    EXPECT_EQ(NewestStep(*r.rig.network), L"Disable Modulator");
    EXPECT_EQ(r.groups[0]->matrix->GetConnection(0).enabled, 0);

    // Typed amounts are divided and stored without the slider's cube: 50 / 100 = 0.5, where the
    // slider at 0.5 stores 0.125 for the same destination.
    r.Row(0).ApplyTypedAmount(Text(L"50"), 100.0f);
    EXPECT_FLOAT_EQ(r.groups[0]->matrix->GetConnection(0).amount, 0.5f);
    EXPECT_FLOAT_EQ(r.groups[1]->matrix->GetConnection(0).amount, 0.5f);
    r.Row(1).ApplyTypedAmount(Text(L"3"), 1.0f);
    EXPECT_FLOAT_EQ(r.groups[0]->matrix->GetConnection(1).amount, 3.0f);
    EXPECT_EQ(r.Shown(), L"3.00");
    r.Row(1).ApplyTypedAmount(Text(L"abc"), 1.0f);
    EXPECT_FLOAT_EQ(r.groups[0]->matrix->GetConnection(1).amount, 0.0f) << "no digits read as 0";

    r.Row(1).Remove();
    EXPECT_EQ(NewestStep(*r.rig.network), L"Remove Modulator");
    EXPECT_EQ(r.groups[0]->matrix->GetNumConnection(), 1u);
    EXPECT_EQ(r.groups[1]->matrix->GetNumConnection(), 1u);
}
} // namespace OriscaViewTest

namespace OriscaViewTest
{
// In a host that took the user's locale, the read-out (and the entry, which opens on the same
// text) keeps the point that typed amounts are read with, not a German "2,50".
TEST(SamplerMatrixView, TheReadOutKeepsItsPointUnderTheHostsLocale)
{
    MatrixRig r;
    r.groups[0]->matrix->AddConnection(Amp(0.0f));
    r.groups[0]->matrix->AddConnection(Pitch(0.0f));
    r.View();
    // Holds the locale until the test ends, so both the formatting and the reading below run under
    // it.
    const Testing::UserLocale german;
    const struct
    {
        u32 row;
        const wchar_t* typed;
        float divisor;
        const wchar_t* shown;
    } cases[] = {{1, L"2.5", 1.0f, L"2.50"}, {0, L"37.5", 100.0f, L"37.5%"}};
    for (const auto& c : cases)
    {
        r.Row(c.row).ApplyTypedAmount(Text(c.typed), c.divisor);
        EXPECT_EQ(r.Shown(), c.shown);
        // Feeds the shown text back, as confirming an unchanged entry does. "37.5%" is read as
        // 37.5 in spite of its sign, and 37.5 / 100 gives the same amount again.
        r.Row(c.row).ApplyTypedAmount(Text(r.Shown().c_str()), c.divisor);
        EXPECT_EQ(r.Shown(), c.shown) << "read back as shown";
    }
}
} // namespace OriscaViewTest

namespace OriscaViewTest
{
// A typed amount beyond the destination's range is stored at the limit, and the read-out says
// what was stored, not what was typed.
TEST(SamplerMatrixView, TypedAmountsBeyondTheRangeShowWhatIsStored)
{
    MatrixRig r;
    r.groups[0]->matrix->AddConnection(Connection{1, SamplerV3::kSrcVelocity, SamplerV3::kDstAmp, 0.0f});
    r.groups[0]->matrix->AddConnection(Pitch(0.0f));
    r.View();
    // The limit applies after the division: 250 / 100 = 2.5 is held at 1 and shown as 100.0%,
    // while 40 / 1 is held at pitch's 36. Both ends of both ranges are tried.
    const struct
    {
        u32 row;
        const wchar_t* typed;
        float divisor, stored;
        const wchar_t* shown;
    } cases[] = {
        {1, L"-99999", 1.0f, -36.0f, L"-36.00"},
        {1, L"40", 1.0f, 36.0f, L"36.00"},
        {0, L"250", 100.0f, 1.0f, L"100.0%"},
        {0, L"-150", 100.0f, -1.0f, L"-100.0%"},
    };
    for (const auto& c : cases)
    {
        r.Row(c.row).ApplyTypedAmount(Text(c.typed), c.divisor);
        EXPECT_FLOAT_EQ(r.groups[0]->matrix->GetConnection(c.row).amount, c.stored) << W(Text(c.typed));
        EXPECT_EQ(r.Shown(), c.shown) << W(Text(c.typed));
    }
}
} // namespace OriscaViewTest

namespace OriscaViewTest
{
TEST(SamplerMatrixView, ModulatorsDroppedFromThisEngineOnly)
{
    MatrixRig r;
    r.groups[0]->matrix->AddConnection(Pitch(0.0f));
    r.groups[1]->matrix->AddConnection(Pitch(0.0f));
    MatrixView& view = r.View();
    // Sends the message a drop would: the drag source goes in under the key and object type the
    // receiver looks for, and the local reference keeps it alive until Emit has returned. The
    // component passed as from settles which engine the modulator belongs to.
    auto drop = [](RAZ::Object& target, Zove::Param::Component& from, Strova::Key source, Strova::Key message) {
        Strova::Reference<Tessaline::Control::DragSource> dragged(
            new (Strova::Detail::Heap()) Tessaline::Control::DragSource(from, source));
        Strova::Data::Dynamic arguments;
        arguments.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kDragSource),
                                Strova::Reference<Strova::Object>(dragged.Get()));
        return RAZ::Event::Emit(target, message, std::move(arguments));
    };
    // Onto a row: the row's source, on every group sharing the connection.
    drop(r.Row(0), *r.groups[0]->parameters, SamplerV3::kSrcCC1, RAZ::Keys::kDragDrop);
    EXPECT_EQ(r.groups[0]->matrix->GetConnection(0).source, SamplerV3::kSrcCC1);
    EXPECT_EQ(r.groups[1]->matrix->GetConnection(0).source, SamplerV3::kSrcCC1);
    // Onto the view: a new modulator with no destination.
    drop(view, *r.groups[0]->parameters, SamplerV3::kSrcVelocity, RAZ::Keys::kDragDrop);
    EXPECT_EQ(NewestStep(*r.rig.network), L"Add Modulator");
    // Group 2 started without connections, so the one it has now comes from the drop on the view,
    // which reaches selected groups beyond the focus.
    ASSERT_EQ(r.groups[2]->matrix->GetNumConnection(), 1u);
    EXPECT_EQ(r.groups[2]->matrix->GetConnection(0).dest, Strova::Key());

    // Another engine's modulator is refused.
    Rig other;
    Group& foreign = other.NewGroup();
    const u32 before = r.groups[2]->matrix->GetNumConnection();
    // The same source key as the accepted drop above; that the parameters belong to another engine
    // is the difference.
    drop(view, *foreign.parameters, SamplerV3::kSrcVelocity, RAZ::Keys::kDragDrop);
    EXPECT_EQ(r.groups[2]->matrix->GetNumConnection(), before);
}
} // namespace OriscaViewTest

namespace OriscaViewTest
{
// A typed amount goes to the connections its box was opened on, even when a focus change (a
// played note, a click on another group) rebuilt the rows while the box was open; a connection
// removed or replaced meanwhile is left out.
TEST(SamplerMatrixView, AnAmountTypedWhileTheFocusMovesGoesToTheRowsItWasOpenedOn)
{
    for (const bool replaced : {false, true})
    {
        MatrixRig r;
        for (Group* g : {r.groups[0], r.groups[1], r.groups[2]})
            g->matrix->AddConnection(Pitch(0.0f));
        // Groups 0 and 1 are selected and group 2 is left out, so the box opens on those two.
        // Group 2 holds an equal pitch connection at the same position, which has to stay at 0
        // even once it has the focus.
        r.ui->SelectGroup(*r.groups[1], false);
        r.ui->SelectGroup(*r.groups[0], true);
        r.View();
        const Strova::Detail::WeakReference<RAZ::Object> opened(r.Row(0));
        // The returned function outlives the row, so it has to carry the connections it was opened
        // on instead of reaching them through the row.
        const MatrixView::Connection::TypedAmount enter = r.Row(0).BeginTypedAmount(1.0f);
        r.ui->SelectGroup(*r.groups[2], false);
        r.view->OnUpdate();
        ASSERT_FALSE(opened.IsAlive()) << "the focus change rebuilt the rows";
        if (replaced)
        {
            // The replacement takes the same position 0, so matching by position alone would write
            // 3 into it.
            r.groups[1]->matrix->RemoveConnection(0);
            r.groups[1]->matrix->AddConnection(Amp(0.0f));
        }
        enter(Text(L"3"));
        EXPECT_FLOAT_EQ(r.groups[0]->matrix->GetConnection(0).amount, 3.0f) << replaced;
        EXPECT_FLOAT_EQ(r.groups[1]->matrix->GetConnection(0).amount, replaced ? 0.0f : 3.0f) << replaced;
        EXPECT_FLOAT_EQ(r.groups[2]->matrix->GetConnection(0).amount, 0.0f) << replaced << ": focused since, not opened on";
        EXPECT_EQ(NewestStep(*r.rig.network), L"Set Modulation Amount");
        r.rig.network->Undo();
        EXPECT_FLOAT_EQ(r.groups[0]->matrix->GetConnection(0).amount, 0.0f) << replaced << ": one step";
    }
}
} // namespace OriscaViewTest
