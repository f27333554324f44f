// The key split's editor over a real key split in a group: the rows' texts and colours, drags
// on the keyboard display and on the range bars as named steps, the power and option switches,
// and adding, removing and purging layers.
#include "app/editor_init.h"
#include "app/interface/graph_queries.h"
#include "app/interface/groups.h"
#include "app/interface/insertion.h"
#include "app/interface/tests/model_support.h"
#include "app/module_views/key_split/key_split_view.h"
#include "app/ui/shell/tests/recording_menu.h"
#include "app/views/drag_cache.h"
#include "quib/kit/tests/kit_world.h"
#include "strova/glx/desktop.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ModuleViewsTest
{
namespace
{
using namespace Strova;
using Tessaline::KeySplitView;
using Tessaline::Engine::KeySplit;
using ModelTest::Rig;
using Word = KeySplit::Layer;

std::wstring W(const Array<wchar_t>& text) { return std::wstring(text.GetData(), text.GetSize()); }

struct KeySplitRig
{
    KeySplitRig(u32 layers)
        : group(rig.NewGroup(1, 0, 0, 1)),
          interface(Tessaline::iStructure::Aquire(rig.network)->AquireInterface(group)),
          split(rig.NewKeySplit(group, "Split", layers)),
          mixer(rig.NewMixer(group, "Mix", 1))
    {
        KitTest::World::Get();
        Rig::Connect(group, Rig::In(group), Rig::In(split));
        Rig::Connect(group, Rig::Out(mixer), Rig::Out(group));
    }
    // An instrument on the layer, summed by the mixer (active in the group), or left hanging.
    ModelTest::Reporting& On(u32 layer, const char* name, bool active = true)
    {
        ModelTest::Reporting& made = ModelTest::Report(rig, group, name, Tessaline::kInstrument, "e", "s");
        Rig::Connect(group, Rig::Out(split, layer), Rig::In(made));
        if (!active) return made;
        Zove::Core::Pin* channel = nullptr;
        for (Zove::Core::Pin& input : mixer.GetInputs())
            if (!channel && !input.GetSource()) channel = &input;
        if (!channel) channel = mixer.AddChannel();
        Rig::Connect(group, Rig::Out(made), *channel);
        return made;
    }
    KeySplitView& Open()
    {
        made = Reference<Strova::Object>(&Tessaline::GetModuleViewServices().createKeySplitView(split));
        auto& view = dynamic_cast<KeySplitView&>(*made);
        // 512 pixels over the 128 keys: a pixel is a quarter key.
        view.viewport->GetView().SetViewSize(RAZ::Size(512.0f, 40.0f));
        view.viewport->GetView().SetView(RAZ::Point(0.0f, 0.0f), RAZ::Size(128.0f, 1.0f));
        view.OnUpdate();
        // Laid out, the display carries the viewport's four pixels a key as its scale.
        RAZ::Detail::UpdateNow(view);
        return view;
    }
    // Two instruments, one on each half of the keys, meeting at key 64.
    KeySplitView& OpenHalves()
    {
        On(0, "A");
        On(1, "B");
        Set(0, 0, 64);
        Set(1, 64, 64);
        return Open();
    }
    void Set(u32 index, u8 low, u8 width)
    {
        Word layer = split.GetLayer(index);
        layer.lowKey = low;
        layer.keyCount = width;
        split.SetLayer(index, layer);
    }
    std::wstring Step() { return ModelTest::LastStep(rig.network); }
    std::wstring Text(KeySplitView& view, u32 row) { return W(RAZ::GetText(*view.GetRow(row)->item)); }

    Rig rig;
    Tessaline::Engine::Group& group;
    Tessaline::iGroup& interface;
    KeySplit& split;
    Tessaline::Engine::Mixer& mixer;
    Reference<Strova::Object> made;
};

TEST(KeySplitView, RowsNameTheirInstrumentsAndTheHeaderTheRange)
{
    {
        // One layer feeding nothing: only "Add Layer" shows.
        KeySplitRig r(1);
        KeySplitView& view = r.Open();
        ASSERT_NE(view.GetRow(0), nullptr);
        EXPECT_TRUE(RAZ::Detail::IsHidden(*view.GetRow(0)));
        EXPECT_EQ(W(RAZ::GetText(*view.addPopup)), L"Add Layer");
        r.On(0, "Piano");
        view.OnUpdate();
        EXPECT_FALSE(RAZ::Detail::IsHidden(*view.GetRow(0)));
        EXPECT_EQ(r.Text(view, 0), L"Piano");
        // "Add Layer" takes a row's room under the rows.
        RAZ::Detail::UpdateNow(view);
        const auto size = [](const RAZ::Object& o) { return std::pair(o.GetRect().size.width, std::abs(o.GetRect().size.height)); };
        EXPECT_GT(size(*view.addPopup).second, 0.0f);
        EXPECT_EQ(size(*view.addPopup), size(*view.GetRow(0)->item));
    }
    KeySplitRig r(3);
    r.On(0, "Bass");
    r.On(0, "Pad");
    r.On(2, "Lead");
    KeySplitView& view = r.Open();
    ASSERT_EQ(view.list->GetNumChildren(), 3u);
    // Rows in layer order.
    u32 expected = 0;
    for (RAZ::Core::Object* at = view.list->GetFirstChild(); at; at = at->GetNextSibling())
        EXPECT_EQ(dynamic_cast<KeySplitView::Layer&>(*at).index, expected++);
    EXPECT_EQ(r.Text(view, 0), L"Bass, Pad");
    EXPECT_EQ(r.Text(view, 1), L"Empty Layer");
    EXPECT_EQ(r.Text(view, 2), L"Lead");
    EXPECT_EQ(view.GetRow(1)->range->position, 0.0f);
    EXPECT_EQ(view.GetRow(1)->range->view, 128.0f);

    view.SelectLayer(1);
    EXPECT_EQ(W(RAZ::GetText(*view.info)), L"C-2 - G8");
    EXPECT_EQ(Tessaline::GetSelectedOutput2(r.interface, r.split), 1u);
    EXPECT_TRUE(view.GetRow(1)->item->CheckState(RAZ::Object::kSelected));
    EXPECT_FALSE(view.GetRow(0)->item->CheckState(RAZ::Object::kSelected));
    r.Set(1, 60, 12);
    view.SelectLayer(1);
    EXPECT_EQ(W(RAZ::GetText(*view.info)), L"C3 - B3");
    // The sheet's keyboard marks the range in light blue at alpha 48.
    EXPECT_FLOAT_EQ(view.keyboard->selectedWhiteColour.b, 248.0f / 255.0f);
    EXPECT_FLOAT_EQ(view.keyboard->selectedBlackColour.a, 48.0f / 255.0f);
}

TEST(KeySplitView, ARowNamesItsInstrumentAsTheRestOfTheWindowDoes)
{
    // Without a label of its own an instrument opened from a file goes by the file's name, as
    // in the bread crumb; one never saved goes by its class's default label.
    const Testing::TempFolder folder("key-split-label");
    KeySplitRig r(2);
    auto& piano = r.On(0, "Orisca");
    auto& fresh = r.On(1, "Ferrisk");
    for (ModelTest::Reporting* unlabelled : {&piano, &fresh})
        static_cast<Tessaline::Engine::Module&>(*unlabelled).GetStandard().SetLabel(Array<wchar_t>());
    ASSERT_TRUE(static_cast<Zove::Module&>(piano).Save(folder.W("Grand Piano.orisca").GetView(), false));
    KeySplitView& view = r.Open();
    EXPECT_EQ(r.Text(view, 0), L"Grand Piano");
    EXPECT_EQ(r.Text(view, 1), L"Ferrisk");
}

TEST(KeySplitView, DisplayDragsMoveSharedEdgesAndSplitSharedRanges)
{
    KeySplitRig r(2);
    KeySplitView& view = r.OpenHalves();

    // Three pixels right of the shared boundary grabs both edges.
    view.OnMouseOverDisplay(RAZ::Point(64.0f + 3 * 0.25f, 0.5f));
    EXPECT_EQ(view.dragMode, Tessaline::KeySplitRules::kEdges);
    ASSERT_EQ(view.grabbed.size(), 2u);
    RAZ::MouseDownMsg press(false, false);
    EXPECT_TRUE(view.OnMessage(*view.display, press));
    EXPECT_TRUE(view.HoldsEdit());
    // Eight pixels left: two keys.
    RAZ::Event drag(RAZ::Keys::kMouseDrag);
    RAZ::Detail::ArgumentSetter<RAZ::Point>::Call(drag, RAZ::Keys::kDelta, RAZ::Point(-8.0f, 0.0f));
    EXPECT_TRUE(view.OnMessage(*view.display, drag));
    EXPECT_EQ(r.split.GetLayer(0).keyCount, 62);
    EXPECT_EQ(r.split.GetLayer(1).lowKey, 62);
    EXPECT_EQ(r.split.GetLayer(1).keyCount, 66);
    // The list keeps its rows while the edit is open.
    KeySplitView::Layer* row = view.GetRow(0);
    view.OnUpdate();
    EXPECT_EQ(view.GetRow(0), row);
    RAZ::Event release(RAZ::Keys::kMouseUp);
    EXPECT_TRUE(view.OnMessage(*view.display, release));
    EXPECT_FALSE(view.HoldsEdit());
    EXPECT_EQ(r.Step(), L"Edit Layers");

    // Two layers over one range: the press splits them at its key.
    r.Set(0, 0, 128);
    r.Set(1, 0, 128);
    view.OnUpdate();
    view.OnMouseOverDisplay(RAZ::Point(40.5f, 0.5f));
    EXPECT_EQ(view.dragMode, Tessaline::KeySplitRules::kSplit);
    EXPECT_TRUE(view.OnMessage(*view.display, press));
    EXPECT_EQ(r.split.GetLayer(0).keyCount, 40);
    EXPECT_EQ(r.split.GetLayer(1).lowKey, 40);
    EXPECT_EQ(r.split.GetLayer(1).keyCount, 88);
    // Dragged to the range's first key, the first layer keeps one key.
    RAZ::Detail::ArgumentSetter<RAZ::Point>::Call(drag, RAZ::Keys::kDelta, RAZ::Point(-4.0f * 40.5f, 0.0f));
    view.OnMessage(*view.display, drag);
    EXPECT_EQ(r.split.GetLayer(0).keyCount, 1);
    EXPECT_EQ(r.split.GetLayer(1).lowKey, 1);
    EXPECT_EQ(r.split.GetLayer(1).keyCount, 127);
    view.OnMessage(*view.display, release);
    EXPECT_EQ(r.Step(), L"Split Layers");

    // Away from layers and edges a press takes nothing.
    r.Set(0, 0, 10);
    r.Set(1, 0, 10);
    view.OnUpdate();
    view.OnMouseOverDisplay(RAZ::Point(100.0f, 0.5f));
    EXPECT_EQ(view.dragMode, Tessaline::KeySplitRules::kNone);
    EXPECT_TRUE(view.OnMessage(*view.display, press));
    EXPECT_FALSE(view.HoldsEdit());
}

TEST(KeySplitView, RangeBarsPowerAndOptionsAreSteps)
{
    KeySplitRig r(2);
    r.On(0, "A");
    r.On(1, "B");
    KeySplitView& view = r.Open();
    KeySplitView::Layer& row = *view.GetRow(1);

    // A bar drag: begin opens the step, each change snaps to whole keys, the end closes it.
    RAZ::TransactionMsg begin(RAZ::kTransactionBegin, 0u);
    EXPECT_TRUE(view.OnMessage(*row.range, begin));
    EXPECT_TRUE(view.HoldsEdit());
    EXPECT_EQ(Tessaline::GetSelectedOutput2(r.interface, r.split), 1u);
    row.range->position = 20.4f;
    row.range->view = 30.3f;
    RAZ::TransactionMsg perform(RAZ::kTransactionPerform, 0u);
    EXPECT_TRUE(view.OnMessage(*row.range, perform));
    EXPECT_EQ(r.split.GetLayer(1).lowKey, 20);
    EXPECT_EQ(r.split.GetLayer(1).keyCount, 31);
    EXPECT_EQ(row.range->position, 20.0f);
    EXPECT_EQ(W(RAZ::GetText(*view.info)), L"G#-1 - D2");
    RAZ::TransactionMsg end(RAZ::kTransactionEnd, 0u);
    EXPECT_TRUE(view.OnMessage(*row.range, end));
    EXPECT_FALSE(view.HoldsEdit());
    EXPECT_EQ(r.Step(), L"Edit Layer");

    // A right press on a lit power dot leaves a set flag per layer and changes no layer.
    RAZ::MouseDownMsg left(false, false), right(true, false);
    const auto flags = [&r]() -> const Array<u8>* {
        Strova::Object* found = nullptr;
        r.split.OnQueryObject(KeySplitView::PowerFlagsAddress(), found);
        return found ? &static_cast<ObjectOf<Array<u8>>*>(found)->GetValue() : nullptr;
    };
    const u32 lit = r.split.GetLayer(0).Word();
    EXPECT_TRUE(view.OnMessage(*view.GetRow(0)->power, right));
    ASSERT_NE(flags(), nullptr);
    EXPECT_EQ(std::vector<u8>(flags()->GetData(), flags()->GetData() + flags()->GetSize()), (std::vector<u8>{1, 1}));
    EXPECT_EQ(r.split.GetLayer(0).Word(), lit);

    // The power dot switches the layer off, the flags go; the rebuilt row is dimmed.
    EXPECT_TRUE(view.OnMessage(*view.GetRow(0)->power, left));
    EXPECT_EQ(flags(), nullptr);
    EXPECT_EQ(r.split.GetLayer(0).flags & KeySplit::kLayerEnabled, 0);
    EXPECT_EQ(r.Step(), L"Edit Layer");
    view.OnUpdate();
    EXPECT_TRUE(view.GetRow(0)->item->CheckState(RAZ::Object::kDisabled));
    EXPECT_FALSE(view.GetRow(0)->power->CheckState(RAZ::Object::kSelected));
    // On an unlit dot a right press changes nothing, nor leaves flags.
    const u32 before = r.split.GetLayer(0).Word();
    EXPECT_TRUE(view.OnMessage(*view.GetRow(0)->power, right));
    EXPECT_EQ(r.split.GetLayer(0).Word(), before);
    EXPECT_EQ(flags(), nullptr);

    // The options panel shows the selected layer; "Notes" off disables the transpose.
    EXPECT_TRUE(view.OnMessage(*view.optionsButton, left));
    view.OnUpdate();
    ASSERT_NE(view.options, nullptr);
    KeySplitView::Options& options = *view.options;
    EXPECT_EQ(options.index, 1u);
    EXPECT_TRUE(options.notes->CheckState(RAZ::Object::kSelected));
    EXPECT_TRUE(options.OnMessage(*options.notes, left));
    EXPECT_EQ(r.split.GetLayer(1).flags & KeySplit::kLayerNotes, 0);
    view.OnUpdate();
    EXPECT_TRUE(options.transposeRow->CheckState(RAZ::Object::kDisabled));
    for (auto [button, bit] : {std::pair{options.controllers.Get(), KeySplit::kLayerControllers},
                               std::pair{options.programChange.Get(), KeySplit::kLayerProgramChange}})
    {
        EXPECT_TRUE(options.OnMessage(*button, left));
        EXPECT_EQ(r.split.GetLayer(1).flags & bit, 0);
    }
    // The transpose lands only when its drag ends, as the number the field showed at the end.
    const auto shown = [&] {
        options.transpose->OnUpdate();
        const Array<wchar_t>& text = options.transpose->text.value;
        return std::wstring(text.GetData(), text.GetData() + text.GetSize());
    };
    for (auto [dragged, kept] : {std::pair{7.6f, 7}, std::pair{-7.6f, -7}, std::pair{-0.6f, 0}})
    {
        options.transpose->SetValue(dragged);
        EXPECT_EQ(shown(), std::to_wstring(kept)) << dragged;
        EXPECT_TRUE(options.OnMessage(*options.transpose, perform));
        EXPECT_NE(r.split.GetLayer(1).transpose, kept) << dragged;
        EXPECT_TRUE(options.OnMessage(*options.transpose, end));
        EXPECT_EQ(r.split.GetLayer(1).transpose, kept) << dragged;
        options.transpose->SetValue(1.0f);
        EXPECT_TRUE(options.OnMessage(*options.transpose, end));
    }
    // Hidden again, the panel is detached but kept.
    EXPECT_TRUE(view.OnMessage(*view.optionsButton, left));
    view.OnUpdate();
    EXPECT_EQ(view.options, &options);
    EXPECT_FALSE(options.IsLinked());
}

TEST(KeySplitView, LayersAreAddedRemovedAndPurged)
{
    KeySplitRig r(2);
    r.On(0, "A");
    r.On(1, "Loose", false);
    KeySplitView& view = r.Open();

    // "Actions": an empty layer, then the purge of the layers that reach no output.
    Reference<EditorTest::RecordingMenu> menu = KitTest::Make<EditorTest::RecordingMenu>();
    Tessaline::Editor::PopulateMenu request(Key("Actions"), *menu);
    EXPECT_TRUE(view.OnMessage(view, request));
    EXPECT_EQ(menu->Lines(), (std::vector<std::string>{"Add Layer", "Purge Layers"}));
    RAZ::MouseDownMsg press(false, false);
    EXPECT_TRUE(menu->entries[0].object->Send(press, *menu->entries[0].object));
    EXPECT_EQ(r.split.GetNumLayer(), 3u);
    EXPECT_TRUE(menu->entries[1].object->Send(press, *menu->entries[1].object));
    EXPECT_EQ(r.Step(), L"Purge Layers");
    ASSERT_EQ(r.split.GetNumLayer(), 1u);
    view.OnUpdate();
    EXPECT_EQ(r.Text(view, 0), L"A");

    // A chosen instrument gets a layer of its own, selected, and enters once.
    ModelTest::Reporting& added = ModelTest::Make(r.rig, "Organ", Tessaline::kInstrument, "e", "s");
    const Reference<Zove::Module, false> keep(&added);
    view.AddInstrument(added);
    EXPECT_EQ(r.Step(), L"Add Organ");
    ASSERT_EQ(r.split.GetNumLayer(), 2u);
    EXPECT_EQ(Tessaline::GetSelectedOutput2(r.interface, r.split), 1u);
    view.OnUpdate();
    EXPECT_EQ(r.Text(view, 1), L"Organ");
    EXPECT_EQ(view.entering, -1);
    EXPECT_TRUE(RAZ::HasEntered(*view.GetRow(1)));

    // A row's context menu removes its layer.
    Reference<EditorTest::RecordingMenu> rowMenu = KitTest::Make<EditorTest::RecordingMenu>();
    view.FillRowMenu(*rowMenu, 1);
    EXPECT_EQ(rowMenu->Lines(), (std::vector<std::string>{"Remove Layer"}));
    EXPECT_TRUE(rowMenu->entries[0].object->Send(press, *rowMenu->entries[0].object));
    EXPECT_EQ(r.Step(), L"Remove Layer");
    EXPECT_EQ(Rig::In(added).GetSource(), nullptr);
}

// A chosen instrument takes a free layer before a new one is made: that layer is selected,
// and no row is left waiting to play its entrance.
TEST(KeySplitView, AChosenInstrumentOnAFreeLayerSelectsThatLayer)
{
    KeySplitRig r(3);
    r.On(0, "A");
    r.On(2, "C");
    KeySplitView& view = r.Open();
    // The free layer 1 first, then a new layer at the end, which alone enters.
    const std::pair<const char*, u32> chosen[] = {{"Organ", 1}, {"Choir", 3}};
    for (const auto& [name, layer] : chosen)
    {
        ModelTest::Reporting& added = ModelTest::Make(r.rig, name, Tessaline::kInstrument, "e", "s");
        const Reference<Zove::Module, false> keep(&added);
        view.AddInstrument(added);
        ASSERT_EQ(r.split.GetNumLayer(), std::max(3u, layer + 1)) << name;
        EXPECT_EQ(Rig::In(added).GetSource(), &Rig::Out(r.split, layer)) << name;
        EXPECT_EQ(Tessaline::GetSelectedOutput2(r.interface, r.split), layer) << name;
        view.OnUpdate();
        EXPECT_EQ(view.entering, -1) << name;
    }
    EXPECT_TRUE(RAZ::HasEntered(*view.GetRow(3)));
    EXPECT_FALSE(RAZ::HasEntered(*view.GetRow(1)));
}

// Undoing the first instrument leaves the lone empty layer hidden, still the selected output:
// the header and the keyboard then show no range, as on a fresh split.
TEST(KeySplitView, AnUndoneFirstInstrumentLeavesTheHeaderAsOnAFreshSplit)
{
    KeySplitRig r(1);
    KeySplitView& view = r.Open();
    const std::wstring fresh = W(RAZ::GetText(*view.info));
    ASSERT_EQ(view.keyboard->selection.GetSize(), 0u);
    ModelTest::Reporting& added = ModelTest::Make(r.rig, "Piano", Tessaline::kInstrument, "e", "s");
    const Reference<Zove::Module, false> keep(&added);
    view.AddInstrument(added);
    view.OnUpdate();
    ASSERT_EQ(W(RAZ::GetText(*view.info)), L"C-2 - G8");
    r.rig.network.Undo();
    view.OnUpdate();
    ASSERT_TRUE(Tessaline::GetDestinationInstruments(r.split, 0).Empty());
    EXPECT_TRUE(RAZ::Detail::IsHidden(*view.GetRow(0)));
    EXPECT_EQ(W(RAZ::GetText(*view.info)), fresh);
    EXPECT_EQ(view.keyboard->selection.GetSize(), 0u);
}

TEST(KeySplitView, DroppedInstrumentsAddAndReplaceLayers)
{
    KeySplitRig r(2);
    r.On(0, "A");
    r.On(1, "B");
    KeySplitView& view = r.Open();
    Tessaline::DragCache cache(r.rig.network);
    cache.Publish();
    Reference<RAZ::Object> source = KitTest::Make<RAZ::Object>();
    ModelTest::Reporting& dragged = ModelTest::Make(r.rig, "Strings", Tessaline::kInstrument, "e", "s");
    const Reference<Zove::Module, false> keep(&dragged);
    auto& slot = RAZ::Detail::AquireDragPayload(*source);
    Get<0>(slot.GetValue()) = Key(RunTimeTypeIndex<Tessaline::Engine::Module>::value);
    Get<1>(slot.GetValue()) = Reference<Strova::Object, true>(static_cast<Tessaline::Engine::Module*>(&dragged));
    RAZ::Core::desktop->dragStartSignal.Notify(*source);
    ASSERT_EQ(Tessaline::GetDragModule(r.rig.network), &dragged);

    // On a row: the instrument alone on that layer.
    RAZ::Event drop(RAZ::Keys::kDragDrop);
    EXPECT_TRUE(view.GetRow(1)->Send(drop, *view.GetRow(1)));
    EXPECT_EQ(r.Step(), L"Replace Layer");
    EXPECT_EQ(Rig::In(dragged).GetSource(), &Rig::Out(r.split, 1));
    EXPECT_EQ(Tessaline::GetSelectedOutput2(r.interface, r.split), 1u);

    // On the view, while the split has room: a layer of its own.
    RAZ::Event over(RAZ::Keys::kDragOver);
    ModelTest::Reporting& more = ModelTest::Make(r.rig, "Choir", Tessaline::kInstrument, "e", "s");
    const Reference<Zove::Module, false> keepMore(&more);
    Get<1>(slot.GetValue()) = Reference<Strova::Object, true>(static_cast<Tessaline::Engine::Module*>(&more));
    RAZ::Core::desktop->dragStartSignal.Notify(*source);
    EXPECT_TRUE(view.OnMessage(view, over));
    EXPECT_TRUE(view.OnMessage(view, drop));
    EXPECT_EQ(r.Step(), L"Add Choir");
    EXPECT_EQ(r.split.GetNumLayer(), 3u);
    EXPECT_EQ(Tessaline::GetSelectedOutput2(r.interface, r.split), 2u);

    RAZ::Core::desktop->dragEndSignal.Notify(*source);
    EXPECT_FALSE(view.OnMessage(view, over));
    cache.Withdraw();
}

// Expanding the group that holds the split moves the split up while the view made for it stays
// open: the view's edits go to the group the split is in now.
TEST(KeySplitView, AfterItsGroupIsExpandedTheViewEditsTheSplitWhereItIsNow)
{
    Rig rig;
    KitTest::World::Get();
    Tessaline::Engine::Group& outer = rig.NewGroup(1, 0, 0, 1);
    Tessaline::iGroup& interface = Tessaline::iStructure::Aquire(rig.network)->AquireInterface(outer);
    const Reference<Zove::Module, false> child(&rig.NewGroup(1, 0, 0, 1, &outer));
    auto& inner = static_cast<Tessaline::Engine::Group&>(*child);
    KeySplit& split = rig.NewKeySplit(inner, "Split", 2);
    ModelTest::Reporting& played = ModelTest::Report(rig, inner, "A", Tessaline::kInstrument, "e", "s");
    Rig::Connect(outer, Rig::In(outer), Rig::In(inner));
    Rig::Connect(inner, Rig::In(inner), Rig::In(split));
    Rig::Connect(inner, Rig::Out(split, 0), Rig::In(played));
    Rig::Connect(inner, Rig::Out(played), Rig::Out(inner));
    Rig::Connect(outer, Rig::Out(inner), Rig::Out(outer));
    Reference<Strova::Object> made(&Tessaline::GetModuleViewServices().createKeySplitView(split));
    auto& view = dynamic_cast<KeySplitView&>(*made);
    view.OnUpdate();

    Tessaline::Expand(interface, inner);
    ASSERT_EQ(split.GetParentModule(), &outer);
    view.OnUpdate();
    ModelTest::Reporting& added = ModelTest::Make(rig, "Organ", Tessaline::kInstrument, "e", "s");
    const Reference<Zove::Module, false> keep(&added);
    // The chosen instrument takes the free layer, in the split's group.
    view.AddInstrument(added);
    EXPECT_EQ(ModelTest::LastStep(rig.network), L"Add Organ");
    ASSERT_EQ(split.GetNumLayer(), 2u);
    EXPECT_EQ(Rig::In(added).GetSource(), &Rig::Out(split, 1));
    EXPECT_EQ(added.GetParentModule(), &outer);
    EXPECT_EQ(Tessaline::GetSelectedOutput2(interface, split), 1u);
    view.OnUpdate();
    EXPECT_EQ(W(RAZ::GetText(*view.GetRow(1)->item)), L"Organ");
    EXPECT_TRUE(view.GetRow(1)->item->CheckState(RAZ::Object::kSelected));

    Reference<EditorTest::RecordingMenu> rowMenu = KitTest::Make<EditorTest::RecordingMenu>();
    view.FillRowMenu(*rowMenu, 1);
    RAZ::MouseDownMsg press(false, false);
    EXPECT_TRUE(rowMenu->entries[0].object->Send(press, *rowMenu->entries[0].object));
    EXPECT_EQ(ModelTest::LastStep(rig.network), L"Remove Layer");
    EXPECT_EQ(Rig::In(added).GetSource(), nullptr);
}

// The editor shown smaller in its frame: the window's pixels are fewer per key, and a drag
// still moves the edge as far as the pointer went over the keys.
TEST(KeySplitView, DisplayDragsFollowThePointerInAMagnifiedFrame)
{
    KeySplitRig r(2);
    KeySplitView& view = r.OpenHalves();
    Reference<RAZ::Object> frame(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    view.SetParent(*frame);
    frame->scale = RAZ::Scale(0.5f, 0.5f);

    view.OnMouseOverDisplay(RAZ::Point(64.5f, 0.5f));
    ASSERT_EQ(view.dragMode, Tessaline::KeySplitRules::kEdges);
    RAZ::MouseDownMsg press(false, false);
    view.OnMessage(*view.display, press);
    // Eight window pixels at half size are sixteen of the display's: four keys.
    RAZ::Event drag(RAZ::Keys::kMouseDrag);
    RAZ::Detail::ArgumentSetter<RAZ::Point>::Call(drag, RAZ::Keys::kDelta, RAZ::Point(-8.0f, 0.0f));
    view.OnMessage(*view.display, drag);
    EXPECT_EQ(r.split.GetLayer(0).keyCount, 60);
    EXPECT_EQ(r.split.GetLayer(1).lowKey, 60);
    RAZ::Event release(RAZ::Keys::kMouseUp);
    view.OnMessage(*view.display, release);
    view.Detach();
}
} // namespace
} // namespace ModuleViewsTest

