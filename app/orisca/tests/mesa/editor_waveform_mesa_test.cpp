// The full-size Orisca editor on Mesa under a private X server, dressed by the embedded sheet:
// the focused zone's sample (a 2 s 440 Hz sine, as a4.sfz holds) lights the display's columns
// where a numpy model of the sine's peaks puts them; a four-region SFZ opens with its first zone
// shown and its range on the map's "Zone" page.
#include "app/orisca/editor/map_editor_impl.h"
#include "app/orisca/tests/mesa/editor_mesa_fixture.h"
#include "orisca/group_edit.h"
#include "strova/glx/utilities.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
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
// display between the trim bars lights from the model's top to its bottom and nothing beyond.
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
        // Clear of the trim bars, 3 columns at either edge.
        for (int x = 5; x + 5 < columns; x += 7)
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

// A 16-bit mono WAV of a 440 Hz sine at half scale.
std::string SineWav(u32 frames)
{
    std::string bytes = "RIFF";
    const auto put = [&bytes](u32 v, u32 n) {
        for (u32 i = 0; i < n; ++i)
            bytes.push_back(char((v >> (8 * i)) & 0xFF));
    };
    put(36 + 2 * frames, 4);
    bytes += "WAVEfmt ";
    put(16, 4), put(1, 2), put(1, 2), put(44100, 4), put(88200, 4), put(2, 2), put(16, 2);
    bytes += "data";
    put(2 * frames, 4);
    for (u32 i = 0; i < frames; ++i)
        put(u32(std::uint16_t(std::int16_t(std::lround(16383.0 * std::sin(2.0 * M_PI * 440.0 * i / 44100.0))))), 2);
    return bytes;
}

// multi.sfz, four regions over the keys opened into the engine before its editor: the first
// region's zone is focused, its sine lights the display, and the map's "Zone" page reads its key
// and velocity range; a file opened under the shown editor focuses its own first zone.
TEST_F(OriscaWaveformMesa, AFourRegionSfzShowsItsFirstZonesWaveformAndRange)
{
    rig.emplace();
    rig->folder.Write("sine.wav", SineWav(22050));
    rig->folder.Write("multi.sfz", "<region> sample=sine.wav lokey=0 hikey=53 pitch_keycenter=48\n"
                                   "<region> sample=sine.wav lokey=54 hikey=65 pitch_keycenter=60\n"
                                   "<region> sample=sine.wav lokey=66 hikey=77 pitch_keycenter=72\n"
                                   "<region> sample=sine.wav lokey=78 hikey=127 pitch_keycenter=84\n");
    Array<wchar_t> error;
    ASSERT_TRUE(rig->engine->OnImport(rig->folder.Wide("multi.sfz").GetView(), error));
    rig->network->Refresh();
    std::vector<const SamplerV3::Zone*> zones;
    for (const SamplerV3::Group& g : rig->Component().groups)
        for (const SamplerV3::Zone& z : g.zones)
            zones.push_back(&z);
    ASSERT_EQ(zones.size(), 4u);
    OpenShown(kWidth, kHeight);
    ASSERT_FALSE(HasFailure());
    editor = Reference<OriscaX::Editor, false>(new (Strova::Detail::Heap()) OriscaX::Editor(*rig->engine));
    window->Core::Window::SetContent(*editor);
    ASSERT_TRUE(Until([&] { return editor->GetRect().size.width == kWidth; }));
    EXPECT_EQ(OriscaViewTest::Zones(editor->interface), std::vector<const SamplerV3::Zone*>{zones[0]});
    DSP::SampleDisplay& display = editor->sampleDisplay;
    ASSERT_EQ(&display.GetSample(), &*zones[0]->sample) << "the display shows the first zone's sample";

    // Columns of the display with a lit pixel: the sine's band over most of its width.
    int columns = 0, width = 0;
    EXPECT_TRUE(Until([&] {
        Core::Context access;
        const System::ExportedBitmap b = window->GetCanvas().ExportBitmap();
        if (Get<0>(b).width != kWidth || Get<0>(b).height != kHeight) return false;
        const Rect at = GetAbsRect(display);
        const int left = std::max(0, int(at.origin.x)), top = std::max(0, int(at.origin.y));
        const int right = std::min(kWidth, int(at.origin.x + at.size.width)), bottom = std::min(kHeight, int(at.origin.y + at.size.height));
        width = right - left;
        columns = 0;
        for (int x = left; x < right; ++x)
            for (int y = top; y < bottom; ++y)
                if (Get<1>(b).GetData()[3 * (y * kWidth + x)] > 128)
                {
                    ++columns;
                    break;
                }
        return width > 500 && columns * 10 >= width * 9;
    })) << columns << " of " << width << " columns lit";

    // "Mapping", its "Zone" page: Key Lo, Key Hi, Vel Lo, Vel Hi.
    editor->tabGroup.pages->SetIndex(1);
    auto& map = static_cast<OriscaX::MapEditorImpl&>(*editor->mapEditor);
    map.tabGroup.pages->SetIndex(1);
    std::wstring shown;
    const auto reads = [&](const std::wstring& expected) {
        return Until([&] {
            shown.clear();
            for (u32 i = 8; i < 12; ++i)
                shown += OriscaViewTest::W(RAZ::GetText(map.fields[i])) + L" ";
            return shown == expected;
        });
    };
    EXPECT_TRUE(reads(L"C-2 F2 0 127 ")) << "Zone reads " << std::string(shown.begin(), shown.end());

    // Opened again under the shown editor, over other keys and velocities: the zones it showed
    // are gone, so the new first zone is focused and read.
    rig->folder.Write("other.sfz", "<region> sample=sine.wav lokey=12 hikey=23 lovel=10 hivel=99\n"
                                   "<region> sample=sine.wav lokey=24 hikey=127\n");
    ASSERT_TRUE(rig->engine->OnImport(rig->folder.Wide("other.sfz").GetView(), error));
    rig->network->Refresh();
    EXPECT_TRUE(reads(L"C-1 B-1 10 99 ")) << "Zone reads " << std::string(shown.begin(), shown.end());
    EXPECT_EQ(OriscaViewTest::Zones(editor->interface).size(), 1u);
}
} // namespace
