// The full-size Orisca editor on Mesa under a private X server, dressed by the embedded sheet:
// the focused zone's sample (a 2 s 440 Hz sine, as a4.sfz holds) lights the display's columns
// where a numpy model of the sine's peaks puts them.
#include "app/orisca/tests/mesa/editor_mesa_fixture.h"
#include "orisca/group_edit.h"
#include "strova/glx/utilities.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace RazTest;

constexpr int kWidth = 1000, kHeight = 800;
constexpr u32 kFrames = 88200;
constexpr double kAmplitude = 0.5;

// Each column's band (top, bottom) in amplitude + 1: the frames reduced to 8192 peaks, the
// peaks that start in a column taken together, at least a pixel of amplitude above the line.
const char* const kModel = R"PY(
import sys, numpy as np
columns, px = int(sys.stdin.readline()), np.float32(sys.stdin.readline())
x = np.array(sys.stdin.readline().split(), dtype=np.float32)
F = len(x)
step = np.float32(F) * np.float32(2.0 ** -13)
block = max(1, int(step))
peaks = np.zeros((8192, 2), dtype=np.float32)
p = np.float32(0)
for i in range(8192):
    s = int(p); seg = x[s:min(s + block, F)]
    peaks[i] = (max(0.0, float(seg.max())), min(0.0, float(seg.min()))) if seg.size else (0.0, 0.0)
    p = np.float32(p + step)
colstep = float(np.float32(np.float32(F) / np.float32(columns)))
pos, index, out = 0.0, 0, []
for c in range(columns):
    pos += colstep
    end = min(8192, int(pos * 8192 / F))
    seg = peaks[index:end]
    out += [max(float(px), float(seg[:, 0].max())) + 1 if seg.size else 1 + float(px),
            min(0.0, float(seg[:, 1].min())) + 1 if seg.size else 1.0]
    index = max(index, end)
print(' '.join('%.7g' % v for v in out))
)PY";

using OriscaWaveformMesa = OriscaMesaTest::EditorMesaFixture;

// One zone over every key, focused, its sample a sine at half scale: every column of the
// display lights from the model's top to its bottom and nothing beyond, on either page.
TEST_F(OriscaWaveformMesa, TheFocusedZonesSineLightsTheDisplayWhereItsPeaksPutIt)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    rig.emplace();
    // The rig keeps the sample until the engine has gone.
    rig->samples.emplace_back(new (Strova::Detail::Heap())
                                  DSP::Sample(Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"/samples/a4.wav")), 44100.0f, 1, kFrames));
    DSP::Sample& sine = *rig->samples.back();
    for (u32 i = 0; i < kFrames; ++i)
        sine.GetChannel(0)[i] = float(kAmplitude * std::sin(2.0 * M_PI * 440.0 * i / 44100.0));
    SamplerV3::Zone& zone = OriscaX::AddZone(rig->NewGroup(), sine);
    OriscaX::SetKeyRange(zone, 69, 0, 128);
    OpenShown(kWidth, kHeight);
    ASSERT_FALSE(HasFailure());
    editor = Reference<OriscaX::Editor, false>(new (Strova::Detail::Heap()) OriscaX::Editor(*rig->engine));
    window->Core::Window::SetContent(*editor);
    ASSERT_TRUE(Until([&] { return editor->GetRect().size.width == kWidth; }));
    ASSERT_EQ(OriscaViewTest::Zones(editor->interface), std::vector<const SamplerV3::Zone*>{&zone})
        << "the focused group's zone is selected";
    DSP::SampleDisplay& display = editor->sampleDisplay;
    ASSERT_EQ(&display.GetSample(), &sine) << "the display shows the zone's sample";

    RAZ::ViewCoordinates& v = display.GetView();
    ASSERT_TRUE(Until([&] { return v.GetViewRange().width == float(kFrames) && v.GetViewSize().width > 500.0f; }))
        << "the display shows " << v.GetViewRange().width << " frames over " << v.GetViewSize().width << " px";
    ASSERT_FLOAT_EQ(v.GetViewRange().height, 2.0f) << "one channel layer, amplitude + 1";
    const Rect at = GetAbsRect(display);
    const int left = int(std::lround(at.origin.x)), top = int(std::lround(at.origin.y));
    const int columns = int(std::lround(v.GetViewSize().width));
    const double unit = v.GetViewSize().height / 2.0, px = v.GetPixelSize().height;
    ASSERT_GT(unit, 40.0) << "the display has room for a waveform";

    std::ostringstream in;
    in.precision(9);
    in << columns << "\n" << px << "\n";
    for (u32 i = 0; i < kFrames; ++i)
        in << sine.GetChannel(0)[i] << ' ';
    const std::vector<double> bands = Testing::PythonNumbers(kModel, in.str() + "\n");
    ASSERT_EQ(bands.size(), 2u * columns);
    // A pixel's centre sees the mean of its column's edges and its left neighbour's.
    const auto edge = [&](int x, int which) { return (bands[2 * (x - 1) + which] + bands[2 * x + which]) / 2.0; };
    // Content y grows upwards from the display's bottom.
    const auto row = [&](double y) { return top + (2.0 - y) * unit; };

    std::string seen;
    const bool drawn = Until([&] {
        Core::Context access;
        const System::ExportedBitmap b = window->GetCanvas().ExportBitmap();
        if (Get<0>(b).width != kWidth || Get<0>(b).height != kHeight) return false;
        const auto lit = [&](int x, int y) { return Get<1>(b).GetData()[3 * (y * kWidth + x)] > 128; };
        seen.clear();
        int wrong = 0;
        for (int x = 2; x + 2 < columns; x += 7)
        {
            const double yTop = row(edge(x, 0)), yBottom = row(edge(x, 1));
            for (int y = top; y < int(row(0.0)); ++y)
            {
                const double centre = y + 0.5;
                const bool must = centre > yTop + 2.0 && centre < yBottom - 2.0;
                const bool may = centre > yTop - 2.0 && centre < yBottom + 2.0;
                if ((must && !lit(left + x, y)) || (!may && lit(left + x, y)))
                {
                    if (++wrong <= 5)
                        seen += "column " + std::to_string(x) + " row " + std::to_string(y) + (must ? " unlit" : " lit") +
                                " (band " + std::to_string(yTop) + ".." + std::to_string(yBottom) + ")\n";
                }
            }
        }
        return wrong == 0;
    });
    EXPECT_TRUE(drawn) << seen;
}
} // namespace
