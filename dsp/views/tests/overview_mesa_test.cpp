#include "dsp/views/sample_display.h"
#include "dsp/views/tests/graphic_style.h"
#include "dsp/views/tests/views_mesa_fixture.h"
#include "strova/glx/utilities.h"
#include "testing/tool_runner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

namespace
{
using namespace RazTest;

// numpy's models of each channel, in amplitude + 1, four rows of numbers a channel:
// - the columns' bands (top, bottom): 7.109's peak table read by 7.111's polygon rule;
// - the columns' RMS over the same frames, the look a peak display must not have;
// - the line points of a view from `offset` at 4 frames a pixel: a stride's larger-magnitude
//   extreme, the minimum on a tie.
const char* const kModels = R"PY(
import sys, numpy as np
header = sys.stdin.readline().split()
columns, px, offset = int(header[0]), np.float32(header[1]), int(header[2])
for line in sys.stdin:
    x = np.array(line.split(), dtype=np.float32)
    F = len(x)
    peaks = np.zeros((8192, 2), dtype=np.float32)
    step = np.float32(F) * np.float32(2.0 ** -13)
    block = max(1, int(step))
    p = np.float32(0)
    for i in range(8192):
        s = int(p); e = min(s + block, F)
        seg = x[s:e]
        peaks[i] = (max(0.0, float(seg.max())) if seg.size else 0.0, min(0.0, float(seg.min())) if seg.size else 0.0)
        p = np.float32(p + step)
    n, total = 8192, float(F)
    colstep = np.float32(np.float32(F) / np.float32(columns))
    pos = 0.0; index = 0; bands = []; rms = []
    for c in range(columns):
        first = pos
        pos += float(colstep)
        end = min(n, int(pos * n / total))
        seg = peaks[index:end]
        top = max(float(px), float(seg[:, 0].max())) + 1 if seg.size else 1 + float(px)
        bottom = min(0.0, float(seg[:, 1].min())) + 1 if seg.size else 1.0
        bands += [top, bottom]
        index = max(index, end)
        frames = x[int(first):min(F, int(pos))].astype(np.float64)
        rms.append(1 + float(np.sqrt(np.mean(frames * frames))) if frames.size else 1.0)
    strides = x[offset:offset + 4 * columns].reshape(columns, 4)
    hi = np.maximum(strides.max(axis=1), 0)
    lo = np.minimum(strides.min(axis=1), 0)
    points = np.where(hi > -lo, hi, lo) + 1
    for row in (bands, rms, points):
        print(' '.join('%.7g' % v for v in row))
)PY";

class OverviewMesaTest : public DspViewsTest::ViewsMesaFixture
{
protected:
    OverviewMesaTest() : ViewsMesaFixture(kWidth, kHeight) {}
    void TearDown() override
    {
        if (display.GetObject() != &Strova::Detail::gNullObject)
        {
            display->SetStyle(*Strova::Detail::NullInstance<RAZ::Style>::instance);
            display->Detach();
        }
        display = nullptr;
        styles = nullptr;
        sample = nullptr;
        ViewsMesaFixture::TearDown();
    }
    // Draws the window until its pixels pass the check, then keeps them in `pixels`.
    template <class Count> int Draw(Count&& wrongIn)
    {
        int wrong = -1;
        for (int frame = 0; frame < 3 && wrong != 0; ++frame)
        {
            Core::desktop->OnClock(nullptr);
            wrong = WrongAfterFrame(kWidth, kHeight, [&](const System::ExportedBitmap& bitmap) {
                const Array<u8>& got = Get<1>(bitmap);
                if (got.GetSize() != size_t(kWidth) * kHeight * 3) return -1;
                pixels.assign(got.GetData(), got.GetData() + got.GetSize());
                return wrongIn();
            });
        }
        return wrong;
    }
    bool Lit(int x, int y) const { return pixels[(size_t(y) * kWidth + x) * 3] > 128; }
    // The first and last lit rows of column x in [from, to), or (-1, -1).
    std::pair<int, int> LitRun(int x, int from, int to) const
    {
        int first = -1, last = -1;
        for (int y = std::max(from, 0); y < std::min(to, kHeight); ++y)
            if (Lit(x, y)) last = y, first = first < 0 ? y : first;
        return {first, last};
    }

    static constexpr int kWidth = 640, kHeight = 240;
    // 4 frames a pixel from a whole pixel (the view scrolls by pixels), over the burst at 0.5 s.
    static constexpr u32 kZoomOffset = 21048;
    Reference<DSP::Sample, false> sample;
    Reference<DSP::SampleDisplay, false> display;
    Reference<RAZ::Style, false> styles;
    std::vector<u8> pixels;
};

TEST_F(OverviewMesaTest, BothChannelsShownWholeLightTheirPeakBandsAndZoomedInTheirLinePoints)
{
    ASSERT_TRUE(Testing::ExpectTool("sox", "sox"));
    ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    // Left a quiet tone under 5 ms noise bursts every half second, right a louder tone ending
    // in a second of silence; the noise is seeded (-R), so every run draws the same.
    const Testing::ToolRun made = Testing::RunProgram(
        {"sox", "-R", "-M",
         "|sox -R -m -v 1 \"|sox -R -r 44100 -n -p synth 10 sine 300 vol 0.1\" -v 1 "
         "\"|sox -R -r 44100 -n -p synth 0.005 whitenoise vol 0.8 pad 0 0.495 repeat 19\" -p",
         "|sox -R -r 44100 -n -p synth 9 sine 500 vol 0.6 pad 0 1", "-t", "f32", "-", "trim", "0", "10"});
    ASSERT_EQ(made.status, 0) << made.err;
    const u32 frames = static_cast<u32>(made.out.size() / 8);
    ASSERT_EQ(frames, 441000u);
    {
        Core::Context access;
        sample = new (*Strova::Detail::kStandardAllocator)
            DSP::Sample(Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"/o/stereo.wav")), 44100.0f, 2, frames);
        for (u32 i = 0; i < frames; ++i)
            for (u32 c = 0; c < 2; ++c) std::memcpy(&sample->GetChannel(c)[i], made.out.data() + 8 * i + 4 * c, 4);
        styles = DspViewsTest::MakeGraphicStyle();
        display = new (*Strova::Detail::kStandardAllocator) DSP::SampleDisplay();
        display->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
        display->SetParent(*window->container);
        display->SetStyle(*styles);
        u8 both[9] = {0, 0, 0, 0, 0, 0, 0x80, 0x4F, 2};
        Data::Decoder d(both, 9u);
        display->Decode(d);
        display->SetSample(*sample, {0u, 0xFFFFFFFFu});
        window->container->SetRect(Rect(0, 0, kWidth, kHeight));
        Core::Object::BringUpToDate(*window->container);
    }
    RAZ::ViewCoordinates& v = display->GetView();
    ASSERT_FLOAT_EQ(v.GetViewRange().width, float(frames));
    ASSERT_FLOAT_EQ(v.GetViewRange().height, 4.0f);
    const float viewH = v.GetViewSize().height;
    // The view's top edge: the inverted view puts content y = 4 there.
    const Point origin = RAZ::GetAbs(*display);

    std::ostringstream in;
    in.precision(9);
    in << kWidth << " " << v.GetPixelSize().height << " " << kZoomOffset << "\n";
    for (u32 c = 0; c < 2; ++c)
    {
        for (u32 i = 0; i < frames; ++i) in << sample->GetChannel(c)[i] << ' ';
        in << "\n";
    }
    const std::vector<double> models = Testing::PythonNumbers(kModels, in.str());
    ASSERT_EQ(models.size(), 8u * kWidth);
    const double px = v.GetPixelSize().height;
    // Each column's polygon runs from the previous column's edges at its left side to its own at
    // its right, so a pixel's centre sees the mean of the two; before the first, the silent band.
    const auto band = [&](u32 c, int x, int edge) {
        const double* b = &models[c * 4 * kWidth];
        return ((x > 0 ? b[2 * (x - 1) + edge] : (edge == 0 ? 1.0 + px : 1.0)) + b[2 * x + edge]) / 2.0;
    };
    const auto rms = [&](u32 c, int x) {
        const double* r = &models[c * 4 * kWidth + 2 * kWidth];
        return ((x > 0 ? r[x - 1] : 1.0) + r[x]) / 2.0;
    };
    const auto point = [&](u32 c, int x) { return models[c * 4 * kWidth + 3 * kWidth + x]; };

    // Content y grows upwards: channel 1 is the lower layer (0 to 2), channel 0 the upper.
    const double unit = viewH / 4.0;
    auto row = [&](u32 channel, double y) { return origin.y + (4.0 - (y + (channel == 0 ? 2.0 : 0.0))) * unit; };
    const auto layer = [&](u32 c) { return std::pair<int, int>(int(row(c, 2.0)), int(row(c, 0.0))); };
    int firstWrong = -1;
    const auto bandsWrong = [&] {
        int bad = 0;
        firstWrong = -1;
        for (int x = 1; x + 1 < kWidth; ++x)
            for (u32 c = 0; c < 2; ++c)
            {
                const double yTop = row(c, band(c, x, 0)), yBottom = row(c, band(c, x, 1));
                for (int y = layer(c).first; y < layer(c).second && y < kHeight; ++y)
                {
                    const double centre = y + 0.5;
                    const bool mustLight = centre > yTop + 1.0 && centre < yBottom - 1.0;
                    const bool mayLight = centre > yTop - 1.0 && centre < yBottom + 1.0;
                    if ((mustLight && !Lit(x, y)) || (Lit(x, y) && !mayLight))
                    {
                        if (firstWrong < 0) firstWrong = y * kWidth + x;
                        ++bad;
                    }
                }
            }
        return bad;
    };
    ASSERT_EQ(Draw(bandsWrong), 0) << "first at " << firstWrong % kWidth << ", " << firstWrong / kWidth;

    // A quarter of the way in, between bursts: the quiet left tone above, the louder right one below.
    int litAbove = 0, litBelow = 0;
    for (int y = 0; y < kHeight; ++y) (y < origin.y + 2 * unit ? litAbove : litBelow) += Lit(kWidth / 4 + 8, y);
    EXPECT_NEAR(litAbove, 0.2 * unit, 3.0);
    EXPECT_NEAR(litBelow, 1.2 * unit, 3.0);

    // Where a burst puts the peak over ten pixels above the RMS, the lit run reaches the peak.
    int bursts = 0;
    std::vector<int> offPeak;
    for (int x = 1; x + 1 < kWidth; ++x)
    {
        const double peakTop = row(0, band(0, x, 0)), rmsTop = row(0, rms(0, x));
        if (rmsTop - peakTop <= 10.0) continue;
        ++bursts;
        const int top = LitRun(x, layer(0).first, layer(0).second).first;
        if (std::abs(top + 0.5 - peakTop) > 1.0) offPeak.push_back(x);
    }
    EXPECT_GE(bursts, 19) << "a burst every half second";
    EXPECT_EQ(offPeak, std::vector<int>()) << "columns whose lit run misses the peak";

    // The right channel's last second: one pixel on the channel's centre line.
    int silent = 0;
    std::vector<int> notBand;
    for (int x = 1; x + 1 < kWidth; ++x)
    {
        if (std::abs(band(1, x, 0) - (1.0 + px)) > 1e-5 || band(1, x, 1) != 1.0) continue;
        ++silent;
        const auto run = LitRun(x, layer(1).first, layer(1).second);
        if (run.second != run.first || std::abs(run.first + 0.5 - row(1, 1.0 + px / 2)) > 0.01) notBand.push_back(x);
    }
    EXPECT_GE(silent, 60) << "the last second, whole columns";
    EXPECT_EQ(notBand, std::vector<int>()) << "silent columns without the one-pixel band";

    // Zoomed in to 4 frames a pixel over a burst: the line passes each column's point.
    {
        Core::Context access;
        v.SetView(Point(float(kZoomOffset), 0.0f), Size(4.0f * kWidth, v.GetViewRange().height));
        Core::Object::BringUpToDate(*window->container);
    }
    ASSERT_FLOAT_EQ(v.GetPixelSize().width, 4.0f);
    ASSERT_FLOAT_EQ(v.GetOffset().x, float(kZoomOffset));
    const auto linesWrong = [&] {
        int bad = 0;
        firstWrong = -1;
        for (int x = 1; x + 1 < kWidth; ++x)
            for (u32 c = 0; c < 2; ++c)
            {
                const double y = row(c, point(c, x));
                bool near = false;
                for (int r = int(y) - 2; r <= int(y) + 2; ++r)
                    near = near || (r >= 0 && r < kHeight && std::abs(r + 0.5 - y) <= 1.5 && Lit(x, r));
                if (!near)
                {
                    if (firstWrong < 0) firstWrong = int(y) * kWidth + x;
                    ++bad;
                }
            }
        return bad;
    };
    EXPECT_EQ(Draw(linesWrong), 0) << "first at " << firstWrong % kWidth << ", " << firstWrong / kWidth;
}
} // namespace
