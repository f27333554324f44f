// The modulation matrix panel: which selected groups a row edit reaches, the destination menu
// and its rescaling, the slider's cube law, drops of modulation sources and the rows' steps.
#include "app/sampler/matrix_view.h"
#include "app/sampler/tests/panel_fixture.h"
#include "app/ui/control.h"
#include "engine/registrations.h"
#include "strova/glx/standard_messages.h"
#include "testing/menu_entries.h"
#include "testing/user_locale.h"
#include "strova/glx/utilities.h"
#include "zove/voice_fx.h"

#include <cmath>
#include <vector>

namespace SamplerPanelTest
{
namespace
{
using Zove::Matrix::Connection;
namespace RAZ = Strova::RAZ;
// The default key, which is the destination of a connection just added from a source.
constexpr Key kNone{};

class Matrix : public PanelFixture
{
protected:
    // Groups 0..n-1 selected, the focus on the first.
    void SelectFirstOf(u32 n)
    {
        // Starts at 1 because group 0 is selected last: that gives it the focus and puts it at the
        // end of the selection order, on which the order of the targets depends.
        for (u32 i = 1; i < n; ++i)
            selection->Select(GroupAt(i));
        selection->Select(GroupAt(0));
    }
    static void Add(Sampler::Group& g, Connection c) { g.matrix->AddConnection(c); }
    static const Connection& At(Sampler::Group& g, u32 i) { return g.matrix->GetConnection(i); }
    // The entries as text ("-" for a separator) and the keys the items pass.
    static std::vector<std::wstring> Entries(RAZ::Menu& menu) { return Testing::MenuEntries(menu); }
    static void Choose(RAZ::Menu& menu, const std::wstring& text) { Testing::ChooseMenuEntry(menu, text); }
    Reference<Tessaline::Control::DragSource> Source(Sampler::Group& g, Key key)
    {
        // A source is identified by a component of its group and the source key, which is enough
        // for a view to tell which engine it comes from.
        return Reference<Tessaline::Control::DragSource>(new (*Strova::Detail::kStandardAllocator)
                                                             Tessaline::Control::DragSource(*g.parameters, key));
    }
    // Rows come first and the footer last among the content's children. The cast is unchecked, so
    // the index must be that of an existing row. The row is valid until the view rebuilds its
    // rows, so fetch it again after an update.
    Sampler::MatrixView::Connection& Row(Sampler::MatrixView& view, u32 i)
    {
        RAZ::Core::Object* o = view.GetContent().GetFirstChild();
        for (u32 k = 0; o && k < i; ++k)
            o = o->GetNextSibling();
        return static_cast<Sampler::MatrixView::Connection&>(*o);
    }
    static float Range(Sampler::Group& g, Key dest) { return g.matrix->GetMap().GetDestByID(dest).range; }
};

TEST_F(Matrix, ADestinationChoiceReachesOnlyTheSelectedGroupsWithTheSameRouteAndRescales)
{
    MakeGroups(4);
    const Key lfo = Sampler::kSrcLfo[0];
    // All four groups start with two identical connections. At index 2 they differ: groups 0 and 1
    // share LFO to Start with amounts 0.5 and 0.25, group 2 goes to Amp, and group 3 has no such
    // connection.
    for (u32 i = 0; i < 4; ++i)
    {
        Add(GroupAt(i), {1, Sampler::kSrcAT, Sampler::kDstPan, 0.1f});
        Add(GroupAt(i), {1, Sampler::kSrcAT, Sampler::kDstPan, 0.1f});
        if (i == 3) continue; // only two connections
        Add(GroupAt(i), {1, lfo, i == 2 ? Sampler::kDstAmp : Sampler::kDstStart, i == 1 ? 0.25f : 0.5f});
    }
    SelectFirstOf(4);
    // The amounts expected below are worked out from these two ranges, so the test stops here if
    // the map has others.
    ASSERT_EQ(Range(GroupAt(0), Sampler::kDstStart), 1.0f);
    ASSERT_EQ(Range(GroupAt(0), Sampler::kDstPitch), 36.0f);

    const Sampler::MatrixTargets targets = Sampler::GetMatrixTargets(*selection, *GroupAt(0).matrix, 2);
    ASSERT_EQ(targets.GetSize(), 2u);
    EXPECT_EQ(targets[0], GroupAt(1).matrix.Get()) << "selection order, the focus last";
    EXPECT_EQ(targets[1], GroupAt(0).matrix.Get());

    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    Sampler::PopulateDestMenu(*menu, *selection, 2);
    const int before = Steps();
    // Both amounts grow by 36 / 1: 0.5 becomes 18 and 0.25 becomes 9.
    Choose(*menu, L"Pitch");
    EXPECT_EQ(Steps(), before + 1);
    EXPECT_EQ(LastStep(), L"Set Modulation Destination");
    EXPECT_EQ(At(GroupAt(0), 2).dest, Sampler::kDstPitch);
    EXPECT_FLOAT_EQ(At(GroupAt(0), 2).amount, 18.0f) << "0.5 of range 1 is 18 of range 36";
    EXPECT_FLOAT_EQ(At(GroupAt(1), 2).amount, 9.0f) << "the flags and amount may differ";
    EXPECT_EQ(At(GroupAt(2), 2).dest, Sampler::kDstAmp) << "another route is left alone";
    EXPECT_EQ(At(GroupAt(3), 1).dest, Sampler::kDstPan);

    // Called directly on one matrix, this makes a step of its own: 18 * 1 / 36 = 0.5.
    Sampler::SetDestination(*GroupAt(0).matrix, 2, Sampler::kDstStart);
    EXPECT_FLOAT_EQ(At(GroupAt(0), 2).amount, 0.5f) << "and back";
    // A map built by hand, because this case needs a known destination whose range is zero. The
    // overload taking a map works on a copy of the connection and leaves the network's history
    // alone.
    Zove::Matrix::Map zero;
    zero.RegisterDest(Key("Zero"), WText(L"Zero"), true, 0.0f, 0);
    zero.RegisterDest(Key("Wide"), WText(L"Wide"), true, 8.0f, 0);
    const Connection fromZero = Sampler::SetDestination(zero, Connection{1, lfo, Key("Zero"), 0.5f}, Key("Wide"));
    EXPECT_EQ(fromZero.amount, 0.5f) << "no range to rescale from";
    EXPECT_EQ(fromZero.dest, Key("Wide"));

    selection->SelectNone();
    // Takes back the latest step, the direct change to Start, so the destination returns to Pitch
    // and not to the one before the menu choice.
    network->Undo();
    EXPECT_EQ(At(GroupAt(0), 2).dest, Sampler::kDstPitch);
}

TEST_F(Matrix, TheDestinationTreeOffersTheFlaggedEffectParametersAndTheClassesEnvelopesAndLfos)
{
    MakeGroups(1);
    Sampler::Group& g = GroupAt(0);
    // Slots 0 and 2 are filled and slot 1 stays empty, so the keys have a gap: slot 2 starts at
    // key 4.
    Zove::VoiceFX::SetSlot(*g.voiceFx, 0, Zove::VoiceFX::Slot{Tessaline::Engine::kFxShape});
    Zove::VoiceFX::SetSlot(*g.voiceFx, 2, Zove::VoiceFX::Slot{Tessaline::Engine::kFxAM});
    std::vector<u32> keys;
    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    // The overload for a group needs no selection and makes no edit; it hands the chosen key to
    // the callback.
    Sampler::PopulateDestMenu(*menu, g, [&keys](Key key) { keys.push_back(key.value); });
    // The slicer's class: two modulation envelopes, two LFOs.
    const std::vector<std::wstring> expected{L"Start", L"Loop", L"Pitch", L"Amp", L"Pan", L"-",
                                             L"Shape Drive", L"AM Rate", L"AM Depth", L"-",
                                             L"Amp Atk", L"Amp Dcy", L"Mod1 Atk", L"Mod1 Dcy", L"Mod2 Atk", L"Mod2 Dcy", L"-",
                                             L"LFO1 Amp", L"LFO2 Amp"};
    EXPECT_EQ(Entries(*menu), expected);
    for (const wchar_t* text : {L"Shape Drive", L"AM Depth", L"Pan"})
        Choose(*menu, text);
    // Drive is the second parameter of slot 0, hence key 1; its first parameter is not flagged and
    // so is missing from the list. Depth is the second parameter of slot 2, hence 2 * 2 + 1 = 5.
    EXPECT_EQ(keys, (std::vector<u32>{Sampler::kDstFX[1].value, Sampler::kDstFX[5].value, Sampler::kDstPan.value}));

    EXPECT_EQ(W(Sampler::GetDestinationName(g, Sampler::kDstFX[5])), L"AM Depth") << "short code, space, parameter";
    // The menu spells out the type's name, Shape, while a destination's name uses the short code,
    // SHP. For AM the two are the same, so this line is the one that tells them apart.
    EXPECT_EQ(W(Sampler::GetDestinationName(g, Sampler::kDstFX[1])), L"SHP Drive");
    EXPECT_EQ(W(Sampler::GetDestinationName(g, Sampler::kDstPitch)), L"Pitch");

    // Without effect slots: no effect items and no second separator.
    Zove::VoiceFX::SetSlot(*g.voiceFx, 0, Zove::VoiceFX::Slot{});
    Zove::VoiceFX::SetSlot(*g.voiceFx, 2, Zove::VoiceFX::Slot{});
    // The overload for a selection takes its entries from the focused group, so the group has to
    // be selected first.
    selection->Select(g);
    Sampler::PopulateDestMenu(*menu, *selection, 0);
    ASSERT_GT(Entries(*menu).size(), 6u);
    // Five fixed entries and one separator come before index 6. The same menu is filled again, so
    // this also shows that it was cleared: the earlier fill had Shape Drive at this index.
    EXPECT_EQ(Entries(*menu)[6], L"Amp Atk");
}

TEST_F(Matrix, TheSliderFollowsACubeOfTheRangeAndADragIsOneStepOnTheMatchingGroups)
{
    MakeGroups(3);
    // Group 2 has the same destination and amount but another source, so it must stay out of the
    // drag.
    for (u32 i = 0; i < 3; ++i)
        Add(GroupAt(i), {1, i == 2 ? Sampler::kSrcAT : Sampler::kSrcLfo[0], Sampler::kDstPitch, 1.0f});
    SelectFirstOf(3);
    Sampler::MatrixView view(*selection);
    // The view builds its rows during an update, so without this one there would be no row to
    // fetch.
    RAZ::Detail::UpdateNow(view);
    ASSERT_EQ(view.GetContent().GetNumChildren(), 2u) << "a row and the footer";
    Sampler::MatrixView::Connection& row = Row(view, 0);
    // The slider position is the cube root of amount over range: 1 / 36 gives about 0.303.
    EXPECT_FLOAT_EQ(Sampler::GetAmount(*GroupAt(0).matrix, 0), std::cbrt(1.0f / 36.0f));

    const int before = Steps();
    view.BeginAmountDrag(row);
    // Position 0.5 gives 0.5 * 0.5 * 0.5 * 36 = 4.5.
    view.PerformAmountDrag(row, 0.5f);
    EXPECT_FLOAT_EQ(At(GroupAt(0), 0).amount, 4.5f);
    EXPECT_FLOAT_EQ(At(GroupAt(1), 0).amount, 4.5f);
    EXPECT_FLOAT_EQ(At(GroupAt(2), 0).amount, 1.0f) << "another source";
    // The cube keeps the sign, so the far negative end is the full range, -36. It is a second move
    // in the same drag, which must still count as one step.
    view.PerformAmountDrag(row, -1.0f);
    view.EndAmountDrag();
    EXPECT_FLOAT_EQ(At(GroupAt(0), 0).amount, -36.0f);
    EXPECT_EQ(Steps(), before + 1);
    EXPECT_EQ(LastStep(), L"Set Modulation Amount");

    // Typed values: a percentage of a range-1 destination, a plain number otherwise.
    float scale = 0.0f;
    // GetEntryText also reports the scale that Apply has to divide by: 1 for Pitch, whose range is
    // not 1.
    EXPECT_EQ(W(row.GetEntryText(scale)), L"-36.00");
    EXPECT_EQ(scale, 1.0f);
    row.Apply(WText(L"4.5"), scale);
    EXPECT_FLOAT_EQ(At(GroupAt(1), 0).amount, 4.5f);
    // Both groups are moved to Start; if just one were, their routes would differ and the typed
    // value would reach one group.
    Sampler::SetDestination(*GroupAt(0).matrix, 0, Sampler::kDstStart);
    Sampler::SetDestination(*GroupAt(1).matrix, 0, Sampler::kDstStart);
    RAZ::Detail::UpdateNow(view);
    Sampler::MatrixView::Connection& startRow = Row(view, 0);
    startRow.GetEntryText(scale);
    // Start has a range of 1, so its amount is typed as a percentage: 25 / 100 = 0.25.
    EXPECT_EQ(scale, 100.0f);
    startRow.Apply(WText(L"25"), scale);
    EXPECT_FLOAT_EQ(At(GroupAt(0), 0).amount, 0.25f);
    EXPECT_FLOAT_EQ(At(GroupAt(1), 0).amount, 0.25f);
}

// The typed amount goes to the connections the entry was opened on, even when a focus change
// rebuilt the rows while it was open; a connection replaced meanwhile is left out, and only
// the amount changes (a disabled target stays disabled).
TEST_F(Matrix, AnAmountTypedWhileTheFocusMovesGoesToTheConnectionsItWasOpenedOn)
{
    MakeGroups(3);
    // Group 1's connection is disabled, so an edit that copied the focused group's whole
    // connection would show by switching it on.
    for (u32 i = 0; i < 3; ++i)
        Add(GroupAt(i), {u8(i == 1 ? 0 : 1), Sampler::kSrcAT, Sampler::kDstPitch, 1.0f});
    SelectFirstOf(2);
    {
        Sampler::MatrixView view(*selection);
        RAZ::Detail::UpdateNow(view);
        Row(view, 0).Apply(WText(L"2"), 1.0f);
        EXPECT_FLOAT_EQ(At(GroupAt(1), 0).amount, 2.0f);
        EXPECT_EQ(At(GroupAt(1), 0).enabled, 0) << "the focus's connection is enabled, this one stays off";
        // Puts the amounts back to 1, the value the rounds below start from.
        network->Undo();
    }
    // The replaced round comes second on purpose: its single undo takes back the typed amount but
    // leaves group 1 routed to Pan, which the other round could not start from.
    for (const bool replaced : {false, true})
    {
        // The round before left the focus on group 2, so focus and selection are set up again.
        selection->SetFocus(GroupAt(0));
        SelectFirstOf(2);
        Sampler::MatrixView view(*selection);
        RAZ::Detail::UpdateNow(view);
        // A weak reference can tell that the row is gone without keeping it alive or touching it
        // afterwards.
        const Strova::Detail::WeakReference<RAZ::Object> opened(Row(view, 0));
        // The returned function has to hold its targets itself, because it is called after the row
        // that made it has been destroyed.
        const Sampler::MatrixView::Connection::TypedAmount enter = Row(view, 0).BeginTypedAmount(1.0f);
        selection->SetFocus(GroupAt(2));
        RAZ::Detail::UpdateNow(view);
        ASSERT_FALSE(opened.IsAlive()) << "the focus change rebuilt the rows";
        // A new destination makes this a different route from the one the entry was opened on, so
        // the typed amount must pass it by.
        if (replaced) Sampler::SetDestination(*GroupAt(1).matrix, 0, Sampler::kDstPan);
        // Read after the replacement, since the move to Pan rescales the amount by itself.
        const float kept = At(GroupAt(1), 0).amount;
        enter(WText(L"4.5"));
        EXPECT_FLOAT_EQ(At(GroupAt(0), 0).amount, 4.5f) << replaced;
        EXPECT_FLOAT_EQ(At(GroupAt(1), 0).amount, replaced ? kept : 4.5f) << replaced;
        EXPECT_EQ(At(GroupAt(1), 0).enabled, 0) << replaced;
        EXPECT_FLOAT_EQ(At(GroupAt(2), 0).amount, 1.0f) << replaced << ": focused since, not opened on";
        EXPECT_EQ(LastStep(), L"Set Modulation Amount");
        network->Undo();
        // One undo brings back both groups' amounts, so the typed value was a single step even
        // though the focus had moved.
        EXPECT_FLOAT_EQ(At(GroupAt(0), 0).amount, 1.0f) << replaced << ": one step";
        EXPECT_FLOAT_EQ(At(GroupAt(1), 0).amount, replaced ? kept : 1.0f) << replaced;
    }
}

// In a host that took the user's locale (a German one writes "4,50"), the entry still opens on
// the text it reads: confirming it as shown keeps the amount.
TEST_F(Matrix, TheEntryTextReadsBackUnderTheHostsLocale)
{
    MakeGroups(1);
    Add(GroupAt(0), {1, Sampler::kSrcAT, Sampler::kDstPitch, 4.5f});
    Add(GroupAt(0), {1, Sampler::kSrcAT, Sampler::kDstStart, 0.375f});
    SelectFirstOf(1);
    Sampler::MatrixView view(*selection);
    RAZ::Detail::UpdateNow(view);
    // The object lives to the end of the test, so both writing the entry text and reading it back
    // happen under the locale with a decimal comma.
    const Testing::UserLocale german;
    // One row for each form of the text: 4.5 on Pitch is a plain number, and 0.375 on Start is
    // shown as a percentage.
    const struct
    {
        u32 row;
        const wchar_t* shown;
        float amount;
    } cases[] = {{0, L"4.50", 4.5f}, {1, L"37.5%", 0.375f}};
    for (const auto& c : cases)
    {
        float scale = 0.0f;
        const WText text = Row(view, c.row).GetEntryText(scale);
        EXPECT_EQ(W(text), c.shown);
        // The text goes back exactly as shown, percent sign included, together with the scale it
        // was written for: 37.5 / 100 = 0.375. A parser expecting a comma would stop at the point
        // and lose the fraction.
        Row(view, c.row).Apply(text, scale);
        EXPECT_FLOAT_EQ(At(GroupAt(0), c.row).amount, c.amount) << c.shown;
        RAZ::Detail::UpdateNow(view);
    }
}

TEST_F(Matrix, EnableAndRemoveReachEveryTarget)
{
    MakeGroups(2);
    for (u32 i = 0; i < 2; ++i)
        Add(GroupAt(i), {1, Sampler::kSrcAT, Sampler::kDstPan, 0.5f});
    SelectFirstOf(2);
    Sampler::MatrixView view(*selection);
    RAZ::Detail::UpdateNow(view);
    // The edit starts from the focused group's row; group 1 is checked as well to see that it
    // reached the whole selection.
    Row(view, 0).ToggleEnable();
    EXPECT_EQ(LastStep(), L"Disable Modulator");
    EXPECT_EQ(At(GroupAt(0), 0).enabled, 0);
    EXPECT_EQ(At(GroupAt(1), 0).enabled, 0);
    // The view catches up with the edit before the row is fetched again, so the next toggle starts
    // from the disabled state.
    RAZ::Detail::UpdateNow(view);
    Row(view, 0).ToggleEnable();
    EXPECT_EQ(LastStep(), L"Enable Modulator");
    EXPECT_EQ(At(GroupAt(1), 0).enabled, 1);
    RAZ::Detail::UpdateNow(view);
    Row(view, 0).Remove();
    EXPECT_EQ(LastStep(), L"Remove Modulator");
    EXPECT_EQ(GroupAt(0).matrix->GetNumConnection(), 0u);
    EXPECT_EQ(GroupAt(1).matrix->GetNumConnection(), 0u);
}

TEST_F(Matrix, ADroppedSourceAddsAConnectionOnTheViewAndReplacesTheSourceOnARow)
{
    MakeGroups(2);
    SelectFirstOf(2);
    Sampler::MatrixView view(*selection);
    RAZ::Detail::UpdateNow(view);
    EXPECT_EQ(view.GetContent().GetNumChildren(), 1u) << "an empty matrix shows only the footer";

    // The source belongs to group 1, which does not have the focus: a drop accepts a source from
    // either group of this engine and still adds a connection to both.
    Reference<Tessaline::Control::DragSource> lfo = Source(GroupAt(1), Sampler::kSrcLfo[1]);
    EXPECT_TRUE(view.OnDragOver(*lfo));
    const int before = Steps();
    view.OnDragDrop(*lfo);
    EXPECT_EQ(Steps(), before + 1);
    EXPECT_EQ(LastStep(), L"Add Modulator");
    for (u32 i = 0; i < 2; ++i)
    {
        const Connection& c = At(GroupAt(i), 0);
        EXPECT_EQ(c.enabled, 1);
        EXPECT_EQ(c.source, Sampler::kSrcLfo[1]);
        // A new connection has no destination yet; enabled, with amount 0.5, it waits for one to
        // be chosen.
        EXPECT_EQ(c.dest, kNone);
        EXPECT_EQ(c.amount, 0.5f);
    }
    RAZ::Detail::UpdateNow(view);
    ASSERT_EQ(view.GetContent().GetNumChildren(), 2u);
    // A drop on a row replaces the source of the existing connections instead of adding one. The
    // source comes from group 0, and group 1 is checked to show that the matching connection there
    // followed.
    Row(view, 0).OnDragDrop(*Source(GroupAt(0), Sampler::kSrcAT));
    EXPECT_EQ(LastStep(), L"Set Modulation Source");
    EXPECT_EQ(At(GroupAt(1), 0).source, Sampler::kSrcAT);

    // Another engine's source is refused.
    Zove::Network elsewhere(*pool);
    // A second engine on a network of its own. The key offered is one the row has just accepted,
    // so the refusal can come from the engine alone.
    Reference<Zirv::Engine, false> foreign(&Zirv::Engine::Create(elsewhere));
    foreign->Attach(elsewhere.GetRoot().GetOwnAccess());
    Sampler::Group::Create(*foreign);
    Reference<Tessaline::Control::DragSource> stranger = Source(*foreign->GetComponent().groups.GetFirst(), Sampler::kSrcAT);
    EXPECT_FALSE(view.OnDragOver(*stranger));
    EXPECT_FALSE(Row(view, 0).OnDragOver(*stranger));
    // The engine has to leave the other network while that network still exists; both are locals
    // of this test.
    foreign->Detach(elsewhere.GetRoot().GetOwnAccess());
}

TEST_F(Matrix, TheSourceMenusListTheMapInOrderWithTheirSeparators)
{
    MakeGroups(1);
    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    Sampler::PopulateAddMenu(*menu, *selection);
    // The menu was filled before this selection and must still be empty: entries are fixed when
    // the menu is filled, and selecting a group does not add any.
    selection->Select(GroupAt(0));
    std::vector<std::wstring> entries = Entries(*menu);
    EXPECT_TRUE(entries.empty()) << "no focus, no sources";
    Sampler::PopulateAddMenu(*menu, *selection);
    entries = Entries(*menu);
    // After aftertouch, the second random source and the last envelope; the slicer has no XY
    // pad (its Z is not in the map) and no table, so none after the last LFO.
    std::vector<std::wstring> before;
    // Collects the label in front of each separator, starting at 1 because it looks one entry
    // back. Checking these labels pins the grouping without listing every source.
    for (size_t i = 1; i < entries.size(); ++i)
        if (entries[i] == L"-") before.push_back(entries[i - 1]);
    EXPECT_EQ(before, (std::vector<std::wstring>{L"AfterTouch", L"Random 2", L"Mod Env 2"}));
    // The list ends with an item, so no separator is left hanging after the last LFO.
    EXPECT_EQ(entries.back(), L"LFO 2");
    // Choosing from this menu adds a connection with the chosen source and, as with a drop on the
    // view, no destination.
    Choose(*menu, L"CC1");
    EXPECT_EQ(At(GroupAt(0), 0).source, SamplerV3::kSrcCC1);
    EXPECT_EQ(At(GroupAt(0), 0).dest, kNone);
    selection->SelectNone();
}
} // namespace
} // namespace SamplerPanelTest
