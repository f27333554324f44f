#include "dsp/views/sample_display.h"
#include "dsp/views/tests/views_mesa_fixture.h"
#include "strova/glx/utilities.h"
#include "testing/tool_runner.h"

#include <cmath>
#include <cstring>
#include <sstream>

namespace
{
using namespace RazTest;

// numpy's columns of a channel, 7.109's peak table read by 7.111's polygon rule: for each
// pixel column the band's top and bottom in amplitude + 1.
const char* const kColumns = R"PY(
import sys, numpy as np
header = sys.stdin.readline().split()
columns, viewh = int(header[0]), float(header[1])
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
    px = np.float32(2.0 / viewh)
    colstep = np.float32(np.float32(F) / np.float32(columns))
    pos = 0.0; index = 0; out = []
    for c in range(columns):
        pos += float(colstep)
        end = min(n, int(pos * n / total))
        seg = peaks[index:end]
        top = max(float(px), float(seg[:, 0].max())) + 1 if seg.size else 1 + float(px)
        bottom = min(0.0, float(seg[:, 1].min())) + 1 if seg.size else 1.0
        out += [top, bottom]
        index = max(index, end)
    print(' '.join('%.7g' % v for v in out))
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
    static constexpr int kWidth = 640, kHeight = 240;
    Reference<DSP::Sample, false> sample;
    Reference<DSP::SampleDisplay, false> display;
    Reference<RAZ::Style, false> styles;
};

TEST_F(OverviewMesaTest, BothChannelsShownWholeLightTheirColumnBands)
{
    ASSERT_TRUE(Testing::ExpectTool("sox", "sox"));
    ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    // Left a quiet tone, right a louder one ending in a second of silence.
    const Testing::ToolRun made = Testing::RunProgram(
        {"sox", "-n", "-r", "44100", "-c", "2", "-t", "f32", "-", "synth", "10", "sine", "300", "sine", "500", "remix", "1v0.1",
         "2v0.6", "trim", "0", "9", "pad", "0", "1"});
    ASSERT_EQ(made.status, 0) << made.err;
    const u32 frames = static_cast<u32>(made.out.size() / 8);
    ASSERT_EQ(frames, 441000u);
    {
        Core::Context access;
        sample = new (*Strova::Detail::kStandardAllocator)
            DSP::Sample(Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"/o/stereo.wav")), 44100.0f, 2, frames);
        for (u32 i = 0; i < frames; ++i)
            for (u32 c = 0; c < 2; ++c) std::memcpy(&sample->GetChannel(c)[i], made.out.data() + 8 * i + 4 * c, 4);
        // The layers draw their graphic through a "Graphic" background layer.
        styles = new (*Strova::Detail::kStandardAllocator) RAZ::Style(1.0f, Key());
        RAZ::Style& content = *new (*Strova::Detail::kStandardAllocator) RAZ::Style(1.0f, Key("content"));
        RAZ::Style& waveform = *new (*Strova::Detail::kStandardAllocator) RAZ::Style(1.0f, Key("waveform"));
        Reference<ObjectOf<Array<Array<char>>>> bg(new (*Strova::Detail::kStandardAllocator) ObjectOf<Array<Array<char>>>());
        bg->GetValue().Push(Array<char>(ArrayViewOfType<const char>("Graphic()")));
        waveform.OnStoreObject(Address(ObjectOf<Array<Array<char>>>::GetTypeIndex(), Key("bg")),
                               Reference<Strova::Object>(bg.Get()));
        content.AppendChild(waveform);
        styles->AppendChild(content);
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
    const RAZ::ViewCoordinates& v = display->GetView();
    ASSERT_FLOAT_EQ(v.GetViewRange().width, float(frames));
    ASSERT_FLOAT_EQ(v.GetViewRange().height, 4.0f);
    const float viewH = v.GetViewSize().height;
    // The view's top edge: the inverted view puts content y = 4 there.
    const Point origin = RAZ::GetAbs(*display);

    std::ostringstream in;
    in.precision(9);
    in << kWidth << " " << viewH << "\n";
    for (u32 c = 0; c < 2; ++c)
    {
        for (u32 i = 0; i < frames; ++i) in << sample->GetChannel(c)[i] << ' ';
        in << "\n";
    }
    const std::vector<double> bands = Testing::PythonNumbers(kColumns, in.str());
    ASSERT_EQ(bands.size(), 4u * kWidth);

    // Content y grows upwards: channel 1 is the lower layer (0 to 2), channel 0 the upper.
    const double unit = viewH / 4.0;
    auto row = [&](u32 channel, double y) { return origin.y + (4.0 - (y + (channel == 0 ? 2.0 : 0.0))) * unit; };
    int firstWrong = -1;
    int litAbove = 0, litBelow = 0;
    const auto count = [&](const System::ExportedBitmap& bitmap) {
        const Array<u8>& got = Get<1>(bitmap);
        if (got.GetSize() != size_t(kWidth) * kHeight * 3) return -1;
        int bad = 0;
        litAbove = litBelow = 0;
        for (int y = 0; y < kHeight; ++y)
            (y < origin.y + 2 * unit ? litAbove : litBelow) += got[(size_t(y) * kWidth + kWidth / 4) * 3] > 128;
        for (int x = 1; x + 1 < kWidth; ++x)
            for (u32 c = 0; c < 2; ++c)
            {
                const double* b = &bands[(c * kWidth + x) * 2];
                double top = b[0], bottom = b[1], outerTop = top, outerBottom = bottom;
                for (int n : {-1, 1})
                {
                    outerTop = std::max(outerTop, bands[(c * kWidth + x + n) * 2]);
                    outerBottom = std::min(outerBottom, bands[(c * kWidth + x + n) * 2 + 1]);
                }
                const double yTop = row(c, top), yBottom = row(c, bottom);
                const double limitTop = row(c, outerTop) - 1.0, limitBottom = row(c, outerBottom) + 1.0;
                const double layerTop = row(c, 2.0), layerBottom = row(c, 0.0);
                for (int y = int(layerTop); y < int(layerBottom) && y < kHeight; ++y)
                {
                    const bool lit = got[(size_t(y) * kWidth + x) * 3] > 128;
                    const double centre = y + 0.5;
                    const bool mustLight = centre > yTop + 1.0 && centre < yBottom - 1.0;
                    const bool mayLight = centre > limitTop && centre < limitBottom;
                    if ((mustLight && !lit) || (lit && !mayLight))
                    {
                        if (firstWrong < 0) firstWrong = y * kWidth + x;
                        ++bad;
                    }
                }
            }
        return bad;
    };
    // The window draws its own tree; a lost swap is drawn again.
    int wrong = -1;
    for (int frame = 0; frame < 3 && wrong != 0; ++frame)
    {
        firstWrong = -1;
        Core::desktop->OnClock(nullptr);
        wrong = WrongAfterFrame(kWidth, kHeight, count);
    }
    EXPECT_EQ(wrong, 0) << "first at " << firstWrong % kWidth << ", " << firstWrong / kWidth;
    // A quarter of the way in: the quiet left tone above, the louder right one below.
    EXPECT_NEAR(litAbove, 0.2 * unit, 3.0);
    EXPECT_NEAR(litBelow, 1.2 * unit, 3.0);
}
} // namespace
