// The slice display: the play cursor against its formula, Apply Trim keeping the later
// slices with their settings, the zoom keys, and the range markers' end-edge edits.
#include "app/zirv/tests/editor_fixture.h"
#include "app/zirv/slice_markers.h"
#include "dsp/views/sample_markers.h"
#include "platform/panels/panels.h"
#include "strova/glx/animation.h"
#include "strova/glx/standard_messages.h"
#include "strova/system/osx/osx_app.h"
#include "strova/glx/log.h"
#include "strova/glx/tree_report.h"
#include "strova/glx/utilities.h"
#include "testing/captured_channel.h"
#include "testing/menu_entries.h"
#include "testing/patience.h"
#include "testing/tool_runner.h"
#include "zirv/slice_transactions.h"

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>

namespace
{
using namespace ZirvEditorTest;
using Zirv::Engine;

class ZirvSliceDisplay : public EditorFixture
{
protected:
    Zirv::SliceDisplay& Display() { return editor->sliceDisplay; }
    void Keys(System::KeyCode key)
    {
        RAZ::KeyDownMsg down(key, false, Flags<u8>());
        Display().OnMessage(Display(), down);
    }
    void RangeEdit(Zirv::SliceDisplay::MarkersX& markers, s32 hit, double start, double length)
    {
        markers.hit = hit;
        RAZ::TransactionMsg begin(RAZ::kTransactionBegin, 0u);
        Display().OnMessage(markers, begin);
        markers.SetRange(false, start, length);
        RAZ::TransactionMsg perform(RAZ::kTransactionPerform, 0u);
        Display().OnMessage(markers, perform);
        RAZ::TransactionMsg end(RAZ::kTransactionEnd, 0u);
        Display().OnMessage(markers, end);
    }
};

TEST_F(ZirvSliceDisplay, ThePlayCursorFollowsTheSlicesVoice)
{
    Load(4000, {0, 1000, 2000, 3000});
    Open();
    // Slice 1 plays from its own frames; slice 2 (its default) with a generated tail, counted from 0.
    {
        Engine::Transaction step(*engine, MakeView(L"Enable Tail"));
        engine->EnableTail(GroupAt(1), false);
    }
    Refresh();
    const Sampler::Group* plain = &GroupAt(1);
    const Sampler::Group* tailed = &GroupAt(2);
    ASSERT_TRUE(Zirv::GetSlice(engine->GetSlices(), *tailed)->flags & Engine::kSliceHasTail);
    // Model: offset + base + min(max(v - base, 0), length), (0, position, length) or (position, 0, length).
    auto model = [](float offset, float base, float length, float v) { return offset + base + std::min(std::max(v - base, 0.0f), length); };
    const float values[] = {0.0f, 500.0f, 1200.0f, 1999.0f, 2600.0f, 9000.0f};
    for (float v : values)
    {
        EXPECT_FLOAT_EQ(Display().CursorPosition(plain, v), model(0.0f, 1000.0f, 1000.0f, v)) << v;
        EXPECT_FLOAT_EQ(Display().CursorPosition(tailed, v), model(2000.0f, 0.0f, 1000.0f, v)) << v;
    }
    EXPECT_EQ(Display().CursorPosition(nullptr, 10.0f), Zirv::SliceDisplay::kHiddenCursor) << "no slice: parked";
    // No voice has started: the cursor is parked.
    Display().OnClock(0.016f);
    EXPECT_EQ(Display().rangeMarkers->position, double(Zirv::SliceDisplay::kHiddenCursor));
}

// The focused slice's markers draw the play cursor always, its own loop region when unlinked
// and a fill over the slice while it loops over its own range.
TEST_F(ZirvSliceDisplay, TheRangeMarkersDrawTheCursorAndTheLoop)
{
    Load(4000, {0, 1000, 2000, 3000});
    LayOut();
    Zirv::SliceDisplay::MarkersX& range = *Display().rangeMarkers;
    auto drawn = [&]
    {
        Refresh();
        DSP::SampleDisplay::Markers::OnAlign(range, range.layoutData);
        return range.renderer->variant;
    };
    constexpr u32 kFill = 1, kCursor = 2, kLoop = 8;
    editor->selection.SetFocus(GroupAt(1));
    range.SetPosition(1500.0);
    EXPECT_EQ(drawn() & (kFill | kCursor | kLoop), kCursor) << "no loop: the cursor alone";
    EXPECT_GT(range.markerStyle->cursorWidth * range.markerStyle->cursorColour.a, 0.0f);

    Zirv::SetLoopFlag(editor->selection, Engine::kLoopOn, true);
    const u32 looped = drawn();
    ASSERT_TRUE(range.CheckState(Key("Looped")));
    EXPECT_EQ(looped & (kFill | kCursor | kLoop), kFill | kCursor) << "looping over itself";

    Zirv::SetLoopFlag(editor->selection, Engine::kLoopRange, true);
    EXPECT_EQ(drawn() & (kFill | kCursor | kLoop), kCursor | kLoop) << "its own loop region";
    const DSP::MarkersCStyle& style = *range.markerStyle;
    EXPECT_GT(style.loopWidth * style.loopColour.a, 0.0f);
    EXPECT_EQ(style.trimWidth, 0.0f) << "the slice markers show the edges";
}

TEST_F(ZirvSliceDisplay, ApplyTrimKeepsTheLaterSlicesWithTheirSettings)
{
    Load(4000, {0, 1000, 2000, 3000});
    {
        Engine::Transaction step(*engine, MakeView(L"Set Choke Group"));
        engine->SetChokeGroup(GroupAt(2), 5);
    }
    Open();
    Reference<DSP::Sample, false> trimmed(new (*Strova::Detail::kStandardAllocator)
                                              DSP::Sample(Array<wchar_t>(MakeView(L"/loops/beat 2.wav")), 44100.0f, 1, 2500));
    const u32 steps = Steps();
    DSP::MarkersTrimMsg message(*trimmed, 1500u, 2500u);
    EXPECT_TRUE(Display().OnMessage(Display(), message));
    EXPECT_EQ(Steps(), steps + 1);
    EXPECT_EQ(LastStep(), L"Apply Trim");
    EXPECT_EQ(&engine->GetSample(), trimmed.Get());
    EXPECT_EQ(Starts(), (std::vector<s32>{0, 500, 1500}));
    const auto& map = engine->GetSlices();
    EXPECT_EQ(map.slices.GetValue(1).chokeGroup, 5u) << "the slice from 2000 keeps its settings at 500";
    EXPECT_EQ(map.slices.GetValue(2).chokeGroup, 0u);
}

TEST_F(ZirvSliceDisplay, UpZoomsToTheTrimInTrimModeAndToTheFocusedSliceOtherwise)
{
    Load(8000, {0, 2000, 4000, 6000});
    LayOut();
    RAZ::AnimationScope still(false);
    const auto& view = Display().sampleDisplay.GetView();
    editor->selection.SetFocus(GroupAt(2));
    Keys(System::kKeyUp);
    RAZ::Detail::UpdateNow(*editor);
    auto covers = [&](float from, float to)
    {
        const float o = view.GetOffset().x, r = view.GetViewRange().width;
        return o <= from && o + r >= to && r < 8000.0f * 0.5f;
    };
    EXPECT_TRUE(covers(4000.0f, 6000.0f)) << view.GetOffset().x << " " << view.GetViewRange().width;
    Keys(System::kKeyDown);
    RAZ::Detail::UpdateNow(*editor);
    EXPECT_FLOAT_EQ(view.GetViewRange().width, 8000.0f);

    // Left and Right move the focus along the slices; the ends hold.
    editor->selection.SetFocus(GroupAt(1));
    Keys(System::kKeyRight);
    EXPECT_EQ(editor->selection.GetFocusGroup(), &GroupAt(2));
    for (int i = 0; i < 3; ++i)
        Keys(System::kKeyLeft);
    EXPECT_EQ(editor->selection.GetFocusGroup(), &GroupAt(0));

    {
        Reference<Engine::TrimTransaction, false> trim = Engine::TrimTransaction::Create(*engine);
        trim->SetValue(1000, 2500);
    }
    editor->tab = Zirv::Editor::kTabTrim;
    Refresh();
    Keys(System::kKeyUp);
    RAZ::Detail::UpdateNow(*editor);
    EXPECT_TRUE(covers(1000.0f, 3500.0f)) << view.GetOffset().x << " " << view.GetViewRange().width;
    EXPECT_LT(view.GetOffset().x + view.GetViewRange().width, 4000.0f);

}

// An editor that opens on the Trim tab (its kept state) hides the slices' layers as a click on
// the tab does: the selected slice and the focused slice's range are not drawn over the trim.
TEST_F(ZirvSliceDisplay, AnEditorOpenedOnTheTrimTabHidesTheSelectionAndTheSliceRange)
{
    Load(4000, {0, 1000, 2000, 3000});
    Open();
    editor->tab = Zirv::Editor::kTabTrim;
    editor->OnEncode();
    editor.reset();
    editor.emplace(*engine, UnusedInstance());
    ASSERT_TRUE(editor->OnDecode(0));
    window->SetContent(*editor);
    laidOut = true;
    editor->SetRect(RAZ::Rect(0, 0, 800, 600));
    RAZ::Detail::UpdateNow(*editor);
    ASSERT_EQ(editor->tab, Zirv::Editor::kTabTrim);
    ASSERT_NE(Display().selectionOverlay.GetSize(), 0u) << "a slice is selected";
    EXPECT_TRUE(Testing::StepUntil([&] { Frame(); },
                                   [&]
                                   {
                                       return RAZ::Detail::IsHidden(Display().selectionOverlay) &&
                                              RAZ::Detail::IsHidden(*Display().rangeMarkers) && Hidden(*Display().markers);
                                   }))
        << "selection " << RAZ::Detail::IsHidden(Display().selectionOverlay) << ", range "
        << RAZ::Detail::IsHidden(*Display().rangeMarkers);
    // Back on the Marker tab they show again.
    editor->tab = Zirv::Editor::kTabMarker;
    Refresh();
    EXPECT_FALSE(RAZ::Detail::IsHidden(Display().selectionOverlay));
    EXPECT_FALSE(RAZ::Detail::IsHidden(*Display().rangeMarkers));
}

TEST_F(ZirvSliceDisplay, TheRangeEndMovesTheNextSliceUnlessTheSliceHasItsOwnLength)
{
    Load(4000, {0, 1000, 2000, 3000});
    Open();
    editor->selection.SetFocus(GroupAt(1));
    Refresh();
    Zirv::SliceDisplay::MarkersX& range = *Display().rangeMarkers;
    RangeEdit(range, DSP::SampleDisplay::Markers::kHitTrimEnd, 1000.0, 1500.0);
    EXPECT_EQ(LastStep(), L"Set Position");
    EXPECT_EQ(Starts(), (std::vector<s32>{0, 1000, 2500, 3000}));

    System::OSX::App::Acquire().m_modifiers = System::kModifierOption;
    RangeEdit(range, DSP::SampleDisplay::Markers::kHitTrimEnd, 1000.0, 900.0);
    System::OSX::App::Acquire().m_modifiers = 0;
    EXPECT_EQ(LastStep(), L"Set Length");
    EXPECT_EQ(Zirv::CalculateBounds(GroupAt(1)).length, 900);
    EXPECT_EQ(Starts(), (std::vector<s32>{0, 1000, 2500, 3000}));

    // The start edge moves the focused slice.
    RangeEdit(range, DSP::SampleDisplay::Markers::kHitTrimStart, 1200.0, 700.0);
    EXPECT_EQ(LastStep(), L"Set Position");
    EXPECT_EQ(Starts(), (std::vector<s32>{0, 1200, 2500, 3000}));

    // The loop range: one step, and one line on the toolkit's channel for the gesture.
    Testing::CapturedChannel captured(RAZ::log);
    RAZ::TransactionMsg begin(RAZ::kTransactionBegin, 1u);
    Display().OnMessage(range, begin);
    for (double start : {1300.0, 1310.0, 1320.0})
    {
        range.SetRange(true, start, 200.0);
        RAZ::TransactionMsg perform(RAZ::kTransactionPerform, 1u);
        Display().OnMessage(range, perform);
    }
    RAZ::TransactionMsg end(RAZ::kTransactionEnd, 1u);
    Display().OnMessage(range, end);
    EXPECT_EQ(LastStep(), L"Set Loop");
    const Engine::Slice* looped = Zirv::GetSlice(engine->GetSlices(), GroupAt(1));
    ASSERT_NE(looped, nullptr);
    EXPECT_EQ(looped->loop.Get<1>(), 1320);
    EXPECT_EQ(looped->loop.Get<2>(), 200);
    EXPECT_EQ(captured.Count("1300"), 1);
    EXPECT_EQ(captured.Count("1310"), 0) << "not a line per step";
}
TEST_F(ZirvSliceDisplay, OverlaysFillWholePixelsAndTheDimOneTheUnplayedTails)
{
    Load(4000, {0, 1003, 2000, 3000});
    {
        Reference<Engine::SliceTransaction, false> length =
            Engine::SliceTransaction::Create(GroupAt(2), Engine::SliceTransaction::kLength);
        length->SetValue(DSP::Integral32(s32(401)), DSP::Integral32(s32(0)));
    }
    LayOut();
    editor->selection.SelectNone();
    editor->selection.SetFocus(GroupAt(1));
    Refresh();
    const float px = Display().sampleDisplay.GetView().GetPixelSize().width;
    ASSERT_FLOAT_EQ(px, 5.0f);
    // Model: floor(p / px) px to ceil((p + l) / px) px.
    const auto selected = Display().selectionOverlay.GetExtents(px);
    ASSERT_EQ(selected.GetSize(), 1u);
    EXPECT_FLOAT_EQ(selected[0].Get<0>(), std::floor(1003.0f / px) * px);
    EXPECT_FLOAT_EQ(selected[0].Get<1>(), std::ceil(2000.0f / px) * px);
    EXPECT_FLOAT_EQ(selected[0].Get<0>(), 1000.0f) << "frame 1003 starts in the pixel from 1000";
    // The dim overlay holds no disabled slice but darkens the 599 frames slice 2 does not play.
    const auto dimmed = Display().dimOverlay.GetExtents(px);
    ASSERT_EQ(dimmed.GetSize(), 1u);
    EXPECT_FLOAT_EQ(dimmed[0].Get<0>(), std::floor(2401.0f / px) * px);
    EXPECT_FLOAT_EQ(dimmed[0].Get<1>(), 3000.0f);
    EXPECT_EQ(Display().dimOverlay.GetSize(), 0u);

    // Hovering: the insert line at the pointer's frame in the bottom strip only, the hovered
    // slice in the highlight overlay.
    Zirv::SliceMarkers& markers = *Display().markers;
    const float h = Display().sampleDisplay.GetView().GetMaxRange().height;
    markers.ShowHover(2517.6f, h * 0.01f);
    EXPECT_FLOAT_EQ(markers.insertX, 2517.0f);
    EXPECT_TRUE(RAZ::HasEntered(markers.insertLine));
    ASSERT_EQ(Display().highlightOverlay.GetSize(), 1u);
    EXPECT_EQ(Display().highlightOverlay.slices[0].Get(), &GroupAt(2));
    markers.ShowHover(3500.0f, h * 0.5f);
    EXPECT_EQ(markers.insertX, Zirv::SliceMarkers::kHiddenInsert);
    EXPECT_EQ(Display().highlightOverlay.slices[0].Get(), &GroupAt(3));
    markers.ShowHover(-100.0f, h * 0.5f);
    EXPECT_EQ(Display().highlightOverlay.GetSize(), 0u) << "left of the trim: no highlight";
}
TEST_F(ZirvSliceDisplay, AnOpenedSampleBecomesTheLoopAndTheEditorAsksForFocus)
{
    Load(1000);
    Open();
    struct Host : RAZ::Object
    {
        bool OnMessage(RAZ::Object&, RAZ::Msg& message) override
        {
            if (message.key == Strova::Key("RequestFocus")) ++requests;
            return true;
        }
        int requests = 0;
    };
    Reference<Host> host(new (*Strova::Detail::kStandardAllocator) Host());
    editor->SetParent(*host);
    Reference<DSP::Sample, false> opened(new (*Strova::Detail::kStandardAllocator)
                                             DSP::Sample(Array<wchar_t>(MakeView(L"/loops/other.wav")), 44100.0f, 1, 3000));
    DSP::SampleDisplayOpenMsg message(*opened);
    EXPECT_TRUE(Display().OnMessage(Display().sampleDisplay, message));
    EXPECT_EQ(&engine->GetSample(), opened.Get());
    EXPECT_EQ(host->requests, 1);
    editor->Detach();
}

// Without a loop there are no slices to press: a double click asks for a loop file and the
// chosen one becomes the loop. Over the slices a double click stays a click on a slice.
TEST_F(ZirvSliceDisplay, ADoubleClickOnAnEmptyDisplayOpensTheChosenLoop)
{
    ASSERT_TRUE(Testing::ExpectTool("sox", "sox"));
    const std::string path = home.Native("loops/kick.wav");
    std::filesystem::create_directories(home.Native("loops"));
    ASSERT_EQ(Testing::RunProgram({"sox", "-r", "44100", "-n", "-b", "16", "-c", "1", path, "synth", "2205s", "sine", "100"}).status, 0);
    Reference<File::FileSystem::Locator> disk = File::CreateStandardLocator();
    {
        File::FileSystem::Lock lock(*fileSystem);
        disk->Attach(lock, true);
    }
    Platform::Panels::Fake panels;
    Platform::Panels::SetBackend(&panels);
    panels.answers.push_back({true, path});
    LayOutForThePointer();
    ASSERT_EQ(engine->GetSlices().slices.GetSize(), 0u);
    auto doubleClick = [&]()
    {
        Frame();
        const RAZ::Point at = Middle(Display().sampleDisplay);
        window->OnMouseMove(int(at.x), int(at.y));
        Frame();
        window->OnMouseDown(false, false);
        window->OnMouseUp(false);
        Frame();
        window->OnMouseDown(false, true);
        window->OnMouseUp(false);
        Frame();
    };
    doubleClick();
    ASSERT_EQ(panels.requests.size(), 1u);
    EXPECT_EQ(panels.requests[0].kind, Platform::Panels::Kind::kOpen);
    EXPECT_EQ(panels.requests[0].title, "Load Sample");
    EXPECT_EQ(W(engine->GetSample().GetName()), W(home.Wide("loops/kick.wav")));
    EXPECT_EQ(engine->GetSample().GetFrameCount(), 2205u);

    Refresh();
    ASSERT_GT(engine->GetSlices().slices.GetSize(), 0u);
    doubleClick();
    EXPECT_EQ(panels.requests.size(), 1u) << "over a slice the double click asks for nothing";
    Platform::Panels::SetBackend(nullptr);
}

// The display wears the product's waveform look under the slicer's own: its zoom bar along the
// foot has room to be seen and dragged, and its own menu (outside the slices, or on an empty
// display) is laid out as the product's menus are.
TEST_F(ZirvSliceDisplay, TheDisplaysZoomBarAndMenuHaveRoom)
{
    Load(44100, {0, 22050});
    LayOutForThePointer();
    DSP::SampleDisplay& sd = Display().sampleDisplay;
    ASSERT_NE(sd.bar[0].Get(), static_cast<RAZ::Object*>(&RAZ::Detail::GetNullViewBar()));
    EXPECT_GE(std::abs(sd.bar[0]->GetRect().size.height), 12.0f) << "the zoom bar takes no room";

    sd.ShowContextMenu(nullptr);
    RAZ::Menu* menu = OpenedMenu();
    ASSERT_NE(menu, nullptr) << "no menu opened";
    EXPECT_EQ(Testing::MenuEntries(*menu).front(), L"Open Sample");
    Frame();
    const RAZ::Rect box = menu->GetRect();
    EXPECT_GE(box.size.width, 60.0f);
    EXPECT_GE(std::abs(box.size.height), 18.0f);
    RAZ::CloseContextMenu();
}

// The sample's name over the display, in the sheet's look: the label has room and a text layer
// draws "No Sample" without a loop and the file's name with one; the locate button has room.
TEST_F(ZirvSliceDisplay, TheNameLabelDrawsTheLoopsNameWithRoom)
{
    LayOut();
    DSP::SampleDisplay::NameDisplay& name = *Display().nameLabel;
    const auto drawn = [&](const std::string& text) {
        RAZ::Detail::UpdateNow(*editor);
        const RAZ::Rect label = name.label->GetRect(), locate = name.locateButton->GetRect();
        EXPECT_GE(locate.size.width, 16.0f);
        EXPECT_GE(label.size.width, 20.0f) << text;
        EXPECT_GE(std::abs(label.size.height), 12.0f) << text;
        std::string report;
        RAZ::ReportTree(*name.label, report);
        EXPECT_TRUE(std::regex_search(report, std::regex("(^|\n)text [^|\n]*\\|" + text + "\n"))) << report;
    };
    drawn("No Sample");
    Load(4000, {0, 2000});
    Refresh();
    const Array<wchar_t>& path = name.display->GetSample().GetName();
    const std::wstring file = W(path).substr(W(path).rfind(L'/') + 1);
    ASSERT_FALSE(file.empty());
    drawn(std::string(file.begin(), file.end()));
}
} // namespace
