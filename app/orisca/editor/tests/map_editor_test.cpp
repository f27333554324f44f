#include "app/orisca/editor/map_content.h"
#include "app/utilities.h"
#include "app/orisca/editor/map_editor_impl.h"
#include "app/orisca/editor/tests/editor_fixture.h"
#include "orisca/group_edit.h"
#include "orisca/words.h"
#include "strova/glx/cstyle.h"
#include "strova/glx/layout_data.h"
#include "strova/glx/view_bars.h"
#include "strova/glx/scenes.h"
#include "strova/glx/window.h"
#include "strova/system/osx/keys.h"
#include "strova/system/osx/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace OriscaEditorTest
{
namespace
{
using OriscaX::MapEditorImpl;

struct MapRig : EditorRig
{
    MapRig()
    {
        group = &rig.NewGroup();
        long_ = Reference<DSP::Sample, false>(new (Strova::Detail::Heap())
                                                  DSP::Sample(Strova::Array<wchar_t>(Strova::MakeView(L"/long.wav")), 44100.0f, 1, 44100));
        zone = &OriscaX::AddZone(*group, *long_);
        Make();
        map = &static_cast<MapEditorImpl&>(*editor->mapEditor);
        editor->interface.SelectZone(*zone, false);
        map->OnUpdate();
    }
    // Only the shown page is in the tree that messages climb.
    void Show(u32 page) { map->tabGroup.pages->SetIndex(page); }
    // A value typed into the field, as its edit reports it.
    void Type(u32 index, float value)
    {
        Show(index < 8 ? 0 : index < 16 ? 1 : 2);
        map->fields[index].SetValue(value);
        RAZ::TransactionMsg::Emit(map->fields[index], RAZ::kTransactionPerform, 0u);
        map->OnUpdate();
    }
    float Shown(u32 index) const { return map->fields[index].GetValue(); }
    std::pair<int, int> Trim() const { return {zone->GetTrim().start, zone->GetTrim().length}; }

    Group* group;
    Reference<DSP::Sample, false> long_;
    Zone* zone;
    MapEditorImpl* map;
};
} // namespace

TEST(OriscaMapEditor, ZoneFieldsShowTheRangeAndTheFadesWithinIt)
{
    MapRig t;
    OriscaX::SetKeyVelRange(*t.zone, 36, 12, 0, 128);
    OriscaX::SetKeyVelFade(*t.zone, 12, 0, 0, 0);
    // The stored fade byte may exceed the span; the field shows at most the span.
    t.zone->SetProperty(OriscaX::kZoneRegionFade.value, DSP::Integral32(u32(200)));
    t.map->OnUpdate();
    EXPECT_EQ(t.Shown(8), 36.0f) << "Key Lo";
    EXPECT_EQ(t.Shown(9), 47.0f) << "Key Hi";
    EXPECT_EQ(t.Shown(10), 0.0f) << "Vel Lo";
    EXPECT_EQ(t.Shown(11), 127.0f) << "Vel Hi";
    EXPECT_EQ(t.Shown(12), 12.0f) << "a fade byte of 200 on width 12";
}

TEST(OriscaMapEditor, StartAndEndFieldsSetTheTrim)
{
    struct Case
    {
        std::pair<int, int> trim;
        u32 field;
        float value;
        std::pair<int, int> expected;
    } cases[] = {
        {{0, 44100}, 1, 1000.0f, {1000, 43100}}, // the end stays at 44099
        {{1000, 5000}, 2, 1999.0f, {1000, 1000}},
        // A start past the end: the zone keeps a trim of at least one frame at the typed place.
        {{0, 1000}, 1, 2000.0f, {2000, 1}},
    };
    for (const Case& c : cases)
    {
        MapRig t;
        t.zone->SetTrim(SamplerV3::FrameRange{c.trim.first, c.trim.second});
        t.map->OnUpdate();
        t.Type(c.field, c.value);
        EXPECT_EQ(t.Trim(), c.expected) << "field " << c.field << " = " << c.value;
        EXPECT_EQ(NewestStep(*t.rig.network), std::wstring(L"Set Zone ") + MapEditorImpl::kProperties[c.field]);
    }
}

// A field dragged through several values, as the drag edit reports it (begin, a step per
// value, end), is one undo step that takes the zone back to where the drag began.
TEST(OriscaMapEditor, ADraggedFieldIsOneUndoStep)
{
    struct Case
    {
        u32 field;
        std::vector<float> steps;
    } cases[] = {
        {0, {61.0f, 63.0f, 66.0f}},           // Root Key
        {8, {37.0f, 39.0f, 42.0f}},           // Key Lo
        {11, {120.0f, 100.0f, 80.0f}},        // Vel Hi
        {1, {100.0f, 500.0f, 900.0f}},        // Start
        {16, {-3.0f, -6.0f, -12.0f}},         // Gain
    };
    for (const Case& c : cases)
    {
        MapRig t;
        OriscaX::SetKeyRange(*t.zone, 60, 36, 12);
        t.map->OnUpdate();
        const u32 range = OriscaX::GetKeyVelRange(*t.zone);
        const u8 root = OriscaX::GetRootKey(*t.zone);
        const std::pair<int, int> trim = t.Trim();
        const float amp = OriscaX::GetFloatProperty(*t.zone, OriscaX::kZoneAmp, 1.0f);
        const std::wstring before = NewestStep(*t.rig.network);
        t.Show(c.field < 8 ? 0 : c.field < 16 ? 1 : 2);
        for (float v : c.steps)
        {
            t.map->fields[c.field].SetValue(v);
            RAZ::Detail::PerformTransaction(t.map->fields[c.field], 0);
        }
        RAZ::Detail::EndTransaction(t.map->fields[c.field], false);
        t.map->OnUpdate();
        EXPECT_NEAR(t.Shown(c.field), c.steps.back(), 1e-3) << "field " << c.field << " follows the drag";
        EXPECT_EQ(NewestStep(*t.rig.network), std::wstring(L"Set Zone ") + MapEditorImpl::kProperties[c.field]);
        t.rig.network->Undo();
        EXPECT_EQ(OriscaX::GetKeyVelRange(*t.zone), range) << "field " << c.field;
        EXPECT_EQ(OriscaX::GetRootKey(*t.zone), root) << "field " << c.field;
        EXPECT_EQ(t.Trim(), trim) << "field " << c.field;
        EXPECT_EQ(OriscaX::GetFloatProperty(*t.zone, OriscaX::kZoneAmp, 1.0f), amp) << "field " << c.field;
        EXPECT_EQ(NewestStep(*t.rig.network), before) << "field " << c.field << ": one step";
    }
}

// Field stages in any order (a begin on one field while another's drag is open, ends without
// a begin, lone steps) leave no transaction open once the last drag ends, and every step that
// was stored undoes back to the zone as it was.
TEST(OriscaMapEditor, FieldStagesInAnyOrderLeaveNoOpenTransaction)
{
    static constexpr u32 kFields[] = {0, 1, 2, 3, 5, 6, 8, 9, 10, 11, 16, 17, 18};
    static constexpr RAZ::Transaction kStages[] = {RAZ::kTransactionBegin, RAZ::kTransactionPerform,
                                                   RAZ::kTransactionEnd, RAZ::kTransactionCancel};
    for (u32 seed : {1u, 2u, 3u})
    {
        MapRig t;
        const u32 range = OriscaX::GetKeyVelRange(*t.zone);
        const std::pair<int, int> trim = t.Trim();
        std::mt19937 random(seed);
        for (int n = 0; n < 300; ++n)
        {
            const u32 last = kFields[random() % std::size(kFields)];
            RAZ::DragEdit& field = t.map->fields[last];
            t.Show(last < 8 ? 0 : last < 16 ? 1 : 2);
            const auto [low, high] = field.GetRange();
            field.SetValue(low + (high - low) * float(random() % 1000) / 999.0f);
            RAZ::TransactionMsg::Emit(field, kStages[random() % 4], 0u);
        }
        // A field's drag ends where it began, as the drag edit that holds the mouse ends it.
        if (const u32 open = t.map->fieldDrag; open != MapEditorImpl::kNoFieldDrag)
        {
            t.Show(open < 8 ? 0 : open < 16 ? 1 : 2);
            RAZ::TransactionMsg::Emit(t.map->fields[open], RAZ::kTransactionEnd, 0u);
        }
        EXPECT_EQ(t.rig.network->openTransaction, nullptr) << "seed " << seed;
        for (int n = 0; n < 400 && !NewestStep(*t.rig.network).empty(); ++n)
            t.rig.network->Undo();
        EXPECT_EQ(OriscaX::GetKeyVelRange(*t.zone), range) << "seed " << seed;
        EXPECT_EQ(t.Trim(), trim) << "seed " << seed;
    }
}

// The editor closed while a field is dragged (its window goes with the button held): the drag's
// step is stored and nothing is left open, and the editor goes cleanly.
TEST(OriscaMapEditor, AnEditorClosedDuringAFieldDragStoresTheStep)
{
    MapRig t;
    const u32 before = Steps(*t.rig.network);
    t.Show(1);
    t.map->fields[8].SetValue(20.0f);
    RAZ::Detail::PerformTransaction(t.map->fields[8], 0);
    ASSERT_NE(t.rig.network->openTransaction, nullptr) << "the drag is open";
    t.map = nullptr;
    t.editor->Detach();
    t.editor = Reference<OriscaX::Editor, false>();
    EXPECT_EQ(t.rig.network->openTransaction, nullptr);
    EXPECT_EQ(Steps(*t.rig.network), before + 1);
    EXPECT_EQ(NewestStep(*t.rig.network), L"Set Zone Key Lo");
    EXPECT_EQ(OriscaX::GetKeyVelRange(*t.zone) & 0xFF, 20u);
}

TEST(OriscaMapEditor, LoopModeMenu)
{
    MapRig t;
    t.Show(0);
    auto menu = OpenMenu(t.map->loopMode);
    EXPECT_EQ(Items(*menu), (std::vector<std::wstring>{L"Off", L"-", L"Until End", L"Until Release", L"Flip Until End",
                                                       L"Flip Until Release"}));
    Choose(*menu, 5);
    EXPECT_TRUE(t.zone->LoopEnabled());
    EXPECT_TRUE(t.zone->LoopFlipEnabled());
    EXPECT_TRUE(t.zone->LoopReleaseEnabled());
    EXPECT_EQ(NewestStep(*t.rig.network), L"Set Loop Mode");
    t.map->OnUpdate();
    EXPECT_EQ(W(RAZ::GetText(t.map->loopMode)), L"Flip Until Release");

    menu = OpenMenu(t.map->loopMode);
    Choose(*menu, 0);
    EXPECT_FALSE(t.zone->LoopEnabled());
    EXPECT_TRUE(t.zone->LoopFlipEnabled() && t.zone->LoopReleaseEnabled()) << "Off keeps the mode";
}

TEST(OriscaMapEditor, TheMapTakesItsColoursFromTheEditorsSheet)
{
    MapRig t;
    auto& content = static_cast<OriscaX::MapContent&>(*t.map->content);
    RAZ::Detail::UpdateNow(content);
    content.ApplyStyle();
    ASSERT_FALSE(content.compiled.IsNull());
    const OriscaX::MapContent::CStyle& s = *content.compiled;
    EXPECT_NEAR(s.zone.r, 128 / 255.0f, 1e-6f);
    EXPECT_NEAR(s.zone.a, 1.0f, 1e-6f);
    EXPECT_NEAR(s.zoneFill.a, 0.2f, 1e-6f);
    EXPECT_NEAR(s.selected.g, 127 / 255.0f, 1e-6f);
    EXPECT_NEAR(s.selectedFill.a, 0.2f, 1e-6f);
    EXPECT_NEAR(s.grid.a, 128 / 255.0f, 1e-6f);

    // The labels: the sample's file name in the sheet's face.
    ASSERT_NE(content.font, nullptr) << "ArialMedium";
    Strova::RAZ::Detail::LayoutData data;
    OriscaX::MapContent::OnAlign(content, data);
    ASSERT_EQ(content.zones.GetSize(), 1u);
    ASSERT_FALSE(content.zones[0]->label.IsNull());
    EXPECT_GT(content.zones[0]->label->GetWidth(), 0.0f);
}

TEST(OriscaMapEditor, WithoutTheOptionalFeatureTheZonePageHasFourCells)
{
    MapRig t;
    // Four cells and the filler after them.
    EXPECT_EQ(t.map->pages[1].GetNumChildren(), 5u);
    EXPECT_EQ(t.map->pages[0].GetNumChildren(), 9u);
    EXPECT_EQ(t.map->pages[2].GetNumChildren(), 4u);
}

TEST(OriscaMapEditor, WithTheOptionalFeatureTheZonePageAddsTheFourFades)
{
    EditorRig t;
    Tessaline::GetFeatures().entries.push_back({0xDCC57DF3u, true});
    Editor& e = t.Make();
    auto& map = static_cast<MapEditorImpl&>(*e.mapEditor);
    EXPECT_EQ(map.pages[1].GetNumChildren(), 9u) << "eight cells and the filler";
    Tessaline::DropFeatures();
}

TEST(OriscaMapEditor, StoredPageAndViewComeBack)
{
    MapRig t;
    EXPECT_EQ(t.map->tabGroup.pages->GetIndex(), 1u) << "Zone shows first";
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    t.map->Encode(encoder);
    ASSERT_EQ(bytes.GetSize(), OriscaX::MapEditor::kStateSize);
    bytes[0] = 2;
    Strova::Data::Decoder decoder(bytes.GetView());
    t.map->Decode(decoder);
    EXPECT_EQ(t.map->tabGroup.pages->GetIndex(), 2u) << "a stored page byte 2 reopens Mix";
    EXPECT_EQ(decoder.GetCursor(), bytes.GetData() + bytes.GetSize());
}

TEST(OriscaMapEditor, BackspaceRemovesTheSelectedZonesInOneStep)
{
    MapRig t;
    Zone& second = t.rig.NewZone(*t.group, 60, 12);
    t.rig.NewZone(*t.group, 80, 12);
    t.editor->interface.SelectZone(second, true);
    RAZ::KeyDownMsg down(Strova::System::kKeyBackspace, false, Strova::Flags<u8>());
    EXPECT_TRUE(t.map->OnMessage(*t.map, down));
    EXPECT_EQ(t.group->zones.GetCount(), 1u);
    EXPECT_EQ(NewestStep(*t.rig.network), L"Remove Zones");
    t.rig.network->Undo();
    EXPECT_EQ(t.group->zones.GetCount(), 3u) << "one step";
}

// A sample opened on the Mapping page takes the focused zone's place: the new zone keeps its
// region and root and is the selected, focused zone.
TEST(OriscaMapEditor, AnOpenedSampleReplacesTheFocusedZoneAndIsSelected)
{
    MapRig t;
    OriscaX::SetKeyRange(*t.zone, 40, 36, 8);
    OriscaX::SetVelRange(*t.zone, 10, 50);
    t.rig.NewZone(*t.group, 60, 12, 66);
    t.editor->interface.SelectZone(*t.zone, false);
    Tick();
    t.editor->OnUpdate();
    DSP::Sample& opened = t.rig.FileSample(L"other.wav", 300);
    t.editor->viewFlags = Editor::kMappingFlag;
    ASSERT_TRUE(t.editor->Open(t.rig.folder.Wide("other.wav").GetView()));
    Tick();
    t.editor->OnUpdate();
    Zone& made = *t.group->zones.GetLast();
    EXPECT_EQ(made.sample.Get(), &opened);
    EXPECT_EQ(OriscaX::GetKeyVelRange(made), 36u | 8u << 8 | 10u << 16 | 50u << 24);
    EXPECT_EQ(OriscaX::GetRootKey(made), 40);
    EXPECT_EQ(t.editor->interface.GetZoneFocus(), &made);
    EXPECT_EQ(t.editor->interface.GetSelectedZones().size, 1u);
    EXPECT_EQ(t.editor->sampleDisplay.sample.Get(), &opened) << "the display shows the new zone";
    RAZ::Detail::UpdateNow(*t.map->content);
    bool shownSelected = false;
    for (auto* c = t.map->content->GetFirstChild(); c; c = c->GetNextSibling())
        if (auto* z = dynamic_cast<OriscaX::MapContent::Zone*>(c); z && z->zone.Get() == &made)
            shownSelected = (z->flags & OriscaX::MapContent::Zone::kSelected) != 0;
    EXPECT_TRUE(shownSelected) << "the map shows the new zone selected";
}

// A sample opened into an empty map, undone and redone: the zone comes back focused, as the
// open left it, and the display shows its sample.
TEST(OriscaMapEditor, ARedoneOpenBringsTheNewZoneBackFocused)
{
    EditorRig t;
    t.rig.NewGroup();
    t.Make();
    Tick();
    t.editor->OnUpdate();
    ASSERT_EQ(t.editor->interface.GetZoneFocus(), nullptr);
    DSP::Sample& opened = t.rig.FileSample(L"other.wav", 300);
    t.editor->viewFlags = Editor::kMappingFlag;
    ASSERT_TRUE(t.editor->Open(t.rig.folder.Wide("other.wav").GetView()));
    Tick();
    t.editor->OnUpdate();
    ASSERT_NE(t.editor->interface.GetZoneFocus(), nullptr);
    t.rig.network->Undo();
    Tick();
    t.editor->OnUpdate();
    EXPECT_EQ(t.editor->interface.GetZoneFocus(), nullptr);
    t.rig.network->Redo();
    Tick();
    t.editor->OnUpdate();
    const Zone* focus = t.editor->interface.GetZoneFocus();
    ASSERT_NE(focus, nullptr) << "the redone zone is focused";
    EXPECT_EQ(focus->sample.Get(), &opened);
    EXPECT_EQ(t.editor->interface.GetSelectedZones().size, 1u);
    EXPECT_EQ(t.editor->sampleDisplay.sample.Get(), &opened) << "the display shows it";
}

// Delete pressed with a zone still held by the mouse: the removal is a step of its own that
// undo takes back, with the zones where the drag found them.
TEST(OriscaMapEditor, ZonesRemovedDuringAZoneDragComeBackWithOneUndo)
{
    MapRig t;
    OriscaX::SetKeyRange(*t.zone, 40, 36, 8);
    Zone& other = t.rig.NewZone(*t.group, 60, 12, 66);
    t.editor->interface.SelectZone(other, false);
    t.editor->interface.SelectZone(*t.zone, true);
    RAZ::Detail::UpdateNow(*t.map->content);
    OriscaX::MapContent::Zone* held = nullptr;
    for (auto* c = t.map->content->GetFirstChild(); c; c = c->GetNextSibling())
        if (auto* z = dynamic_cast<OriscaX::MapContent::Zone*>(c); z && z->zone.Get() == t.zone) held = z;
    ASSERT_NE(held, nullptr);
    const std::wstring before = NewestStep(*t.rig.network);
    RAZ::TransactionMsg::Emit(*held, RAZ::kTransactionBegin, 4u);
    held->SetRect(RAZ::Rect(46.0f, 0.0f, 8.0f, 128.0f));
    RAZ::TransactionMsg::Emit(*held, RAZ::kTransactionPerform, 4u);
    RAZ::KeyDownMsg down(Strova::System::kKeyBackspace, false, Strova::Flags<u8>());
    EXPECT_TRUE(t.map->OnMessage(*t.map, down));
    RAZ::TransactionMsg::Emit(*held, RAZ::kTransactionPerform, 4u);
    RAZ::TransactionMsg::Emit(*held, RAZ::kTransactionEnd, 4u);
    EXPECT_EQ(t.rig.network->openTransaction, nullptr);
    ASSERT_EQ(NewestStep(*t.rig.network), L"Remove Zones") << "the removal is kept as a step";
    u32 left = 0;
    for (Group* g = t.Component().groups.GetFirst(); g; g = g->GetNext())
        left += g->zones.GetCount();
    EXPECT_EQ(left, 0u);

    t.rig.network->Undo();
    std::vector<std::pair<u32, int>> back;
    for (Group* g = t.Component().groups.GetFirst(); g; g = g->GetNext())
        for (Zone* z = g->zones.GetFirst(); z; z = z->GetNext())
            back.emplace_back(OriscaX::GetKeyVelRange(*z) & 0xFFFF, OriscaX::GetRootKey(*z));
    std::sort(back.begin(), back.end());
    const std::vector<std::pair<u32, int>> start{{36u | 8u << 8, 40}, {60u | 12u << 8, 66}};
    EXPECT_EQ(back, start) << "both zones come back where the drag found them";
    EXPECT_EQ(NewestStep(*t.rig.network), before);
}

// A key held with the mouse on the map keyboard stops sounding when the editor is taken out
// of its window with the button still down, as closing the edit panel does; and when the
// keyboard's own view goes first, as the map editor's teardown does.
TEST(OriscaMapEditor, AKeyHeldOnTheMapKeyboardEndsWhenItsViewLeavesTheWindow)
{
    namespace Core = RAZ::Core;
    for (const bool wholeEditor : {true, false})
    {
        SCOPED_TRACE(wholeEditor ? "the editor taken out" : "the keyboard's view taken out");
        MapRig t;
        OriscaViewTest::PointerWindow w(*t.editor, 1000, 700);
        t.editor->viewFlags |= Editor::kMappingFlag;
        t.editor->Update();
        // The page change may slide in: frames run until the keys are laid out in the window.
        ASSERT_TRUE(w.LayOut(t.map->keyboardView));
        Tessaline::Keyboard& keyboard = *t.map->keyboard;
        const RAZ::Rect keys = RAZ::GetAbsRect(t.map->keyboardView);
        // A point on the lower, white half of the keys, wherever the view is scrolled.
        w.window->mousePosition = RAZ::Point(keys.origin.x + keys.size.width / 2, keys.origin.y + keys.size.height * 0.8f);
        w.window->OnMouseDown(false, false);
        ASSERT_EQ(&Core::desktop->GetMouseOver(), &keyboard);
        const auto held = [&] {
            t.rig.Run();
            const auto& state = t.rig.engine->GetKeyboardMt();
            std::vector<u32> down;
            for (u32 k = 0; k < 128; ++k)
                if (state.IsHeld(k)) down.push_back(k);
            return down;
        };
        ASSERT_EQ(held().size(), 1u) << "the press plays one key";
        if (wholeEditor)
            t.editor->Detach();
        else
            t.map->keyboardView.Detach();
        EXPECT_TRUE(held().empty()) << "the key still sounds";
        EXPECT_EQ(Core::Window::Processor::self.state, 0u) << "the capture went with the view";
        w.window->OnMouseUp(false);
        EXPECT_TRUE(held().empty());
        if (!wholeEditor) t.map->keyboardView.SetParent(t.map->body);
    }
}
// The note ruler under the map doubles as its zoom bar: the bar lies over the whole ruler, and a
// drag ten points up across it narrows the map to length / (length + 80) of its keys.
TEST(OriscaMapEditor, TheNoteRulerIsTheMapsZoomBar)
{
    MapRig t;
    Editor& e = *t.editor;
    e.viewFlags = Editor::kMappingFlag;
    e.Update();
    e.SetRect(RAZ::Rect(0.0f, 0.0f, 1000.0f, 800.0f));
    const auto layOut = [&e] {
        RAZ::Core::Context access;
        RAZ::Core::Object::BringUpToDate(e);
    };
    layOut();
    RAZ::ViewPort& ruler = t.map->rulerView;
    RAZ::Object& bar = *ruler.bar[0];
    ASSERT_NE(&bar, &RAZ::Detail::GetNullViewBar());
    const float scale = RAZ::Detail::CompiledStyle(ruler.GetStyle()).scale;
    const RAZ::Rect at = RAZ::GetAbsRect(bar), whole = RAZ::GetAbsRect(ruler);
    EXPECT_EQ(std::abs(whole.size.height), 18.0f * scale) << "the sheet's ruler";
    EXPECT_EQ(at.origin, whole.origin);
    EXPECT_EQ(at.size, whole.size);
    EXPECT_TRUE(PressReaches(e, bar, RAZ::Point(whole.origin.x + whole.size.width / 2, whole.origin.y + whole.size.height / 2)))
        << "a press on the ruler reaches the bar";

    RAZ::ViewCoordinates& map = t.map->mapView.GetView();
    ASSERT_EQ(map.GetViewRange().width, 128.0f) << "every key in view";
    ASSERT_EQ(bar.OnMouseClick(0), RAZ::Core::kMouseCaptureIncremental);
    bar.OnMouseDrag(RAZ::Point(0.0f, -10.0f));
    layOut();
    bar.OnMouseRelease();
    layOut();
    const float length = std::abs(at.size.width);
    EXPECT_NEAR(map.GetViewRange().width, 128.0f * length / (length + 80.0f), 0.01f);
}

// A value typed into a field while the zones change under it (a played note focusing another
// zone, a click on the map) stays in its box and goes, on Return, to the zone the box was
// opened on; Escape or a zone gone meanwhile leaves every zone as it was.
TEST(OriscaMapEditor, AValueTypedWhileTheFocusMovesGoesToTheZoneItWasOpenedOn)
{
    MapRig t;
    Zone& other = OriscaX::AddZone(*t.group, *t.long_);
    OriscaX::SetFloatProperty(other, OriscaX::kZoneAmp, 0.5f);
    OriscaX::Interface& ui = t.editor->interface;
    RAZ::DragEdit& gain = t.map->fields[16];
    const auto amp = [](const Zone& z) { return OriscaX::GetFloatProperty(z, OriscaX::kZoneAmp, 1.0f); };
    const auto shown = [&] {
        RAZ::Detail::UpdateNow(gain);
        return std::wstring(gain.text.value.GetData(), gain.text.value.GetSize());
    };
    // Opens the box on the focused zone, types, and moves the focus to the next zone.
    const auto typeThenFocus = [&](const wchar_t* typed, Zone& next) {
        t.map->OnUpdate();
        shown();
        gain.OnMouseClick(2);
        gain.text.SetValue(Strova::Array<wchar_t>(Strova::MakeView(typed)));
        ui.SelectZone(next, false);
        t.map->OnUpdate();
    };
    const auto press = [&](RAZ::Transaction last) {
        RAZ::TransactionMsg::Emit(gain, RAZ::kTransactionBegin, 0u);
        RAZ::TransactionMsg::Emit(gain, RAZ::kTransactionPerform, 0u);
        RAZ::TransactionMsg::Emit(gain, last, 0u);
        t.map->OnUpdate();
    };
    t.Show(2);

    ui.SelectZone(*t.zone, false);
    typeThenFocus(L"5", other);
    EXPECT_EQ(shown(), L"5") << "the typed text stays while the focus moves";
    press(RAZ::kTransactionEnd);
    EXPECT_NEAR(amp(*t.zone), std::pow(10.0f, 0.25f), 1e-4f) << "5 dB on the zone the box was opened on";
    EXPECT_EQ(amp(other), 0.5f) << "the zone focused meanwhile keeps its gain";
    EXPECT_EQ(NewestStep(*t.rig.network), L"Set Zone Gain");
    EXPECT_EQ(shown(), L"-6.0") << "then the field shows the focused zone";
    t.rig.network->Undo();
    EXPECT_EQ(amp(*t.zone), 1.0f);

    // Escape: nothing is set; the next frame shows the focused zone, and a later step edits it.
    typeThenFocus(L"3", *t.zone);
    press(RAZ::kTransactionCancel);
    Tick();
    t.map->OnUpdate();
    EXPECT_EQ(shown(), L"0.0");
    EXPECT_EQ(amp(other), 0.5f);
    t.Type(16, -12.0f);
    EXPECT_NEAR(amp(*t.zone), std::pow(10.0f, -0.6f), 1e-4f);
    EXPECT_EQ(amp(other), 0.5f);

    // The zone the box was opened on removed while typing: no zone takes the value.
    ui.SelectZone(other, false);
    typeThenFocus(L"2", *t.zone);
    {
        Zove::Transaction removal(*t.rig.engine, Strova::MakeView(L"Remove"));
        other.Discard();
    }
    press(RAZ::kTransactionEnd);
    EXPECT_NEAR(amp(*t.zone), std::pow(10.0f, -0.6f), 1e-4f);
}

} // namespace OriscaEditorTest
