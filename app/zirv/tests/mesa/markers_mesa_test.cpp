// The slice display on Mesa under a private X server: the slice markers' pixels read back from
// the screen against a numpy model computed from the slices' frames, the view and the markers'
// colours; the shift bars appear with the first shifted slice; the pointer over the markers,
// moved with xdotool, draws the insert line and takes the markers' cursor shapes.
#include "app/zirv/editor.h"
#include "app/zirv/slice_markers.h"
#include "app/zirv/tests/mesa/editor_mesa_fixture.h"
#include "app/zirv/tests/slicer_rig.h"
#include "quib/library.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/tests/memory_files.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "testing/lit_pixels.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace RazTest;

using ZirvEditorTest::UnusedInstance;

[[maybe_unused]] std::string Join(const std::vector<double>& v)
{
    std::ostringstream out;
    for (double d : v)
        out << d << ' ';
    return out.str();
}

class ZirvMarkersMesa : public ZirvMesaTest::EditorWindow
{
protected:
    // A silent loop of the frames cut at the starts, its editor shown in the window.
    void Show(u32 frames, const std::vector<s32>& starts)
    {
        Load(frames, starts, false);
        OpenShown(kWidth, kHeight);
        ASSERT_FALSE(HasFailure());
        editor.emplace(*engine, UnusedInstance());
        window->Core::Window::SetContent(*editor);
        editor->Focus();
        ASSERT_TRUE(Until([&] { return editor->GetRect().size.width == kWidth && Markers().size.width > 0.0f; }));
    }
    Zirv::SliceMarkers& Markers() const { return *editor->sliceDisplay.markers; }
    // The view's frames a pixel and its first frame, and the markers' rectangle in the window.
    struct Geometry
    {
        float px, offset;
        Rect at;
    };
    Geometry View() const
    {
        const RAZ::ViewCoordinates& view = editor->sliceDisplay.sampleDisplay.GetView();
        // The markers' view runs upwards: its rectangle's height comes out negative.
        Rect at = GetAbsRect(Markers());
        if (at.size.height < 0.0f)
        {
            at.origin.y += at.size.height;
            at.size.height = -at.size.height;
        }
        return Geometry{view.GetPixelSize().width, view.GetOffset().x, at};
    }
    // Reads the canvas until the check holds on a frame, for a while.
    bool UntilPixels(const std::function<bool(const System::ExportedBitmap&)>& check)
    {
        return Until([&] {
            Core::Context access;
            const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
            if (Get<0>(bitmap).width != kWidth || Get<0>(bitmap).height != kHeight) return false;
            return check(bitmap);
        });
    }
    static const u8* At(const System::ExportedBitmap& b, int x, int y) { return Get<1>(b).GetData() + 3 * (y * kWidth + x); }
    static std::string Row(const System::ExportedBitmap& b, int x0, int x1, int y)
    {
        std::ostringstream out;
        out << "row " << y << ":";
        for (int x = std::max(0, x0); x < std::min(kWidth, x1); ++x)
        {
            const u8* p = At(b, x, y);
            out << " " << x << "=" << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
        }
        return out.str();
    }

    static constexpr int kWidth = 900, kHeight = 900;
};

// Per marker at frame f (kind 0 a start, 1 an end), from the view's frames a pixel px and
// first frame o, the markers' left edge l: its column, then the gap gradient's colours at the
// column before and after it, then the line's column without and with a stipple dash over the
// gradient's middle: start lines over their shadow and black dashes, end lines in black at
// 184/255. The gradient runs across three pixels, its colours at their centres.
const char* const kMarkerModel = R"(
import sys
import numpy as np
v = list(map(float, sys.stdin.read().split()))
px, o, l = v[:3]
gap_from = np.array([105, 104, 91]) / 255
gap_to = np.array([173, 172, 156]) / 255
out = []
for f, kind in np.array(v[3:]).reshape(-1, 2):
    x = np.floor(f / px) * px
    c = int(l + np.floor((x - o) / px))
    at = lambda t: gap_from + t * (gap_to - gap_from)
    before, after, mid = at(1 / 6), at(5 / 6), at(1 / 2)
    if kind == 0:
        off = mid * (1 - 64 / 255)
        on = np.zeros(3)
    else:
        off = mid
        on = mid * (1 - 184 / 255)
    out += [c] + [int(np.rint(255 * k)) for k in np.concatenate([before, after, off, on])]
print(' '.join(str(k) for k in out))
)";

bool Near(const u8* p, const double* want)
{
    for (int k = 0; k < 3; ++k)
        if (std::abs(int(p[k]) - int(want[k])) > 1) return false;
    return true;
}

TEST_F(ZirvMarkersMesa, StartAndEndMarkersLieAtTheSlicesFramesInTheirColours)
{
    Show(44100, {0, 8000, 20030, 33333});
    ASSERT_FALSE(HasFatalFailure());
    // 20030 and 14040 frames fall past the middle of their pixels: floored, not rounded.
    GroupAt(1).properties->SetIntegral<s32>(Zirv::Property::kLength, 6040);
    ASSERT_TRUE(Until([&] {
        const Zirv::Engine::Slice* s = Zirv::GetSlice(engine->GetSlices(), GroupAt(1));
        return s && (s->flags & Zirv::Engine::kSliceHasLength) && s->length == 6040;
    })) << "the second slice has a length of its own";
    Markers().Realign();
    const Geometry g = View();
    ASSERT_GT(g.px, 0.0f);
    std::ostringstream input;
    input << g.px << ' ' << g.offset << ' ' << g.at.origin.x << " 8000 0 20030 0 33333 0 14040 1";
    const std::vector<double> model = Testing::PythonNumbers(kMarkerModel, input.str());
    ASSERT_EQ(model.size(), 4u * 13u) << Join(model);
    EXPECT_EQ(int(model[0]), int(g.at.origin.x) + 163) << "8000 frames at 49 a pixel";
    // Rows in the display's upper middle, clear of the strip, the heads and the waveform.
    const int y0 = int(g.at.origin.y + g.at.size.height * 0.3f);
    std::string seen;
    EXPECT_TRUE(UntilPixels([&](const System::ExportedBitmap& b) {
        seen.clear();
        bool good = true;
        for (size_t m = 0; m < 4; ++m)
        {
            const double* w = &model[13 * m];
            const int c = int(w[0]);
            int dashes = 0, gaps = 0;
            for (int y = y0; y < y0 + 8; ++y)
            {
                bool fine = Near(At(b, c - 1, y), w + 1) && Near(At(b, c + 1, y), w + 4);
                if (Near(At(b, c, y), w + 7))
                    ++gaps;
                else if (Near(At(b, c, y), w + 10))
                    ++dashes;
                else
                    fine = false;
                if (!fine) seen += "marker " + std::to_string(m) + " " + Row(b, c - 2, c + 3, y) + "\n";
                good = good && fine;
            }
            if (dashes == 0 || gaps == 0) seen += "marker " + std::to_string(m) + " not stippled\n";
            good = good && dashes > 0 && gaps > 0;
        }
        return good;
    })) << "model " << Join(model) << "\n" << seen;
}

// A loop loud in its first half and silent in its second: the display draws the loud half's
// waveform over a fifth of each column's height or more and only the centre line under the
// silent half.
TEST_F(ZirvMarkersMesa, TheDisplayDrawsTheWaveformWhereTheLoopIsLoud)
{
    constexpr u32 kFrames = 44100;
    Load(kFrames, {0}, false);
    for (u32 i = 0; i < kFrames / 2; ++i)
        loop->GetChannelPointers()[0][i] = float(0.5 * std::sin(2.0 * M_PI * 440.0 * i / 44100.0));
    OpenShown(kWidth, kHeight);
    ASSERT_FALSE(HasFailure());
    editor.emplace(*engine, UnusedInstance());
    window->Core::Window::SetContent(*editor);
    const DSP::SampleDisplay& display = editor->sliceDisplay.sampleDisplay;
    const RAZ::ViewCoordinates& view = display.GetView();
    ASSERT_TRUE(Until([&] { return view.GetViewRange().width == float(kFrames) && view.GetViewSize().width > 300.0f; }));
    // The view's own area; its bottom 16 pixels are the strip that adds slices.
    const Rect at = GetAbsRect(display);
    const int left = int(at.origin.x), top = int(at.origin.y);
    const int width = int(view.GetViewSize().width), height = int(view.GetViewSize().height) - 16;
    ASSERT_GT(height, 100);
    // Lit: the waveform's light colours over the display's dark ground.
    std::vector<int> loud, silent;
    EXPECT_TRUE(UntilPixels([&](const System::ExportedBitmap& b) {
        const u8* rgb = Get<1>(b).GetData();
        loud = Testing::LitInColumns(rgb, kWidth, kHeight, left + width * 15 / 100, left + width * 45 / 100, 5, top, height, 110);
        silent = Testing::LitInColumns(rgb, kWidth, kHeight, left + width * 60 / 100, left + width * 95 / 100, 5, top, height, 110);
        return *std::min_element(loud.begin(), loud.end()) >= height / 5 &&
               *std::max_element(silent.begin(), silent.end()) <= 3;
    })) << "lit pixels in the loud half's columns " << ::testing::PrintToString(loud) << ", in the silent half's "
        << ::testing::PrintToString(silent) << " of " << height;
}

// The pointer moved with xdotool over the display: the slice markers show the insert line and
// take their pointer shapes; the bottom 16 pixels of the display on screen are the strip that
// adds slices. The range markers' overlay defers to the slice markers unless they are hidden.
TEST_F(ZirvMarkersMesa, ThePointerOverTheMarkersTakesTheirShapesAndTheInsertLineInTheBottomStrip)
{
    Show(44100, {0, 8000, 20030});
    ASSERT_FALSE(HasFatalFailure());
    const Geometry g = View();
    ASSERT_GT(g.px, 0.0f);
    const std::string id = WindowId();
    const int bottom = int(g.at.origin.y + g.at.size.height) - 1;
    const int marker = int(g.at.origin.x + std::floor(20030.0f / g.px));
    const auto over = [&]() -> std::string {
        return std::string(RAZ::Core::desktop->GetMouseOver().GetClass().name) + " part " +
               std::to_string(Markers().hit.part) + " row " + std::to_string(Markers().hit.row) + " cursor " +
               std::to_string(platform->GetMouseCursor()) + " at " + std::to_string(RAZ::GetMousePosition(Markers()).y);
    };
    const auto move = [&](int x, int y) { Do({"mousemove", "--window", id, std::to_string(x), std::to_string(y)}); };

    // Within the tolerance of a start marker, mid-height: the start part, left-right shape.
    move(marker + 2, int(g.at.origin.y + g.at.size.height / 2));
    EXPECT_TRUE(Until([&] { return Markers().hit.part == 5 && Markers().hit.row == 1 && platform->GetMouseCursor() == 4; }))
        << over();

    // Low in the first slice's body: the bottom strip, the arrow and the insert line at the pointer.
    const int x = int(g.at.origin.x) + 80;
    move(x, bottom - 4);
    EXPECT_TRUE(Until([&] { return Markers().hit.part == 4 && Markers().hit.row == 0 && platform->GetMouseCursor() == 1; }))
        << over();
    const int mid = int(g.at.origin.y + g.at.size.height * 0.3f);
    std::string seen;
    const auto line = [&](const System::ExportedBitmap& b) {
        seen = Row(b, x - 2, x + 3, mid);
        const u8* p = At(b, x, mid);
        const u8* beside = At(b, x + 2, mid);
        return p[0] == 255 && p[1] == 255 && p[2] == 255 && !(beside[0] == 255 && beside[1] == 255 && beside[2] == 255);
    };
    EXPECT_TRUE(UntilPixels(line)) << "a white line at the pointer's column: " << seen;

    // High in the body, outside Play mode: the middle row, no insert line.
    move(x, int(g.at.origin.y) + 4);
    EXPECT_TRUE(Until([&] { return Markers().hit.part == 4 && Markers().hit.row == 1; })) << over();
    EXPECT_TRUE(UntilPixels([&](const System::ExportedBitmap& b) { return !line(b); })) << "the insert line is gone: " << seen;

    // The overlay asked at a start marker defers: the slice markers' hit, and it keeps the pointer.
    Zirv::SliceDisplay::MarkersX& overlay = *editor->sliceDisplay.rangeMarkers;
    move(marker + 2, int(g.at.origin.y + g.at.size.height / 2));
    ASSERT_TRUE(Until([&] { return Markers().hit.part == 5; })) << over();
    Markers().hit = Zirv::MarkerHit{};
    EXPECT_EQ(overlay.OnMouseOver(0, 0), 0);
    EXPECT_EQ(int(Markers().hit.part), 5) << "the overlay ran the slice markers' hit test";
    // With the Trim tab the slice markers hide and the overlay no longer asks them.
    editor->sliceDisplay.EnableTrim(true);
    ASSERT_TRUE(Until([&] { return RAZ::HasExited(Markers()); }));
    Markers().hit = Zirv::MarkerHit{};
    overlay.OnMouseOver(0, 0);
    EXPECT_EQ(int(Markers().hit.part), 4) << "hidden slice markers are not asked";
}
// The strip's band and the heads at the foot of the display, and the shift bars, from the
// pixels beside them: the band is 16/255 grey at alpha 0.2509 over the ground g, a head white
// at 228/255 over what lies under it, a shift bar white at 0.65 over the ground b. The band
// shows while the pointer is in the strip, with the insert line.
const char* const kOverModel = R"(
import sys
import numpy as np
g, gap, b = map(float, sys.stdin.read().split())
band = g * (1 - 0.2509) + 16 * 0.2509
head = lambda under: 255 * 228 / 255 + under * (1 - 228 / 255)
print(int(np.rint(band)), int(np.rint(head(band))), int(np.rint(head(gap))), int(np.rint(255 * 0.65 + b * 0.35)))
)";

TEST_F(ZirvMarkersMesa, TheBandAndHeadsLieAtTheFootAndTheFirstShiftBringsTheShiftBars)
{
    Show(44100, {0, 8000, 20030});
    ASSERT_FALSE(HasFatalFailure());
    const Geometry g = View();
    ASSERT_GT(g.px, 0.0f);
    const int top = int(g.at.origin.y), bottom = int(g.at.origin.y + g.at.size.height) - 1;
    const int c = int(g.at.origin.x + std::floor(20030.0f / g.px)), clear = c + 20;
    const int mid = int(g.at.origin.y + g.at.size.height * 0.3f);
    std::vector<double> model;
    std::string seen;
    const auto grey = [](const u8* p) { return int(p[0]); };
    // Before the pointer comes, the strip's rows are the ground.
    ASSERT_TRUE(UntilPixels([&](const System::ExportedBitmap& b) {
        for (int y = bottom - 15; y <= bottom; ++y)
            if (std::abs(grey(At(b, clear, y)) - grey(At(b, clear, mid))) > 1) return false;
        return true;
    })) << "no band without the pointer";
    // The pointer in the second slice's part of the strip, clear of the columns read below.
    Do({"mousemove", "--window", WindowId(), std::to_string(int(g.at.origin.x) + 250), std::to_string(bottom - 4)});
    ASSERT_TRUE(Until([&] { return Markers().hit.part == 4 && Markers().hit.row == 0; }));
    ASSERT_TRUE(UntilPixels([&](const System::ExportedBitmap& b) {
        const u8* ground = At(b, clear, mid);
        // The gradient's right column under the head, read above the band.
        const u8* gap = At(b, c + 1, mid);
        const u8* firstSlice = At(b, 40, top + 17);
        model = Testing::PythonNumbers(kOverModel, std::to_string(grey(ground)) + " " + std::to_string(grey(gap)) + " " +
                                                       std::to_string(grey(firstSlice)));
        if (model.size() != 4) return false;
        seen = "band column: ";
        for (int y = bottom - 18; y <= bottom; ++y)
            seen += std::to_string(grey(At(b, clear, y))) + " ";
        seen += "\n" + Row(b, c - 1, c + 8, bottom - 1) + "\n" + Row(b, c - 1, c + 8, top + 1);
        for (int y = bottom - 15; y <= bottom; ++y)
            if (std::abs(grey(At(b, clear, y)) - int(model[0])) > 1) return false;
        if (grey(At(b, clear, bottom - 16)) != grey(ground)) return false;
        if (std::abs(grey(At(b, clear, top + 1)) - grey(ground)) > 1) return false;
        return std::abs(grey(At(b, c + 3, bottom - 1)) - int(model[1])) <= 1 &&
               std::abs(grey(At(b, c + 1, bottom - 1)) - int(model[2])) <= 1 && grey(At(b, c + 3, top + 1)) == grey(ground);
    })) << "model " << Join(model) << "\n" << seen;

    // No shift yet: nothing over the first slice's ground 16 to 20 pixels below the top.
    const Zirv::Engine::Slice* first = Zirv::GetSlice(engine->GetSlices(), GroupAt(0));
    ASSERT_NE(first, nullptr);
    ASSERT_FALSE(first->flags & Zirv::Engine::kSliceHasShift);
    GroupAt(0).properties->SetIntegral<s32>(Zirv::Property::kShift, 3000);
    ASSERT_TRUE(Until([&] {
        const Zirv::Engine::Slice* s = Zirv::GetSlice(engine->GetSlices(), GroupAt(0));
        return s && (s->flags & Zirv::Engine::kSliceHasShift) && s->shift == 3000;
    })) << "the first slice is shifted";
    Markers().Realign();
    const int end = int(g.at.origin.x + std::round(3000.0f / g.px));
    EXPECT_TRUE(UntilPixels([&](const System::ExportedBitmap& b) {
        seen.clear();
        for (int y = top + 14; y < top + 22; ++y)
            seen += Row(b, 38, 41, y) + "\n";
        seen += Row(b, end - 2, end + 2, top + 17);
        for (int y = top + 16; y < top + 20; ++y)
            if (std::abs(grey(At(b, 40, y)) - int(model[3])) > 1 || std::abs(grey(At(b, end - 1, y)) - int(model[3])) > 1)
                return false;
        return std::abs(grey(At(b, 40, top + 15)) - int(model[3])) > 1 && std::abs(grey(At(b, 40, top + 20)) - int(model[3])) > 1 &&
               std::abs(grey(At(b, end + 1, top + 17)) - int(model[3])) > 1;
    })) << "a white bar at 0.65 from the start to the shifted start, rows 16 to 19 below the top (want " << model[3] << ")\n"
        << seen;
}
} // namespace

namespace
{
// With the Trim tab (clicked) the slice markers are hidden: the pointer over a slice's start marker finds
// the trim markers' layer, not them, a drag there leaves the slice in place, and a drag from the
// trim start reaches the trim markers.
TEST_F(ZirvMarkersMesa, WithTheTrimTabHiddenSliceMarkersTakeNeitherHoverNorDrags)
{
    Show(44100, {0, 8000, 20030});
    ASSERT_FALSE(HasFatalFailure());
    ClickOn(editor->tabs[0]);
    ASSERT_TRUE(Until([&] { return editor->tab == Zirv::Editor::kTabTrim && RAZ::HasExited(Markers()); }));
    const Geometry g = View();
    ASSERT_GT(g.px, 0.0f);
    const std::string id = WindowId();
    const int y = int(g.at.origin.y + g.at.size.height / 2);
    const int marker = int(g.at.origin.x + std::floor(20030.0f / g.px));
    const auto overName = [] { return std::string(RAZ::Core::desktop->GetMouseOver().GetClass().name); };
    const auto pumpFor = [&](int frames) {
        for (int k = 0; k < frames; ++k)
            Frame();
    };
    const auto drag = [&](int x0, int x1) {
        Do({"mousemove", "--window", id, std::to_string(x0), std::to_string(y)});
        pumpFor(10);
        Do({"mousedown", "1"});
        pumpFor(5);
        for (int k = 1; k <= 4; ++k)
        {
            Do({"mousemove", "--window", id, std::to_string(x0 + (x1 - x0) * k / 4), std::to_string(y)});
            pumpFor(5);
        }
        Do({"mouseup", "1"});
        pumpFor(10);
    };
    const std::string sliceMarkers = Markers().GetClass().name;

    Do({"mousemove", "--window", id, std::to_string(marker + 2), std::to_string(y)});
    pumpFor(20);
    EXPECT_NE(overName(), sliceMarkers) << "hidden slice markers under the pointer";
    EXPECT_NE(platform->GetMouseCursor(), 4) << "the hidden start marker's shape";

    drag(marker + 1, marker + 60);
    const Zirv::Engine::Slice* third = Zirv::GetSlice(engine->GetSlices(), GroupAt(2));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->start, 20030u) << "a drag in trim mode moved a hidden slice";

    const auto before = engine->GetSampleRef().ref.GetTrim();
    drag(int(g.at.origin.x) + 1, int(g.at.origin.x) + 120);
    EXPECT_TRUE(Until([&] { return engine->GetSampleRef().ref.GetTrim().first > before.first; }))
        << "the trim start stays at " << engine->GetSampleRef().ref.GetTrim().first << " over " << overName();
}

// The Trim tab hides the slice markers: their start lines and gaps leave the display, whose
// columns there then draw as the ground between markers does, and the trim markers show the
// loop's trim: an orange bar three pixels wide inside each edge. Leaving trim brings the slice
// markers back and hides the trim's edges.
TEST_F(ZirvMarkersMesa, TheTrimTabTakesTheSliceMarkersOffTheScreenAndShowsTheTrimsEdges)
{
    Show(44100, {0, 8000, 20030});
    ASSERT_FALSE(HasFatalFailure());
    const Geometry g = View();
    ASSERT_GT(g.px, 0.0f);
    const int y = int(g.at.origin.y + g.at.size.height * 0.3f);
    const int ground = int(g.at.origin.x + (14000.0f - g.offset) / g.px);
    const std::pair<s32, s32> trim = engine->GetSampleRef().ref.GetTrim();
    const int first = int(g.at.origin.x + std::floor((float(trim.first) - g.offset) / g.px));
    const int last = int(g.at.origin.x + std::floor((float(trim.first + trim.second) - g.offset) / g.px)) - 1;
    const int start = int(g.at.origin.x + std::floor((8000.0f - g.offset) / g.px));
    std::string seen;
    // Whether the columns around each start draw as the ground's column, and whether the
    // trim's edges are orange.
    auto trimView = [&](const System::ExportedBitmap& b, bool on)
    {
        seen = Row(b, start - 2, start + 3, y) + " / " + Row(b, first, first + 4, y) + " / " +
               Row(b, last - 3, last + 1, y);
        bool bare = true;
        for (float s : {8000.0f, 20030.0f})
        {
            const int c = int(g.at.origin.x + std::floor((s - g.offset) / g.px));
            for (int x = c - 1; x <= c + 1; ++x)
                for (int k = 0; k < 3; ++k)
                    bare = bare && std::abs(int(At(b, x, y)[k]) - int(At(b, ground, y)[k])) <= 2;
        }
        auto orange = [&](int x)
        {
            const u8* p = At(b, x, y);
            return std::abs(p[0] - 245) <= 3 && std::abs(p[1] - 127) <= 3 && std::abs(p[2] - 32) <= 3;
        };
        bool edges = true;
        for (int k = 0; k < 3; ++k)
            edges = edges && orange(first + k) == on && orange(last - k) == on;
        return bare == on && edges;
    };
    ASSERT_TRUE(UntilPixels([&](const System::ExportedBitmap& b) { return trimView(b, false); }))
        << "before: " << seen;
    editor->sliceDisplay.EnableTrim(true);
    EXPECT_TRUE(UntilPixels([&](const System::ExportedBitmap& b) { return trimView(b, true); }))
        << "in trim: " << seen;
    editor->sliceDisplay.EnableTrim(false);
    EXPECT_TRUE(UntilPixels([&](const System::ExportedBitmap& b) { return trimView(b, false); }))
        << "after trim: " << seen;
}
} // namespace
