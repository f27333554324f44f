// The slicer editor on a real engine: its tables and texts, the polled strip and header, the
// popups' choices, the drum map's focus and the saved view state.
#include "app/editor_init.h"
#include "app/zirv/slice_markers.h"
#include "app/zirv/tests/editor_fixture.h"
#include "engine/values.h"
#include "quib/interface_slot.h"
#include "strova/glx/standard_messages.h"
#include "strova/data/encoder.h"
#include "strova/file/stream.h"
#include "sampler/global.h"
#include "sampler/group_impl.h"
#include "sampler/voice_pool.h"
#include "strova/file/path.h"
#include "testing/tool_runner.h"

#include <filesystem>
#include "zirv/slice_transactions.h"

namespace
{
using namespace ZirvEditorTest;

// The empty subclass only gives these tests their suite name. The fixture starts the slicer in
// SetUp but loads no loop and builds no editor, so a test calls Load and then Open or LayOut
// itself.
class ZirvEditor : public EditorFixture
{
};

// Everything here is static functions and constant tables, so neither Load nor Open is needed.
TEST_F(ZirvEditor, TablesAndTimeTexts)
{
    // One decimal is kept: 12.34 prints as 12.3, and zero still prints its decimal.
    EXPECT_EQ(W(Zirv::Editor::MsToString(12.34f)), L"12.3 ms");
    EXPECT_EQ(W(Zirv::Editor::MsToString(0.0f)), L"0.0 ms");
    // The parser goes by the unit in the text, so 1.5 seconds come back as 1500 milliseconds.
    EXPECT_FLOAT_EQ(Tessaline::Engine::StringToMilliseconds(Array<wchar_t>(MakeView(L"1.5 sec"))), 1500.0f);
    EXPECT_EQ(std::size(Zirv::kGridOptions), 9u);
    EXPECT_EQ(std::size(Zirv::kSplitOptions), 9u);
    // Indexes 0 to 2 are placeholders without text. The real splits begin at index 3 with "2" and
    // end at index 8 with "64", so code that offers splits has to skip the first three.
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(Zirv::kSplitOptions[i].size, 0u) << i;
    EXPECT_EQ(W(Zirv::kSplitOptions[3]), L"2");
    EXPECT_EQ(W(Zirv::kSplitOptions[8]), L"64");
    EXPECT_EQ(W(Zirv::kGridOptions[6]), L"1/16");
    EXPECT_EQ(W(Zirv::kChokeGroups[0]), L"OFF");
    // A power of two is exact in a float, so plain equality is enough here.
    EXPECT_EQ(Zirv::kQ[1], 1.0f / 65536.0f);
}

TEST_F(ZirvEditor, StartsOnMarkerWithTrackOffAndIsTheSlicersEditor)
{
    // One second at 44.1 kHz in four equal slices of 11025 frames. Several tests below use the
    // same cut.
    Load(44100, {0, 11025, 22050, 33075});
    Open();
    EXPECT_EQ(editor->GetFlags(), 16826449u);
    EXPECT_FALSE(editor->track);
    EXPECT_EQ(editor->tab, Zirv::Editor::kTabMarker);
    EXPECT_TRUE(Selected(editor->tabs[1]));
    EXPECT_FALSE(Selected(editor->tabs[0]) || Selected(editor->tabs[2]));
    // The addresses are compared: the focus has to be this very group, not one that looks like it.
    EXPECT_EQ(editor->selection.GetFocusGroup(), &GroupAt(0));
    // The Marker view shows the focused slice's frames.
    EXPECT_EQ(editor->startField.editor->GetValue(), 0.0f);
    // The end field shows the last frame of the slice, not the one after it: 0 + 11025 - 1 =
    // 11024.
    EXPECT_EQ(editor->endField.editor->GetValue(), 11024.0f);
    EXPECT_EQ(W(RAZ::GetText(editor->sliceModePopup)), L"Detect");
    // In Detect mode the option box holds the sensitivity control as its child.
    EXPECT_EQ(&editor->sensitivityBox.GetParent(), &editor->optionBox);

    // The next line calls through this pointer, so a null has to end the test here.
    ASSERT_NE(Tessaline::GetModuleViewServices().createZirvEditor, nullptr);
    Reference<Strova::Object> made(&Tessaline::GetModuleViewServices().createZirvEditor(*engine, UnusedInstance()));
    EXPECT_TRUE(made->Is<Zirv::Editor>());
}

// The Trim, Marker and Loop tabs run from the bar's start and Track floats at its end: the bar
// is wide enough that none of the four covers another, and each stays inside the bar.
TEST_F(ZirvEditor, TheTabsAndTrackSitSideBySideInsideTheirBar)
{
    Load(1000);
    // The rectangles below mean something only after LayOut, which gives the editor its 800 by 600
    // and updates it. Open alone sets no rectangle.
    LayOut();
    const RAZ::Object* items[] = {&editor->tabs[0], &editor->tabs[1], &editor->tabs[2], &editor->trackButton};
    // Positions are compared with the bar's width, with half a pixel of slack for rounding in the
    // layout.
    const float bar = editor->tabBar.GetRect().size.width;
    for (u32 i = 0; i < 4; ++i)
    {
        const RAZ::Rect r = items[i]->GetRect();
        EXPECT_GT(r.size.width, 0.0f) << i;
        EXPECT_GE(r.origin.x, 0.0f) << i;
        EXPECT_LE(r.origin.x + r.size.width, bar + 0.5f) << i << " leaves the bar";
        // Taking only j below i compares each pair once, six pairs for the four items.
        for (u32 j = 0; j < i; ++j)
        {
            const RAZ::Rect q = items[j]->GetRect();
            // Two items are apart when either one ends before the other begins. Both orders are
            // accepted, so the check does not depend on where Track floats. Only the horizontal
            // extent is compared.
            EXPECT_TRUE(q.origin.x + q.size.width <= r.origin.x + 0.5f || r.origin.x + r.size.width <= q.origin.x + 0.5f)
                << i << " covers " << j << ": " << q.origin.x << "+" << q.size.width << " and " << r.origin.x << "+"
                << r.size.width;
        }
    }
}

// The tab bar and the four cells the sections hold first make one strip of 28 pixels, on
// every tab, with whatever the tab puts in its cells.
TEST_F(ZirvEditor, TheStripIsOneRowOf28OnEveryTab)
{
    Load(1000, {0, 500});
    LayOut();
    const RAZ::Object* cells[] = {&editor->tabBar, &editor->positionRow, &editor->optionRow, &editor->tempoRow,
                                  editor->exportButton.Get()};
    for (u8 tab = 0; tab < 3; ++tab)
    {
        // Writing the field only stores the tab. The cells are looked at after Refresh, which lets
        // the editor follow the new value and lays it out again.
        editor->tab = tab;
        Refresh();
        for (u32 i = 0; i < std::size(cells); ++i)
            EXPECT_EQ(cells[i]->GetRect().size.height, 28.0f) << "tab " << int(tab) << ", cell " << i;
    }
}

// The footer's matrix lays the focused slice's modulations side by side in its one row,
// without their switch and remove buttons, and "ADD" after them.
TEST_F(ZirvEditor, TheMatrixRowsLieSideBySideInTheFooter)
{
    Load(1000);
    // This first editor is here for its selection, which AddModulator needs. LayOut below calls
    // Open again and replaces it, while the modulations stay with the engine and show up in the
    // new editor.
    Open();
    Sampler::AddModulator(editor->selection, Sampler::kSrcLfo[0], Key());
    Sampler::AddModulator(editor->selection, Sampler::kSrcModEnv[0], Key());
    LayOut();
    Refresh();
    std::vector<RAZ::Rect> boxes;
    for (RAZ::Core::Object* o = editor->matrixView.GetContent().GetFirstChild(); o; o = o->GetNextSibling())
    {
        auto& item = static_cast<RAZ::Object&>(*o);
        // The footer is a child of the same content but no Connection, so the cast gives null for
        // it. It skips the button check, yet its box is still collected.
        if (auto* row = dynamic_cast<Sampler::MatrixView::Connection*>(&item))
        {
            EXPECT_FALSE(row->enable.IsLinked() || row->remove.IsLinked()) << "row " << boxes.size();
        }
        boxes.push_back(item.GetRect());
    }
    ASSERT_EQ(boxes.size(), 3u) << "two rows and the footer with ADD";
    for (size_t i = 1; i < boxes.size(); ++i)
    {
        EXPECT_EQ(boxes[i].origin.y, boxes[0].origin.y) << i;
        // Boxes are taken in child order, so each one has to start at or after the end of the one
        // before it, which also puts the footer with ADD last.
        EXPECT_GE(boxes[i].origin.x, boxes[i - 1].origin.x + boxes[i - 1].size.width) << i;
    }
}

TEST_F(ZirvEditor, AllIsSelectedOnlyForEverySliceOfSeveral)
{
    Load(1000);
    Open();
    // The one slice is already selected here, so the whole loop is covered and the button still
    // has to stay off.
    EXPECT_EQ(editor->selection.GetSize(), 1u);
    EXPECT_FALSE(Selected(editor->allButton)) << "a single-slice loop never selects All";

    // The loop is replaced under the open editor, which has to pick up the two new slices on
    // Refresh.
    Load(1000, {0, 500});
    Refresh();
    editor->selection.SelectAll();
    Refresh();
    EXPECT_TRUE(Selected(editor->allButton));
    // With one of two slices left selected the button must go off again.
    editor->selection.Deselect(GroupAt(1));
    Refresh();
    EXPECT_FALSE(Selected(editor->allButton));
}

// The Key button names the key that plays the focused slice, handed out from the root key or
// learned; only a learned one selects it and brings Clear.
TEST_F(ZirvEditor, TheKeyButtonNamesTheKeyOfTheFocusedSlice)
{
    Load(44100, {0, 11025, 22050, 33075});
    // The root key is the key of slice 0 and the others count up from it, so slice 2 gets 36 + 2 =
    // 38.
    engine->SetRootKey(36);
    Open();
    struct Case
    {
        u32 slice;
        bool learn;
        // Slice 3 would get 39 from the root key, so 70 can only come from the learned note. It is
        // the last case because a learned note stays on the engine for the cases after it.
        u32 key;
    } cases[] = {{0, false, 36}, {2, false, 38}, {3, true, 70}};
    for (const Case& c : cases)
    {
        if (c.learn) engine->SetNote(GroupAt(c.slice), u16(c.key));
        editor->selection.SetFocus(GroupAt(c.slice));
        Refresh();
        // The expected text comes from the shared note name function, so the test does not fix how
        // a note is spelled.
        EXPECT_EQ(W(RAZ::GetText(editor->keyButton)), W(Tessaline::NoteNumberToText(c.key))) << c.slice;
        EXPECT_EQ(Selected(editor->keyButton), c.learn) << c.slice;
        EXPECT_EQ(editor->clearButton.IsLinked(), c.learn) << c.slice;
    }
}

TEST_F(ZirvEditor, PlayModeHidesTrackAndChokeAndStopsTheClock)
{
    Load(1000, {0, 500});
    // The choke popup needs Poly as well as MIDI mode, so Poly is on before the first look at it.
    engine->EnablePoly(true);
    Open();
    editor->track = true;
    Refresh();
    EXPECT_FALSE(Hidden(editor->trackButton));
    EXPECT_FALSE(Hidden(editor->chokePopup));
    EXPECT_TRUE(Selected(editor->midi));
    EXPECT_TRUE(editor->options & 0x02) << "the clock runs while tracking in MIDI mode";

    // Poly and the track flag are left as they were, so the hidden controls and the stopped clock
    // below come from the mode alone.
    engine->SetMode(1 | 2);
    Refresh();
    EXPECT_TRUE(Selected(editor->play));
    EXPECT_FALSE(Selected(editor->midi));
    EXPECT_TRUE(editor->play.CheckState(Key("Pause")));
    EXPECT_TRUE(Hidden(editor->trackButton));
    EXPECT_TRUE(Hidden(editor->chokePopup));
    EXPECT_FALSE(editor->options & 0x02);

    // Leaving play mode and turning Poly off together separates the two conditions: Track comes
    // back with the mode alone, while the choke popup stays hidden for want of Poly.
    engine->SetMode(0);
    engine->EnablePoly(false);
    Refresh();
    EXPECT_FALSE(Hidden(editor->trackButton));
    EXPECT_TRUE(Hidden(editor->chokePopup)) << "the choke popup shows only with Poly on";
}

TEST_F(ZirvEditor, TheTimeFieldFollowsTheTail)
{
    Load(44100);
    Open();
    {
        // The inner block ends the transaction before Refresh, so the editor is read after the
        // step is complete.
        Zirv::Engine::Transaction step(*engine, MakeView(L"Enable Tail"));
        engine->EnableTail(GroupAt(0), false);
    }
    Refresh();
    // The key and the hint change together: 4 goes with FadeOut while the tail is off, 5 with
    // TailLength while it is on.
    EXPECT_EQ(editor->timeKey, 4u);
    EXPECT_EQ(W(editor->timeHint), L"FadeOut");
    EXPECT_FALSE(Selected(editor->tailButton));
    const Zirv::Engine::Slice* slice = Zirv::GetSlice(engine->GetSlices(), GroupAt(0));
    ASSERT_NE(slice, nullptr);
    EXPECT_EQ(editor->timeField.editor->GetValue(), slice->fadeOut);
    {
        Zirv::Engine::Transaction step(*engine, MakeView(L"Enable Tail"));
        engine->EnableTail(GroupAt(0), true);
    }
    Refresh();
    EXPECT_EQ(editor->timeKey, 5u);
    EXPECT_EQ(W(editor->timeHint), L"TailLength");
    EXPECT_TRUE(Selected(editor->tailButton));
    // The slice is looked up again after the edit instead of trusting the pointer taken before it.
    slice = Zirv::GetSlice(engine->GetSlices(), GroupAt(0));
    ASSERT_NE(slice, nullptr);
    EXPECT_EQ(editor->timeField.editor->GetValue(), slice->tailLength);
    // If both lengths were equal, the field checks could not tell which of the two is shown.
    EXPECT_NE(slice->tailLength, slice->fadeOut);
}

TEST_F(ZirvEditor, TheLoopViewShowsTheLoopRegionOnlyWhenUnlinked)
{
    Load(1000, {0, 500});
    Open();
    editor->tab = Zirv::Editor::kTabLoop;
    {
        Zirv::Engine::Transaction step(*engine, MakeView(L"Set Loop"));
        engine->SetLoopFlag(GroupAt(0), Zirv::Engine::kLoopOn, true);
    }
    Refresh();
    EXPECT_TRUE(Selected(editor->loopEnable));
    EXPECT_FALSE(Selected(editor->loopUnlink));
    EXPECT_EQ(editor->startField.editor->GetValue(), 0.0f);
    // While the loop is linked, the fields show the slice's own bounds and are disabled. The first
    // slice covers frames 0 to 499.
    EXPECT_EQ(editor->endField.editor->GetValue(), 499.0f);
    EXPECT_TRUE(editor->startField.editor->CheckState(RAZ::Object::kDisabled));

    Reference<Zirv::Engine::SliceTransaction, false> loopEdit =
        Zirv::Engine::SliceTransaction::Create(GroupAt(0), Zirv::Engine::SliceTransaction::kLoop);
    loopEdit->SetValue(DSP::Integral32(s32(100)), DSP::Integral32(s32(200)));
    // Dropping the reference lets go of the range edit before the next transaction opens.
    loopEdit = nullptr;
    {
        Zirv::Engine::Transaction step(*engine, MakeView(L"Unlink Loop"));
        engine->SetLoopFlag(GroupAt(0), Zirv::Engine::kLoopRange, true);
    }
    Refresh();
    const Zirv::Engine::Slice* slice = Zirv::GetSlice(engine->GetSlices(), GroupAt(0));
    ASSERT_NE(slice, nullptr);
    // The first element is a bit mask and kLoopRange is a bit number, hence the shift.
    ASSERT_TRUE(slice->loop.Get<0>() & (1u << Zirv::Engine::kLoopRange));
    EXPECT_TRUE(Selected(editor->loopUnlink));
    // The fields are compared with the range the slice really holds, not with the 100 and 200
    // passed in above.
    EXPECT_EQ(editor->startField.editor->GetValue(), float(slice->loop.Get<1>()));
    // The third element is a length, so the last frame is start + length - 1; a start of 100 with
    // 50 frames would show 149.
    EXPECT_EQ(editor->endField.editor->GetValue(), float(slice->loop.Get<1>() + slice->loop.Get<2>() - 1));
    EXPECT_FALSE(editor->startField.editor->CheckState(RAZ::Object::kDisabled));
}

TEST_F(ZirvEditor, HoveringTheTrimShowsTheTrimView)
{
    Load(1000, {0, 500});
    Open();
    editor->tab = Zirv::Editor::kTabLoop;
    RAZ::Event enter(RAZ::Keys::kMouseEnter);
    // The message is handed straight to the display with the trim markers as its sender, so no
    // window or pointer is needed.
    editor->sliceDisplay.OnMessage(*editor->sliceDisplay.trimMarkers, enter);
    Refresh();
    EXPECT_TRUE(Selected(editor->tabs[0]));
    // The focused slice ends at 499, so 999 shows that the field has moved to the trim of the
    // whole 1000 frames.
    EXPECT_EQ(editor->endField.editor->GetValue(), 999.0f);
    RAZ::Event leave(RAZ::Keys::kMouseLeave);
    editor->sliceDisplay.OnMessage(*editor->sliceDisplay.trimMarkers, leave);
    Refresh();
    EXPECT_TRUE(Selected(editor->tabs[2]));
}

TEST_F(ZirvEditor, PopupChoices)
{
    Load(44100, {0, 11025, 22050, 33075});
    Open();
    // The grid popup in split mode splits into equal parts; its empty entries name no split.
    Zirv::OnPopupChoice(*editor, editor->sliceModePopup, 2);
    EXPECT_EQ(engine->GetSliceSettings().mode, 2u);
    // Both counts are taken after the switch to split mode, so they isolate the choice that
    // follows.
    const u32 before = engine->GetSlices().slices.GetSize();
    const u32 steps = Steps();
    // The menu lists the options the mode offers, by menu index; past them nothing happens.
    const Zirv::Engine::SliceSettingsView offered = engine->GetSliceSettings();
    // Valid menu indexes run from 0 to gridCount - 1, so this is the first one past the end. It
    // must leave neither an undo step nor a new cut.
    Zirv::OnPopupChoice(*editor, editor->optionPopup, offered.gridCount);
    EXPECT_EQ(Steps(), steps);
    EXPECT_EQ(engine->GetSlices().slices.GetSize(), before);
    // Starting at gridCount means "not found", which the assertion after the loop catches before
    // the value is used as a choice.
    u32 four = offered.gridCount;
    for (u32 i = 0; i < offered.gridCount; ++i)
    {
        // The entries are indexes into kSplitOptions, where the first three have no text.
        EXPECT_GE(u32(offered.grids[i]), 3u) << "no empty split entry is offered";
        if (offered.grids[i] == 4) four = i;
    }
    ASSERT_LT(four, offered.gridCount);
    // The popup takes the position in the offered menu, not the table index. If the menu held 3,
    // 4, 5, option 4 would be choice 1.
    Zirv::OnPopupChoice(*editor, editor->optionPopup, four);
    EXPECT_EQ(engine->GetSliceSettings().grid, 4u);
    EXPECT_EQ(engine->GetSlices().slices.GetSize(), 4u) << "split option 4 gives four equal parts";
    Refresh();
    EXPECT_EQ(W(RAZ::GetText(editor->optionPopup)), L"4");

    // "Grid" slices on the current grid.
    Zirv::OnPopupChoice(*editor, editor->sliceModePopup, 1);
    EXPECT_EQ(engine->GetSliceSettings().mode, 1u);
    Refresh();
    // No grid is picked after the switch. The text now comes from the grid table, so it reads as a
    // note length and not as a number of parts.
    EXPECT_EQ(W(RAZ::GetText(editor->optionPopup)), L"1/4");

    // The output goes to every selected slice in one step.
    editor->selection.SelectAll();
    Zirv::OnPopupChoice(*editor, editor->outputPopup, 3);
    EXPECT_EQ(LastStep(), L"Set Output");
    for (u32 i = 0; i < engine->GetSlices().slices.GetSize(); ++i)
        EXPECT_EQ(GroupAt(i).GetOutput(), 3u) << i;
}

TEST_F(ZirvEditor, TheDrumMapKeyFocusesItsSlice)
{
    Load(1000, {0, 250, 500, 750});
    Open();
    const u16 id = GroupAt(2).id;
    // The focus is set on the engine's drum map, and the open editor has to follow at once,
    // without a Refresh.
    Quib::FindInterface<Tessaline::Engine::iDrumMap>(*engine)->SetFocus(Key(u32(id)));
    EXPECT_EQ(editor->selection.GetFocusGroup(), &GroupAt(2));
    // Slice ids are 16 bits wide, so a key with its upper half set equals none of them. The focus
    // is on slice 2 before the call, which makes the fall back to the first visible.
    Zirv::FollowDrumMapKey(editor->selection, Key(0xABCD0000u | 0x7777u));
    EXPECT_EQ(editor->selection.GetFocusGroup(), &GroupAt(0)) << "a key no slice has focuses the first";
}

TEST_F(ZirvEditor, TheStateKeepsTrackAndTabUnderItsKey)
{
    Load(1000, {0, 500});
    Open();
    editor->track = true;
    editor->tab = Zirv::Editor::kTabLoop;
    editor->OnEncode();
    Strova::Object* found = nullptr;
    // OnEncode leaves the state in the engine's metadata, filed under the byte array type and this
    // key, so it outlives the editor.
    engine->GetMetaData().OnQueryObject(Address(File::ByteArray::GetTypeIndex(), Key("Zirv/Editor")), found);
    ASSERT_NE(found, nullptr);
    const Array<u8>& bytes = static_cast<File::ByteArray&>(*found).GetValue();
    // Track and tab are the last two bytes, in that order. The assertion keeps the two
    // subtractions below from wrapping around.
    ASSERT_GE(bytes.GetSize(), 2u);
    EXPECT_EQ(bytes[bytes.GetSize() - 2], 1u);
    EXPECT_EQ(bytes[bytes.GetSize() - 1], 2u);

    // A new editor starts with Track off and on the Marker tab, so the values checked next can
    // only come from the stored bytes.
    editor.reset();
    Open();
    EXPECT_TRUE(editor->OnDecode(0));
    EXPECT_TRUE(editor->track);
    EXPECT_EQ(editor->tab, Zirv::Editor::kTabLoop);

    // Another state version restores only the display's view.
    editor.reset();
    Open();
    u32 version = 2;
    // The scope lasts to the end of the test, so the decode below runs under version 2. It still
    // answers true, but Track and tab keep their starting values.
    Zirv::Editor::StateVersionScope scope(version);
    EXPECT_TRUE(editor->OnDecode(0));
    EXPECT_FALSE(editor->track);
    EXPECT_EQ(editor->tab, Zirv::Editor::kTabMarker);
}

TEST_F(ZirvEditor, WithoutAStateDecodeAnswersFalseAndTheFileTypesEndWithThePatch)
{
    Load(1000);
    Open();
    EXPECT_FALSE(editor->OnDecode(0));
    const Tessaline::Editor::FileTypes types = editor->GetSupportedFileTypes();
    ASSERT_GT(types.GetSize(), 1u);
    EXPECT_EQ(W(types[types.GetSize() - 1]), L"zi");
    // The list is the sample formats followed by one more entry, the patch's own extension.
    EXPECT_EQ(types.GetSize(), DSP::Sample::GetFormats().GetSize() + 1);
}
TEST_F(ZirvEditor, TrackFollowsTheSliceStartedLast)
{
    Load(4000, {0, 1000, 2000});
    Open();
    editor->track = true;
    Refresh();
    // Following happens on the clock, so the rest of the test is pointless unless it runs.
    ASSERT_TRUE(editor->options & 0x02);
    // A slice added now is the engine's last played; its voice is the newest in the ring.
    Sampler::Group& played = engine->AddSlice(2500, false);
    ASSERT_EQ(engine->GetLastPlayed(), &played);
    Sampler::VoicePool& voices = engine->GetVoiceManager();
    ASSERT_GT(voices.GetRingSize(), 0u);
    // No audio runs here, so a sounding voice is put together by hand: block 0 belongs to the
    // added slice, its lane 1 is marked busy, and the ring's first slot points at that lane's
    // voice.
    Sampler::VoiceBlock& block = voices.GetBlock(0);
    block.group = static_cast<Sampler::GroupImpl*>(&played);
    block.laneBusy[1] = -1;
    voices.ring[0] = &block.voices[1];
    // A count of one makes slot 0 the newest entry in the ring.
    voices.voiceCounter = 1;
    editor->OnClock(0.016f);
    EXPECT_EQ(editor->selection.GetFocusGroup(), &played);

    // A lane no longer in use moves nothing.
    editor->selection.SetFocus(GroupAt(0));
    // The added slice is still in the voice's block, but with the lane idle the clock must leave
    // the focus on slice 0.
    block.laneBusy[1] = 0;
    editor->OnClock(0.016f);
    EXPECT_EQ(editor->selection.GetFocusGroup(), &GroupAt(0));
    // The handmade voice is taken out again so that stopping the slicer does not come across it.
    block.group = nullptr;
    voices.ring[0] = nullptr;
    voices.voiceCounter = 0;
}

TEST_F(ZirvEditor, TheExportCollectorKeepsEachPathAndLeavesAnEmptyFile)
{
    Array<Array<wchar_t>> files;
    const Array<wchar_t> first = home.Wide("slice 1.wav"), second = home.Wide("slice 2.wav");
    Zirv::CollectExportFile(files, first.GetView());
    Zirv::CollectExportFile(files, second.GetView());
    ASSERT_EQ(files.GetSize(), 2u);
    EXPECT_EQ(W(files[1]), W(second));
    for (const char* name : {"slice 1.wav", "slice 2.wav"})
    {
        // Collecting a path creates the file too, although no sound has been written to it yet.
        EXPECT_TRUE(std::filesystem::exists(home.Native(name))) << name;
        EXPECT_EQ(std::filesystem::file_size(home.Native(name)), 0u) << name;
    }
}
TEST_F(ZirvEditor, ASavedPatchBringsTrackAndTheLoopTabBack)
{
    Load(1000, {0, 500});
    Open();
    editor->track = true;
    editor->tab = Zirv::Editor::kTabLoop;
    const Array<wchar_t> path = home.Wide("beat.zi");
    // The test never calls OnEncode itself, so saving has to gather the open editor's state. That
    // is why the editor is closed only afterwards.
    ASSERT_TRUE(engine->Save(path.GetView(), false));
    editor.reset();

    // A fresh slicer opening the file, and a fresh editor on it.
    Reference<Zirv::Engine, false> other(&Zirv::Engine::Create(*network));
    other->Attach(network->GetRoot().GetOwnAccess());
    ASSERT_TRUE(other->Open(path.GetView()));
    {
        // The block destroys this editor before its engine is detached.
        Zirv::Editor reopened(*other, UnusedInstance());
        // OnDecode is not called here; Initalise has to bring the saved state back by itself.
        reopened.Initalise(Tessaline::kViewContextNone, 0);
        EXPECT_TRUE(reopened.track);
        EXPECT_EQ(reopened.tab, Zirv::Editor::kTabLoop);
    }
    other->Detach(network->GetRoot().GetOwnAccess());
}
} // namespace

// The pointer finds each control a user clicks at its middle, in every view that shows it.
TEST_F(ZirvEditor, EveryControlTakesAPressAtItsMiddle)
{
    Load(44100, {0, 11025, 22050, 33075});
    GroupAt(0).EnableAmpEnv(true);
    LayOutForThePointer();
    // The loop on: Release and Flip take presses only then.
    Zirv::SetLoopFlag(editor->selection, Zirv::Engine::kLoopOn, true);
    Zirv::Editor::ParamArea& area = *editor->paramArea;
    Zirv::Editor::ExportButton& exports = *editor->exportButton;
    Sampler::VoiceFxView::Sends& aux = area.voiceFxView.GetAuxPage();
    struct View
    {
        const char* name;
        // The two page numbers pick the visible page of the modulators and of the voice effects,
        // since a control on a page that is not shown cannot be found.
        u8 tab, page, effectsPage;
        std::vector<std::pair<const char*, RAZ::Object*>> controls;
    };
    // The tail button is listed twice on purpose: as the tail on the Marker tab and as Release on
    // the Loop tab. The second view also turns both page sets to page 1 to reach the sends.
    const View views[] = {
        {"marker", 1, 0, 0,
         {{"tail", &editor->tailButton}, {"length unlink", &editor->lengthUnlink}, {"time", editor->timeField.editor.Get()},
          {"amp envelope", &area.ampEnvButton}, {"pitch up", &area.incButton}, {"pitch down", &area.decButton},
          {"slice enable", &area.enableButton}, {"export MIDI", &exports.midiButton},
          {"export slices", &exports.sliceButton}, {"export loop", &exports.loopButton},
          {"export options", &exports.options}, {"key", &editor->keyButton}, {"all", &editor->allButton},
          {"track", &editor->trackButton}, {"slice mode", &editor->sliceModePopup}, {"output", &editor->outputPopup}}},
        {"loop", 2, 1, 1,
         {{"loop enable", &editor->loopEnable}, {"loop unlink", &editor->loopUnlink}, {"release", &editor->tailButton},
          {"flip", &editor->loopFlip}, {"modulator 1", &area.indexButtons[0]}, {"modulator 2", &area.indexButtons[1]},
          {"send 1", &aux.strips[0].enable}, {"send 1 output", &aux.strips[0].output},
          {"send 2", &aux.strips[1].enable}, {"send 2 output", &aux.strips[1].output}}},
    };
    for (const View& view : views)
    {
        editor->tab = view.tab;
        area.modulators.pages->SetIndex(view.page);
        area.voiceFxView.pages->SetIndex(view.effectsPage);
        Refresh();
        // Under runs a frame and then only looks up what lies at the middle, so no control is
        // triggered and the state stays the same for the next one. A control covered by another
        // one, or by its own child, gives a different object and fails.
        for (const auto& [name, control] : view.controls)
            EXPECT_EQ(Under(*control), control) << view.name << ": " << name;
    }
}

// Undo and redo of opened loops put other slices in place of the shown ones, or none: the focus
// goes to a slice that is there whenever there is one, and the Marker tab shows it.
TEST_F(ZirvEditor, UndoAndRedoOfOpenedLoopsFocusASliceThatIsThere)
{
    // The loops are made with the sox command line tool, so the test cannot go on without it.
    ASSERT_TRUE(Testing::ExpectTool("sox", "sox"));
    // Four clicks a quarter apart: four slices on detection.
    const auto write = [this](const char* name, u32 frames) {
        const std::string path = home.Native(name);
        // Each click lasts frames / 4 samples and is played once plus three repeats: 11025 x 4 =
        // 44100. The fade out covers all but the first 64 samples, so every quarter starts loud
        // and dies away, which gives detection a clear onset.
        ASSERT_EQ(Testing::RunProgram({"sox", "-D", "-r", "44100", "-n", "-b", "16", "-c", "1", path, "synth", std::to_string(frames / 4) + "s",
                                       "square", "30", "fade", "0", "0", std::to_string(frames / 4 - 64) + "s", "repeat", "3"})
                      .status,
                  0);
    };
    write("first.wav", 44100);
    // The second file is twice as long, so the frame count alone tells which loop is loaded.
    write("next.wav", 88200);
    Reference<File::FileSystem::Locator> disk = File::CreateStandardLocator();
    {
        File::FileSystem::Lock lock(*fileSystem);
        // SetUp attached only the embedded resources; the files written above need a locator for
        // the disk. The lock is released at the end of the block, before the first import.
        disk->Attach(lock, true);
    }
    // A new slicer has no loop and no slice.
    LayOut();
    ASSERT_EQ(engine->GetComponent().groups.GetCount(), 0u);
    // An assertion that fails in here leaves only the lambda, so the test goes on and the text in
    // "when" tells which step went wrong.
    const auto shown = [this](const char* when, u32 frames) {
        EXPECT_EQ(engine->GetSample().GetFrameCount(), frames) << when;
        const Sampler::Group* focus = editor->selection.GetFocusGroup();
        ASSERT_NE(focus, nullptr) << when;
        const Zirv::Engine::Slice* slice = Zirv::GetSlice(engine->GetSlices(), *focus);
        ASSERT_NE(slice, nullptr) << when;
        EXPECT_GT(slice->length, 1u) << when;
        // The fields are checked against the focused slice, so a focus that moved without the
        // Marker tab following would show up here.
        EXPECT_EQ(editor->startField.editor->GetValue(), float(slice->start)) << when;
        EXPECT_EQ(editor->endField.editor->GetValue(), float(slice->start + slice->length - 1)) << when;
    };
    Array<wchar_t> error;
    ASSERT_TRUE(engine->OnImport(home.Wide("first.wav").GetView(), error));
    Refresh();
    ASSERT_GT(engine->GetSlices().slices.GetSize(), 1u);
    shown("first opened", 44100);
    // The focus is moved off the first slice so that the next import takes away a group the editor
    // is pointing at.
    editor->selection.SetFocus(GroupAt(1));
    ASSERT_TRUE(engine->OnImport(home.Wide("next.wav").GetView(), error));
    Refresh();
    shown("next opened", 88200);
    // The second round goes over slices that undo and redo have already removed and restored once.
    for (int round = 0; round < 2; ++round)
    {
        network->Undo();
        Refresh();
        shown("next undone", 44100);
        // Each import is one undo step, so the second undo goes back to the empty slicer, the one
        // state in which a null focus is right.
        network->Undo();
        Refresh();
        EXPECT_EQ(editor->selection.GetFocusGroup(), nullptr) << "no slice to focus";
        network->Redo();
        Refresh();
        shown("first redone", 44100);
        network->Redo();
        Refresh();
        shown("next redone", 88200);
    }
}
