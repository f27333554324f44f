// The voice-effect panel: slot edits on every selected group, the type menu, reordering with the
// parameter values and the modulation that follow the slots, the tabs' state, and the sends.
#include "app/sampler/targets.h"
#include "app/sampler/tests/panel_fixture.h"
#include "app/sampler/voice_fx_view.h"
#include "app/utilities.h"
#include "engine/registrations.h"
#include "sampler/component.h"
#include "strova/glx/selector.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "testing/menu_entries.h"
#include "zove/voice_fx.h"

#include <optional>
#include <vector>

namespace SamplerPanelTest
{
namespace
{
namespace RAZ = Strova::RAZ;
namespace Fx = Tessaline::Engine;
using Zove::VoiceFX::Slot;
using View = Sampler::VoiceFxView;

// Adds the voice-effect view to the panel fixture. A test calls Make before it uses the view, and
// Refresh after an edit when it wants to read what the controls show.
class VoiceFx : public PanelFixture
{
protected:
    void TearDown() override
    {
        // Destroyed first, since the view was built over the selection that the base TearDown
        // releases.
        view.reset();
        PanelFixture::TearDown();
    }
    // n groups, all selected, the focus on the first; the view over them.
    void Make(u32 n)
    {
        MakeGroups(n);
        for (u32 i = 1; i < n; ++i)
            selection->Select(GroupAt(i));
        // Comes after the others so that the focus ends on group 0, whose slots and sends the view
        // shows.
        selection->Select(GroupAt(0));
        hints = Reference<Tessaline::HintFile, false>(&Tessaline::HintFile::Parse({}));
        view.emplace(*selection, *hints);
        Refresh();
    }
    // The two tab pages are updated one by one as well, after the view that holds them, so a test
    // can read controls on either page whichever tab is shown.
    void Refresh()
    {
        RAZ::Detail::UpdateNow(*view);
        RAZ::Detail::UpdateNow(view->GetFxPage());
        RAZ::Detail::UpdateNow(view->GetAuxPage());
    }
    View::VoiceFx& Page() { return view->GetFxPage(); }
    static std::vector<std::wstring> Entries(RAZ::Menu& menu) { return Testing::MenuEntries(menu); }
    // Fills the slots from index 0 upwards, each one enabled and with no property bits set. Slots
    // past the end of types are left as they are.
    static void SetSlots(Sampler::Group& g, std::vector<Key> types)
    {
        for (u32 i = 0; i < types.size(); ++i)
            Zove::VoiceFX::SetSlot(*g.voiceFx, i, Slot{types[i], 1, 0});
    }
    static u32 Base(Sampler::Group& g) { return g.voiceFx->GetPageBase(); }
    // Reads parameter i of the voice-effect page. Each slot has two parameters, so slot s owns 2s
    // and 2s + 1; slot 3 starts at 6.
    static float Value(Sampler::Group& g, u32 i) { return g.parameters->GetStorage().GetValue(Base(g) + i).AsFloat(); }

    Reference<Tessaline::HintFile, false> hints;
    std::optional<View> view;
};

TEST_F(VoiceFx, ChoosingATypeOnALaterSlotGrowsTheListAndTheButtonsShowIt)
{
    Make(2);
    SetSlots(GroupAt(0), {Fx::kFxShape, Fx::kFxAM});
    // This group has one slot and the other has two, so choosing a type for slot 3 has to lengthen
    // both lists to four, by different amounts.
    SetSlots(GroupAt(1), {Fx::kFxShape});
    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    Page().OnOpenMenu(*menu);
    const std::vector<std::wstring> expected{L"None", L"-", L"Shape", L"-", L"LP", L"BP", L"HP", L"Notch", L"-",
                                             L"LP24", L"HP24", L"-", L"AM", L"FM", L"Frequency Shifter", L"-",
                                             L"SampleRate", L"BitDepth", L"-", L"Chorus"};
    EXPECT_EQ(Entries(*menu), expected) << "the beta feature is off";

    // Plays the slot list's own message for a click on index 3, a slot that neither group has yet.
    RAZ::ListSelectMsg pick(3u, true);
    Page().OnMessage(Page().slotList, pick);
    EXPECT_EQ(view->GetCurrentSlot(), 3);
    const int before = Steps();
    Testing::ChooseMenuEntry(*menu, L"LP");
    EXPECT_EQ(Steps(), before + 1);
    EXPECT_EQ(LastStep(), L"Set FX");
    for (u32 g = 0; g < 2; ++g)
    {
        ASSERT_EQ(GroupAt(g).voiceFx->GetNumSlot(), 4u);
        EXPECT_EQ(GroupAt(g).voiceFx->GetSlot(3).type, Fx::kFxLP12);
    }
    Refresh();
    // Slot 2 was created only to fill the gap below slot 3. An empty slot shows its number counted
    // from 1, hence FX3 for index 2.
    EXPECT_EQ(W(RAZ::GetText(Page().slotButtons[2])), L"FX3");
    EXPECT_TRUE(Page().slotButtons[2].CheckState(RAZ::Object::kDisabled)) << "an empty slot is inactive";
    EXPECT_EQ(W(RAZ::GetText(Page().slotButtons[3])), L"LP");
    EXPECT_EQ(W(RAZ::GetText(Page().typePopup)), L"LP");
    // Slot 3 times two parameters gives offset 6 from the base. The drop target uses the same
    // numbering, so kDstFX[6] belongs to this control.
    EXPECT_EQ(Page().controls[0].GetIndex(), Base(GroupAt(0)) + 6) << "slot 3's first parameter";
    EXPECT_EQ(Page().controls[0].dragDropID, Sampler::kDstFX[6]) << "\"FX4-A\"";

    Tessaline::GetFeatures().entries = {{1764271065u, true}};
    Page().OnOpenMenu(*menu);
    // The feature list is shared by the whole program, so it is emptied as soon as the menu is
    // filled and before any check, to keep later tests from seeing the entry.
    Tessaline::GetFeatures().entries.clear();
    const std::vector<std::wstring> entries = Entries(*menu);
    // Compares the last three entries: the former end of the menu, then a separator and the entry
    // that the feature adds.
    EXPECT_EQ(std::vector<std::wstring>(entries.end() - 3, entries.end()), (std::vector<std::wstring>{L"Chorus", L"-", L"Stereo Width"}));
}

TEST_F(VoiceFx, ReorderingMovesSlotsValuesAndRoutedModulationInOneStep)
{
    Make(1);
    Sampler::Group& g = GroupAt(0);
    const Key types[4] = {Fx::kFxShape, Fx::kFxLP12, Fx::kFxAM, Fx::kFxHP12};
    SetSlots(g, {types[0], types[1], types[2], types[3]});
    // Eight different values, 0.1 to 0.8, two for each slot, so the value alone tells which slot
    // it came from.
    for (u32 i = 0; i < 8; ++i)
        g.parameters->GetStorage().SetValueMT(Base(g) + i, DSP::Integral32(0.1f * float(i + 1)));
    // The target index is the slot times 2 plus the parameter, so index 1 is slot 0's second
    // parameter and index 4 is slot 2's first.
    g.matrix->AddConnection({1, Sampler::kSrcAT, Sampler::kDstFX[1], 0.5f}); // FX1-B
    g.matrix->AddConnection({1, Sampler::kSrcAT, Sampler::kDstFX[4], 0.5f}); // FX3-A
    g.matrix->AddConnection({1, Sampler::kSrcAT, Sampler::kDstFX[6], 0.5f}); // FX4-A
    g.matrix->AddConnection({1, Sampler::kSrcAT, Sampler::kDstPitch, 0.5f});

    const int before = Steps();
    // Takes slot 0 out and puts it at position 2. The slots between move down by one, so the order
    // 0, 1, 2, 3 becomes 1, 2, 0, 3.
    Page().Reorder(0, 2);
    EXPECT_EQ(Steps(), before + 1);
    EXPECT_EQ(LastStep(), L"Reorder FX");
    const Key after[4] = {types[1], types[2], types[0], types[3]};
    // The values move in pairs with their slots: 0.3 and 0.4 from old slot 1 come first, 0.1 and
    // 0.2 from old slot 0 land at 4 and 5, and slot 3 keeps 0.7 and 0.8.
    const float values[8] = {0.3f, 0.4f, 0.5f, 0.6f, 0.1f, 0.2f, 0.7f, 0.8f};
    for (u32 k = 0; k < 4; ++k)
        EXPECT_EQ(g.voiceFx->GetSlot(k).type, after[k]) << k;
    for (u32 i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(Value(g, i), values[i]) << i;
    // Old slot 0 is now slot 2, so target 0 * 2 + 1 becomes 2 * 2 + 1 = 5; the second parameter
    // stays the second.
    EXPECT_EQ(g.matrix->GetConnection(0).dest, Sampler::kDstFX[5]) << "FX1-B to FX3-B";
    EXPECT_EQ(g.matrix->GetConnection(1).dest, Sampler::kDstFX[2]) << "FX3-A to FX2-A";
    EXPECT_EQ(g.matrix->GetConnection(2).dest, Sampler::kDstFX[6]) << "FX4-A stays";
    // A target that is not an effect parameter must pass through the renumbering unchanged.
    EXPECT_EQ(g.matrix->GetConnection(3).dest, Sampler::kDstPitch);

    // One undo has to bring back the slots, the values and the routing together, since they were
    // changed in a single step.
    network->Undo();
    for (u32 k = 0; k < 4; ++k)
        EXPECT_EQ(g.voiceFx->GetSlot(k).type, types[k]) << k;
    for (u32 i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(Value(g, i), 0.1f * float(i + 1)) << i;
    EXPECT_EQ(g.matrix->GetConnection(0).dest, Sampler::kDstFX[1]);
    EXPECT_EQ(g.matrix->GetConnection(1).dest, Sampler::kDstFX[4]);
}

TEST_F(VoiceFx, SlotSwitchesAndPropertiesCopyTheFocusedSlotToGroupsThatHaveIt)
{
    Make(3);
    SetSlots(GroupAt(0), {Fx::kFxShape, Fx::kFxLP12});
    SetSlots(GroupAt(1), {Fx::kFxAM, Fx::kFxHP12});
    // This group has slot 0 alone, so an edit of slot 1 must pass it by and not lengthen its list,
    // unlike choosing a type.
    SetSlots(GroupAt(2), {Fx::kFxAM});
    RAZ::ListSelectMsg pick(1u, true);
    Page().OnMessage(Page().slotList, pick);
    // The argument is a bit number: bit 2 turns properties from 0 into 4.
    Page().ToggleProperty(2);
    EXPECT_EQ(LastStep(), L"Set FX");
    for (u32 g = 0; g < 2; ++g)
    {
        // Group 1 held kFxHP12 here. The focused slot is copied as a whole, so the type changes
        // along with the property.
        EXPECT_EQ(GroupAt(g).voiceFx->GetSlot(1).type, Fx::kFxLP12) << "the focused group's whole slot";
        EXPECT_EQ(GroupAt(g).voiceFx->GetSlot(1).properties, 4u);
    }
    EXPECT_EQ(GroupAt(2).voiceFx->GetNumSlot(), 1u) << "a group without the slot is skipped";

    Page().ToggleSlotBypass();
    EXPECT_EQ(GroupAt(0).voiceFx->GetSlot(1).enabled, 0);
    EXPECT_EQ(GroupAt(1).voiceFx->GetSlot(1).enabled, 0);
    // Switches the whole chain and not one slot, so it also reaches group 2, which the slot edits
    // skipped.
    Page().ToggleBypass();
    EXPECT_EQ(LastStep(), L"Disable FX");
    for (u32 g = 0; g < 3; ++g)
        EXPECT_FALSE(GroupAt(g).voiceFx->Enabled());
    Refresh();
    EXPECT_TRUE(Page().typePopup.CheckState(RAZ::Object::kDisabled)) << "chain and slot off";
}

TEST_F(VoiceFx, TheAuxTabMovesItsPowerButtonIntoTheBarAndTheStateIsTwoBytes)
{
    Make(1);
    RAZ::ListSelectMsg pick(2u, true);
    Page().OnMessage(Page().slotList, pick);
    // The power button of the shown page sits in the tab bar. On a change of tab the old page's
    // button is unlinked and the new one takes its place, which the checks after the press
    // confirm.
    EXPECT_EQ(&view->GetFxPage().power.GetParent(), view->tabBar.Get());
    RAZ::MouseDownMsg press(false, false);
    // Relies on the second child of the tab bar being the Aux tab.
    RAZ::Object& auxTab = static_cast<RAZ::Object&>(*view->tabBar->GetFirstChild()->GetNextSibling());
    auxTab.Emit(press);
    EXPECT_EQ(view->GetShownTab(), 1);
    EXPECT_EQ(&view->GetAuxPage().power.GetParent(), view->tabBar.Get());
    EXPECT_FALSE(view->GetFxPage().power.IsLinked());
    Strova::Array<u8> bytes;
    Strova::Data::Encoder out(bytes);
    view->Encode(out);
    // The two state bytes are written inside one 32-bit word, so the encoded size is 4 and not 2.
    ASSERT_EQ(bytes.GetSize(), 4u);
    u32 word = 0;
    std::memcpy(&word, bytes.GetData(), 4);
    // The tab is in the lowest byte and the slot in the next one: tab 1 and slot 2 give 1 + 256 *
    // 2 = 513.
    EXPECT_EQ(word, 1u + 256u * 2u);

    // Puts the view back to slot 0 first. Otherwise the checks after Decode would pass on the
    // state left from before.
    view->Reset();
    EXPECT_EQ(view->GetCurrentSlot(), 0);
    Strova::Data::Decoder in(bytes.GetData(), bytes.GetSize());
    view->Decode(in);
    EXPECT_EQ(view->GetShownTab(), 1);
    EXPECT_EQ(view->GetCurrentSlot(), 2);
}

TEST_F(VoiceFx, SendEditsKeepEachGroupsOwnOutputOrSwitch)
{
    Make(2);
    // The arguments are the send, its switch and its output. GetAux gives them back packed, with
    // the switch in bit 0 and the output from bit 8 up.
    GroupAt(0).SetAux(0, true, 3);
    GroupAt(1).SetAux(0, false, 5);
    GroupAt(0).SetAux(1, true, 1);
    GroupAt(1).SetAux(1, false, 4);
    View::Sends::Strip& send1 = view->GetAuxPage().strips[0];
    View::Sends::Strip& send2 = view->GetAuxPage().strips[1];
    // The new switch state comes from the focused group: its send is on, so the send goes off in
    // both groups. Group 1 was off already and is not flipped on.
    send1.ToggleEnable(*selection, GroupAt(0));
    EXPECT_EQ(LastStep(), L"Disable Send 1");
    EXPECT_EQ(GroupAt(0).GetAux(0), 3u << 8) << "off, output 3 kept";
    EXPECT_EQ(GroupAt(1).GetAux(0), 5u << 8);

    send2.SelectOutput(*selection, 2);
    EXPECT_EQ(LastStep(), L"Set Send 2 Output " + W(WText(Sampler::GetOutputLabel(2))));
    // Each group takes output 2 but keeps its own switch: 2 * 256 + 1 = 513 for the group that was
    // on, 512 for the one that was off.
    EXPECT_EQ(GroupAt(0).GetAux(1), (2u << 8) | 1u);
    EXPECT_EQ(GroupAt(1).GetAux(1), 2u << 8);

    view->GetAuxPage().ToggleBypass();
    EXPECT_EQ(LastStep(), L"Disable Aux");
    EXPECT_FALSE(GroupAt(0).AuxesEnabled());
    EXPECT_FALSE(GroupAt(1).AuxesEnabled());

    // The menu is filled when it opens, from the engine's number of outputs, so two outputs must
    // give two entries.
    engine->GetComponent().SetNumOutput(2);
    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    Strova::Data::Dynamic arguments;
    arguments.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kMenu), Reference<Strova::Object>(menu.Get()));
    RAZ::Event::Emit(send1.output, RAZ::Keys::kMenuOpen, std::move(arguments));
    EXPECT_EQ(Entries(*menu).size(), 2u);

    Refresh();
    EXPECT_EQ(send2.level.GetIndex(), 5u) << "send 2's level is parameter 5";
    EXPECT_TRUE(send2.output.CheckState(RAZ::Object::kDisabled)) << "the auxes are off";
}

TEST_F(VoiceFx, AnEmptySelectionLeavesTheControlsUnboundAndEditsDoNothing)
{
    Make(1);
    Sampler::ClearGroups(*engine);
    // The notice makes the selection drop the cleared groups. The check that follows makes sure of
    // that before the view is tested.
    Zove::Module::Notify(*engine, 1);
    ASSERT_EQ(selection->GetSize(), 0u);
    Refresh();
    EXPECT_EQ(W(RAZ::GetText(Page().controls[0])), L"X");
    EXPECT_EQ(W(RAZ::GetText(Page().controls[1])), L"Y");
    EXPECT_FALSE(Page().controls[0].IsBound());
    // A view made over the empty selection shows them too: the controls' first update has run.
    view.emplace(*selection, *hints);
    // The view has just been replaced by a new one that never had a focused group, so its captions
    // cannot be left over from an earlier binding.
    Refresh();
    EXPECT_EQ(W(RAZ::GetText(Page().controls[0])), L"X");
    EXPECT_EQ(W(RAZ::GetText(Page().controls[1])), L"Y");
    // Both a slot edit and a chain edit are tried with no focus; neither may add an entry to the
    // history.
    const int before = Steps();
    Page().SelectFx(Fx::kFxLP12);
    Page().ToggleBypass();
    EXPECT_EQ(Steps(), before);
}

// The engine's editor waits in the root view's cache out of the window while the engine is edited
// elsewhere: each notice marked a change, drawing the whole window again.
TEST_F(VoiceFx, EngineNoticesWhileOutOfTheWindowMarkOneChangeUntilTheUpdateRuns)
{
    Make(1);
    ASSERT_FALSE(view->HasWindow());
    // Clears any update still waiting from Make, so that the first notice below starts from an
    // up-to-date view.
    RAZ::Core::Object::BringUpToDate(*view);
    ASSERT_FALSE(view->IsUpdateWaiting());
    // The counter belongs to the whole desktop, so the test compares differences and not absolute
    // values.
    const u32 before = *RAZ::Core::desktop->changeWatch;
    for (int i = 0; i < 3; ++i)
        Zove::Module::Notify(*engine, 0);
    EXPECT_EQ(*RAZ::Core::desktop->changeWatch - before, 1u) << "one waiting update, not one change a notice";
    EXPECT_TRUE(view->IsUpdateWaiting()) << "the view would stay as it was when shown";
    RAZ::Core::Object::BringUpToDate(*view);
    // Read again because the update itself may have moved the counter. The last check then asks
    // just for a change, not for an exact amount.
    const u32 updated = *RAZ::Core::desktop->changeWatch;
    Zove::Module::Notify(*engine, 0);
    EXPECT_NE(*RAZ::Core::desktop->changeWatch, updated) << "a notice after the update is not lost";
}
} // namespace
} // namespace SamplerPanelTest
