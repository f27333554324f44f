/*
 * Drives the editor's pad page against a real engine and checks sixteen pads that map to sixteen
 * consecutive keys counted up from a root key. Nothing stores a list of layers per pad: the tests
 * ask CollectLayers again after an edit, because membership follows from zone keys and, for groups
 * without zones, from the label. PadPageRig opens the page and plays root drags into it, and
 * PadEditRig adds layers, menu dumps, sample lists, drag payloads and a held Option key. Edits are
 * judged by their result in the zones and by the network's undo steps, counted and named. Much of
 * the checking concerns groups that span several pads, where an edit of one pad has to leave the
 * group's other zones alone.
 */
#include "app/orisca/editor/pad_view.h"
#include "app/orisca/editor/tests/editor_fixture.h"
#include "orisca/group_edit.h"
#include "app/ui/modules/tests/menu_toolkit.h"
#include "strova/glx/drag_payload.h"
#include "quib/interface_slot.h"
#include "strova/system/osx/keys.h"
#include "strova/system/osx/osx_app.h"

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
        // Make comes first because the two pointers below are taken out of the editor it builds.
        Make();
        view = editor->groupView.Get();
        pads = static_cast<PadPage*>(view->padView.Get());
        view->EnablePads(true);
    }
    // The pads that hold the group as a layer.
    std::vector<u32> PadsOf(const Group& group) const
    {
        // Pads come out in ascending order, once for each time CollectLayers returns the group. A
        // comparison with {2} therefore also proves that a group with two zones on that pad's key
        // is listed once and not per zone.
        std::vector<u32> out;
        for (u32 pad = 0; pad < 16; ++pad)
            for (const auto& layer : pads->CollectLayers(pad))
                if (layer.Get() == &group) out.push_back(pad);
        return out;
    }
    // The low byte of the range is the zone's lowest key and the byte above it the number of keys.
    // A one-key zone on 38 reads 38 | 1 << 8, and a zone of eleven keys from 40 covers 40 to 50.
    static int Key(const Zone& zone) { return int(OriscaX::GetKeyVelRange(zone) & 0xFF); }
    // A group as an imported kit makes: one-key zones on pads 1 and 3, a wider zone beside them.
    struct Kit
    {
        // References, so a structured binding of a Kit, even a const one, still names the live
        // group and zones, and later reads show what an edit did to them.
        Group& group;
        Zone &kick, &snare, &wide;
    };
    Kit NewKit()
    {
        // With the root at 36 the kick is on pad index 0 and the snare on index 2. The wide zone
        // covers 40 to 50, the keys of indices 4 to 14, yet makes the group a layer of none of
        // them.
        Group& g = rig.NewGroup();
        // Braced initialisers run from left to right, so the group's zone list is kick, snare,
        // wide. Tests that walk the list rely on that order.
        return Kit{g, rig.NewZone(g, 36, 1, 36, L"/samples/kick.wav"), rig.NewZone(g, 38, 1, 38, L"/samples/snare.wav"),
                   rig.NewZone(g, 40, 11, 45)};
    }
    void Root(RAZ::Transaction stage, float value)
    {
        // The message carries the stage but not the value, so the value has to be in the editor
        // before the message goes out.
        pads->rootEditor.SetValue(value);
        RAZ::TransactionMsg::Emit(pads->rootEditor, stage, 0u);
    }

    // Plain pointers into views the editor holds; they are valid as long as the editor keeps those
    // views.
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
    // Root 36 puts the pads on keys 36 to 51, so 51 is index 15 and 52 is outside. A width of 2
    // disqualifies a zone even on a pad's key. Labels count from one and need two digits: "Pad 01
    // / 07" is index 0, while "Pad 1 / 1" matches nothing.
    const Case cases[] = {
        {nullptr, 36, 1, {0}},          {nullptr, 51, 1, {15}},
        {nullptr, 36, 2, {}},           {nullptr, 52, 1, {}},
        {L"Pad 01 / 07", 0, 0, {0}},    {L"Pad 1 / 1", 0, 0, {}},
        {L"Pad 16 / 99", 0, 0, {15}},   {L"Pad 02 / 01", 36, 1, {0}}, // zones win over the label
    };
    for (const Case& c : cases)
    {
        // The groups of earlier cases stay in the engine. That does no harm, as PadsOf looks for
        // this one group by its address.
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
        // The transaction ends with each pass, so the second layer is created after the first
        // one's step has closed.
        Zove::Transaction step(*t.rig.engine, Strova::MakeView(L"Add Layer"));
        made.push_back(&t.pads->CreateLayer(step, 4));
    }
    // Index 4 is written as pad 05, and the number after the slash counts the layers of that pad.
    EXPECT_EQ(W(SamplerV3::GetLabel(*made[0])), L"Pad 05 / 01");
    EXPECT_EQ(W(SamplerV3::GetLabel(*made[1])), L"Pad 05 / 02");
    EXPECT_EQ(t.editor->interface.GetFocusGroup(), made[1]);
    // Frees number 01 while 02 stays in use. The next layer gets 01 again, so the label is the
    // lowest free number and not the highest plus one.
    made[0]->Discard(true);
    Zove::Transaction step(*t.rig.engine, Strova::MakeView(L"Add Layer"));
    EXPECT_EQ(W(SamplerV3::GetLabel(t.pads->CreateLayer(step, 4))), L"Pad 05 / 01");

    // Reassigning relabels and moves every zone onto the new pad's key.
    Group& g = t.rig.NewGroup(L"Snare");
    t.rig.NewZone(g);
    t.rig.NewZone(g, 10, 4, 12);
    // Index 2 is key 36 + 2 = 38. Both the default zone and the four-key zone from 10 shrink to
    // that single key, and the mask below compares just the key and width bytes.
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
    // The group's first zone, on 100, is outside the pads, so the search has to go on to the
    // second one: 41 - 36 = index 5.
    t.rig.NewZone(keyed, 100, 1, 100);
    t.rig.NewZone(keyed, 41, 1, 41);
    Group& elsewhere = t.rig.NewGroup();
    t.rig.NewZone(elsewhere, 90, 1, 90);
    t.editor->interface.SelectGroup(labelled, false);
    // The page takes the focus over in OnUpdate, so each change of focus is followed by one before
    // the selection is read.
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
    // The disabled state is a matter of looks here: a press on an empty pad still selects it, as
    // ClickSelectsThePadsFirstZone shows.
    EXPECT_TRUE(t.pads->pads[9]->CheckState(RAZ::Object::kDisabled)) << "an empty pad looks disabled";
}

TEST(OriscaPadView, RootDragMovesTheLayersLiveAsOneStepAndStoresTheRootAtTheEnd)
{
    PadPageRig t;
    Group& first = t.rig.NewGroup();
    Zone& a = t.rig.NewZone(first, 36, 1, 36);
    Group& second = t.rig.NewGroup();
    Zone& b = t.rig.NewZone(second, 37, 1, 37);
    // Counted after the groups and zones exist, so the difference at the end is the drag's alone.
    const u32 steps = Steps(*t.rig.network);
    t.Root(RAZ::kTransactionBegin, 36);
    // The first move puts a on 37, the key b started from. Both zones must still end exactly two
    // keys up, so a zone that lands on a neighbour's former key may not be moved as part of that
    // neighbour's pad.
    t.Root(RAZ::kTransactionPerform, 37);
    t.Root(RAZ::kTransactionPerform, 38);
    EXPECT_EQ((std::pair<int, int>{PadPageRig::Key(a), PadPageRig::Key(b)}), (std::pair<int, int>{38, 39})) << "the pads follow the editor";
    EXPECT_EQ(t.pads->GetRoot(), 36) << "stored only at the end";
    t.Root(RAZ::kTransactionEnd, 38);
    EXPECT_EQ(t.pads->GetRoot(), 38);
    EXPECT_EQ(Steps(*t.rig.network), steps + 1);
    EXPECT_EQ(NewestStep(*t.rig.network), L"Set Pad Root");
    // Undo brings the zones back to 36 and 37 but leaves the root at 38, so for the moment both
    // lie below the first pad.
    t.rig.network->Undo();
    EXPECT_EQ(PadPageRig::Key(a), 36);
    EXPECT_EQ(PadPageRig::Key(b), 37);
    EXPECT_EQ(t.pads->GetRoot(), 38) << "the root is no undo step";

    // A drag ended with the cancel flag keeps its moves and stores the root as well.
    t.pads->SetRoot(36);
    // The root had to go back to 36 first: with 38 the undone zones would be on no pad and the
    // drag would have nothing to move.
    t.Root(RAZ::kTransactionBegin, 36);
    t.Root(RAZ::kTransactionPerform, 40);
    t.Root(RAZ::kTransactionCancel, 40);
    EXPECT_EQ(t.pads->GetRoot(), 40);
    EXPECT_EQ(PadPageRig::Key(a), 40);
    EXPECT_EQ(NewestStep(*t.rig.network), L"Set Pad Root");

    // The engine's drum map reads the same store.
    t.rig.Run();
    auto* map = Quib::FindInterface<Tessaline::Engine::iDrumMap>(*t.rig.engine);
    ASSERT_NE(map, nullptr);
    t.pads->SetRoot(30);
    t.rig.NewZone(t.rig.NewGroup(), 45, 1, 45); // the map is rebuilt on an engine change
    t.rig.Run();
    EXPECT_EQ(map->GetKeyRange() & 0xFF, 30);

    // The sixteenth pad is the root plus 15, so the highest root is 127 - 15 = 112, and the editor
    // itself limits the value.
    t.pads->rootEditor.SetValue(127);
    EXPECT_EQ(t.pads->rootEditor.GetValue(), 112.0f) << "the sixteenth pad stays a MIDI key";
}

// A group of an imported kit holds zones on several pads and wider ones beside them: each
// one-key zone follows its own pad, and the others stay where they are.
TEST(OriscaPadView, RootDragMovesEachZoneWithItsOwnPad)
{
    PadPageRig t;
    const auto [kit, kick, snare, wide] = t.NewKit();
    t.Root(RAZ::kTransactionBegin, 36);
    // The drag goes through 37 to 38, the snare's starting key, and takes the snare to 40, where
    // the wide zone begins. Each zone has to keep the pad it had at the start: 36 becomes 38, 38
    // becomes 40.
    t.Root(RAZ::kTransactionPerform, 37);
    t.Root(RAZ::kTransactionPerform, 38);
    t.Root(RAZ::kTransactionEnd, 38);
    EXPECT_EQ(OriscaX::GetKeyVelRange(kick) & 0xFFFF, 38u | 1u << 8);
    // The zone's root key moves along with its range, so the sample keeps its pitch on the new
    // key.
    EXPECT_EQ(OriscaX::GetRootKey(kick), 38);
    EXPECT_EQ(OriscaX::GetKeyVelRange(snare) & 0xFFFF, 40u | 1u << 8);
    // Still 40 with eleven keys and root key 45, although the snare now shares its lowest key.
    EXPECT_EQ(OriscaX::GetKeyVelRange(wide) & 0xFFFF, 40u | 11u << 8);
    EXPECT_EQ(OriscaX::GetRootKey(wide), 45);
    t.rig.network->Undo();
    EXPECT_EQ(PadPageRig::Key(kick), 36);
    EXPECT_EQ(PadPageRig::Key(snare), 38);
}

// A layer zone removed while the root is dragged: the drag's end closes the zone's edit record
// without the zone, which nothing holds any more.
TEST(OriscaPadView, ARootDragOutlivingARemovedZoneEndsCleanly)
{
    PadPageRig t;
    Group& first = t.rig.NewGroup();
    t.rig.NewZone(first, 36, 1, 36);
    // Second in the group and on the same key as the first, so the drag moves both and GetFirst
    // still finds the survivor afterwards.
    Zone& gone = t.rig.NewZone(first, 36, 1, 36);
    t.Root(RAZ::kTransactionBegin, 36);
    t.Root(RAZ::kTransactionPerform, 38);
    {
        Zove::Transaction step(*t.rig.engine, Strova::MakeView(L"Remove"));
        // From here on the reference must not be used, which is why the checks after the drag read
        // the group's first zone.
        gone.Discard();
    }
    t.Root(RAZ::kTransactionEnd, 38);
    EXPECT_EQ(t.pads->GetRoot(), 38);
    EXPECT_EQ(PadPageRig::Key(*first.zones.GetFirst()), 38);
}

TEST(OriscaPadView, APadLightsWhileItsKeyIsHeld)
{
    PadPageRig t;
    t.pads->SetRoot(40);
    // The engine's keyboard as its audio thread writes it at note-on and note-off.
    auto& keys = const_cast<OriscaX::Keyboard&>(t.rig.engine->GetKeyboardMt());
    // Hold changes the key and the counter tells the page to look, so both are needed. With the
    // root at 40, key 43 is index 3 and key 20 is on no pad.
    auto on = [&](u32 key) { keys.Hold(key, 0.5f), ++keys.changes; };
    auto lit = [&]
    {
        // The page reads the keyboard in OnClock and shows a held key as the pad's hover state.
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

namespace OriscaEditorTest
{
namespace
{
using OriscaX::Idx;
using OriscaX::PadPage;
using PadList = Editor::GroupView::GroupList;

// Adds the material for edits to the pad page: layers with known settings, dropped samples and
// dragged pads.
struct PadEditRig : PadPageRig
{
    // A layer on the pad's key with the zones given, its voice groups set.
    Group& Layer(u32 pad, u32 zones = 1, u16 choke = 0, u16 cycle = 0)
    {
        Group& g = rig.NewGroup();
        // Counts from the default root of 36, so the layer lands on the pad asked for only while
        // the root has not been moved.
        const int key = 36 + int(pad);
        for (u32 i = 0; i < zones; ++i)
            rig.NewZone(g, key, 1, key);
        OriscaX::SetVoiceGroups(g, choke, cycle);
        return g;
    }
    std::string Menu(u32 pad)
    {
        Reference<RAZ::Menu> menu = RAZ::Menu::Create();
        pads->FillMenu(*menu, pad);
        return ModulesTest::Dump(*menu, true);
    }
    std::vector<std::wstring> LayerLabels(u32 pad) const
    {
        std::vector<std::wstring> out;
        for (const auto& g : pads->CollectLayers(pad))
            out.push_back(W(SamplerV3::GetLabel(*g)));
        return out;
    }
    Reference<Editor::GroupView::SampleList> Samples(u32 count)
    {
        Reference<Editor::GroupView::SampleList> list(new (Strova::Detail::Heap()) Editor::GroupView::SampleList());
        for (u32 i = 0; i < count; ++i)
            list->GetValue().Push(DSP::SampleRef{Reference<const DSP::Sample>(&rig.FileSample(L"hit.wav")), 0, 0xFFFFFFFFu});
        return list;
    }
    Reference<PadList> PadPayload(Idx source)
    {
        // The first element is the pad the drag came from, the second its layers. A negative index
        // stands for layers that were not dragged from a pad, and the list then stays empty.
        // Groups are listed whole, even if only some of their zones are on the source pad.
        Reference<PadList> payload(new (Strova::Detail::Heap()) PadList());
        Strova::Get<0>(payload->GetValue()) = source;
        if (source >= 0)
            for (const auto& g : pads->CollectLayers(u32(source)))
                Strova::Get<1>(payload->GetValue()).Push(Reference<Group, true>(g.Get()));
        return payload;
    }
    // Holds Option down for a scope. The modifiers belong to the application object and outlive a
    // test, so the destructor clears them, also when a failed ASSERT leaves the scope early. It
    // sets them to 0 and does not restore an earlier value.
    struct Option
    {
        Option() { Strova::System::OSX::App::Acquire().m_modifiers = Strova::System::kModifierOption; }
        ~Option() { Strova::System::OSX::App::Acquire().m_modifiers = 0; }
    };
};
} // namespace

TEST(OriscaPadEditing, MenusMarkTheOneSharedValue)
{
    struct Case
    {
        std::vector<u16> chokes;
        const char* marked; // the choke submenu's selected entry, or ""
    };
    // Differing values mark nothing, equal ones mark their entry, and 0 counts as a shared value
    // that marks "Off". A lone 12 marks no entry either.
    const Case cases[] = {{{2, 3}, ""}, {{2, 2}, "Group 2"}, {{12}, ""}, {{0, 0}, "Off"}};
    for (const Case& c : cases)
    {
        // A fresh rig for each case, because layers left on pad 0 would mix their choke values
        // into the next one.
        PadEditRig t;
        for (u16 choke : c.chokes)
            t.Layer(0, 1, choke, 5);
        const std::string menu = t.Menu(0);
        // The choke submenu comes first, so the text up to the first bracket is its entries.
        // Without the cut, the marks of later submenus would be found too, such as the cycle group
        // 5 that all the layers share.
        const std::string choke = menu.substr(0, menu.find("]"));
        const std::string on = std::string(c.marked) + " (on)";
        EXPECT_EQ(choke.find(" (on)") == std::string::npos, !*c.marked) << choke;
        if (*c.marked)
        {
            EXPECT_NE(choke.find(on), std::string::npos) << choke;
        }
    }
    PadEditRig t;
    EXPECT_EQ(t.Menu(7), "Paste (off)") << "an empty pad offers only the paste";
    t.Layer(1);
    EXPECT_NE(t.Menu(1).find("Output>[1+2 (on),3+4"), std::string::npos);
}

TEST(OriscaPadEditing, VoiceGroupsAndOutputChangeEveryLayer)
{
    PadEditRig t;
    Group& a = t.Layer(0, 1, 2, 3);
    Group& b = t.Layer(0, 1, 4, 5);
    // The true picks the cycle group and the 0 turns it off. The choke number is in the low 16
    // bits and the cycle number above them, so the cleared values read as plain 2 and 4.
    t.pads->OnSelectVoiceGroup(0, true, 0);
    EXPECT_EQ(OriscaX::GetVoiceGroups(a), 2u);
    EXPECT_EQ(OriscaX::GetVoiceGroups(b), 4u) << "cycle off keeps the choke numbers";
    EXPECT_EQ(NewestStep(*t.rig.network), L"Set Voice Group");
    // Through the submenu: "Group 6" is the entry after "Off" and the separator.
    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    t.pads->FillMenu(*menu, 0);
    RAZ::Menu* choke = ModulesTest::SubMenuOf(Entry(*menu, 0));
    ASSERT_NE(choke, nullptr);
    // Entry 0 is "Off" and 1 the separator, so "Group n" is entry n + 1 and 7 gives 6. The output
    // submenu below has no such offset: entry 3 sets output 3.
    Choose(*choke, 7);
    EXPECT_EQ(OriscaX::GetVoiceGroups(a), 6u);
    RAZ::Menu* output = ModulesTest::SubMenuOf(Entry(*menu, 2));
    ASSERT_NE(output, nullptr);
    Choose(*output, 3);
    EXPECT_EQ(a.GetOutput(), 3u);
    EXPECT_EQ(b.GetOutput(), 3u);
    EXPECT_EQ(NewestStep(*t.rig.network), L"Set Output");
}

TEST(OriscaPadEditing, CopyAndPastePadReplaceTheTargetsLayersInOneStep)
{
    PadEditRig t;
    t.Layer(0, 1);
    t.Layer(0, 2);
    // The id is kept and not the group, as the paste removes this layer and the check after the
    // undo has to recognise it.
    const u16 former = t.Layer(2, 1).id;
    const u32 steps = Steps(*t.rig.network);
    t.pads->CopyPad(0);
    EXPECT_EQ(Steps(*t.rig.network), steps);
    t.pads->PastePad(2);
    // Numbering starts at 01 although the pad had a layer before, so the old layer is gone by the
    // time the copies are labelled.
    EXPECT_EQ(t.LayerLabels(2), (std::vector<std::wstring>{L"Pad 03 / 01", L"Pad 03 / 02"}));
    const auto layers = t.pads->CollectLayers(2);
    // The copies keep the order of the source pad: the layer with two zones is second again.
    EXPECT_EQ(layers[1]->zones.GetCount(), 2u);
    EXPECT_EQ(PadPageRig::Key(*layers[0]->zones.GetFirst()), 38);
    EXPECT_EQ(Groups(t.editor->interface), (std::vector<const Group*>{layers[0].Get()}));
    EXPECT_EQ(NewestStep(*t.rig.network), L"Paste Pad");
    EXPECT_EQ(Steps(*t.rig.network), steps + 1) << "the clearing is inside the paste";
    t.rig.network->Undo();
    ASSERT_EQ(t.pads->CollectLayers(2).GetSize(), 1u);
    EXPECT_EQ(t.pads->CollectLayers(2)[0]->id, former) << "the former layer is back";
    t.pads->ClearPad(0);
    EXPECT_TRUE(t.pads->CollectLayers(0).Empty());
    EXPECT_EQ(NewestStep(*t.rig.network), L"Remove Pad");
}

TEST(OriscaPadEditing, SampleDropsReuseLayersOrFillPadsUpwardsWithOption)
{
    PadEditRig t;
    Group& kept = t.Layer(0, 2);
    // Flips the setting away from what the layer was created with, so a newly made group in its
    // place would show up as a difference.
    kept.EnableSustain(!kept.SustainEnabled());
    const bool sustain = kept.SustainEnabled();
    // Three samples meet one layer: the first goes into the layer that is there, and two new
    // layers take the others.
    t.pads->DropOnPad(0, t.Samples(3).Get(), nullptr);
    const auto layers = t.pads->CollectLayers(0);
    ASSERT_EQ(layers.GetSize(), 3u);
    EXPECT_EQ(layers[0].Get(), &kept) << "the layer is reused, emptied";
    EXPECT_EQ(kept.zones.GetCount(), 1u);
    EXPECT_EQ(kept.SustainEnabled(), sustain) << "its settings stay";
    EXPECT_EQ(NewestStep(*t.rig.network), L"Open  samples");

    Group& second = t.Layer(15, 1);
    t.Layer(15, 1);
    {
        PadEditRig::Option option;
        // With Option each sample gets a pad of its own, going up from 14. The second lands on 15,
        // where two layers shrink to the first one, and the third would need a seventeenth pad.
        t.pads->DropOnPad(14, t.Samples(3).Get(), nullptr);
    }
    EXPECT_EQ(t.pads->CollectLayers(14).GetSize(), 1u);
    ASSERT_EQ(t.pads->CollectLayers(15).GetSize(), 1u) << "one layer per pad, the third sample ignored";
    EXPECT_EQ(t.pads->CollectLayers(15)[0].Get(), &second);
    EXPECT_EQ(t.pads->GetSelectedPad(), 14);
}

TEST(OriscaPadEditing, PadDropsSwapOrCopyWithOption)
{
    PadEditRig t;
    Group& two = t.Layer(1);
    Group& five = t.Layer(4);
    // A drop carries either samples or pad layers; the other argument is null. Without Option the
    // two pads trade places.
    t.pads->DropOnPad(4, nullptr, t.PadPayload(1).Get());
    EXPECT_EQ(t.PadsOf(two), std::vector<u32>{4});
    EXPECT_EQ(t.PadsOf(five), std::vector<u32>{1});
    EXPECT_EQ(NewestStep(*t.rig.network), L"Swap Pads");
    {
        PadEditRig::Option option;
        // Index 4 now holds the layer called two, so its copy joins five on index 1 and the
        // original does not move.
        t.pads->DropOnPad(1, nullptr, t.PadPayload(4).Get());
    }
    EXPECT_EQ(t.pads->CollectLayers(1).GetSize(), 2u) << "a copy beside its own";
    EXPECT_EQ(t.PadsOf(two), std::vector<u32>{4});
    EXPECT_EQ(NewestStep(*t.rig.network), L"Copy Layers");
    const u32 steps = Steps(*t.rig.network);
    t.pads->DropOnPad(4, nullptr, t.PadPayload(4).Get());
    EXPECT_EQ(Steps(*t.rig.network), steps) << "onto itself: nothing";
    EXPECT_EQ(t.pads->GetSelectedPad(), 4);
}

// A pad dragged onto another takes along only its own zones of a group that also plays other
// keys, as the groups of an imported kit do; the group keeps the rest.
TEST(OriscaPadEditing, PadDropsOfAGroupOnSeveralPadsMoveOnlyThatPadsZones)
{
    PadEditRig t;
    const auto [kit, kick, snare, wide] = t.NewKit();
    // Index 9 is key 45, inside the wide zone's span, yet this group is the only layer there.
    Group& own = t.Layer(9);
    auto keys = [&] {
        return std::vector<int>{PadPageRig::Key(kick), PadPageRig::Key(snare), PadPageRig::Key(wide),
                                PadPageRig::Key(*own.zones.GetFirst())};
    };
    t.pads->DropOnPad(9, nullptr, t.PadPayload(2).Get());
    // The snare goes from 38 to 45 and the other group's zone from 45 to 38. The kick stays,
    // although it is in the snare's group.
    EXPECT_EQ(keys(), (std::vector<int>{36, 45, 40, 38}));
    EXPECT_EQ(OriscaX::GetRootKey(snare), 45);
    EXPECT_EQ(NewestStep(*t.rig.network), L"Swap Pads");
    // Both pads in the one group: their zones change places.
    t.pads->DropOnPad(0, nullptr, t.PadPayload(9).Get());
    // The snare moves from 45 to 36 and the kick from 36 to 45. Both pads' zones have to be known
    // before either moves: with both on 36 in one group, they could no longer be told apart.
    EXPECT_EQ(keys(), (std::vector<int>{45, 36, 40, 38}));
    EXPECT_EQ(OriscaX::GetKeyVelRange(wide) >> 8 & 0xFF, 11u);
    {
        PadEditRig::Option option;
        // Index 0 holds the snare since the last swap, so the copy on key 48 has to carry the
        // snare's sample and not the kick's.
        t.pads->DropOnPad(12, nullptr, t.PadPayload(0).Get());
    }
    const auto copies = t.pads->CollectLayers(12);
    ASSERT_EQ(copies.GetSize(), 1u);
    ASSERT_EQ(copies[0]->zones.GetCount(), 1u) << "a copy of the pad's zone alone";
    EXPECT_EQ(W(copies[0]->zones.GetFirst()->sample->GetName()), L"/samples/snare.wav");
    EXPECT_EQ(PadPageRig::Key(*copies[0]->zones.GetFirst()), 48);
    EXPECT_EQ(keys(), (std::vector<int>{45, 36, 40, 38}));
}

// A copied pad of a group that also plays other keys holds that pad's zones alone.
TEST(OriscaPadEditing, CopyAndPasteOfAPadOfAGroupOnSeveralPadsTakeOnlyThatPad)
{
    PadEditRig t;
    const auto [kit, kick, snare, wide] = t.NewKit();
    // A choke number on the whole group, to see whether the copy of a single pad brings the
    // group's settings with it.
    OriscaX::SetVoiceGroups(kit, 3, 0);
    t.pads->CopyPad(2);
    t.pads->PastePad(9);
    const auto pasted = t.pads->CollectLayers(9);
    ASSERT_EQ(pasted.GetSize(), 1u);
    ASSERT_EQ(pasted[0]->zones.GetCount(), 1u);
    EXPECT_EQ(W(pasted[0]->zones.GetFirst()->sample->GetName()), L"/samples/snare.wav");
    EXPECT_EQ(PadPageRig::Key(*pasted[0]->zones.GetFirst()), 45);
    EXPECT_EQ(OriscaX::GetVoiceGroups(*pasted[0]) & 0xFFFF, 3u) << "the group's settings come along";
    // Copying takes nothing away: the kit still has its three zones, and the snare stays on 38.
    EXPECT_EQ(kit.zones.GetCount(), 3u);
    EXPECT_EQ(PadPageRig::Key(snare), 38);
}

TEST(OriscaPadEditing, ClickSelectsThePadsFirstZone)
{
    PadEditRig t;
    Group& layer = t.Layer(3, 2);
    // With audition off, the press does nothing but select.
    t.pads->EnableAudition(false);
    Press(*t.pads->pads[3]);
    EXPECT_EQ(t.pads->GetSelectedPad(), 3);
    EXPECT_EQ(Zones(t.editor->interface), (std::vector<const Zone*>{layer.zones.GetFirst()}));
    EXPECT_EQ(t.editor->interface.GetFocusGroup(), &layer);

    // Auditioning: the key at its own velocity, released by the pad's mouse up.
    SamplerV3::ComponentImpl& c = t.Component();
    auto posted = [&c] { return c.commandWriteCount.load(); };
    // The write count keeps growing and is reduced to a slot only here, so the newest command is
    // at count - 1 modulo the ring's length. Valid once something has been posted.
    auto last = [&c] { return c.commandRing[(c.commandWriteCount.load() - 1) % (sizeof c.commandRing / sizeof c.commandRing[0])]; };
    u32 before = posted();
    t.pads->EnableAudition(true);
    Press(*t.pads->pads[3]);
    ASSERT_EQ(posted(), before + 1);
    EXPECT_EQ(last().type, Zove::kEventNoteOn);
    // Index 3 with the root at 36 is key 39, and the release has to name the same key.
    EXPECT_EQ(last().number, 39u);
    EXPECT_EQ(last().value, 0.7874f);
    RAZ::Event::Emit(*t.pads->pads[3], RAZ::Keys::kMouseUp, Strova::Data::Dynamic());
    EXPECT_EQ(last().type, Zove::kEventNoteOff);
    EXPECT_EQ(last().number, 39u);
    before = posted();
    Press(*t.pads->pads[9]);
    EXPECT_EQ(posted(), before) << "an empty pad plays nothing";
    EXPECT_EQ(t.pads->GetSelectedPad(), 9);
}

// Clearing a pad, putting samples on it or replacing its layer empties only that pad of a group
// that also plays other pads, as the groups of an imported kit do.
TEST(OriscaPadEditing, EmptyingAPadKeepsTheOtherPadsOfItsGroups)
{
    const struct
    {
        const char* edit;
        void (*run)(PadEditRig&);
        u32 zonesOnPad;
        bool ownGoes;
    } cases[] = {
        {"clear", [](PadEditRig& t) { t.pads->ClearPad(2); }, 0, true},
        {"drop", [](PadEditRig& t) { t.pads->DropOnPad(2, t.Samples(1).Get(), nullptr); }, 1, true},
        {"drop with Option", [](PadEditRig& t) { PadEditRig::Option option; t.pads->SetSelectedPad(2);
                                                  // ReplacePad is given no pad and works on the
                                                  // selected one, so the selection has to be made
                                                  // before the call.
                                                  t.pads->ReplacePad(*t.Samples(1)); }, 1, true},
        // The waveform's open, or a drop on the layer's row, replaces the focused layer.
        {"replace layer", [](PadEditRig& t) { t.pads->SelectPad(2, false); t.view->OpenSample(t.rig.FileSample(L"hit.wav")); },
         2, false},
    };
    for (const auto& c : cases)
    {
        PadEditRig t;
        const auto [kit, kick, snare, wide] = t.NewKit();
        // Holds the kit for the whole case, so its zones can still be read should the edit take
        // the group out of the engine.
        const Reference<Group> keep(&kit);
        Group& own = t.Layer(2);
        c.run(t);
        std::vector<const Zone*> kitZones;
        for (const Zone* z = kit.zones.GetFirst(); z; z = z->GetNext())
            if (PadPageRig::Key(*z) != 38) kitZones.push_back(z);
        // New or replaced zones are on 38 and were filtered out above, so what is left must be the
        // two untouched zones in their first order.
        EXPECT_EQ(kitZones, (std::vector<const Zone*>{&kick, &wide})) << c.edit;
        u32 onPad = 0;
        for (const auto& layer : t.pads->CollectLayers(2))
            for (const Zone* z = layer->zones.GetFirst(); z; z = z->GetNext())
                onPad += PadPageRig::Key(*z) == 38;
        // Counted over all layers of the pad. Replacing a layer leaves 2: the new sample's zone
        // and the one of the group that was not in focus.
        EXPECT_EQ(onPad, c.zonesOnPad) << c.edit;
        EXPECT_EQ(t.PadsOf(own).empty(), c.ownGoes) << c.edit << ": a layer only on the pad goes as before";
    }
}

// An imported kit keeps many keys in one group: that group is a layer of each of their pads,
// and a click on one of them selects the zone on that pad, whichever group had the focus.
TEST(OriscaPadEditing, ClickOnAPadOfAGroupOnSeveralPadsSelectsItsZoneThere)
{
    PadEditRig t;
    auto [kit, kick, snare, wide] = t.NewKit();
    // Key 42 is index 6. The wide zone covers that key as well but must not be the one selected.
    Zone& hat = t.rig.NewZone(kit, 42, 1, 42);
    Group& other = t.Layer(9);
    t.pads->EnableAudition(false);
    auto selected = [&t] {
        std::vector<u32> out;
        for (u32 pad = 0; pad < 16; ++pad)
            if (t.pads->pads[pad]->CheckState(RAZ::Object::kSelected)) out.push_back(pad);
        return out;
    };
    // When the kit already has the focus, the click changes the zone and pad but not the group, so
    // the page cannot go by a change of focus group alone.
    const struct
    {
        Group* focus;
        u32 pad;
        Zone* zone;
    } cases[] = {{&other, 2, &snare}, {&kit, 6, &hat}, {&kit, 0, &kick}, {&other, 6, &hat}};
    for (const auto& c : cases)
    {
        t.editor->interface.SelectZone(*c.focus->zones.GetFirst(), false);
        t.pads->OnUpdate();
        Press(*t.pads->pads[c.pad]);
        // The update after the click must not fall back to the kit's first zone on a pad, the kick
        // on index 0.
        t.pads->OnUpdate();
        EXPECT_EQ(t.pads->GetSelectedPad(), int(c.pad));
        EXPECT_EQ(selected(), std::vector<u32>{c.pad});
        EXPECT_EQ(Zones(t.editor->interface), (std::vector<const Zone*>{c.zone})) << "pad " << c.pad;
        EXPECT_EQ(t.editor->interface.GetFocusGroup(), &kit);
    }
}
} // namespace OriscaEditorTest

namespace OriscaEditorTest
{
TEST(OriscaPadEditing, HoldingDraggedLayersOverAPadForASecondSelectsIt)
{
    PadEditRig t;
    t.Layer(6);
    RAZ::Object source;
    auto payload = t.PadPayload(-1);
    auto& slot = RAZ::Detail::AquireDragPayload(source);
    // The payload is stored under its drag source along with its type, and the pad gets the source
    // as an event argument. Without the type key it could not tell a list of layers from another
    // payload.
    Strova::Get<0>(slot.GetValue()) = Strova::Key(Strova::RunTimeTypeIndex<PadList>::value);
    Strova::Get<1>(slot.GetValue()) = Reference<Strova::Object, true>(payload.Get());
    auto over = [&](Strova::Key key)
    {
        Strova::Data::Dynamic arguments;
        arguments.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kDragSource),
                                Reference<Strova::Object>(&source));
        RAZ::Event::Emit(*t.pads->pads[6], key, std::move(arguments));
    };
    t.pads->SetSelectedPad(1);
    over(RAZ::Keys::kDragOver);
    // A drag-over repeats while the pointer stays. It must not start a second count, or 0.6
    // seconds could pass for 1.2.
    over(RAZ::Keys::kDragOver);
    RAZ::Core::desktop->clockSignal.Notify(0.6f);
    EXPECT_EQ(t.pads->GetSelectedPad(), 1);
    over(RAZ::Keys::kDragLeave);
    // Together with the time before the leave this makes 1.2 seconds, enough to select the pad if
    // the count had gone on.
    RAZ::Core::desktop->clockSignal.Notify(0.6f);
    EXPECT_EQ(t.pads->GetSelectedPad(), 1) << "leaving stops the timer";
    over(RAZ::Keys::kDragOver);
    RAZ::Core::desktop->clockSignal.Notify(0.6f);
    // The count began again from zero: 0.6 is too short, 1.2 is past the second and selects the
    // pad, which then lets go of its timer.
    RAZ::Core::desktop->clockSignal.Notify(0.6f);
    EXPECT_EQ(t.pads->GetSelectedPad(), 6);
    EXPECT_FALSE(t.pads->pads[6]->hoverTimer);
}
} // namespace OriscaEditorTest
