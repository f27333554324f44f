#include "app/orisca/editor/param_area.h"
#include "app/orisca/editor/map_editor.h"
#include "app/orisca/editor/tests/editor_fixture.h"
#include "dsp/views/sample_display.h"
#include "orisca/group_edit.h"
#include "platform/panels/panels.h"
#include "quib/kit/notifications.h"
#include "strova/file/log.h"
#include "strova/file/stream.h"
#include "app/ui/hints.h"
#include <functional>
#include "strova/glx/cstyle.h"
#include "strova/glx/view_bars.h"
#include "strova/glx/scenes.h"
#include "testing/captured_channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

namespace OriscaEditorTest
{
namespace
{
std::vector<u8> StoredState(const Zove::Module& module, Strova::Address address)
{
    Strova::Object* found = nullptr;
    module.GetMetaData().OnQueryObject(address, found);
    if (!found) return {};
    const auto& bytes = static_cast<Strova::File::ByteArray*>(found)->GetValue();
    return std::vector<u8>(bytes.GetData(), bytes.GetData() + bytes.GetSize());
}

// The pad root as the engine keeps it, where its drum map reads it.
std::vector<u8> StoredRoot(const OriscaX::Engine& engine)
{
    Strova::Object* found = nullptr;
    engine.GetPropertySet().GetSet().OnQueryObject(Editor::GetRootKeyAddress(), found);
    if (!found) return {};
    const auto& bytes = static_cast<Strova::File::ByteArray*>(found)->GetValue();
    return std::vector<u8>(bytes.GetData(), bytes.GetData() + bytes.GetSize());
}

void Decode(Editor& e, u32 context)
{
    Strova::Detail::ScopeOf<u32> scope(context);
    e.OnDecode(1);
}
} // namespace

TEST(OriscaEditor, VoiceCountShowsActiveOverPolyphonyAndIsSetOnlyOnChange)
{
    OriscaTest::Voices voices;
    EditorRig t;
    Group& g = t.rig.NewGroup();
    t.rig.NewZone(g);
    {
        Zove::Transaction step(*t.rig.engine, Strova::MakeView(L"Set Polyphony"));
        t.Component().SetPolyphony(16);
    }
    t.rig.Run();
    Editor& e = t.Make();
    for (u8 key : {60, 62, 64})
        t.Component().PlayNote(key, 1.0f);
    t.rig.Run();
    e.OnClock(0.016f);
    EXPECT_EQ(W(RAZ::GetText(e.polyphonyPopup)), L"3 / 16");
    const u32 writes = e.voiceTextWrites;
    e.OnClock(0.016f);
    e.OnClock(0.016f);
    EXPECT_EQ(e.voiceTextWrites, writes) << "unchanged numbers set no text";
    {
        Zove::Transaction step(*t.rig.engine, Strova::MakeView(L"Set Polyphony"));
        t.Component().SetPolyphony(32);
    }
    e.OnClock(0.016f);
    EXPECT_EQ(W(RAZ::GetText(e.polyphonyPopup)), L"3 / 32");
    EXPECT_EQ(e.voiceTextWrites, writes + 1);
}

TEST(OriscaEditor, PolyphonyChokeAndCycleMenus)
{
    EditorRig t;
    Group& g = t.rig.NewGroup();
    t.rig.NewZone(g);
    Editor& e = t.Make();

    struct PolyCase
    {
        u32 item;
        u16 polyphony;
    } polys[] = {{0, 1}, {4, 16}, {7, 128}};
    for (const PolyCase& c : polys)
    {
        auto menu = OpenMenu(e.polyphonyPopup);
        ASSERT_EQ(Items(*menu), (std::vector<std::wstring>{L"1", L"2", L"4", L"8", L"16", L"32", L"64", L"128"}));
        Choose(*menu, c.item);
        EXPECT_EQ(t.Component().GetPolyphony(), c.polyphony) << "item " << c.item;
    }

    auto choke = OpenMenu(e.chokePopup);
    EXPECT_EQ(Items(*choke), (std::vector<std::wstring>{L"Off", L"-", L"Group 1", L"Group 2", L"Group 3", L"Group 4",
                                                        L"Group 5", L"Group 6", L"Group 7", L"Group 8"}));
    Choose(*choke, 9);
    EXPECT_EQ(OriscaX::GetVoiceGroups(g) & 0xFFFF, 8u) << "the last item is Group 8";
    choke = OpenMenu(e.chokePopup);
    Choose(*choke, 0);
    EXPECT_EQ(OriscaX::GetVoiceGroups(g) & 0xFFFF, 0u) << "Off";

    auto cycle = OpenMenu(e.cyclePopup);
    Choose(*cycle, 4);
    EXPECT_EQ(OriscaX::GetVoiceGroups(g) >> 16, 3u);
    e.OnUpdate();
    EXPECT_EQ(W(RAZ::GetText(e.cyclePopup)), L"3");
    cycle = OpenMenu(e.cyclePopup);
    for (u32 i = 0; i < 10; ++i)
        EXPECT_EQ(Entry(*cycle, i).CheckState(RAZ::Object::kSelected), i == 4) << "entry " << i;
}

TEST(OriscaEditor, FileTypesInOrder)
{
    EditorRig t;
    Editor& e = t.Make();
    // The registered sample formats first, then the patch and the three imports.
    std::vector<std::wstring> types, expected;
    for (const auto& type : e.GetSupportedFileTypes())
        types.push_back(W(type));
    for (const auto& type : DSP::Sample::GetFormats())
        expected.push_back(W(type));
    ASSERT_FALSE(expected.empty());
    for (const wchar_t* tail : {L"oz", L"exs", L"sfz", L"zi"})
        expected.push_back(tail);
    EXPECT_EQ(types, expected);
}

// "Export SFZ" of the file menu: a path that cannot be written (inside a plain file) says so
// on the way up from the editor; a path that works writes the file and says nothing.
TEST(OriscaEditor, AnSfzExportThatCannotBeWrittenSaysSo)
{
    EditorRig t;
    Editor& e = t.Make();
    Platform::Panels::Fake panels;
    Platform::Panels::SetBackend(&panels);
    std::vector<std::wstring> notes;
    RAZ::SetEventHandler(e, Quib::kNotification, [&notes](RAZ::Object&, RAZ::Msg& message) {
        notes.push_back(W(RAZ::ReadArgument<Strova::Array<wchar_t>>(message, Strova::Key(), Strova::Array<wchar_t>())));
        return true;
    });
    auto exportTo = [&](const std::string& path) {
        panels.answers.push_back({true, path});
        Reference<RAZ::Menu> menu = RAZ::Menu::Create();
        Editor::PopulateMenu populate(Editor::kFileContext, *menu);
        e.Send(populate, e);
        const std::vector<std::wstring> items = Items(*menu);
        ASSERT_FALSE(items.empty());
        ASSERT_EQ(items.back(), L"Export SFZ");
        Press(Entry(*menu, static_cast<u32>(items.size() - 1)));
    };
    std::ofstream(t.home.Native("plain")) << "x";
    const std::string bad = t.home.Native("plain/out.sfz");
    exportTo(bad);
    EXPECT_EQ(notes, std::vector<std::wstring>{L"Could not save " + W(t.home.Wide("plain/out.sfz"))});
    notes.clear();
    exportTo(t.home.Native("out.sfz"));
    EXPECT_TRUE(std::filesystem::exists(t.home.Native("out.sfz")));
    EXPECT_TRUE(notes.empty());
    Platform::Panels::SetBackend(nullptr);
}

TEST(OriscaEditor, OpeningASampleReplacesTheFocusedGroupsZonesInOneStep)
{
    EditorRig t;
    Group& g = t.rig.NewGroup();
    t.rig.NewZone(g, 10, 4);
    t.rig.NewZone(g, 20, 4);
    Editor& e = t.Make();
    DSP::Sample& kick = t.rig.FileSample(L"kick.wav", 500);
    ASSERT_TRUE(e.OnOpen(kick.GetName().GetView()));
    ASSERT_EQ(g.zones.GetCount(), 1u);
    const u32 range = OriscaX::GetKeyVelRange(*g.zones.GetFirst());
    EXPECT_EQ(range & 0xFFFF, 0x8000u) << "keys 0..127";
    EXPECT_EQ(OriscaX::GetRootKey(*g.zones.GetFirst()), 60);
    EXPECT_EQ(NewestStep(*t.rig.network), L"Open kick.wav");

    // A patch or an instrument is not a sample: the base opens it as a module file, and it is
    // not first tried as a sample that then fails to load.
    Testing::CapturedChannel log(Strova::File::log);
    for (const char* name : {"patch.oz", "piano.sfz", "piano.SFZ", "kit.exs", "loop.zi"})
    {
        t.rig.folder.Write(name, "<region> sample=kick.wav");
        EXPECT_FALSE(e.OnOpen(t.rig.folder.Wide(name).GetView())) << name;
    }
    EXPECT_EQ(g.zones.GetCount(), 1u);
    EXPECT_EQ(log.Count("not loaded"), 0);
    // A file named as a sample that no loader reads is left to the base as well.
    t.rig.folder.Write("noise.wav", "not audio at all");
    EXPECT_FALSE(e.OnOpen(t.rig.folder.Wide("noise.wav").GetView()));
    EXPECT_EQ(log.Count("not loaded"), 1);
}

// An instrument opened over the engine replaces its groups; whatever state the editor had
// stored, the first group's first zone is then focused, so the displays show a zone.
TEST(OriscaEditor, AnOpenedInstrumentFocusesItsFirstGroupsFirstZone)
{
    for (const bool stored : {false, true})
    {
        SCOPED_TRACE(stored ? "state stored" : "nothing stored");
        EditorRig t;
        Group& g = t.rig.NewGroup();
        t.rig.NewZone(g, 10, 4);
        Editor& e = t.Make();
        if (stored) e.OnEncode();
        t.rig.FileSample(L"tone.wav", 500);
        t.rig.folder.Write("a4.sfz", "<group> <region> sample=tone.wav key=69 <region> sample=tone.wav key=70\n"
                                     "<group> <region> sample=tone.wav key=71\n");
        ASSERT_TRUE(t.rig.engine->Open(t.rig.folder.Wide("a4.sfz").GetView()));
        t.rig.Run();
        Tick();
        e.OnUpdate();
        const Group* first = t.Component().groups.GetFirst();
        ASSERT_NE(first, &g);
        EXPECT_EQ(e.interface.GetFocusGroup(), first);
        EXPECT_EQ(e.interface.GetZoneFocus(), first->zones.GetFirst());
    }
}

// An open replaces the groups; until the audio thread has run, the old groups wait, parked, with
// their zones still in them. Their zones are gone for the editor all the same: the next frame
// focuses the new first zone and the display shows its sample, not the replaced one's, also
// once a block has freed the old groups.
TEST(OriscaEditor, AnOpenBeforeTheAudioThreadRunsLeavesNoReplacedZoneSelected)
{
    EditorRig t;
    Group& old = t.rig.NewGroup();
    t.rig.NewZone(old, 10, 4);
    Editor& e = t.Make();
    Tick();
    ASSERT_EQ(e.interface.GetZoneFocus(), old.zones.GetFirst());
    t.rig.FileSample(L"tone.wav", 500);
    t.rig.folder.Write("a4.sfz", "<group> <region> sample=tone.wav key=69 <region> sample=tone.wav key=70\n");
    ASSERT_TRUE(t.rig.engine->Open(t.rig.folder.Wide("a4.sfz").GetView()));
    ASSERT_TRUE(old.IsPendingDeletion()) << "no block has run";
    Tick();
    e.OnUpdate();
    const Group* first = t.Component().groups.GetFirst();
    ASSERT_NE(first, &old);
    EXPECT_EQ(e.interface.GetFocusGroup(), first);
    EXPECT_EQ(Zones(e.interface), std::vector<const Zone*>{first->zones.GetFirst()});
    EXPECT_EQ(e.sampleDisplay.sample.Get(), first->zones.GetFirst()->sample.Get());
    // The block that lets the old groups go moves no change count: the frame's view stands.
    t.rig.Run();
    Tick();
    e.OnUpdate();
    EXPECT_EQ(Zones(e.interface), std::vector<const Zone*>{first->zones.GetFirst()});
    e.OnEncode();
    Decode(e, 0);
    EXPECT_EQ(Zones(e.interface), std::vector<const Zone*>{first->zones.GetFirst()}) << "the stored record names no parked zone";
}

TEST(OriscaEditor, OpenedSamplesGoToThePageShown)
{
    EditorRig t;
    Group& g = t.rig.NewGroup();
    Zone& z = t.rig.NewZone(g, 36, 12, 40);
    Editor& e = t.Make();
    e.interface.SelectZone(z, false);
    DSP::Sample& snare = t.rig.FileSample(L"snare.wav", 300);
    e.viewFlags = Editor::kMappingFlag;
    ASSERT_TRUE(e.OnOpen(snare.GetName().GetView()));
    ASSERT_EQ(g.zones.GetCount(), 1u) << "the map replaces the focused zone";
    const Zone& replaced = *g.zones.GetFirst();
    EXPECT_EQ(replaced.sample.Get(), &snare);
    EXPECT_EQ(OriscaX::GetKeyVelRange(replaced) & 0xFFFF, 36u | 12u << 8) << "with the old zone's region";
    EXPECT_EQ(OriscaX::GetRootKey(replaced), 40);
    EXPECT_EQ(NewestStep(*t.rig.network), L"Open snare.wav");

    e.viewFlags = Editor::kGroupsFlag;
    e.groupView->EnablePads(false);
    DSP::Sample& hat = t.rig.FileSample(L"hat.wav", 300);
    ASSERT_TRUE(e.OnOpen(hat.GetName().GetView()));
    EXPECT_EQ(NewestStep(*t.rig.network), L"Replace Group") << "the group view takes it";
}

TEST(OriscaEditor, ClickAtFrameSelectsTheLaterGroupsZone)
{
    EditorRig t;
    Group& first = t.rig.NewGroup();
    Group& second = t.rig.NewGroup();
    Zone& a = t.rig.NewZone(first);
    // Both zones play the first one's sample.
    Zone& b = OriscaX::AddZone(second, *a.sample);
    Editor& e = t.Make();
    e.interface.SelectZone(a, false);
    e.OnUpdate();
    DSP::SampleDisplayClickBackgroundMsg::Emit(e.sampleDisplay, 10u);
    EXPECT_EQ(e.interface.GetZoneFocus(), &b);
}

TEST(OriscaEditor, StateRecordPartsAndPageKeeping)
{
    EditorRig t;
    Group& g = t.rig.NewGroup();
    t.rig.NewZone(g);
    Editor& e = t.Make();
    e.viewFlags = Editor::kMappingFlag;
    e.OnEncode();
    const std::vector<u8> state = StoredState(*t.rig.engine, Editor::GetStateAddress());

    Strova::Array<u8> interfacePart;
    Strova::Data::Encoder encoder(interfacePart);
    e.interface.Encode(encoder);
    const u32 n = interfacePart.GetSize();
    Strova::Array<u8> areaPart;
    Strova::Data::Encoder areaEncoder(areaPart);
    e.paramArea->Encode(areaEncoder);
    ASSERT_EQ(state.size(), n + 1 + 2 + 9 + OriscaX::MapEditor::kStateSize + areaPart.GetSize());
    EXPECT_EQ(std::vector<u8>(state.end() - areaPart.GetSize(), state.end()),
              std::vector<u8>(areaPart.GetData(), areaPart.GetData() + areaPart.GetSize()))
        << "the parameter area's part ends the record";
    EXPECT_EQ(state[n], Editor::kMappingFlag);
    EXPECT_EQ(state[n + 1] | state[n + 2] << 8, 0) << "group view: no pads, no audition";
    EXPECT_EQ(state[n + 3 + 9], 1) << "the map editor's page byte: Zone";

    // An ordinary reload keeps the page shown; a restore takes the stored flags.
    e.viewFlags = 0;
    Decode(e, 0);
    EXPECT_EQ(e.viewFlags, 0) << "the page shown (Edit) survives";
    e.viewFlags = Editor::kMappingFlag;
    Decode(e, 0);
    EXPECT_EQ(e.viewFlags, Editor::kMappingFlag);
    e.viewFlags = 0;
    Decode(e, 1);
    EXPECT_EQ(e.viewFlags, Editor::kMappingFlag) << "a restore takes the stored byte whole";
}

TEST(OriscaEditor, APadGroupWithoutZonesShowsTheGroupViewButStoresNoRootKey)
{
    EditorRig t;
    t.rig.NewGroup(L"Pad 01 / 01");
    Editor& e = t.Make();
    Decode(e, 1);
    EXPECT_TRUE(e.viewFlags & Editor::kGroupsFlag);
    EXPECT_TRUE(e.groupView->PadsEnabled());
    EXPECT_TRUE(StoredRoot(*t.rig.engine).empty());
}

TEST(OriscaEditor, APadGroupWithAZoneStoresItsLowKeyAsRootKey)
{
    EditorRig t;
    Group& pad = t.rig.NewGroup(L"Pad 01 / 01");
    t.rig.NewZone(pad, 48, 1, 48);
    Editor& e = t.Make();
    e.OnReset();
    EXPECT_TRUE(e.viewFlags & Editor::kGroupsFlag);
    EXPECT_EQ(StoredRoot(*t.rig.engine), std::vector<u8>{48});
}

TEST(OriscaEditor, LoopButtonTogglesLoopingOfTheSelectedZones)
{
    EditorRig t;
    Group& g = t.rig.NewGroup();
    Zone& z = t.rig.NewZone(g);
    Editor& e = t.Make();
    Press(e.loopButton);
    EXPECT_TRUE(z.LoopEnabled());
    EXPECT_EQ(NewestStep(*t.rig.network), L"Enable Loop");
    Press(e.loopButton);
    EXPECT_FALSE(z.LoopEnabled());
    EXPECT_EQ(NewestStep(*t.rig.network), L"Disable Loop");
}

// Once no zone is shown the display is empty again, and its markers are those of a fresh
// editor: an undone open leaves no trim end out past the empty display.
TEST(OriscaEditor, AnUndoneOpenLeavesTheMarkersOfAnEmptyDisplay)
{
    EditorRig t;
    t.rig.NewGroup();
    Editor& e = t.Make();
    e.OnUpdate();
    const auto fresh = e.markers->GetRange(false);
    ASSERT_TRUE(e.OnOpen(t.rig.FileSample(L"kick.wav", 500).GetName().GetView()));
    Tick();
    e.OnUpdate();
    ASSERT_EQ(Strova::Get<1>(e.markers->GetRange(false)), 500.0);
    t.rig.network->Undo();
    Tick();
    e.OnUpdate();
    ASSERT_EQ(e.interface.GetSelectedZones().size, 0u);
    EXPECT_EQ(Strova::Get<0>(e.markers->GetRange(false)), Strova::Get<0>(fresh));
    EXPECT_EQ(Strova::Get<1>(e.markers->GetRange(false)), Strova::Get<1>(fresh));
}

// A right press on the editor's toggle buttons is no click: it changes nothing (and travels
// on to the slot's menu); a left press toggles.
TEST(OriscaEditor, OnlyALeftPressTogglesTheGroupViewAndTheLoop)
{
    EditorRig t;
    Zone& z = t.rig.NewZone(t.rig.NewGroup());
    Editor& e = t.Make();
    const auto groupsShown = [&] { return (e.viewFlags & Editor::kGroupsFlag) != 0; };
    const auto loops = [&] { return z.LoopEnabled(); };
    struct Case
    {
        const char* name;
        RAZ::Object& button;
        std::function<bool()> state;
    } cases[] = {{"groups button", e.groupsButton, groupsShown}, {"loop button", e.loopButton, loops}};
    for (Case& c : cases)
    {
        const bool before = c.state();
        const u32 steps = Steps(*t.rig.network);
        Press(c.button, true);
        EXPECT_EQ(c.state(), before) << "a right press on the " << c.name << " toggled it";
        EXPECT_EQ(Steps(*t.rig.network), steps) << c.name;
        Press(c.button);
        EXPECT_NE(c.state(), before) << "a left press on the " << c.name;
        Press(c.button, true);
        EXPECT_NE(c.state(), before) << "a right press on the " << c.name << " toggled it back";
    }
}

// The name over the waveform: "No Sample" without one, after the 20-point button that finds
// it, with room for its text.
TEST(OriscaEditor, TheSamplesNameHasTheSheetsRoom)
{
    EditorRig t;
    Editor& e = t.Make();
    Strova::RAZ::Detail::UpdateNow(e);
    const float scale = Strova::RAZ::Detail::CompiledStyle(e.sampleDisplay.GetStyle()).scale;
    const auto size = [](const Strova::RAZ::Object& o) { return std::pair(o.GetRect().size.width, std::abs(o.GetRect().size.height)); };
    DSP::SampleDisplay::NameDisplay& name = *e.nameDisplay;
    EXPECT_EQ(std::wstring(name.text->value.GetData(), name.text->value.GetSize()), L"No Sample");
    EXPECT_EQ(size(*name.locateButton), std::pair(20.0f * scale, 20.0f * scale));
    EXPECT_GE(size(*name.label).first, 40.0f * scale) << "the label is narrower than its text";
    EXPECT_EQ(size(*name.label).second, 20.0f * scale);
}
// The waveform's zoom bar: a strip along the display's foot with the zoom hint, under the
// pointer where it lies (the loop button stands above it), and a drag across it zooms in.
TEST(OriscaEditor, TheWaveformsZoomBarRunsAlongItsFootAndZoomsTheView)
{
    namespace RAZ = Strova::RAZ;
    EditorRig t;
    t.rig.NewZone(t.rig.NewGroup());
    Editor& e = t.Make();
    e.SetRect(RAZ::Rect(0.0f, 0.0f, 1000.0f, 800.0f));
    const auto layOut = [&e] {
        RAZ::Core::Context access;
        RAZ::Core::Object::BringUpToDate(e);
    };
    layOut();
    const auto upright = [](RAZ::Rect r) {
        if (r.size.height < 0.0f) r.origin.y += r.size.height, r.size.height = -r.size.height;
        return r;
    };
    DSP::SampleDisplay& display = e.sampleDisplay;
    RAZ::Object& bar = *display.bar[0];
    ASSERT_NE(&bar, &RAZ::Detail::GetNullViewBar());
    const float scale = RAZ::Detail::CompiledStyle(display.GetStyle()).scale;
    const RAZ::Rect at = upright(RAZ::GetAbsRect(bar)), whole = upright(RAZ::GetAbsRect(display));
    EXPECT_EQ(at.size.height, 18.0f * scale);
    EXPECT_EQ(at.size.width, whole.size.width);
    EXPECT_EQ(at.origin.x, whole.origin.x);
    EXPECT_EQ(at.origin.y + at.size.height, whole.origin.y + whole.size.height);
    EXPECT_EQ(Tessaline::GetHint(bar), Tessaline::HintFile::Retrieve(L"tessaline-hints.txt").Find(Strova::Key("WaveformZoombar")));

    // On "Mapping" the loop button shows over the display's lower left corner, clear of the bar.
    e.viewFlags = Editor::kMappingFlag;
    e.Update();
    layOut();
    const RAZ::Rect loop = upright(RAZ::GetAbsRect(e.loopButton));
    EXPECT_LE(loop.origin.y + loop.size.height, at.origin.y);
    for (const float x : {at.origin.x + 4.0f, at.origin.x + at.size.width / 2})
        EXPECT_TRUE(PressReaches(e, bar, RAZ::Point(x, at.origin.y + at.size.height / 2))) << "a press at x " << x << " misses the bar";

    // Ten points up across the bar: the whole sample's range times length / (length + 80).
    RAZ::ViewCoordinates& view = display.GetView();
    const float whole_range = view.GetViewRange().width;
    ASSERT_EQ(whole_range, 1000.0f) << "the whole sample in view";
    ASSERT_EQ(bar.OnMouseClick(0), RAZ::Core::kMouseCaptureIncremental);
    bar.OnMouseDrag(RAZ::Point(0.0f, -10.0f));
    const float zoomed = whole_range * at.size.width / (at.size.width + 80.0f);
    EXPECT_NEAR(view.GetViewRange().width, zoomed, 0.01f);
    layOut();
    bar.OnMouseRelease();
    EXPECT_NEAR(view.GetViewRange().width, zoomed, 0.01f) << "the release keeps the zoom";
}

} // namespace OriscaEditorTest
