#include "app/orisca/editor/pad_view.h"
#include "app/orisca/editor/tests/editor_fixture.h"
#include "orisca/group_edit.h"
#include "quib/interface_slot.h"

#include <gtest/gtest.h>

namespace OriscaEditorTest
{
namespace
{
using OriscaX::PadPage;

// The editor with its own pad page, in pad mode.
struct PadPageRig : EditorRig
{
    PadPageRig()
    {
        Make();
        view = editor->groupView.Get();
        pads = static_cast<PadPage*>(view->padView.Get());
        view->EnablePads(true);
    }
    // The pads that hold the group as a layer.
    std::vector<u32> PadsOf(const Group& group) const
    {
        std::vector<u32> out;
        for (u32 pad = 0; pad < 16; ++pad)
            for (const auto& layer : pads->CollectLayers(pad))
                if (layer.Get() == &group) out.push_back(pad);
        return out;
    }
    static int Key(const Zone& zone) { return int(OriscaX::GetKeyVelRange(zone) & 0xFF); }
    void Root(RAZ::Transaction stage, float value)
    {
        pads->rootEditor.SetValue(value);
        RAZ::TransactionMsg::Emit(pads->rootEditor, stage, 0u);
    }

    Editor::GroupView* view;
    PadPage* pads;
};
} // namespace

TEST(OriscaPadView, LayersAreOneKeyZonesOnThePadKeyOrEmptyGroupsUnderItsLabel)
{
    PadPageRig t;
    EXPECT_EQ(t.pads->GetRoot(), 36);
    EXPECT_EQ(W(t.pads->rootEditor.valueToText(float(t.pads->GetRoot()))), L"C1");
    struct Case
    {
        const wchar_t* label;
        int low, width; // no zone when width is 0
        std::vector<u32> pads;
    };
    const Case cases[] = {
        {nullptr, 36, 1, {0}},          {nullptr, 51, 1, {15}},
        {nullptr, 36, 2, {}},           {nullptr, 52, 1, {}},
        {L"Pad 01 / 07", 0, 0, {0}},    {L"Pad 1 / 1", 0, 0, {}},
        {L"Pad 16 / 99", 0, 0, {15}},   {L"Pad 02 / 01", 36, 1, {0}}, // zones win over the label
    };
    for (const Case& c : cases)
    {
        Group& g = t.rig.NewGroup(c.label);
        if (c.width) t.rig.NewZone(g, c.low, c.width, c.low);
        EXPECT_EQ(t.PadsOf(g), c.pads) << (c.label ? W(Strova::MakeView(c.label)) : L"") << " " << c.low;
    }
}

TEST(OriscaPadView, NewLayersTakeThePadsFirstFreeLabel)
{
    PadPageRig t;
    std::vector<Group*> made;
    for (int i = 0; i < 2; ++i)
    {
        Zove::Transaction step(*t.rig.engine, Strova::MakeView(L"Add Layer"));
        made.push_back(&t.pads->CreateLayer(step, 4));
    }
    EXPECT_EQ(W(SamplerV3::GetLabel(*made[0])), L"Pad 05 / 01");
    EXPECT_EQ(W(SamplerV3::GetLabel(*made[1])), L"Pad 05 / 02");
    EXPECT_EQ(t.editor->interface.GetFocusGroup(), made[1]);
    made[0]->Discard(true);
    Zove::Transaction step(*t.rig.engine, Strova::MakeView(L"Add Layer"));
    EXPECT_EQ(W(SamplerV3::GetLabel(t.pads->CreateLayer(step, 4))), L"Pad 05 / 01");

    // Reassigning relabels and moves every zone onto the new pad's key.
    Group& g = t.rig.NewGroup(L"Snare");
    t.rig.NewZone(g);
    t.rig.NewZone(g, 10, 4, 12);
    t.pads->ReassignLayer(g, 2);
    EXPECT_EQ(W(SamplerV3::GetLabel(g)), L"Pad 03 / 01");
    for (const Zone* z = g.zones.GetFirst(); z; z = z->GetNext())
        EXPECT_EQ(OriscaX::GetKeyVelRange(*z) & 0xFFFF, 38u | 1u << 8);
    EXPECT_EQ(t.PadsOf(g), std::vector<u32>{2});
}

TEST(OriscaPadView, TheFocusGroupSelectsItsPad)
{
    PadPageRig t;
    Group& labelled = t.rig.NewGroup(L"Pad 03 / 01");
    Group& keyed = t.rig.NewGroup();
    t.rig.NewZone(keyed, 100, 1, 100);
    t.rig.NewZone(keyed, 41, 1, 41);
    Group& elsewhere = t.rig.NewGroup();
    t.rig.NewZone(elsewhere, 90, 1, 90);
    t.editor->interface.SelectGroup(labelled, false);
    t.pads->OnUpdate();
    EXPECT_EQ(t.pads->GetSelectedPad(), 2);
    EXPECT_TRUE(t.pads->pads[2]->CheckState(RAZ::Object::kSelected));
    t.editor->interface.SelectGroup(keyed, false);
    t.pads->OnUpdate();
    EXPECT_EQ(t.pads->GetSelectedPad(), 5) << "the first zone inside the pads";
    t.editor->interface.SelectGroup(elsewhere, false);
    t.pads->OnUpdate();
    EXPECT_EQ(t.pads->GetSelectedPad(), 5) << "no zone on a pad keeps the selection";
    EXPECT_FALSE(t.pads->pads[2]->CheckState(RAZ::Object::kSelected));
    EXPECT_TRUE(t.pads->pads[2]->CheckState(RAZ::Object::kDisabled) == false) << "pad 3 has a layer";
    EXPECT_TRUE(t.pads->pads[9]->CheckState(RAZ::Object::kDisabled)) << "an empty pad looks disabled";
}

TEST(OriscaPadView, RootDragMovesTheLayersLiveAsOneStepAndStoresTheRootAtTheEnd)
{
    PadPageRig t;
    Group& first = t.rig.NewGroup();
    Zone& a = t.rig.NewZone(first, 36, 1, 36);
    Group& second = t.rig.NewGroup();
    Zone& b = t.rig.NewZone(second, 37, 1, 37);
    const u32 steps = Steps(*t.rig.network);
    t.Root(RAZ::kTransactionBegin, 36);
    t.Root(RAZ::kTransactionPerform, 37);
    t.Root(RAZ::kTransactionPerform, 38);
    EXPECT_EQ((std::pair<int, int>{PadPageRig::Key(a), PadPageRig::Key(b)}), (std::pair<int, int>{38, 39})) << "the pads follow the editor";
    EXPECT_EQ(t.pads->GetRoot(), 36) << "stored only at the end";
    t.Root(RAZ::kTransactionEnd, 38);
    EXPECT_EQ(t.pads->GetRoot(), 38);
    EXPECT_EQ(Steps(*t.rig.network), steps + 1);
    EXPECT_EQ(NewestStep(*t.rig.network), L"Set Pad Root");
    t.rig.network->Undo();
    EXPECT_EQ(PadPageRig::Key(a), 36);
    EXPECT_EQ(PadPageRig::Key(b), 37);
    EXPECT_EQ(t.pads->GetRoot(), 38) << "the root is no undo step";

    // The engine's drum map reads the same store.
    t.rig.Run();
    auto* map = Quib::FindInterface<Tessaline::Engine::iDrumMap>(*t.rig.engine);
    ASSERT_NE(map, nullptr);
    t.pads->SetRoot(30);
    t.rig.NewZone(t.rig.NewGroup(), 45, 1, 45); // the map is rebuilt on an engine change
    t.rig.Run();
    EXPECT_EQ(map->GetKeyRange() & 0xFF, 30);

    t.pads->rootEditor.SetValue(127);
    EXPECT_EQ(t.pads->rootEditor.GetValue(), 112.0f) << "the sixteenth pad stays a MIDI key";
}

TEST(OriscaPadView, APadLightsWhileItsKeyIsHeld)
{
    PadPageRig t;
    t.pads->SetRoot(40);
    // The engine's keyboard as its audio thread writes it at note-on and note-off.
    auto& keys = const_cast<OriscaX::Keyboard&>(t.rig.engine->GetKeyboardMt());
    auto on = [&](u32 key) { keys.Hold(key, 0.5f), ++keys.changes; };
    auto lit = [&]
    {
        t.pads->OnClock(0.0f);
        std::vector<u32> out;
        for (u32 i = 0; i < 16; ++i)
            if (t.pads->pads[i]->CheckState(RAZ::Object::kHover)) out.push_back(i);
        return out;
    };
    EXPECT_TRUE(lit().empty());
    on(43);
    on(20);
    EXPECT_EQ(lit(), std::vector<u32>{3}) << "keys outside the pads light nothing";
    keys.Release(43);
    EXPECT_EQ(lit(), std::vector<u32>{3}) << "nothing is read until the counter moves";
    ++keys.changes;
    EXPECT_TRUE(lit().empty());
}
} // namespace OriscaEditorTest
