// The slice markers: the hit test table, the marker geometry against the frames' pixels, the
// shared workspace, and the gestures on a real engine (add, move, shift, erase, select) and
// the slice commands.
#include "app/zirv/tests/editor_fixture.h"
#include "quib/library.h"
#include "strova/system/osx/osx_app.h"
#include "strova/glx/standard_messages.h"
#include "strova/system/osx/keys.h"
#include "strova/glx/window.h"
#include "testing/menu_entries.h"
#include "testing/recording_renderer.h"

#include <algorithm>
#include <cmath>

namespace
{
using namespace ZirvEditorTest;
using Zirv::Engine;
using Zirv::MarkerHit;
using Zirv::MarkerPointer;

// A map of slices starting at the frames, each running to the next (or the trim end).
Engine::SliceMap MakeMap(std::vector<s32> starts, s32 trimLength)
{
    Engine::SliceMap map;
    map.trimStart = 0;
    map.trimLength = trimLength;
    map.sampleFrames = u32(trimLength);
    for (size_t i = 0; i < starts.size(); ++i)
    {
        Engine::Slice s;
        s.start = starts[i];
        s.naturalLength = s.length = (i + 1 < starts.size() ? starts[i + 1] : trimLength) - starts[i];
        s.flags = Engine::kSliceEnabled;
        map.slices.Insert(s.start, s);
    }
    return map;
}

TEST(ZirvSliceMarkers, HitTestTable)
{
    // Four slices of 1000 frames; 10 frames a pixel, so the tolerance is 40 frames.
    const Engine::SliceMap map = MakeMap({0, 1000, 2000, 3000}, 4000);
    const Engine::Slice* first = &map.slices.GetValue(0);
    const Engine::Slice* second = &map.slices.GetValue(1);
    const struct
    {
        float mx, my;
        const Engine::Slice* focused;
        bool play;
        MarkerHit expected;
    } cases[] = {
        {-50.0f, 100.0f, first, false, {0, 1, -1}},    // left of the trim
        {10.0f, 100.0f, nullptr, false, {2, 1, -1}},   // on the trim start
        {3990.0f, 100.0f, first, false, {3, 1, -1}},   // on the trim end
        {4100.0f, 100.0f, first, false, {1, 1, -1}},   // right of the trim
        {1020.0f, 100.0f, first, false, {6, 1, 0}},    // the focused slice's end before the next start
        {1020.0f, 100.0f, second, false, {5, 1, 1}},   // the focused slice's own start
        {2039.0f, 100.0f, first, false, {5, 1, 2}},    // another slice's start marker
        {2041.0f, 100.0f, first, false, {4, 1, 2}},    // just past it: the body
        {2500.0f, 100.0f, nullptr, false, {4, 1, 2}},  // a body without a focus
        {3970.0f, 100.0f, nullptr, false, {3, 1, -1}}, // the last slice's end is the trim's
        {2500.0f, 190.0f, first, false, {4, 0, 2}},    // the bottom strip
        {2500.0f, 20.0f, first, false, {4, 1, 2}},     // the top band outside Play mode
        {2010.0f, 20.0f, first, true, {5, 2, 2}},      // the shift band
        {10.0f, 20.0f, first, true, {5, 2, 0}},        // the trim start in the band is the first slice's start
    };
    for (const auto& c : cases)
    {
        MarkerPointer p;
        p.mx = c.mx;
        p.my = c.my;
        p.px = 10.0f;
        p.py = 1.0f;
        p.maxHeight = 200.0f;
        p.playMode = c.play;
        const MarkerHit h = Zirv::HitTestSlices(map, c.focused, p);
        EXPECT_EQ(int(h.part), int(c.expected.part)) << c.mx << "," << c.my;
        EXPECT_EQ(int(h.row), int(c.expected.row)) << c.mx << "," << c.my;
        EXPECT_EQ(h.index, c.expected.index) << c.mx << "," << c.my;
        EXPECT_EQ(Zirv::kCursors[h.part], (h.part == 2 || h.part == 3 || h.part >= 5) ? 4 : 1);
    }
}

TEST(ZirvSliceMarkers, GeometryFollowsTheFramesPixels)
{
    Engine::SliceMap map = MakeMap({0, 101, 300}, 400);
    Engine::Slice& s = map.slices.GetValue(1);
    s.length = 40; // plays 40 of its 199 frames
    s.flags |= Engine::kSliceHasLength;
    Zirv::MarkerWorkspace& w = Zirv::MarkerWorkspace::Acquire();
    Reference<Zirv::MarkerWorkspace, false> held(&w);
    const float px = 2.0f, py = 1.0f, H = 100.0f;
    EXPECT_FALSE(Zirv::BuildMarkerGeometry(map, px, py, H, w)) << "no shift: no bars";

    s.shift = 51;
    s.flags |= Engine::kSliceHasShift;
    EXPECT_TRUE(Zirv::BuildMarkerGeometry(map, px, py, H, w));
    // Model: x = floor(position / px) px, lines half a pixel in.
    ASSERT_EQ(w.startLines.GetSize(), 6u);
    for (u32 i = 0; i < 3; ++i)
    {
        const float x = std::floor(float(map.slices.GetKey(i)) / px) * px + 0.5f * px;
        EXPECT_FLOAT_EQ(w.startLines[2 * i].x, x) << i;
        EXPECT_FLOAT_EQ(w.startLines[2 * i + 1].y, H);
    }
    EXPECT_FLOAT_EQ(w.startLines[2].x, 101.0f) << "frame 101 sits in the pixel from 100";
    ASSERT_EQ(w.endLines.GetSize(), 2u);
    EXPECT_FLOAT_EQ(w.endLines[0].x, std::floor(141.0f / px) * px + 0.5f * px);
    // The start flag: 6 pixels at the foot of the line (the view runs upward from y 0).
    ASSERT_EQ(w.heads.GetSize(), 9u);
    EXPECT_FLOAT_EQ(w.heads[3].x, 100.0f);
    EXPECT_FLOAT_EQ(w.heads[3].y, 6.0f * py);
    EXPECT_FLOAT_EQ(w.heads[4].y, 0.0f);
    EXPECT_FLOAT_EQ(w.heads[5].x, 112.0f);
    // The shift bar runs to the rounded shifted start, 16 below the top and 4 high.
    ASSERT_EQ(w.shiftBars.GetSize(), 6u);
    float lo = 1e9f, hi = -1e9f, top = 1e9f, bottom = -1e9f;
    for (const RAZ::Point& p : w.shiftBars)
    {
        lo = std::min(lo, p.x);
        hi = std::max(hi, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    EXPECT_FLOAT_EQ(lo, 100.0f);
    EXPECT_FLOAT_EQ(hi, std::round(152.0f / px) * px);
    EXPECT_FLOAT_EQ(top, H - 20.0f);
    EXPECT_FLOAT_EQ(bottom, H - 16.0f);
    // Gap gradients: one per start and one per unlinked end, three pixels wide from x - px.
    ASSERT_EQ(w.gaps.GetSize(), 4u * 6u);
    float gapLo = 1e9f, gapHi = -1e9f;
    for (u32 i = 6; i < 12; ++i)
    {
        gapLo = std::min(gapLo, w.gaps[i].Get<0>().x);
        gapHi = std::max(gapHi, w.gaps[i].Get<0>().x);
    }
    EXPECT_FLOAT_EQ(gapLo, 98.0f);
    EXPECT_FLOAT_EQ(gapHi, 104.0f);
}

TEST(ZirvSliceMarkers, TwoStripsShareOneWorkspaceWhichGoesWithTheLast)
{
    EXPECT_FALSE(Zirv::MarkerWorkspace::IsAwake());
    {
        Reference<Zirv::MarkerWorkspace, false> a(&Zirv::MarkerWorkspace::Acquire());
        Reference<Zirv::MarkerWorkspace, false> b(&Zirv::MarkerWorkspace::Acquire());
        EXPECT_EQ(a.Get(), b.Get());
        a = nullptr;
        EXPECT_TRUE(Zirv::MarkerWorkspace::IsAwake());
    }
    EXPECT_FALSE(Zirv::MarkerWorkspace::IsAwake());
}

class ZirvMarkerGestures : public EditorFixture
{
protected:
    using MouseDragMsg = RAZ::MsgType<RAZ::Keys::kMouseDrag.value, RAZ::Point, RAZ::Keys::kDelta.value>;

    Zirv::SliceMarkers& Markers() { return *editor->sliceDisplay.markers; }
    void Press(float mx, float my, bool rmb = false)
    {
        Markers().ProcessMouseOver(mx, my);
        RAZ::MouseDownMsg down(rmb, false);
        Markers().OnMessage(Markers(), down);
    }
    void Drag(float dx)
    {
        MouseDragMsg drag(RAZ::Point(dx, 0.0f));
        Markers().OnMessage(Markers(), drag);
    }
    void Release()
    {
        RAZ::Event up(RAZ::Keys::kMouseUp);
        Markers().OnMessage(Markers(), up);
    }
    float Height() { return editor->sliceDisplay.sampleDisplay.GetView().GetMaxRange().height; }
    float Bottom() { return Height() * 0.01f; }
    float Middle() { return Height() * 0.5f; }
};

// A press and a drag on the laid-out editor: 800 pixels over 4000 frames, 5 frames a pixel.
TEST_F(ZirvMarkerGestures, ABottomClickAddsASliceAtTheNearestZeroCrossing)
{
    Load(4000, {0, 1000, 2000, 3000});
    // Zero crossings every 50 frames.
    for (u32 i = 0; i < 4000; ++i)
        loop->GetChannelPointers()[0][i] = float(std::sin(2.0 * 3.14159265358979 * (double(i) + 0.5) / 100.0));
    LayOut();
    const float px = editor->sliceDisplay.sampleDisplay.GetView().GetPixelSize().width;
    ASSERT_FLOAT_EQ(px, 5.0f);
    // Model: the sign change nearest to the frame within 6 display pixels.
    auto nearest = [&](int p, int radius)
    {
        const float* d = loop->GetChannel(0);
        int best = 0;
        bool found = false;
        bool previous = d[p - radius] < 0.0f;
        for (int i = p - radius; i <= p + radius; ++i)
        {
            const bool negative = d[i] < 0.0f;
            if (negative != previous && (!found || std::abs(i - p) < std::abs(best))) best = i - p, found = true;
            previous = negative;
        }
        return p + best;
    };
    const int expected = nearest(2522, int(6 * px));
    ASSERT_NE(expected, 2522);
    Press(2522.0f, Bottom());
    EXPECT_EQ(Markers().hit.part, 4);
    EXPECT_EQ(Markers().hit.row, 0);
    EXPECT_EQ(Starts(), (std::vector<s32>{0, 1000, 2000, expected, 3000}));
    ASSERT_NE(editor->selection.GetFocusGroup(), nullptr);
    EXPECT_EQ(Zirv::CalculateBounds(*editor->selection.GetFocusGroup()).start, expected) << "the new slice has the focus";
    Release();

    // With Shift the slice goes at the pointer's frame.
    System::OSX::App::Acquire().m_modifiers = System::kModifierShift;
    Press(1234.0f, Bottom());
    System::OSX::App::Acquire().m_modifiers = 0;
    Release();
    EXPECT_EQ(Starts(), (std::vector<s32>{0, 1000, 1234, 2000, expected, 3000}));

    // Near either end of the loop the slice still lands on the crossing, not on the end.
    const int nearStart = nearest(111, int(6 * px)), nearEnd = nearest(3911, int(6 * px));
    ASSERT_EQ(nearStart, 100);
    ASSERT_EQ(nearEnd, 3900);
    Press(111.0f, Bottom());
    Release();
    Press(3911.0f, Bottom());
    Release();
    EXPECT_EQ(Starts(), (std::vector<s32>{0, nearStart, 1000, 1234, 2000, expected, 3000, nearEnd}));
}

TEST_F(ZirvMarkerGestures, ARightDragAcrossThreeMarkersIsOneRemoveStep)
{
    Load(4000, {0, 500, 1000, 1500, 2000, 2500, 3000, 3500});
    LayOut();
    const u32 steps = Steps();
    Press(500.0f, Middle(), true);
    ASSERT_EQ(Markers().hit.part, 4) << "the marker is gone from under the pointer";
    for (float frames : {250.0f, 500.0f, 750.0f, 1000.0f})
        Drag(frames / 5.0f);
    Release();
    EXPECT_EQ(Starts(), (std::vector<s32>{0, 2000, 2500, 3000, 3500}));
    EXPECT_EQ(Steps(), steps + 1);
    EXPECT_EQ(LastStep(), L"Remove Slices");
    network->Undo();
    EXPECT_EQ(Starts().size(), 8u) << "one undo brings all three back";
}

TEST_F(ZirvMarkerGestures, MarkerDragsMovePositionsLengthsAndShifts)
{
    Load(4000, {0, 1000, 2000, 3000});
    LayOut();
    // A start marker moves its slice.
    Press(2005.0f, Middle());
    ASSERT_EQ(Markers().hit.part, 5);
    Drag(20.0f);
    Release();
    EXPECT_EQ(LastStep(), L"Set Position");
    EXPECT_EQ(Starts(), (std::vector<s32>{0, 1000, 2100, 3000}));

    // Option on a start marker whose previous slice plays to it gives that slice a length.
    System::OSX::App::Acquire().m_modifiers = System::kModifierOption;
    Press(1003.0f, Middle());
    System::OSX::App::Acquire().m_modifiers = 0;
    Drag(-40.0f);
    Release();
    EXPECT_EQ(LastStep(), L"Set Length");
    EXPECT_EQ(Starts(), (std::vector<s32>{0, 1000, 2100, 3000}));
    EXPECT_TRUE(engine->HasLength(GroupAt(0)));
    EXPECT_EQ(Zirv::CalculateBounds(GroupAt(0)).length, 800);

    // Right on the end marker of the focused slice with its own length links it again.
    editor->selection.SetFocus(GroupAt(0));
    Press(798.0f, Middle(), true);
    ASSERT_EQ(Markers().hit.part, 6);
    EXPECT_EQ(LastStep(), L"Link Length");
    EXPECT_FALSE(engine->HasLength(GroupAt(0)));

    // In Play mode the top band drags the shift, with relative capture.
    engine->SetMode(1);
    Refresh();
    Markers().ProcessMouseOver(3004.0f, Height() * 0.99f);
    ASSERT_EQ(Markers().hit.row, 2);
    RAZ::MouseDownMsg down(false, false);
    Markers().OnMessage(Markers(), down);
    EXPECT_EQ(RAZ::ReadArgument<u8>(down, RAZ::Keys::kCapture, 0), RAZ::Core::kMouseCaptureIncremental);
    Drag(10.0f);
    Release();
    EXPECT_EQ(LastStep(), L"Set Shift");
    const Engine::Slice* shifted = Zirv::GetSlice(engine->GetSlices(), *editor->selection.GetFocusGroup());
    ASSERT_NE(shifted, nullptr);
    EXPECT_EQ(shifted->start, 3000);
    EXPECT_EQ(shifted->shift, 50);
}

TEST_F(ZirvMarkerGestures, ClicksSelectRunsAndKeepTheLastSelected)
{
    Load(4000, {0, 1000, 2000, 3000});
    LayOut();
    Press(500.0f, Middle());
    Release();
    EXPECT_EQ(editor->selection.GetFocusGroup(), &GroupAt(0));
    System::OSX::App::Acquire().m_modifiers = System::kModifierShift;
    Press(2500.0f, Middle());
    System::OSX::App::Acquire().m_modifiers = 0;
    Release();
    EXPECT_EQ(editor->selection.GetSize(), 3u);
    EXPECT_EQ(editor->selection.GetFocusGroup(), &GroupAt(2));

    editor->selection.SelectNone();
    editor->selection.SetFocus(GroupAt(1));
    ASSERT_EQ(editor->selection.GetSize(), 1u);
    System::OSX::App::Acquire().m_modifiers = System::kModifierCommand;
    Press(1500.0f, Middle());
    Release();
    EXPECT_EQ(editor->selection.GetSize(), 1u) << "the only selected slice stays";
    Press(3500.0f, Middle());
    Release();
    System::OSX::App::Acquire().m_modifiers = 0;
    EXPECT_EQ(editor->selection.GetSize(), 2u);
}

// The bottom band and the insert line fade in and out with the insert line's own transition,
// whatever the strip's opacity; the markers' lines keep their colours.
TEST_F(ZirvMarkerGestures, TheBandAndInsertLineFadeWithTheInsertLinesTransition)
{
    Load(4000, {0, 1000, 2000, 3000});
    LayOut();
    Zirv::SliceMarkers& m = Markers();
    struct Drawn
    {
        float band, insert, heads, strip;
    };
    const auto draw = [&](float stripOpacity) {
        Testing::RecordingRenderer::Calls().clear();
        RAZ::Core::Matrix matrix;
        matrix.opacity = stripOpacity;
        m.renderer->Draw(matrix, m, false);
        std::vector<Testing::RenderCall> renders;
        for (const auto& c : Testing::RecordingRenderer::Calls())
            if (c.what == "Render") renders.push_back(c);
        EXPECT_GE(renders.size(), 3u);
        if (renders.size() < 3) return Drawn{-1, -1, -1, -1};
        return Drawn{renders.front().colour.alpha, renders.back().colour.alpha, renders[renders.size() - 2].colour.alpha,
                     renders.front().transform.opacity};
    };
    // The insert line's opacity a tenth of a second after the pointer came to the height.
    const auto midway = [&](float my) {
        m.ShowHover(500.0f, my);
        Tick(0.1f);
        const float o = RAZ::GetOpacity(m.insertLine, RAZ::kEnterExitKey);
        EXPECT_GT(o, 0.0f);
        EXPECT_LT(o, 1.0f);
        return o;
    };
    const auto settle = [&] {
        for (int i = 0; i < 10; ++i)
            Tick();
    };
    // The markers' own entrance over first: their opacity is the matrix's from then on.
    settle();
    Drawn d = draw(1.0f);
    EXPECT_FLOAT_EQ(d.band, 0.0f) << "no band while the insert line is out";
    EXPECT_FLOAT_EQ(d.insert, 0.0f);

    // Into the bottom strip: the insert line enters over a quarter second.
    const float in = midway(Bottom());
    ASSERT_EQ(m.hit.row, 0);
    d = draw(0.5f);
    EXPECT_FLOAT_EQ(d.band, 0.2509f * in) << "the band follows the insert line, not the strip";
    EXPECT_FLOAT_EQ(d.insert, in);
    EXPECT_FLOAT_EQ(d.heads, 228.0f / 255.0f) << "the heads keep their colour";
    EXPECT_FLOAT_EQ(d.strip, 0.5f) << "the strip's own opacity goes with the transform";
    settle();
    d = draw(1.0f);
    EXPECT_FLOAT_EQ(d.band, 0.2509f);
    EXPECT_FLOAT_EQ(d.insert, 1.0f);

    // Up into the body: out again, the band with it.
    const float out = midway(Middle());
    ASSERT_EQ(m.hit.row, 1);
    d = draw(1.0f);
    EXPECT_FLOAT_EQ(d.band, 0.2509f * out);
    EXPECT_FLOAT_EQ(d.insert, out);
    settle();
    EXPECT_FLOAT_EQ(draw(1.0f).band, 0.0f);
}

// The menu of a right click on a slice: its groups are parted by the menu's own separators,
// which take no press, not by empty entries that light up and close the menu as items do.
TEST_F(ZirvMarkerGestures, TheSliceMenusGroupsArePartedBySeparators)
{
    Load(4000, {0, 1000, 2000, 3000});
    LayOutForThePointer();
    Press(1500.0f, Middle(), true);
    ASSERT_EQ(Markers().hit.part, 4);
    RAZ::Menu* menu = OpenedMenu();
    ASSERT_NE(menu, nullptr) << "no menu opened";
    EXPECT_EQ(Testing::MenuEntries(*menu),
              (std::vector<std::wstring>{L"Select All", L"Select None", L"-", L"Link Length", L"Enable Loop", L"-",
                                         L"Reset", L"Copy Settings", L"Paste Settings", L"-", L"Zoom Slice",
                                         L"Zoom Out", L"-", L"Open Sample"}));
    // A press on a separator leaves the menu open.
    auto* separator = static_cast<RAZ::Object*>(menu->GetContent().GetFirstChild()->GetNextSibling()->GetNextSibling());
    ASSERT_EQ(RAZ::GetText(*separator).GetSize(), 0u);
    Reference<RAZ::Object> kept(menu);
    auto open = [&]
    {
        Frame();
        for (RAZ::Core::Object* child = window->GetForeground().GetFirstChild(); child; child = child->GetNextSibling())
            if (child == kept.Get()) return true;
        return false;
    };
    RAZ::MouseDownMsg press(false, false);
    separator->Send(press, *separator);
    EXPECT_TRUE(open()) << "a press on a separator closed the menu";
    // An item's press closes it.
    Testing::ChooseMenuEntry(*menu, L"Select None");
    EXPECT_FALSE(open());
    RAZ::CloseContextMenu();
}

TEST_F(ZirvMarkerGestures, SliceCommands)
{
    Load(4000, {0, 1000, 2000, 3000});
    LayOut();
    editor->selection.SelectAll();
    editor->selection.SetFocus(GroupAt(0));
    // Linked slices get three quarters of their length; then the focused unlinked one links all.
    Zirv::ToggleLength(editor->selection);
    EXPECT_EQ(LastStep(), L"Toggle Length");
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(Zirv::CalculateBounds(GroupAt(i)).length, 750) << i;
    Zirv::ToggleLength(editor->selection);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_FALSE(engine->HasLength(GroupAt(i))) << i;

    Zirv::ToggleLoopFlag(editor->selection, Engine::kLoopOn);
    EXPECT_EQ(LastStep(), L"Set Loop Mode");
    for (u32 i = 0; i < 4; ++i)
        EXPECT_TRUE(Zirv::GetSlice(engine->GetSlices(), GroupAt(i))->loop.Get<0>() & 1u) << i;

    // Paste needs a copy first; it keeps each slice where it is.
    Quib::SetClipboard(Key("Other"));
    const u32 steps = Steps();
    Zirv::Paste(editor->selection);
    EXPECT_EQ(Steps(), steps);
    Zirv::Copy(GroupAt(0));
    EXPECT_NE(Quib::GetClipboard(Zirv::kSliceClipboard).size, 0u);
    Zirv::Paste(editor->selection);
    EXPECT_EQ(LastStep(), L"Paste Slice");
    EXPECT_EQ(Starts(), (std::vector<s32>{0, 1000, 2000, 3000}));
}
} // namespace
